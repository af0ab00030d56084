/*
 * A fixed-size spinner: a 270-degree arc that a timer turns while the widget is visible.
 */
#include "ui/components/progress_ring.h"

#include <QPainter>

namespace kavu {

ProgressRing::ProgressRing(QWidget* parent, int diameter, QColor colour)
    : QWidget(parent), m_diameter(diameter), m_colour(colour)
{
    setFixedSize(diameter, diameter);
    setAccessibleName(QStringLiteral("Working"));
    // Each 30 ms tick adds 12 degrees, so a full turn takes 30 ticks, or 900 ms.
    m_timer.setInterval(30);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 12) % 360;
        update();
    });
}

void ProgressRing::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The stroke is an eighth of the diameter, at least 2. The rect is inset by it so the round
    // caps stay inside the widget.
    const qreal pen = qMax(2.0, m_diameter / 8.0);
    p.setPen(QPen(m_colour, pen, Qt::SolidLine, Qt::RoundCap));
    const QRectF r = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    // QPainter angles are in sixteenths of a degree; the negated start turns the arc clockwise as
    // m_angle grows.
    p.drawArc(r, -m_angle * 16, 270 * 16);
}

void ProgressRing::showEvent(QShowEvent*)
{
    m_timer.start();
}

void ProgressRing::hideEvent(QHideEvent*)
{
    m_timer.stop();
}

}  // namespace kavu
