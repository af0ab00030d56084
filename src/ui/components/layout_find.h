#pragma once

class QBoxLayout;
class QWidget;

namespace kavu {

// The box layout that holds `w` directly, searched from the layout of `w`'s
// parent down through its nested layouts; none when `w` is not in one.
QBoxLayout* boxLayoutHolding(QWidget* w);
// Puts `added` right after `anchor` in the box layout that holds `anchor`.
// Returns whether there was one.
bool insertAfter(QWidget* anchor, QWidget* added);

}  // namespace kavu
