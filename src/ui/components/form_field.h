#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace kavu {

// A small grey label for `buddy`, which takes the label as its accessible name.
QLabel* fieldLabel(const QString& text, QWidget* buddy, QWidget* parent);

// A small grey label over its control, in one box; the control is named by
// the label.
QWidget* formField(const QString& label, QWidget* control, QWidget* parent);
// The same, where the label names `named` rather than `control` (the entry
// inside a row that also holds a button).
QWidget* formField(const QString& label, QWidget* control, QWidget* named, QWidget* parent);

}  // namespace kavu
