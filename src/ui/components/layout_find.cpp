/*
 * Finds the box layout that directly holds a widget by searching its parent's layout tree depth
 * first, and uses it to insert another widget right after that one. When the widget has no parent,
 * the parent has no layout, or no box layout holds it, the functions return nullptr and false.
 */
#include "ui/components/layout_find.h"

#include <QBoxLayout>
#include <QWidget>

namespace kavu {

namespace {
QBoxLayout* holderOf(QLayout* layout, QWidget* w)
{
    if (!layout)
        return nullptr;
    // A box layout holding the widget directly wins before its nested layouts are searched.
    if (auto* box = qobject_cast<QBoxLayout*>(layout); box && box->indexOf(w) >= 0)
        return box;
    for (int i = 0; i < layout->count(); ++i) {
        // A widget or spacer item has no layout, so the recursive call returns nullptr for it.
        if (QBoxLayout* found = holderOf(layout->itemAt(i)->layout(), w))
            return found;
    }
    return nullptr;
}
}  // namespace

QBoxLayout* boxLayoutHolding(QWidget* w)
{
    QWidget* parent = w->parentWidget();
    return parent ? holderOf(parent->layout(), w) : nullptr;
}

bool insertAfter(QWidget* anchor, QWidget* added)
{
    QBoxLayout* layout = boxLayoutHolding(anchor);
    if (!layout)
        return false;
    // Example: an anchor at index 2 puts the added widget at 3, moving later items down by one.
    layout->insertWidget(layout->indexOf(anchor) + 1, added);
    return true;
}

}  // namespace kavu
