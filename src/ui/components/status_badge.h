#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

class QPainter;

namespace kavu {

// The colour of a claim, contribution or user status, matched on the upper-cased
// text: ACTIVE and APPROVED green, PENDING amber, LAPSED and REJECTED red,
// SUSPENDED and QUERIED blue, anything else grey.
QColor statusBadgeColour(const QString& status);

// The colour of a member status, matched on the upper-cased text: ACTIVE green,
// PENDING blue, GRACE amber, LAPSED red, SUSPENDED and anything else grey.
QColor memberStatusColour(const QString& status);

// The member table matched on the text exactly as stored: "active" is grey.
QColor memberStatusColourExact(const QString& status);

// How a status pill looks: a tint of its colour, an optional border, its text.
struct PillLook {
    qreal backgroundAlpha = 0.15;
    qreal borderAlpha = 0.40;  // 0: no border
    int pixelSize = 11;
    int weight = 600;
    int horizontalPadding = 10;
    int verticalPadding = 3;

    QFont font() const;
    QSize size(const QString& text) const;
    // The look of `MemberStatusBadge`, which the member tables draw too.
    static PillLook memberStatus();
};

// Paints a pill of `look.size(text)` centred vertically in `rect`, starting at
// its left edge and never wider than it. The badges and the table cells that
// show a status both draw through here, so they look the same.
void paintStatusPill(QPainter& p, const QRect& rect, const QString& text, const QColor& colour,
                     const PillLook& look);

// A rounded pill showing a status in its colour. The pill is painted rather than
// styled, because a style-sheet radius larger than half the height is dropped.
class BadgePill : public QWidget {
    Q_OBJECT
public:
    QString text() const { return m_text; }
    QColor colour() const { return m_colour; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    using Look = PillLook;

    BadgePill(const QString& text, const QColor& colour, const Look& look, QWidget* parent);
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QColor m_colour;
    Look m_look;
};

// A claim, contribution or user status.
class StatusBadge : public BadgePill {
    Q_OBJECT
public:
    explicit StatusBadge(const QString& status, QWidget* parent = nullptr);
};

// A member status, where PENDING is blue and GRACE amber.
class MemberStatusBadge : public BadgePill {
    Q_OBJECT
public:
    explicit MemberStatusBadge(const QString& status, QWidget* parent = nullptr);
};

// The compact member-status pill of dense lists; it matches the stored text exactly.
class StatusBadgeSmall : public BadgePill {
    Q_OBJECT
public:
    explicit StatusBadgeSmall(const QString& status, QWidget* parent = nullptr);
};

}  // namespace kavu
