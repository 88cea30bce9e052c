// bench_flood: what one hostile host on the LAN costs the others' clock, memory
// and log. For each flood profile (lab_sender --profile):
//   window  a real scan of the window (offscreen) in a process of its own while
//           the host floods for the whole scan: tick times, the completion box,
//           peak memory (VmHWM) and the bytes of log the scan wrote;
//   escape, exit  the same, the window closed 10 s into the flood by Escape or
//           by a click on Exit: the time the close took;
//   find    `aloha find --wait 5` under the flood: when it ended, peak memory;
//   signal  `aloha serve|find|listen` flooded for 3 s, then SIGTERM (under wine
//           SIGINT, which arrives as Ctrl+C): the time to exit;
//   serve   `aloha serve` flooded with find requests: answers and log bytes per
//           request sent.
// The baseline of each figure is the same run with profile "none" (no sender).
// With --wine the same parts run the Windows build under wine.
#include "LabReceivers.h"
#include "LabRun.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const char* const Usage =
    "Usage: scripts/netlab -- build/bin/bench_flood [--profiles P,P,...] [--parts P,P,...]\n"
    "       WINEPREFIX=$PWD/build-windows/wineprefix scripts/netlab -- build/bin/bench_flood --wine\n"
    "\n"
    "Profiles: none (the baseline), cycling, distinct, long, repeated, junk (default\n"
    "all). Parts: window, escape, exit, find, signal, serve (default all). Needs the\n"
    "lab. --wine runs the Windows build beside this one (bench_flood_window.exe and\n"
    "aloha.exe) through its wine-run.\n";

qint64 PeakKbOf(qint64 Pid) {
    return labsender::ProcessStatusKb(pid_t(Pid), "VmHWM");
}

qint64 FolderBytes(const QString& Path) {
    return labsender::FolderBytes(Path.toStdString());
}

QStringList SenderArgs(const QString& Profile, double Seconds) {
    return {QStringLiteral("--profile"), Profile, QStringLiteral("--seconds"),
            QString::number(Seconds)};
}

QString SenderProgram() {
    return QString::fromStdString(labsender::SenderPath());
}

QString AlohaProgram() {
    const QString Given = qEnvironmentVariable("LANFINDER_ALOHA");
    return Given.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/aloha")
                           : Given;
}

// ---- how the programs are started ---------------------------------------------

// With --wine, the Windows build beside this tree's build folder (or the one
// LANFINDER_WINDOWS_BUILD names, for the figures of an earlier tree), through its
// wine-run (which execs wine and so keeps the process id: /proc reads the
// Windows program's own peak).
QString WineRun;
// What ends aloha in the signal and serve parts. Under wine, SIGTERM ends the
// process at once, before any handler of ours; SIGINT arrives as Ctrl+C.
int StopSignal = SIGTERM;

QString WindowsBuild() {
    const QString Given = qEnvironmentVariable("LANFINDER_WINDOWS_BUILD");
    if (!Given.isEmpty())
        return Given;
    return QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../../build-windows"))
        .canonicalPath();
}

void StartProgram(QProcess& Process, const QString& Name, const QStringList& Args) {
    if (WineRun.isEmpty()) {
        Process.start(Name == QLatin1String("aloha") ? AlohaProgram()
                                                     : QCoreApplication::applicationDirPath() +
                                                           u'/' + Name,
                      Args);
        return;
    }
    Process.start(WineRun, QStringList{WindowsBuild() + QStringLiteral("/bin/") + Name +
                                       QStringLiteral(".exe")} +
                               Args);
}

// Where the programs write their logs: a temporary XDG_STATE_HOME on Linux; under
// wine the common documents folder of the lab's private view of the prefix.
QString LogRoot(const QTemporaryDir& State) {
    if (WineRun.isEmpty())
        return State.path();
    return qEnvironmentVariable("WINEPREFIX") +
           QStringLiteral("/drive_c/users/Public/Documents/Ternwick Software");
}

// Polls the child's peak memory while it runs.
void AwaitEnd(QProcess& Child, double& PeakKb, int TimeoutMs) {
    QElapsedTimer Clock;
    Clock.start();
    while (Child.state() != QProcess::NotRunning && Clock.elapsed() < TimeoutMs) {
        const qint64 Peak = PeakKbOf(Child.processId());
        if (Peak > 0)
            PeakKb = double(Peak);
        Child.waitForFinished(20);
    }
}

// ---- the window, in a child process ------------------------------------------

struct TWindowRun {
    std::vector<double> Ticks;
    double BoxMs = -1, CloseMs = -1, PeakKb = -1, LogBytes = -1;
};

// A scan of bench_flood_window while the profile's host floods from Scan on;
// CloseAtMs > 0 closes the window that long after Scan, by Escape or Exit.
TWindowRun WindowRun(const QString& Profile, int CloseAtMs, const char* CloseBy = "escape") {
    QTemporaryDir State;
    const qint64 LogsBefore = FolderBytes(LogRoot(State));
    QProcess Child, Sender;
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.insert(QStringLiteral("XDG_STATE_HOME"), State.path());
    Child.setProcessEnvironment(Env);
    Child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    StartProgram(Child, QStringLiteral("bench_flood_window"),
                 {QString::number(CloseAtMs), QString::fromLatin1(CloseBy)});
    TWindowRun Run;
    QByteArray Out;
    // "scan" and a line end, which a Windows program writes as CR LF.
    while (!Out.contains("scan\n") && !Out.contains("scan\r\n") &&
           Child.state() != QProcess::NotRunning) {
        Child.waitForReadyRead(100);
        Out += Child.readAllStandardOutput();
    }
    if (Profile != QLatin1String("none"))
        Sender.start(SenderProgram(), SenderArgs(Profile, CloseAtMs > 0 ? 15 : 33));
    AwaitEnd(Child, Run.PeakKb, 180000);
    Sender.kill();
    Sender.waitForFinished(5000);
    const std::string Json = (Out + Child.readAllStandardOutput()).trimmed().toStdString();
    const std::size_t Line = Json.rfind('{');
    const std::string Result = Line == std::string::npos ? std::string() : Json.substr(Line);
    const std::size_t Open = Result.find('['), Close = Result.find(']');
    if (Open != std::string::npos && Close != std::string::npos)
        for (const std::string& Item :
             labsender::SplitList(Result.substr(Open + 1, Close - Open - 1)))
            if (!Item.empty())
                Run.Ticks.push_back(std::stod(Item));
    Run.BoxMs = labsender::JsonField(Result, "box_ms");
    Run.CloseMs = labsender::JsonField(Result, "close_ms");
    Run.LogBytes = double(FolderBytes(LogRoot(State)) - LogsBefore);
    return Run;
}

// The worst lateness of tick k against k seconds after Scan.
double WorstTickLag(const std::vector<double>& Ticks) {
    double Worst = 0;
    for (std::size_t k = 0; k < Ticks.size(); ++k)
        Worst = std::max(Worst, Ticks[k] - 1000.0 * double(k + 1));
    return Worst;
}

std::string TickList(const std::vector<double>& Ticks) {
    std::string Out;
    for (std::size_t k : {std::size_t(0), std::size_t(1), std::size_t(4), std::size_t(9),
                          std::size_t(19), std::size_t(29)})
        if (k < Ticks.size()) {
            char Buffer[32];
            std::snprintf(Buffer, sizeof Buffer, "%s%.2f", Out.empty() ? "" : " ", Ticks[k] / 1000);
            Out += Buffer;
        }
    return Out;
}

// ---- aloha, as child processes -----------------------------------------------

struct TAlohaRun {
    double EndedMs = -1, PeakKb = -1, LogBytes = -1;
    QString Err;
};

// Runs aloha with Args while the profile floods; SignalAtMs > 0 sends SIGTERM
// then and times the exit from there.
TAlohaRun AlohaRun(const QStringList& Args, const QString& Profile, double FloodSeconds,
                   int SignalAtMs, QString* SenderReport = nullptr) {
    QTemporaryDir State;
    const qint64 LogsBefore = FolderBytes(LogRoot(State));
    QProcess Aloha, Sender;
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.insert(QStringLiteral("XDG_STATE_HOME"), State.path());
    Aloha.setProcessEnvironment(Env);
    QElapsedTimer Clock;
    Clock.start();
    StartProgram(Aloha, QStringLiteral("aloha"), Args);
    Aloha.waitForStarted(10000);
    // Serve and listen say so on stderr once listening; find sends at once.
    QThread::msleep(300);
    if (Profile != QLatin1String("none"))
        Sender.start(SenderProgram(), SenderArgs(Profile, FloodSeconds));
    TAlohaRun Run;
    const qint64 Pid = Aloha.processId();
    qint64 SignalledAt = -1;
    while (Aloha.state() != QProcess::NotRunning && Clock.elapsed() < 120000) {
        const qint64 Peak = PeakKbOf(Pid);
        if (Peak > 0)
            Run.PeakKb = double(Peak);
        if (SignalAtMs > 0 && SignalledAt < 0 && Clock.elapsed() >= SignalAtMs + 300) {
            SignalledAt = Clock.elapsed();
            ::kill(pid_t(Pid), StopSignal);
        }
        Aloha.waitForFinished(5);
    }
    Run.EndedMs = double(Clock.elapsed() - (SignalledAt >= 0 ? SignalledAt : 0));
    if (Aloha.state() != QProcess::NotRunning) {
        Aloha.kill();
        Aloha.waitForFinished();
        Run.EndedMs = -1;
    }
    Sender.waitForFinished(int(FloodSeconds * 1000) + 10000);
    if (SenderReport)
        *SenderReport = QString::fromUtf8(Sender.readAllStandardOutput());
    Run.Err = QString::fromUtf8(Aloha.readAllStandardError());
    Run.LogBytes = double(FolderBytes(LogRoot(State)) - LogsBefore);
    return Run;
}

} // namespace

int main(int argc, char* argv[]) {
    std::vector<std::string> Profiles{"none", "cycling", "distinct", "long", "repeated", "junk"};
    std::vector<std::string> Parts{"window", "escape", "exit", "find", "signal", "serve"};
    bool Wine = false;
    for (int i = 1; i < argc; ++i) {
        const std::string Option = argv[i];
        if (Option == "--help" || Option == "-h") {
            std::fputs(Usage, stdout);
            return 0;
        }
        if (Option == "--wine") {
            Wine = true;
            continue;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "bench_flood: %s needs a value\n%s", Option.c_str(), Usage);
            return 2;
        }
        if (Option == "--profiles")
            Profiles = labsender::SplitList(argv[++i]);
        else if (Option == "--parts")
            Parts = labsender::SplitList(argv[++i]);
        else {
            std::fprintf(stderr, "bench_flood: unknown option %s\n%s", Option.c_str(), Usage);
            return 2;
        }
    }
    const auto Wanted = [&](const char* Part) {
        return std::find(Parts.begin(), Parts.end(), Part) != Parts.end();
    };
    const QTemporaryDir State;
    if (const int Status = labsender::EnterLabWithTemporaryLogs("bench_flood", State))
        return Status;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication Application(argc, argv);
    if (Wine) {
        WineRun = WindowsBuild() + QStringLiteral("/wine-run");
        if (!QFileInfo(WineRun).isExecutable() || qEnvironmentVariableIsEmpty("WINEPREFIX")) {
            std::fprintf(stderr, "bench_flood: --wine needs build-windows/wine-run beside this "
                                 "build, and WINEPREFIX set before scripts/netlab\n");
            return 2;
        }
        StopSignal = SIGINT;
    }

    std::string Json = "{\"profiles\":[";
    for (std::size_t P = 0; P < Profiles.size(); ++P) {
        const QString Profile = QString::fromStdString(Profiles[P]);
        const char* Name = Profiles[P].c_str();
        std::string Entry = "{\"profile\":\"" + Profiles[P] + "\"";
        char Buffer[512];
        if (Wanted("window")) {
            const TWindowRun W = WindowRun(Profile, 0);
            std::printf("%-9s window: ticks at %s s (%zu), worst tick lag %.0f ms, box at %.2f s, "
                        "peak %.0f MB, log %.1f MB\n",
                        Name, TickList(W.Ticks).c_str(), W.Ticks.size(), WorstTickLag(W.Ticks),
                        W.BoxMs / 1000, W.PeakKb / 1024, W.LogBytes / 1e6);
            std::snprintf(
                Buffer, sizeof Buffer,
                ",\"ticks\":%zu,\"tick_lag_ms\":%.0f,\"box_ms\":%.0f,\"window_peak_kb\":%.0f,"
                "\"window_log_bytes\":%.0f",
                W.Ticks.size(), WorstTickLag(W.Ticks), W.BoxMs, W.PeakKb, W.LogBytes);
            Entry += Buffer;
        }
        for (const char* CloseBy : {"escape", "exit"}) {
            if (!Wanted(CloseBy))
                continue;
            const TWindowRun W = WindowRun(Profile, 10000, CloseBy);
            std::printf("%-9s %s: window closed %.0f ms after it\n", Name, CloseBy, W.CloseMs);
            std::snprintf(Buffer, sizeof Buffer, ",\"%s_ms\":%.0f", CloseBy, W.CloseMs);
            Entry += Buffer;
        }
        if (Wanted("find")) {
            const TAlohaRun F =
                AlohaRun({QStringLiteral("find"), QStringLiteral("--wait"), QStringLiteral("5")},
                         Profile, 8, 0);
            std::printf("%-9s find --wait 5: ended after %.2f s, peak %.0f MB, log %.1f MB\n", Name,
                        F.EndedMs / 1000, F.PeakKb / 1024, F.LogBytes / 1e6);
            std::snprintf(Buffer, sizeof Buffer,
                          ",\"find_wait5_ms\":%.0f,\"find_peak_kb\":%.0f,\"find_log_bytes\":%.0f",
                          F.EndedMs, F.PeakKb, F.LogBytes);
            Entry += Buffer;
        }
        if (Wanted("signal")) {
            for (const char* Command : {"serve", "find", "listen"}) {
                QStringList Args{QString::fromLatin1(Command)};
                if (Args[0] != QLatin1String("serve"))
                    Args << QStringLiteral("--wait") << QStringLiteral("60");
                const TAlohaRun S = AlohaRun(Args, Profile, 8, 3000);
                const char* Signal = StopSignal == SIGINT ? "sigint" : "sigterm";
                std::printf("%-9s %s: %s ended %.0f ms after it\n", Name, Signal, Command,
                            S.EndedMs);
                std::snprintf(Buffer, sizeof Buffer, ",\"%s_%s_ms\":%.0f", Signal, Command,
                              S.EndedMs);
                Entry += Buffer;
            }
        }
        Json += (P ? "," : "") + Entry + "}";
        std::fflush(stdout);
    }
    Json += "]";
    if (Wanted("serve")) {
        // One workstation sends find requests as fast as the link takes them.
        QString Report;
        const TAlohaRun S =
            AlohaRun({QStringLiteral("serve")}, QStringLiteral("find"), 5, 6000, &Report);
        const double Sent = labsender::JsonField(Report.toStdString(), "sent");
        const int At = S.Err.indexOf(QStringLiteral("goodbye sent; "));
        const double Answered =
            At < 0 ? -1 : S.Err.mid(At + 14).section(QLatin1Char(' '), 0, 0).toDouble();
        const double Bytes = labsender::JsonField(Report.toStdString(), "bytes");
        std::printf("serve under a find flood: %.0f requests sent, %.0f answered (%.4f per "
                    "request, each broadcast twice), %.0f log bytes (%.3f per request byte)\n",
                    Sent, Answered, Answered / Sent, S.LogBytes, S.LogBytes / Bytes);
        char Buffer[256];
        std::snprintf(Buffer, sizeof Buffer,
                      ",\"serve\":{\"requests\":%.0f,\"answered\":%.0f,\"log_bytes\":%.0f}", Sent,
                      Answered, S.LogBytes);
        Json += Buffer;
    }
    Json += "}";
    std::printf("%s\n", Json.c_str());
    return 0;
}
