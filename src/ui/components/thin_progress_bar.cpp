/*
 * A 6-pixel-high bar that paints a faint rounded track and, over it, a rounded fill whose width is
 * the stored fraction of the bar's width.
 */
#include "ui/components/thin_progress_bar.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kavu {

ThinProgressBar::ThinProgressBar(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(6);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ThinProgressBar::setValue(double fraction, const QColor& colour)
{
    // NaN and infinity become 0, and other values are clamped, so 1.7 is stored as 1.0.
    m_fraction = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    m_colour = colour;
    // A screen reader hears the rounded percentage, so 0.456 gives "46 %".
    setAccessibleName(QStringLiteral("%1 %").arg(qRound(m_fraction * 100)));
    update();
}

void ThinProgressBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF track(rect());
    const qreal r = track.height() / 2;
    p.setBrush(QColor(255, 255, 255, 25));
    p.drawRoundedRect(track, r, r);
    // At zero only the track is drawn.
    if (m_fraction > 0) {
        p.setBrush(m_colour);
        p.drawRoundedRect(QRectF(0, 0, track.width() * m_fraction, track.height()), r, r);
    }
}

}  // namespace kavu
