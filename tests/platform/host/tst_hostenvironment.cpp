// The computer name: the rule that shortens a host name, and this host's own.

#include "TestedSystem.h"
#include "platform/host/HostEnvironment.h"

#include <QSysInfo>
#include <QTest>

// Checks the shortening rule on plain strings, and then that this host's name is that rule applied
// to Qt's host name.
class TestHostEnvironment : public QObject {
    Q_OBJECT

private slots:
    void shortComputerName_data();
    void shortComputerName();
    void computerNameOfThisHost();
};

void TestHostEnvironment::shortComputerName_data() {
    QTest::addColumn<QString>("HostName");
    QTest::addColumn<QString>("Expected");

    QTest::newRow("short name") << "SRV-ONE"
                                << "SRV-ONE";
    QTest::newRow("case unchanged") << "MixedCase"
                                    << "MixedCase";
    QTest::newRow("domain cut off") << "build7.lab.example.com"
                                    << "build7";
    QTest::newRow("exactly 15") << "ABCDEFGHIJKLMNO"
                                << "ABCDEFGHIJKLMNO";
    // The domain is cut first, leaving the 24 characters "workstation-accounting-2", and then only
    // the first 15 are kept.
    QTest::newRow("long DNS name becomes 15 characters") << "workstation-accounting-2.example.com"
                                                         << "workstation-acc";
    QTest::newRow("empty") << ""
                           << "";
    // Everything before the first point is the name, and here that is nothing.
    QTest::newRow("leading point") << ".local"
                                   << "";
    QTest::newRow("the kernel's placeholder for no name") << "(none)"
                                                          << "";
    // 14 letters plus one emoji make 16 UTF-16 units; a cut at 15 would keep half of the surrogate
    // pair, so the whole character goes and 14 letters remain.
    QTest::newRow("surrogate pair not split")
        << QString("ABCDEFGHIJKLMN") + QString::fromUtf8("\U0001F600") << "ABCDEFGHIJKLMN";
}

void TestHostEnvironment::shortComputerName() {
    QFETCH(QString, HostName);
    QFETCH(QString, Expected);
    QCOMPARE(ShortComputerName(HostName), Expected);
}

void TestHostEnvironment::computerNameOfThisHost() {
    const QString Name = THostEnvironment().ComputerName();
    // The name the object reports must be the pure rule's result on the system's host name, passed
    // through ReportedComputerName.
    QCOMPARE(Name, ReportedComputerName(ShortComputerName(QSysInfo::machineHostName())));
    QVERIFY(Name.size() <= 15);
}

QTEST_GUILESS_MAIN(TestHostEnvironment)
#include "tst_hostenvironment.moc"
