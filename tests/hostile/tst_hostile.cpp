// What a hostile host, or an unlucky setup, must not get from the programs,
// without a network: values from outside bounded and inert in the log, cells
// painted at the cost of what they show, output errors that end a command,
// log files that are no regular file, a home folder whose name is not UTF-8,
// and a fatal-signal report that can't be saved.

#include "AlohaCommands.h"
#include "FailingOutput.h"
#include "MyActivityLog.h"
#include "platform/base/AnsiCodePage.h"
#include "platform/base/Errors.h"
#include "platform/crash/CrashReporter.h"
#include "platform/crash/ReportingApplication.h"
#include "platform/log/LogText.h"
#include "platform/widgets/ListGrid.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QProcess>
#include <QProxyStyle>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The texts a style is asked to draw in item cells.
class TTextRecordingStyle : public QProxyStyle {
public:
    void drawControl(ControlElement Element, const QStyleOption* Option, QPainter* Painter,
                     const QWidget* Widget) const override {
        if (Element == CE_ItemViewItem)
            if (const auto* Item = qstyleoption_cast<const QStyleOptionViewItem*>(Option))
                Drawn << Item->text;
        QProxyStyle::drawControl(Element, Option, Painter, Widget);
    }
    mutable QStringList Drawn;
};

QByteArray Announcement(const QByteArray& Name) {
    return "protocol=aloha\r\napplication=quillory\r\nmessage_type=server_announce\r\n"
           "server_ip_address=10.0.0.5\r\nserver_port=15350\r\nserver_name=" +
           Name + "\r\n";
}

QByteArray ReadAll(const QByteArray& Path) {
    QByteArray Data;
    const int Fd = ::open(Path.constData(), O_RDONLY | O_CLOEXEC);
    if (Fd < 0)
        return Data;
    char Buffer[4096];
    ssize_t Got;
    while ((Got = ::read(Fd, Buffer, sizeof Buffer)) > 0)
        Data.append(Buffer, Got);
    ::close(Fd);
    return Data;
}

bool IsFolder(const QByteArray& Path) {
    struct stat Status {};
    return ::stat(Path.constData(), &Status) == 0 && S_ISDIR(Status.st_mode);
}

// Run as a child: a reporter whose folder can't be made, then a fatal signal.
int RunUnsavedFatalChild(const char* Folder, int argc, char** argv) {
    rlimit NoCore{0, 0};
    setrlimit(RLIMIT_CORE, &NoCore);
    TCrashReporter Reporter;
    TReportingApplication Application(argc, argv);
    Reporter.SetReportFolder(QString::fromLocal8Bit(Folder));
    Reporter.Install();
    Application.SetExceptionHandler(Reporter.ExceptionHandler());
    std::raise(SIGSEGV);
    return 0;
}

} // namespace

class THostileTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void everyByteOfTheCodePageInALogValue();

    void elidedCellsDrawOnlyWhatShows_data();
    void elidedCellsDrawOnlyWhatShows();

    void outputErrorsEndTheCommand_data();
    void outputErrorsEndTheCommand();
    void standardOutputErrorsOfTheTool_data();
    void standardOutputErrorsOfTheTool();

    void logFileThatIsNoRegularFile_data();
    void logFileThatIsNoRegularFile();

    void homeFolderNotUtf8KeepsTheLog();

    void fatalReportThatCantBeSavedSaysSo();

private:
    QTemporaryDir FState;
};

void THostileTest::initTestCase() {
    QVERIFY(FState.isValid());
    qputenv("XDG_STATE_HOME", QFile::encodeName(FState.path()));
}

void THostileTest::cleanupTestCase() {
    // Qt can't name the folder that is not UTF-8 to remove it.
    QProcess::execute(QStringLiteral("rm"), {"-rf", "--", FState.path()});
}

// --- Values from outside in a log entry -------------------------------------------

// What the rule of this system keeps (see LogText_unix.cpp): no byte from 0x80 to
// 0x9F, though the code page prints most of them.
void THostileTest::everyByteOfTheCodePageInALogValue() {
    QByteArray Every;
    for (int b = 0; b < 256; ++b)
        Every += char(b);
    const QByteArray Written = AnsiEncode(UntrustedLogValue(AnsiDecode(Every)));
    QCOMPARE(Written.size(), 256);
    for (int b = 0; b < 256; ++b) {
        const bool Kept = (b >= 0x20 && b <= 0x7E) || b >= 0xA0;
        QCOMPARE(static_cast<unsigned char>(Written[b]), Kept ? b : '?');
    }
}

// --- Painting elided cells ---------------------------------------------------------

void THostileTest::elidedCellsDrawOnlyWhatShows_data() {
    QTest::addColumn<QString>("Name");
    QTest::addColumn<bool>("Cut");

    QTest::newRow("a short name is drawn whole") << "SRV-ONE" << false;
    QTest::newRow("a name just past the width") << QString(60, u'W') << true;
    QTest::newRow("a 65 KB name") << QString(65000, u'n') << true;
    QTest::newRow("a 65 KB name of narrow letters") << QString(65000, u'i') << true;
}

void THostileTest::elidedCellsDrawOnlyWhatShows() {
    QFETCH(QString, Name);
    QFETCH(bool, Cut);

    TTextRecordingStyle Style;
    TListGrid Grid;
    Grid.setStyle(&Style);
    Grid.AddColumn(QStringLiteral("Server"), 200);
    Grid.resize(240, 120);
    Grid.AddRow({Name});
    Grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Grid));
    Style.Drawn.clear();
    Grid.viewport()->repaint();

    QVERIFY(!Style.Drawn.isEmpty());
    const QFontMetrics Metrics(Grid.font());
    for (const QString& Text : std::as_const(Style.Drawn)) {
        if (!Cut) {
            QCOMPARE(Text, Name);
            continue;
        }
        // What it costs follows the cell, not the name.
        QVERIFY2(Text.size() < 200 / Metrics.horizontalAdvance(u'i') + 8,
                 qPrintable(QString::number(Text.size())));
        QVERIFY(Name.startsWith(Text.chopped(1)));
        QVERIFY(Text.endsWith(QChar(0x2026)));
    }
    // The list still holds the whole name, for copying.
    QCOMPARE(Grid.Cell(0, 0), Name);
}

// --- Output that can't be written -------------------------------------------------

// Only decode runs here, as it opens no socket; the others: the lab test.
void THostileTest::outputErrorsEndTheCommand_data() {
    QTest::addColumn<QStringList>("Arguments");
    QTest::addColumn<bool>("Short");

    QTest::newRow("a failed write") << QStringList{"aloha decode"} << false;
    QTest::newRow("a short write") << QStringList{"aloha decode"} << true;
    QTest::newRow("--help") << QStringList{"aloha decode", "--help"} << false;
    QTest::newRow("--help, a short write") << QStringList{"aloha decode", "--help"} << true;
}

void THostileTest::outputErrorsEndTheCommand() {
    QFETCH(QStringList, Arguments);
    QFETCH(bool, Short);

    QBuffer In;
    In.setData(Announcement("SRV-ONE"));
    QVERIFY(In.open(QIODevice::ReadOnly));
    TFailingOutput Output(Short);
    QBuffer ErrBuffer;
    QVERIFY(ErrBuffer.open(QIODevice::WriteOnly));
    QTextStream Out(&Output), Err(&ErrBuffer);
    TCommandStreams Streams{In, Out, Err};
    QCOMPARE(RunDecode(Arguments, Streams), 2);
    QCOMPARE(QString::fromUtf8(ErrBuffer.data()),
             QStringLiteral("aloha decode: cannot write to standard output: No space left on device\n"));
}

// The tool itself, with the system's standard output: a full disk, a closed
// output, a reader that has gone while SIGPIPE is ignored. Only what opens no
// socket: the top level and decode.
void THostileTest::standardOutputErrorsOfTheTool_data() {
    QTest::addColumn<QString>("Script");
    QTest::addColumn<QString>("Error");

    QTest::newRow("--help to a full disk")
        << "exec \"$0\" --help >/dev/full"
        << "aloha: cannot write to standard output: No space left on device\n";
    QTest::newRow("--version with standard output closed")
        << "exec \"$0\" --version >&-"
        << "aloha: cannot write to standard output: Bad file descriptor\n";
    QTest::newRow("decode with standard output closed")
        << "printf 'protocol=aloha' | \"$0\" decode >&-"
        << "aloha decode: cannot write to standard output: Bad file descriptor\n";
    QTest::newRow("--help to a reader that has gone, SIGPIPE ignored")
        << "" << "aloha: cannot write to standard output: Broken pipe\n";
}

void THostileTest::standardOutputErrorsOfTheTool() {
    QFETCH(QString, Script);
    QFETCH(QString, Error);
    const QString Aloha = QDir(QCoreApplication::applicationDirPath()).filePath("aloha");
    QVERIFY(QFileInfo(Aloha).isExecutable());
    QProcess Child;
    if (Script.isEmpty()) {
        // The output is a pipe whose reading end is closed before the tool starts.
        Child.setChildProcessModifier([] {
            std::signal(SIGPIPE, SIG_IGN);
            int Pipe[2];
            if (::pipe(Pipe) == 0) {
                ::close(Pipe[0]);
                ::dup2(Pipe[1], STDOUT_FILENO);
                ::close(Pipe[1]);
            }
        });
        Child.start(Aloha, {"--help"});
    } else {
        Child.start(QStringLiteral("/bin/sh"), {"-c", Script, Aloha});
    }
    QVERIFY(Child.waitForFinished(20000));
    QCOMPARE(Child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(Child.exitCode(), 2);
    QCOMPARE(QString::fromUtf8(Child.readAllStandardError()), Error);
}

// --- Something else at the day file's path ----------------------------------------

void THostileTest::logFileThatIsNoRegularFile_data() {
    QTest::addColumn<QString>("What");
    QTest::newRow("a FIFO nobody reads") << "fifo";
    QTest::newRow("a FIFO a reader holds open") << "fifo with reader";
    QTest::newRow("a link to a device") << "device";
}

void THostileTest::logFileThatIsNoRegularFile() {
    QFETCH(QString, What);
    const QString Folder = QStringLiteral("FifoLogs-%1").arg(QTest::currentDataTag()).remove(u' ');
    TActivityLog Log(Folder, QStringLiteral("Aloha"));
    const QByteArray Path = QFile::encodeName(
        QDir(Log.LogFolder()).filePath(TActivityLog::LogFileName("Aloha", QDate::currentDate())));
    if (What == "device")
        QCOMPARE(::symlink("/dev/null", Path.constData()), 0);
    else
        QCOMPARE(::mkfifo(Path.constData(), 0600), 0);
    int Reader = -1;
    if (What == "fifo with reader")
        Reader = ::open(Path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);

    // On its own thread: an open that waits for a reader must not hang the test.
    auto Entry = std::async(std::launch::async, [&Log] {
        try {
            Log.AddLogEntry(QStringLiteral("Broadcasting on 255.255.255.255"));
        } catch (const ELogWriteError& E) {
            return E.Message();
        }
        return QString();
    });
    const bool Returned = Entry.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (!Returned) {
        // Let the writer go before failing.
        const int Release = ::open(Path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        Entry.wait();
        ::close(Release);
    }
    QVERIFY2(Returned, "the entry waited at the open");
    const QString Error = Entry.get();
    QVERIFY2(Error.startsWith("Cannot "), qPrintable(Error));
    if (Reader >= 0) {
        char Byte;
        QVERIFY(::read(Reader, &Byte, 1) <= 0); // nothing went down the FIFO
        ::close(Reader);
    }
}

// --- File names as bytes ----------------------------------------------------------

void THostileTest::homeFolderNotUtf8KeepsTheLog() {
    const QByteArray Base = QFile::encodeName(FState.path());
    const QByteArray Home = Base + "/j\xe9rg";
    QCOMPARE(::mkdir(Home.constData(), 0700), 0);
    const QByteArray SavedState = qgetenv("XDG_STATE_HOME");
    const QByteArray SavedHome = qgetenv("HOME");
    qunsetenv("XDG_STATE_HOME");
    qputenv("HOME", Home);
    {
        TActivityLog Log(QStringLiteral("WorkstationLogs"), QStringLiteral("Aloha"));
        Log.AddLogEntry(QStringLiteral("Broadcasting on 255.255.255.255"));
    }
    qputenv("XDG_STATE_HOME", SavedState);
    qputenv("HOME", SavedHome);

    const QByteArray File = Home + "/.local/state/Ternwick Software/Quillory 5/WorkstationLogs/" +
                            QFile::encodeName(TActivityLog::LogFileName(
                                QStringLiteral("Aloha"), QDate::currentDate()));
    QVERIFY2(ReadAll(File).endsWith(";Info;Broadcasting on 255.255.255.255;\r\n"),
             File.constData());
    QVERIFY(!IsFolder(Base + "/j\xef\xbf\xbdrg"));
    QVERIFY(!IsFolder(Base + "/j?rg"));
}

// --- A fatal signal whose report can't be saved -----------------------------------

void THostileTest::fatalReportThatCantBeSavedSaysSo() {
    // A file where the folder should be: neither the folder nor the report can be made.
    const QString Blocker = FState.filePath(QStringLiteral("blocker"));
    QFile File(Blocker);
    QVERIFY(File.open(QIODevice::WriteOnly));
    File.close();
    const QString Folder = Blocker + QStringLiteral("/reports");

    QProcess Child;
    Child.start(QCoreApplication::applicationFilePath(), {"--unsaved-fatal-child", Folder});
    QVERIFY(Child.waitForFinished(20000));
    QCOMPARE(Child.exitStatus(), QProcess::CrashExit);
    const QString Error = QString::fromLocal8Bit(Child.readAllStandardError());
    QVERIFY2(Error.contains(QStringLiteral("Fatal SIGSEGV; the report could not be saved to ") +
                            Folder + QStringLiteral("/exceptionreport.txt: Not a directory\n")),
             qPrintable(Error));
}

int main(int argc, char** argv) {
    if (argc >= 3 && qstrcmp(argv[1], "--unsaved-fatal-child") == 0)
        return RunUnsavedFatalChild(argv[2], argc, argv);
    QApplication Application(argc, argv);
    THostileTest Test;
    return QTest::qExec(&Test, argc, argv);
}

#include "tst_hostile.moc"
