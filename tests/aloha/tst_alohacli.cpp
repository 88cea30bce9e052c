// aloha find, serve and listen end to end in the network lab: servers as separate
// hosts with their own computer names, the tool's output and exit status as a
// script would see them.
#include "BusyPort.h"
#include "LabAloha.h"
#include "LabTest.h"
#include "LogHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>
#include <memory>

namespace {

// One aloha process, as another host of the lab when it has a name.
class TAloha {
public:
    // Starts the process at once through TLabAloha; an empty HostName runs it on this host rather
    // than as a named lab host, which is the case listenReportsHelloAnnouncementAndGoodbye_data
    // uses.
    TAloha(const QStringList& Arguments, const QString& HostName = {})
        : FProcess(Arguments, HostName) {}
    // Polls until all the standard error gathered so far holds Text or Timeout ms pass. Each poll
    // appends what arrived since the last read, so a match may span several reads. Text from
    // earlier waits still counts, so waiting twice for the same words succeeds at once.
    bool WaitForError(const QString& Text, int Timeout = 10000) {
        return QTest::qWaitFor(
            [&] {
                // The bytes are kept raw and the whole buffer is decoded each time, so a UTF-8
                // character split across two reads still decodes whole.
                FError += FProcess.ReadError();
                return QString::fromUtf8(FError).contains(Text);
            },
            Timeout);
    }
    // The same polling as WaitForError, over standard output and FOutput.
    bool WaitForOutput(const QString& Text, int Timeout = 10000) {
        return QTest::qWaitFor(
            [&] {
                FOutput += FProcess.ReadOutput();
                return QString::fromUtf8(FOutput).contains(Text);
            },
            Timeout);
    }
    // Asks it to stop as its user would: SIGTERM, or Ctrl+C on Windows.
    void Terminate() { FProcess.Stop(); }
    // The exit status, or -1 when it did not end in time or did not exit normally.
    int Finish(int Timeout = 15000) {
        // Drains whatever the process wrote after the last wait, so Output, Error and JsonLines
        // see both streams complete once it has ended.
        const int Status = FProcess.Finish(Timeout);
        FOutput += FProcess.ReadOutput();
        FError += FProcess.ReadError();
        return Status;
    }
    QString Output() const { return QString::fromUtf8(FOutput); }
    QString Error() const { return QString::fromUtf8(FError); }
    // Reads standard output as one JSON object per line. Empty pieces, such as the one after the
    // final newline, are skipped. A line that is not a JSON object becomes an empty object rather
    // than being dropped, so the count still matches the lines.
    QList<QJsonObject> JsonLines() const {
        QList<QJsonObject> Result;
        for (const QByteArray& Line : FOutput.split('\n'))
            if (!Line.isEmpty())
                Result << QJsonDocument::fromJson(Line).object();
        return Result;
    }

private:
    // The child process itself; every read of its streams goes through the two buffers below.
    TLabAloha FProcess;
    // Everything read from standard output so far; it is only ever appended to.
    QByteArray FOutput;
    // Everything read from standard error so far; it is only ever appended to.
    QByteArray FError;
};

} // namespace

// Each slot starts the aloha processes it needs as locals, so no server outlives the test that
// started it.
class TestAlohaCli : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void findListsTheServersOfTwoHosts();
    void findWithoutAServerExitsOne();
    void findEndsEarly_data();
    void findEndsEarly();
    void findSummaryLine_data();
    void findSummaryLine();
    void findWarnsOfASecondServerByOneName();
    void serveWarnsOfCharactersTheCodePageLacks_data();
    void serveWarnsOfCharactersTheCodePageLacks();
    void findStoppedEarlySaysHowLongItRan();
    void listenWithTimestamps();
    void findOnADeadNetworkFails();
    void aBusyPortIsNamedWithItsReason();
    void theInterfaceIsChosenAndNamed_data();
    void theInterfaceIsChosenAndNamed();
    void verboseTellsBroadcastsAndDrops();
    void listenReportsHelloAnnouncementAndGoodbye_data();
    void listenReportsHelloAnnouncementAndGoodbye();

private:
    // A throw-away folder that lasts as long as the test object and receives the children's logs.
    QTemporaryDir FState;
};

void TestAlohaCli::initTestCase() {
    // Every other slot needs the lab, so an unusable lab fails the run here first, with its
    // reason.
    QVERIFY2(LabAlohaProblem().isEmpty(), qPrintable(LabAlohaProblem()));
    QVERIFY(FState.isValid());
    UseLogHome(FState.path()); // the children's logs
}

void TestAlohaCli::findListsTheServersOfTwoHosts() {
    TAloha One({"serve"}, "SRV-ONE");
    TAloha Two({"serve"}, "SRV-TWO");
    // Find runs only after both servers report that they are serving; otherwise it could broadcast
    // before they listen and miss them.
    QVERIFY2(One.WaitForError("serving as SRV-ONE"), qPrintable(One.Error()));
    QVERIFY2(Two.WaitForError("serving as SRV-TWO"), qPrintable(Two.Error()));

    TAloha Find({"find", "--wait", "3", "--json"});
    QCOMPARE(Find.Finish(), 0);
    // For --wait 3, the summary must give a time in the 2.x or 3.x seconds range, on a line of its
    // own.
    QVERIFY2(Find.Error().contains(QRegularExpression("^aloha find: 2 servers found in [23]\\.\\d s\n$", QRegularExpression::MultilineOption)),
             qPrintable(Find.Error()));
    QSet<QString> Names;
    const QList<QJsonObject> Servers = Find.JsonLines();
    for (const QJsonObject& Server : Servers) {
        Names << Server["server_name"].toString();
        // Both lab hosts answer from the same address and port, so only server_name tells the two
        // apart.
        QCOMPARE(Server["server_ip_address"].toString(), QStringLiteral("198.18.0.1"));
        QCOMPARE(Server["server_port"].toInt(), 15350);
        QCOMPARE(Server["kind"].toString(), QStringLiteral("find_server_response"));
    }
    QCOMPARE(Servers.size(), 2); // each name once, though every answer came four times
    QCOMPARE(Names, (QSet<QString>{"SRV-ONE", "SRV-TWO"}));

    One.Terminate();
    Two.Terminate();
    QCOMPARE(One.Finish(), 0);
    QCOMPARE(Two.Finish(), 0);
    // Find broadcasts to two addresses, as verboseTellsBroadcastsAndDrops shows, so a single find
    // run counts as two requests at each server.
    QVERIFY2(One.Error().contains("goodbye sent; 2 find requests answered"),
             qPrintable(One.Error()));
}

void TestAlohaCli::findWithoutAServerExitsOne() {
    // With no server at all, the run must go its full wait and end with status 1, not 0.
    TAloha Find({"find", "--wait", "2"});
    QCOMPARE(Find.Finish(), 1);
    // Nothing on standard output: the not-found line goes to standard error only.
    QCOMPARE(Find.Output(), QString());
    // For --wait 2, the reported time is 1.x or 2.x seconds.
    QVERIFY2(Find.Error().contains(QRegularExpression("^aloha find: no server found in [12]\\.\\d s\n$", QRegularExpression::MultilineOption)),
             qPrintable(Find.Error()));
}

// Within the test's 15 s, though find would otherwise listen for 30. Three
// servers answer one request together: a limit must hold within a burst.
void TestAlohaCli::findEndsEarly_data() {
    // Options are added after "find --wait 90", so the wait itself never ends a row.
    QTest::addColumn<QStringList>("Options");
    QTest::addColumn<int>("Lines");
    // Rows with an empty list check only how many lines were listed, because which of the three
    // servers answers first is not fixed.
    QTest::addColumn<QStringList>("Among"); // names that must be listed
    QTest::newRow("--name ends at that server")
        << QStringList{"--name", "SRV-TWO"} << 1 << QStringList{"SRV-TWO"};
    QTest::newRow("--count 1 of three lists one") << QStringList{"--count", "1"} << 1
                                                   << QStringList{};
    QTest::newRow("--count 2 of three lists two") << QStringList{"--count", "2"} << 2
                                                   << QStringList{};
    // An idle gap of 1.5 s ends the run only after the burst, so all three servers must be listed.
    QTest::newRow("--idle ends once no new server comes")
        << QStringList{"--idle", "1.5"} << 3 << QStringList{"SRV-ONE", "SRV-TWO", "SRV-THREE"};
}

void TestAlohaCli::findEndsEarly() {
    QFETCH(QStringList, Options);
    QFETCH(int, Lines);
    QFETCH(QStringList, Among);
    TAloha One({"serve"}, "SRV-ONE");
    TAloha Two({"serve"}, "SRV-TWO");
    TAloha Three({"serve"}, "SRV-THREE");
    QVERIFY2(One.WaitForError("serving as SRV-ONE"), qPrintable(One.Error()));
    QVERIFY2(Two.WaitForError("serving as SRV-TWO"), qPrintable(Two.Error()));
    QVERIFY2(Three.WaitForError("serving as SRV-THREE"), qPrintable(Three.Error()));

    // Ending well before --wait is the point; the margin is for a loaded machine,
    // where a Windows program may take seconds to start under wine.
    TAloha Find(QStringList{"find", "--wait", "90"} + Options);
    // Sixty seconds is well under the 90 s wait, so passing proves the option ended the run, while
    // leaving room for a slow start.
    QCOMPARE(Find.Finish(60000), 0);
    // The plain output has one line per server with tab-separated fields, and the name in the
    // first field.
    const QStringList Listed = Find.Output().split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(Listed.size(), Lines);
    QStringList Names;
    for (const QString& Line : Listed)
        Names << Line.section(u'\t', 0, 0);
    for (const QString& Name : Among)
        QVERIFY2(Names.contains(Name), qPrintable(Find.Output()));
}

void TestAlohaCli::findSummaryLine_data() {
    QTest::addColumn<bool>("Server");
    QTest::addColumn<int>("Status");
    QTest::newRow("a server found") << true << 0;
    QTest::newRow("none found") << false << 1;
}

void TestAlohaCli::findSummaryLine() {
    QFETCH(bool, Server);
    QFETCH(int, Status);
    // The server exists only in the row that asks for one, and it stays alive until the end of the
    // function, after find has finished.
    std::unique_ptr<TAloha> One;
    if (Server) {
        One = std::make_unique<TAloha>(QStringList{"serve"}, "SRV-ONE");
        QVERIFY2(One->WaitForError("serving as SRV-ONE"), qPrintable(One->Error()));
    }

    TAloha Find({"find", "--wait", "1", "--json", "--summary"});
    QCOMPARE(Find.Finish(), Status);
    const QList<QJsonObject> Lines = Find.JsonLines();
    // One line for the server, when there is one, and the summary is always the last line.
    QCOMPARE(Lines.size(), Server ? 2 : 1);
    const QJsonObject Summary = Lines.last();
    QCOMPARE(Summary["kind"].toString(), QStringLiteral("summary"));
    // toInt(-1) makes a missing field read as -1, so a summary without the field fails rather than
    // passing as 0.
    QCOMPARE(Summary["servers"].toInt(-1), Server ? 1 : 0);
    QCOMPARE(Summary["exit_status"].toInt(-1), Status);
    QCOMPARE(Summary["interface"].toString(), QStringLiteral("lab0"));
    QCOMPARE(Summary["local_address"].toString(), QStringLiteral("198.18.0.1"));
    // Even a clean run carries an errors array, and here it is empty.
    QVERIFY(Summary["errors"].isArray());
    QCOMPARE(Summary["errors"].toArray().size(), 0);
    const double Elapsed = Summary["elapsed_seconds"].toDouble(-1);
    // For --wait 1, the elapsed time may run up to 5 s on a slow machine, but never under 0.9.
    QVERIFY2(Elapsed >= 0.9 && Elapsed < 5, qPrintable(QString::number(Elapsed)));
}

void TestAlohaCli::serveWarnsOfCharactersTheCodePageLacks_data() {
    QTest::addColumn<QString>("Name");
    // An empty Warning means that no warning line at all may appear.
    QTest::addColumn<QString>("Warning"); // empty: none
    // A name whose accented letter the code page holds goes out unchanged, so no warning is given.
    QTest::newRow("a name the code page holds") << QStringLiteral("CAF\u00C9-1") << QString();
    QTest::newRow("a snowman goes out as ?")
        << QStringLiteral("SRV-\u2603")
        << QStringLiteral("aloha serve: warning: SRV-\u2603 has characters the ANSI code page "
                          "lacks; it goes out as SRV-?\n");
}

void TestAlohaCli::serveWarnsOfCharactersTheCodePageLacks() {
    QFETCH(QString, Name);
    QFETCH(QString, Warning);
    // The --name option sets the name that is sent. The wait below matches only "serving as",
    // because the name printed there may differ from the one that was given.
    TAloha Serve({"serve", "--name", Name}, "SRV-ONE");
    QVERIFY2(Serve.WaitForError("serving as"), qPrintable(Serve.Error()));
    Serve.Terminate();
    QCOMPARE(Serve.Finish(), 0);
    // Standard error is checked only after the process has finished, so a warning printed at any
    // point is seen.
    if (Warning.isEmpty())
        QVERIFY2(!Serve.Error().contains("warning:"), qPrintable(Serve.Error()));
    else
        QVERIFY2(Serve.Error().contains(Warning), qPrintable(Serve.Error()));
}

void TestAlohaCli::findWarnsOfASecondServerByOneName() {
    // Find responses carry the computer name: two hosts of one name, told apart by port.
    TAloha One({"serve", "--port", "4001"}, "SRV-DUP");
    // Ports 4001 and 4002 tell the two servers apart, since they share one name and one address.
    TAloha Two({"serve", "--port", "4002"}, "SRV-DUP");
    QVERIFY2(One.WaitForError("serving as SRV-DUP"), qPrintable(One.Error()));
    QVERIFY2(Two.WaitForError("serving as SRV-DUP"), qPrintable(Two.Error()));

    TAloha Find({"find", "--wait", "2"});
    QCOMPARE(Find.Finish(), 0);
    // The second server with that name is not listed, so only one line appears.
    QCOMPARE(Find.Output().count(u'\n'), 1);
    // Either server may answer first, so each port in the warning may be 4001 or 4002.
    const QRegularExpression Warning(
        "^aloha find: warning: SRV-DUP also answers from 198\\.18\\.0\\.1:400[12]; listed as "
        "the first, at 198\\.18\\.0\\.1:400[12]\n",
        QRegularExpression::MultilineOption);
    QVERIFY2(Find.Error().contains(Warning), qPrintable(Find.Error()));
    // Answers keep arriving more than once, yet the warning is given only once.
    QCOMPARE(Find.Error().count("warning:"), 1);
}

void TestAlohaCli::findStoppedEarlySaysHowLongItRan() {
    TAloha Server({"serve"}, "SRV-ONE");
    QVERIFY2(Server.WaitForError("serving as SRV-ONE"), qPrintable(Server.Error()));
    TAloha Find({"find", "--wait", "30"});
    // Find is stopped only after it has listed the server, so the run counts one server found.
    QVERIFY(Find.WaitForOutput("SRV-ONE"));
    Find.Terminate();
    // A stopped find still ends with status 0, because a server was found.
    QCOMPARE(Find.Finish(), 0);
    // Not the 30 s it was asked to wait.
    QVERIFY2(Find.Error().contains(QRegularExpression("^aloha find: 1 server found in \\d\\.\\d s\n$", QRegularExpression::MultilineOption)),
             qPrintable(Find.Error()));
}

void TestAlohaCli::listenWithTimestamps() {
    // Two listeners share port 15350 at once, one in plain text and one in JSON. Both must be
    // listening before the server starts, or they would miss its hello.
    TAloha Listen({"listen", "--timestamps"});
    QVERIFY2(Listen.WaitForError("listening on UDP port 15350"), qPrintable(Listen.Error()));
    TAloha JsonListen({"listen", "--timestamps", "--json"});
    QVERIFY2(JsonListen.WaitForError("listening on UDP port 15350"), qPrintable(JsonListen.Error()));
    TAloha Server({"serve"}, "SRV-ONE");
    QVERIFY(Listen.WaitForOutput("server_hello"));
    QVERIFY(JsonListen.WaitForOutput("server_hello"));
    // A date and time with milliseconds, as in 2024-01-31T12:34:56.789, with nothing before or
    // after it.
    const QRegularExpression Stamp("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}$");
    // In the plain output the timestamp is the first tab-separated field, and the kind is the
    // second.
    QVERIFY2(Stamp.match(Listen.Output().section(u'\t', 0, 0)).hasMatch(), qPrintable(Listen.Output()));
    QCOMPARE(Listen.Output().section(u'\t', 1, 1), QStringLiteral("server_hello"));
    // value(0) gives an empty object when no line was read, so the comparison fails instead of
    // reading past the list.
    const QJsonObject Hello = JsonListen.JsonLines().value(0);
    QCOMPARE(Hello["kind"].toString(), QStringLiteral("server_hello"));
    QVERIFY2(Stamp.match(Hello["heard_at"].toString()).hasMatch(), qPrintable(JsonListen.Output()));
}

// The server stopped as its user would stop it: under wine, a lab host is the
// Linux aloha and gets SIGTERM, while on this host aloha.exe gets Ctrl+C.
void TestAlohaCli::listenReportsHelloAnnouncementAndGoodbye_data() {
    QTest::addColumn<QString>("HostName");
    QTest::newRow("a server on a lab host") << QStringLiteral("SRV-ONE");
    QTest::newRow("a server on this host") << QString();
}

void TestAlohaCli::listenReportsHelloAnnouncementAndGoodbye() {
    QFETCH(QString, HostName);
    TAloha Listen({"listen", "--json"});
    QVERIFY2(Listen.WaitForError("listening on UDP port 15350"), qPrintable(Listen.Error()));

    // Announcing every 0.3 s makes an announce arrive within the listener's wait. Port 4242 shows
    // that the announce carries the port that was given.
    TAloha Server({"serve", "--name", "Front Office", "--port", "4242", "--announce-every", "0.3"},
                  HostName);
    QVERIFY2(Server.WaitForError("serving as Front Office"), qPrintable(Server.Error()));
    // The server is stopped only after an announce has been heard, so all three kinds of message
    // reach the listener.
    QVERIFY(Listen.WaitForOutput("server_announce"));
    Server.Terminate();
    QCOMPARE(Server.Finish(), 0);
    // A goodbye is sent as the server stops, so the listener waits for it before being stopped
    // itself.
    QVERIFY(Listen.WaitForOutput("server_goodbye"));
    Listen.Terminate();
    QCOMPARE(Listen.Finish(), 0);

    // The map keeps the last message of each kind, so repeated announces still leave one entry per
    // kind.
    QMap<QString, QJsonObject> ByKind;
    for (const QJsonObject& Message : Listen.JsonLines())
        ByKind.insert(Message["kind"].toString(), Message); // the last of each kind
    QCOMPARE(ByKind["server_hello"]["server_name"].toString(), QStringLiteral("Front Office"));
    QCOMPARE(ByKind["server_hello"]["server_port"].toInt(), 12600); // a hello has no port line
    // The 4242 given on the command line appears in the announce, unlike the hello's value.
    QCOMPARE(ByKind["server_announce"]["server_port"].toInt(), 4242);
    QCOMPARE(ByKind["server_announce"]["server_ip_address"].toString(),
             QStringLiteral("198.18.0.1"));
    QCOMPARE(ByKind["server_goodbye"]["server_name"].toString(), QStringLiteral("Front Office"));
    // A goodbye carries no port field at all.
    QVERIFY(!ByKind["server_goodbye"].contains("server_port"));
    // When stopped, listen ends with a count and a time on standard error.
    QVERIFY2(
        Listen.Error().contains(QRegularExpression("aloha listen: \\d+ messages in [0-9.]+ s\n$")),
        qPrintable(Listen.Error()));
}

namespace {
bool Ip(const QStringList& Arguments) {
    // True only when the ip command exits with 0; a command that cannot start or that crashes
    // gives a negative value, which counts as failure.
    return QProcess::execute(QStringLiteral("ip"), Arguments) == 0;
}
} // namespace

// No adapter up: the request could go nowhere, which is an error, not "no server".
void TestAlohaCli::findOnADeadNetworkFails() {
    SKIP_WITHOUT_LAB_IP();
    // The lab adapter goes down, so the broadcast has no adapter to leave by.
    QVERIFY(Ip({"link", "set", "lab0", "down"}));
    TAloha Find({"find", "--wait", "1"});
    const int Status = Find.Finish();
    // The link and the default route are restored before any comparison, so a failing check does
    // not leave the lab network down for the tests that follow. Taking the link down also drops
    // its default route, which is why the route is put back.
    QVERIFY(Ip({"link", "set", "lab0", "up"}));
    QVERIFY(Ip({"route", "replace", "default", "dev", "lab0"}));
    // Status 2, not 1: a send that fails is an error rather than "no server".
    QCOMPARE(Status, 2);
    QCOMPARE(Find.Output(), QString());
    QVERIFY2(Find.Error().contains("aloha find: cannot send to 255.255.255.255: Network is "
                                   "unreachable\n"),
             qPrintable(Find.Error()));
    // After the reasons, find's final line says that nothing could be sent.
    QVERIFY2(Find.Error().endsWith("aloha find: nothing could be sent; see the reasons above\n"),
             qPrintable(Find.Error()));
}

void TestAlohaCli::aBusyPortIsNamedWithItsReason() {
    QUdpSocket Holder; // holds 15350 without sharing it
    // DontShareAddress keeps aloha from binding the port alongside the holder, so its own bind
    // fails.
    QVERIFY(Holder.bind(QHostAddress::AnyIPv4, 15350, QUdpSocket::DontShareAddress));
    TAloha Find({"find", "--wait", "1"});
    QCOMPARE(Find.Finish(), 2);
    // The port line is the only thing on standard error, and its reason must match the operating
    // system's own wording, which BusyPortReason supplies.
    QCOMPARE(Find.Error(), "aloha find: cannot open UDP port 15350: " + BusyPortReason() + "\n");
    // The summary line says so too, for a script that reads no prose.
    TAloha Summarized({"find", "--wait", "1", "--summary"});
    QCOMPARE(Summarized.Finish(), 2);
    // With no server found, the summary is the only line on standard output.
    const QJsonObject Summary = Summarized.JsonLines().value(0);
    QCOMPARE(Summary["exit_status"].toInt(-1), 2);
    QCOMPARE(Summary["errors"].toArray().size(), 1);
    // The summary's error repeats the prose line without the "aloha find: " prefix.
    QCOMPARE(Summary["errors"].toArray()[0].toString(),
             "cannot open UDP port 15350: " + BusyPortReason());
}

void TestAlohaCli::theInterfaceIsChosenAndNamed_data() {
    QTest::addColumn<QStringList>("Options");
    QTest::addColumn<int>("Status");
    QTest::addColumn<QString>("FirstLine");
    // With no option, lab0 is chosen; it broadcasts both to everywhere and to its own subnet.
    QTest::newRow("the first usable adapter by default")
        << QStringList{} << 1
        << "aloha find: interface lab0, local address 198.18.0.1, broadcasts to 255.255.255.255 "
           "and 198.18.0.255";
    QTest::newRow("an adapter by name") << QStringList{"-i", "lab0"} << 1
                                        << "aloha find: interface lab0, local address 198.18.0.1, "
                                           "broadcasts to 255.255.255.255 and 198.18.0.255";
    // An adapter that exists but has no usable IPv4 address is an error, with status 2.
    QTest::newRow("an adapter without IPv4") << QStringList{"--interface", "lab1"} << 2
                                             << "aloha find: interface 'lab1' is down or has no "
                                                "usable IPv4 address";
    // An unknown name is an error too, and the message lists the usable adapters, here only lab0.
    QTest::newRow("no such adapter") << QStringList{"-i", "eth9"} << 2
                                     << "aloha find: no interface named 'eth9'; usable: lab0";
}

void TestAlohaCli::theInterfaceIsChosenAndNamed() {
    QFETCH(QStringList, Options);
    QFETCH(int, Status);
    QFETCH(QString, FirstLine);
    // A short wait keeps each row fast. No server runs, so a usable adapter ends with status 1.
    TAloha Find(QStringList{"find", "--wait", "0.5"} + Options);
    QCOMPARE(Find.Finish(), Status);
    // The interface line is always the first line on standard error, whatever follows it.
    QCOMPARE(Find.Error().section(u'\n', 0, 0), FirstLine);
}

void TestAlohaCli::verboseTellsBroadcastsAndDrops() {
    // Verbose listening, which ends on its own after 3 s.
    TAloha Listen({"listen", "--wait", "3", "-v"});
    QVERIFY2(Listen.WaitForError("listening on UDP port 15350"), qPrintable(Listen.Error()));
    QUdpSocket Sender;
    // A fixed source port lets the drop message be matched word for word.
    QVERIFY(Sender.bind(QHostAddress::AnyIPv4, 40001));
    // The datagram names another application, so listen must drop it and say why.
    Sender.writeDatagram("protocol=aloha\r\napplication=other\r\n", QHostAddress("198.18.0.255"),
                         15350);
    QVERIFY2(Listen.WaitForError("dropped a datagram from 198.18.0.1:40001: for another "
                                 "application (application 'other', expected 'quillory')\n"),
             qPrintable(Listen.Error()));

    // With no server running, status 1 is expected. The two broadcast lines must appear in this
    // order, one straight after the other.
    TAloha Find({"find", "--wait", "0.5", "--verbose"});
    QCOMPARE(Find.Finish(), 1);
    QVERIFY2(Find.Error().contains("aloha find: broadcasting to 255.255.255.255\n"
                                   "aloha find: broadcasting to 198.18.0.255\n"),
             qPrintable(Find.Error()));
}

LANFINDER_LAB_TEST_MAIN(TestAlohaCli)
#include "tst_alohacli.moc"
