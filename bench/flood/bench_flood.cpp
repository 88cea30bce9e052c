// bench_flood: what one hostile host on the LAN costs the others' clock, memory
// and log. For each flood profile (lab_sender --profile):
//   window  a real scan of the window (offscreen) in a process of its own while
//           the host floods for the whole scan: tick times, the completion box,
//           peak memory (VmHWM) and the bytes of log the scan wrote; a second
//           run presses Escape 10 s into the flood and times the close;
//   find    `aloha find --wait 5` under the flood: when it ended, peak memory;
//   signal  `aloha serve|find|listen` flooded for 3 s, then SIGTERM: time to exit;
//   serve   `aloha serve` flooded with find requests: answers and log bytes per
//           request sent.
// The baseline of each figure is the same run with profile "none" (no sender).
#include "platform/widgets/FlatButton.h"
#include "LabReceivers.h"
#include "LabRun.h"
#include "Main.h"

#include <QApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

const char* const Usage =
    "Usage: scripts/netlab -- build/bin/bench_flood [--profiles P,P,...] [--parts P,P,...]\n"
    "\n"
    "Profiles: none (the baseline), cycling, distinct, long, repeated, junk (default\n"
    "all). Parts: window, escape, find, signal, serve (default all). Needs the lab.\n";

qint64 StatusKb(qint64 Pid, const char* Field) {
    QFile Status(Pid == 0 ? QStringLiteral("/proc/self/status")
                          : QStringLiteral("/proc/%1/status").arg(Pid));
    if (!Status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& Line : Status.readAll().split('\n'))
        if (Line.startsWith(Field))
            return Line.mid(qstrlen(Field)).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

qint64 FolderBytes(const QString& Path) {
    qint64 Bytes = 0;
    QDirIterator It(Path, QDir::Files, QDirIterator::Subdirectories);
    while (It.hasNext()) {
        It.next();
        Bytes += It.fileInfo().size();
    }
    return Bytes;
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

// ---- the window, in a child process ------------------------------------------

// Scan is pressed at 0; the profile's host floods from then on. Prints one
// JSON line: the tick times, the completion box, Escape's latency, peak memory.
int RunWindowChild(const QString& Profile, int EscapeAtMs) {
    TfrmMain Form;
    Form.show();
    QElapsedTimer Clock;
    std::vector<qint64> Ticks;
    std::atomic<qint64> EscapePosted{-1};
    qint64 Closed = -1, Box = -1;

    struct TFilter : QObject {
        std::function<bool(QObject*, QEvent*)> Fn;
        bool eventFilter(QObject* O, QEvent* E) override { return Fn(O, E); }
    } Filter;
    Filter.Fn = [&](QObject* O, QEvent* E) {
        if (O == Form.tmrScan && E->type() == QEvent::Timer)
            Ticks.push_back(Clock.elapsed());
        if (O == &Form && E->type() == QEvent::Close && Closed < 0)
            Closed = Clock.elapsed();
        return false;
    };
    Form.tmrScan->installEventFilter(&Filter);
    Form.installEventFilter(&Filter);
    QTimer BoxPoll;
    QObject::connect(&BoxPoll, &QTimer::timeout, [&] {
        if (auto* Shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            if (Box < 0)
                Box = Clock.elapsed();
            Shown->done(QMessageBox::Ok);
        }
    });
    BoxPoll.start(5);
    QProcess Sender;
    Sender.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer Wait;
    Wait.start();
    while (!Form.windowHandle() || !Form.windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

    Clock.start();
    Form.btnScan->click();
    if (Profile != QLatin1String("none"))
        Sender.start(SenderProgram(), SenderArgs(Profile, EscapeAtMs > 0 ? 15 : 33));
    // Escape as input arrives from outside: queued to the GUI thread from another.
    std::thread Presser;
    if (EscapeAtMs > 0)
        Presser = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(EscapeAtMs));
            EscapePosted = Clock.elapsed();
            QMetaObject::invokeMethod(
                &Form, [&Form] { QTest::keyClick(&Form, Qt::Key_Escape); }, Qt::QueuedConnection);
        });
    QEventLoop Loop;
    QTimer Check;
    QObject::connect(&Check, &QTimer::timeout, [&] {
        if ((EscapeAtMs > 0 && Closed >= 0) || (EscapeAtMs == 0 && Box >= 0) ||
            Clock.elapsed() > 120000)
            Loop.quit();
    });
    Check.start(20);
    Loop.exec();
    if (Presser.joinable())
        Presser.join();
    Sender.kill();
    Sender.waitForFinished(5000);
    std::string Json = "{\"ticks\":[";
    for (std::size_t i = 0; i < Ticks.size(); ++i)
        Json += (i ? "," : "") + std::to_string(Ticks[i]);
    Json += "],\"box_ms\":" + std::to_string(Box) + ",\"escape_ms\":" +
            std::to_string(EscapePosted >= 0 && Closed >= 0 ? Closed - EscapePosted : -1) +
            ",\"peak_kb\":" + std::to_string(StatusKb(0, "VmHWM:")) + "}";
    std::printf("%s\n", Json.c_str());
    std::fflush(stdout);
    return 0;
}

struct TWindowRun {
    std::vector<double> Ticks;
    double BoxMs = -1, EscapeMs = -1, PeakKb = -1, LogBytes = -1;
};

TWindowRun WindowRun(const QString& Profile, int EscapeAtMs) {
    QTemporaryDir State;
    QProcess Child;
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.insert(QStringLiteral("XDG_STATE_HOME"), State.path());
    Child.setProcessEnvironment(Env);
    Child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    Child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--window-child"), Profile, QString::number(EscapeAtMs)});
    Child.waitForFinished(180000);
    const std::string Out = Child.readAllStandardOutput().trimmed().toStdString();
    TWindowRun Run;
    const std::size_t Open = Out.find('['), Close = Out.find(']');
    if (Open != std::string::npos && Close != std::string::npos)
        for (const std::string& Item : labsender::SplitList(Out.substr(Open + 1, Close - Open - 1)))
            if (!Item.empty())
                Run.Ticks.push_back(std::stod(Item));
    Run.BoxMs = labsender::JsonField(Out, "box_ms");
    Run.EscapeMs = labsender::JsonField(Out, "escape_ms");
    Run.PeakKb = labsender::JsonField(Out, "peak_kb");
    Run.LogBytes = double(FolderBytes(State.path()));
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
    QProcess Aloha, Sender;
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.insert(QStringLiteral("XDG_STATE_HOME"), State.path());
    Aloha.setProcessEnvironment(Env);
    QElapsedTimer Clock;
    Clock.start();
    Aloha.start(AlohaProgram(), Args);
    Aloha.waitForStarted(10000);
    // Serve and listen say so on stderr once listening; find sends at once.
    QThread::msleep(300);
    if (Profile != QLatin1String("none"))
        Sender.start(SenderProgram(), SenderArgs(Profile, FloodSeconds));
    TAlohaRun Run;
    const qint64 Pid = Aloha.processId();
    qint64 SignalledAt = -1;
    while (Aloha.state() != QProcess::NotRunning && Clock.elapsed() < 120000) {
        const qint64 Peak = StatusKb(Pid, "VmHWM:");
        if (Peak > 0)
            Run.PeakKb = double(Peak);
        if (SignalAtMs > 0 && SignalledAt < 0 && Clock.elapsed() >= SignalAtMs + 300) {
            SignalledAt = Clock.elapsed();
            ::kill(pid_t(Pid), SIGTERM);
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
    Run.LogBytes = double(FolderBytes(State.path()));
    return Run;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc == 4 && std::string(argv[1]) == "--window-child") {
        QApplication Application(argc, argv);
        return RunWindowChild(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
    }
    std::vector<std::string> Profiles{"none", "cycling", "distinct", "long", "repeated", "junk"};
    std::vector<std::string> Parts{"window", "escape", "find", "signal", "serve"};
    for (int i = 1; i < argc; ++i) {
        const std::string Option = argv[i];
        if (Option == "--help" || Option == "-h") {
            std::fputs(Usage, stdout);
            return 0;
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
        if (Wanted("escape")) {
            const TWindowRun W = WindowRun(Profile, 10000);
            std::printf("%-9s escape: window closed %.0f ms after Escape\n", Name, W.EscapeMs);
            std::snprintf(Buffer, sizeof Buffer, ",\"escape_ms\":%.0f", W.EscapeMs);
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
                std::printf("%-9s SIGTERM: %s ended %.0f ms after it\n", Name, Command, S.EndedMs);
                std::snprintf(Buffer, sizeof Buffer, ",\"sigterm_%s_ms\":%.0f", Command, S.EndedMs);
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
