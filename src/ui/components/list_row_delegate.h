#pragma once

// What every list row's cells share: the row background (clipped to the
// cell, alternate shade, hover and current-row tint), a 13-pixel font,
// elided text, tinted tags and buttons, and the row buttons. A row button is
// painted by the list's delegate, pressed by a click on it, and offered by
// name in the row's menu (right click or the menu key) and to screen
// readers, from the one description below.
#include "ui/theme/metrics.h"

#include <QFont>
#include <QStyledItemDelegate>

#include <functional>

namespace kavu {

class ListTableView;

class ListRowDelegate : public QStyledItemDelegate {
public:
    struct RowButton {
        int column = 0;
        std::function<QRect(const QRect& cell)> rect;
        // The button's name: what the menu shows and a screen reader says.
        std::function<QString(const QModelIndex&)> name;
        // Whether the row offers it now (none: always).
        std::function<bool(const QModelIndex&)> available;
        std::function<void(const QModelIndex&)> press;
    };

    // Paints `view`'s rows and gives it its row actions (the menu is named `menuName`).
    ListRowDelegate(ListTableView* view, const QString& menuName);

    void addButton(RowButton button);

    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const final;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    // A cell's tooltip: what the model gives for it (a member's full name),
    // or else the whole text of a cell that is cut.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

protected:
    // One cell being painted: the painter is clipped to the cell, its
    // background is done and its font is the list's.
    struct Cell {
        QPainter* p;
        const QStyleOptionViewItem& option;
        const QModelIndex& index;
        QRect inner;  // the cell less its padding
        QFont font;
        QString text;  // the display text
    };
    virtual void paintCell(const Cell& cell) const = 0;

    // `text` in `colour`, centred vertically, cut with "…" to `where`.
    static void drawText(QPainter* p, const QRect& where, const QString& text, const QColor& colour,
                         const QFont& font);
    static QFont bold(QFont font);
    static QFont sized(QFont font, int pixels, QFont::Weight weight = QFont::Normal);
    // A small tinted tag at the left of `where`, as wide as its text allows.
    static void drawTag(QPainter* p, const QRect& where, const QString& text, const QColor& colour,
                        const QFont& font);
    // A rounded button: tinted with its text in `colour`, or solid with white text.
    static void drawButton(QPainter* p, const QRect& rect, const QString& label,
                           const QColor& colour, const QFont& font, bool solid);

private:
    ListTableView* m_view;
    QList<RowButton> m_buttons;
};

}  // namespace kavu
