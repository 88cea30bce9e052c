// A real scan while lab_sender floods the lab with mixed datagrams: random
// bytes, NUL-laden text, 65,507-byte datagrams, every kind of message with
// random fields, and valid responses from 1,000 names over and over. The real
// window, endpoint and one-second timer; only the lab's network.
//
// Then one hostile host per profile for the whole of a scan, and against
// aloha's find, serve and listen.
//
// LANFINDER_FLOOD_COUNT sets how many datagrams are sent (100,000 unless set;
// the full run is 1,000,000).

#include "SanitizerMemory.h"
#include "LabRun.h"
#include "LabScan.h"
#include "LogHome.h"

#include <csignal>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

using namespace labscan;

namespace {

constexpr int FloodNames = 1000;
constexpr qint64 DefaultCount = 100000;
constexpr qint64 MemoryAllowanceKb = 50 * 1024 + SanitizerSlackKb;

qint64 FloodCount() {
    bool Ok = false;
    const qint64 Count = qEnvironmentVariable("LANFINDER_FLOOD_COUNT").toLongLong(&Ok);
    return Ok && Count > 0 ? Count : DefaultCount;
}

QString SenderPath() {
    const QString Given = qEnvironmentVariable("LANFINDER_LAB_SENDER");
    return Given.isEmpty() ? QDir(BinDir()).filePath(QStringLiteral("lab_sender")) : Given;
}

// aloha with Arguments while the profile's host floods ("none": no host), for
// at most 60 s; with SignalAfterMs > 0, SIGTERM then. How long it ran (from the
// signal, when one was sent), its exit code, peak memory and the log it wrote.
struct TAlohaRun {
    qint64 Ms = -1;
    int ExitCode = -1;
    qint64 PeakKb = -1;
    qint64 LogBytes = -1;
};
TAlohaRun RunAloha(const QStringList& Arguments, const QString& Profile, int SignalAfterMs = 0) {
    const QTemporaryDir State;
    QProcess Aloha, Sender;
    QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
    Environment.insert(QStringLiteral("XDG_STATE_HOME"), State.path());
    // A sanitizer build's aloha keeps as few freed blocks as this program does
    // (SanitizerMemory.h; a quarantine given in ASAN_OPTIONS still wins); other
    // builds ignore the setting.
    const QString Asan = Environment.value(QStringLiteral("ASAN_OPTIONS"));
    Environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       QStringLiteral("quarantine_size_mb=16") + (Asan.isEmpty() ? "" : ":") + Asan);
    Aloha.setProcessEnvironment(Environment);
    QElapsedTimer Clock;
    Clock.start();
    Aloha.start(QStringLiteral(ALOHA_BINARY), Arguments);
    TAlohaRun Run;
    if (!Aloha.waitForStarted(10000))
        return Run;
    if (Profile != QLatin1String("none"))
        Sender.start(SenderPath(), {QStringLiteral("--profile"), Profile,
                                    QStringLiteral("--seconds"), QStringLiteral("60")});
    qint64 SignalledAt = -1;
    while (Aloha.state() != QProcess::NotRunning && Clock.elapsed() < 60000) {
        Run.PeakKb = std::max<qint64>(
            Run.PeakKb, labsender::ProcessStatusKb(pid_t(Aloha.processId()), "VmHWM"));
        if (SignalAfterMs > 0 && SignalledAt < 0 && Clock.elapsed() >= SignalAfterMs) {
            SignalledAt = Clock.elapsed();
            ::kill(pid_t(Aloha.processId()), SIGTERM);
        }
        Aloha.waitForFinished(5);
    }
    if (Aloha.state() == QProcess::NotRunning) {
        Run.Ms = Clock.elapsed() - std::max<qint64>(SignalledAt, 0);
        Run.ExitCode = Aloha.exitStatus() == QProcess::NormalExit ? Aloha.exitCode() : -1;
    }
    Aloha.kill();
    Aloha.waitForFinished();
    Sender.kill();
    Sender.waitForFinished();
    Run.LogBytes = labsender::FolderBytes(State.path().toStdString());
    return Run;
}

// The kernel's count of UDP datagrams dropped for a full receive buffer.
qint64 RcvbufErrors() {
    QFile Snmp(QStringLiteral("/proc/net/snmp"));
    if (!Snmp.open(QIODevice::ReadOnly))
        return -1;
    QList<QByteArray> Header;
    for (const QByteArray& Line : Snmp.readAll().split('\n')) {
        if (!Line.startsWith("Udp: "))
            continue;
        const QList<QByteArray> Fields = Line.simplified().split(' ');
        if (Header.isEmpty()) {
            Header = Fields;
            continue;
        }
        const qsizetype At = Header.indexOf("RcvbufErrors");
        return At < 0 ? -1 : Fields.value(At).toLongLong();
    }
    return -1;
}

// Records every tick of the window's timer before the window handles it.
class TTickRecorder : public QObject {
public:
    TTickRecorder(TfrmMain& Form, const QElapsedTimer& Clock) : FForm(Form), FClock(Clock) {
        Form.tmrScan->installEventFilter(this);
    }
    struct TTick {
        qint64 At;
        int GaugeBefore;
    };
    QList<TTick> Ticks;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Watched == FForm.tmrScan && Event->type() == QEvent::Timer)
            Ticks.append({FClock.elapsed(), FForm.ProgressCircle->Value()});
        return false;
    }

private:
    TfrmMain& FForm;
    const QElapsedTimer& FClock;
};

// Samples VmRSS on its own thread, so a blocked event loop can't hide a peak.
class TPeakResident {
public:
    TPeakResident()
        : FThread([this] {
              while (!FStop) {
                  FPeak = std::max<qint64>(FPeak, ResidentKb());
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              }
          }) {}
    ~TPeakResident() {
        FStop = true;
        FThread.join();
    }
    qint64 Peak() const { return std::max<qint64>(FPeak, ResidentKb()); }

private:
    std::atomic<bool> FStop{false};
    std::atomic<qint64> FPeak{0};
    std::thread FThread;
};

} // namespace

class TestFlood : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void scanSurvivesFlood();
    void hostileHostForAWholeScan_data();
    void hostileHostForAWholeScan();
    void alohaUnderAHostileHost_data();
    void alohaUnderAHostileHost();

private:
    qint64 IdleScanResident();
    QTemporaryDir FState;
};

void TestFlood::initTestCase() {
    QVERIFY2(QFileInfo(SenderPath()).isExecutable(), qPrintable(SenderPath()));
    QVERIFY(FState.isValid());
    // The window's log, a line for every valid response, goes to a throw-away folder.
    UseLogHome(FState.path());
}

// The yardstick: the peak resident memory of a scan that hears nothing.
qint64 TestFlood::IdleScanResident() {
    const TPeakResident Resident;
    TBoxWatcher Boxes;
    TfrmMain Form;
    Form.show();
    if (!QTest::qWaitForWindowExposed(&Form))
        return 0;
    QTest::mouseClick(Form.btnScan, Qt::LeftButton);
    QTest::qWait(1500);
    FinishScan(Form, Boxes);
    return Resident.Peak();
}

void TestFlood::scanSurvivesFlood() {
    const qint64 Count = FloodCount();
    const qint64 IdleKb = IdleScanResident();
    QVERIFY(IdleKb > 0);

    const qint64 DropsBefore = RcvbufErrors();
    const TPeakResident Resident;
    TBoxWatcher Boxes;
    TfrmMain Form;
    Form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Form));
    QElapsedTimer Clock;
    const TTickRecorder Recorder(Form, Clock);
    qint64 CompletedAt = -1;
    qsizetype TicksAtCompletion = -1;
    Boxes.Expect([&](QMessageBox*) {
        CompletedAt = Clock.elapsed();
        TicksAtCompletion = Recorder.Ticks.size();
    });

    Clock.start();
    QTest::mouseClick(Form.btnScan, Qt::LeftButton);
    QVERIFY(Form.Aloha());
    QProcess Sender;
    Sender.setProcessChannelMode(QProcess::SeparateChannels);
    Sender.start(SenderPath(),
                 {QStringLiteral("--mix"), QStringLiteral("flood"), QStringLiteral("--count"),
                  QString::number(Count), QStringLiteral("--names"), QString::number(FloodNames)});
    QVERIFY(Sender.waitForStarted(10000));
    // The sender takes seconds; the window's loop must go on meanwhile.
    QVERIFY(QTest::qWaitFor([&] { return Sender.state() == QProcess::NotRunning; }, 600000));
    const qint64 FloodEndedAt = Clock.elapsed();
    QCOMPARE(Sender.exitStatus(), QProcess::NormalExit);
    QVERIFY2(Sender.exitCode() == 0, Sender.readAllStandardError().constData());
    const QJsonObject Report = QJsonDocument::fromJson(Sender.readAllStandardOutput()).object();
    QCOMPARE(Report.value(QStringLiteral("sent")).toInteger(), Count);

    QVERIFY(QTest::qWaitFor([&] { return CompletedAt >= 0; }, 45000));
    const qint64 DropsAfter = RcvbufErrors();
    const qint64 PeakKb = Resident.Peak();

    // The countdown: one tick a second, 30 down to 0, completion on the 31st.
    QCOMPARE(TicksAtCompletion, qsizetype(31));
    qint64 WorstDelay = 0;
    qint64 Previous = 0;
    for (qsizetype Tick = 0; Tick < Recorder.Ticks.size(); ++Tick) {
        QCOMPARE(Recorder.Ticks[Tick].GaugeBefore, 30 - int(Tick));
        WorstDelay = std::max(WorstDelay, Recorder.Ticks[Tick].At - Previous - 1000);
        Previous = Recorder.Ticks[Tick].At;
    }
    QCOMPARE(Boxes.Seen().size(), 1);
    QCOMPARE(Boxes.Seen()[0].Text, Completed);
    QCOMPARE(Form.Aloha(), nullptr);

    // Every one of the names, each in one row; whatever junk was listed besides
    // is listed once too.
    const QStringList Listed = Names(Form);
    const QSet<QString> Distinct(Listed.cbegin(), Listed.cend());
    QCOMPARE(Distinct.size(), Listed.size());
    QStringList Missing;
    for (int Index = 0; Index < FloodNames; ++Index) {
        const QString Name = QStringLiteral("SRV-%1").arg(Index, 4, 10, QLatin1Char('0'));
        if (!Distinct.contains(Name))
            Missing << Name;
    }
    QVERIFY2(Missing.isEmpty(), qPrintable(QStringLiteral("%1 names missing, first %2")
                                               .arg(Missing.size())
                                               .arg(Missing.value(0))));

    const qsizetype Logged =
        LogLines(WorkstationLogs(FState.path()), QStringLiteral("Aloha-*.logfile"))
            .filter(QStringLiteral(";Info;Responding to Find Server Request.;"))
            .size();
    qInfo("flood: %lld datagrams in %.2f s (%.0f/s), ended %lld ms into the scan; %lld kernel "
          "drops; %lld responses accepted; %lld rows",
          Count, Report.value(QStringLiteral("seconds")).toDouble(),
          Report.value(QStringLiteral("achieved_rate")).toDouble(), FloodEndedAt,
          DropsAfter - DropsBefore, qint64(Logged), qint64(Listed.size()));
    qInfo("ticks: worst delay %lld ms, completion after %lld ms", WorstDelay, CompletedAt);
    qInfo("resident: idle scan %lld kB, flood scan peak %lld kB, delta %lld kB", IdleKb, PeakKb,
          PeakKb - IdleKb);

    // A tick late by a whole interval is a second the gauge stood still.
    QVERIFY2(WorstDelay < 1000, qPrintable(QString::number(WorstDelay)));
    QVERIFY2(PeakKb - IdleKb <= MemoryAllowanceKb, qPrintable(QString::number(PeakKb - IdleKb)));
}

// One hostile host for the whole of a scan, per profile: the countdown keeps
// its seconds, the box comes on time, input waits no longer than a moment, and
// memory and log stay within their bounds. The bounds are generous, for a
// loaded machine; bench_flood measures the figures.
void TestFlood::hostileHostForAWholeScan_data() {
    QTest::addColumn<QString>("Profile");
    QTest::newRow("names cycling") << QStringLiteral("cycling");
    QTest::newRow("every name new") << QStringLiteral("distinct");
    QTest::newRow("one name repeated") << QStringLiteral("repeated");
    QTest::newRow("junk") << QStringLiteral("junk");
}

void TestFlood::hostileHostForAWholeScan() {
    QFETCH(QString, Profile);
    constexpr qint64 TickLateMs = 500;
    constexpr qint64 InputLateMs = 1000;
    constexpr qint64 WindowMemoryKb = 200 * 1024 + SanitizerSlackKb;
    constexpr qint64 LogBytes = 2 * 1024 * 1024;
    const qint64 IdleKb = IdleScanResident();
    QVERIFY(IdleKb > 0);
    const QTemporaryDir State;
    UseLogHome(State.path());

    const TPeakResident Resident;
    TBoxWatcher Boxes;
    TfrmMain Form;
    Form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Form));
    QElapsedTimer Clock;
    const TTickRecorder Recorder(Form, Clock);
    qint64 CompletedAt = -1;
    Boxes.Expect([&](QMessageBox*) { CompletedAt = Clock.elapsed(); });
    // Input stands in as events queued from another thread, as a window system's
    // reader thread hands them on; each records how long it waited.
    std::atomic<bool> Probing{true};
    std::atomic<qint64> WorstInputMs{0};
    QObject Target;
    std::thread Prober([&] {
        while (Probing) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            const qint64 Posted = Clock.elapsed();
            QMetaObject::invokeMethod(
                &Target,
                [&, Posted] {
                    WorstInputMs = std::max<qint64>(WorstInputMs, Clock.elapsed() - Posted);
                },
                Qt::QueuedConnection);
        }
    });

    Clock.start();
    QTest::mouseClick(Form.btnScan, Qt::LeftButton);
    QProcess Sender;
    Sender.start(SenderPath(), {QStringLiteral("--profile"), Profile, QStringLiteral("--seconds"),
                                QStringLiteral("33")});
    QVERIFY(Sender.waitForStarted(10000));
    const bool Completed = QTest::qWaitFor([&] { return CompletedAt >= 0; }, 60000);
    Probing = false;
    Prober.join();
    Sender.kill();
    Sender.waitForFinished();
    QCoreApplication::processEvents();
    QVERIFY(Completed);
    const qint64 PeakKb = Resident.Peak();
    const qint64 Logged = labsender::FolderBytes(State.path().toStdString());

    qint64 WorstLate = 0;
    for (qsizetype Tick = 0; Tick < Recorder.Ticks.size(); ++Tick)
        WorstLate = std::max(WorstLate, Recorder.Ticks[Tick].At - 1000 * (Tick + 1));
    qInfo("%s: %lld ticks, worst %lld ms late; box at %lld ms; input waited up to %lld ms; "
          "peak %lld kB over idle; log %lld bytes",
          qPrintable(Profile), qint64(Recorder.Ticks.size()), WorstLate, CompletedAt,
          qint64(WorstInputMs), PeakKb - IdleKb, Logged);
    QVERIFY2(WorstLate <= TickLateMs, qPrintable(QString::number(WorstLate)));
    QVERIFY2(CompletedAt >= 30000 && CompletedAt <= 31000 + TickLateMs,
             qPrintable(QString::number(CompletedAt)));
    QVERIFY2(WorstInputMs <= InputLateMs, qPrintable(QString::number(WorstInputMs)));
    QVERIFY2(PeakKb - IdleKb <= WindowMemoryKb, qPrintable(QString::number(PeakKb - IdleKb)));
    QVERIFY2(Logged <= LogBytes, qPrintable(QString::number(Logged)));
}

// find ends when its wait is over and keeps its memory; serve, listen and a
// long find end at SIGTERM, while the host goes on sending.
void TestFlood::alohaUnderAHostileHost_data() {
    QTest::addColumn<QString>("Profile");
    QTest::addColumn<QStringList>("Arguments");
    QTest::addColumn<int>("ExitCode");
    const QStringList Find{QStringLiteral("find"), QStringLiteral("--wait"), QStringLiteral("5")};
    const QStringList Serve{QStringLiteral("serve")};
    const QStringList Listen{QStringLiteral("listen")};
    const QStringList LongFind{QStringLiteral("find"), QStringLiteral("--wait"),
                               QStringLiteral("60")};
    for (const char* Profile : {"cycling", "distinct", "long", "repeated", "junk"}) {
        const QString Name = QString::fromLatin1(Profile);
        // Junk holds no message: find and listen end with "none heard".
        const int Found = Name == QLatin1String("junk") ? 1 : 0;
        QTest::addRow("%s: find --wait 5", Profile) << Name << Find << Found;
        QTest::addRow("%s: serve, SIGTERM", Profile) << Name << Serve << 0;
        QTest::addRow("%s: listen, SIGTERM", Profile) << Name << Listen << Found;
        QTest::addRow("%s: find --wait 60, SIGTERM", Profile) << Name << LongFind << Found;
    }
}

void TestFlood::alohaUnderAHostileHost() {
    QFETCH(QString, Profile);
    QFETCH(QStringList, Arguments);
    QFETCH(int, ExitCode);
    constexpr qint64 WaitLateMs = 1500;
    constexpr qint64 SignalLateMs = 1000;
    constexpr qint64 MemoryKb = 100 * 1024 + SanitizerSlackKb;
    constexpr qint64 LogBytes = 1024 * 1024;
    static const qint64 IdleKb = RunAloha({QStringLiteral("find"), QStringLiteral("--wait"),
                                           QStringLiteral("1")},
                                          QStringLiteral("none"))
                                     .PeakKb;
    QVERIFY(IdleKb > 0);
    const bool Signalled = Arguments.value(2) != QLatin1String("5");
    const TAlohaRun Run = RunAloha(Arguments, Profile, Signalled ? 3000 : 0);
    qInfo("%s %s: ended %lld ms %s, exit %d, peak %lld kB over idle, log %lld bytes",
          qPrintable(Profile), qPrintable(Arguments.join(u' ')), Run.Ms,
          Signalled ? "after SIGTERM" : "after its start", Run.ExitCode, Run.PeakKb - IdleKb,
          Run.LogBytes);
    QVERIFY2(Run.Ms >= 0, "still running after 60 s");
    QCOMPARE(Run.ExitCode, ExitCode);
    if (Signalled)
        QVERIFY2(Run.Ms <= SignalLateMs, qPrintable(QString::number(Run.Ms)));
    else
        QVERIFY2(Run.Ms >= 5000 && Run.Ms <= 5000 + WaitLateMs, qPrintable(QString::number(Run.Ms)));
    QVERIFY2(Run.PeakKb - IdleKb <= MemoryKb, qPrintable(QString::number(Run.PeakKb - IdleKb)));
    QVERIFY2(Run.LogBytes <= LogBytes, qPrintable(QString::number(Run.LogBytes)));
}

LANFINDER_LAB_WIDGETS_TEST_MAIN(TestFlood)
#include "tst_flood.moc"
