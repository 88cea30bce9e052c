// The discovery endpoint on a fake port and fixed host facts: what it sends and
// where to, what it reports of what it hears, and every entry of its log. No
// socket is opened; what needs a real one is in tst_alohaudp_lab.
#include "AlohaMessages.h"
#include "AlohaUDP.h"
#include "EndpointLog.h"
#include "EndpointSends.h"
#include "FakeNetwork.h"
#include "LogHome.h"
#include "platform/base/Errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

namespace {

// QString forms of the lab's fixed addresses and host name, to compare with what the endpoint
// sends and logs.
const QString LabAddress = QString::fromLatin1(lab::Address);
const QString LabBroadcast = QString::fromLatin1(lab::Broadcast);
const QString LimitedBroadcast = QString::fromLatin1(lab::LimitedBroadcast);
const QString LabHostName = QString::fromLatin1(lab::HostName);
// Every message built here carries this application name; undecodableDatagramsAreDropped swaps it
// to make another application's message.
const QString Application = QStringLiteral("quillory");
// What RaisedMessage returns when a send is made while the port is closed.
const QString NotActive = QStringLiteral("Error: Communication is NOT active!");
// Start of the error entry logged when a send fails; the port's reason follows, e.g. "no
// destination host".
const QString SendError = QStringLiteral("An error occurred when sending the Broadcast message: ");

// One call of a server handler; Sender is the endpoint pointer the handler was given, which
// nameFilter compares with its own.
struct TServerReport {
    TAlohaUDP* Sender;
    QString Name;
    QString Address;
    qint32 Port;
};

// Records every server report of an endpoint, goodbyes with port 0.
struct TReports {
    // The handlers keep this pointer. A TReports must therefore stay where it was made and outlive
    // every delivery it records; a copy's List would stay empty.
    explicit TReports(TAlohaUDP& Endpoint) {
        const auto Record = [this](TAlohaUDP* Sender, const QString& Name, const QString& Address,
                                   qint32 Port) { List.append({Sender, Name, Address, Port}); };
        Endpoint.SetOnServerAnnounce(Record);
        Endpoint.SetOnFindServerResponseReceived(Record);
        Endpoint.SetOnServerHelloReceived(Record);
        // Takes a copy of Record, which still points at this same TReports.
        Endpoint.SetOnServerGoodbyeReceived(
            [Record](TAlohaUDP* Sender, const QString& Name, const QString& Address) {
                Record(Sender, Name, Address, 0);
            });
    }
    // In the order the handlers were called.
    QList<TServerReport> List;
};

// Builds the text the endpoint itself would send for a kind, so tests can compare whole datagrams.
// The builders take their arguments in different orders (an announcement puts the port before the
// name). Hello and goodbye ignore Port, and a find request ignores both Name and Port.
QString Message(TSend Kind, const QString& Name, const QString& Address, qint32 Port) {
    switch (Kind) {
    case TSend::Find:
        return BuildFindServerMessage(Application, Address);
    case TSend::FindResponse:
        return BuildFindServerResponseMessage(Application, Name, Address, Port);
    case TSend::Announce:
        return BuildServerAnnounceMessage(Application, Address, Port, Name);
    case TSend::Hello:
        return BuildServerHelloMessage(Application, Name, Address);
    case TSend::Goodbye:
        return BuildServerGoodbyeMessage(Application, Name, Address);
    }
    return QString();
}

} // namespace

// Needed so that QTest columns and QFETCH can carry these types.
Q_DECLARE_METATYPE(TSend)
Q_DECLARE_METATYPE(std::optional<TAlohaHost::TAdapter>)

class TestAlohaUDP : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and each data row.
    void init();

    void construction();
    void creationErrorIsLoggedAndLeavesAnEndpoint();
    void subnetBroadcast_data();
    void subnetBroadcast();
    void sendWhileClosedRaisesAndLogsNothing_data();
    void sendWhileClosedRaisesAndLogsNothing();
    void destinationsFollowTheLocalAddress_data();
    void destinationsFollowTheLocalAddress();
    void aFailedSendDoesNotStopTheNext();
    void messagesOfEachKind();
    void findResponseReadsTheHostAfresh();
    void announcementCarriesStoredValues();
    void serverIPAddressFallsBackOnceToTheLocalAddress();
    void nameFilter_data();
    void nameFilter();
    void findRequestIsReportedAndLogged();
    void networkEntriesAreLimitedPerSource_data();
    void networkEntriesAreLimitedPerSource();
    void undecodableDatagramsAreDropped_data();
    void undecodableDatagramsAreDropped();
    void usernameIsTrimmed();
    void firstWriteOfAcceptDataFalseStopsReception();
    void startFailureIsLoggedAndLeavesTheEndpointClosed();
    void restartOnAnOpenPort();
    void stopFromInsideAHandler();
    void brokenLogFolderCostsNoEventAndNoSend();

private:
    std::unique_ptr<TAlohaUDP> Endpoint(bool IsServer = false);

    // Holds this test's log folder; it is replaced in init, which removes the previous one.
    std::unique_ptr<QTemporaryDir> FState;
    // Records sends and deliveries and counts open ports; it is new for each test, so Sent() and
    // OpenPorts() start empty.
    std::unique_ptr<TFakeLan> FLan;
    // Shared with each fake host, so a change made after an endpoint is built is seen when that
    // endpoint next reads the host.
    std::shared_ptr<THostFacts> FFacts;
};

// Each call opens a new port on the same fake LAN. Endpoints made in one test therefore share the
// LAN's record of sends and read the same host facts.
std::unique_ptr<TAlohaUDP> TestAlohaUDP::Endpoint(bool IsServer) {
    return std::make_unique<TAlohaUDP>(IsServer, FLan->CreatePort(),
                                       std::make_unique<TFakeAlohaHost>(FFacts));
}

// Runs again for every row of a data-driven test.
void TestAlohaUDP::init() {
    // Each test its own log folder, so earlier tests' lines never mix in.
    FState = std::make_unique<QTemporaryDir>();
    QVERIFY(FState->isValid());
    // Log folders are placed below this test's temporary folder, as construction checks.
    UseLogHome(FState->path());
    FLan = std::make_unique<TFakeLan>();
    FFacts = std::make_shared<THostFacts>();
}

// A workstation and a server write to different subfolders of the log home.
void TestAlohaUDP::construction() {
    QCOMPARE(Endpoint(false)->AlohaLog()->LogFolder(),
             LogFolderBelow(FState->path(), "WorkstationLogs"));
    QCOMPARE(Endpoint(true)->AlohaLog()->LogFolder(),
             LogFolderBelow(FState->path(), "ServerLogs"));

    // Set before the endpoint is built: both names are taken from it once, with their case kept.
    FFacts->ComputerName = QStringLiteral("Mixed-Case");
    const auto Aloha = Endpoint();
    QCOMPARE(Aloha->LocalIPAddress(), LabAddress);
    QCOMPARE(Aloha->ServerName(), QStringLiteral("Mixed-Case"));
    QCOMPARE(Aloha->WorkstationName(), QStringLiteral("Mixed-Case"));
    // Both ports default to 15350, no remote host is set, activity logging is off and data is
    // accepted. No port is opened until StartCommunication.
    QCOMPARE(Aloha->LocalPort(), 15350);
    QCOMPARE(Aloha->RemotePort(), 15350);
    QCOMPARE(Aloha->RemoteHost(), QString());
    QCOMPARE(Aloha->ActivityLogEnabled(), false);
    QCOMPARE(Aloha->AcceptData(), true);
    QCOMPARE(FLan->OpenPorts(), 0);
    // Nothing went wrong, so nothing was logged.
    QVERIFY(!QFile::exists(Aloha->AlohaLog()->LogFolder() + u'/' +
                           TActivityLog::LogFileName("Aloha", QDate::currentDate())));
}

void TestAlohaUDP::creationErrorIsLoggedAndLeavesAnEndpoint() {
    // The fake host's address read fails while the endpoint is being built.
    FFacts->LocalIPFailure = QStringLiteral("The network adapters could not be listed");
    const auto Aloha = Endpoint();
    // At information level: the way the endpoint has always written it.
    QCOMPARE(TLogTail(*Aloha, TLogTail::FromStart).Entries(),
             (QList<TEntry>{{"Info", "Error when creating Aloha object: The network adapters "
                                     "could not be listed"}}));
    // What was set before the failure stays; what came after was never set.
    QCOMPARE(Aloha->LocalPort(), 15350);
    QCOMPARE(Aloha->ServerName(), QString());
    // The failed read does not stop the endpoint from opening its port.
    QVERIFY(Aloha->StartCommunication());
}

// Each row gives the first adapter's lists, the subnet broadcast expected and, for a failure, what
// is logged.
void TestAlohaUDP::subnetBroadcast_data() {
    QTest::addColumn<std::optional<TAlohaHost::TAdapter>>("Adapter");
    QTest::addColumn<QString>("Broadcast");
    // Of a failure: the reason ("*" for the address conversion's own text) and
    // the two texts as logged.
    QTest::addColumn<QString>("Reason");
    QTest::addColumn<QString>("AddressText");
    QTest::addColumn<QString>("MaskText");

    using TAdapter = TAlohaHost::TAdapter;
    QTest::newRow("a /24 network") << std::optional(TAdapter{{"198.18.0.1"}, {"255.255.255.0"}})
                                   << LabBroadcast << QString() << QString() << QString();
    QTest::newRow("a /16 network") << std::optional(TAdapter{{"10.1.2.3"}, {"255.255.0.0"}})
                                   << "10.1.255.255" << QString() << QString() << QString();
    // The literal is split in two because a hex escape takes every hex digit that follows, and
    // "\x01255" would be one escape. The leading control and the blanks are trimmed before
    // parsing.
    QTest::newRow("blanks and controls around the texts")
        << std::optional(TAdapter{{" 198.18.0.1\t"}, {"\x01"
                                                      "255.255.255.0 "}})
        << LabBroadcast << QString() << QString() << QString();
    // No adapter at all: both logged texts are empty.
    QTest::newRow("no adapter") << std::optional<TAdapter>() << QString()
                                << "No network adapter with an IPv4 address" << QString()
                                << QString();
    // The lists are read as one text each, so two addresses make no address; the
    // log shows them run together.
    QTest::newRow("two addresses on the first adapter")
        << std::optional(TAdapter{{"198.18.0.1", "198.18.0.2"}, {"255.255.255.0", "255.255.255.0"}})
        << QString() << "*" << "198.18.0.1198.18.0.2" << "255.255.255.0255.255.255.0";
    // "24" is no dotted mask, so the address conversion fails and its own text is the reason.
    QTest::newRow("a mask that is no address")
        << std::optional(TAdapter{{"198.18.0.1"}, {"24"}}) << QString() << "*" << "198.18.0.1"
        << "24";
}

// The subnet broadcast comes from the first adapter when the endpoint is made;
// a failure leaves it empty and logs the reason, the two texts and the
// system's description.
void TestAlohaUDP::subnetBroadcast() {
    QFETCH(std::optional<TAlohaHost::TAdapter>, Adapter);
    QFETCH(QString, Broadcast);
    QFETCH(QString, Reason);
    QFETCH(QString, AddressText);
    QFETCH(QString, MaskText);
    // Set before the endpoint is built, because the broadcast is worked out at construction.
    FFacts->FirstAdapter = Adapter;

    const auto Aloha = Endpoint();
    // FromStart reads the log from its beginning, so the entries written during construction are
    // included.
    const QList<TEntry> Written = TLogTail(*Aloha, TLogTail::FromStart).Entries();
    if (Reason.isEmpty()) {
        QCOMPARE(Written, QList<TEntry>());
    } else {
        // Four entries: the error, the address and mask texts at Debug, then one with no level
        // that holds the system information.
        QCOMPARE(Written.size(), 4);
        QCOMPARE(Written[0].Level, QStringLiteral("Error"));
        const QString Prefix = QStringLiteral("ERROR: No local IP Address: ");
        // The conversion's wording is not fixed here, so only a non-empty reason after the prefix
        // is required.
        if (Reason == u"*")
            QVERIFY2(Written[0].Value.startsWith(Prefix) && Written[0].Value.size() > Prefix.size(),
                     qPrintable(Written[0].Value));
        else
            QCOMPARE(Written[0].Value, Prefix + Reason);
        QCOMPARE(Written[1], (TEntry{"Debug", "IP Address: " + AddressText}));
        QCOMPARE(Written[2], (TEntry{"Debug", "Subnet Mask: " + MaskText}));
        QCOMPARE(Written[3].Level, QString());
        QVERIFY(!Written[3].Value.isEmpty()); // the system information
    }

    QVERIFY(Aloha->StartCommunication());
    // Made after the start, this tail holds only entries written from now on, so the construction
    // entries are left out.
    const TLogTail Log(*Aloha);
    Aloha->SendServerHelloMessage();
    if (!Broadcast.isEmpty()) {
        QCOMPARE(FLan->SentHosts(), (QStringList{LimitedBroadcast, Broadcast}));
        return;
    }
    // The local address is still known, so the second send goes to an empty host:
    // refused by the port and logged, never quietly delivered to this host.
    QCOMPARE(FLan->SentHosts(), QStringList{LimitedBroadcast});
    // An empty subnet broadcast still gets its "Broadcasting on" entry, followed by the port's
    // refusal.
    QCOMPARE(Log.Entries(), (QList<TEntry>{{"Info", "Broadcasting on " + LimitedBroadcast},
                                           {"Info", "Broadcasting on "},
                                           {"Error", SendError + "no destination host"}}));
}

void TestAlohaUDP::sendWhileClosedRaisesAndLogsNothing_data() {
    QTest::addColumn<TSend>("Kind");
    QTest::newRow("find request") << TSend::Find;
    QTest::newRow("find response") << TSend::FindResponse;
    QTest::newRow("announcement") << TSend::Announce;
    QTest::newRow("hello") << TSend::Hello;
    QTest::newRow("goodbye") << TSend::Goodbye;
}

// RaisedMessage gives the text of whatever the call raised, or an empty string when nothing was
// raised.
void TestAlohaUDP::sendWhileClosedRaisesAndLogsNothing() {
    QFETCH(TSend, Kind);
    const auto Aloha = Endpoint(true);
    const TLogTail Log(*Aloha);

    QCOMPARE(RaisedMessage([&] { Send(*Aloha, Kind); }), NotActive);
    QVERIFY(Aloha->StartCommunication());
    // Closed again after a start: sends behave as before the first start.
    Aloha->StopCommunication();
    QCOMPARE(RaisedMessage([&] { Send(*Aloha, Kind); }), NotActive);
    QCOMPARE(Log.Entries(), QList<TEntry>());
    QVERIFY(FLan->Sent().isEmpty());
}

void TestAlohaUDP::destinationsFollowTheLocalAddress_data() {
    QTest::addColumn<TSend>("Kind");
    QTest::addColumn<QString>("LocalIPAddress");
    QTest::addColumn<QStringList>("Destinations");
    // The subnet broadcast is only sent when a local address is known; it always comes after the
    // limited one.
    QTest::newRow("without a local address, the limited broadcast alone")
        << TSend::Hello << QString() << QStringList{LimitedBroadcast};
    QTest::newRow("with a local address, the subnet broadcast after it")
        << TSend::Hello << LabAddress << QStringList{LimitedBroadcast, LabBroadcast};
    QTest::newRow("a find request, the same two")
        << TSend::Find << LabAddress << QStringList{LimitedBroadcast, LabBroadcast};
    QTest::newRow("a find response, the same two")
        << TSend::FindResponse << LabAddress << QStringList{LimitedBroadcast, LabBroadcast};
    QTest::newRow("an announcement, the same two")
        << TSend::Announce << LabAddress << QStringList{LimitedBroadcast, LabBroadcast};
    QTest::newRow("a goodbye without a local address")
        << TSend::Goodbye << QString() << QStringList{LimitedBroadcast};
}

void TestAlohaUDP::destinationsFollowTheLocalAddress() {
    QFETCH(TSend, Kind);
    QFETCH(QString, LocalIPAddress);
    QFETCH(QStringList, Destinations);
    const auto Aloha = Endpoint(true);
    // Set before the start, overriding what was read at construction; an empty address drops the
    // subnet destination.
    Aloha->SetLocalIPAddress(LocalIPAddress);
    QVERIFY(Aloha->StartCommunication());
    const TLogTail Log(*Aloha);

    Send(*Aloha, Kind);
    QCOMPARE(FLan->SentHosts(), Destinations);
    // One "Broadcasting on" entry for each destination, in the order they were sent.
    QList<TEntry> Expected;
    for (const QString& Destination : Destinations)
        Expected.append(TEntry{"Info", "Broadcasting on " + Destination});
    QCOMPARE(Log.Entries(), Expected);
    // Every datagram goes to the default remote port, and each destination gets the same text.
    for (const TFakeLan::TSent& Sent : FLan->Sent()) {
        QCOMPARE(Sent.Port, 15350);
        QCOMPARE(Sent.Text, FLan->Sent().first().Text);
    }
}

// On a LAN without a gateway the limited broadcast is refused; the subnet one still goes.
void TestAlohaUDP::aFailedSendDoesNotStopTheNext() {
    // Sends to this host fail with the given reason; SentHosts lists only sends that went through.
    FLan->SetSendFailure(LimitedBroadcast, QStringLiteral("Network is unreachable"));
    const auto Aloha = Endpoint();
    QVERIFY(Aloha->StartCommunication());
    const TLogTail Log(*Aloha);

    // The failure is logged, not raised. The next destination is still logged and sent after the
    // error entry.
    QCOMPARE(RaisedMessage([&] { Aloha->SendFindServerMessage(); }), QString());
    QCOMPARE(Log.Entries(),
             (QList<TEntry>{{"Info", "Broadcasting on " + LimitedBroadcast},
                            {"Error", SendError + "Network is unreachable"},
                            {"Info", "Broadcasting on " + LabBroadcast}}));
    QCOMPARE(FLan->SentHosts(), QStringList{LabBroadcast});
}

// The server name and port set here show up in the server messages.
void TestAlohaUDP::messagesOfEachKind() {
    const auto Aloha = Endpoint(true);
    Aloha->SetServerName(QStringLiteral("SRV-ONE"));
    Aloha->SetServerPort(4242);
    QVERIFY(Aloha->StartCommunication());
    // Clears the record and sends one message; returns the last text sent, or empty if nothing
    // went out.
    const auto Last = [&](TSend Kind) {
        FLan->ClearSent();
        Send(*Aloha, Kind);
        return FLan->Sent().isEmpty() ? QString() : FLan->Sent().last().Text;
    };
    const QString Header = QStringLiteral("protocol=aloha\r\napplication=quillory\r\n");
    // The find request is spelled out in full to pin the wire format: CRLF-ended key=value lines,
    // with the protocol and application header first.
    QCOMPARE(Last(TSend::Find), Header + "message_type=find_server\r\n"
                                         "from_ip_address=198.18.0.1\r\n");
    QCOMPARE(Last(TSend::Hello), Message(TSend::Hello, "SRV-ONE", LabAddress, 0));
    QCOMPARE(Last(TSend::Goodbye), Message(TSend::Goodbye, "SRV-ONE", LabAddress, 0));
    QCOMPARE(Last(TSend::Announce), Message(TSend::Announce, "SRV-ONE", LabAddress, 4242));
    // A find response names the computer, not the server name.
    QCOMPARE(Last(TSend::FindResponse), Message(TSend::FindResponse, LabHostName, LabAddress, 4242));
}

// The host is changed after the endpoint is built and started, so only a message that reads it at
// send time shows the new values.
void TestAlohaUDP::findResponseReadsTheHostAfresh() {
    const auto Aloha = Endpoint(true);
    QVERIFY(Aloha->StartCommunication());
    FFacts->ComputerName = QStringLiteral("RENAMED");
    FFacts->LocalIP = QStringLiteral("198.18.0.7");
    Aloha->SendServerFindResponseMessage();
    // The stored port is 0 until read: the response reads it, and 15350 is stored.
    QCOMPARE(FLan->Sent().first().Text,
             Message(TSend::FindResponse, "RENAMED", "198.18.0.7", 15350));
    // Only the response reads afresh: the rest keep what the endpoint was made with.
    FLan->ClearSent();
    Aloha->SendServerHelloMessage();
    // Still the construction-time name and address, not RENAMED or .7.
    QCOMPARE(FLan->Sent().first().Text, Message(TSend::Hello, LabHostName, LabAddress, 0));
}

// The announcement sends the stored fields, while the getters fill in and store a value when
// theirs is unset.
void TestAlohaUDP::announcementCarriesStoredValues() {
    const auto Aloha = Endpoint(true);
    QVERIFY(Aloha->StartCommunication());
    const auto LastAnnouncement = [&] {
        FLan->ClearSent();
        Aloha->SendServerAnnounceMessage();
        return FLan->Sent().isEmpty() ? QString() : FLan->Sent().last().Text;
    };

    // Stored values, not the readers' fallbacks.
    QVERIFY(LastAnnouncement().contains("\r\nserver_port=0\r\n"));
    // Reading the port stores 15350, so the next announcement carries it.
    QCOMPARE(Aloha->ServerPort(), 15350);
    QVERIFY(LastAnnouncement().contains("\r\nserver_port=15350\r\n"));

    // An empty address leaves server_ip_address out of the message; the getter then stores the
    // local address, and the next announcement is complete.
    Aloha->SetServerIPAddress(QString());
    QVERIFY(!LastAnnouncement().contains("server_ip_address"));
    QCOMPARE(Aloha->ServerIPAddress(), LabAddress);
    QCOMPARE(LastAnnouncement(), Message(TSend::Announce, LabHostName, LabAddress, 15350));
}

// The local address is cleared before construction, so the endpoint holds none.
void TestAlohaUDP::serverIPAddressFallsBackOnceToTheLocalAddress() {
    FFacts->LocalIP.clear();
    const auto Aloha = Endpoint(true);
    // While the host has no address, the read gives empty and stores nothing, so the next read
    // asks the host again.
    QCOMPARE(Aloha->ServerIPAddress(), QString());
    FFacts->LocalIP = QStringLiteral("198.18.0.9");
    QCOMPARE(Aloha->ServerIPAddress(), QStringLiteral("198.18.0.9"));
    FFacts->LocalIP = QStringLiteral("198.18.0.10");
    // Once stored, the value no longer follows the host: .10 is not picked up.
    QCOMPARE(Aloha->ServerIPAddress(), QStringLiteral("198.18.0.9"));
    // The local address itself was read once, when the endpoint was made.
    QCOMPARE(Aloha->LocalIPAddress(), QString());
}

// For announcements and find responses the filter must match the name exactly, with case counted.
// Hello and goodbye are reported whatever the filter says.
void TestAlohaUDP::nameFilter_data() {
    QTest::addColumn<TSend>("Kind");
    QTest::addColumn<QString>("Filter");
    QTest::addColumn<bool>("Reported");

    QTest::newRow("announcement, no filter") << TSend::Announce << QString() << true;
    QTest::newRow("announcement, the exact name") << TSend::Announce << LabHostName << true;
    QTest::newRow("announcement, the name in capitals")
        << TSend::Announce << LabHostName.toUpper() << false;
    QTest::newRow("announcement, the name in small letters")
        << TSend::Announce << LabHostName.toLower() << false;
    QTest::newRow("announcement, another name") << TSend::Announce << "Elsewhere" << false;
    QTest::newRow("find response, no filter") << TSend::FindResponse << QString() << true;
    QTest::newRow("find response, the exact name") << TSend::FindResponse << LabHostName << true;
    QTest::newRow("find response, the name in capitals")
        << TSend::FindResponse << LabHostName.toUpper() << false;
    QTest::newRow("hello, another name") << TSend::Hello << "Elsewhere" << true;
    QTest::newRow("goodbye, another name") << TSend::Goodbye << "Elsewhere" << true;
}

void TestAlohaUDP::nameFilter() {
    QFETCH(TSend, Kind);
    QFETCH(QString, Filter);
    QFETCH(bool, Reported);

    const auto Workstation = Endpoint();
    // An empty filter lets every server through.
    Workstation->SetUseOnlyThisServername(Filter);
    TReports Reports(*Workstation);
    QVERIFY(Workstation->StartCommunication());
    const TLogTail Log(*Workstation);

    // The server message is delivered to the workstation's port as if it came from another host at
    // 198.18.0.2.
    FLan->Deliver(Message(Kind, LabHostName, QStringLiteral("198.18.0.2"), 4242));
    // A hello carries no port and reports the server's usual one; a goodbye none.
    const qint32 Port = Kind == TSend::Hello ? 12600 : Kind == TSend::Goodbye ? 0 : 4242;
    // Spins the event loop, so the queued datagram is handled before the reports are checked.
    QTest::qWait(1);

    if (Reported) {
        QCOMPARE(Reports.List.size(), 1);
        QCOMPARE(Reports.List.first().Sender, Workstation.get());
        QCOMPARE(Reports.List.first().Name, LabHostName);
        QCOMPARE(Reports.List.first().Address, QStringLiteral("198.18.0.2"));
        QCOMPARE(Reports.List.first().Port, Port);
    } else {
        QCOMPARE(Reports.List.size(), 0);
    }
    // Written for every find response that arrives, before the filter.
    QList<TEntry> Expected;
    if (Kind == TSend::FindResponse)
        Expected.append(TEntry{"Info", "Responding to Find Server Request."});
    QCOMPARE(Log.Entries(), Expected);
}

// A server reports each find request to its handler and logs it, but never answers by itself.
void TestAlohaUDP::findRequestIsReportedAndLogged() {
    const auto Server = Endpoint(true);
    QList<QStringList> Heard;
    Server->SetOnFindServerReceived(
        [&](TAlohaUDP* Sender, const QString& Name, const QString& Address) {
            QCOMPARE(Sender, Server.get());
            Heard.append({Name, Address});
        });
    QVERIFY(Server->StartCommunication());
    const TLogTail Log(*Server);

    FLan->Deliver(BuildFindServerMessage(Application, QStringLiteral("198.18.0.3")));
    // A find request with a computer_name line inserted after its type line, so the name is
    // reported.
    FLan->Deliver(Message(TSend::Find, QString(), QStringLiteral("198.18.0.4"), 0)
                      .replace("message_type=find_server\r\n",
                               "message_type=find_server\r\ncomputer_name=WS-7\r\n"));
    QTRY_COMPARE(Heard.size(), 2);
    // Without a computer_name, the reported name is empty.
    QCOMPARE(Heard[0], (QStringList{QString(), "198.18.0.3"}));
    QCOMPARE(Heard[1], (QStringList{"WS-7", "198.18.0.4"}));
    // Without a computer_name: two blanks between "from" and "at".
    QCOMPARE(Log.Entries(),
             (QList<TEntry>{{"Info", "Received Find Server Request from  at 198.18.0.3"},
                            {"Info", "Received Find Server Request from WS-7 at 198.18.0.4"}}));
    // Nothing is answered by itself.
    QVERIFY(FLan->Sent().isEmpty());
}

// A flooding host gets a burst of entries; every other host, each answering or
// asking once, keeps all of its own. Every message is still reported.
void TestAlohaUDP::networkEntriesAreLimitedPerSource_data() {
    // Others is the number of further hosts, each sending exactly one message.
    QTest::addColumn<bool>("IsServer");
    QTest::addColumn<QString>("Entry");
    QTest::addColumn<int>("Others");
    QTest::newRow("find responses at a workstation")
        << false << QStringLiteral("Responding to Find Server Request.") << 300;
    QTest::newRow("find requests at a server")
        << true << QStringLiteral("Received Find Server Request") << 300;
    // The largest LAN the list takes whole: its scan is logged whole too.
    QTest::newRow("find responses of 20,000 servers")
        << false << QStringLiteral("Responding to Find Server Request.") << 20000;
}

void TestAlohaUDP::networkEntriesAreLimitedPerSource() {
    QFETCH(bool, IsServer);
    QFETCH(QString, Entry);
    QFETCH(int, Others);
    const auto Aloha = Endpoint(IsServer);
    int Reported = 0;
    Aloha->SetOnFindServerResponseReceived([&](TAlohaUDP*, const QString&, const QString&,
                                               qint32) { ++Reported; });
    Aloha->SetOnFindServerReceived([&](TAlohaUDP*, const QString&, const QString&) { ++Reported; });
    QVERIFY(Aloha->StartCommunication());
    const TLogTail Log(*Aloha);
    // Shadows the file's Message helper: a server gets find requests that carry a computer_name, a
    // workstation gets find responses, each named HOST-<index>.
    const auto Message = [&](int Index) {
        const QString Name = QStringLiteral("HOST-%1").arg(Index);
        return IsServer ? BuildFindServerMessage(Application, QStringLiteral("198.18.0.9"))
                              .replace("message_type=find_server\r\n",
                                       "message_type=find_server\r\ncomputer_name=" + Name + "\r\n")
                        : BuildFindServerResponseMessage(Application, Name,
                                                         QStringLiteral("198.18.0.9"), 15350);
    };
    // Three bursts' worth of messages from one source, of which only one burst may be logged.
    const int Flood = TAlohaUDP::NetworkEntryBurst * 3;
    for (int Index = 0; Index < Flood; ++Index)
        FLan->Deliver(Message(Index), QStringLiteral("198.18.0.9"));
    for (int Index = 0; Index < Others; ++Index)
        FLan->Deliver(Message(Index),
                      QStringLiteral("198.18.%1.%2").arg(1 + Index / 200).arg(1 + Index % 200));
    // Every message is reported, logged or not; the long timeout allows for 20,000 deliveries.
    QTRY_COMPARE_WITH_TIMEOUT(Reported, Flood + Others, 60000);
    qsizetype Logged = 0;
    // Only entries of the kind under test count; adding the bool adds 0 or 1.
    for (const TEntry& Written : Log.Entries())
        Logged += Written.Value.startsWith(Entry);
    // One burst from the flooding host, plus one entry for each other host.
    QCOMPARE(Logged, qsizetype(TAlohaUDP::NetworkEntryBurst + Others));
}

void TestAlohaUDP::undecodableDatagramsAreDropped_data() {
    QTest::addColumn<QString>("Datagram");
    QTest::newRow("empty") << QString();
    QTest::newRow("noise") << QStringLiteral("\x01\x02 not a message");
    QTest::newRow("another application")
        << Message(TSend::Announce, "SRV", "198.18.0.2", 1).replace("quillory", "other");
    QTest::newRow("an unknown message type")
        << Message(TSend::Announce, "SRV", "198.18.0.2", 1).replace("server_announce", "hug");
}

void TestAlohaUDP::undecodableDatagramsAreDropped() {
    QFETCH(QString, Datagram);
    const auto Workstation = Endpoint();
    TReports Reports(*Workstation);
    int FindRequests = 0;
    Workstation->SetOnFindServerReceived([&](TAlohaUDP*, const QString&, const QString&) {
        ++FindRequests;
    });
    QVERIFY(Workstation->StartCommunication());
    const TLogTail Log(*Workstation);
    FLan->Deliver(Datagram);
    // A valid one behind it shows the port went on.
    FLan->Deliver(Message(TSend::Hello, "SRV", "198.18.0.2", 0));
    // Exactly one report, the hello's: the bad datagram reported nothing, raised no find request
    // and wrote nothing to the log.
    QTRY_COMPARE(Reports.List.size(), 1);
    QCOMPARE(Reports.List.first().Name, QStringLiteral("SRV"));
    QCOMPARE(FindRequests, 0);
    QCOMPARE(Log.Entries(), QList<TEntry>());
}

void TestAlohaUDP::usernameIsTrimmed() {
    const auto Aloha = Endpoint();
    // Leading and trailing blanks, tabs and line ends are removed; text that is already trimmed
    // comes back the same.
    Aloha->SetUsername(QStringLiteral(" \t Ann Smith \r\n"));
    QCOMPARE(Aloha->Username(), QStringLiteral("Ann Smith"));
    Aloha->SetUsername(QStringLiteral("Ann Smith"));
    QCOMPARE(Aloha->Username(), QStringLiteral("Ann Smith"));
    // A non-breaking space is not a blank of this kind and stays.
    Aloha->SetUsername(QStringLiteral("\u00A0Ann"));
    QCOMPARE(Aloha->Username(), QStringLiteral("\u00A0Ann"));
}

// The stored flag starts false while the port takes data in: the first write
// of false must still reach the port.
void TestAlohaUDP::firstWriteOfAcceptDataFalseStopsReception() {
    const auto Workstation = Endpoint();
    int Heard = 0;
    Workstation->SetOnFindServerReceived([&](TAlohaUDP*, const QString&, const QString&) {
        ++Heard;
    });
    QVERIFY(Workstation->StartCommunication());

    // Switched off right after the start, while the stored flag is still false.
    Workstation->SetAcceptData(false);
    QCOMPARE(Workstation->AcceptData(), false);
    Workstation->SendFindServerMessage(); // heard back from both broadcasts
    // Gives the two looped-back datagrams time to arrive; none may be reported.
    QTest::qWait(20);
    QCOMPARE(Heard, 0);

    Workstation->SetAcceptData(true);
    QCOMPARE(Workstation->AcceptData(), true);
    Workstation->SendFindServerMessage();
    // Both broadcasts are heard once reception is back on.
    QTRY_COMPARE(Heard, 2);
    QTest::qWait(20);
    QCOMPARE(Heard, 2); // what came while it was off was dropped, not kept
}

// The fake LAN refuses to open the port.
void TestAlohaUDP::startFailureIsLoggedAndLeavesTheEndpointClosed() {
    FLan->SetOpenFailure(QStringLiteral("The bound address is already in use"));
    const auto Workstation = Endpoint();
    const TLogTail Log(*Workstation);
    // StartCommunication returns false and writes one error entry, and the endpoint stays closed.
    QVERIFY(!Workstation->StartCommunication());
    QCOMPARE(Log.Entries(), (QList<TEntry>{{"Error", "Error when starting communication: The "
                                                     "bound address is already in use"}}));
    QCOMPARE(RaisedMessage([&] { Workstation->SendFindServerMessage(); }), NotActive);
    // The refused send wrote no further entry.
    QCOMPARE(Log.Entries().size(), 1);

    // A host that can't be resolved is the caller's to hear of, and not logged.
    FLan->SetOpenFailure(QString());
    Workstation->SetRemoteHost(QStringLiteral("no-such-host.invalid"));
    // The failure is raised to the caller rather than returned or logged, and the log keeps its
    // single entry.
    QCOMPARE(RaisedMessage([&] { Workstation->StartCommunication(); }),
             QStringLiteral("Host no-such-host.invalid not found"));
    QCOMPARE(Log.Entries().size(), 1);
}

// Starting twice keeps one open port, and stopping twice leaves none.
void TestAlohaUDP::restartOnAnOpenPort() {
    const auto Workstation = Endpoint();
    int Heard = 0;
    Workstation->SetOnFindServerReceived([&](TAlohaUDP*, const QString&, const QString&) {
        ++Heard;
    });
    QVERIFY(Workstation->StartCommunication());
    QVERIFY(Workstation->StartCommunication());
    QCOMPARE(FLan->OpenPorts(), 1);
    Workstation->SendFindServerMessage();
    // Each find request is heard twice, once through each broadcast.
    QTRY_COMPARE(Heard, 2);
    Workstation->StopCommunication();
    Workstation->StopCommunication(); // closed already: nothing happens
    QCOMPARE(FLan->OpenPorts(), 0);
    QVERIFY(Workstation->StartCommunication());
    Workstation->SendFindServerMessage();
    // Heard carries on from 2, so after the restart two more make 4.
    QTRY_COMPARE(Heard, 4);
}

// The handler closes the port on the first datagram, so the second one, still queued, is never
// handled.
void TestAlohaUDP::stopFromInsideAHandler() {
    const auto Workstation = Endpoint();
    int Heard = 0;
    Workstation->SetOnFindServerReceived([&](TAlohaUDP* Sender, const QString&, const QString&) {
        ++Heard;
        Sender->StopCommunication();
    });
    QVERIFY(Workstation->StartCommunication());
    Workstation->SendFindServerMessage();
    QTRY_COMPARE(Heard, 1);
    QTest::qWait(20);
    QCOMPARE(Heard, 1); // the second datagram was still queued when the port closed
    QCOMPARE(RaisedMessage([&] { Workstation->SendFindServerMessage(); }), NotActive);
}

void TestAlohaUDP::brokenLogFolderCostsNoEventAndNoSend() {
    // A folder where the day's file should be: every entry fails to be written.
    const QString Folder = LogFolderBelow(FState->path(), "WorkstationLogs");
    // A folder in place of the day's log file makes every attempt to write an entry fail.
    QVERIFY(
        QDir().mkpath(Folder + u'/' + TActivityLog::LogFileName("Aloha", QDate::currentDate())));

    // Static, because a handler without captures is needed for the function pointer; cleared
    // because it survives from earlier runs.
    static QStringList Reported;
    Reported.clear();
    const QtMessageHandler Previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext& Context, const QString& Message) {
            // Only messages of the discovery category are collected; the others are dropped, not
            // forwarded.
            if (QByteArrayView(Context.category) == "lanfinder.discovery")
                Reported << Message;
        });
    // Puts the previous handler back on every exit, including the early return of a failed check.
    const auto Restore = qScopeGuard([Previous] { qInstallMessageHandler(Previous); });

    const auto Workstation = Endpoint();
    int Heard = 0;
    Workstation->SetOnFindServerReceived([&](TAlohaUDP*, const QString&, const QString&) {
        ++Heard;
    });
    QVERIFY(Workstation->StartCommunication());
    Workstation->SendFindServerMessage();
    // Both broadcasts still go out even though their log entries failed.
    QCOMPARE(FLan->Sent().size(), 2);
    QTRY_COMPARE(Heard, 2);
    Workstation->SendFindServerMessage();
    QTRY_COMPARE(Heard, 4);
    // Once per endpoint, however many entries failed.
    QCOMPARE(Reported.size(), 1);

    // What the endpoint raises on purpose still reaches the caller.
    Workstation->StopCommunication();
    QCOMPARE(RaisedMessage([&] { Workstation->SendFindServerMessage(); }), NotActive);
}

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestAlohaUDP)
#include "tst_alohaudp.moc"
