// Scans with the real window and the real endpoint on a fake LAN: no socket is
// opened, so this runs anywhere. Server reports arrive through the fake port
// from the event loop, as real datagrams would; ticks are driven by calling the
// timer's handler, so no test waits 31 seconds. A scan over real sockets is
// tst_endtoend's, in the network lab.

#include "AlohaMessages.h"
#include "AlohaUDP.h"
#include "BoxWatcher.h"
#include "EndpointLog.h"
#include "FakeWindow.h"
#include "LogHome.h"
#include "Main.h"
#include "platform/base/AnsiCodePage.h"
#include "platform/widgets/CircularGauge.h"
#include "platform/widgets/FlatButton.h"
#include "platform/widgets/ListGrid.h"
#include "platform/widgets/SpokenLine.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString Application = QStringLiteral("quillory");
const QString Scanning = QStringLiteral("Scanning for Quillory 5 Servers on your network...");
const QString NoneFound = QStringLiteral("No Quillory Servers were found on this network.");
const QString Completed = QStringLiteral("Server scan has completed.");

// A window whose endpoint can't start: naming a host that can't be resolved
// makes StartCommunication raise before the port is opened.
class TFailingStartMain : public TFakeNetworkMain {
public:
    explicit TFailingStartMain(TFakeLan& Lan) : TFakeNetworkMain(Lan) {
        OnCreateAloha = [](TAlohaUDP& Aloha) {
            Aloha.SetRemoteHost(QStringLiteral("no-such-host.invalid"));
        };
    }
};

// The find requests the scans sent, one per destination.
int FindRequests(const TFakeLan& Lan) {
    int N = 0;
    for (const TFakeLan::TSent& Sent : Lan.Sent()) {
        const auto Message = DecodeMessage(Sent.Text, Application);
        N += Message && Message->Kind == TAlohaMessageKind::FindServer;
    }
    return N;
}

QStringList Rows(const TfrmMain& Form) {
    QStringList Result;
    for (int Row = 0; Row < Form.grdServers->RowCount(); ++Row)
        Result << Form.grdServers->Cell(Row, 0) + '|' + Form.grdServers->Cell(Row, 1) + '|' +
                      Form.grdServers->Cell(Row, 2);
    return Result;
}

// The remaining ticks down to 0 by hand, checking the gauge on the way. It starts
// from wherever the scan is, in case the real timer got a tick in first.
bool CountDown(TfrmMain& Form) {
    while (Form.Counter() > 0) {
        const int Before = Form.Counter();
        Form.tmrScanTimer(Form.tmrScan);
        if (Form.Counter() != Before - 1 || Form.ProgressCircle->Value() != Before - 1 ||
            Form.ProgressCircle->isHidden() || !Form.Aloha())
            return false;
    }
    return Form.ProgressCircle->Value() == 0 && Form.ProgressCircle->isVisible();
}

// The 31st tick, with its box closed by the watcher.
void Complete(TfrmMain& Form, TBoxWatcher& Boxes) {
    Boxes.Expect();
    Form.tmrScanTimer(Form.tmrScan);
}

} // namespace

class TestScanCycle : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void scanStartsCountsDownAndCompletes();
    void reportsDuringScansAndAfter();
    void emptyListTextsAcrossScans();
    void exitDuringScan();
    void errorBoxKeepsTheScanGoing();
    void aLateTickCountsEverySecondGone();
    void theListHoldsAtMostMostServers();
    void anotherServerByAListedNameIsPointedOut();
    void portThatCannotOpenIsTold();
    void unwritableLogIsToldOnce();
    void scanIsSpoken();

private:
    void SendAnnounce(const QString& Name, const QString& Address, qint32 Port) {
        FLan->Deliver(BuildServerAnnounceMessage(Application, Address, Port, Name));
    }
    void SendFindResponse(const QString& Name, const QString& Address, qint32 Port) {
        FLan->Deliver(BuildFindServerResponseMessage(Application, Name, Address, Port));
    }

    QTemporaryDir FState;
    std::unique_ptr<TFakeLan> FLan;
};

void TestScanCycle::initTestCase() {
    QVERIFY(FState.isValid());
    // The endpoint's activity log goes to a throw-away folder.
    UseLogHome(FState.path());
}

void TestScanCycle::init() {
    FLan = std::make_unique<TFakeLan>();
    // The LAN echoes nothing back: only the test's reports arrive.
    FLan->SetEcho(false);
}

void TestScanCycle::scanStartsCountsDownAndCompletes() {
    TBoxWatcher Boxes;
    TFakeNetworkMain Form(*FLan);
    Form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Form));

    QTest::mouseClick(Form.btnScan, Qt::LeftButton);
    QVERIFY(Form.Aloha());
    QCOMPARE(Form.Counter(), 30);
    QVERIFY(!Form.btnScan->isEnabled());
    QVERIFY(Form.btnExit->isEnabled());
    QCOMPARE(Form.grdServers->EmptyText(), Scanning);
    QVERIFY(Form.ProgressCircle->isVisible());
    QCOMPARE(Form.ProgressCircle->Value(), 30);
    QVERIFY(Form.tmrScan->isActive());
    QCOMPARE(Form.tmrScan->interval(), 1000);
    QVERIFY(QGuiApplication::overrideCursor());
    QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // One find request, to the limited and to the subnet broadcast address.
    QCOMPARE(FindRequests(*FLan), 2);
    QCOMPARE(FLan->SentHosts(), (QStringList{"255.255.255.255", "198.18.0.255"}));
    QCOMPARE(FLan->OpenPorts(), 1);

    QVERIFY(CountDown(Form));
    QVERIFY(Form.tmrScan->isActive());
    QVERIFY(Boxes.Seen().isEmpty());

    Complete(Form, Boxes);
    QCOMPARE(Boxes.Seen().size(), 1);
    QCOMPARE(Boxes.Seen()[0].Title, QStringLiteral("Information"));
    QCOMPARE(Boxes.Seen()[0].Text, Completed);
    QCOMPARE(Boxes.Seen()[0].Icon, QMessageBox::Information);
    QCOMPARE(Form.Aloha(), nullptr);
    QVERIFY(!Form.tmrScan->isActive());
    QVERIFY(Form.btnScan->isEnabled());
    QVERIFY(Form.ProgressCircle->isHidden());
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    QCOMPARE(Form.grdServers->EmptyText(), NoneFound);
    QCOMPARE(FindRequests(*FLan), 2);
    // The released endpoint's port is closed.
    QCOMPARE(FLan->OpenPorts(), 0);
}

void TestScanCycle::reportsDuringScansAndAfter() {
    TBoxWatcher Boxes;
    TFakeNetworkMain Form(*FLan);
    Form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Form));

    QTest::mouseClick(Form.btnScan, Qt::LeftButton);
    SendFindResponse("SRV-ONE", "198.18.0.2", 15350);
    SendAnnounce("SRV-ONE", "198.18.0.2", 15350);
    SendAnnounce("srv-one", "198.18.0.3", 0);
    SendFindResponse("SRV-TWO", "198.18.0.4", -1);
    SendAnnounce("SRV-TWO", "198.18.0.5", 1);
    QTRY_COMPARE(Rows(Form), (QStringList{"SRV-ONE|198.18.0.2|15350", "srv-one|198.18.0.3|0",
                                          "SRV-TWO|198.18.0.4|-1"}));
    QVERIFY(CountDown(Form));
    Complete(Form, Boxes);
    QCOMPARE(Form.grdServers->EmptyText(), Scanning);

    // The released endpoint hears nothing more.
    SendAnnounce("SRV-LATE", "198.18.0.6", 1);
    QTest::qWait(200);
    QCOMPARE(Form.grdServers->RowCount(), 3);

    // A second scan starts from 30 again and keeps the first scan's rows, even
    // when a known server now reports another address.
    QTest::mouseClick(Form.btnScan, Qt::LeftButton);
    QCOMPARE(Form.ProgressCircle->Value(), 30);
    QCOMPARE(Form.Counter(), 30);
    SendAnnounce("SRV-ONE", "198.18.0.99", 99);
    SendAnnounce("SRV-THREE", "198.18.0.7", 15350);
    QTRY_COMPARE(Form.grdServers->RowCount(), 4);
    QVERIFY(CountDown(Form));
    Complete(Form, Boxes);
    QCOMPARE(Rows(Form), (QStringList{"SRV-ONE|198.18.0.2|15350", "srv-one|198.18.0.3|0",
                                      "SRV-TWO|198.18.0.4|-1", "SRV-THREE|198.18.0.7|15350"}));
    QCOMPARE(Boxes.Seen().size(), 2);
}

void TestScanCycle::emptyListTextsAcrossScans() {
    TBoxWatcher Boxes;
    TFakeNetworkMain Form(*FLan);
    Form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Form));

    QTest::mouseClick(Form.btnScan, Qt::LeftButton);
    QVERIFY(CountDown(Form));
    Complete(Form, Boxes);
    QCOMPARE(Form.grdServers->EmptyText(), NoneFound);

    QTest::mouseClick(Form.btnScan, Qt::LeftButton);
    QCOMPARE(Form.grdServers->EmptyText(), Scanning);
    SendAnnounce("SRV-ONE", "198.18.0.2", 15350);
    QTRY_COMPARE(Form.grdServers->RowCount(), 1);
    QVERIFY(CountDown(Form));
    Complete(Form, Boxes);

    // Nothing answers now, but the earlier row stays and no "none found" text is set.
    QTest::mouseClick(Form.btnScan, Qt::LeftButton);
    QVERIFY(CountDown(Form));
    Complete(Form, Boxes);
    QCOMPARE(Form.grdServers->RowCount(), 1);
    QCOMPARE(Form.grdServers->EmptyText(), Scanning);
    QCOMPARE(Boxes.Seen().size(), 3);
}

void TestScanCycle::exitDuringScan() {
    TBoxWatcher Boxes;
    auto Form = std::make_unique<TFakeNetworkMain>(*FLan);
    Form->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form.get()));
    QTest::mouseClick(Form->btnScan, Qt::LeftButton);
    Form->tmrScanTimer(Form->tmrScan);
    QVERIFY(Form->Aloha());

    QTest::mouseClick(Form->btnExit, Qt::LeftButton);
    QVERIFY(!Form->isVisible());
    Form.reset(); // what the program does once its loop has ended
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    QTest::qWait(1500); // a tick's worth: no completion box turns up later
    QVERIFY(Boxes.Seen().isEmpty());
}

void TestScanCycle::errorBoxKeepsTheScanGoing() {
    TBoxWatcher Boxes;
    TFailingStartMain Form(*FLan);
    Form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Form));

    int GaugeWhileErrorOpen = -1;
    bool EndpointGoneInsideBox = false;
    bool ScanEnabledInsideBox = false;
    Boxes.Expect([&](QMessageBox*) {
        // The real timer goes on ticking inside the box's own loop...
        (void)QTest::qWaitFor([&] { return Form.ProgressCircle->Value() < 30; }, 3000);
        GaugeWhileErrorOpen = Form.ProgressCircle->Value();
        // ...and a box left open past the 31st tick sees the scan complete in it.
        while (Form.Counter() > 0)
            Form.tmrScanTimer(Form.tmrScan);
        Boxes.Expect();
        Form.tmrScanTimer(Form.tmrScan);
        EndpointGoneInsideBox = Form.Aloha() == nullptr;
        ScanEnabledInsideBox = Form.btnScan->isEnabled();
    });
    QTest::mouseClick(Form.btnScan, Qt::LeftButton);

    QCOMPARE(Boxes.Pending(), 0);
    QCOMPARE(Boxes.Seen().size(), 2);
    QCOMPARE(Boxes.Seen()[0].Title, QStringLiteral("Error"));
    QCOMPARE(Boxes.Seen()[0].Icon, QMessageBox::Critical);
    QVERIFY(!Boxes.Seen()[0].Text.isEmpty());
    QCOMPARE(Boxes.Seen()[1].Title, QStringLiteral("Information"));
    QCOMPARE(Boxes.Seen()[1].Text, Completed);
    QCOMPARE(GaugeWhileErrorOpen, 29);
    QVERIFY(EndpointGoneInsideBox);
    QVERIFY(ScanEnabledInsideBox);

    QCOMPARE(Form.Aloha(), nullptr);
    QVERIFY(!Form.tmrScan->isActive());
    QCOMPARE(Form.grdServers->EmptyText(), NoneFound);
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    QCOMPARE(FindRequests(*FLan), 0);
    QCOMPARE(FLan->OpenPorts(), 0);
}


// A thread kept busy for two seconds delivers one late tick: it counts both.
void TestScanCycle::aLateTickCountsEverySecondGone() {
    TBoxWatcher Boxes;
    TFakeNetworkMain Form(*FLan);
    Form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Form));
    QTest::mouseClick(Form.btnScan, Qt::LeftButton);
    QTest::qSleep(2100);
    Form.tmrScanTimer(Form.tmrScan);
    QCOMPARE(Form.Counter(), 28);
    QCOMPARE(Form.ProgressCircle->Value(), 28);
    QVERIFY(Form.Aloha());
    Form.close();
}

// Past the cap a new name is not listed, and the log says so once; names
// already listed are still recognised.
void TestScanCycle::theListHoldsAtMostMostServers() {
    TBoxWatcher Boxes;
    TFakeNetworkMain Form(*FLan);
    Form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Form));
    QTest::mouseClick(Form.btnScan, Qt::LeftButton);
    QVERIFY(Form.Aloha());
    const TLogTail Log(*Form.Aloha());
    const QString Address = QStringLiteral("198.18.0.7");
    for (int Index = 0; Index < TfrmMain::MostServers + 10; ++Index)
        Form.AlohaFindServerResponseReceived(nullptr, QStringLiteral("SRV-%1").arg(Index), Address,
                                             15350);
    Form.AlohaServerAnnounce(nullptr, QStringLiteral("SRV-0"), Address, 15350);
    QCOMPARE(Form.grdServers->RowCount(), TfrmMain::MostServers);
    QCOMPARE(Form.grdServers->Cell(TfrmMain::MostServers - 1, 0),
             QStringLiteral("SRV-%1").arg(TfrmMain::MostServers - 1));
    QCOMPARE(Log.Entries(),
             (QList<TEntry>{{"Warning", QStringLiteral("The list holds %1 servers, its most; "
                                                       "further servers are not listed.")
                                            .arg(TfrmMain::MostServers)}}));
    Form.close();
}

// The first answer keeps the row; another address or port by that name is
// written once per pair and shown in the row's tooltip.
void TestScanCycle::anotherServerByAListedNameIsPointedOut() {
    TBoxWatcher Boxes;
    TFakeNetworkMain Form(*FLan);
    Form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Form));
    QTest::mouseClick(Form.btnScan, Qt::LeftButton);
    QVERIFY(Form.Aloha());
    const TLogTail Log(*Form.Aloha());
    SendFindResponse(QStringLiteral("SRV-ONE"), QStringLiteral("198.18.0.7"), 15350);
    SendAnnounce(QStringLiteral("SRV-ONE"), QStringLiteral("198.18.0.7"), 15350);
    SendFindResponse(QStringLiteral("SRV-ONE"), QStringLiteral("198.18.0.66"), 15350);
    SendAnnounce(QStringLiteral("SRV-ONE"), QStringLiteral("198.18.0.66"), 15350);
    SendFindResponse(QStringLiteral("SRV-ONE"), QStringLiteral("198.18.0.7"), 4000);
    // Three responses logged as they come, two warnings.
    QTRY_COMPARE(Log.Entries().size(), 3 + 2);
    QCOMPARE(Rows(Form), QStringList{"SRV-ONE|198.18.0.7|15350"});
    QList<TEntry> Warnings;
    for (const TEntry& Entry : Log.Entries())
        if (Entry.Level == QLatin1String("Warning"))
            Warnings << Entry;
    QCOMPARE(Warnings,
             (QList<TEntry>{
                 {"Warning", "Server SRV-ONE also answers from 198.18.0.66:15350; listed at "
                             "198.18.0.7:15350"},
                 {"Warning", "Server SRV-ONE also answers from 198.18.0.7:4000; listed at "
                             "198.18.0.7:15350"}}));
    QVERIFY2(Form.grdServers->CellToolTip(0, 1).contains(QStringLiteral("198.18.0.66:15350")),
             qPrintable(Form.grdServers->CellToolTip(0, 1)));
    Form.close();
}

void TestScanCycle::portThatCannotOpenIsTold() {
    const QString Reason = QStringLiteral("The bound address is already in use");
    FLan->SetOpenFailure(Reason);
    TBoxWatcher Boxes;
    TFakeNetworkMain Form(*FLan);
    Form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Form));

    Boxes.Expect();
    QTest::mouseClick(Form.btnScan, Qt::LeftButton);
    QCOMPARE(Boxes.Seen().size(), 1);
    QCOMPARE(Boxes.Seen()[0].Title, QStringLiteral("Error"));
    QCOMPARE(Boxes.Seen()[0].Icon, QMessageBox::Critical);
    QCOMPARE(Boxes.Seen()[0].Text,
             QStringLiteral("The UDP port 15350 could not be opened: ") + Reason);

    // The scan still runs its course, and then ends as one that heard nothing.
    QVERIFY(Form.Aloha());
    QVERIFY(CountDown(Form));
    Complete(Form, Boxes);
    QCOMPARE(Boxes.Seen().size(), 2);
    QCOMPARE(Boxes.Seen()[1].Text, Completed);
    QCOMPARE(Form.grdServers->EmptyText(), NoneFound);
    QCOMPARE(FindRequests(*FLan), 0);
}

void TestScanCycle::unwritableLogIsToldOnce() {
    // A file where the log folder's parent should be: no entry can be written.
    QTemporaryDir Home;
    QVERIFY(Home.isValid());
    QFile Blocker(Home.filePath(QStringLiteral("Ternwick Software")));
    QVERIFY(Blocker.open(QIODevice::WriteOnly));
    Blocker.close();
    UseLogHome(Home.path());
    const auto Restore = qScopeGuard([this] { UseLogHome(FState.path()); });

    TBoxWatcher Boxes;
    TFakeNetworkMain Form(*FLan);
    Form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Form));
    for (int Scan = 0; Scan < 2; ++Scan) {
        if (Scan == 0)
            Boxes.Expect();
        QTest::mouseClick(Form.btnScan, Qt::LeftButton);
        SendAnnounce("SRV-ONE", "198.18.0.2", 15350);
        QTRY_COMPARE(Form.grdServers->RowCount(), 1);
        QTRY_COMPARE(Boxes.Pending(), 0);
        QVERIFY(CountDown(Form));
        Complete(Form, Boxes);
    }
    QCOMPARE(Boxes.Seen().size(), 3);
    QCOMPARE(Boxes.Seen()[0].Title, QStringLiteral("Error"));
    QVERIFY2(Boxes.Seen()[0].Text.startsWith(QStringLiteral("The activity log can't be written: ")),
             qPrintable(Boxes.Seen()[0].Text));
    QCOMPARE(Boxes.Seen()[1].Text, Completed);
    QCOMPARE(Boxes.Seen()[2].Text, Completed);
    // The scans worked all the same.
    QCOMPARE(FindRequests(*FLan), 4);
}

void TestScanCycle::scanIsSpoken() {
    TBoxWatcher Boxes;
    TFakeNetworkMain Form(*FLan);
    Form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Form));
    // What was said last, provided screen readers can see it.
    const auto Said = [&Form] {
        const QWidget* Line = Form.SpokenLine()->LastSaid();
        return Line && Line->isVisible() ? Form.SpokenLine()->Text() : QString();
    };

    QTest::mouseClick(Form.btnScan, Qt::LeftButton);
    Form.tmrScan->stop(); // the ticks come by hand only
    QCOMPARE(Said(), QStringLiteral("Scanning for Quillory 5 Servers, 30 seconds left."));
    // Servers that answer together are said together, each name once.
    SendFindResponse("SRV-ONE", "198.18.0.2", 15350);
    SendAnnounce("SRV-ONE", "198.18.0.2", 15350);
    SendFindResponse("SRV-TWO", "198.18.0.3", 15350);
    QTRY_COMPARE(Said(), QStringLiteral("Found SRV-ONE and SRV-TWO."));
    // The countdown every ten seconds, and nothing in between.
    for (int Tick = 0; Tick < 9; ++Tick)
        Form.tmrScanTimer(Form.tmrScan);
    QCOMPARE(Said(), QStringLiteral("Found SRV-ONE and SRV-TWO."));
    Form.tmrScanTimer(Form.tmrScan);
    QCOMPARE(Said(), QStringLiteral("20 seconds left."));
    QVERIFY(CountDown(Form));
    Complete(Form, Boxes);
    QCOMPARE(Said(), QStringLiteral("Scan completed, 2 servers found."));

    // A later scan counts what it hears itself, listed before or not.
    QTest::mouseClick(Form.btnScan, Qt::LeftButton);
    SendAnnounce("SRV-ONE", "198.18.0.2", 15350);
    QTRY_COMPARE(Said(), QStringLiteral("Found SRV-ONE."));
    QVERIFY(CountDown(Form));
    Complete(Form, Boxes);
    QCOMPARE(Said(), QStringLiteral("Scan completed, 1 server found."));
}

QTEST_MAIN(TestScanCycle)
#include "tst_scancycle.moc"
