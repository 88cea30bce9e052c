// The adapter list as a Windows program sees it inside the lab: the lab's LAN and
// nothing of the machine's own network.

#include "HostInfo.h"
#include "platform/host/LocalAddress.h"
#include "platform/host/NetworkInfo.h"

#include <QTest>

#include <cstdio>

class TestWindowsLab : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void adaptersAreTheLabs();
    void localAddress();
    void adapterZeroForTheBroadcast();
};

void TestWindowsLab::initTestCase() {
    QVERIFY2(!qEnvironmentVariable("LANFINDER_NETLAB_ADDRESS").isEmpty(),
             "run inside the lab (scripts/netlab)");
}

// Every IPv4 address is the lab's own or loopback: were the program's wine server
// outside the lab, the machine's adapters would show here instead.
void TestWindowsLab::adaptersAreTheLabs() {
    const QHostAddress Lab(qEnvironmentVariable("LANFINDER_NETLAB_ADDRESS"));
    const QList<TLocalAdapter> Adapters = QueryLocalAdapters();
    bool LabSeen = false;
    for (const TLocalAdapter& Adapter : Adapters) {
        for (const TLocalUnicastAddress& Entry : Adapter.Addresses) {
            if (Entry.Address.protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            QVERIFY2(Entry.Address == Lab || Entry.Address.isLoopback(),
                     qPrintable(Adapter.Name + u' ' + Entry.Address.toString()));
            if (Entry.Address == Lab) {
                LabSeen = true;
                QVERIFY(Adapter.Up && !Adapter.Loopback && !Adapter.ReceiveOnly);
                QVERIFY(Entry.Preferred);
                QCOMPARE(Entry.Netmask.toString(), QStringLiteral("255.255.255.0"));
            } else {
                QVERIFY2(Adapter.Loopback, qPrintable(Adapter.Name));
            }
        }
    }
    QVERIFY2(LabSeen, "the lab's adapter is missing");
}

void TestWindowsLab::localAddress() {
    QCOMPARE(GetLocalIPAddress(), qEnvironmentVariable("LANFINDER_NETLAB_ADDRESS"));
}

void TestWindowsLab::adapterZeroForTheBroadcast() {
    TNetworkInfo Info;
    Info.RefreshData();
    QCOMPARE(Info.AdapterCount(), 1);
    QCOMPARE(Info.IPAddresses(0), QStringList{qEnvironmentVariable("LANFINDER_NETLAB_ADDRESS")});
    QCOMPARE(Info.SubnetMasks(0), QStringList{QStringLiteral("255.255.255.0")});
}

QTEST_GUILESS_MAIN(TestWindowsLab)
#include "tst_windows_lab.moc"
