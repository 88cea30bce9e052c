// aloha find: one find request, then every distinct server that answers or
// announces itself within the wait, as the window lists them.
#include "AlohaCommands.h"

#include "AlohaUDP.h"
#include "CommandLine.h"
#include "EndpointCommand.h"
#include "JsonText.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QSet>
#include <QTimer>

using namespace AlohaCommand;

namespace {

// A listed name as find keeps it: its SHA-256. The names themselves are written
// out as they come and never read again, and kept whole, a flood of 25,000
// names of 2 KB each would hold some 100 MB.
QByteArray NameKey(const QString& Name) {
    return QCryptographicHash::hash(
        QByteArrayView(reinterpret_cast<const char*>(Name.utf16()), Name.size() * 2),
        QCryptographicHash::Sha256);
}

} // namespace

int RunFind(const QStringList& Arguments, TCommandStreams& Streams) {
    const QString Command = Arguments.value(0, QStringLiteral("aloha find"));
    QuietDiagnostics();
    QCommandLineParser Parser;
    Parser.setApplicationDescription(
        "Broadcasts one \"aloha\" find request on UDP port 15350 and lists every server\n"
        "that answers or announces itself, each name once, the moment it is heard:\n"
        "NAME, ADDRESS and PORT separated by tabs. It ends when the wait is over, or\n"
        "earlier with --name, --count or --idle. A summary goes to standard error; with\n"
        "--summary also a last line on standard output, one JSON object:\n"
        "  {\"kind\":\"summary\",\"servers\":N,\"elapsed_seconds\":S,\"interface\":NAME,\n"
        "   \"local_address\":ADDRESS,\"errors\":[TEXT...],\"exit_status\":0|1|2}\n"
        "Exit status 0 when a server was found, 1 when none, 2 on an error.");
    const QCommandLineOption Wait("wait", "How long to listen at most (default 30, as a scan).",
                                  "SECONDS", "30");
    const QCommandLineOption Name(
        "name", "Only the server of this exact name; end when it answers.", "NAME");
    const QCommandLineOption Count("count", "List at most N distinct servers; end at the Nth.",
                                   "N");
    const QCommandLineOption Idle(
        "idle", "End once no new server came for SECONDS (from the request, then from each).",
        "SECONDS");
    const QCommandLineOption Summary("summary",
                                     "End with the JSON summary line on standard output.");
    const QCommandLineOption Json(
        "json", "One JSON object per server: server_name, server_ip_address, server_port, kind.");
    // For benchmarks: a receive buffer of this size, as a system with a low limit grants.
    QCommandLineOption ReceiveBuffer("receive-buffer", "Socket receive buffer to ask for.",
                                     "BYTES");
    ReceiveBuffer.setFlags(QCommandLineOption::HiddenFromHelp);
    Parser.addOptions({Wait, Name, Count, Idle, Json, Summary, ReceiveBuffer});
    const TEndpointOptions Shared;
    Shared.AddTo(Parser);
    if (const std::optional<int> Status =
            ParseArguments(Parser, Arguments,
                           "[--wait SECONDS] [--name NAME] [--count N] [--idle SECONDS] [--json] "
                           "[--summary] [-i NAME] [-v]",
                           Streams))
        return *Status;
    const std::optional<double> Seconds = ParseSeconds(Parser.value(Wait), true);
    if (!Seconds)
        return Fail(Streams, Command,
                    "--wait needs a number of seconds from 0 to 86400, not '" + Parser.value(Wait) +
                        "'");
    std::optional<double> IdleSeconds;
    if (Parser.isSet(Idle)) {
        IdleSeconds = ParseSeconds(Parser.value(Idle), false);
        if (!IdleSeconds)
            return Fail(Streams, Command,
                        "--idle needs a number of seconds above 0 up to 86400, not '" +
                            Parser.value(Idle) + "'");
    }
    if (Parser.isSet(Name) && Parser.value(Name).isEmpty())
        return Fail(Streams, Command, "--name must not be empty");
    qsizetype Enough = 0; // no limit
    if (Parser.isSet(Count)) {
        bool Ok = false;
        Enough = Parser.value(Count).toInt(&Ok);
        if (!Ok || Enough < 1)
            return Fail(Streams, Command,
                        "--count needs a whole number from 1 up, not '" + Parser.value(Count) +
                            "'");
    }
    if (Parser.isSet(Name))
        Enough = 1; // one name, one server
    const bool AsJson = Parser.isSet(Json);
    QTimer IdleTimer;
    IdleTimer.setSingleShot(true);
    IdleTimer.setTimerType(Qt::PreciseTimer);
    if (IdleSeconds)
        IdleTimer.setInterval(Milliseconds(*IdleSeconds));

    // Where each listed name was first heard from.
    QHash<QByteArray, QString> Seen;
    // As many as the window lists: a real LAN whole, a flood of made-up names not.
    constexpr qsizetype MostServers = 25000;
    bool FullWarned = false;
    // Names already warned about, so a server that keeps announcing warns once.
    QSet<QByteArray> Warned;
    QEventLoop Loop;
    const auto Report = [&](const QString& Name, const QString& Address, qint32 Port,
                            QStringView Kind) {
        // Answers that came in one burst with the last one counted are not listed.
        if (OutputFailed(Streams) || (Enough > 0 && Seen.size() >= Enough))
            return;
        const QString Where = Address + u':' + QString::number(Port);
        // First report wins, by exact name, as in the window's list; a second
        // server by that name is hidden there, so it is pointed out here.
        const QByteArray Key = NameKey(Name);
        if (const auto Found = Seen.constFind(Key); Found != Seen.cend()) {
            if (*Found != Where && !Warned.contains(Key)) {
                Warned.insert(Key);
                Streams.Err << Command << ": warning: " << PlainField(Name) << " also answers from "
                            << PlainField(Where) << "; listed as the first, at "
                            << PlainField(*Found) << "\n";
                Streams.Err.flush();
            }
            return;
        }
        if (Seen.size() >= MostServers) {
            if (!FullWarned) {
                FullWarned = true;
                Streams.Err << Command << ": warning: " << MostServers
                            << " servers listed, the most; further servers are not listed\n";
                Streams.Err.flush();
            }
            return;
        }
        Seen.insert(Key, Where);
        if (IdleSeconds)
            IdleTimer.start();
        if (AsJson) {
            JsonOut(Streams) << ServerJson(Name, Address, Port, Kind) << '\n';
            JsonOut(Streams).flush();
        } else {
            Streams.Out << PlainField(Name) << '\t' << PlainField(Address) << '\t' << Port << '\n';
            Streams.Out.flush();
        }
        if (OutputFailed(Streams) || (Enough > 0 && Seen.size() >= Enough))
            Loop.quit();
    };

    TEndpointSteps Steps;
    Steps.Interface = Parser.value(Shared.Interface);
    Steps.Verbose = Parser.isSet(Shared.Verbose);
    Steps.Prepare = [&](TAlohaUDP& Endpoint) {
        if (Parser.isSet(ReceiveBuffer))
            Endpoint.PortConfig(QStringLiteral("ReceiveBuffer=") + Parser.value(ReceiveBuffer));
        // The endpoint's own filter, as an owner of the window's kind would use it.
        Endpoint.SetUseOnlyThisServername(Parser.value(Name));
        Endpoint.SetOnFindServerResponseReceived(
            [&](TAlohaUDP*, const QString& Name, const QString& Address, qint32 Port) {
                Report(Name, Address, Port, u"find_server_response");
            });
        Endpoint.SetOnServerAnnounce(
            [&](TAlohaUDP*, const QString& Name, const QString& Address, qint32 Port) {
                Report(Name, Address, Port, u"server_announce");
            });
    };
    Steps.Begin = [](TAlohaUDP& Endpoint) { Endpoint.SendFindServerMessage(); };
    QElapsedTimer Clock;
    Clock.start();
    // The last line a script reads: what came of the run, with no prose to parse.
    const auto Summarize = [&](int Status) {
        if (!Parser.isSet(Summary) || OutputFailed(Streams))
            return Status;
        QStringList Errors;
        for (const QString& Error : Steps.Facts->Errors)
            Errors << JsonString(Error);
        JsonOut(Streams) << "{\"kind\":\"summary\",\"servers\":" << Seen.size()
                         << ",\"elapsed_seconds\":"
                         << QString::number(double(Clock.elapsed()) / 1000, 'f', 1)
                         << ",\"interface\":" << JsonString(Steps.Facts->Interface)
                         << ",\"local_address\":" << JsonString(Steps.Facts->LocalAddress)
                         << ",\"errors\":[" << Errors.join(u',') << "],\"exit_status\":" << Status
                         << "}\n";
        JsonOut(Streams).flush();
        return OutputFailed(Streams) ? FailOutput(Streams, Command) : Status;
    };
    const std::unique_ptr<TAlohaUDP> Endpoint = StartEndpoint(Command, Streams, Steps);
    if (!Endpoint)
        return Summarize(2);
    if (IdleSeconds) {
        QObject::connect(&IdleTimer, &QTimer::timeout, &Loop, &QEventLoop::quit);
        IdleTimer.start();
    }
    // A server may answer before the loop runs; the count is then already met.
    if (!OutputFailed(Streams) && (Enough == 0 || Seen.size() < Enough))
        RunUntilStopped(Loop, Seconds);
    Endpoint->StopCommunication();
    if (OutputFailed(Streams))
        return FailOutput(Streams, Command);

    const qsizetype Found = Seen.size();
    Streams.Err << Command << ": "
                << (Found == 0   ? QStringLiteral("no server found")
                    : Found == 1 ? QStringLiteral("1 server found")
                                 : QStringLiteral("%1 servers found").arg(Found))
                << " in " << QString::number(double(Clock.elapsed()) / 1000, 'f', 1) << " s\n";
    Streams.Err.flush();
    return Summarize(Found > 0 ? 0 : 1);
}
