// The discovery endpoint over real sockets in the network lab: what reaches the
// wire and the broadcasts, endpoints sharing the port, the system's host facts,
// and the failures only a real network shows. Its logic is tested on a fake port
// in tst_alohaudp; a workstation and servers here share one process, with a plain
// reader socket to see what went on the wire.
#include "AlohaMessages.h"
#include "AlohaUDP.h"
#include "EndpointLog.h"
#include "EndpointSends.h"
#include "LabTest.h"
#include "LogHome.h"
#include "MyActivityLog.h"
#include "platform/base/Errors.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QProcess>
#include <QSet>
#include <QThread>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>
#include <functional>
#include <memory>
#ifndef Q_OS_WIN
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

const QString LabAddress = QStringLiteral("198.18.0.1");
const QString LabBroadcast = QStringLiteral("198.18.0.255");
const QString LimitedBroadcast = QStringLiteral("255.255.255.255");
const QString LabHostName = QStringLiteral("Lab-Host");
// The computer name the endpoint reports for it: Windows keeps it in capitals.
#ifdef Q_OS_WIN
const QString LabComputerName = LabHostName.toUpper();
#else
const QString LabComputerName = LabHostName;
#endif
constexpr quint16 AlohaPort = 15350;

// Sees every datagram on the discovery port, as any other program on the host would.
class TWireReader {
public:
    TWireReader() {
        FSocket.bind(QHostAddress::AnyIPv4, AlohaPort,
                     QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint);
        QObject::connect(&FSocket, &QUdpSocket::readyRead, &FSocket, [this] {
            while (FSocket.hasPendingDatagrams())
                FDatagrams.append(FSocket.receiveDatagram());
        });
    }
    bool Bound() const { return FSocket.state() == QAbstractSocket::BoundState; }
    const QList<QNetworkDatagram>& Datagrams() const { return FDatagrams; }
    qsizetype Count() const { return FDatagrams.size(); }
    QStringList Destinations() const {
        QStringList Result;
        for (const QNetworkDatagram& D : FDatagrams)
            Result << D.destinationAddress().toString();
        return Result;
    }

private:
    QUdpSocket FSocket;
    QList<QNetworkDatagram> FDatagrams;
};

int Ip(const QStringList& Arguments) {
#ifdef Q_OS_WIN
    Q_UNUSED(Arguments);
    return -1;
#else
    return QProcess::execute(QStringLiteral("ip"), Arguments);
#endif
}

QString LabInterface() {
    return qEnvironmentVariable("LANFINDER_NETLAB_IF", QStringLiteral("lab0"));
}

// Undoes a change to the lab's network when a test ends, passed or failed.
class TLabChange {
public:
    TLabChange(const QStringList& Apply, QStringList Undo) : FUndo(std::move(Undo)) {
        FApplied = Ip(Apply) == 0;
    }
    ~TLabChange() {
        if (FApplied)
            Ip(FUndo);
    }
    bool Applied() const { return FApplied; }

private:
    QStringList FUndo;
    bool FApplied = false;
};

struct TServerReport {
    TAlohaUDP* Sender;
    QString Name;
    QString Address;
    qint32 Port;
};

} // namespace

Q_DECLARE_METATYPE(TSend)

class TestAlohaUDPLab : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void construction();
    void findRequestOnTheWire();
    void hearsItsOwnFindRequest();
    void aServerOnTheSameHostIsHeard_data();
    void aServerOnTheSameHostIsHeard();
    void restartOnAnOpenPort();
    void secondAddressOnAdapterZero();
    void portHeldWithoutAddressReuse();
    void noDefaultRouteStillSendsTheSubnetBroadcast();
    void stopFromInsideAHandler();
    void burstIsListedWholeWithAStockReceiveBuffer();
    void aFullReceiveQueueIsWrittenToTheLog();

private:
    std::unique_ptr<QTemporaryDir> FState;
};

void TestAlohaUDPLab::initTestCase() {
    // The lab has its own UTS namespace: a known, mixed-case computer name.
#ifdef Q_OS_WIN
    // Started as the lab host of that name (scripts/netlab host), which wine reports.
#else
    const QByteArray Name = LabHostName.toLatin1();
    QVERIFY2(sethostname(Name.constData(), size_t(Name.size())) == 0, "cannot set the lab's name");
#endif
}

void TestAlohaUDPLab::init() {
    // Each test its own log folder, so earlier tests' lines never mix in.
    FState = std::make_unique<QTemporaryDir>();
    QVERIFY(FState->isValid());
    UseLogHome(FState->path());
}

// Made without a port or a host, the endpoint asks the system: the lab's address
// and the name the lab was given.
void TestAlohaUDPLab::construction() {
    TAlohaUDP Endpoint(false);
    QCOMPARE(Endpoint.LocalIPAddress(), LabAddress);
    QCOMPARE(Endpoint.ServerName(), LabComputerName);
    QCOMPARE(Endpoint.WorkstationName(), LabComputerName);
    QCOMPARE(Endpoint.LocalPort(), 15350);
    QCOMPARE(Endpoint.RemotePort(), 15350);
    QCOMPARE(Endpoint.RemoteHost(), QString());
    QCOMPARE(Endpoint.ActivityLogEnabled(), false);
    QCOMPARE(Endpoint.AcceptData(), true);
    // Nothing went wrong, so nothing was logged (the subnet broadcast was found).
    QVERIFY(!QFile::exists(Endpoint.AlohaLog()->LogFolder() + u'/' +
                           TActivityLog::LogFileName("Aloha", QDate::currentDate())));
}

void TestAlohaUDPLab::findRequestOnTheWire() {
    TWireReader Wire;
    TAlohaUDP Workstation(false);
    QVERIFY(Workstation.StartCommunication());
    Workstation.SendFindServerMessage();
    QTRY_COMPARE(Wire.Count(), 2);
    const QByteArray Expected = "protocol=aloha\r\n"
                                "application=quillory\r\n"
                                "message_type=find_server\r\n"
                                "from_ip_address=198.18.0.1\r\n";
    QCOMPARE(Expected.size(), 94 - 2); // the worked example's address is two characters longer
    for (const QNetworkDatagram& Datagram : Wire.Datagrams()) {
        QCOMPARE(Datagram.data(), Expected);
        QCOMPARE(Datagram.destinationPort(), int(AlohaPort));
    }
    // Both broadcasts reach the LAN, the limited one first.
    QCOMPARE(Wire.Destinations(), (QStringList{LimitedBroadcast, LabBroadcast}));
}

void TestAlohaUDPLab::hearsItsOwnFindRequest() {
    TAlohaUDP Workstation(false);
    QList<QStringList> Heard;
    Workstation.SetOnFindServerReceived(
        [&](TAlohaUDP* Sender, const QString& Name, const QString& Address) {
            QCOMPARE(Sender, &Workstation);
            Heard.append({Name, Address});
        });
    QVERIFY(Workstation.StartCommunication());
    const TLogTail Log(Workstation);
    Workstation.SendFindServerMessage();
    QTRY_COMPARE(Heard.size(), 2);
    QCOMPARE(Heard.first(), (QStringList{QString(), LabAddress}));
    // No computer_name in our own request: two blanks between "from" and "at".
    const QString Received = "Received Find Server Request from  at " + LabAddress;
    QCOMPARE(Log.Values().count(Received), 2);
}

void TestAlohaUDPLab::aServerOnTheSameHostIsHeard_data() {
    QTest::addColumn<TSend>("Kind");
    QTest::addColumn<qint32>("Port");
    QTest::newRow("announcement") << TSend::Announce << 4242;
    QTest::newRow("find response") << TSend::FindResponse << 4242;
    QTest::newRow("hello") << TSend::Hello << 12600;
    QTest::newRow("goodbye") << TSend::Goodbye << 0;
}

// Two endpoints share the port on one host: the workstation hears both of the
// server's broadcasts, from the lab address.
void TestAlohaUDPLab::aServerOnTheSameHostIsHeard() {
    QFETCH(TSend, Kind);
    QFETCH(qint32, Port);

    TAlohaUDP Workstation(false);
    QList<TServerReport> Reports;
    const auto Record = [&](TAlohaUDP* Sender, const QString& Name, const QString& Address,
                            qint32 ReportedPort) {
        Reports.append({Sender, Name, Address, ReportedPort});
    };
    Workstation.SetOnServerAnnounce(Record);
    Workstation.SetOnFindServerResponseReceived(Record);
    Workstation.SetOnServerHelloReceived(Record);
    Workstation.SetOnServerGoodbyeReceived(
        [&](TAlohaUDP* Sender, const QString& Name, const QString& Address) {
            Record(Sender, Name, Address, 0);
        });
    QVERIFY(Workstation.StartCommunication());

    TWireReader Wire;
    TAlohaUDP Server(true);
    Server.SetServerPort(4242);
    QVERIFY(Server.StartCommunication());
    Send(Server, Kind);
    QTRY_COMPARE(Wire.Count(), 2);
    QTRY_COMPARE(Reports.size(), 2);
    QCOMPARE(Reports.first().Sender, &Workstation);
    QCOMPARE(Reports.first().Name, LabComputerName);
    QCOMPARE(Reports.first().Address, LabAddress);
    QCOMPARE(Reports.first().Port, Port);
}

void TestAlohaUDPLab::restartOnAnOpenPort() {
    TAlohaUDP Workstation(false);
    int Heard = 0;
    Workstation.SetOnFindServerReceived(
        [&](TAlohaUDP*, const QString&, const QString&) { ++Heard; });
    QVERIFY(Workstation.StartCommunication());
    QVERIFY(Workstation.StartCommunication());
    Workstation.SendFindServerMessage();
    QTRY_COMPARE(Heard, 2);
    Workstation.StopCommunication();
    Workstation.StopCommunication(); // closed already: nothing happens
    QVERIFY(Workstation.StartCommunication());
    Workstation.SendFindServerMessage();
    QTRY_COMPARE(Heard, 4);
}

void TestAlohaUDPLab::secondAddressOnAdapterZero() {
    SKIP_WITHOUT_LAB_IP();
    const TLabChange SecondAddress({"addr", "add", "198.18.0.2/24", "dev", LabInterface()},
                                   {"addr", "del", "198.18.0.2/24", "dev", LabInterface()});
    QVERIFY(SecondAddress.Applied());

    // Construction writes the entries, so read the file from its start.
    TAlohaUDP Workstation(false);
    const QList<TEntry> Written = TLogTail(Workstation, TLogTail::FromStart).Entries();
    QCOMPARE(Written.size(), 4);
    QCOMPARE(Written[0].Level, QStringLiteral("Error"));
    QVERIFY2(Written[0].Value.startsWith("ERROR: No local IP Address: '"),
             qPrintable(Written[0].Value));
    // The two lists as one text each: their line breaks are gone in the log.
    QCOMPARE(Written[1], (TEntry{"Debug", "IP Address: 198.18.0.1198.18.0.2"}));
    QCOMPARE(Written[2], (TEntry{"Debug", "Subnet Mask: 255.255.255.0255.255.255.0"}));
    QCOMPARE(Written[3].Level, QString());
    QVERIFY(!Written[3].Value.isEmpty());

    // The local address is still known, so the second send goes to an empty host:
    // refused by the port and logged, not quietly delivered to this host.
    QCOMPARE(Workstation.LocalIPAddress(), LabAddress);
    TWireReader Wire;
    QVERIFY(Workstation.StartCommunication());
    const TLogTail Log(Workstation);
    Workstation.SendFindServerMessage();
    const QList<TEntry> Sent = Log.Entries();
    QCOMPARE(Sent.size(), 3);
    QCOMPARE(Sent[0], (TEntry{"Info", "Broadcasting on " + LimitedBroadcast}));
    QCOMPARE(Sent[1], (TEntry{"Info", "Broadcasting on "}));
    QCOMPARE(Sent[2].Level, QStringLiteral("Error"));
    const QString Prefix = QStringLiteral("An error occurred when sending the Broadcast message: ");
    QVERIFY2(Sent[2].Value.startsWith(Prefix) && Sent[2].Value.size() > Prefix.size(),
             qPrintable(Sent[2].Value));
    QTRY_COMPARE(Wire.Count(), 1);
    QTest::qWait(200);
    QCOMPARE(Wire.Count(), 1);
}

void TestAlohaUDPLab::portHeldWithoutAddressReuse() {
    QUdpSocket Holder;
    QVERIFY(Holder.bind(QHostAddress::AnyIPv4, AlohaPort, QUdpSocket::DontShareAddress));
    TAlohaUDP Workstation(false);
    const TLogTail Log(Workstation);
    QVERIFY(!Workstation.StartCommunication());
    const QList<TEntry> Entries = Log.Entries();
    QCOMPARE(Entries.size(), 1);
    QCOMPARE(Entries[0].Level, QStringLiteral("Error"));
    const QString Prefix = QStringLiteral("Error when starting communication: ");
    QVERIFY2(Entries[0].Value.startsWith(Prefix) && Entries[0].Value.size() > Prefix.size(),
             qPrintable(Entries[0].Value));

    // A failed start leaves the endpoint closed.
    QCOMPARE(RaisedMessage([&] { Workstation.SendFindServerMessage(); }),
             QStringLiteral("Error: Communication is NOT active!"));
    QCOMPARE(Log.Entries().size(), 1);
}

void TestAlohaUDPLab::noDefaultRouteStillSendsTheSubnetBroadcast() {
    SKIP_WITHOUT_LAB_IP();
    const TLabChange NoRoute({"route", "del", "default"},
                             {"route", "add", "default", "dev", LabInterface()});
    QVERIFY(NoRoute.Applied());
    TWireReader Wire;
    TAlohaUDP Workstation(false);
    QVERIFY(Workstation.StartCommunication());
    const TLogTail Log(Workstation);

    QCOMPARE(RaisedMessage([&] { Workstation.SendFindServerMessage(); }), QString());
    const QList<TEntry> Entries = Log.Entries();
    QCOMPARE(Entries.size(), 3);
    QCOMPARE(Entries[0], (TEntry{"Info", "Broadcasting on " + LimitedBroadcast}));
    QCOMPARE(Entries[1].Level, QStringLiteral("Error"));
    QVERIFY2(Entries[1].Value.startsWith("An error occurred when sending the Broadcast message: "),
             qPrintable(Entries[1].Value));
    QCOMPARE(Entries[2], (TEntry{"Info", "Broadcasting on " + LabBroadcast}));
    QTRY_COMPARE(Wire.Count(), 1);
    QCOMPARE(Wire.Destinations(), QStringList{LabBroadcast});
}

void TestAlohaUDPLab::stopFromInsideAHandler() {
    TAlohaUDP Workstation(false);
    int Heard = 0;
    Workstation.SetOnFindServerReceived([&](TAlohaUDP* Sender, const QString&, const QString&) {
        ++Heard;
        Sender->StopCommunication();
    });
    QVERIFY(Workstation.StartCommunication());
    TWireReader Wire;
    Workstation.SendFindServerMessage();
    QTRY_COMPARE(Wire.Count(), 2);
    QTRY_COMPARE(Heard, 1);
    QTest::qWait(200);
    QCOMPARE(Heard, 1); // the second datagram was still queued when the port closed
    QCOMPARE(RaisedMessage([&] { Workstation.SendFindServerMessage(); }),
             QStringLiteral("Error: Communication is NOT active!"));
}

#ifndef Q_OS_WIN
// SO_RCVBUF of this process's socket on the discovery port, as the kernel reports it.
static int DiscoverySocketBuffer() {
    for (const QString& Entry : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System)) {
        const int Fd = Entry.toInt();
        sockaddr_in Address{};
        socklen_t Length = sizeof Address;
        int Size = 0;
        socklen_t SizeLength = sizeof Size;
        if (getsockname(Fd, reinterpret_cast<sockaddr*>(&Address), &Length) == 0 &&
            Address.sin_family == AF_INET && ntohs(Address.sin_port) == AlohaPort &&
            getsockopt(Fd, SOL_SOCKET, SO_RCVBUF, &Size, &SizeLength) == 0)
            return Size;
    }
    return 0;
}

// Bytes waiting in the kernel for the sockets on the discovery port (/proc/net/udp,
// rx_queue); -1 when none is found.
static qint64 KernelQueueBytes() {
    QFile Table(QStringLiteral("/proc/net/udp"));
    if (!Table.open(QIODevice::ReadOnly))
        return -1;
    qint64 Total = -1;
    const QByteArray Port = ':' + QByteArray::number(AlohaPort, 16).toUpper() + ' ';
    for (const QByteArray& Line : Table.readAll().split('\n')) {
        const QList<QByteArray> Fields = Line.simplified().split(' ');
        // sl local_address rem_address st tx_queue:rx_queue ...
        if (Fields.size() < 5 || !(Fields[1] + ' ').endsWith(Port))
            continue;
        Total = std::max<qint64>(Total, 0) + Fields[4].split(':').value(1).toLongLong(nullptr, 16);
    }
    return Total;
}

#endif

void TestAlohaUDPLab::burstIsListedWholeWithAStockReceiveBuffer() {
#ifdef Q_OS_WIN
    QSKIP("reads the socket's buffer and queue from /proc");
#else
    // A stock desktop caps the receive buffer at 212,992 bytes (the kernel
    // doubles that): room for about 500 answers. The answers come in rounds that
    // each fit that buffer, and this thread runs no event loop until the last:
    // only the port's own reader empties the buffer for the next round, and the
    // answers wait in memory until the event loop reports them.
    constexpr int Count = 5000;
    constexpr int Round = 400;
    TAlohaUDP Workstation(false);
    QCOMPARE(Workstation.PortConfig(QStringLiteral("ReceiveBuffer=212992")),
             QStringLiteral("ReceiveBuffer=212992"));
    Workstation.SetActivityLogEnabled(true);
    QSet<QString> Names;
    Workstation.SetOnFindServerResponseReceived(
        [&](TAlohaUDP*, const QString& Name, const QString&, qint32) { Names.insert(Name); });
    QVERIFY(Workstation.StartCommunication());
    QCOMPARE(DiscoverySocketBuffer(), 2 * 212992);

    QUdpSocket Remote;
    for (int I = 0; I < Count; ++I) {
        const QString Name = QStringLiteral("SRV-%1").arg(I, 4, 10, QLatin1Char('0'));
        const QByteArray Answer =
            BuildFindServerResponseMessage(QStringLiteral("quillory"), Name, LabAddress, 15350)
                .toLatin1();
        QVERIFY(Remote.writeDatagram(Answer, QHostAddress(LabAddress), AlohaPort) > 0);
        if ((I + 1) % Round != 0)
            continue;
        QDeadlineTimer Deadline(20000);
        while (KernelQueueBytes() != 0 && !Deadline.hasExpired())
            QThread::msleep(1);
        QVERIFY2(KernelQueueBytes() == 0, "the reader left the kernel's buffer full");
    }
    QCOMPARE(Names.size(), 0); // nothing reported outside the event loop
    QTRY_COMPARE_WITH_TIMEOUT(Names.size(), Count, 20000);
#endif
}

// Servers may be missing from a scan whose queue overflowed: the log says so,
// where a window without a console has someone to read it.
void TestAlohaUDPLab::aFullReceiveQueueIsWrittenToTheLog() {
    TAlohaUDP Workstation(false);
    Workstation.PortConfig(QStringLiteral("ReceiveQueue=2000"));
    QSet<QString> Names;
    Workstation.SetOnFindServerResponseReceived(
        [&](TAlohaUDP*, const QString& Name, const QString&, qint32) { Names.insert(Name); });
    const TLogTail Log(Workstation);
    QVERIFY(Workstation.StartCommunication());
    QUdpSocket Remote;
    constexpr int Count = 100;
    for (int I = 0; I < Count; ++I)
        Remote.writeDatagram(BuildFindServerResponseMessage(QStringLiteral("quillory"),
                                                            QStringLiteral("SRV-%1").arg(I),
                                                            LabAddress, 15350)
                                 .toLatin1(),
                             QHostAddress(LabAddress), AlohaPort);
    // Busy: the port's reader queues what fits meanwhile.
    QThread::msleep(300);
    QTRY_VERIFY(!Names.isEmpty());
    QVERIFY(Names.size() < Count);
    const TEntry Warning{QStringLiteral("Warning"),
                         QStringLiteral("Datagrams dropped: the receive queue is full (2000 bytes)")};
    QCOMPARE(Log.Entries().count(Warning), 1);
}

LANFINDER_LAB_TEST_MAIN(TestAlohaUDPLab)
#include "tst_alohaudp_lab.moc"
