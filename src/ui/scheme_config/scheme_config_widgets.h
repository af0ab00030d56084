#pragma once

#include "ui/components/elided_label.h"

#include <QAbstractButton>
#include <QColor>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QString>

#include <functional>

class QPushButton;
class QToolButton;

namespace kavu {

// The small pieces the scheme configuration screen is built from. Every text
// they show is plain text: names and notes are typed by users and shown as
// typed, never as markup.

namespace scheme_ui {
inline const QColor kGreen(0x4CAF50);
inline const QColor kBlue(0x42A5F5);
inline const QColor kAmber(0xFFB74D);
inline const QColor kRed(0xEF5350);
inline const QColor kGrey(0x546E7A);
// Alternating list rows on the dark page.
inline const QColor kRowEven(0x1A1D2E);
inline const QColor kRowOdd(0x21253A);

QColor withAlpha(QColor colour, qreal alpha);
// A button tinted with `colour`: its text in the colour on a faint fill.
QPushButton* tintedButton(const QString& text, const QColor& colour, QWidget* parent);
// A button whose text alone carries the colour ("Deactivate" in red).
QPushButton* textButton(const QString& text, const QColor& colour, QWidget* parent);
// The green button of a tab's count line ("Add Condition").
QPushButton* addButton(const QString& text, QWidget* parent);
inline constexpr int kIconButtonSize = 32;
// A square icon button; its name for screen readers and its tooltip are `name`.
QToolButton* iconButton(const QIcon& icon, const QString& name, QWidget* parent);
QIcon pencilIcon(const QColor& colour);
QIcon trashIcon(const QColor& colour);
// The mark of a benefit scheme.
QIcon shieldIcon(const QColor& colour, int size = 18);
// A line of text in the given colour and size.
QLabel* textLabel(const QString& text, const QColor& colour, int pixelSize, int weight,
                  QWidget* parent);
}  // namespace scheme_ui

// Text that wraps at word boundaries and, for a word longer than the line,
// anywhere in it, so a long unbroken name never widens the screen.
class WrapLabel : public QLabel {
    Q_OBJECT
public:
    explicit WrapLabel(const QString& text = {}, QWidget* parent = nullptr);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int layoutHeight(int width, QPainter* painter = nullptr, QPointF at = {}) const;
};

// A rounded pill with a short text in its colour ("ACTIVE", a scheme's name).
// A long text is elided to `maxWidth`.
class Pill : public QWidget {
    Q_OBJECT
public:
    Pill(const QString& text, const QColor& colour, QWidget* parent = nullptr, int maxWidth = 260);
    QString text() const { return m_text; }
    QColor colour() const { return m_colour; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QColor m_colour;
    int m_maxWidth;
};

// A rounded square tinted with its colour, holding a symbol in the colour.
class IconTile : public QWidget {
    Q_OBJECT
public:
    IconTile(const QIcon& icon, const QColor& colour, int size, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QIcon m_icon;
    QColor m_colour;
};

// A box of explanation in the colour of its kind (blue information, amber
// warning), with an icon at the left.
class TintedBox : public QFrame {
    Q_OBJECT
public:
    TintedBox(const QString& text, const QColor& colour, QWidget* parent = nullptr);
    QString text() const;

private:
    WrapLabel* m_text;
};

// One limit of a scheme card: the label, ": " and the value in bold green.
class LimitChip : public QFrame {
    Q_OBJECT
public:
    LimitChip(const QString& label, const QString& value, QWidget* parent = nullptr);
    QString label() const;
    QString value() const;

private:
    QLabel* m_label;
    QLabel* m_value;
};

// A condition of the master list in a scheme card's panel: green with a check
// mark when the scheme covers it, plain with a plus sign when not. Clicking it
// asks for the change; the chip shows what the configuration says, so a
// refused or pending change does not flip it on its own.
class ConditionChip : public QAbstractButton {
    Q_OBJECT
public:
    ConditionChip(const QString& condition, bool covered, QWidget* parent = nullptr);
    QString condition() const { return m_condition; }
    bool isCovered() const { return isChecked(); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int kMaxWidth = 340;

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override {}

private:
    QString m_condition;
};

// One tab of the strip: an icon, the title and a pill with a count. The
// selected tab is green and underlined. Each tab is a stop of the Tab key;
// the arrow keys (and Home, End) move along the strip and select, Enter and
// Space select the focused tab. Screen readers hear the title, with the count
// as description. Tabs with the same parent are one strip: one is selected.
class Tab : public QAbstractButton {
    Q_OBJECT
public:
    using IconMaker = std::function<QIcon(const QColor&)>;
    Tab(const QString& title, IconMaker icon, QWidget* parent = nullptr);

    QString title() const { return m_title; }
    void setCount(int count);
    int count() const { return m_count; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    // A click selects; only another tab's selection clears this one.
    void nextCheckState() override { setChecked(true); }

private:
    QList<Tab*> siblings() const;

    QString m_title;
    IconMaker m_icon;
    int m_count = 0;
    bool m_keyboardFocus = false;
};

}  // namespace kavu
