#pragma once

#include "ui/components/elided_label.h"

#include "ui/components/status_badge.h"

#include <QColor>
#include <QIcon>
#include <QLabel>
#include <QString>
#include <QWidget>

class QVBoxLayout;
class QHBoxLayout;

namespace kavu {

// A small coloured tag: a role code, "SUSPENDED".
class CardTag : public BadgePill {
    Q_OBJECT
public:
    CardTag(const QString& text, const QColor& colour, QWidget* parent = nullptr);
};

// The card of the settings screen: a green icon, a title, an optional action
// at the right, a divider, then the content.
class SettingsCard : public QWidget {
    Q_OBJECT
public:
    SettingsCard(const QString& title, const QIcon& icon, QWidget* parent = nullptr);

    QString title() const;
    QVBoxLayout* body() const { return m_body; }
    void setAction(QWidget* action);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_title = nullptr;
    QHBoxLayout* m_heading = nullptr;
    QVBoxLayout* m_body = nullptr;
};

namespace settings {

// The colour of a role on the user cards: green for ADMIN, blue for anything else.
QColor roleColour(const QString& role);

// Drawn icons for the symbols common fonts lack.
QIcon keyIcon(const QColor& colour, int size = 18);
QIcon stopIcon(const QColor& colour, int size = 18);

// A filled button style in `colour` (the dialogs' coloured primary buttons).
QString filledButtonStyle(const QColor& colour);

// A red, word-wrapped, plain-text error line, hidden until it has text.
QLabel* errorLine(const QString& objectName, QWidget* parent);

// `text` cut to `width` pixels in `font`, for a name inside a sentence.
QString elided(const QString& text, const QFont& font, int width);

}  // namespace settings

}  // namespace kavu
