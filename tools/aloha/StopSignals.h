#pragma once
// The system's requests to stop a command (Ctrl+C, a termination request) as an
// event on the event loop, so the command ends cleanly, says goodbye and
// flushes its output. One owner at a time; the previous handling comes back
// when it is released.

#include <functional>
#include <memory>

namespace AlohaCommand {

class TStopSignals {
public:
    explicit TStopSignals(std::function<void()> OnStop);
    ~TStopSignals();
    TStopSignals(const TStopSignals&) = delete;
    TStopSignals& operator=(const TStopSignals&) = delete;

private:
    struct TState;
    std::unique_ptr<TState> FState;
};

} // namespace AlohaCommand
