// The UDP port over real sockets in the network lab (198.18.0.1/24 on lab0):
// ports of this process talk to each other and to plain Qt sockets.
#include "LabTest.h"
#include "platform/base/Errors.h"
#include "platform/net/UdpPort.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <QThread>
#include <QUdpSocket>
#include <memory>
#include <thread>
#include <vector>

namespace {

// The aloha port that every listener binds; TListener shares it by default, so several can open it
// together.
constexpr int AlohaPort = 15350;
// The lab's own address, used as a unicast destination and as the expected sender.
const QString LabAddress = QStringLiteral("198.18.0.1");
const QString LabBroadcast = QStringLiteral("198.18.0.255");
const QString LimitedBroadcast = QStringLiteral("255.255.255.255");

// What one OnDataIn call delivered.
struct TReceived {
    QString Datagram;
    QString SourceAddress;
    int SourcePort = 0;
};

// A port that records what it hears.
struct TListener {
    std::unique_ptr<TUdpPort> Port = std::make_unique<TUdpPort>();
    std::vector<TReceived> Received;

    // Share sets ShareLocalPort=True, which lets two listeners, or a listener and a QUdpSocket,
    // hold one port. The setting, the local port and the handler are all set before Open.
    explicit TListener(int LocalPort = AlohaPort, bool Share = true) {
        if (Share)
            Port->Config(QStringLiteral("ShareLocalPort=True"));
        Port->SetLocalPort(LocalPort);
        Port->SetOnDataIn([this](TDatagramPort* Sender, const QString& Datagram,
                                 const QString& SourceAddress, int SourcePort) {
            // Every delivery must name this port as sender; the lambda captures this, so a
            // TListener must stay where it was built.
            QCOMPARE(Sender, Port.get());
            Received.push_back({Datagram, SourceAddress, SourcePort});
        });
    }
    void Open() { Port->SetActive(true); }
};

// Runs Action and returns the ECommunicationError message, or "(no error)"; other exceptions pass
// through.
QString ErrorOf(const std::function<void()>& Action) {
    try {
        Action();
    } catch (const ECommunicationError& E) {
        return E.Message();
    }
    return QStringLiteral("(no error)");
}

// Runs ip(8) with the arguments; true only when it exits with 0.
bool Ip(const QStringList& Arguments) {
    return QProcess::execute(QStringLiteral("ip"), Arguments) == 0;
}

} // namespace

class TestUdpPort : public QObject {
    Q_OBJECT
private slots:
    void opensClosesAndReopens();
    void refusesBadSettings();
    void broadcastReachesEverySharingPort_data();
    void broadcastReachesEverySharingPort();
    void portHeldWithoutReuseFailsToOpen();
    void sendFailures_data();
    void sendFailures();
    void remoteHostIsResolvedAtOnce_data();
    void remoteHostIsResolvedAtOnce();
    void limitedBroadcastNeedsARoute();
    void textTravelsInTheAnsiCodePage();
    void reportsTheSender();
    void acceptDataFalseDropsInsteadOfQueueing();
    void largeDatagramsAreTurnedAwayUnread_data();
    void largeDatagramsAreTurnedAwayUnread();
    void fullQueueIsToldOncePerOpening();
    void burstArrivesWhole();
    void everyDatagramArrivesWholeAndInOrder();
    void busyHandlerHearsAStreamInOrder();
    void nestedEventLoopInHandlerKeepsOrder();
    void handlerMayCloseThePort();
    void handlerReleasingThePortDoesNotCrash();
};

// Opening or closing twice changes nothing; a closed port hears nothing, and after reopening on
// the same port it hears again.
void TestUdpPort::opensClosesAndReopens() {
    TListener Listener;
    QVERIFY(!Listener.Port->Active());
    QVERIFY(Listener.Port->AcceptData());
    Listener.Open();
    QVERIFY(Listener.Port->Active());
    QCOMPARE(Listener.Port->LocalPort(), AlohaPort);
    Listener.Port->SetActive(true); // opening an open port changes nothing
    QVERIFY(Listener.Port->Active());
    Listener.Port->SetActive(false);
    QVERIFY(!Listener.Port->Active());
    Listener.Port->SetActive(false);

    // Nothing arrives at a closed port, and it opens again on the same port.
    TUdpPort Sender;
    // Local port 0 lets the system pick one, which LocalPort then reports.
    Sender.SetLocalPort(0);
    Sender.SetActive(true);
    QVERIFY(Sender.LocalPort() > 0);
    Sender.SetRemotePort(AlohaPort);
    Sender.SetRemoteHost(LabAddress);
    Sender.Send(QStringLiteral("while closed"));
    // A fixed wait, since the absence of a datagram cannot be awaited otherwise.
    QTest::qWait(100);
    QCOMPARE(Listener.Received.size(), 0u);
    Listener.Open();
    Sender.Send(QStringLiteral("reopened"));
    QTRY_COMPARE(Listener.Received.size(), 1u);
    QCOMPARE(Listener.Received[0].Datagram, QStringLiteral("reopened"));
}

// Config with a bare name reads a setting, and with name=value writes it and echoes it. Refused
// values throw and change nothing, as the final read of True shows.
void TestUdpPort::refusesBadSettings() {
    TUdpPort Port;
    QCOMPARE(Port.Config(QStringLiteral("ShareLocalPort")), QStringLiteral("ShareLocalPort=False"));
    QCOMPARE(Port.Config(QStringLiteral("ShareLocalPort=True")),
             QStringLiteral("ShareLocalPort=True"));
    QCOMPARE(ErrorOf([&] { Port.Config(QStringLiteral("ShareLocalPort=maybe")); }),
             QStringLiteral(
                 "Invalid setting \"ShareLocalPort=maybe\": the value must be True or False"));
    QCOMPARE(ErrorOf([&] { Port.Config(QStringLiteral("TimeToLive=4")); }),
             QStringLiteral("Unknown setting \"TimeToLive=4\""));
    // Ports outside 0 to 65535 are refused, e.g. 65536 and -1.
    QCOMPARE(ErrorOf([&] { Port.SetLocalPort(65536); }),
             QStringLiteral("Invalid port number 65536 (0 to 65535)"));
    QCOMPARE(ErrorOf([&] { Port.SetRemotePort(-1); }),
             QStringLiteral("Invalid port number -1 (0 to 65535)"));
    QCOMPARE(Port.Config(QStringLiteral("ShareLocalPort")), QStringLiteral("ShareLocalPort=True"));
}

void TestUdpPort::broadcastReachesEverySharingPort_data() {
    QTest::addColumn<QString>("Destination");
    QTest::newRow("limited broadcast") << LimitedBroadcast;
    QTest::newRow("subnet broadcast") << LabBroadcast;
}

// Both listeners share 15350; the datagram sent by First reaches Second and First itself.
void TestUdpPort::broadcastReachesEverySharingPort() {
    QFETCH(QString, Destination);
    TListener First;
    TListener Second;
    First.Open();
    Second.Open();
    First.Port->SetRemotePort(AlohaPort);
    First.Port->SetRemoteHost(Destination);
    QCOMPARE(First.Port->RemoteHost(), Destination);
    First.Port->Send(QStringLiteral("hello\r\n"));
    QTRY_COMPARE(Second.Received.size(), 1u);
    QTRY_COMPARE(First.Received.size(), 1u); // the sender hears itself
    QCOMPARE(Second.Received[0].Datagram, QStringLiteral("hello\r\n"));
    QCOMPARE(First.Received[0].Datagram, QStringLiteral("hello\r\n"));
    // The extra wait shows that Second got exactly one copy.
    QTest::qWait(50);
    QCOMPARE(Second.Received.size(), 1u);
}

// A QUdpSocket holding 15350 alone makes a sharing port fail with the system's reason and stay
// closed; once the socket is freed, the port opens.
void TestUdpPort::portHeldWithoutReuseFailsToOpen() {
    QUdpSocket Holder;
    QVERIFY(Holder.bind(QHostAddress::AnyIPv4, AlohaPort, QAbstractSocket::DontShareAddress));
    TListener Listener;
    const QString Reason = ErrorOf([&] { Listener.Open(); });
    // Windows refuses a port held for exclusive use as access to a protected address.
#ifdef Q_OS_WIN
    QCOMPARE(Reason, QStringLiteral("The address is protected"));
#else
    QCOMPARE(Reason, QStringLiteral("The bound address is already in use"));
#endif
    QVERIFY(!Listener.Port->Active());
    Holder.close();
    Listener.Open();
    QVERIFY(Listener.Port->Active());

    // Without the setting the port holds 15350 alone.
    TListener Alone(AlohaPort, false);
    // Without ShareLocalPort the open fails, because Listener, which shares, already holds the
    // port.
    QCOMPARE(ErrorOf([&] { Alone.Open(); }), QStringLiteral("The bound address is already in use"));
}

void TestUdpPort::sendFailures_data() {
    QTest::addColumn<bool>("Open");
    QTest::addColumn<QString>("Host");
    QTest::addColumn<int>("Port");
    QTest::addColumn<QString>("Reason");
    QTest::newRow("closed port") << false << LabBroadcast << AlohaPort << "UDP port is not open";
    // Qt would deliver to the local host instead.
    QTest::newRow("empty host") << true << "" << AlohaPort << "no destination host";
    QTest::newRow("destination port 0") << true << LabBroadcast << 0 << "no destination port";
}

// Each refusal throws before anything is sent, as the empty Received after a wait shows;
// RemoteHost keeps even an empty host.
void TestUdpPort::sendFailures() {
    QFETCH(bool, Open);
    QFETCH(QString, Host);
    QFETCH(int, Port);
    QFETCH(QString, Reason);
    TListener Listener;
    Listener.Port->SetRemotePort(Port);
    Listener.Port->SetRemoteHost(Host);
    QCOMPARE(Listener.Port->RemoteHost(), Host);
    if (Open)
        Listener.Open();
    QCOMPARE(ErrorOf([&] { Listener.Port->Send(QStringLiteral("x")); }), Reason);
    QTest::qWait(50);
    QCOMPARE(Listener.Received.size(), 0u);
}

// An empty Reason marks a host that must be accepted.
void TestUdpPort::remoteHostIsResolvedAtOnce_data() {
    QTest::addColumn<QString>("Host");
    QTest::addColumn<QString>("Reason");
    QTest::newRow("dotted text") << LabAddress << "";
    QTest::newRow("limited broadcast") << LimitedBroadcast << "";
    QTest::newRow("host name from the hosts file") << "localhost"
                                                   << "";
    QTest::newRow("unknown host name") << "no-such-host.invalid"
                                       << "(resolver's reason)";
    QTest::newRow("IPv6 text") << "::1"
                               << "\"::1\" is not an IPv4 address";
}

// SetRemoteHost resolves at once, so a refused host throws there rather than at Send, and the
// previous host, LabBroadcast, stays in place.
void TestUdpPort::remoteHostIsResolvedAtOnce() {
    QFETCH(QString, Host);
    QFETCH(QString, Reason);
    TUdpPort Port;
    Port.SetRemoteHost(LabBroadcast);
    const QString Got = ErrorOf([&] { Port.SetRemoteHost(Host); });
    if (!Reason.isEmpty()) {
        // The resolver's own words vary with the host's set-up.
        if (Reason == QStringLiteral("(resolver's reason)"))
            QVERIFY2(!Got.isEmpty() && Got != QStringLiteral("(no error)"), qPrintable(Got));
        else
            QCOMPARE(Got, Reason);
        QCOMPARE(Port.RemoteHost(), LabBroadcast); // a refused host changes nothing
        return;
    }
    QCOMPARE(Got, QStringLiteral("(no error)"));
    QCOMPARE(Port.RemoteHost(), Host);
}

void TestUdpPort::limitedBroadcastNeedsARoute() {
    SKIP_WITHOUT_LAB_IP();
    TListener Listener;
    Listener.Open();
    Listener.Port->SetRemotePort(AlohaPort);
    QVERIFY(Ip({"route", "del", "default"}));
    Listener.Port->SetRemoteHost(LimitedBroadcast);
    const QString Limited = ErrorOf([&] { Listener.Port->Send(QStringLiteral("limited")); });
    Listener.Port->SetRemoteHost(LabBroadcast);
    const QString Subnet = ErrorOf([&] { Listener.Port->Send(QStringLiteral("subnet")); });
    QVERIFY(Ip({"route", "add", "default", "dev", "lab0"}));
    QCOMPARE(Limited, QStringLiteral("Network is unreachable"));
    QCOMPARE(Subnet, QStringLiteral("(no error)"));
    QTRY_COMPARE(Listener.Received.size(), 1u);
    QCOMPARE(Listener.Received[0].Datagram, QStringLiteral("subnet"));
}

void TestUdpPort::textTravelsInTheAnsiCodePage() {
    // The plain socket shares the port: it sees the raw bytes the port sends and then sends raw
    // bytes to the port.
    QUdpSocket Wire;
    QVERIFY(Wire.bind(QHostAddress::AnyIPv4, AlohaPort,
                      QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint));
    TListener Listener;
    Listener.Open();
    Listener.Port->SetRemotePort(AlohaPort);
    Listener.Port->SetRemoteHost(LabBroadcast);
    const QString Text = QStringLiteral("server_name=Caf\u00e9 \u20ac\u0141\r\n");
    Listener.Port->Send(Text);
    QTRY_VERIFY(Wire.hasPendingDatagrams());
    // é is E9 and € is 80 in Windows-1252; Ł is not in it: "?" in the Unix
    // stand-in table, the code page's best fit on Windows.
#ifdef Q_OS_WIN
    const char Lacking = 'L';
#else
    const char Lacking = '?';
#endif
    QCOMPARE(Wire.receiveDatagram().data(),
             QByteArray("server_name=Caf\xe9 \x80") + Lacking + "\r\n");
    // The listener also hears its own broadcast, decoded from the code page, so Ł comes back as
    // its substitute.
    QTRY_COMPARE(Listener.Received.size(), 1u);
    QCOMPARE(Listener.Received[0].Datagram,
             QStringLiteral("server_name=Caf\u00e9 \u20ac") + QChar::fromLatin1(Lacking) + "\r\n");

    // And bytes from elsewhere are read in the same code page, NUL included.
    Wire.writeDatagram(QByteArray("\xe9\x80\x00z", 4), QHostAddress(LabAddress), AlohaPort);
    QTRY_COMPARE(Listener.Received.size(), 2u);
    // fromUtf16 with a length of 4 keeps the NUL in the expected text.
    QCOMPARE(Listener.Received[1].Datagram, QString::fromUtf16(u"\u00e9\u20ac\u0000z", 4));
}

// Remote binds to the lab address on a port the system picks, so both the reported address and the
// reported port can be checked.
void TestUdpPort::reportsTheSender() {
    QUdpSocket Remote;
    QVERIFY(Remote.bind(QHostAddress(LabAddress), 0));
    TListener Listener;
    Listener.Open();
    Remote.writeDatagram(QByteArray("x"), QHostAddress(LabBroadcast), AlohaPort);
    QTRY_COMPARE(Listener.Received.size(), 1u);
    QCOMPARE(Listener.Received[0].SourceAddress, LabAddress);
    QCOMPARE(Listener.Received[0].SourcePort, int(Remote.localPort()));
}

// With AcceptData false a datagram is dropped, not held back: after AcceptData is set again, only
// "taken" arrives.
void TestUdpPort::acceptDataFalseDropsInsteadOfQueueing() {
    QUdpSocket Remote;
    TListener Listener;
    Listener.Open();
    Listener.Port->SetAcceptData(false);
    QVERIFY(!Listener.Port->AcceptData());
    Remote.writeDatagram(QByteArray("dropped"), QHostAddress(LabAddress), AlohaPort);
    QTest::qWait(100);
    QCOMPARE(Listener.Received.size(), 0u);
    Listener.Port->SetAcceptData(true);
    Remote.writeDatagram(QByteArray("taken"), QHostAddress(LabAddress), AlohaPort);
    QTRY_COMPARE(Listener.Received.size(), 1u);
    // Waits to show that "dropped" is not delivered late.
    QTest::qWait(50);
    QCOMPARE(Listener.Received.size(), 1u);
    QCOMPARE(Listener.Received[0].Datagram, QStringLiteral("taken"));
}

void TestUdpPort::largeDatagramsAreTurnedAwayUnread_data() {
    QTest::addColumn<QString>("Setting");
    QTest::addColumn<int>("Size");
    QTest::addColumn<bool>("Heard");
    QTest::newRow("no limit") << QString() << 9000 << true;
    QTest::newRow("at the limit") << QStringLiteral("LargestDatagram=2048") << 2048 << true;
    QTest::newRow("a byte over") << QStringLiteral("LargestDatagram=2048") << 2049 << false;
    QTest::newRow("the largest IPv4 datagram")
        << QStringLiteral("LargestDatagram=2048") << 65507 << false;
    QTest::newRow("0 lifts the limit") << QStringLiteral("LargestDatagram=0") << 65507 << true;
}

// LargestDatagram=N reports anything larger than N bytes through OnDataDropped and delivers
// nothing of it; 0, or no setting, lifts the limit.
void TestUdpPort::largeDatagramsAreTurnedAwayUnread() {
    QFETCH(QString, Setting);
    QFETCH(int, Size);
    QFETCH(bool, Heard);
    TListener Listener;
    if (!Setting.isEmpty())
        QCOMPARE(Listener.Port->Config(Setting), Setting);
    std::vector<TDatagramPort::TDroppedData> Dropped;
    Listener.Port->SetOnDataDropped(
        [&](TDatagramPort*, const TDatagramPort::TDroppedData& Drop) { Dropped.push_back(Drop); });
    Listener.Open();
    QUdpSocket Remote;
    QVERIFY(Remote.bind(QHostAddress(LabAddress), 0));
    // writeDatagram must take the whole payload, up to 65507 bytes.
    QCOMPARE(Remote.writeDatagram(QByteArray(Size, 'a'), QHostAddress(LabAddress), AlohaPort),
             qint64(Size));
    // The next datagram tells when the first has had its turn.
    Remote.writeDatagram(QByteArray("marker"), QHostAddress(LabAddress), AlohaPort);
    QTRY_VERIFY(!Listener.Received.empty() && Listener.Received.back().Datagram == "marker");
    // If Heard, both the large datagram and the marker arrive; otherwise only the marker, plus one
    // TooLarge drop carrying the size and source.
    QCOMPARE(Listener.Received.size(), Heard ? 2u : 1u);
    QCOMPARE(Dropped.size(), Heard ? 0u : 1u);
    if (!Heard) {
        QCOMPARE(Dropped[0].Reason, TDatagramPort::TDroppedData::TReason::TooLarge);
        QCOMPARE(Dropped[0].Bytes, qint64(Size));
        QCOMPARE(Dropped[0].SourceAddress, LabAddress);
        QCOMPARE(Dropped[0].SourcePort, int(Remote.localPort()));
    }
}

void TestUdpPort::fullQueueIsToldOncePerOpening() {
    // Room for a few datagrams; the rest of a burst that arrives while the
    // owner is busy is dropped, and the owner hears of it once per opening.
    TListener Listener;
    // The drop report's Bytes is later expected to equal this 2000.
    Listener.Port->Config(QStringLiteral("ReceiveQueue=2000"));
    std::vector<TDatagramPort::TDroppedData> Dropped;
    Listener.Port->SetOnDataDropped(
        [&](TDatagramPort*, const TDatagramPort::TDroppedData& Drop) { Dropped.push_back(Drop); });
    QUdpSocket Remote;
    // Two openings of two bursts each. The second burst of an opening adds no report, and
    // reopening allows a new one, so Dropped grows by exactly one per opening.
    for (int Opening = 1; Opening <= 2; ++Opening) {
        Listener.Received.clear();
        Listener.Open();
        for (int Burst = 0; Burst < 2; ++Burst) {
            for (int I = 0; I < 100; ++I)
                Remote.writeDatagram(QByteArray(148, 'b'), QHostAddress(LabAddress), AlohaPort);
            // Busy: the reader thread queues what it can meanwhile.
            QThread::msleep(300);
            QTRY_VERIFY(!Listener.Received.empty());
            QTest::qWait(100);
        }
        // Fewer than the 200 datagrams sent arrived in this opening.
        QVERIFY(Listener.Received.size() < 200u);
        QCOMPARE(Dropped.size(), std::size_t(Opening));
        QCOMPARE(Dropped.back().Reason, TDatagramPort::TDroppedData::TReason::QueueFull);
        QCOMPARE(Dropped.back().Bytes, qint64(2000));
        Listener.Port->SetActive(false);
    }
}

void TestUdpPort::burstArrivesWhole() {
    // All of it lands in the receive buffer before the port reads anything:
    // the buffer must hold it, and one readyRead must take it all.
    constexpr int Count = 2000;
    TListener Listener;
    Listener.Open();
    QUdpSocket Remote;
    // The index appended at the end tells each datagram apart, so the last one can be identified.
    const QByteArray Answer = QByteArray("protocol=aloha\r\napplication=quillory\r\n"
                                         "message_type=find_server_response\r\n"
                                         "server_name=SRV-%1\r\nserver_ip_address=198.18.0.1\r\n");
    for (int I = 0; I < Count; ++I)
        QVERIFY(Remote.writeDatagram(Answer + QByteArray::number(I), QHostAddress(LabAddress),
                                     AlohaPort) > 0);
    // Allows up to 10 s for all 2000; the last one must end in 1999.
    QTRY_COMPARE_WITH_TIMEOUT(Listener.Received.size(), std::size_t(Count), 10000);
    QVERIFY(Listener.Received.back().Datagram.endsWith(QString::number(Count - 1)));
}

void TestUdpPort::everyDatagramArrivesWholeAndInOrder() {
    // Sizes up to the largest IPv4 datagram, more of them than one read takes.
    TListener Listener;
    Listener.Open();
    QUdpSocket Remote;
    // 1472 is the UDP payload of a 1500-byte IPv4 packet, and 1473 is one byte more.
    const int Sizes[] = {1, 148, 1472, 1473, 9000};
    std::vector<QByteArray> Sent;
    for (int I = 0; I < 1500; ++I) {
        // Every 250th datagram (I = 0, 250, …, 1250, six in all) is 65507 bytes; the rest cycle
        // through Sizes.
        const int Size = I % 250 == 0 ? 65507 : Sizes[I % std::size(Sizes)];
        // The index, padded with x or truncated to Size: for I = 1 it is "1xxx…" of 148 bytes, for
        // I = 10 and Size 1 just "1".
        QByteArray Payload = QByteArray::number(I).leftJustified(Size, 'x', true);
        QVERIFY(Remote.writeDatagram(Payload, QHostAddress(LabAddress), AlohaPort) == Size);
        Sent.push_back(std::move(Payload));
    }
    QTRY_COMPARE_WITH_TIMEOUT(Listener.Received.size(), Sent.size(), 10000);
    for (std::size_t I = 0; I < Sent.size(); ++I)
        QCOMPARE(Listener.Received[I].Datagram, QString::fromLatin1(Sent[I]));
}

void TestUdpPort::busyHandlerHearsAStreamInOrder() {
    // While a slow handler is busy, datagrams keep coming, and both the reader
    // thread and the reporting thread read the socket: whichever reads, they
    // are reported in the order they came.
    constexpr int Count = 3000;
    TListener Listener;
    // Replaces TListener's handler; each call busy-waits about 20 µs so the main thread stays
    // occupied.
    Listener.Port->SetOnDataIn([&](TDatagramPort*, const QString& Datagram, const QString&, int) {
        QElapsedTimer Busy;
        Busy.start();
        while (Busy.nsecsElapsed() < 20000) {
        }
        Listener.Received.push_back({Datagram, QString(), 0});
    });
    Listener.Open();
    // Sending from another thread keeps the stream coming while the main thread sits in handlers.
    std::thread Sender([] {
        QUdpSocket Remote;
        for (int I = 0; I < Count; ++I) {
            Remote.writeDatagram(QByteArray::number(I), QHostAddress(LabAddress), AlohaPort);
            if (I % 100 == 99)
                QThread::msleep(1); // in rounds that fit any receive buffer
        }
    });
    // Joins the sender even when a check returns early, so the std::thread is never destroyed
    // while still joinable, which would call std::terminate.
    const auto Join = qScopeGuard([&] { Sender.join(); });
    QTRY_COMPARE_WITH_TIMEOUT(Listener.Received.size(), std::size_t(Count), 20000);
    for (int I = 0; I < Count; ++I)
        QCOMPARE(Listener.Received[std::size_t(I)].Datagram, QString::number(I));
}

void TestUdpPort::nestedEventLoopInHandlerKeepsOrder() {
    // A modal box in a handler runs the event loop, which reads and reports
    // more datagrams before the handler returns.
    TUdpPort Port;
    Port.Config(QStringLiteral("ShareLocalPort=True"));
    Port.SetLocalPort(AlohaPort);
    QUdpSocket Remote;
    QStringList Heard;
    // On "0" the handler sends ten more and runs the event loop for 100 ms. The expected order, 0
    // to 9 then 100 to 109, means datagrams read inside the nested loop still wait behind those
    // already queued.
    Port.SetOnDataIn([&](TDatagramPort*, const QString& Datagram, const QString&, int) {
        Heard << Datagram;
        if (Datagram == QStringLiteral("0")) {
            for (int I = 100; I < 110; ++I)
                Remote.writeDatagram(QByteArray::number(I), QHostAddress(LabAddress), AlohaPort);
            QTest::qWait(100);
        }
    });
    Port.SetActive(true);
    for (int I = 0; I < 10; ++I)
        Remote.writeDatagram(QByteArray::number(I), QHostAddress(LabAddress), AlohaPort);
    QTRY_COMPARE(Heard.size(), 20);
    QStringList Expected;
    for (int I = 0; I < 10; ++I)
        Expected << QString::number(I);
    for (int I = 100; I < 110; ++I)
        Expected << QString::number(I);
    QCOMPARE(Heard, Expected);
}

// The handler closes the port on the first datagram; the other four, already sent, must not reach
// it.
void TestUdpPort::handlerMayCloseThePort() {
    TUdpPort Port;
    Port.Config(QStringLiteral("ShareLocalPort=True"));
    Port.SetLocalPort(AlohaPort);
    int Calls = 0;
    Port.SetOnDataIn([&](TDatagramPort* Sender, const QString&, const QString&, int) {
        ++Calls;
        Sender->SetActive(false);
    });
    Port.SetActive(true);
    QUdpSocket Remote;
    for (int I = 0; I < 5; ++I)
        Remote.writeDatagram(QByteArray("x"), QHostAddress(LabAddress), AlohaPort);
    QTRY_COMPARE(Calls, 1);
    // Waits to confirm that no further call follows the close.
    QTest::qWait(100);
    QCOMPARE(Calls, 1);
    QVERIFY(!Port.Active());

    // Reopening from the handler's aftermath works as ever.
    Port.SetOnDataIn([&](TDatagramPort*, const QString&, const QString&, int) { ++Calls; });
    Port.SetActive(true);
    Remote.writeDatagram(QByteArray("x"), QHostAddress(LabAddress), AlohaPort);
    QTRY_COMPARE(Calls, 2);
}

// The handler destroys the very port that calls it; the test checks that this returns without a
// crash and that no further handler runs.
void TestUdpPort::handlerReleasingThePortDoesNotCrash() {
    auto Port = std::make_unique<TUdpPort>();
    Port->SetLocalPort(AlohaPort);
    int Calls = 0;
    Port->SetOnDataIn([&](TDatagramPort*, const QString&, const QString&, int) {
        ++Calls;
        Port.reset();
    });
    Port->SetActive(true);
    QUdpSocket Remote;
    for (int I = 0; I < 3; ++I)
        Remote.writeDatagram(QByteArray("x"), QHostAddress(LabAddress), AlohaPort);
    // Port is null once the handler has run.
    QTRY_VERIFY(!Port);
    QTest::qWait(100);
    QCOMPARE(Calls, 1);
}

// Inside the lab, runs every slot above through QTest.
LANFINDER_LAB_TEST_MAIN(TestUdpPort)
#include "tst_udpport.moc"
