/*
 * Maps status text to the theme's status colours and paints rounded status pills.
 * statusBadgeColour and memberStatusColour upper-case their input first, while
 * memberStatusColourExact compares the text as given against the MemberStatus constants. PillLook
 * holds the tint alphas, font and padding, and derives the pill size from its font metrics.
 * paintStatusPill draws the pill from that size, and each BadgePill subclass only chooses a colour
 * function and a look.
 */
#include "ui/components/status_badge.h"

#include "core/members/cover_lifecycle.h"
#include "ui/theme/app_theme.h"

#include <QPainter>

namespace kavu {

namespace {
// The colour is taken by value, so the caller's colour keeps its alpha.
QColor withAlpha(QColor colour, qreal alpha)
{
    colour.setAlphaF(float(alpha));
    return colour;
}
}  // namespace

QColor statusBadgeColour(const QString& status)
{
    // Upper-casing first makes "approved" and "Approved" both map to Success.
    const QString s = status.toUpper();
    if (s == u"ACTIVE" || s == u"APPROVED")
        return StatusColours::Success;
    if (s == u"PENDING")
        return StatusColours::Warning;
    if (s == u"LAPSED" || s == u"REJECTED")
        return StatusColours::Failure;
    if (s == u"SUSPENDED" || s == u"QUERIED")
        return StatusColours::Information;
    return StatusColours::Neutral;
}

// There is no case folding here, and PENDING maps to Information rather than the Warning that
// statusBadgeColour gives it.
QColor memberStatusColourExact(const QString& status)
{
    if (status == MemberStatus::Active)
        return StatusColours::Success;
    if (status == MemberStatus::Pending)
        return StatusColours::Information;
    if (status == MemberStatus::Grace)
        return StatusColours::Warning;
    if (status == MemberStatus::Lapsed)
        return StatusColours::Failure;
    return StatusColours::Neutral;  // SUSPENDED, and whatever else is stored
}

QColor memberStatusColour(const QString& status)
{
    // Upper-cases and then reuses the exact mapping, so the two share one table of colours.
    return memberStatusColourExact(status.toUpper());
}

QFont PillLook::font() const
{
    QFont f = TextStyle{pixelSize, weight, {}}.font();
    // The 0.5 px letter spacing is part of this font, and size() measures with the same font, so
    // the pill's width includes it.
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    return f;
}

QSize PillLook::size(const QString& text) const
{
    const QFontMetrics fm(font());
    // For example, text 40 px wide with the default padding of 10 and 3 and a font 14 px high
    // gives a 60 by 20 pill.
    return {fm.horizontalAdvance(text) + 2 * horizontalPadding, fm.height() + 2 * verticalPadding};
}

PillLook PillLook::memberStatus()
{
    // These values follow the field order: 0.12 background, 0.40 border, 10 px, weight 700, then
    // padding 8 and 3.
    return {0.12, 0.40, 10, 700, 8, 3};
}

void paintStatusPill(QPainter& p, const QRect& rect, const QString& text, const QColor& colour,
                     const PillLook& look)
{
    const QSize size = look.size(text);
    // Centres the pill vertically, so a 40 px rect holding a 20 px pill starts 10 px down.
    // Clamping the width keeps the pill inside narrow cells.
    const QRect box(rect.left(), rect.top() + (rect.height() - size.height()) / 2,
                    std::min(size.width(), rect.width()), size.height());
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset places the 1 px border on pixel centres inside the box.
    const QRectF pill = QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5);
    // A radius of half the height makes both ends fully round.
    const qreal radius = pill.height() / 2;
    // A borderAlpha of 0 selects NoPen, so the pill has no outline at all.
    p.setPen(look.borderAlpha > 0 ? QPen(withAlpha(colour, look.borderAlpha), 1) : QPen(Qt::NoPen));
    p.setBrush(withAlpha(colour, look.backgroundAlpha));
    p.drawRoundedRect(pill, radius, radius);
    const QFont font = look.font();
    p.setFont(font);
    p.setPen(colour);
    // The text is elided to the box width less 4, so a pill that was clamped ends in an ellipsis
    // instead of overflowing.
    p.drawText(box, Qt::AlignCenter,
               QFontMetrics(font).elidedText(text, Qt::ElideRight, box.width() - 4));
    // save and restore leave the caller's pen, brush, font and hints as they were, which matters
    // when a delegate paints several cells with one painter.
    p.restore();
}

BadgePill::BadgePill(const QString& text, const QColor& colour, const Look& look, QWidget* parent)
    : QWidget(parent), m_text(text), m_colour(colour), m_look(look)
{
    setFont(look.font());
    setAccessibleName(text);
    // A fixed policy in both directions keeps layouts at sizeHint, which m_look.size computes from
    // the text.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize BadgePill::sizeHint() const
{
    return m_look.size(m_text);
}

void BadgePill::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintStatusPill(p, rect(), m_text, m_colour, m_look);
}

StatusBadge::StatusBadge(const QString& status, QWidget* parent)
    : BadgePill(status, statusBadgeColour(status), Look{}, parent)
{
}

MemberStatusBadge::MemberStatusBadge(const QString& status, QWidget* parent)
    : BadgePill(status, memberStatusColour(status), PillLook::memberStatus(), parent)
{
}

StatusBadgeSmall::StatusBadgeSmall(const QString& status, QWidget* parent)
    : BadgePill(status, memberStatusColourExact(status), Look{0.12, 0.0, 10, 600, 6, 1}, parent)
{
}

}  // namespace kavu
