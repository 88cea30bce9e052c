// aloha listen: every accepted message of all five kinds, as it arrives.
#include "AlohaCommands.h"

#include "AlohaMessages.h"
#include "AlohaUDP.h"
#include "CommandLine.h"
#include "EndpointCommand.h"
#include "JsonText.h"
#include "StopSignals.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>

using namespace AlohaCommand;

namespace {

// Tab-separated fields in the order AlohaMessageJson uses. The kind comes first, then computer
// name and sender address for a find request. A goodbye gets server name and address, and the
// other three kinds add the port as a plain number.
QString PlainLine(const TAlohaMessage& Message) {
    QStringList Fields{MessageKindText(Message.Kind)};
    switch (Message.Kind) {
    case TAlohaMessageKind::FindServer:
        Fields << PlainField(Message.ComputerName) << PlainField(Message.FromIPAddress);
        break;
    case TAlohaMessageKind::ServerGoodbye:
        Fields << PlainField(Message.ServerName) << PlainField(Message.ServerIPAddress);
        break;
    default:
        Fields << PlainField(Message.ServerName) << PlainField(Message.ServerIPAddress)
               << QString::number(Message.ServerPort);
    }
    return Fields.join(u'\t');
}

} // namespace

int RunListen(const QStringList& Arguments, TCommandStreams& Streams) {
    // Arguments[0] names the command in every message; without it the text "aloha listen" is used.
    const QString Command = Arguments.value(0, QStringLiteral("aloha listen"));
    QuietDiagnostics();
    QCommandLineParser Parser;
    Parser.setApplicationDescription(
        "Listens on UDP port 15350 and reports every accepted \"aloha\" message, of all\n"
        "five kinds, as it arrives: the kind and its fields separated by tabs. Sends\n"
        "nothing. A summary goes to standard error. Exit status 0 when a message was\n"
        "heard, 1 when none, 2 on an error.");
    const QCommandLineOption Wait(
        "wait", "How long to listen (default: until " + StopRequestsText() + ").", "SECONDS");
    const QCommandLineOption Json("json", "One JSON object per message, \"kind\" first.");
    const QCommandLineOption Timestamps(
        "timestamps", "With the local time each message was heard: a first field, or \"heard_at\".");
    Parser.addOptions({Wait, Json, Timestamps});
    const TEndpointOptions Shared;
    Shared.AddTo(Parser);
    if (const std::optional<int> Status = ParseArguments(
            Parser, Arguments, "[--wait SECONDS] [--json] [--timestamps] [-i NAME] [-v]", Streams))
        return *Status;
    std::optional<double> Seconds;
    if (Parser.isSet(Wait)) {
        // An unparsable or out-of-range --wait ends the command through Fail before any endpoint
        // starts; without --wait, Seconds stays empty and listening lasts until a stop request.
        Seconds = ParseSeconds(Parser.value(Wait), true);
        if (!Seconds)
            return Fail(Streams, Command,
                        "--wait needs a number of seconds from 0 to 86400, not '" +
                            Parser.value(Wait) + "'");
    }
    const bool AsJson = Parser.isSet(Json);
    const bool WithTime = Parser.isSet(Timestamps);

    int Heard = 0;
    QEventLoop Loop;
    // Runs once per accepted message. Once output has failed it drops messages uncounted. The
    // check after the write quits the loop, so a closed reader ends listening and the failure is
    // reported through FailOutput.
    const auto Report = [&](const TAlohaMessage& Message) {
        if (OutputFailed(Streams))
            return;
        ++Heard;
        QString Line = AsJson ? AlohaMessageJson(Message) : PlainLine(Message);
        if (WithTime) {
            const QString Now = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
            // Line ends in the closing brace, so inserting at size() - 1 makes heard_at the last
            // member, as in ...,"server_port":15350,"heard_at":"...".
            if (AsJson)
                Line.insert(Line.size() - 1, ",\"heard_at\":" + JsonString(Now));
            else
                Line.prepend(Now + u'\t');
        }
        // Each line is flushed at once so a reader sees messages as they arrive, not when a buffer
        // fills.
        QTextStream& Out = AsJson ? JsonOut(Streams) : Streams.Out;
        Out << Line << '\n';
        Out.flush();
        if (OutputFailed(Streams))
            Loop.quit();
    };
    // Fills only the server fields, leaving computer name and sender address empty, for the four
    // server-side kinds.
    const auto ServerMessage = [](TAlohaMessageKind Kind, const QString& Name,
                                  const QString& Address, qint32 Port) {
        TAlohaMessage Message{Kind, {}, {}, Name, Address, Port};
        return Message;
    };

    TEndpointSteps Steps;
    Steps.Interface = Parser.value(Shared.Interface);
    Steps.Verbose = Parser.isSet(Shared.Verbose);
    // Hooks each of the five receive callbacks to Report. The captured locals stay alive, since
    // Endpoint is declared after Loop, Heard and Report and is destroyed before them.
    Steps.Prepare = [&](TAlohaUDP& Endpoint) {
        Endpoint.SetOnFindServerReceived(
            [&](TAlohaUDP*, const QString& Computer, const QString& Address) {
                Report(TAlohaMessage{TAlohaMessageKind::FindServer, Computer, Address, {}, {}});
            });
        Endpoint.SetOnFindServerResponseReceived(
            [&](TAlohaUDP*, const QString& Name, const QString& Address, qint32 Port) {
                Report(ServerMessage(TAlohaMessageKind::FindServerResponse, Name, Address, Port));
            });
        Endpoint.SetOnServerAnnounce(
            [&](TAlohaUDP*, const QString& Name, const QString& Address, qint32 Port) {
                Report(ServerMessage(TAlohaMessageKind::ServerAnnounce, Name, Address, Port));
            });
        Endpoint.SetOnServerHelloReceived(
            [&](TAlohaUDP*, const QString& Name, const QString& Address, qint32 Port) {
                Report(ServerMessage(TAlohaMessageKind::ServerHello, Name, Address, Port));
            });
        Endpoint.SetOnServerGoodbyeReceived(
            [&](TAlohaUDP*, const QString& Name, const QString& Address) {
                // The goodbye callback gives no port, so DefaultServerPort fills the field; both
                // output forms leave the port out for a goodbye.
                Report(ServerMessage(TAlohaMessageKind::ServerGoodbye, Name, Address,
                                     DefaultServerPort));
            });
    };
    const std::unique_ptr<TAlohaUDP> Endpoint = StartEndpoint(Command, Streams, Steps);
    // Exit status 2 is the error status named in the description.
    if (!Endpoint)
        return 2;

    // Times the whole listen for the summary, printed with one decimal: 2345 ms gives 2.3 s.
    QElapsedTimer Clock;
    Clock.start();
    // Loop ends when the wait runs out, on a stop request, or when Report quits it after failed
    // output.
    RunUntilStopped(Loop, Seconds, [&] {
        Streams.Err << Command << ": listening on UDP port 15350"
                    << (Seconds ? QStringLiteral(" for %1 s").arg(*Seconds)
                                : " until " + StopRequestsText())
                    << "\n";
        Streams.Err.flush();
    });
    // The endpoint is stopped before the output check, so it is stopped on both exit paths.
    Endpoint->StopCommunication();
    if (OutputFailed(Streams))
        return FailOutput(Streams, Command);

    Streams.Err << Command << ": " << Heard << (Heard == 1 ? " message" : " messages") << " in "
                << QString::number(double(Clock.elapsed()) / 1000, 'f', 1) << " s\n";
    Streams.Err.flush();
    // 0 when at least one message was heard, 1 when none; the summary always goes to standard
    // error, even with --json.
    return Heard > 0 ? 0 : 1;
}
