// aloha serve: the server role from the command line, for admins and for
// end-to-end tests: hello, an answer to every find request, announcements on
// request, goodbye when asked to stop (Ctrl+C and the like).
#include "AlohaCommands.h"

#include "AlohaUDP.h"
#include "CommandLine.h"
#include "EndpointCommand.h"
#include "StopSignals.h"
#include "platform/base/AnsiCodePage.h"
#include "platform/base/Errors.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace {

// Whether the text goes out as it is: the messages are sent in the ANSI code
// page, where a character it lacks becomes "?".
bool SentAsItIs(const QString& Text) {
    return AnsiDecode(AnsiEncode(Text)) == Text;
}

} // namespace

using namespace AlohaCommand;

int RunServe(const QStringList& Arguments, TCommandStreams& Streams) {
    const QString Command = Arguments.value(0, QStringLiteral("aloha serve"));
    QuietDiagnostics();
    QCommandLineParser Parser;
    Parser.setApplicationDescription(
        "Acts as a Quillory 5 server on UDP port 15350: sends a hello, answers every\n"
        "find request and announces itself when asked to. Find responses carry the\n"
        "computer name; hellos, goodbyes and announcements carry --name. Sends a\n"
        "goodbye and ends on " +
        StopRequestsText() +
        ".\n"
        "Exit status 0 after the goodbye, 2 on an error.");
    const QCommandLineOption Name("name", "The server name (default: the computer name).", "NAME");
    const QCommandLineOption Port("port", "The server port to report (default 15350).", "N");
    const QCommandLineOption AnnounceEvery("announce-every",
                                           "Announce at start and then every SECONDS (at least 0.1).",
                                           "SECONDS");
    Parser.addOption(Name);
    Parser.addOption(Port);
    Parser.addOption(AnnounceEvery);
    const TEndpointOptions Shared;
    Shared.AddTo(Parser);
    if (const std::optional<int> Status = ParseArguments(
            Parser, Arguments, "[--name NAME] [--port N] [--announce-every SECONDS] [-i NAME] [-v]", Streams))
        return *Status;

    if (Parser.isSet(Name) && Parser.value(Name).isEmpty())
        return Fail(Streams, Command, "--name must not be empty");
    qint32 ServerPort = 0;
    if (Parser.isSet(Port)) {
        bool Ok = false;
        const int Value = Parser.value(Port).toInt(&Ok);
        if (!Ok || Value < 1 || Value > 65535)
            return Fail(Streams, Command,
                        "--port needs a port number from 1 to 65535, not '" + Parser.value(Port) +
                            "'");
        ServerPort = Value;
    }
    // Ten a second at most: a shorter interval is no announcement but a flood
    // (0.0004 s makes a timer of 0 ms).
    constexpr double ShortestInterval = 0.1;
    std::optional<double> Interval;
    if (Parser.isSet(AnnounceEvery)) {
        Interval = ParseSeconds(Parser.value(AnnounceEvery), false);
        if (!Interval || *Interval < ShortestInterval)
            return Fail(Streams, Command,
                        "--announce-every needs a number of seconds from 0.1 to 86400, not '" +
                            Parser.value(AnnounceEvery) + "'");
    }

    int Answered = 0;
    // Each answer is two broadcasts to the whole LAN: a host that floods us with
    // find requests must not have us flood everyone else. Three a second per
    // source is more than any workstation's scans ask for.
    TRateLimit Answers(1000, 3);
    QElapsedTimer Clock;
    Clock.start();
    const bool Verbose = Parser.isSet(Shared.Verbose);
    TEndpointSteps Steps;
    Steps.Interface = Parser.value(Shared.Interface);
    Steps.Verbose = Parser.isSet(Shared.Verbose);
    Steps.IsServer = true;
    Steps.Prepare = [&](TAlohaUDP& Endpoint) {
        if (Parser.isSet(Name))
            Endpoint.SetServerName(Parser.value(Name));
        if (ServerPort != 0)
            Endpoint.SetServerPort(ServerPort);
        else
            Endpoint.ServerPort(); // announcements then carry 15350 too, not 0
        Endpoint.SetOnFindServerReceived([&](TAlohaUDP* Sender, const QString&, const QString&) {
            const TRateLimit::TVerdict Verdict =
                Answers.Admit(0, Sender->ReportSource(), Clock.elapsed());
            if (Verbose && Verdict.LeftOut > 0) {
                Streams.Err << Command << ": " << Verdict.LeftOut << " find request"
                            << (Verdict.LeftOut == 1 ? "" : "s") << " from "
                            << PlainField(Sender->ReportSource()) << " left unanswered\n";
                Streams.Err.flush();
            }
            if (!Verdict.Admitted)
                return;
            try {
                Sender->SendServerFindResponseMessage();
                ++Answered;
            } catch (const std::exception& E) {
                Streams.Err << Command << ": cannot answer a find request: " << ErrorText(E)
                            << "\n";
                Streams.Err.flush();
            }
        });
    };
    Steps.Begin = [&](TAlohaUDP& Endpoint) {
        Endpoint.SendServerHelloMessage();
        if (Interval)
            Endpoint.SendServerAnnounceMessage();
    };
    const std::unique_ptr<TAlohaUDP> Endpoint = StartEndpoint(Command, Streams, Steps);
    if (!Endpoint)
        return 2;
    // Find responses carry the computer name, the other messages the server name.
    QStringList Names{Endpoint->ServerName()};
    if (Endpoint->WorkstationName() != Endpoint->ServerName())
        Names << Endpoint->WorkstationName();
    for (const QString& Sent : Names)
        if (!SentAsItIs(Sent))
            Streams.Err << Command << ": warning: " << PlainField(Sent)
                        << " has characters the ANSI code page lacks; it goes out as "
                        << PlainField(AnsiDecode(AnsiEncode(Sent))) << "\n";
    Streams.Err.flush();

    QEventLoop Loop;
    QTimer Announcer;
    if (Interval) {
        QObject::connect(&Announcer, &QTimer::timeout, &Loop, [&] {
            try {
                Endpoint->SendServerAnnounceMessage();
            } catch (const std::exception& E) {
                Streams.Err << Command << ": cannot announce: " << ErrorText(E) << "\n";
                Streams.Err.flush();
            }
        });
        Announcer.start(Milliseconds(*Interval));
    }
    RunUntilStopped(Loop, std::nullopt, [&] {
        Streams.Err << Command << ": serving as " << PlainField(Endpoint->ServerName())
                    << " on UDP port 15350 until " << StopRequestsText() << "\n";
        Streams.Err.flush();
    });
    Announcer.stop();

    try {
        if (!Steps.Tally->ReachedTheNetwork([&] { Endpoint->SendServerGoodbyeMessage(); }))
            return Fail(Streams, Command, "the goodbye could be sent nowhere; see the reasons above");
    } catch (const std::exception& E) {
        return Fail(Streams, Command, "cannot send the goodbye: " + ErrorText(E));
    }
    Endpoint->StopCommunication();
    Streams.Err << Command << ": goodbye sent; " << Answered << " find request"
                << (Answered == 1 ? "" : "s") << " answered";
    if (Answers.LeftOutTotal() > 0)
        Streams.Err << ", " << Answers.LeftOutTotal() << " left unanswered";
    Streams.Err << "\n";
    Streams.Err.flush();
    return 0;
}
