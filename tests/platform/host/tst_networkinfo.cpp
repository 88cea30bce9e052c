// Which interface counts as adapter 0, as a rule over plain values, and what
// the lab's interfaces give.
#include "LabTest.h"
#include "platform/base/Errors.h"
#include "platform/host/NetworkInfo.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

// Lets a list of adapters be a QTest column, as in the other host tests.
Q_DECLARE_METATYPE(QList<TLocalAdapter>)

namespace {
TLocalAdapter Adapter(const QString& Name, QList<TLocalUnicastAddress> Addresses) {
    TLocalAdapter Result;
    Result.Name = Name;
    Result.Addresses = std::move(Addresses);
    return Result;
}
// Builds a preferred IPv4 address whose mask defaults to a /24.
TLocalUnicastAddress IPv4(const char* Address, const char* Mask = "255.255.255.0") {
    return {QHostAddress(QString::fromLatin1(Address)), QHostAddress(QString::fromLatin1(Mask)), true};
}
// QProcess::execute returns -2 when ip cannot be started and -1 when it crashes, so either case
// counts as false, just like a nonzero exit.
bool Ip(const QStringList& Arguments) {
    return QProcess::execute(QStringLiteral("ip"), Arguments) == 0;
}
} // namespace

// Rule rows give fixed adapter lists through SetAdapters, while the lab tests read the machine's
// own interfaces through RefreshData.
class TestNetworkInfo : public QObject {
    Q_OBJECT
private slots:
    void firstAdapterIsChosen_data();
    void firstAdapterIsChosen();
    void readsTheLab();
    void secondAddressIsListed();
    void missingAdapterRaises();
};

void TestNetworkInfo::firstAdapterIsChosen_data() {
    QTest::addColumn<QList<TLocalAdapter>>("Adapters");
    QTest::addColumn<QStringList>("Adapter0");
    QTest::addColumn<QStringList>("Masks0");
    QTest::addColumn<QString>("LocalAddress");
    TLocalAdapter Loopback = Adapter("lo", {IPv4("127.0.0.1", "255.0.0.0")});
    Loopback.Loopback = true;
    const TLocalAdapter Ipv6Only = Adapter("lab1", {{QHostAddress("fe80::1"), {}, true}});
    TLocalAdapter NoCarrier = Adapter("eth0", {IPv4("198.18.0.1")});
    NoCarrier.Up = false;
    // The copy of NoCarrier is set up again, so being receive-only is its only difference from
    // Lan.
    TLocalAdapter ReceiveOnly = NoCarrier;
    ReceiveOnly.Up = true;
    ReceiveOnly.ReceiveOnly = true;
    TLocalAdapter Tentative = Adapter("eth2", {IPv4("10.0.0.9")});
    // The adapter's single address is marked as not yet preferred, leaving it with no usable
    // address.
    Tentative.Addresses[0].Preferred = false;
    const TLocalAdapter Lan = Adapter("eth1", {IPv4("198.18.1.1", "255.255.0.0")});
    const TLocalAdapter Wlan = Adapter("wlan0", {IPv4("192.168.1.20")});
    const TLocalAdapter TwoAddresses =
        Adapter("eth3", {IPv4("198.18.0.1"), IPv4("198.18.1.7", "255.255.0.0")});

    QTest::newRow("loopback and IPv6-only adapters are passed over")
        << QList{Loopback, Ipv6Only, Lan} << QStringList{"198.18.1.1"}
        << QStringList{"255.255.0.0"} << "198.18.1.1";
    // Address and broadcast from one adapter: never announce one subnet and
    // broadcast to another.
    QTest::newRow("an adapter without carrier counts for neither")
        << QList{NoCarrier, Lan} << QStringList{"198.18.1.1"} << QStringList{"255.255.0.0"}
        << "198.18.1.1";
    QTest::newRow("a receive-only adapter counts for neither")
        << QList{ReceiveOnly, Lan} << QStringList{"198.18.1.1"} << QStringList{"255.255.0.0"}
        << "198.18.1.1";
    QTest::newRow("an adapter whose only address is not yet preferred counts for neither")
        << QList{Tentative, Lan} << QStringList{"198.18.1.1"} << QStringList{"255.255.0.0"}
        << "198.18.1.1";
    QTest::newRow("the system's order decides") << QList{Wlan, Lan} << QStringList{"192.168.1.20"}
                                                << QStringList{"255.255.255.0"} << "192.168.1.20";
    // Adapter 0 lists every IPv4 address, each with its own mask in the same order, while the
    // local address is only the first of them.
    QTest::newRow("every address of adapter 0, the first one announced")
        << QList{TwoAddresses} << QStringList{"198.18.0.1", "198.18.1.7"}
        << QStringList{"255.255.255.0", "255.255.0.0"} << "198.18.0.1";
    QTest::newRow("only loopback: no adapter")
        << QList{Loopback} << QStringList{} << QStringList{} << "";
    QTest::newRow("nothing at all") << QList<TLocalAdapter>{} << QStringList{} << QStringList{}
                                    << "";
}

// Gives the same list both to TNetworkInfo and to PickLocalIPv4Address; in every row that has an
// adapter 0, its first address equals the local address.
void TestNetworkInfo::firstAdapterIsChosen() {
    QFETCH(QList<TLocalAdapter>, Adapters);
    QFETCH(QStringList, Adapter0);
    QFETCH(QStringList, Masks0);
    QFETCH(QString, LocalAddress);
    TNetworkInfo Info;
    Info.SetAdapters(Adapters);
    // Addresses are only asked for when an adapter is expected, since asking for an adapter that
    // is missing throws EOSError.
    QCOMPARE(Info.AdapterCount() > 0, !Adapter0.isEmpty());
    if (!Adapter0.isEmpty()) {
        QCOMPARE(Info.IPAddresses(0), Adapter0);
        QCOMPARE(Info.SubnetMasks(0), Masks0);
    }
    QCOMPARE(PickLocalIPv4Address(Adapters), LocalAddress);
}

void TestNetworkInfo::readsTheLab() {
    // lab1 comes before lab0 in index order but has only an IPv6 address.
    TNetworkInfo Info;
    Info.RefreshData();
    // Exactly one adapter: the lab's other interface holds only IPv6 and must not count.
    QCOMPARE(Info.AdapterCount(), 1);
    QCOMPARE(Info.IPAddresses(0), QStringList{"198.18.0.1"});
    QCOMPARE(Info.SubnetMasks(0), QStringList{"255.255.255.0"});
}

void TestNetworkInfo::secondAddressIsListed() {
    SKIP_WITHOUT_LAB_IP();
    TNetworkInfo Info;
    // The extra /16 address is removed again before anything is compared, so a failing comparison,
    // which returns at once, cannot leave it on lab0.
    QVERIFY(Ip({"addr", "add", "198.18.1.7/16", "dev", "lab0"}));
    Info.RefreshData();
    QVERIFY(Ip({"addr", "del", "198.18.1.7/16", "dev", "lab0"}));
    // The result still holds the address after its removal, because the data is only the snapshot
    // taken by RefreshData.
    QCOMPARE(Info.IPAddresses(0), (QStringList{"198.18.0.1", "198.18.1.7"}));
    QCOMPARE(Info.SubnetMasks(0), (QStringList{"255.255.255.0", "255.255.0.0"}));
    // Read afresh only when asked.
    Info.RefreshData();
    QCOMPARE(Info.IPAddresses(0), QStringList{"198.18.0.1"});
}

void TestNetworkInfo::missingAdapterRaises() {
    TNetworkInfo Info;
    // The adapter list stays empty until RefreshData is called.
    QCOMPARE(Info.AdapterCount(), 0); // nothing until the first refresh
    Info.RefreshData();
    try {
        Info.IPAddresses(1);
        QFAIL("no error for adapter 1");
    } catch (const EOSError& E) {
        // The message names the index asked for and the number of adapters that have an IPv4
        // address.
        QCOMPARE(E.Message(),
                 QStringLiteral("No network adapter 1 (1 adapters with an IPv4 address)"));
    }
    // A negative index throws as well, and SubnetMasks checks its index just as IPAddresses does.
    QVERIFY_THROWS_EXCEPTION(EOSError, Info.SubnetMasks(-1));
}

LANFINDER_LAB_TEST_MAIN(TestNetworkInfo)
#include "tst_networkinfo.moc"
