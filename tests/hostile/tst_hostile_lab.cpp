// A hostile host on the lab's LAN, and outputs that fail: oversized datagrams
// dropped before decoding, memory that stays put under a flood of them, a log
// entry that bounds and defuses a name, standard output errors that end find,
// serve and listen, a slow reader that holds up neither a stop nor the end of
// a wait, an announcement interval with a floor, a hang-up that ends serve
// with a goodbye, and a FIFO at the day file's path that holds up nothing.
// Counts are bounded; nothing asserts a time.

#include "SanitizerMemory.h"
#include "AlohaCommands.h"
#include "AlohaUDP.h"
#include "FailingOutput.h"
#include "LabScan.h"
#include "MyActivityLog.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace labscan;

namespace {

// Datagrams of this many bytes are still taken in; the size test expects one byte more to be
// dropped.
constexpr int LargestMessage = 2048;

QByteArray Header(const char* Kind) {
    return "protocol=aloha\r\napplication=quillory\r\nmessage_type=" + QByteArray(Kind) + "\r\n";
}

// An announcement of exactly Size bytes (at least 200): its name fills it.
QByteArray AnnouncementOfSize(const QByteArray& Tag, qsizetype Size) {
    const QByteArray Start = Header("server_announce") +
                             "server_ip_address=198.18.0.20\r\nserver_port=15350\r\nserver_name=" +
                             Tag;
    // The name is padded with 'n' so that the whole message, CRLF included, comes to Size bytes.
    // With the tag "marker", Start is 130 + 6 = 136 bytes, so 200 − 136 − 2 = 62 fill bytes. A
    // Size too small for Start would make the count negative, hence the floor of 200.
    return Start + QByteArray(Size - Start.size() - 2, 'n') + "\r\n";
}

QByteArray FindRequest(const QByteArray& ComputerName, const QByteArray& From) {
    return Header("find_server") + "from_ip_address=" + From + "\r\ncomputer_name=" +
           ComputerName + "\r\n";
}

QString AlohaBinary() {
    return QDir(BinDir()).filePath(QStringLiteral("aloha"));
}

// Trimming first drops the final newline, so the last section is the last line of text and not an
// empty string.
QString LastLine(const QString& Text) {
    return Text.trimmed().section(u'\n', -1);
}

// An endpoint in the lab that keeps every name it hears, as find does.
class TEar {
public:
    // IsServer is handed to the endpoint. Only a server endpoint is used here to hear find
    // requests, as in the log entry test.
    explicit TEar(bool IsServer = false) : Endpoint(IsServer) {
        // Address and port are ignored. Names is a set, so a name heard twice counts once.
        const auto Keep = [this](TAlohaUDP*, const QString& Name, const QString&, qint32) {
            Names << Name;
        };
        Endpoint.SetOnServerAnnounce(Keep);
        Endpoint.SetOnFindServerResponseReceived(Keep);
        Endpoint.SetOnFindServerReceived(
            [this](TAlohaUDP*, const QString& Name, const QString&) { Names << Name; });
        // Every test checks Started before sending, so a socket that failed to open shows up as a
        // failure and not as names never heard.
        Started = Endpoint.StartCommunication();
    }
    // Sends a marker after whatever was sent before and waits until it is heard:
    // all before it has been taken in by then, or dropped.
    bool Settle(const QByteArray& Marker) {
        return SendToLab(AnnouncementOfSize(Marker, 200)) &&
               QTest::qWaitFor(
                   [&] {
                       // A marker's name is the marker followed by 'n' fill, so a prefix match
                       // finds it.
                       return std::any_of(Names.begin(), Names.end(), [&](const QString& Name) {
                           return Name.startsWith(QString::fromLatin1(Marker));
                       });
                   },
                   10000);
    }

    TAlohaUDP Endpoint;
    QSet<QString> Names;
    bool Started = false;
};

// One aloha process with its standard error kept.
class TAloha {
public:
    QProcess Process;
    // Reading standard error drains it, so each call appends the new text and returns everything
    // said so far. Repeated calls from WaitForError lose nothing.
    QString Error() { return FError += QString::fromUtf8(Process.readAllStandardError()); }
    bool WaitForError(const QString& Text, int Timeout = 10000) {
        return QTest::qWaitFor([&] { return Error().contains(Text); }, Timeout);
    }
    // A failed QVERIFY returns early, so this kills a tool that is still running.
    ~TAloha() {
        if (Process.state() != QProcess::NotRunning) {
            Process.kill();
            Process.waitForFinished(5000);
        }
    }

private:
    QString FError;
};

// A server in a host of its own that announces itself five times a second.
class TAnnouncer {
public:
    TAnnouncer() {
        // The announcer's standard error goes to the test's own and is never read here.
        FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        FProcess.start(Netlab(), {"host", "SRV-ONE", "--", AlohaBinary(), "serve",
                                  "--announce-every", "0.2"});
    }
    // It is asked to stop first and is killed only if it has not ended after five seconds.
    ~TAnnouncer() {
        FProcess.terminate();
        if (!FProcess.waitForFinished(5000))
            FProcess.kill();
        FProcess.waitForFinished(2000);
    }

private:
    QProcess FProcess;
};

} // namespace

class THostileLabTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void oversizedDatagramsAreDropped_data();
    void oversizedDatagramsAreDropped();
    void memoryStaysBoundedUnderAFloodOfLargeNames();
    void logEntryBoundsAndDefusesAName();

    void helpToAFailingOutput_data();
    void helpToAFailingOutput();
    void writeErrorsEndFindAndListen_data();
    void writeErrorsEndFindAndListen();
    void slowReaderHoldsUpNoEnd_data();
    void slowReaderHoldsUpNoEnd();

    void announceIntervalHasAFloor_data();
    void announceIntervalHasAFloor();
    void hangUpEndsServeWithAGoodbye();

    void fifoAtTheDayFileHoldsUpNothing();

private:
    // Made the state folder of the whole run in initTestCase; the folder goes when the test object
    // does.
    QTemporaryDir FState;
};

void THostileLabTest::initTestCase() {
    QVERIFY(FState.isValid());
    qputenv("XDG_STATE_HOME", QFile::encodeName(FState.path()));
    // Every test below starts the aloha binary, so its absence fails once, up front.
    QVERIFY(QFileInfo(AlohaBinary()).isExecutable());
}

// --- Size -------------------------------------------------------------------------

void THostileLabTest::oversizedDatagramsAreDropped_data() {
    QTest::addColumn<int>("Size");
    QTest::addColumn<bool>("Heard");
    QTest::newRow("the largest message, 2,048 bytes") << LargestMessage << true;
    QTest::newRow("one byte more") << LargestMessage + 1 << false;
    // 65,507 is the largest payload of a UDP datagram over IPv4: 65,535 less 20 bytes of IP header
    // and 8 of UDP header.
    QTest::newRow("the largest UDP datagram") << 65507 << false;
}

void THostileLabTest::oversizedDatagramsAreDropped() {
    QFETCH(int, Size);
    QFETCH(bool, Heard);
    TEar Ear;
    QVERIFY(Ear.Started);
    // The size sits between hyphens so that one row's tag is never a prefix of another's, as
    // "size-2048" would be of "size-20480".
    const QByteArray Tag = "size-" + QByteArray::number(Size) + "-";
    QVERIFY(SendToLab(AnnouncementOfSize(Tag, Size)));
    QVERIFY(Ear.Settle("marker"));
    const bool Found = std::any_of(Ear.Names.begin(), Ear.Names.end(), [&](const QString& Name) {
        return Name.startsWith(QString::fromLatin1(Tag));
    });
    QCOMPARE(Found, Heard);
}

void THostileLabTest::memoryStaysBoundedUnderAFloodOfLargeNames() {
    TEar Ear;
    QVERIFY(Ear.Started);
    QVERIFY(Ear.Settle("warm-up"));
    // Measured after the warm-up, so memory the endpoint takes once it starts hearing is not
    // counted as growth.
    const qint64 Before = ResidentKb();
    QVERIFY(Before > 0);
    // 1,500 distinct names of 60 KB: kept, they would take some 190 MB.
    constexpr int Rounds = 60;
    constexpr int PerRound = 25;
    for (int Round = 0; Round < Rounds; ++Round) {
        for (int I = 0; I < PerRound; ++I)
            QVERIFY(SendToLab(AnnouncementOfSize(
                "big-" + QByteArray::number(Round * PerRound + I) + "-", 60000)));
        // Each round waits for its own marker, so the next 25 names go out only after the last
        // ones have been taken in or dropped.
        QVERIFY(Ear.Settle("round-" + QByteArray::number(Round) + "-"));
    }
    const qint64 Grown = ResidentKb() - Before;
    QVERIFY2(Grown < 32 * 1024 + SanitizerSlackKb, qPrintable(QStringLiteral("grew by %1 kB").arg(Grown)));
    // Sixty round markers and the warm-up make 61 names; none of the 60,000-byte names, which are
    // past the largest message, may be among them.
    QCOMPARE(Ear.Names.size(), Rounds + 1); // the markers alone
}

// --- The log entry of a find request ----------------------------------------------

void THostileLabTest::logEntryBoundsAndDefusesAName() {
    TEar Server(true);
    QVERIFY(Server.Started);
    const QByteArray Name = "\x1b]0;owned\x07\x1b[2J" + QByteArray(1500, 'N');
    QVERIFY(SendToLab(FindRequest(Name, "10.7.7.7")));
    // The handler gets the whole name, control bytes and all; only the log entry bounds it.
    QVERIFY(QTest::qWaitFor([&] { return Server.Names.contains(QString::fromLatin1(Name)); }, 5000));

    const QString Folder = Server.Endpoint.AlohaLog()->LogFolder();
    QStringList Entries;
    // Only entries naming this sender's address are counted, so this single request must leave
    // exactly one.
    for (const QString& Line : LogLines(Folder))
        if (Line.contains(QStringLiteral(" at 10.7.7.7;")))
            Entries << Line;
    QCOMPARE(Entries.size(), 1);
    const QString Expected = QStringLiteral(";Info;Received Find Server Request from ?]0;owned??[2J") +
                             QString(256 - 14, u'N') + QStringLiteral("... at 10.7.7.7;\r\n");
    QVERIFY2(Entries[0].endsWith(Expected), qPrintable(Entries[0]));
    // Exactly 19 characters come before the expected tail, so the entry holds nothing else.
    QCOMPARE(Entries[0].size(), 19 + Expected.size());
}

// --- Standard output of find, serve and listen ------------------------------------

// In the lab although no socket should open: should --help fall through, the
// command would serve, find or listen.
void THostileLabTest::helpToAFailingOutput_data() {
    QTest::addColumn<QString>("Command");
    QTest::addColumn<bool>("Short");
    QTest::newRow("find, a failed write") << "find" << false;
    QTest::newRow("listen, a short write") << "listen" << true;
    QTest::newRow("serve, a failed write") << "serve" << false;
}

void THostileLabTest::helpToAFailingOutput() {
    QFETCH(QString, Command);
    QFETCH(bool, Short);
    QBuffer In;
    TFailingOutput Output(Short);
    QBuffer ErrBuffer;
    QVERIFY(ErrBuffer.open(QIODevice::WriteOnly));
    QTextStream Out(&Output), Err(&ErrBuffer);
    TCommandStreams Streams{In, Out, Err};
    const QStringList Arguments{"aloha " + Command, "--help"};
    // Any command but find and listen runs as serve.
    const int Status = Command == "find"     ? RunFind(Arguments, Streams)
                       : Command == "listen" ? RunListen(Arguments, Streams)
                                             : RunServe(Arguments, Streams);
    QCOMPARE(Status, 2);
    QCOMPARE(QString::fromUtf8(ErrBuffer.data()),
             "aloha " + Command + ": cannot write to standard output: No space left on device\n");
}

void THostileLabTest::writeErrorsEndFindAndListen_data() {
    QTest::addColumn<QString>("Script");
    QTest::addColumn<QString>("Error");

    // These are the system's texts for a full disk and for a closed descriptor.
    const QString Full = QStringLiteral("No space left on device");
    const QString Closed = QStringLiteral("Bad file descriptor");
    QTest::newRow("find to a full disk")
        << "exec \"$0\" find --wait 10 >/dev/full" << "aloha find: cannot write to standard output: " + Full;
    QTest::newRow("find --json, standard output closed")
        << "exec \"$0\" find --wait 10 --json >&-"
        << "aloha find: cannot write to standard output: " + Closed;
    QTest::newRow("listen to a full disk")
        << "exec \"$0\" listen --wait 10 >/dev/full"
        << "aloha listen: cannot write to standard output: " + Full;
    QTest::newRow("listen --json, standard output closed")
        << "exec \"$0\" listen --json >&-" << "aloha listen: cannot write to standard output: " + Closed;
    QTest::newRow("listen to a reader that has gone, SIGPIPE ignored")
        << "" << "aloha listen: cannot write to standard output: Broken pipe";
}

void THostileLabTest::writeErrorsEndFindAndListen() {
    QFETCH(QString, Script);
    QFETCH(QString, Error);
    // A server announcing five times a second gives find and listen something to write. Without it
    // the write, and so the error, might never come.
    const TAnnouncer Server;
    TAloha Tool;
    if (Script.isEmpty()) {
        // A pipe whose reading end is closed before the tool starts.
        Tool.Process.setChildProcessModifier([] {
            // This runs in the child before the tool starts. With SIGPIPE ignored, a write to the
            // closed pipe fails with "Broken pipe" instead of killing the process.
            std::signal(SIGPIPE, SIG_IGN);
            int Pipe[2];
            if (::pipe(Pipe) == 0) {
                ::close(Pipe[0]);
                ::dup2(Pipe[1], STDOUT_FILENO);
                ::close(Pipe[1]);
            }
        });
        Tool.Process.start(AlohaBinary(), {"listen"});
    } else {
        Tool.Process.start(QStringLiteral("/bin/sh"), {"-c", Script, AlohaBinary()});
    }
    QVERIFY(Tool.Process.waitForFinished(30000));
    QCOMPARE(Tool.Process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(Tool.Process.exitCode(), 2);
    const QString Said = Tool.Error();
    // The error must be the last thing said. The summary such as "no server found in …" must not
    // follow it.
    QCOMPARE(LastLine(Said), Error);
    QVERIFY2(!Said.contains(QStringLiteral(" found")) && !Said.contains(QStringLiteral(" in ")),
             qPrintable(Said));
}

void THostileLabTest::slowReaderHoldsUpNoEnd_data() {
    QTest::addColumn<QStringList>("Arguments");
    QTest::addColumn<int>("Signal");
    QTest::newRow("SIGTERM") << QStringList{"listen", "--json"} << int(SIGTERM);
    QTest::newRow("SIGINT") << QStringList{"listen"} << int(SIGINT);
    QTest::newRow("the end of --wait") << QStringList{"listen", "--wait", "4"} << 0;
}

void THostileLabTest::slowReaderHoldsUpNoEnd() {
    QFETCH(QStringList, Arguments);
    QFETCH(int, Signal);

    TAloha Listen;
    // Its output is a pipe that the tool itself holds open and nobody reads.
    Listen.Process.setChildProcessModifier([] {
        int Pipe[2];
        if (::pipe(Pipe) == 0) {
            ::dup2(Pipe[1], STDOUT_FILENO);
            ::close(Pipe[1]);
        }
    });
    Listen.Process.start(AlohaBinary(), Arguments);
    QVERIFY(Listen.WaitForError(QStringLiteral("listening on UDP port 15350")));
    // 300 lines of 1.9 KB: many times what a pipe holds.
    for (int I = 0; I < 300; ++I) {
        QVERIFY(SendToLab(AnnouncementOfSize("slow-" + QByteArray::number(I) + "-", 2000)));
        // A short pause every 20 datagrams.
        if (I % 20 == 19)
            QTest::qWait(20);
    }
    QTest::qWait(300);
    // Signal 0 marks the row where listen must end by its own --wait.
    if (Signal != 0)
        ::kill(pid_t(Listen.Process.processId()), Signal);
    // The tool must give up on the blocked reader, end with status 2 and say why, whichever way it
    // was told to stop.
    QVERIFY2(Listen.Process.waitForFinished(30000), "the tool is still waiting for its reader");
    QCOMPARE(Listen.Process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(Listen.Process.exitCode(), 2);
    QCOMPARE(LastLine(Listen.Error()),
             QStringLiteral("aloha listen: cannot write to standard output: its reader stopped "
                            "taking output"));
}

// --- serve: its announcements and SIGHUP ------------------------------------------

void THostileLabTest::announceIntervalHasAFloor_data() {
    QTest::addColumn<QString>("Interval");
    // At 0.0004 s the interval rounds to a 0 ms timer; 0.099 s is just below the floor of 0.1
    // named in the message.
    QTest::newRow("0.0004 s, a 0 ms timer") << "0.0004";
    QTest::newRow("0.099 s") << "0.099";
    QTest::newRow("0 s") << "0";
}

void THostileLabTest::announceIntervalHasAFloor() {
    QFETCH(QString, Interval);
    TAloha Serve;
    Serve.Process.start(AlohaBinary(), {"serve", "--announce-every", Interval});
    // A rejected interval must end serve at once, before it announces anything.
    QVERIFY2(Serve.Process.waitForFinished(10000), "serve took the interval");
    QCOMPARE(Serve.Process.exitCode(), 2);
    QCOMPARE(Serve.Error(),
             "aloha serve: --announce-every needs a number of seconds from 0.1 to 86400, not '" +
                 Interval + "'\n");
}

void THostileLabTest::hangUpEndsServeWithAGoodbye() {
    TAloha Listen;
    Listen.Process.start(AlohaBinary(), {"listen", "--json"});
    // The listener is up before serve starts, so the goodbye sent on the hang-up can be heard.
    QVERIFY(Listen.WaitForError(QStringLiteral("listening on UDP port 15350")));

    TAloha Serve;
    Serve.Process.start(AlohaBinary(), {"serve", "--name", "HUP-ME"});
    QVERIFY(Serve.WaitForError(QStringLiteral("serving as HUP-ME")));
    ::kill(pid_t(Serve.Process.processId()), SIGHUP);
    QVERIFY(Serve.Process.waitForFinished(15000));
    QCOMPARE(Serve.Process.exitStatus(), QProcess::NormalExit);
    // A hang-up is an orderly end: status 0 after the goodbye.
    QCOMPARE(Serve.Process.exitCode(), 0);
    QVERIFY2(Serve.Error().contains(QStringLiteral("goodbye sent")), qPrintable(Serve.Error()));

    QByteArray Heard;
    QVERIFY(QTest::qWaitFor(
        [&] {
            // Output read earlier is kept, so a line split across two reads still matches.
            Heard += Listen.Process.readAllStandardOutput();
            return Heard.contains("\"kind\":\"server_goodbye\",\"server_name\":\"HUP-ME\"");
        },
        5000));
}

// --- A FIFO where the day's log file goes -----------------------------------------

void THostileLabTest::fifoAtTheDayFileHoldsUpNothing() {
    // A folder of its own, so the FIFO touches no other test's log. XDG_STATE_HOME points at it
    // for both the child and the window, and is put back afterwards.
    QTemporaryDir State;
    QVERIFY(State.isValid());
    const QString Folder = WorkstationLogs(State.path());
    QVERIFY(QDir().mkpath(Folder));
    const QByteArray Fifo = QFile::encodeName(
        QDir(Folder).filePath(TActivityLog::LogFileName(QStringLiteral("Aloha"), QDate::currentDate())));
    QCOMPARE(::mkfifo(Fifo.constData(), 0600), 0);
    const QByteArray SavedState = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", QFile::encodeName(State.path()));

    // The tool: the scan runs its course, and the fault is said once.
    TAloha Find;
    // Exit status 1 is expected: no server runs, so find ends with nothing found.
    Find.Process.start(AlohaBinary(), {"find", "--wait", "1"});
    const bool Ended = Find.Process.waitForFinished(30000);
    if (!Ended) {
        // Opening the read end lets a writer that is held in its open go on, so kill and wait can
        // finish.
        const int Release = ::open(Fifo.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        Find.Process.kill();
        Find.Process.waitForFinished(5000);
        ::close(Release);
    }
    QVERIFY2(Ended, "find waited at the log file");
    QCOMPARE(Find.Process.exitCode(), 1);
    const QString Said = Find.Error();
    QCOMPARE(Said.count(QStringLiteral("Activity log entry not written")), 1);
    // Either text is accepted. Opening a FIFO for writing without blocking, while no one reads it,
    // fails with "No such device or address".
    QVERIFY2(Said.contains(QStringLiteral("is not a regular file")) ||
                 Said.contains(QStringLiteral("No such device or address")),
             qPrintable(Said));
    QVERIFY2(LastLine(Said).startsWith(QStringLiteral("aloha find: no server found in ")),
             qPrintable(Said));

    // The window: the scan completes and says so.
    {
        TBoxWatcher Boxes;
        TfrmMain Form;
        Form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&Form));
        QTest::mouseClick(Form.btnScan, Qt::LeftButton);
        // Aloha() is non-null while the scan runs and null once FinishScan has let it complete.
        QVERIFY(Form.Aloha());
        FinishScan(Form, Boxes);
        QCOMPARE(Form.Aloha(), nullptr);
        // A day file that can't be written is told once; the scan completes.
        QCOMPARE(Boxes.Seen().size(), 2);
        QCOMPARE(Boxes.Seen()[0].Title, QStringLiteral("Error"));
        QCOMPARE(Boxes.Seen()[1].Text, Completed);
    }
    qputenv("XDG_STATE_HOME", SavedState);
    struct stat Status {};
    // The FIFO is still there and still a FIFO: nothing replaced it with a file.
    QVERIFY(::stat(Fifo.constData(), &Status) == 0 && S_ISFIFO(Status.st_mode));
}

LANFINDER_LAB_WIDGETS_TEST_MAIN(THostileLabTest)
#include "tst_hostile_lab.moc"
