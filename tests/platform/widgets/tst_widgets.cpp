// The window's widgets on their own: what the gauge paints, what the list shows
// and copies. No sockets.

#include "platform/widgets/CircularGauge.h"
#include "platform/widgets/FlatButton.h"
#include "platform/widgets/ListGrid.h"
#include "platform/widgets/TextLine.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QImage>
#include <QtTest>
#include <cmath>

namespace {

// Where a point at the given clock angle (degrees clockwise from twelve) lies
// in the middle of the gauge's ring.
QPoint RingPoint(const TCircularGauge& Gauge, double Degrees) {
    // Side: the smaller widget dimension minus the margin on both sides. For example, at 100×97
    // with a margin of 4, Side = 97 − 8 = 89.
    const double Side = std::min(Gauge.width(), Gauge.height()) - 2.0 * Gauge.Margin();
    // Radius: the ring's middle line sits half a ring width inside the outer edge. With the
    // example above and a ring width of 10, it is (89 − 10) / 2 = 39.5.
    const double Radius = (Side - Gauge.RingWidth()) / 2.0;
    // Converts the clock angle from degrees to radians for the trigonometric calls.
    const double Rad = Degrees * M_PI / 180.0;
    // The x offset uses sin and the y offset uses minus cos, because the angle runs clockwise from
    // twelve and screen y grows downward. For example, 90° lands at (w/2 + R, h/2) and 180° at
    // (w/2, h/2 + R).
    return QPoint(qRound(Gauge.width() / 2.0 + Radius * std::sin(Rad)),
                  qRound(Gauge.height() / 2.0 - Radius * std::cos(Rad)));
}

// Near: compares red, green and blue separately within the tolerance and ignores alpha, so
// antialiased pixels still match.
bool Near(QColor A, QColor B, int Tolerance = 12) {
    return std::abs(A.red() - B.red()) <= Tolerance &&
           std::abs(A.green() - B.green()) <= Tolerance &&
           std::abs(A.blue() - B.blue()) <= Tolerance;
}

// Rgb: formats a colour as "(r,g,b)" for failure messages.
QString Rgb(QColor C) {
    return QStringLiteral("(%1,%2,%3)").arg(C.red()).arg(C.green()).arg(C.blue());
}

// Expected colours of the filled arc, the unfilled arc and the number text.
const QColor LightBlue(157, 206, 255);
const QColor Silver(192, 192, 192);
const QColor Grey(128, 128, 128);

} // namespace

class TestWidgets : public QObject {
    Q_OBJECT
private slots:
    void gaugeRing_data();
    void gaugeRing();
    void gaugeBackgroundAndNumber();
    void gaugeKeepsValueInRange();

    void gridLayout();
    void gridEmptyTextOnlyWithoutRows();
    void gridIsReadOnlyAndPlain();
    void gridCopiesSelectedRows();

    void textLineShowsMarkupAsText();
    void flatButtonTabStopAndAltKey();
};

// The filled arc grows clockwise from twelve over value/30 of the circle. At 15 it covers 180°, so
// 90° is blue and 270° silver; at 1 it covers 12°, so 6° is blue and 90° silver; at 29 it covers
// 348°, so 354° is silver.
void TestWidgets::gaugeRing_data() {
    QTest::addColumn<int>("value");
    QTest::addColumn<double>("degrees");
    QTest::addColumn<bool>("blue");

    // The top is probed at 5° instead of 0°, inside the full arc rather than where it begins.
    QTest::newRow("full: top blue") << 30 << 5.0 << true;
    QTest::newRow("full: left blue") << 30 << 270.0 << true;
    QTest::newRow("empty: top silver") << 0 << 5.0 << false;
    QTest::newRow("empty: right silver") << 0 << 90.0 << false;
    QTest::newRow("half: right blue (clockwise from top)") << 15 << 90.0 << true;
    QTest::newRow("half: left silver") << 15 << 270.0 << false;
    QTest::newRow("one tick: just past the top blue") << 1 << 6.0 << true;
    QTest::newRow("one tick: a quarter round silver") << 1 << 90.0 << false;
    QTest::newRow("29 of 30: just before the top silver") << 29 << 354.0 << false;
    QTest::newRow("29 of 30: left blue") << 29 << 270.0 << true;
}

// Each row paints a fresh gauge and samples one pixel midway through the ring at the row's angle.
void TestWidgets::gaugeRing() {
    QFETCH(int, value);
    QFETCH(double, degrees);
    QFETCH(bool, blue);

    TCircularGauge Gauge;
    Gauge.SetRange(0, 30);
    // A non-square size makes RingPoint rely on the smaller side for the radius and on each
    // dimension's own centre.
    Gauge.resize(100, 97);
    Gauge.SetValue(value);
    // grab() paints the widget into a pixmap without it ever being shown.
    const QImage Image = Gauge.grab().toImage();
    const QColor Seen = Image.pixelColor(RingPoint(Gauge, degrees));
    const QColor Wanted = blue ? LightBlue : Silver;
    QVERIFY2(Near(Seen, Wanted),
             qPrintable(QStringLiteral("saw %1, wanted %2").arg(Rgb(Seen), Rgb(Wanted))));
}

// Checks three things: the background stays white outside the ring, the centre holds only a grey
// number, and the number follows the value.
void TestWidgets::gaugeBackgroundAndNumber() {
    TCircularGauge Gauge;
    Gauge.SetRange(0, 30);
    Gauge.resize(100, 97);
    QFont Font;
    Font.setPixelSize(29);
    Gauge.SetValueFont(Font);
    Gauge.SetValue(30);
    const QImage Thirty = Gauge.grab().toImage();

    // Corners lie outside the ring; inside the ring only the number is drawn.
    QCOMPARE(Thirty.pixelColor(0, 0), QColor(Qt::white));
    // (99, 96) is the last pixel of the 100×97 widget, a corner outside the ring.
    QCOMPARE(Thirty.pixelColor(99, 96), QColor(Qt::white));
    // (50, 20) is inside the ring but above the number, so it must still be background.
    QCOMPARE(Thirty.pixelColor(50, 20), QColor(Qt::white));
    // GreyPixels: counts pixels in the 40×37 box from (30, 30) that are nearly Grey.
    int GreyPixels = 0;
    for (int Y = 30; Y < 67; ++Y)
        for (int X = 30; X < 70; ++X) {
            const QColor C = Thirty.pixelColor(X, Y);
            // Any pixel with unequal channels in the centre means ring colour has been painted
            // where only the number belongs.
            QVERIFY2(C.red() == C.green() && C.green() == C.blue(),
                     qPrintable(QStringLiteral("coloured pixel %1 in the centre").arg(Rgb(C))));
            // The tight tolerance of 2 counts only pixels that are close to full glyph colour.
            if (Near(C, Grey, 2))
                ++GreyPixels;
        }
    // More than 20 such pixels shows that a number was drawn at all.
    QVERIFY2(GreyPixels > 20, "the value is drawn in grey");

    Gauge.SetValue(29);
    const QImage TwentyNine = Gauge.grab().toImage();
    // The same box painted at 29 must differ from the one painted at 30.
    QVERIFY(TwentyNine.copy(30, 30, 40, 37) != Thirty.copy(30, 30, 40, 37));
}

// Out-of-range values are clamped: 31 reads back as 30 and −1 as 0.
void TestWidgets::gaugeKeepsValueInRange() {
    TCircularGauge Gauge;
    Gauge.SetRange(0, 30);
    Gauge.SetValue(31);
    QCOMPARE(Gauge.Value(), 30);
    Gauge.SetValue(-1);
    QCOMPARE(Gauge.Value(), 0);
}

void TestWidgets::gridLayout() {
    TListGrid Grid;
    Grid.resize(530, 230);
    Grid.AddColumn(QStringLiteral("Server Name"), 250);
    // AddColumn returns the new column; its Index() is its position among the columns.
    TTextColumn* Second = Grid.AddColumn(QStringLiteral("Server IP Address"), 160);
    // The rows hold three cells against two columns; only the sizes are checked here.
    Grid.AddRow({QStringLiteral("A"), QStringLiteral("198.18.0.2"), QStringLiteral("1")});
    Grid.AddRow({QStringLiteral("B"), QStringLiteral("198.18.0.3"), QStringLiteral("2")});
    Grid.show();
    // Sizes are read only after the window is exposed, once layout has taken place.
    QVERIFY(QTest::qWaitForWindowExposed(&Grid));

    QCOMPARE(Second->Index(), 1);
    // The header is 26 pixels high, each row 20, and each column keeps the width passed to
    // AddColumn.
    QCOMPARE(Grid.horizontalHeader()->height(), 26);
    QCOMPARE(Grid.rowHeight(0), 20);
    QCOMPARE(Grid.rowHeight(1), 20);
    QCOMPARE(Grid.columnWidth(0), 250);
    QCOMPARE(Grid.columnWidth(1), 160);
    // The grid hides row numbers and grid lines, and its headers neither react to clicks nor sort.
    QVERIFY(!Grid.verticalHeader()->isVisible());
    QVERIFY(!Grid.showGrid());
    QVERIFY(!Grid.horizontalHeader()->sectionsClickable());
    QVERIFY(!Grid.isSortingEnabled());
}

void TestWidgets::gridEmptyTextOnlyWithoutRows() {
    TListGrid Grid;
    Grid.resize(530, 230);
    Grid.AddColumn(QStringLiteral("Server Name"), 250);
    Grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Grid));

    // BodyHasInk: grabs the viewport, uses the pixel two in from its bottom-right corner as the
    // background, and returns true at the first differing pixel in the middle third.
    auto BodyHasInk = [&Grid] {
        const QImage Body = Grid.viewport()->grab().toImage();
        const QColor Base = Body.pixelColor(Body.width() - 2, Body.height() - 2);
        // The middle third, where a centred text lies and a first row does not.
        for (int Y = Body.height() / 3; Y < 2 * Body.height() / 3; ++Y)
            for (int X = 0; X < Body.width(); ++X)
                if (Body.pixelColor(X, Y) != Base)
                    return true;
        return false;
    };

    // With no empty text set, an empty grid paints nothing in the middle.
    QVERIFY2(!BodyHasInk(), "no text set, nothing drawn");
    Grid.SetEmptyText(QStringLiteral("Ready to scan."));
    QVERIFY2(BodyHasInk(), "the empty-list text is drawn in the middle");
    // The single row occupies the top 20 pixels, outside the scanned middle third, so the scan
    // sees only whether the empty text is still drawn.
    Grid.AddRow({QStringLiteral("SRV-ONE")});
    QVERIFY2(!BodyHasInk(), "a row hides the empty-list text");
    // The text survives being hidden by a row; only its drawing depends on the row count.
    QCOMPARE(Grid.EmptyText(), QStringLiteral("Ready to scan."));
}

void TestWidgets::gridIsReadOnlyAndPlain() {
    TListGrid Grid;
    Grid.AddColumn(QStringLiteral("Server Name"), 250);
    Grid.AddColumn(QStringLiteral("Server Port"), 80);
    // A row shorter than the column count is accepted, and the markup is stored as it is.
    Grid.AddRow({QStringLiteral("<b>bold</b>")}); // second cell missing
    QCOMPARE(Grid.RowCount(), 1);
    QCOMPARE(Grid.Cell(0, 0), QStringLiteral("<b>bold</b>"));
    // A missing cell and a row past the end both return a null QString.
    QCOMPARE(Grid.Cell(0, 1), QString());
    QCOMPARE(Grid.Cell(5, 0), QString());
    // Items carry no editable flag, and the view has no edit triggers either.
    QVERIFY(!(Grid.item(0, 0)->flags() & Qt::ItemIsEditable));
    QCOMPARE(Grid.editTriggers(), QAbstractItemView::NoEditTriggers);
}

void TestWidgets::gridCopiesSelectedRows() {
    TListGrid Grid;
    Grid.resize(530, 230);
    Grid.AddColumn(QStringLiteral("Server Name"), 250);
    Grid.AddColumn(QStringLiteral("Server IP Address"), 160);
    Grid.AddColumn(QStringLiteral("Server Port"), 80);
    Grid.AddRow({QStringLiteral("SRV-ONE"), QStringLiteral("198.18.0.2"), QStringLiteral("15350")});
    Grid.AddRow({QStringLiteral("SRV\tTAB"), QStringLiteral("198.18.0.3"), QStringLiteral("-1")});
    Grid.AddRow({QStringLiteral("SRV-THREE"), QStringLiteral("198.18.0.4"), QStringLiteral("0")});
    Grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Grid));

    // An empty selection copies as an empty string.
    QCOMPARE(Grid.SelectedRowsText(), QString());
    // Selected bottom first: the copy still runs top to bottom.
    Grid.selectionModel()->select(Grid.model()->index(2, 0),
                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
    Grid.selectionModel()->select(Grid.model()->index(0, 0),
                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Expected: tab-separated cells, and a newline after every row including the last; row 1 is
    // not selected and is missing.
    const QString Expected =
        QStringLiteral("SRV-ONE\t198.18.0.2\t15350\nSRV-THREE\t198.18.0.4\t0\n");
    QCOMPARE(Grid.SelectedRowsText(), Expected);

    // The clipboard is cleared first, so a match proves Ctrl+C wrote to it.
    QApplication::clipboard()->clear();
    Grid.setFocus();
    // Ctrl+C with the grid focused copies the same text that SelectedRowsText returns.
    QTest::keyClick(&Grid, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), Expected);

    // A tab inside a name must not shift the columns of what is pasted.
    Grid.clearSelection();
    Grid.selectRow(1);
    // The embedded tab is copied as a space so the pasted columns stay aligned; Cell still returns
    // the original text with the tab.
    QCOMPARE(Grid.SelectedRowsText(), QStringLiteral("SRV TAB\t198.18.0.3\t-1\n"));
    QCOMPARE(Grid.Cell(1, 0), QStringLiteral("SRV\tTAB"));
}

// The markup must appear literally, since the label uses plain text; it is also centred and drawn
// without a frame.
void TestWidgets::textLineShowsMarkupAsText() {
    TTextLine Line(QStringLiteral("<i>Version</i>"));
    QCOMPARE(Line.textFormat(), Qt::PlainText);
    QCOMPARE(Line.alignment(), Qt::AlignCenter);
    QCOMPARE(Line.frameShape(), QFrame::NoFrame);
}

// The form must be the active window, or focus changes and Alt shortcuts are not delivered.
void TestWidgets::flatButtonTabStopAndAltKey() {
    QWidget Form;
    auto* Grid = new TListGrid(&Form);
    auto* Button = new TFlatButton(QStringLiteral("&Scan"), &Form);
    Form.show();
    Form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&Form));
    int Clicks = 0;
    // Clicks counts clicked signals, so every check below is a count of actual presses.
    connect(Button, &QPushButton::clicked, [&Clicks] { ++Clicks; });

    // A click leaves the focus in the list; Tab leaves the list for the button.
    Grid->setFocus();
    // Clicking the button fires it but does not take the focus away from the grid.
    QTest::mouseClick(Button, Qt::LeftButton);
    QCOMPARE(Clicks, 1);
    QVERIFY(Grid->hasFocus());
    // Tab from the grid lands on the button, so the button is still in the tab order.
    QTest::keyClick(Grid, Qt::Key_Tab);
    QVERIFY(Button->hasFocus());

    // The underlined letter with Alt presses it there and then.
    Grid->setFocus();
    // Alt+S matches the ampersand letter in "&Scan" and presses the button at once, from the grid.
    QTest::keyClick(Grid, Qt::Key_S, Qt::AltModifier);
    QCOMPARE(Clicks, 2);
    // Once the button is disabled, neither Alt+S nor a mouse click adds to the count.
    Button->setEnabled(false);
    QTest::keyClick(Grid, Qt::Key_S, Qt::AltModifier);
    QTest::mouseClick(Button, Qt::LeftButton);
    QCOMPARE(Clicks, 2);
}

QTEST_MAIN(TestWidgets)
#include "tst_widgets.moc"
