#include "ui/components/status_badge.h"

#include "ui/theme/app_theme.h"

#include <QPainter>

namespace kavu {

namespace {
QColor withAlpha(QColor colour, qreal alpha)
{
    colour.setAlphaF(float(alpha));
    return colour;
}
}  // namespace

QColor statusBadgeColour(const QString& status)
{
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

QColor memberStatusColourExact(const QString& status)
{
    if (status == u"ACTIVE")
        return StatusColours::Success;
    if (status == u"PENDING")
        return StatusColours::Information;
    if (status == u"GRACE")
        return StatusColours::Warning;
    if (status == u"LAPSED")
        return StatusColours::Failure;
    return StatusColours::Neutral;  // SUSPENDED, and whatever else is stored
}

QColor memberStatusColour(const QString& status)
{
    return memberStatusColourExact(status.toUpper());
}

BadgePill::BadgePill(const QString& text, const QColor& colour, const Look& look, QWidget* parent)
    : QWidget(parent), m_text(text), m_colour(colour), m_look(look)
{
    m_font = TextStyle{look.pixelSize, look.weight, {}}.font();
    m_font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    setFont(m_font);
    setAccessibleName(text);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize BadgePill::sizeHint() const
{
    const QFontMetrics fm(m_font);
    return {fm.horizontalAdvance(m_text) + 2 * m_look.horizontalPadding, fm.height() + 2 * m_look.verticalPadding};
}

void BadgePill::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF pill = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = pill.height() / 2;
    p.setPen(m_look.borderAlpha > 0 ? QPen(withAlpha(m_colour, m_look.borderAlpha), 1) : QPen(Qt::NoPen));
    p.setBrush(withAlpha(m_colour, m_look.backgroundAlpha));
    p.drawRoundedRect(pill, radius, radius);
    p.setFont(m_font);
    p.setPen(m_colour);
    p.drawText(rect(), Qt::AlignCenter, m_text);
}

StatusBadge::StatusBadge(const QString& status, QWidget* parent)
    : BadgePill(status, statusBadgeColour(status), Look{}, parent)
{
}

MemberStatusBadge::MemberStatusBadge(const QString& status, QWidget* parent)
    : BadgePill(status, memberStatusColour(status), Look{0.12, 0.40, 10, 700, 8, 3}, parent)
{
}

StatusBadgeSmall::StatusBadgeSmall(const QString& status, QWidget* parent)
    : BadgePill(status, memberStatusColourExact(status), Look{0.12, 0.0, 10, 600, 6, 1}, parent)
{
}

}  // namespace kavu
