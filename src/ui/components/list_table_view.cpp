#include "ui/components/list_table_view.h"

#include "ui/theme/app_theme.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QStyleOptionViewItem>

namespace kavu {

namespace {
constexpr int kRowHeight = 56;
}

ListTableView::ListTableView(QWidget* parent) : QTableView(parent)
{
    const AppTheme theme = AppTheme::darkTheme();
    setMouseTracking(true);
    // One current row, shown, so that keyboard users see what Enter opens.
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setWordWrap(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalHeader()->hide();
    // Fixed row heights: nothing is measured per row, whatever the row count.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setHighlightSections(false);
    setStyleSheet(
        QStringLiteral(
            // The delegates tint the current row themselves; the style's own
            // solid highlight under them would hide every cell's colours.
            "QTableView { background: %1; border: 1px solid %2; border-radius: 8px; color: %3;"
            " selection-background-color: transparent; selection-color: %3; }"
            "QHeaderView::section { background: %1; color: %4; border: none; border-bottom: 1px "
            "solid %2;"
            " padding: 10px; font-size: 11px; font-weight: 700; }"
            "QScrollBar:vertical { background: %1; width: 10px; margin: 0; }"
            "QScrollBar::handle:vertical { background: %2; border-radius: 5px; min-height: 30px; }"
            "QScrollBar:horizontal { background: %1; height: 10px; margin: 0; }"
            "QScrollBar::handle:horizontal { background: %2; border-radius: 5px; min-width: 30px; }"
            "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }")
            .arg(theme.cardBackground.name(), theme.cardBorder.name(), theme.lightText.name(),
                 theme.mutedText.name()));
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid())
            Q_EMIT rowOpened(index.row());
    });
}

void ListTableView::setRowActions(RowActions actions, const QString& menuName)
{
    m_rowActions = std::move(actions);
    m_menuName = menuName;
    // Said by a screen reader with the table, so its users know where the buttons are.
    setAccessibleDescription(
        QStringLiteral("Press the menu key or Shift+F10 on a row for its buttons."));
}

QList<ListTableView::RowAction> ListTableView::actionsOf(int row) const
{
    if (!m_rowActions || !model() || row < 0 || row >= model()->rowCount())
        return {};
    return m_rowActions(row);
}

QMenu* ListTableView::rowMenu(int row)
{
    const QList<RowAction> actions = actionsOf(row);
    if (actions.isEmpty())
        return nullptr;
    auto* menu = new QMenu(this);
    menu->setObjectName(m_menuName);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setAccessibleName(QStringLiteral("Row actions"));
    for (const RowAction& action : actions)
        menu->addAction(action.name, this, action.trigger);
    return menu;
}

void ListTableView::contextMenuEvent(QContextMenuEvent* event)
{
    // A right click offers the actions of the row under the mouse; the menu
    // key (or Shift+F10) those of the current row, under it.
    const bool mouse = event->reason() == QContextMenuEvent::Mouse;
    const QModelIndex index = mouse ? indexAt(event->pos()) : currentIndex();
    QMenu* menu = rowMenu(index.isValid() ? index.row() : -1);
    if (!menu) {
        event->ignore();
        return;
    }
    menu->popup(mouse ? event->globalPos()
                      : viewport()->mapToGlobal(visualRect(index).bottomLeft()));
    event->accept();
}

void ListTableView::paintRowBackground(QPainter& p, const QStyleOptionViewItem& option, int row,
                                       int hoveredRow)
{
    p.setClipRect(option.rect);
    p.setRenderHint(QPainter::Antialiasing);
    if (row % 2 == 1)
        p.fillRect(option.rect, QColor(255, 255, 255, 8));
    if (hoveredRow == row)
        p.fillRect(option.rect, QColor(255, 255, 255, 12));
    if (option.state & QStyle::State_Selected) {
        QColor current = AppTheme::darkTheme().accent;
        // Clear enough to find the row at a glance, with a bar at its start.
        current.setAlphaF(0.32f);
        p.fillRect(option.rect, current);
        if (option.viewItemPosition == QStyleOptionViewItem::Beginning ||
            option.viewItemPosition == QStyleOptionViewItem::OnlyOne || option.index.column() == 0)
            p.fillRect(QRect(option.rect.left(), option.rect.top(), 3, option.rect.height()),
                       AppTheme::darkTheme().accent);
    }
}

int ListTableView::rowHeight() const
{
    return kRowHeight;
}

void ListTableView::setColumnLayout(QList<int> weights, QList<int> minimums)
{
    m_weights = std::move(weights);
    m_minimums = std::move(minimums);
    layoutColumns();
}

QList<int> ListTableView::distribute(int width, const QList<int>& weights,
                                     const QList<int>& minimums)
{
    const int n = int(weights.size());
    QList<int> widths(n, 0);
    QList<bool> pinned(n, false);
    // Columns whose share falls below their minimum get the minimum; the rest
    // share what is left by weight, until no share falls short.
    bool again = true;
    while (again) {
        again = false;
        int room = width;
        int weightLeft = 0;
        for (int c = 0; c < n; ++c) {
            if (pinned[c])
                room -= minimums.value(c);
            else
                weightLeft += weights[c];
        }
        for (int c = 0; c < n; ++c) {
            if (pinned[c]) {
                widths[c] = minimums.value(c);
                continue;
            }
            widths[c] = weightLeft > 0 ? std::max(0, room) * weights[c] / weightLeft : 0;
            if (widths[c] < minimums.value(c)) {
                pinned[c] = true;
                again = true;
            }
        }
    }
    // Whatever rounding left goes to the last free column, so the row fills the view.
    int used = 0;
    for (int w : widths)
        used += w;
    for (int c = n - 1; c >= 0 && used < width; --c) {
        if (!pinned[c]) {
            widths[c] += width - used;
            break;
        }
    }
    return widths;
}

QList<int> ListTableView::minimumsWithHeadings() const
{
    // A heading is never cut: a column is at least as wide as its heading
    // text with the header's padding, whatever its own minimum says.
    QList<int> minimums = m_minimums;
    if (!model())
        return minimums;
    QStyleOptionHeader option;
    option.initFrom(horizontalHeader());
    option.orientation = Qt::Horizontal;
    for (int c = 0; c < m_weights.size(); ++c) {
        option.section = c;
        option.text = model()->headerData(c, Qt::Horizontal).toString();
        if (option.text.isEmpty())
            continue;
        const int heading =
            horizontalHeader()
                ->style()
                ->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), horizontalHeader())
                .width();
        if (c >= minimums.size())
            minimums.resize(c + 1, 0);
        minimums[c] = std::max(minimums[c], heading);
    }
    return minimums;
}

void ListTableView::layoutColumns()
{
    const QList<int> widths = distribute(viewport()->width(), m_weights, minimumsWithHeadings());
    for (int c = 0; c < widths.size(); ++c)
        setColumnWidth(c, widths[c]);
}

void ListTableView::resizeEvent(QResizeEvent* event)
{
    QTableView::resizeEvent(event);
    layoutColumns();
}

void ListTableView::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        currentIndex().isValid()) {
        Q_EMIT rowOpened(currentIndex().row());
        return;
    }
    QTableView::keyPressEvent(event);
}

void ListTableView::mouseMoveEvent(QMouseEvent* event)
{
    setHoveredRow(indexAt(event->position().toPoint()).row());
    QTableView::mouseMoveEvent(event);
}

void ListTableView::leaveEvent(QEvent* event)
{
    setHoveredRow(-1);
    QTableView::leaveEvent(event);
}

void ListTableView::setHoveredRow(int row)
{
    if (row == m_hoveredRow)
        return;
    m_hoveredRow = row;
    viewport()->update();
}

}  // namespace kavu
