#pragma once

#include <QColor>
#include <QIcon>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace kavu {

// What a stat card shows; the card keeps nothing else. Fields follow the order
// in which callers usually name them, so designated initialisers read well:
//   StatCard({.label = "Members", .value = "1,204", .icon = icon, .accent =
//   StatusColours::Success})
struct StatCardContent {
    // Every member has an initialiser, so callers may leave any of them out.
    QString label{};
    QString value{};
    QString subtitle{};  // empty: no subtitle line
    QIcon icon{};
    QColor accent{};
    std::optional<QColor> valueColour{};  // none: the standard light text colour
    std::function<void()> onTap{};        // none: the card ignores clicks
};

// A dashboard figure on a dark rounded card: an accent-tinted icon tile, the value
// in large bold type, the label, and an optional subtitle. When it has a tap
// action a click anywhere on the card (or Space / Enter when focused) runs it.
class StatCard : public QWidget {
    Q_OBJECT
public:
    explicit StatCard(StatCardContent content, QWidget* parent = nullptr);
    StatCard(const QString& label, const QString& value, const QIcon& icon, const QColor& accent,
             QWidget* parent = nullptr);

    QString label() const { return m_content.label; }
    QString value() const { return m_content.value; }
    void setValue(const QString& value);
    QString subtitle() const { return m_content.subtitle; }
    QColor accent() const { return m_content.accent; }
    // The colour the value is shown in.
    QColor valueColour() const;
    bool isTappable() const { return bool(m_content.onTap); }
    // Runs the tap action, if any: what a click, Enter, Space and a screen
    // reader's press do.
    void press();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void runTap();

    StatCardContent m_content;
    bool m_pressed = false;
};

}  // namespace kavu
