// The window as created, and how server reports become rows. Nothing here
// starts a scan, so no endpoint and no socket is ever made.

#include "Main.h"
#include "platform/widgets/CircularGauge.h"
#include "platform/widgets/FlatButton.h"
#include "platform/widgets/ListGrid.h"
#include "platform/widgets/TextLine.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QtTest>
#include <limits>

namespace {

// Reaches the window's own operations; changes none of them.
class TOpenMain : public TfrmMain {
public:
    using TfrmMain::AddServer;
};

// One server report: the handler it goes to, and the name, address and port passed to it.
struct TReport {
    bool Announce; // false: a find response
    QString Name;
    QString Address;
    qint32 Port;
};

} // namespace

// Lets a list of reports travel as a QFETCH column.
Q_DECLARE_METATYPE(QList<TReport>)

class TestWindow : public QObject {
    Q_OBJECT
private slots:
    void stateAfterCreate();
    void layout_data();
    void layout();
    void fontsAndTexts();
    void tabGoesFromTheListToTheButtons();

    void reportsBecomeRows_data();
    void reportsBecomeRows();
    void rowsAreAppendedAndRepainted();

    void exitWithoutScanClosesQuietly();
};

// A window that has only been created: no endpoint, a stopped timer and a hidden gauge.
void TestWindow::stateAfterCreate() {
    TfrmMain Form;
    QCOMPARE(Form.Aloha(), nullptr);
    QVERIFY(!Form.tmrScan->isActive());
    QVERIFY(Form.ProgressCircle->isHidden());
    // The gauge starts at its maximum of 30, the full length of a scan.
    QCOMPARE(Form.ProgressCircle->Value(), 30);
    QCOMPARE(Form.ProgressCircle->Minimum(), 0);
    QCOMPARE(Form.ProgressCircle->Maximum(), 30);
    QVERIFY(Form.btnScan->isEnabled());
    QVERIFY(Form.btnExit->isEnabled());
    // The text shown while the list is empty and no scan has run yet.
    QCOMPARE(Form.grdServers->EmptyText(), QStringLiteral("Ready to scan."));
    QCOMPARE(Form.grdServers->RowCount(), 0);
    QCOMPARE(Form.pnlVersion->text(), QStringLiteral("Version 5.2.0"));
    QCOMPARE(Form.pnlCopyright->text(),
             QStringLiteral("Copyright \u00A9 2026 Ternwick Software. All rights reserved."));
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
}

void TestWindow::layout_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QRect>("geometry");

    // Each rectangle is in its parent's coordinates, which is why the two panels inside RzPanel2
    // start at x 1.
    QTest::newRow("HTMLabel1") << "HTMLabel1" << QRect(8, 8, 529, 46);
    QTest::newRow("grdServers") << "grdServers" << QRect(8, 54, 530, 230);
    QTest::newRow("RzPanel2") << "RzPanel2" << QRect(7, 290, 530, 51);
    QTest::newRow("pnlVersion (in RzPanel2)") << "pnlVersion" << QRect(1, 1, 528, 23);
    QTest::newRow("pnlCopyright (in RzPanel2)") << "pnlCopyright" << QRect(1, 24, 528, 26);
    QTest::newRow("btnScan") << "btnScan" << QRect(547, 7, 90, 30);
    QTest::newRow("btnExit") << "btnExit" << QRect(547, 43, 90, 30);
    QTest::newRow("ProgressCircle") << "ProgressCircle" << QRect(542, 128, 100, 97);
    QTest::newRow("Image1") << "Image1" << QRect(553, 261, 80, 80);
}

void TestWindow::layout() {
    QFETCH(QString, control);
    QFETCH(QRect, geometry);

    TfrmMain Form;
    Form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Form));
    // The window's fixed client size.
    QCOMPARE(Form.size(), QSize(647, 348));
    // Looked up by object name, so every control must keep the name used in its row; the failure
    // message names the one that is missing.
    const auto* Control = Form.findChild<QWidget*>(control);
    QVERIFY2(Control, qPrintable(control));
    QCOMPARE(Control->geometry(), geometry);
}

void TestWindow::fontsAndTexts() {
    TfrmMain Form;
    Form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Form));

    QCOMPARE(Form.windowTitle(), QStringLiteral("Quillory 5 Server Scan"));
    // Equal minimum and maximum sizes keep the window from being resized.
    QCOMPARE(Form.minimumSize(), Form.maximumSize());
    QVERIFY(Form.windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(!(Form.windowFlags() & Qt::WindowMaximizeButtonHint));
    // pixelSize is -1 for a font that was set in points, so these checks also require fonts set in
    // pixels.
    QCOMPARE(Form.font().pixelSize(), 15);
    QCOMPARE(Form.grdServers->font().pixelSize(), 15);
    QCOMPARE(Form.pnlVersion->font().pixelSize(), 13);
    QCOMPARE(Form.pnlCopyright->font().pixelSize(), 13);
    QCOMPARE(Form.ProgressCircle->ValueFont().pixelSize(), 29);
    QCOMPARE(Form.ProgressCircle->ArcColor(), QColor(157, 206, 255));
    QCOMPARE(Form.ProgressCircle->RingColor(), QColor(192, 192, 192));
    QCOMPARE(Form.ProgressCircle->ValueColor(), QColor(128, 128, 128));
    QCOMPARE(Form.ProgressCircle->RingWidth(), 10);

    QCOMPARE(Form.HTMLabel1->text(),
             QStringLiteral("This program will scan your network for any Quillory 5 Servers.  Any "
                            "servers discovered within 30 seconds will be listed below."));
    // Plain text, so the label never reads markup.
    QCOMPARE(Form.HTMLabel1->textFormat(), Qt::PlainText);
    // The two sentences take two lines at this width.
    const QFontMetrics Metrics(Form.HTMLabel1->font());
    // The 1000-pixel height leaves room for every wrapped line; the height divided by the line
    // spacing gives the number of lines.
    const QRect Wrapped =
        Metrics.boundingRect(QRect(0, 0, 529, 1000), Qt::TextWordWrap, Form.HTMLabel1->text());
    QCOMPARE(Wrapped.height() / Metrics.lineSpacing(), 2);

    // Shown as "Scan" and "Exit", each with its Alt letter underlined.
    QCOMPARE(Form.btnScan->text(), QStringLiteral("&Scan"));
    QCOMPARE(Form.btnExit->text(), QStringLiteral("E&xit"));

    QCOMPARE(Form.grdServers->columnCount(), 3);
    const QStringList Headers{QStringLiteral("Server Name"), QStringLiteral("Server IP Address"),
                              QStringLiteral("Server Port")};
    const QList<int> Widths{250, 160, 80};
    // Each column object must report the index of the position it fills.
    const QList<TTextColumn*> Columns{Form.NxTextColumn1, Form.NxTextColumn2, Form.NxTextColumn3};
    for (int Column = 0; Column < 3; ++Column) {
        QCOMPARE(Columns[Column]->Index(), Column);
        QCOMPARE(Form.grdServers->horizontalHeaderItem(Column)->text(), Headers[Column]);
        QCOMPARE(Form.grdServers->columnWidth(Column), Widths[Column]);
    }
    // Fixed header and row heights in pixels.
    QCOMPARE(Form.grdServers->horizontalHeader()->height(), 26);
    QCOMPARE(Form.grdServers->RowHeight(), 20);

    QVERIFY(!Form.Image1->pixmap().isNull());
    QVERIFY(!Form.windowIcon().isNull());

    // Centred on the screen it opened on, give or take the window frame.
    const QRect Screen = Form.screen()->availableGeometry();
    // The distance between the window's centre and the centre of the screen's available area; up
    // to 4 px either way is allowed for the frame.
    const QPoint Offset = Form.geometry().center() - Screen.center();
    QVERIFY2(std::abs(Offset.x()) <= 4 && std::abs(Offset.y()) <= 4,
             qPrintable(QStringLiteral("off centre by %1,%2").arg(Offset.x()).arg(Offset.y())));
}

void TestWindow::tabGoesFromTheListToTheButtons() {
    TfrmMain Form;
    Form.show();
    // Activating the window puts focus on its first focus widget, the list.
    Form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&Form));
    // The list first; nothing but the list and the two buttons takes Tab.
    QCOMPARE(QApplication::focusWidget(), Form.grdServers);
    // Tab goes from the list to Scan, then Exit, then wraps back to the list.
    const QList<QWidget*> Order{Form.btnScan, Form.btnExit, Form.grdServers};
    for (QWidget* Next : Order) {
        // Each Tab goes to the widget that holds the focus at that step.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), Next);
    }
}

void TestWindow::reportsBecomeRows_data() {
    QTest::addColumn<QList<TReport>>("reports");
    QTest::addColumn<QStringList>("rows"); // name|address|port

    const QString A = QStringLiteral("198.18.0.2");
    const QString B = QStringLiteral("198.18.0.3");
    QTest::newRow("answer and announcement of one server: one row")
        << QList<TReport>{{false, "SRV-ONE", A, 15350}, {true, "SRV-ONE", A, 15350}}
        << QStringList{"SRV-ONE|198.18.0.2|15350"};
    // A later report under the same name changes nothing, whatever its address or port.
    QTest::newRow("same name, other address and port: the first report stays")
        << QList<TReport>{{true, "SRV-ONE", A, 15350}, {false, "SRV-ONE", B, 12600}}
        << QStringList{"SRV-ONE|198.18.0.2|15350"};
    // Names are compared case-sensitively.
    QTest::newRow("names differing in case: two rows")
        << QList<TReport>{{true, "srv-one", A, 1}, {true, "SRV-ONE", B, 2}}
        << QStringList{"srv-one|198.18.0.2|1", "SRV-ONE|198.18.0.3|2"};
    QTest::newRow("a trailing blank makes another name")
        << QList<TReport>{{true, "SRV", A, 1}, {true, "SRV ", A, 1}}
        << QStringList{"SRV|198.18.0.2|1", "SRV |198.18.0.2|1"};
    // Names are not normalised, so the two spellings are kept as two rows.
    QTest::newRow("composed and decomposed accents are other code units")
        << QList<TReport>{{true, QStringLiteral("Caf\u00E9"), A, 1},
                          {true, QStringLiteral("Cafe\u0301"), A, 1}}
        << QStringList{QStringLiteral("Caf\u00E9|198.18.0.2|1"),
                       QStringLiteral("Cafe\u0301|198.18.0.2|1")};
    // The empty name and the empty address are both accepted; the second report under the empty
    // name is dropped.
    QTest::newRow("an empty name is a name too, listed once")
        << QList<TReport>{{true, "", "", 12600}, {false, "", A, 1}} << QStringList{"||12600"};
    QTest::newRow("port 0") << QList<TReport>{{false, "S", A, 0}} << QStringList{"S|198.18.0.2|0"};
    // Ports are written as decimal qint32 values, sign included, across the whole range.
    QTest::newRow("negative port keeps its minus")
        << QList<TReport>{{false, "S", A, -15350}} << QStringList{"S|198.18.0.2|-15350"};
    QTest::newRow("smallest port")
        << QList<TReport>{{true, "S", A, std::numeric_limits<qint32>::min()}}
        << QStringList{"S|198.18.0.2|-2147483648"};
    QTest::newRow("largest port") << QList<TReport>{{true, "S", A,
                                                     std::numeric_limits<qint32>::max()}}
                                  << QStringList{"S|198.18.0.2|2147483647"};
    QTest::newRow("markup in a name is kept as text")
        << QList<TReport>{{true, "<b>SRV</b>", A, 1}} << QStringList{"<b>SRV</b>|198.18.0.2|1"};
}

void TestWindow::reportsBecomeRows() {
    QFETCH(QList<TReport>, reports);
    QFETCH(QStringList, rows);

    // The window is never shown and no scan runs; the handlers are called directly.
    TfrmMain Form;
    for (const TReport& R : reports) {
        // A null sender is passed, so the handlers need no endpoint to add rows.
        if (R.Announce)
            Form.AlohaServerAnnounce(nullptr, R.Name, R.Address, R.Port);
        else
            Form.AlohaFindServerResponseReceived(nullptr, R.Name, R.Address, R.Port);
    }
    QStringList Seen;
    for (int Row = 0; Row < Form.grdServers->RowCount(); ++Row)
        Seen << Form.grdServers->Cell(Row, 0) + '|' + Form.grdServers->Cell(Row, 1) + '|' +
                    Form.grdServers->Cell(Row, 2);
    QCOMPARE(Seen, rows);
}

void TestWindow::rowsAreAppendedAndRepainted() {
    TOpenMain Form;
    Form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Form));
    // AddServer takes the port as text already.
    Form.AddServer(QStringLiteral("B"), QStringLiteral("198.18.0.3"), QStringLiteral("1"));
    Form.AddServer(QStringLiteral("A"), QStringLiteral("198.18.0.2"), QStringLiteral("2"));
    // The second "B" is dropped even with another address and port.
    Form.AddServer(QStringLiteral("B"), QStringLiteral("198.18.0.9"), QStringLiteral("9"));
    QCOMPARE(Form.grdServers->RowCount(), 2);
    QCOMPARE(Form.grdServers->Cell(0, 0), QStringLiteral("B")); // never sorted
    QCOMPARE(Form.grdServers->Cell(1, 0), QStringLiteral("A"));
    // Row 0 keeps the first "B" report's address and port.
    QCOMPARE(Form.grdServers->Cell(0, 1), QStringLiteral("198.18.0.3"));
    QCOMPARE(Form.grdServers->Cell(0, 2), QStringLiteral("1"));
}

void TestWindow::exitWithoutScanClosesQuietly() {
    TfrmMain Form;
    Form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Form));
    bool BoxSeen = false;
    // Polls every 20 ms for a modal box and closes any it finds, so a box could not block the
    // test; BoxSeen records whether one turned up.
    QTimer Watch;
    connect(&Watch, &QTimer::timeout, [&BoxSeen] {
        if (QWidget* Box = QApplication::activeModalWidget()) {
            BoxSeen = true;
            Box->close();
        }
    });
    Watch.start(20);
    QTest::mouseClick(Form.btnExit, Qt::LeftButton);
    // The click hides the window before mouseClick returns.
    QVERIFY(!Form.isVisible());
    // A 200 ms wait lets any box queued after closing show up for the watch.
    QTest::qWait(200);
    QVERIFY(!BoxSeen);
    // No endpoint was ever made.
    QCOMPARE(Form.Aloha(), nullptr);
}

QTEST_MAIN(TestWindow)
#include "tst_window.moc"
