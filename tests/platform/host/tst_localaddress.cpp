// The one rule for the adapter whose address counts, on plain adapter lists.

#include "platform/host/LocalAddress.h"

#include <QHostAddress>
#include <QTest>

// Lets a list of adapters be a QTest column and be fetched with QFETCH.
Q_DECLARE_METATYPE(QList<TLocalAdapter>)

namespace {

// Builds an adapter with only a name and addresses set; rows change the Loopback, Up or
// ReceiveOnly flags on the returned copy.
TLocalAdapter Adapter(const QString& Name, QList<TLocalUnicastAddress> Addresses) {
    TLocalAdapter a;
    a.Name = Name;
    a.Addresses = std::move(Addresses);
    return a;
}

// The third member marks the address as preferred; the mask is left empty.
TLocalUnicastAddress Preferred(const char* Text) {
    return {QHostAddress(QString(Text)), {}, true};
}
TLocalUnicastAddress NotPreferred(const char* Text) {
    return {QHostAddress(QString(Text)), {}, false};
}

} // namespace

class TestLocalAddress : public QObject {
    Q_OBJECT

private slots:
    void localAddressRule_data();
    void localAddressRule();
};

void TestLocalAddress::localAddressRule_data() {
    QTest::addColumn<QList<TLocalAdapter>>("Adapters");
    QTest::addColumn<QString>("Expected");

    // The loopback adapter holds both an IPv4 and an IPv6 address, and both are preferred, so only
    // its Loopback flag can keep it from winning.
    TLocalAdapter Loopback = Adapter("lo", {Preferred("127.0.0.1"), Preferred("::1")});
    Loopback.Loopback = true;
    // The IPv6 link-local address comes first, so rows using Lan show that the IPv4 address after
    // it is the one picked.
    const TLocalAdapter Lan = Adapter("eth0", {Preferred("fe80::1"), Preferred("192.168.1.20")});
    const TLocalAdapter Wifi = Adapter("wlan0", {Preferred("10.0.0.7")});

    QTest::newRow("no adapters") << QList<TLocalAdapter>{} << "";
    QTest::newRow("loopback only") << QList{Loopback} << "";
    // An adapter that is up but has only IPv6 addresses gives no IPv4 address, so the result is
    // empty.
    QTest::newRow("IPv6 only") << QList{Loopback, Adapter("eth0", {Preferred("fe80::1"),
                                                                   Preferred("2001:db8::5")})}
                               << "";
    QTest::newRow("two adapters: the first in system order wins")
        << QList{Loopback, Wifi, Lan} << "10.0.0.7";
    QTest::newRow("IPv4 after IPv6 on one adapter") << QList{Loopback, Lan} << "192.168.1.20";
    QTest::newRow("an address not yet preferred is passed over")
        << QList{Adapter("eth0", {NotPreferred("192.168.1.99"), Preferred("192.168.1.20")})}
        << "192.168.1.20";
    QTest::newRow("an adapter with no preferred address is passed over")
        << QList{Adapter("eth0", {NotPreferred("192.168.1.99")}), Wifi} << "10.0.0.7";

    // Down and ReceiveOnly are copies of Wifi with one flag changed, so that flag is the only
    // thing that can make them lose to Lan.
    TLocalAdapter Down = Wifi;
    Down.Up = false;
    QTest::newRow("a down adapter is skipped") << QList{Down, Lan} << "192.168.1.20";
    TLocalAdapter ReceiveOnly = Wifi;
    ReceiveOnly.ReceiveOnly = true;
    QTest::newRow("a receive-only adapter is skipped") << QList{ReceiveOnly, Lan} << "192.168.1.20";
    // Lan comes first here, so the row shows that a loopback adapter placed after a real one does
    // not displace it.
    QTest::newRow("loopback address on a loopback adapter after a real one")
        << QList{Lan, Loopback} << "192.168.1.20";
}

void TestLocalAddress::localAddressRule() {
    QFETCH(QList<TLocalAdapter>, Adapters);
    QFETCH(QString, Expected);
    QCOMPARE(PickLocalIPv4Address(Adapters), Expected);
}

QTEST_APPLESS_MAIN(TestLocalAddress)
#include "tst_localaddress.moc"
