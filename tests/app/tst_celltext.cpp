// Texts that don't fit: the window's font where Segoe UI is missing, and the
// tooltip of a cell that is cut off. Nothing here starts a scan.

#include "Main.h"
#include "platform/widgets/ListGrid.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QHeaderView>
#include <QHelpEvent>
#include <QStyleOptionHeader>
#include <QTextDocument>
#include <QToolTip>
#include <QtTest>

namespace {

// Reaches the window's own operations; changes none of them.
class TOpenMain : public TfrmMain {
public:
    using TfrmMain::AddServer;
};

// Long enough to be cut off in the 250 px name column.
const QString LongName = QStringLiteral("SRV-WAREHOUSE-NORTH-BUILDING-7-RACK-12-QUILLORY-5-PRIMARY");

// What a tooltip's text reads as, with any markup it was given for display undone.
QString Shown(const QString& ToolTip) {
    // The text is parsed as HTML and read back as plain text, so escaped markup comes back as the
    // literal characters that were typed.
    QTextDocument Document;
    Document.setHtml(ToolTip);
    return Document.toPlainText();
}

} // namespace

class TestCellText : public QObject {
    Q_OBJECT
private slots:
    void headersFitTheirColumns_data();
    void headersFitTheirColumns();
    void cutOffCellsShowTheirTextAsTooltip_data();
    void cutOffCellsShowTheirTextAsTooltip();
};

void TestCellText::headersFitTheirColumns_data() {
    QTest::addColumn<int>("column");
    // Each row's name gives that column's width.
    QTest::newRow("Server Name in 250 px") << 0;
    QTest::newRow("Server IP Address in 160 px") << 1;
    QTest::newRow("Server Port in 80 px") << 2;
}

void TestCellText::headersFitTheirColumns() {
    QFETCH(int, column);
    // The test is skipped unless one of the two fonts it expects is installed.
    if (!QFontDatabase::hasFamily(QStringLiteral("Segoe UI")) &&
        !QFontDatabase::hasFamily(QStringLiteral("Cantarell")))
        QSKIP("neither Segoe UI nor Cantarell (Debian package fonts-cantarell) is installed");

    TfrmMain Form;
    QHeaderView* Header = Form.grdServers->horizontalHeader();
    // QFontInfo reports the family actually used, not the one that was asked for.
    const QString Family = QFontInfo(Header->font()).family();
    QVERIFY2(Family == QLatin1String("Segoe UI") || Family == QLatin1String("Cantarell"),
             qPrintable(Family));

    // The room the header's style gives a label, and how it would cut the text.
    QStyleOptionHeader Option;
    Option.initFrom(Header);
    // The option is built the way the header paints a section, so the label's room matches what
    // the user sees.
    Option.rect = QRect(0, 0, Header->sectionSize(column), Form.grdServers->HeaderHeight());
    Option.section = column;
    // The label's room is the section width less the style's margins.
    const int Room = Header->style()->subElementRect(QStyle::SE_HeaderLabel, &Option, Header).width();
    const QString Text = Form.grdServers->horizontalHeaderItem(column)->text();
    // Text that elidedText leaves unchanged fits without being cut.
    QCOMPARE(Header->fontMetrics().elidedText(Text, Qt::ElideRight, Room), Text);
}

void TestCellText::cutOffCellsShowTheirTextAsTooltip_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("tip"); // empty: no tooltip

    QTest::newRow("a name that fits has none") << "SRV-ONE" << 0 << "";
    QTest::newRow("a cut-off name shows in full") << LongName << 0 << LongName;
    // Markup in a name must come back as typed, not be rendered.
    QTest::newRow("markup in a name is shown as typed")
        << "<b>bold</b> &amp; " + LongName << 0 << "<b>bold</b> &amp; " + LongName;
    // The long name is in row 0 here, but only the address column's own text is checked, and it
    // fits.
    QTest::newRow("an address that fits has none") << LongName << 1 << "";
    QTest::newRow("a port that fits has none") << LongName << 2 << "";
}

void TestCellText::cutOffCellsShowTheirTextAsTooltip() {
    QFETCH(QString, name);
    QFETCH(int, column);
    QFETCH(QString, tip);

    TOpenMain Form;
    Form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Form));
    Form.AddServer(name, QStringLiteral("198.18.0.2"), QStringLiteral("15350"));
    TListGrid* Grid = Form.grdServers;
    // The tooltip text is checked directly first, then through a real tooltip event.
    QCOMPARE(Grid->CellToolTip(0, column), tip);

    // Any tooltip left from an earlier row is hidden first, so isVisible reflects only this event.
    QToolTip::hideText();
    const QPoint At = Grid->visualRect(Grid->model()->index(0, column)).center();
    // A tooltip event at the cell's centre, carrying both the local and the global position, as
    // the viewport would receive one.
    QHelpEvent Help(QEvent::ToolTip, At, Grid->viewport()->mapToGlobal(At));
    QApplication::sendEvent(Grid->viewport(), &Help);
    if (tip.isEmpty()) {
        QVERIFY(!QToolTip::isVisible());
    } else {
        QVERIFY(QToolTip::isVisible());
        QCOMPARE(Shown(QToolTip::text()), tip);
    }
    // The tooltip is hidden again, so the next row starts clean.
    QToolTip::hideText();
}

QTEST_MAIN(TestCellText)
#include "tst_celltext.moc"
