#pragma once

#include <QColor>
#include <QString>

class QLabel;
class QWidget;

namespace kavu {

// Pieces the claim dialogs share.

// A box of text tinted with `colour` (the member found, a notice).
QLabel* tintedNote(const QString& text, const QColor& colour, QWidget* parent);
// The red error line at the bottom of a form, hidden while empty.
QLabel* errorLabel(QWidget* parent);
// Tints a result box green (valid) or red and sets its bold title.
void fillResultBox(QWidget* box, QLabel* title, bool valid, const QString& text);
// One line of a result: an error or a warning in its colour.
QLabel* resultLine(const QString& text, const QColor& colour, QWidget* parent);

}  // namespace kavu
