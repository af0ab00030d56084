#include "ui/theme/icons.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace kavu::icons {

namespace {
template <typename Paint> QIcon drawn(int size, Paint paint)
{
    QPixmap pixmap(size * 2, size * 2);  // drawn at twice the size for high-density screens
    pixmap.setDevicePixelRatio(2.0);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p, qreal(size));
    p.end();
    return QIcon(pixmap);
}
}  // namespace

QIcon glyph(char32_t symbol, const QColor& colour, int size)
{
    return drawn(size, [&](QPainter& p, qreal s) {
        QFont font;
        font.setFamilies({QStringLiteral("Segoe UI Symbol"), QStringLiteral("DejaVu Sans")});
        font.setPixelSize(int(s * 0.85));
        p.setFont(font);
        p.setPen(colour);
        p.drawText(QRectF(0, 0, s, s), Qt::AlignCenter, QString::fromUcs4(&symbol, 1));
    });
}

QIcon cloud(const QColor& colour, int size)
{
    return drawn(size, [&](QPainter& p, qreal s) {
        QPainterPath path;
        path.addEllipse(QPointF(s * 0.34, s * 0.60), s * 0.20, s * 0.20);
        path.addEllipse(QPointF(s * 0.56, s * 0.46), s * 0.26, s * 0.26);
        path.addEllipse(QPointF(s * 0.76, s * 0.62), s * 0.17, s * 0.17);
        path.addRoundedRect(QRectF(s * 0.14, s * 0.56, s * 0.79, s * 0.24), s * 0.12, s * 0.12);
        path.setFillRule(Qt::WindingFill);  // overlapping puffs fill as one shape
        p.fillPath(path, colour);
    });
}

QIcon printer(const QColor& colour, int size)
{
    return drawn(size, [&](QPainter& p, qreal s) {
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        // Paper in at the top, the body, paper out at the bottom.
        p.drawRect(QRectF(s * 0.28, s * 0.12, s * 0.44, s * 0.22));
        p.drawRoundedRect(QRectF(s * 0.10, s * 0.34, s * 0.80, s * 0.36), s * 0.08, s * 0.08);
        p.setBrush(Qt::transparent);
        p.setPen(QPen(colour, s * 0.07));
        p.drawRect(QRectF(s * 0.30, s * 0.58, s * 0.40, s * 0.28));
    });
}

QIcon person(const QColor& colour, int size)
{
    return drawn(size, [&](QPainter& p, qreal s) {
        p.setBrush(colour);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(s * 0.5, s * 0.32), s * 0.18, s * 0.18);
        QPainterPath body;
        body.moveTo(s * 0.16, s * 0.9);
        body.cubicTo(s * 0.16, s * 0.52, s * 0.84, s * 0.52, s * 0.84, s * 0.9);
        body.closeSubpath();
        p.drawPath(body);
    });
}

QIcon lock(const QColor& colour, int size)
{
    return drawn(size, [&](QPainter& p, qreal s) {
        p.setPen(QPen(colour, s * 0.1));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(s * 0.3, s * 0.12, s * 0.4, s * 0.45), 0, 180 * 16);
        p.drawLine(QPointF(s * 0.3, s * 0.35), QPointF(s * 0.3, s * 0.45));
        p.drawLine(QPointF(s * 0.7, s * 0.35), QPointF(s * 0.7, s * 0.45));
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawRoundedRect(QRectF(s * 0.2, s * 0.45, s * 0.6, s * 0.45), s * 0.08, s * 0.08);
    });
}

QIcon search(const QColor& colour, int size)
{
    return drawn(size, [&](QPainter& p, qreal s) {
        p.setPen(QPen(colour, s * 0.11, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(s * 0.42, s * 0.42), s * 0.24, s * 0.24);
        p.drawLine(QPointF(s * 0.6, s * 0.6), QPointF(s * 0.84, s * 0.84));
    });
}

QIcon eye(const QColor& colour, bool crossedOut, int size)
{
    return drawn(size, [&](QPainter& p, qreal s) {
        p.setPen(QPen(colour, s * 0.08));
        p.setBrush(Qt::NoBrush);
        QPainterPath lid;
        lid.moveTo(s * 0.08, s * 0.5);
        lid.quadTo(s * 0.5, s * 0.1, s * 0.92, s * 0.5);
        lid.quadTo(s * 0.5, s * 0.9, s * 0.08, s * 0.5);
        p.drawPath(lid);
        p.setBrush(colour);
        p.drawEllipse(QPointF(s * 0.5, s * 0.5), s * 0.12, s * 0.12);
        if (crossedOut)
            p.drawLine(QPointF(s * 0.15, s * 0.85), QPointF(s * 0.85, s * 0.15));
    });
}

}  // namespace kavu::icons
