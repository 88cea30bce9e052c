#pragma once
// The step find, serve and listen share: an endpoint in its role with its
// activity log on, the command's handlers attached, the port opened and the
// first messages sent; then the event loop until the wait ends or a stop is
// requested.

#include "AlohaCommands.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QEventLoop;
class TAlohaUDP;

namespace AlohaCommand {

struct TEndpointSteps {
    bool IsServer = false;
    // Attaches handlers and sets properties before the port opens.
    std::function<void(TAlohaUDP&)> Prepare;
    // Sends what goes out first, once the port is open.
    std::function<void(TAlohaUDP&)> Begin;
};

// Null after one line on standard error when any step fails.
std::unique_ptr<TAlohaUDP> StartEndpoint(const QString& Command, TCommandStreams& Streams,
                                         const TEndpointSteps& Steps);

// Runs Loop until Seconds have passed (no limit without them) or a stop is
// requested. Ready runs once stop requests are taken, just before the loop: what
// it says may be answered with a stop at once.
void RunUntilStopped(QEventLoop& Loop, std::optional<double> Seconds,
                     const std::function<void()>& Ready = {});

} // namespace AlohaCommand
