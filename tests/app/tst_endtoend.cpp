// One whole scan as a user sees it, inside the network lab: the real window and
// endpoint, two "aloha serve" hosts, the real one-second timer.

#include "LabScan.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

// Runs one whole scan against two lab servers. FState holds the log home for the whole run.
// FServers is started inside the test and stopped in cleanupTestCase.
class TestEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void fullScanListsBothServers();
    void cleanupTestCase();

private:
    // Temporary folder that is removed along with the test object; initTestCase points the
    // activity logs at it.
    QTemporaryDir FState;
    // Stopped in cleanupTestCase, which Qt Test still runs after a failed check, so the servers do
    // not outlive the run.
    labscan::TServerHosts FServers;
};

void TestEndToEnd::initTestCase() {
    // An empty answer means the lab can be used; any other text becomes the failure message.
    QVERIFY2(LabAlohaProblem().isEmpty(), qPrintable(LabAlohaProblem()));
    QVERIFY(FState.isValid());
    // The window's and the servers' activity logs go to a throw-away folder.
    UseLogHome(FState.path());
}

void TestEndToEnd::fullScanListsBothServers() {
    // Up once both have greeted the lab.
    QVERIFY(FServers.Start({QStringLiteral("SRV-ONE"), QStringLiteral("SRV-TWO")}));

    TBoxWatcher Boxes;
    TfrmMain Form;
    Form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Form));

    QElapsedTimer Clock;
    qint64 BoxAfter = -1;
    QStringList RowsAtBox;
    // Runs when the completion box opens, so the rows and the elapsed time are captured at that
    // moment, not after the box closes.
    Boxes.Expect([&](QMessageBox*) {
        BoxAfter = Clock.elapsed();
        for (int Row = 0; Row < Form.grdServers->RowCount(); ++Row)
            RowsAtBox << Form.grdServers->Cell(Row, 0) + '|' + Form.grdServers->Cell(Row, 1) + '|' +
                             Form.grdServers->Cell(Row, 2);
    });
    // Started just before the click, so BoxAfter counts from the press of Scan.
    Clock.start();
    QTest::mouseClick(Form.btnScan, Qt::LeftButton);
    // Both rows must show within 2 s, long before the scan ends.
    QTRY_COMPARE_WITH_TIMEOUT(Form.grdServers->RowCount(), 2, 2000);
    // A 40 s limit leaves room over the roughly 31 s scan.
    QTRY_VERIFY_WITH_TIMEOUT(BoxAfter >= 0, 40000);
    qInfo("completion box after %lld ms", BoxAfter);

    // Sorted because the two servers may answer in either order.
    RowsAtBox.sort();
    QCOMPARE(RowsAtBox, (QStringList{"SRV-ONE|198.18.0.1|15350", "SRV-TWO|198.18.0.1|15350"}));
    QCOMPARE(Boxes.Seen().size(), 1);
    QCOMPARE(Boxes.Seen()[0].Title, QStringLiteral("Information"));
    QCOMPARE(Boxes.Seen()[0].Text, QStringLiteral("Server scan has completed."));
    // 31 ticks of a coarse 1000 ms timer.
    QVERIFY2(BoxAfter > 29500 && BoxAfter < 34000, qPrintable(QString::number(BoxAfter)));
    QCOMPARE(Form.Aloha(), nullptr);
    QVERIFY(Form.btnScan->isEnabled());

    const QDir Logs(
        FState.filePath(QStringLiteral("Ternwick Software/Quillory 5/WorkstationLogs")));
    const QStringList Files = Logs.entryList({QStringLiteral("Aloha-*.logfile")}, QDir::Files);
    QCOMPARE(Files.size(), 1);
    // Exactly one log file, named with three digit groups.
    QVERIFY(QRegularExpression(QStringLiteral("^Aloha-\\d{4}-\\d{2}-\\d{2}\\.logfile$"))
                .match(Files[0])
                .hasMatch());
    QFile Log(Logs.filePath(Files[0]));
    QVERIFY(Log.open(QIODevice::ReadOnly));
    const QString Text = AnsiDecode(Log.readAll());
    // One find request goes out on the limited broadcast address and one on the lab subnet's.
    QVERIFY2(Text.contains(QStringLiteral("Broadcasting on 255.255.255.255;")), qPrintable(Text));
    QVERIFY2(Text.contains(QStringLiteral("Broadcasting on 198.18.0.255;")), qPrintable(Text));
}

void TestEndToEnd::cleanupTestCase() {
    FServers.Stop();
}

LANFINDER_LAB_WIDGETS_TEST_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
