// What a screen reader gets from the window through Qt accessibility: names,
// roles and values of the list, the gauge and the picture, and the empty-list
// text. Scans run on a fake LAN, so no socket is opened.

#include "BoxWatcher.h"
#include "FakeWindow.h"
#include "Main.h"
#include "ScanSpeech.h"
#include "platform/widgets/CircularGauge.h"
#include "platform/widgets/FlatButton.h"
#include "platform/widgets/ListGrid.h"
#include "platform/widgets/SpokenLine.h"

#include <QAccessible>
#include <QLabel>
#include <QtTest>

namespace {

// Reaches the window's own operations; changes none of them.
class TOpenMain : public TfrmMain {
public:
    using TfrmMain::AddServer;
};

// Aborts the whole run when a widget has no interface, rather than returning null and letting a
// later call crash.
QAccessibleInterface* Accessible(QObject* Object) {
    QAccessibleInterface* Interface = QAccessible::queryAccessibleInterface(Object);
    if (!Interface)
        qFatal("no accessible interface for %s", qPrintable(Object->objectName()));
    return Interface;
}

// The window's accessible child that stands for Object, found by walking the tree
// from the top as a screen reader does.
QAccessibleInterface* ChildFor(QAccessibleInterface* Parent, QObject* Object) {
    // Depth-first, in the order of the children, as a screen reader walks the tree. Null children
    // are skipped, and nullptr means Object is not in the tree below Parent.
    for (int i = 0; i < Parent->childCount(); ++i) {
        QAccessibleInterface* Child = Parent->child(i);
        if (!Child)
            continue;
        if (Child->object() == Object)
            return Child;
        if (QAccessibleInterface* Deeper = ChildFor(Child, Object))
            return Deeper;
    }
    return nullptr;
}

} // namespace

// Each slot builds its own window, so no state carries over from one row to the next.
class TestAccessibility : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void controlsInTheTree_data();
    void controlsInTheTree();
    void buttonsTellTheirKeys_data();
    void buttonsTellTheirKeys();
    void spokenLineIsANotification();
    void scanSpeechWording_data();
    void scanSpeechWording();
    void gaugeReadsSecondsLeft_data();
    void gaugeReadsSecondsLeft();
    void emptyListTextIsTheListsDescription();
    void scanTextsAreTheListsDescription();

private:
    // Lives as long as the test object, so the logs stay in place until every slot has run.
    QTemporaryDir FState;
};

void TestAccessibility::initTestCase() {
    // The folder must exist before it is given as the state home for the run.
    QVERIFY(FState.isValid());
    // The scan's endpoint writes its activity log to a throw-away folder.
    qputenv("XDG_STATE_HOME", FState.path().toLocal8Bit());
}

void TestAccessibility::controlsInTheTree_data() {
    QTest::addColumn<QString>("control");
    // The role is kept as an int, so the column can be compared as a plain number.
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("description");

    // Before any scan, the empty-list text is the list's description.
    QTest::newRow("the list, with the empty-list text")
        << "grdServers" << int(QAccessible::Table) << "Quillory 5 Servers" << "Ready to scan.";
    QTest::newRow("the gauge") << "ProgressCircle" << int(QAccessible::ProgressBar) << "Scan time"
                               << "";
    QTest::newRow("the picture") << "Image1" << int(QAccessible::Graphic) << "Lanfinder"
                                 << "A server tower with radio waves and a magnifying glass";
    QTest::newRow("Scan") << "btnScan" << int(QAccessible::Button) << "Scan" << "";
    QTest::newRow("Exit") << "btnExit" << int(QAccessible::Button) << "Exit" << "";
}

void TestAccessibility::controlsInTheTree() {
    QFETCH(QString, control);
    QFETCH(int, role);
    QFETCH(QString, name);
    QFETCH(QString, description);

    TfrmMain Form;
    // The window is shown and exposed first, so the accessible tree has been built with the
    // widgets in place.
    Form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Form));
    auto* Control = Form.findChild<QWidget*>(control);
    QVERIFY(Control);
    // The interface is found through the tree rather than queried directly, so a control the tree
    // does not reach fails here.
    QAccessibleInterface* Interface = ChildFor(Accessible(&Form), Control);
    QVERIFY2(Interface, "not reachable from the window's accessible tree");
    QCOMPARE(int(Interface->role()), role);
    QCOMPARE(Interface->text(QAccessible::Name), name);
    QCOMPARE(Interface->text(QAccessible::Description), description);
}

void TestAccessibility::buttonsTellTheirKeys_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("key");

    QTest::newRow("Scan") << "btnScan" << "Alt+S";
    QTest::newRow("Exit") << "btnExit" << "Alt+X";
}

void TestAccessibility::buttonsTellTheirKeys() {
    QFETCH(QString, control);
    QFETCH(QString, key);

    // The window is not shown, since the key binding needs only the button's action interface.
    TfrmMain Form;
    QAccessibleActionInterface* Actions =
        Accessible(Form.findChild<QWidget*>(control))->actionInterface();
    QVERIFY(Actions);
    QCOMPARE(Actions->keyBindingsForAction(QAccessibleActionInterface::pressAction()),
             QStringList{key});
}

void TestAccessibility::spokenLineIsANotification() {
    TfrmMain Form;
    Form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Form));
    // Said from outside the window here, to drive the line directly.
    auto* Line = const_cast<TSpokenLine*>(Form.SpokenLine());
    Line->Say(QStringLiteral("Found SRV-ONE."));
    QWidget* First = Line->LastSaid();
    QAccessibleInterface* Said = ChildFor(Accessible(&Form), First);
    QVERIFY2(Said, "not reachable from the window's accessible tree");
    QCOMPARE(Said->role(), QAccessible::Notification);
    QCOMPARE(Said->text(QAccessible::Name), QStringLiteral("Found SRV-ONE."));
    // The line stays visible but takes up no room, so it stays in the tree without being seen.
    QVERIFY(First->isVisible());
    QVERIFY(First->size().isEmpty());

    // A screen reader that comes late to the first line still reads that line.
    Line->Say(QStringLiteral("20 seconds left."));
    // Every Say makes a new widget rather than rewriting the last one.
    QVERIFY(Line->LastSaid() != First);
    // The interface found earlier still reads the first line, so nothing overwrote it.
    QCOMPARE(Said->text(QAccessible::Name), QStringLiteral("Found SRV-ONE."));
    QCOMPARE(Accessible(Line->LastSaid())->text(QAccessible::Name),
             QStringLiteral("20 seconds left."));
}

void TestAccessibility::scanSpeechWording_data() {
    // Names may repeat, or differ only in case, to test how they are counted.
    QTest::addColumn<QStringList>("heard"); // names reported, in order
    QTest::addColumn<QString>("servers");   // the line about them
    QTest::addColumn<QString>("completed");

    QTest::newRow("one") << QStringList{"A"} << "Found A." << "Scan completed, 1 server found.";
    QTest::newRow("two") << QStringList{"A", "B"} << "Found A and B." << "Scan completed, 2 servers found.";
    // Up to three names are spoken; from four on, only the count is given.
    QTest::newRow("three, the most named") << QStringList{"A", "B", "C"} << "Found A, B and C." << "Scan completed, 3 servers found.";
    QTest::newRow("four are counted") << QStringList{"A", "B", "C", "D"}
                                      << "4 servers found so far." << "Scan completed, 4 servers found.";
    QTest::newRow("a repeat is said once") << QStringList{"A", "A", "B"} << "Found A and B."
                                           << "Scan completed, 2 servers found.";
    QTest::newRow("names differing in case are two") << QStringList{"a", "A"} << "Found a and A."
                                                    << "Scan completed, 2 servers found.";
}

void TestAccessibility::scanSpeechWording() {
    QFETCH(QStringList, heard);
    QFETCH(QString, servers);
    QFETCH(QString, completed);

    TScanSpeech Speech;
    // Started(30) sets a 30 s scan and clears what was heard before.
    Speech.Started(30);
    for (const QString& Name : heard)
        Speech.ServerFound(Name);
    // Reading Servers() takes the pending line and clears it, so a second read gives an empty
    // text.
    QCOMPARE(Speech.Servers(), servers);
    QVERIFY(!Speech.HasServersToSay());
    QCOMPARE(Speech.Servers(), QString());
    // Heard again later in the scan, a server is not news.
    QVERIFY(!Speech.ServerFound(heard.first()));
    QCOMPARE(Speech.Completed(), completed);
    // A new scan starts from nothing.
    Speech.Started(30);
    QCOMPARE(Speech.Completed(), QStringLiteral("Scan completed, no servers found."));
    // The countdown: every ten seconds, never at the end.
    QStringList Ticks;
    // Ticks from 29 down to 0: only 20 and 10 give a line, and 0 does not.
    for (int Left = 29; Left >= 0; --Left)
        if (const QString Line = Speech.Tick(Left); !Line.isEmpty())
            Ticks << Line;
    QCOMPARE(Ticks, (QStringList{"20 seconds left.", "10 seconds left."}));
}

void TestAccessibility::gaugeReadsSecondsLeft_data() {
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");

    QTest::newRow("a scan starts") << 30 << "30 seconds left";
    QTest::newRow("one tick in") << 29 << "29 seconds left";
    QTest::newRow("the last second") << 1 << "1 second left";
    QTest::newRow("the last tick") << 0 << "0 seconds left";
}

void TestAccessibility::gaugeReadsSecondsLeft() {
    QFETCH(int, value);
    QFETCH(QString, text);

    TfrmMain Form;
    // The gauge is shown on its own, without the window, so its value can be read.
    Form.ProgressCircle->show();
    Form.ProgressCircle->SetValue(value);
    QAccessibleInterface* Gauge = Accessible(Form.ProgressCircle);
    // The value text uses the singular only at 1, as the rows show.
    QCOMPARE(Gauge->text(QAccessible::Value), text);
    QAccessibleValueInterface* Value = Gauge->valueInterface();
    QVERIFY(Value);
    QCOMPARE(Value->currentValue().toInt(), value);
    QCOMPARE(Value->minimumValue().toInt(), 0);
    // The range is fixed at 0 to 30 for each row.
    QCOMPARE(Value->maximumValue().toInt(), 30);

}

void TestAccessibility::emptyListTextIsTheListsDescription() {
    // TOpenMain is used so the test can add a row directly, without a scan.
    TOpenMain Form;
    QAccessibleInterface* List = Accessible(Form.grdServers);
    QCOMPARE(List->text(QAccessible::Description), QStringLiteral("Ready to scan."));

    // Like the drawn text, the description goes with the first row.
    Form.AddServer(QStringLiteral("SRV-ONE"), QStringLiteral("198.18.0.2"), QStringLiteral("15350"));
    // Adding the first row clears the description.
    QCOMPARE(List->text(QAccessible::Description), QString());
    QVERIFY(List->tableInterface());
    QCOMPARE(List->tableInterface()->rowCount(), 1);
    // The cell at row 0, column 0 reads the server name.
    QCOMPARE(List->tableInterface()->cellAt(0, 0)->text(QAccessible::Name), QStringLiteral("SRV-ONE"));
}

void TestAccessibility::scanTextsAreTheListsDescription() {
    TFakeLan Lan;
    // The scan ends with no server found, as the final text checks.
    Lan.SetEcho(false);
    // The watcher closes the message box that appears when the scan completes.
    TBoxWatcher Boxes;
    TFakeNetworkMain Form(Lan);
    Form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Form));
    QAccessibleInterface* List = Accessible(Form.grdServers);
    QAccessibleInterface* Gauge = Accessible(Form.ProgressCircle);

    Form.btnScan->click();
    QCOMPARE(List->text(QAccessible::Description),
             QStringLiteral("Scanning for Quillory 5 Servers on your network..."));
    QVERIFY(!Gauge->state().invisible);
    QCOMPARE(Gauge->text(QAccessible::Value), QStringLiteral("30 seconds left"));
    // The timer slot is called by hand rather than waited on for real seconds: one call takes 30
    // down to 29.
    Form.tmrScanTimer(Form.tmrScan);
    QCOMPARE(Gauge->text(QAccessible::Value), QStringLiteral("29 seconds left"));

    // Ticks until the counter reaches 0; the next tick is the completion.
    while (Form.Counter() > 0)
        Form.tmrScanTimer(Form.tmrScan);
    // Expect is set before the last tick, so the box it opens is caught and closed.
    Boxes.Expect();
    Form.tmrScanTimer(Form.tmrScan); // the completion, its box closed by the watcher
    QCOMPARE(List->text(QAccessible::Description),
             QStringLiteral("No Quillory Servers were found on this network."));
    // The gauge is hidden once the scan is over.
    QVERIFY(Gauge->state().invisible);
}

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
