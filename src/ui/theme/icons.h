#pragma once

#include <QColor>
#include <QIcon>
#include <QPainter>
#include <QPixmap>

namespace kavu::icons {

// An icon of `size` pixels painted by `paint(painter, size)`: drawn at twice
// the size for high-density screens, antialiased, on a transparent ground.
template <typename Paint> QIcon drawn(int size, Paint paint)
{
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2.0);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p, qreal(size));
    p.end();
    return QIcon(pixmap);
}

// A symbol character drawn as an icon, for the pane items and buttons.
QIcon glyph(char32_t symbol, const QColor& colour, int size = 20);

// Drawn shapes for the symbols that common fonts lack.
QIcon cloud(const QColor& colour, int size = 20);
QIcon person(const QColor& colour, int size = 18);
QIcon printer(const QColor& colour, int size = 18);
QIcon lock(const QColor& colour, int size = 18);
QIcon search(const QColor& colour, int size = 18);
QIcon eye(const QColor& colour, bool crossedOut, int size = 18);
QIcon calendar(const QColor& colour, int size = 16);
QIcon wallet(const QColor& colour, int size = 22);
QIcon bell(const QColor& colour, int size = 18);
QIcon document(const QColor& colour, int size = 18);
QIcon hourglass(const QColor& colour, int size = 18);
QIcon barChart(const QColor& colour, int size = 18);
QIcon people(const QColor& colour, int size = 18);

}  // namespace kavu::icons
