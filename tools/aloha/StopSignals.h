#pragma once
// The system's requests to stop a command (Ctrl+C, a termination request, a
// hang-up) as an event on the event loop, so the command ends cleanly, says
// goodbye and flushes its output. One owner at a time; the previous handling
// comes back when it is released. A hang-up that was ignored when the command
// started (nohup) stays ignored.

#include <QDeadlineTimer>
#include <QString>
#include <functional>
#include <memory>

namespace AlohaCommand {

// Whether the command must end now: a stop was requested since BeginWait, or
// its deadline has passed. Code that waits outside the event loop (a write to a
// slow reader) asks this, so that it never holds up either.
bool StopDue();
// A command's wait starts: no stop requested yet, the end due at Deadline.
void BeginWait(QDeadlineTimer Deadline = QDeadlineTimer(QDeadlineTimer::Forever));
// For the system's stop handling; safe in a signal handler.
void NoteStopRequest();
// The requests that stop a command, as its user makes them: "SIGINT, SIGTERM or
// SIGHUP" or "Ctrl+C, Ctrl+Break or closing the window".
QString StopRequestsText();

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
