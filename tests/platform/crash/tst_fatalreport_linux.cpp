// Fatal signals in a child process: the report appended before the process ends,
// the folder made when missing, the signal still ending the process, and what the
// user is told when the report could not be saved.

#include "tst_fatalreport.h"

#include "platform/crash/CrashReporter.h"
#include "platform/crash/ReportingApplication.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <cstdlib>
#include <sys/resource.h>

namespace {

// Each fatal report starts with this line.
const char* const FatalSeparator = "======== Fatal signal ========";

QByteArray ReadFile(const QString& FileName) {
    QFile File(FileName);
    return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
}

// Starts this binary as a child that raises Signal with its reports going to Folder.
void StartCrashingChild(QProcess& Child, const QString& Signal, const QString& Folder) {
    // Only standard output is forwarded; standard error stays readable, so the tests can check
    // what the child said.
    Child.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    Child.start(QCoreApplication::applicationFilePath(), {"--crash", Signal, Folder});
}

} // namespace

// Fixed version and system texts let the test match literal report lines.
int Crash(const QString& Signal, const QString& Folder, int argc, char** argv) {
    rlimit NoCore{0, 0};
    // A core limit of zero keeps the crashing children from leaving core dumps.
    setrlimit(RLIMIT_CORE, &NoCore);
    TCrashReporter Reporter;
    TReportingApplication Application(argc, argv);
    Reporter.SetReportFolder(Folder);
    Reporter.SetProgramVersion(QStringLiteral("9.8.7"));
    Reporter.SetSystemInformation(
        [] { return QStringLiteral("Test System (Version 1.2, Build 3, x86_64)"); });
    // The reporter is installed before the signal is raised; without it, no report would be
    // written.
    Reporter.Install();
    Application.SetExceptionHandler(Reporter.ExceptionHandler());
    // Any other Kind raises SIGSEGV.
    if (Signal == QLatin1String("SIGABRT"))
        std::abort();
    std::raise(SIGSEGV);
    // Reached only if raising the signal does not end the process.
    return 0;
}

class TestFatalSignal : public TestFatalReport {
    Q_OBJECT

private slots:
    void fatalSignal_data();
    void fatalSignal();
    void reportNotSaved_data();
    void reportNotSaved();
};

void TestFatalSignal::fatalSignal_data() {
    QTest::addColumn<QString>("Signal");
    QTest::addColumn<int>("Number");
    QTest::newRow("segmentation fault") << "SIGSEGV" << int(SIGSEGV);
    QTest::newRow("abort") << "SIGABRT" << int(SIGABRT);
}

void TestFatalSignal::fatalSignal() {
    QFETCH(QString, Signal);
    QFETCH(int, Number);
    QTemporaryDir State;
    QVERIFY(State.isValid());
    // The folder does not exist yet: the handler makes it.
    const QString Folder = State.filePath(QStringLiteral("not yet/made"));
    const QString ReportFile = QDir(Folder).filePath(QStringLiteral("exceptionreport.txt"));

    QProcess Child;
    StartCrashingChild(Child, Signal, Folder);
    QVERIFY(Child.waitForFinished(20000));
    // The process still ends by its signal, as it would without a reporter.
    QCOMPARE(Child.exitStatus(), QProcess::CrashExit);
    QCOMPARE(Child.exitCode(), Number);
    QVERIFY(Child.readAllStandardError().contains("report appended to"));

    const QString Report = QString::fromUtf8(ReadFile(ReportFile));
    QVERIFY2(Report.contains(FatalSeparator), qPrintable(Report));
    QVERIFY(
        Report.contains(QStringLiteral("Signal            : %1 (%2)\n").arg(Signal).arg(Number)));
    QVERIFY(Report.contains("Version           : 9.8.7\n"));
    QVERIFY(Report.contains("System            : Test System (Version 1.2, Build 3, x86_64)\n"));
    QVERIFY(Report.contains("Program           : " + QCoreApplication::applicationFilePath()));
    const QString Time = Report.section("Date/time         : ", 1).section('\n', 0, 0);
    // The handler writes UTC, so the time is compared with the current UTC time.
    const QDateTime When = QDateTime::fromString(Time, Qt::ISODate);
    QVERIFY2(When.isValid() && qAbs(When.secsTo(QDateTime::currentDateTimeUtc())) < 60,
             qPrintable(Time));
    QVERIFY(Report.section("Call stack        :\n", 1).count('\n') > 2);
}

// A report that could not be written, or not whole, is not claimed as appended.
void TestFatalSignal::reportNotSaved_data() {
    QTest::addColumn<QString>("Blocker");
    // %1 is replaced with the path of the report file.
    QTest::addColumn<QString>("Told");
    QTest::newRow("a file where the folder should be")
        << "folder" << "; the report could not be saved to %1: Not a directory\n";
    QTest::newRow("a full disk (the report file leads to /dev/full)")
        << "file" << "; the report could not be saved whole to %1: No space left on device\n";
}

void TestFatalSignal::reportNotSaved() {
    QFETCH(QString, Blocker);
    QFETCH(QString, Told);
    QTemporaryDir State;
    QVERIFY(State.isValid());
    QString Folder = State.filePath(QStringLiteral("reports"));
    if (Blocker == QLatin1String("folder")) {
        // An empty file named "reports" makes "reports/below" impossible to create, which gives
        // "Not a directory".
        QFile InTheWay(Folder);
        QVERIFY(InTheWay.open(QIODevice::WriteOnly));
        Folder += QStringLiteral("/below");
    } else {
        QVERIFY(QDir().mkpath(Folder));
        // The report file is a link to /dev/full, where every write fails with "No space left on
        // device".
        QVERIFY(QFile::link(QStringLiteral("/dev/full"),
                            QDir(Folder).filePath(QStringLiteral("exceptionreport.txt"))));
    }
    const QString ReportFile = QDir(Folder).filePath(QStringLiteral("exceptionreport.txt"));

    QProcess Child;
    StartCrashingChild(Child, QStringLiteral("SIGSEGV"), Folder);
    QVERIFY(Child.waitForFinished(20000));
    QCOMPARE(Child.exitStatus(), QProcess::CrashExit);
    QCOMPARE(Child.exitCode(), int(SIGSEGV));
    const QByteArray Error = Child.readAllStandardError();
    // The message names the signal first, then says why the report was not saved.
    QVERIFY2(Error.contains("Fatal SIGSEGV" + Told.arg(ReportFile).toUtf8()), Error.constData());
    QVERIFY(!Error.contains("report appended to"));
}

// Runs the shared time-text tests together with the signal tests, as one test class.
int RunTests(int argc, char** argv) {
    TestFatalSignal Test;
    return QTest::qExec(&Test, argc, argv);
}

#include "tst_fatalreport_linux.moc"
