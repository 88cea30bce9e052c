// The Windows side of the crash reporter: structured exceptions and abort() in a
// child process (this binary, started again with an argument) leave a short report,
// and call stacks name the module, offset and function of each frame.

#include "platform/crash/CrashReporter.h"
#include "platform/crash/ReportingApplication.h"
#include "platform/crash/CrashReporterOS.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <stdexcept>

#include <windows.h>

#if defined(_MSC_VER)
#define LANFINDER_TEST_FUNCTION __declspec(dllexport) __declspec(noinline)
#define LANFINDER_TEST_FRAME LANFINDER_TEST_FUNCTION
#else
#define LANFINDER_TEST_FUNCTION __declspec(dllexport) __attribute__((noinline))
#define LANFINDER_TEST_FRAME                                                                     \
    __declspec(dllexport) __attribute__((noinline, optimize("no-optimize-sibling-calls")))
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

// Called, not jumped to, so that it is a frame of its own.
LANFINDER_TEST_FRAME QStringList LanfinderTestCallStack() {
    return CrashReporterOS::CallStack(0);
}
}

namespace {

const char* const FatalSeparator = "======== Fatal exception ========";

QByteArray ReadFile(const QString& FileName) {
    QFile File(FileName);
    return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
}

[[noreturn]] void ThrowUncaught() {
    throw std::runtime_error("nobody catches this");
}

int RunCrashChild(const QString& Kind, const QString& Folder, int argc, char** argv) {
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
    else if (Kind == QLatin1String("uncaught C++ exception"))
        ThrowUncaught();
    return 0;
}

} // namespace

class TestCrashReporterWindows : public QObject {
    Q_OBJECT

private slots:
    void fatalException_data();
    void fatalException();
    void reportAppendsToEarlierOnes();
    void callStackNamesModuleAndFunction();
};

void TestCrashReporterWindows::fatalException_data() {
    QTest::addColumn<QString>("Kind");
    QTest::addColumn<uint>("ExitCode");
    QTest::addColumn<QString>("Exception");
    QTest::addColumn<QString>("Function");

    QTest::newRow("access violation")
        << QStringLiteral("access violation") << uint(EXCEPTION_ACCESS_VIOLATION)
        << QStringLiteral("Exception         : EXCEPTION_ACCESS_VIOLATION (0xc0000005)\n"
                          "Address           : tst_crashreporter_windows.exe+0x")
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

void TestCrashReporterWindows::fatalException() {
    QFETCH(QString, Kind);
    QFETCH(uint, ExitCode);
    QFETCH(QString, Exception);
    QFETCH(QString, Function);

    QTemporaryDir State;
    QVERIFY(State.isValid());
    // A folder that does not exist yet: the report makes it.
    const QString Folder = QDir(State.path()).filePath(QStringLiteral("Ternwick Software/Quillory 5"));
    QProcess Child;
    Child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    Child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--crash"), Kind, QDir::toNativeSeparators(Folder)});
    QVERIFY(Child.waitForStarted(60000));
    const qint64 ProcessId = Child.processId();
    QVERIFY(Child.waitForFinished(60000));
    // wine ends a process after a stack overflow with 0, whatever the filter says.
    if (!(Kind == QLatin1String("stack overflow") && qEnvironmentVariableIsSet("WINEPREFIX")))
        QCOMPARE(uint(Child.exitCode()), ExitCode);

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
    QVERIFY2(Report.indexOf(QLatin1String("tst_crashreporter_windows.exe+0x"), Stack) > Stack,
             qPrintable(Report));
    if (!Function.isEmpty())
        QVERIFY2(Report.indexOf(Function, Stack) > Stack, qPrintable(Report));
}

void TestCrashReporterWindows::reportAppendsToEarlierOnes() {
    QTemporaryDir Folder;
    QVERIFY(Folder.isValid());
    const QString FileName = QDir(Folder.path()).filePath(QStringLiteral("exceptionreport.txt"));
    {
        QFile Earlier(FileName);
        QVERIFY(Earlier.open(QIODevice::WriteOnly));
        Earlier.write("an earlier report\n");
    }
    for (int Run = 0; Run < 2; ++Run) {
        QProcess Child;
        Child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--crash"), QStringLiteral("access violation"),
                     QDir::toNativeSeparators(Folder.path())});
        QVERIFY(Child.waitForFinished(60000));
    }
    const QByteArray Text = ReadFile(FileName);
    QVERIFY(Text.startsWith("an earlier report\n"));
    QCOMPARE(Text.count(FatalSeparator), 2);
}

// The stack of a C++ exception's report: this function first, then its callers.
void TestCrashReporterWindows::callStackNamesModuleAndFunction() {
    const QStringList Stack = LanfinderTestCallStack();
    QVERIFY(Stack.size() >= 2);
    static const QRegularExpression Frame(QStringLiteral(R"(^\S+\.(exe|dll)\+0x[0-9a-f]+( .+\+0x[0-9a-f]+)?$)"));
    for (const QString& Line : Stack)
        QVERIFY2(Frame.match(Line).hasMatch(), qPrintable(Line));
    QVERIFY2(Stack.first().startsWith(QLatin1String("tst_crashreporter_windows.exe+0x")) &&
                 Stack.first().contains(QLatin1String(" LanfinderTestCallStack+0x")),
             qPrintable(Stack.join(u'\n')));
}

int main(int argc, char** argv) {
    if (argc == 4 && qstrcmp(argv[1], "--crash") == 0)
        return RunCrashChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                             argc, argv);
    TReportingApplication Application(argc, argv);
    TestCrashReporterWindows Test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&Test, argc, argv);
}

#include "tst_crashreporter_windows.moc"
