#include "EndpointCommand.h"

#include "AlohaUDP.h"
#include "CommandLine.h"
#include "Errors.h"
#include "MyActivityLog.h"
#include "StopSignals.h"

#include <QEventLoop>
#include <QTimer>

namespace AlohaCommand {

std::unique_ptr<TAlohaUDP> StartEndpoint(const QString& Command, TCommandStreams& Streams,
                                         const TEndpointSteps& Steps) {
    try {
        auto Endpoint = std::make_unique<TAlohaUDP>(Steps.IsServer);
        Endpoint->SetActivityLogEnabled(true);
        if (Steps.Prepare)
            Steps.Prepare(*Endpoint);
        if (!Endpoint->StartCommunication()) {
            Fail(Streams, Command,
                 "cannot open UDP port 15350; the reason is in the activity log in " +
                     Endpoint->AlohaLog()->LogFolder());
            return nullptr;
        }
        if (Steps.Begin)
            Steps.Begin(*Endpoint);
        return Endpoint;
    } catch (const std::exception& E) {
        Fail(Streams, Command, ErrorText(E));
        return nullptr;
    }
}

void RunUntilStopped(QEventLoop& Loop, std::optional<double> Seconds,
                     const std::function<void()>& Ready) {
    if (Seconds)
        QTimer::singleShot(Milliseconds(*Seconds), Qt::PreciseTimer, &Loop, &QEventLoop::quit);
    const TStopSignals Stop([&Loop] { Loop.quit(); });
    if (Ready)
        Ready();
    Loop.exec();
}

} // namespace AlohaCommand
