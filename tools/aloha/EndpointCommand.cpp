/*
 * Builds and runs the endpoint that find, serve and listen share. StartEndpoint picks the adapter
 * first, so a bad --interface fails before any port exists. It then makes a TUdpPort and a
 * TAlohaUDP, routes the endpoint's diagnostics to standard error and to the shared TSendTally and
 * TEndpointFacts, calls Prepare, opens the port, names the adapter, and calls Begin. Each failure
 * adds its text to Facts->Errors and writes one line before StartEndpoint returns null.
 * RunUntilStopped then runs the caller's loop until the deadline or a stop request.
 */
#include "EndpointCommand.h"

#include "AlohaHost.h"
#include "AlohaUDP.h"
#include "CommandLine.h"
#include "StopSignals.h"
#include "platform/base/Errors.h"
#include "platform/host/LocalAddress.h"
#include "platform/net/UdpPort.h"

#include <QEventLoop>
#include <QTimer>

namespace AlohaCommand {

namespace {

// The adapter the endpoint will use, by the same rule, to name it up front; an
// unknown or unusable --interface is refused here.
std::optional<TLocalAdapter> ChooseAdapter(const QString& Interface, QString& Error) {
    const QList<TLocalAdapter> All = QueryLocalAdapters();
    if (Interface.isEmpty()) {
        // With no name given, the first of UsableAdapters is taken; none at all gives nullopt with
        // Error left empty, which StartEndpoint treats as going on without an adapter rather than
        // failing.
        const QList<TLocalAdapter> Usable = UsableAdapters(All);
        return Usable.isEmpty() ? std::nullopt : std::optional(Usable.first());
    }
    QStringList Names;
    for (const TLocalAdapter& Adapter : All) {
        // The first adapter with that exact name decides: if it is unusable, that adapter gets its
        // own message and the list of usable names is not given.
        if (Adapter.Name == Interface) {
            if (IsUsableAdapter(Adapter))
                return Adapter;
            Error = "interface '" + Interface + "' is down or has no usable IPv4 address";
            return std::nullopt;
        }
        // Usable names are gathered while no match has been found; they are used only when the
        // loop ends without one, and by then they hold every usable adapter.
        if (IsUsableAdapter(Adapter))
            Names << Adapter.Name;
    }
    // For example, "no interface named 'eth9'; usable: eth0, wlan0", or "no interface named
    // 'eth9'; none is usable" when the list is empty.
    Error = "no interface named '" + Interface + "'" +
            (Names.isEmpty() ? QStringLiteral("; none is usable")
                             : "; usable: " + Names.join(QStringLiteral(", ")));
    return std::nullopt;
}

QString AdapterLine(const std::optional<TLocalAdapter>& Adapter, const TAlohaUDP& Endpoint) {
    if (!Adapter)
        return "no usable network adapter; broadcasts to " + Endpoint.GlobalBroadcastAddress() +
               " only";
    QString Line = "interface " + Adapter->Name + ", local address " +
                   Endpoint.LocalIPAddress() + ", broadcasts to " +
                   Endpoint.GlobalBroadcastAddress();
    // The local-network broadcast address is named only when the endpoint reports one; otherwise
    // the line ends with the global address.
    if (!Endpoint.LocalNetworkBroadcastAddress().isEmpty())
        Line += " and " + Endpoint.LocalNetworkBroadcastAddress();
    return Line;
}

} // namespace

std::unique_ptr<TAlohaUDP> StartEndpoint(const QString& Command, TCommandStreams& Streams,
                                         const TEndpointSteps& Steps) {
    try {
        QString Error;
        const std::optional<TLocalAdapter> Adapter = ChooseAdapter(Steps.Interface, Error);
        // Error, not Adapter, decides: a missing adapter with no Error goes on, and the endpoint
        // then broadcasts only to the global address.
        if (!Error.isEmpty()) {
            Steps.Facts->Errors << Error;
            Fail(Streams, Command, Error);
            return nullptr;
        }
        if (Adapter)
            Steps.Facts->Interface = Adapter->Name;
        auto Port = std::make_unique<TUdpPort>();
        // The Interface setting is passed only when given; otherwise the port keeps its own
        // default.
        if (!Steps.Interface.isEmpty())
            Port->Config("Interface=" + Steps.Interface);
        auto Endpoint = std::make_unique<TAlohaUDP>(Steps.IsServer, std::move(Port),
                                                    CreateSystemAlohaHost(Steps.Interface));
        Endpoint->SetActivityLogEnabled(true);
        // Shared with the diagnostic handler, which lives as long as the endpoint.
        const auto StartFailure = std::make_shared<QString>();
        // StartFailed only records the reason, and the line is written once, below, after
        // StartCommunication returns false. Streams is captured by reference, so it must outlive
        // the endpoint.
        Endpoint->SetOnDiagnostic([StartFailure, Tally = Steps.Tally, Facts = Steps.Facts,
                                   Command, &Streams,
                                   Verbose = Steps.Verbose](const TAlohaUDP::TDiagnostic& What) {
            using TKind = TAlohaUDP::TDiagnostic::TKind;
            switch (What.Kind) {
            case TKind::StartFailed:
                *StartFailure = What.Reason;
                return;
            case TKind::LogFailed:
                return; // the discovery warning on standard error already says it
            case TKind::Broadcast:
                // Every broadcast counts as a send and every failed send also counts in Failed;
                // ReachedTheNetwork compares the two counts.
                ++Tally->Sends;
                if (Verbose)
                    Streams.Err << Command << ": broadcasting to " << What.Subject << "\n";
                break;
            case TKind::SendFailed:
                ++Tally->Failed;
                Facts->Errors << "cannot send to " + What.Subject + ": " + What.Reason;
                Streams.Err << Command << ": cannot send to " << What.Subject << ": "
                            << What.Reason << "\n";
                break;
            case TKind::Dropped:
                if (!Verbose)
                    return;
                Streams.Err << Command << ": dropped a datagram from " << What.Subject << ": "
                            << PlainField(What.Reason) << "\n";
                break;
            }
            // Only cases that wrote a line reach this flush; those that return early wrote
            // nothing.
            Streams.Err.flush();
        });
        if (Steps.Prepare)
            Steps.Prepare(*Endpoint);
        // Prepare has already run, so the handlers it attaches are in place before the first
        // datagram can arrive.
        if (!Endpoint->StartCommunication()) {
            const QString Reason =
                "cannot open UDP port 15350: " +
                (StartFailure->isEmpty() ? QStringLiteral("the port could not be made")
                                         : *StartFailure);
            Steps.Facts->Errors << Reason;
            Fail(Streams, Command, Reason);
            return nullptr;
        }
        Steps.Facts->LocalAddress = Endpoint->LocalIPAddress();
        Streams.Err << Command << ": " << AdapterLine(Adapter, *Endpoint) << "\n";
        Streams.Err.flush();
        // A dead network is not an empty one: when nothing left this host, say so.
        if (Steps.Begin && !Steps.Tally->ReachedTheNetwork([&] { Steps.Begin(*Endpoint); })) {
            // This point is reached when Begin's sends all failed or none was made: 2 broadcasts
            // with 2 failures gives 0 > 0, which is false; 2 broadcasts with 1 failure passes.
            Steps.Facts->Errors << QStringLiteral("nothing could be sent");
            Fail(Streams, Command, QStringLiteral("nothing could be sent; see the reasons above"));
            return nullptr;
        }
        return Endpoint;
    } catch (const std::exception& E) {
        // Exceptions from any step, Prepare and Begin included, become one line and a null
        // endpoint, the same as the other failures.
        Steps.Facts->Errors << ErrorText(E);
        Fail(Streams, Command, ErrorText(E));
        return nullptr;
    }
}

void RunUntilStopped(QEventLoop& Loop, std::optional<double> Seconds,
                     const std::function<void()>& Ready) {
    // Also the deadline of a write that waits for a slow reader.
    BeginWait(Seconds ? QDeadlineTimer(Milliseconds(*Seconds), Qt::PreciseTimer)
                      : QDeadlineTimer(QDeadlineTimer::Forever));
    // The quit timer uses the same milliseconds as the wait deadline above, so the loop and a
    // blocked write end together.
    if (Seconds)
        QTimer::singleShot(Milliseconds(*Seconds), Qt::PreciseTimer, &Loop, &QEventLoop::quit);
    // Stop requests quit the loop only while Stop exists, which covers Ready and the whole run of
    // the loop.
    const TStopSignals Stop([&Loop] { Loop.quit(); });
    if (Ready)
        Ready();
    // The loop returns when the timer, a stop request, or a handler such as find's report quits
    // it.
    Loop.exec();
}

} // namespace AlohaCommand
