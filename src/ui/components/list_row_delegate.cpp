/*
 * Paints the rows of a ListTableView through a subclass's paintCell, and makes each registered row
 * button reachable in two ways from one RowButton description: by a click on its rectangle in
 * editorEvent, and by name in the view's row menu, which the constructor feeds. paint sets up what
 * every cell shares (background, clipping, cell font, padded inner rect) before the subclass
 * draws. helpEvent adds tooltips for cut text. Buttons added with addButton after construction
 * still reach the menu, because the menu callback reads m_buttons each time it is asked.
 */
#include "ui/components/list_row_delegate.h"

#include "ui/components/list_table_view.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPersistentModelIndex>
#include <QToolTip>

namespace kavu {

ListRowDelegate::ListRowDelegate(ListTableView* view, const QString& menuName)
    : QStyledItemDelegate(view), m_view(view)
{
    // The callback captures this and walks m_buttons when a menu is built, not now. A button is
    // skipped when its column gives no valid index for the row, or when its available test says
    // no.
    view->setRowActions(
        [this](int row) {
            QList<ListTableView::RowAction> actions;
            const QAbstractItemModel* model = m_view->model();
            for (const RowButton& b : m_buttons) {
                const QModelIndex index = model->index(row, b.column);
                // The same availability rule as editorEvent: a button with no available function
                // is always offered.
                if (!index.isValid() || (b.available && !b.available(index)))
                    continue;
                // The row is followed while the menu is open: the list may move.
                const QPersistentModelIndex at(index);
                // The name is read now from the live index. The press goes through the persistent
                // index and does nothing if that row has been removed before the item is chosen.
                actions.append({b.name(index), [press = b.press, at] {
                                    if (at.isValid())
                                        press(at);
                                }});
            }
            return actions;
        },
        menuName);
}

void ListRowDelegate::addButton(RowButton button)
{
    m_buttons.append(std::move(button));
}

void ListRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const
{
    // paintRowBackground sets the clip rect and the font is changed below; save and restore keep
    // both from reaching the next cell painted with this painter.
    p->save();
    ListTableView::paintRowBackground(*p, option, index.row(), m_view->hoveredRow());
    QFont font = option.font;
    font.setPixelSize(metrics::kCellTextPx);
    p->setFont(font);
    // inner removes kCellPadding on the left and right only. For example, a 200-pixel cell with a
    // padding of 12 gives a 176-pixel inner rect of full height.
    const Cell cell{
        p,     option,
        index, option.rect.adjusted(metrics::kCellPadding, 0, -metrics::kCellPadding, 0),
        font,  index.data(Qt::DisplayRole).toString()};
    paintCell(cell);
    p->restore();
}

bool ListRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                  const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        // Only a release is handled. The first button in m_buttons whose column matches, whose
        // available test passes and whose rect, computed from this cell's rect, contains the point
        // is pressed. Returning true then ends handling of the event.
        const QPoint pos = static_cast<QMouseEvent*>(event)->position().toPoint();
        for (const RowButton& b : m_buttons) {
            if (b.column == index.column() && (!b.available || b.available(index)) &&
                b.rect(option.rect).contains(pos)) {
                b.press(index);
                return true;
            }
        }
    }
    // Clicks that miss every button, and all other events, get the default handling.
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

bool ListRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    // A tooltip from the model wins. Otherwise the display text becomes the tip only when its
    // width at the cell font is more than the padded room that paint draws into.
    QString tip = index.data(Qt::ToolTipRole).toString();
    if (tip.isEmpty()) {
        QFont font = option.font;
        font.setPixelSize(metrics::kCellTextPx);
        const QString text = index.data(Qt::DisplayRole).toString();
        // For example, a 150-pixel cell with a padding of 10 leaves 130; a text measuring 140
        // pixels gets itself as its tooltip.
        const int room = option.rect.width() - 2 * metrics::kCellPadding;
        if (QFontMetrics(font).horizontalAdvance(text) > room)
            tip = text;
    }
    // Hiding and returning true keeps the tooltip of a previous cell from staying up over a cell
    // with nothing to show.
    if (tip.isEmpty()) {
        QToolTip::hideText();
        return true;
    }
    // Passing option.rect keeps the tip only while the mouse stays inside this cell.
    QToolTip::showText(event->globalPos(), tip, view->viewport(), option.rect);
    return true;
}

void ListRowDelegate::drawText(QPainter* p, const QRect& where, const QString& text,
                               const QColor& colour, const QFont& font)
{
    p->setFont(font);
    p->setPen(colour);
    p->drawText(where, Qt::AlignVCenter | Qt::AlignLeft,
                QFontMetrics(font).elidedText(text, Qt::ElideRight, where.width()));
}

QFont ListRowDelegate::bold(QFont font)
{
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont ListRowDelegate::sized(QFont font, int pixels, QFont::Weight weight)
{
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

void ListRowDelegate::drawTag(QPainter* p, const QRect& where, const QString& text,
                              const QColor& colour, const QFont& font)
{
    p->setFont(font);
    const QFontMetrics fm(font);
    // The tag is the text width plus 14, capped at the width of where, and 22 high, centred
    // vertically. For example, text 60 pixels wide in a 200-pixel area gives a 74-pixel tag, with
    // the text cut to 68.
    const int w = std::min(fm.horizontalAdvance(text) + 14, where.width());
    const QRect tag(where.left(), where.center().y() - 11, w, 22);
    QColor tint = colour;
    // The fill is the text colour at 15% opacity, so the tag reads as a tint of its text.
    tint.setAlphaF(0.15f);
    p->setPen(Qt::NoPen);
    p->setBrush(tint);
    p->drawRoundedRect(tag, 5, 5);
    p->setPen(colour);
    p->drawText(tag, Qt::AlignCenter, fm.elidedText(text, Qt::ElideRight, w - 6));
}

void ListRowDelegate::drawButton(QPainter* p, const QRect& rect, const QString& label,
                                 const QColor& colour, const QFont& font, bool solid)
{
    QColor fill = colour;
    // A tinted button uses the same 15% fill as drawTag; a solid one uses the colour at full
    // strength.
    if (!solid)
        fill.setAlphaF(0.15f);
    p->setPen(Qt::NoPen);
    p->setBrush(fill);
    p->drawRoundedRect(rect, 5, 5);
    p->setFont(bold(font));
    p->setPen(solid ? QColor(Qt::white) : colour);
    p->drawText(rect, Qt::AlignCenter, label);
}

}  // namespace kavu
