// The list grid on its own: its layout, its empty text, and what it shows and
// copies.

#include "platform/widgets/ListGrid.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QImage>
#include <QtTest>

class TestListGrid : public QObject {
    Q_OBJECT
private slots:
    void gridLayout();
    void gridEmptyTextOnlyWithoutRows();
    void gridIsReadOnlyAndPlain();
    void gridCopiesSelectedRows();
};

void TestListGrid::gridLayout() {
    TListGrid Grid;
    Grid.resize(530, 230);
    Grid.AddColumn(QStringLiteral("Server Name"), 250);
    // AddColumn returns the new column, and Index() is its position in the grid: the second column
    // added reports 1.
    TTextColumn* Second = Grid.AddColumn(QStringLiteral("Server IP Address"), 160);
    // These rows carry three cells while only two columns exist; this test checks only layout, not
    // what happens to the extra cell.
    Grid.AddRow({QStringLiteral("A"), QStringLiteral("198.18.0.2"), QStringLiteral("1")});
    Grid.AddRow({QStringLiteral("B"), QStringLiteral("198.18.0.3"), QStringLiteral("2")});
    Grid.show();
    // The grid is shown and waited on before sizes are read, so header height and row heights come
    // from a laid-out widget.
    QVERIFY(QTest::qWaitForWindowExposed(&Grid));

    QCOMPARE(Second->Index(), 1);
    // The header height and row height are fixed pixel values, and each column keeps the width
    // given to AddColumn.
    QCOMPARE(Grid.horizontalHeader()->height(), 26);
    QCOMPARE(Grid.rowHeight(0), 20);
    QCOMPARE(Grid.rowHeight(1), 20);
    QCOMPARE(Grid.columnWidth(0), 250);
    QCOMPARE(Grid.columnWidth(1), 160);
    // No row numbers, no grid lines, no clickable headers and no sorting.
    QVERIFY(!Grid.verticalHeader()->isVisible());
    QVERIFY(!Grid.showGrid());
    QVERIFY(!Grid.horizontalHeader()->sectionsClickable());
    QVERIFY(!Grid.isSortingEnabled());
}

void TestListGrid::gridEmptyTextOnlyWithoutRows() {
    TListGrid Grid;
    Grid.resize(530, 230);
    Grid.AddColumn(QStringLiteral("Server Name"), 250);
    Grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Grid));

    // BodyHasInk: grabs only the viewport, takes the background from a pixel two in from the
    // bottom-right corner, where no row or centred text reaches, and reports any differing pixel
    // in the middle third of the rows.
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

    // Before SetEmptyText is called, an empty grid draws nothing in its middle.
    QVERIFY2(!BodyHasInk(), "no text set, nothing drawn");
    Grid.SetEmptyText(QStringLiteral("Ready to scan."));
    QVERIFY2(BodyHasInk(), "the empty-list text is drawn in the middle");
    Grid.AddRow({QStringLiteral("SRV-ONE")});
    // One 20-pixel row sits at the top, above the middle third, so any ink left there could only
    // be the empty-list text; none may remain.
    QVERIFY2(!BodyHasInk(), "a row hides the empty-list text");
    // Adding a row only hides the empty text; the stored text is kept for when the grid is empty
    // again.
    QCOMPARE(Grid.EmptyText(), QStringLiteral("Ready to scan."));
}

void TestListGrid::gridIsReadOnlyAndPlain() {
    TListGrid Grid;
    Grid.AddColumn(QStringLiteral("Server Name"), 250);
    Grid.AddColumn(QStringLiteral("Server Port"), 80);
    // AddRow accepts fewer cells than there are columns.
    Grid.AddRow({QStringLiteral("<b>bold</b>")}); // second cell missing
    QCOMPARE(Grid.RowCount(), 1);
    QCOMPARE(Grid.Cell(0, 0), QStringLiteral("<b>bold</b>"));
    // A missing cell, and a cell in a row that does not exist, both read back as a null QString
    // instead of failing.
    QCOMPARE(Grid.Cell(0, 1), QString());
    QCOMPARE(Grid.Cell(5, 0), QString());
    // Cells are read-only both at the item level and through the view's edit triggers.
    QVERIFY(!(Grid.item(0, 0)->flags() & Qt::ItemIsEditable));
    QCOMPARE(Grid.editTriggers(), QAbstractItemView::NoEditTriggers);
}

void TestListGrid::gridCopiesSelectedRows() {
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

    // With nothing selected, the copied text is empty.
    QCOMPARE(Grid.SelectedRowsText(), QString());
    // Selected bottom first: the copy still runs top to bottom.
    Grid.selectionModel()->select(Grid.model()->index(2, 0),
                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
    Grid.selectionModel()->select(Grid.model()->index(0, 0),
                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Expected: one line per selected row, cells separated by tabs, and each line ending in a
    // newline, including the last; the unselected row 1 is left out.
    const QString Expected =
        QStringLiteral("SRV-ONE\t198.18.0.2\t15350\nSRV-THREE\t198.18.0.4\t0\n");
    QCOMPARE(Grid.SelectedRowsText(), Expected);

    // The clipboard is cleared first, so the comparison below can only pass if Ctrl+C wrote to it.
    QApplication::clipboard()->clear();
    Grid.setFocus();
    // Ctrl+C on the focused grid puts exactly SelectedRowsText() on the clipboard.
    QTest::keyClick(&Grid, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), Expected);

    // A tab inside a name must not shift the columns of what is pasted.
    Grid.clearSelection();
    Grid.selectRow(1);
    // In the copy, the tab inside the name becomes a space, so the name stays in one column; the
    // cell itself still holds the tab.
    QCOMPARE(Grid.SelectedRowsText(), QStringLiteral("SRV TAB\t198.18.0.3\t-1\n"));
    QCOMPARE(Grid.Cell(1, 0), QStringLiteral("SRV\tTAB"));
}

QTEST_MAIN(TestListGrid)
#include "tst_listgrid.moc"
