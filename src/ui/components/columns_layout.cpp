#include "ui/components/columns_layout.h"

#include <QWidget>

#include <algorithm>

namespace kavu {

ColumnsLayout::ColumnsLayout(QList<int> perLineChoices, QWidget* parent, int spacing)
    : QLayout(parent), m_choices(std::move(perLineChoices)), m_gap(spacing)
{
    setContentsMargins(0, 0, 0, 0);
    if (m_choices.isEmpty() || m_choices.last() != 1)
        m_choices.append(1);
}

ColumnsLayout::~ColumnsLayout()
{
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void ColumnsLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
    m_weights.append(1);
}

void ColumnsLayout::addWeighted(QWidget* widget, int weight)
{
    addWidget(widget);  // reparents it and ends in addItem
    m_weights.last() = std::max(1, weight);
}

QLayoutItem* ColumnsLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    m_weights.removeAt(index);
    return m_items.takeAt(index);
}

QList<int> ColumnsLayout::lineWidths(int first, int n, int width) const
{
    const int last = std::min(int(m_items.size()), first + n);
    int total = 0;
    for (int i = first; i < last; ++i)
        total += m_weights[i];
    // Shares of a full line, so the items of a last, shorter line keep the
    // width they have in the lines above.
    for (int i = last; i < first + n; ++i)
        total += 1;
    const int free = std::max(0, width - (n - 1) * m_gap);
    QList<int> widths;
    int used = 0;
    for (int i = first; i < last; ++i) {
        const int w = i == first + n - 1 ? free - used : free * m_weights[i] / std::max(1, total);
        widths.append(w);
        used += w;
    }
    return widths;
}

bool ColumnsLayout::fits(int n, int width) const
{
    for (int first = 0; first < m_items.size(); first += n) {
        const QList<int> widths = lineWidths(first, n, width);
        for (int i = 0; i < widths.size(); ++i) {
            if (widths[i] < m_items[first + i]->minimumSize().width())
                return false;
        }
    }
    return true;
}

int ColumnsLayout::perLine(int width) const
{
    const QMargins m = contentsMargins();
    const int inner = width - m.left() - m.right();
    for (int n : m_choices) {
        if (n == 1 || fits(n, inner))
            return n;
    }
    return 1;
}

int ColumnsLayout::itemHeight(QLayoutItem* item, int width) const
{
    const int h =
        item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
    return std::max(h, item->minimumSize().height());
}

int ColumnsLayout::arrange(const QRect& rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    const int n = perLine(rect.width());
    int y = area.y();
    for (int first = 0; first < m_items.size(); first += n) {
        const QList<int> widths = lineWidths(first, n, area.width());
        int lineHeight = 0;
        for (int i = 0; i < widths.size(); ++i)
            lineHeight = std::max(lineHeight, itemHeight(m_items[first + i], widths[i]));
        if (apply) {
            int x = area.x();
            for (int i = 0; i < widths.size(); ++i) {
                m_items[first + i]->setGeometry(QRect(x, y, widths[i], lineHeight));
                x += widths[i] + m_gap;
            }
        }
        y += lineHeight + m_gap;
    }
    if (!m_items.isEmpty())
        y -= m_gap;
    return y - rect.y() + contentsMargins().bottom();
}

int ColumnsLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

void ColumnsLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

// The narrowest it can be (one item per line). The height is only the
// tallest item's: the real height comes from heightForWidth, and a minimum
// taken at the narrowest width would hold a wide layout at the height of a
// single column.
QSize ColumnsLayout::minimumSize() const
{
    QSize size;
    for (const QLayoutItem* item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize ColumnsLayout::sizeHint() const
{
    // As wide as one line of every item at its preferred width.
    int width = 0;
    for (const QLayoutItem* item : m_items)
        width += item->sizeHint().width();
    const QMargins m = contentsMargins();
    width += std::max(0, int(m_items.size()) - 1) * m_gap + m.left() + m.right();
    return {width, heightForWidth(width)};
}

}  // namespace kavu
