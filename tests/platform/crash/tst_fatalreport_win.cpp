// Structured exceptions and abort() in a child process leave a short report whose
// call stack names the module, offset and function of each frame; DbgHelp's
// symbols wait for a report; a report that could not be saved is not claimed as
// appended.

#include "tst_fatalreport.h"

#include "platform/crash/CrashReporter.h"
#include "platform/crash/ReportingApplication.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <stdexcept>

#include <windows.h>
// After windows.h, which it needs.
#include <dbghelp.h>

#if defined(_MSC_VER)
#define LANFINDER_TEST_FUNCTION __declspec(dllexport) __declspec(noinline)
#else
#define LANFINDER_TEST_FUNCTION __declspec(dllexport) __attribute__((noinline))
#endif

// Exported, so that their names are in the program file's export table, which
// every DbgHelp reads; the DWARF of a mingw build is not.
extern "C" {
LANFINDER_TEST_FUNCTION void LanfinderTestWriteToNull() {
    // Through a variable: a literal null the compiler would turn into a trap.
    volatile int* volatile Target = nullptr;
    *Target = 1;
}

LANFINDER_TEST_FUNCTION int LanfinderTestDivideByZero(int Divisor) {
    volatile int Kept = Divisor;
    return 100 / Kept;
}

// Deep enough to overflow any stack, but not endless to the compiler's eye. Each
// call reads its caller's block, so no frame can be folded into a loop.
LANFINDER_TEST_FUNCTION int LanfinderTestRecurse(int Depth,
                                                                         volatile char* Caller) {
    volatile char Block[4096];
    Block[0] = char(Depth + Caller[0]);
    if (Depth > 1000000)
        return Block[0];
    return LanfinderTestRecurse(Depth + 1, Block) + Block[0];
}
}

namespace {

const char* const FatalSeparator = "======== Fatal exception ========";

QByteArray ReadFile(const QString& FileName) {
    QFile File(FileName);
    return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
}

bool WriteFile(const QString& FileName, const QByteArray& Bytes) {
    QFile File(FileName);
    return File.open(QIODevice::WriteOnly) && File.write(Bytes) == Bytes.size();
}

// This binary as a child that crashes as Kind says, reporting to Folder.
void StartCrash(QProcess& Child, const QString& Kind, const QString& Folder) {
    Child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--crash"), Kind, QDir::toNativeSeparators(Folder)});
}

[[noreturn]] void ThrowUncaught() {
    throw std::runtime_error("nobody catches this");
}

} // namespace

int Crash(const QString& Kind, const QString& Folder, int argc, char** argv) {
    TCrashReporter Reporter;
    TReportingApplication Application(argc, argv);
    Reporter.SetReportFolder(Folder);
    Reporter.SetProgramVersion(QStringLiteral("9.8.7"));
    Reporter.SetSystemInformation([] { return QStringLiteral("Test System (Version 1.2)"); });
    Reporter.Install();
    Application.SetExceptionHandler(Reporter.ExceptionHandler());
    volatile char Start = 0;
    // A C++ exception that is caught passes the filter untouched.
    try {
        ThrowUncaught();
    } catch (const std::runtime_error&) {
    }
    if (Kind == QLatin1String("access violation"))
        LanfinderTestWriteToNull();
    else if (Kind == QLatin1String("division by zero"))
        return LanfinderTestDivideByZero(0);
    else if (Kind == QLatin1String("stack overflow"))
        return LanfinderTestRecurse(0, &Start);
    else if (Kind == QLatin1String("abort"))
        std::abort();
    else if (Kind == QLatin1String("no crash"))
        // SymCleanup fails for a process whose symbols were never loaded.
        return SymCleanup(GetCurrentProcess()) ? 1 : 0;
    else if (Kind == QLatin1String("uncaught C++ exception"))
        ThrowUncaught();
    return 0;
}

class TestFatalException : public TestFatalReport {
    Q_OBJECT

private slots:
    void fatalException_data();
    void fatalException();
    void reportAppendsToEarlierOnes();
    void reportNotSaved();
    void symbolsWaitForAReport();
};

void TestFatalException::fatalException_data() {
    QTest::addColumn<QString>("Kind");
    QTest::addColumn<uint>("ExitCode");
    QTest::addColumn<QString>("Exception");
    QTest::addColumn<QString>("Function");

    QTest::newRow("access violation")
        << QStringLiteral("access violation") << uint(EXCEPTION_ACCESS_VIOLATION)
        << QStringLiteral("Exception         : EXCEPTION_ACCESS_VIOLATION (0xc0000005)\n"
                          "Address           : tst_fatalreport.exe+0x")
        << QStringLiteral("LanfinderTestWriteToNull");
    QTest::newRow("division by zero")
        << QStringLiteral("division by zero") << uint(EXCEPTION_INT_DIVIDE_BY_ZERO)
        << QStringLiteral("Exception         : EXCEPTION_INT_DIVIDE_BY_ZERO (0xc0000094)")
        << QStringLiteral("LanfinderTestDivideByZero");
    QTest::newRow("stack overflow")
        << QStringLiteral("stack overflow") << uint(EXCEPTION_STACK_OVERFLOW)
        << QStringLiteral("Exception         : EXCEPTION_STACK_OVERFLOW (0xc00000fd)")
        << QString();
    // abort() ends with exit code 3 after its SIGABRT handlers.
    QTest::newRow("abort") << QStringLiteral("abort") << 3u
                           << QStringLiteral("Signal            : SIGABRT (22)") << QString();
    // std::terminate() aborts: libgcc's unwinding exceptions must pass the filter.
    QTest::newRow("uncaught C++ exception")
        << QStringLiteral("uncaught C++ exception") << 3u
        << QStringLiteral("Signal            : SIGABRT (22)") << QString();
}

void TestFatalException::fatalException() {
    QFETCH(QString, Kind);
    QFETCH(uint, ExitCode);
    QFETCH(QString, Exception);
    QFETCH(QString, Function);

    QTemporaryDir State;
    QVERIFY(State.isValid());
    // A folder that does not exist yet: the report makes it.
    const QString Folder = QDir(State.path()).filePath(QStringLiteral("Ternwick Software/Quillory 5"));
    QProcess Child;
    StartCrash(Child, Kind, Folder);
    QVERIFY(Child.waitForStarted(60000));
    const qint64 ProcessId = Child.processId();
    QVERIFY(Child.waitForFinished(60000));
    // wine ends a process after a stack overflow with 0, whatever the filter says.
    if (!(Kind == QLatin1String("stack overflow") && qEnvironmentVariableIsSet("WINEPREFIX")))
        QCOMPARE(uint(Child.exitCode()), ExitCode);
    const QByteArray Told = Child.readAllStandardError();
    QVERIFY2(Told.contains("; report appended to " +
                           QDir::toNativeSeparators(QDir(Folder).filePath("exceptionreport.txt"))
                               .toUtf8()),
             Told.constData());

    const QString Report =
        QString::fromUtf8(ReadFile(QDir(Folder).filePath(QStringLiteral("exceptionreport.txt"))));
    QCOMPARE(Report.count(QLatin1String(FatalSeparator)), 1);
    QVERIFY2(Report.contains(Exception), qPrintable(Report));
    static const QRegularExpression Time(
        QStringLiteral(R"(\nDate/time         : \d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ\n)"));
    QVERIFY2(Time.match(Report).hasMatch(), qPrintable(Report));
    QVERIFY2(Report.contains(QStringLiteral("Process id        : %1\n").arg(ProcessId)),
             qPrintable(Report));
    QVERIFY2(Report.contains(QLatin1String("Version           : 9.8.7\n")), qPrintable(Report));
    QVERIFY2(Report.contains(QLatin1String("System            : Test System (Version 1.2)\n")),
             qPrintable(Report));
    // The stack starts where the crash happened, in this program's own code.
    const qsizetype Stack = Report.indexOf(QLatin1String("Call stack        :\n"));
    QVERIFY2(Stack > 0, qPrintable(Report));
    QVERIFY2(Report.indexOf(QLatin1String("  #0 "), Stack) > Stack, qPrintable(Report));
    QVERIFY2(Report.indexOf(QLatin1String("tst_fatalreport.exe+0x"), Stack) > Stack,
             qPrintable(Report));
    if (!Function.isEmpty())
        QVERIFY2(Report.indexOf(Function, Stack) > Stack, qPrintable(Report));
}

void TestFatalException::reportAppendsToEarlierOnes() {
    QTemporaryDir Folder;
    QVERIFY(Folder.isValid());
    const QString FileName = QDir(Folder.path()).filePath(QStringLiteral("exceptionreport.txt"));
    QVERIFY(WriteFile(FileName, "an earlier report\n"));
    for (int Run = 0; Run < 2; ++Run) {
        QProcess Child;
        StartCrash(Child, QStringLiteral("access violation"), Folder.path());
        QVERIFY(Child.waitForFinished(60000));
    }
    const QByteArray Text = ReadFile(FileName);
    QVERIFY(Text.startsWith("an earlier report\n"));
    QCOMPARE(Text.count(FatalSeparator), 2);
}

// A report that could not be written is not claimed as appended.
void TestFatalException::reportNotSaved() {
    QTemporaryDir State;
    QVERIFY(State.isValid());
    const QString InTheWay = QDir(State.path()).filePath(QStringLiteral("reports"));
    QVERIFY(WriteFile(InTheWay, QByteArray()));
    const QString Folder = QDir::toNativeSeparators(InTheWay + QStringLiteral("/below"));
    QProcess Child;
    StartCrash(Child, QStringLiteral("access violation"), Folder);
    QVERIFY(Child.waitForFinished(60000));
    QCOMPARE(uint(Child.exitCode()), uint(EXCEPTION_ACCESS_VIOLATION));
    const QByteArray Told = Child.readAllStandardError();
    QVERIFY2(Told.contains("Fatal EXCEPTION_ACCESS_VIOLATION; the report could not be saved to " +
                           (Folder + QStringLiteral("\\exceptionreport.txt: ")).toUtf8()),
             Told.constData());
    QVERIFY(!Told.contains("report appended to"));
}

// Loading every module's symbols at start costs seconds under wine: a program
// that has not crashed has loaded none.
void TestFatalException::symbolsWaitForAReport() {
    QTemporaryDir Folder;
    QVERIFY(Folder.isValid());
    QProcess Child;
    Child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    StartCrash(Child, QStringLiteral("no crash"), Folder.path());
    QVERIFY(Child.waitForFinished(60000));
    QCOMPARE(Child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(Child.exitCode(), 0);
}

int RunTests(int argc, char** argv) {
    TestFatalException Test;
    return QTest::qExec(&Test, argc, argv);
}

#include "tst_fatalreport_win.moc"
