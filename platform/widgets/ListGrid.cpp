/*
 * A read-only table with whole-row selection and fixed-width columns added by AddColumn. Rows are
 * filled by AddRow. A delegate cuts long cell text before the style elides it. A tooltip shows a
 * cell's full text only when the cell cannot hold it. Selected rows copy to the clipboard as
 * tab-separated lines, from the copy key or the context menu. When there are no rows,
 * SetEmptyText's message is drawn centred in the viewport.
 */
#include "platform/widgets/ListGrid.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QToolTip>
#include <algorithm>

namespace {

constexpr Qt::Alignment CellAlignment = Qt::AlignLeft | Qt::AlignVCenter;

// Hands the style no more of a cell's text than the cell can show. The style
// lays out and elides the whole text at every paint, so a long name would cost
// its length every time. The cut falls where the characters' advances pass the
// cell's width, a few characters on for kerning; the text then ends in an
// ellipsis, which the style's own elision keeps.
class TVisibleTextDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* Option, const QModelIndex& Index) const override {
        QStyledItemDelegate::initStyleOption(Option, Index);
        constexpr qsizetype Slack = 4;
        QString& Text = Option->text;
        // Clamped to 1 so a collapsed cell still gets a positive width to compare against.
        const int Width = std::max(Option->rect.width(), 1);
        const QFontMetrics Metrics(Option->font);
        // Quick exit: if even the widest glyph times the length fits, nothing can overflow; 10
        // characters at maxWidth 8 in a 100-pixel cell give 80, so the text is left whole.
        if (Text.size() * Metrics.maxWidth() <= Width)
            return;
        qsizetype Kept = 0;
        // Counts characters until the summed advance passes Width; with 10-pixel characters in a
        // 50-pixel cell the loop stops at Kept 6 (advance 60), and Slack makes it 10.
        for (int Advance = 0; Kept < Text.size() && Advance <= Width; ++Kept)
            Advance += Metrics.horizontalAdvance(Text.at(Kept));
        Kept += Slack;
        // Text no longer than the cut is left for the style to handle as it is.
        if (Kept >= Text.size())
            return;
        // Drops a lone high surrogate so the cut never splits a surrogate pair.
        if (Text.at(Kept - 1).isHighSurrogate())
            --Kept;
        Text.truncate(Kept);
        Text += QChar(0x2026);
    }
};

} // namespace

TListGrid::TListGrid(QWidget* Parent) : QTableWidget(Parent) {
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSortingEnabled(false);
    setShowGrid(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setTabKeyNavigation(false);
    setFocusPolicy(Qt::StrongFocus);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    setItemDelegate(new TVisibleTextDelegate(this));

    verticalHeader()->hide();
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Rows keep one fixed height; the minimum section size of 1 lets SetRowHeight go below the
    // style's default minimum.
    SetRowHeight(20);

    QHeaderView* Header = horizontalHeader();
    Header->setSectionsClickable(false);
    Header->setSectionsMovable(false);
    Header->setHighlightSections(false);
    Header->setSortIndicatorShown(false);
    Header->setStretchLastSection(false);
    Header->setDefaultAlignment(CellAlignment);
    Header->setMinimumSectionSize(1);
    SetHeaderHeight(26);
}

TTextColumn* TListGrid::AddColumn(const QString& Header, int Width) {
    const int Index = columnCount();
    // A new column gets items only in rows added after it, so rows added earlier read as empty
    // strings in it through Cell.
    setColumnCount(Index + 1);
    auto* Item = new QTableWidgetItem(Header);
    Item->setTextAlignment(CellAlignment);
    setHorizontalHeaderItem(Index, Item);
    horizontalHeader()->setSectionResizeMode(Index, QHeaderView::Fixed);
    horizontalHeader()->resizeSection(Index, Width);
    return new TTextColumn(Index, this);
}

QString TListGrid::Cell(int Row, int Column) const {
    const QTableWidgetItem* Item = item(Row, Column);
    return Item ? Item->text() : QString();
}

void TListGrid::AddRow(const QStringList& Texts) {
    const int Row = rowCount();
    insertRow(Row);
    for (int Column = 0; Column < columnCount(); ++Column) {
        // Texts beyond columnCount are dropped and missing ones become empty cells; the flags
        // leave out editing.
        auto* Item = new QTableWidgetItem(Column < Texts.size() ? Texts[Column] : QString());
        Item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        Item->setTextAlignment(CellAlignment);
        setItem(Row, Column, Item);
    }
}

void TListGrid::SetEmptyText(const QString& Text) {
    // An unchanged message skips the viewport repaint.
    if (Text == FEmptyText)
        return;
    FEmptyText = Text;
    viewport()->update();
}

int TListGrid::HeaderHeight() const {
    return horizontalHeader()->height();
}

void TListGrid::SetHeaderHeight(int Height) {
    horizontalHeader()->setFixedHeight(Height);
}

int TListGrid::RowHeight() const {
    return verticalHeader()->defaultSectionSize();
}

void TListGrid::SetRowHeight(int Height) {
    verticalHeader()->setDefaultSectionSize(Height);
}

QString TListGrid::SelectedRowsText() const {
    QList<int> Rows;
    for (const QModelIndex& Index : selectionModel()->selectedRows())
        Rows.append(Index.row());
    // selectedRows follows selection order, so the rows are sorted back into table order.
    std::sort(Rows.begin(), Rows.end());

    QString Text;
    for (int Row : Rows) {
        QStringList Cells;
        for (int Column = 0; Column < columnCount(); ++Column)
            Cells.append(Cell(Row, Column).replace(QLatin1Char('\t'), QLatin1Char(' ')));
        Text += Cells.join(QLatin1Char('\t'));
        Text += QLatin1Char('\n');
    }
    return Text;
}

void TListGrid::CopySelection() const {
    const QString Text = SelectedRowsText();
    // With no selection the text is empty and the clipboard keeps its contents.
    if (!Text.isEmpty())
        QApplication::clipboard()->setText(Text);
}

void TListGrid::paintEvent(QPaintEvent* Event) {
    QTableWidget::paintEvent(Event);
    // The message is drawn only over a table with no rows, after the base class has painted.
    if (rowCount() > 0 || FEmptyText.isEmpty())
        return;
    QPainter Painter(viewport());
    Painter.setFont(font());
    Painter.setPen(palette().color(QPalette::Text));
    Painter.drawText(viewport()->rect(), Qt::AlignCenter | Qt::TextWordWrap, FEmptyText);
}

QString TListGrid::CellToolTip(int Row, int Column) const {
    const QTableWidgetItem* Item = item(Row, Column);
    if (!Item || Item->text().isEmpty())
        return {};
    // The same box the style draws the text into, less the margin it keeps on
    // either side before it elides.
    QStyleOptionViewItem Option;
    initViewItemOption(&Option);
    Option.rect = visualItemRect(Item);
    Option.text = Item->text();
    Option.features |= QStyleOptionViewItem::HasDisplay;
    // The margin is the focus frame's horizontal margin plus one pixel, taken off each side of the
    // text box.
    const int Margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    const int Room =
        style()->subElementRect(QStyle::SE_ItemViewItemText, &Option, this).width() - 2 * Margin;
    // Text that fits the room is not elided, so it gets no tooltip.
    if (Option.fontMetrics.horizontalAdvance(Item->text()) <= Room)
        return {};
    return Item->text();
}

bool TListGrid::viewportEvent(QEvent* Event) {
    if (Event->type() != QEvent::ToolTip)
        return QTableWidget::viewportEvent(Event);
    const auto* Help = static_cast<QHelpEvent*>(Event);
    const QModelIndex Index = indexAt(Help->pos());
    const QString Full = Index.isValid() ? CellToolTip(Index.row(), Index.column()) : QString();
    // An empty result hides any tooltip still shown, so it does not linger over a cell whose text
    // fits.
    if (Full.isEmpty()) {
        QToolTip::hideText();
        Event->ignore();
    } else {
        // Escaped, so that a name that looks like markup is shown as it is.
        QToolTip::showText(Help->globalPos(), Qt::convertFromPlainText(Full, Qt::WhiteSpaceNormal),
                           viewport(), visualRect(Index));
    }
    // Tooltip events are handled here in both branches and never reach the base class.
    return true;
}

void TListGrid::keyPressEvent(QKeyEvent* Event) {
    // Caught before the base class sees the key, so the copy is always SelectedRowsText's whole
    // rows.
    if (Event->matches(QKeySequence::Copy)) {
        CopySelection();
        Event->accept();
        return;
    }
    QTableWidget::keyPressEvent(Event);
}

void TListGrid::contextMenuEvent(QContextMenuEvent* Event) {
    QMenu Menu(this);
    QAction* Copy = Menu.addAction(tr("Copy"));
    // The shortcut only shows the key beside the item; the key itself is handled in keyPressEvent.
    Copy->setShortcut(QKeySequence::Copy);
    Copy->setEnabled(selectionModel()->hasSelection());
    connect(Copy, &QAction::triggered, this, &TListGrid::CopySelection);
    // exec blocks until the menu closes, and the menu is destroyed when this function returns.
    Menu.exec(Event->globalPos());
}
