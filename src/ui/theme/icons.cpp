/*
 * Paints each icon as vector shapes in one colour through the drawn helper. The helper gives each
 * lambda a painter and the logical size s, and every coordinate is a fraction of s, so one drawing
 * fits any size. glyph draws a font character instead of shapes. The lambdas capture colour by
 * reference; drawn calls them at once, before returning, so the references are still valid while
 * they run.
 */
#include "ui/theme/icons.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace kavu::icons {

// The character fills an s-by-s square, centred. fromUcs4 with length 1 turns one code point, even
// one above the basic plane, into a QString.
QIcon glyph(char32_t symbol, const QColor& colour, int size)
{
    return drawn(size, [&](QPainter& p, qreal s) {
        QFont font;
        font.setFamilies({QStringLiteral("Segoe UI Symbol"), QStringLiteral("DejaVu Sans")});
        // int() truncates: at the default size 20 this gives 17 px, and at 18 it gives 15 (15.3
        // cut down).
        font.setPixelSize(int(s * 0.85));
        p.setFont(font);
        p.setPen(colour);
        p.drawText(QRectF(0, 0, s, s), Qt::AlignCenter, QString::fromUcs4(&symbol, 1));
    });
}

// Three circles of different radii plus a rounded base bar make one closed path, filled once.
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
        // A transparent brush keeps the body's fill visible inside the out-tray outline. The pen
        // is 7% of s, for example 1.26 px at 18.
        p.setBrush(Qt::transparent);
        p.setPen(QPen(colour, s * 0.07));
        p.drawRect(QRectF(s * 0.30, s * 0.58, s * 0.40, s * 0.28));
    });
}

// The head circle has radius 0.18s. The body is one cubic curve from shoulder to shoulder, and
// closeSubpath draws its straight base at 0.9s.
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
        // Arc angles are in sixteenths of a degree, so 0 to 180*16 is the top half of the ellipse.
        // Its ends sit at y 0.345s, the middle of a rect from 0.12 to 0.57.
        p.drawArc(QRectF(s * 0.3, s * 0.12, s * 0.4, s * 0.45), 0, 180 * 16);
        // The two short legs join the arc's ends (about 0.35s) to the top of the body at 0.45s.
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
        // The handle starts at 0.6s, about where the 45-degree direction meets the lens edge: 0.42
        // + 0.24 × 0.707 ≈ 0.59.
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
        // Two quadratic curves through the middle line, bending up and then down, give the almond
        // outline.
        lid.quadTo(s * 0.5, s * 0.1, s * 0.92, s * 0.5);
        lid.quadTo(s * 0.5, s * 0.9, s * 0.08, s * 0.5);
        p.drawPath(lid);
        p.setBrush(colour);
        p.drawEllipse(QPointF(s * 0.5, s * 0.5), s * 0.12, s * 0.12);
        // The slash uses the outline's pen, since setting the brush does not change how lines are
        // drawn.
        if (crossedOut)
            p.drawLine(QPointF(s * 0.15, s * 0.85), QPointF(s * 0.85, s * 0.15));
    });
}

QIcon calendar(const QColor& colour, int size)
{
    return drawn(size, [&](QPainter& p, qreal s) {
        p.setPen(QPen(colour, s * 0.09));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(s * 0.12, s * 0.2, s * 0.76, s * 0.68), s * 0.1, s * 0.1);
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        // The filled header band lies over the top of the outline. The two rounded tabs above it
        // stand for the binding rings.
        p.drawRect(QRectF(s * 0.12, s * 0.2, s * 0.76, s * 0.18));
        p.drawRoundedRect(QRectF(s * 0.27, s * 0.08, s * 0.1, s * 0.2), s * 0.04, s * 0.04);
        p.drawRoundedRect(QRectF(s * 0.63, s * 0.08, s * 0.1, s * 0.2), s * 0.04, s * 0.04);
        // A 2-by-3 grid of day cells: columns at x 0.24, 0.43 and 0.62, rows at y 0.48 and 0.66,
        // in units of s.
        for (int row = 0; row < 2; ++row) {
            for (int col = 0; col < 3; ++col)
                p.drawRect(
                    QRectF(s * (0.24 + col * 0.19), s * (0.48 + row * 0.18), s * 0.12, s * 0.1));
        }
    });
}

QIcon wallet(const QColor& colour, int size)
{
    return drawn(size, [&](QPainter& p, qreal s) {
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        // The flap behind, the body, and the clasp cut out of the body's side.
        p.drawRoundedRect(QRectF(s * 0.16, s * 0.16, s * 0.6, s * 0.2), s * 0.06, s * 0.06);
        QPainterPath body;
        body.addRoundedRect(QRectF(s * 0.08, s * 0.28, s * 0.84, s * 0.58), s * 0.1, s * 0.1);
        QPainterPath clasp;
        clasp.addRoundedRect(QRectF(s * 0.6, s * 0.47, s * 0.32, s * 0.2), s * 0.06, s * 0.06);
        // The clasp rect reaches 0.92s, the body's right edge, so subtracting it cuts an open
        // notch into that side instead of a hole.
        p.drawPath(body.subtracted(clasp));
        // The dot sits in the notch, slightly left of the clasp's centre (0.76, 0.57).
        p.drawEllipse(QPointF(s * 0.72, s * 0.57), s * 0.045, s * 0.045);
    });
}

QIcon bell(const QColor& colour, int size)
{
    return drawn(size, [&](QPainter& p, qreal s) {
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        // Two quadratic flares meet a cubic dome, and closeSubpath draws the bell's straight rim
        // at 0.74s.
        QPainterPath shell;
        shell.moveTo(s * 0.14, s * 0.74);
        shell.quadTo(s * 0.26, s * 0.62, s * 0.26, s * 0.44);
        shell.cubicTo(s * 0.26, s * 0.12, s * 0.74, s * 0.12, s * 0.74, s * 0.44);
        shell.quadTo(s * 0.74, s * 0.62, s * 0.86, s * 0.74);
        shell.closeSubpath();
        p.drawPath(shell);
        // The small top knob and the clapper below the rim are separate filled ellipses.
        p.drawEllipse(QPointF(s * 0.5, s * 0.14), s * 0.06, s * 0.06);
        p.drawEllipse(QPointF(s * 0.5, s * 0.82), s * 0.1, s * 0.08);
    });
}

QIcon document(const QColor& colour, int size)
{
    return drawn(size, [&](QPainter& p, qreal s) {
        QPainterPath page;
        page.moveTo(s * 0.2, s * 0.08);
        page.lineTo(s * 0.6, s * 0.08);
        // The diagonal from (0.6, 0.08) to (0.8, 0.28) cuts off the folded corner.
        page.lineTo(s * 0.8, s * 0.28);
        page.lineTo(s * 0.8, s * 0.92);
        page.lineTo(s * 0.2, s * 0.92);
        page.closeSubpath();
        QPainterPath lines;
        // Three text-line slots at y 0.42, 0.57 and 0.72 are subtracted from the page, so they
        // show the transparent ground.
        for (int i = 0; i < 3; ++i)
            lines.addRect(QRectF(s * 0.3, s * (0.42 + i * 0.15), s * 0.4, s * 0.06));
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawPath(page.subtracted(lines));
    });
}

QIcon hourglass(const QColor& colour, int size)
{
    return drawn(size, [&](QPainter& p, qreal s) {
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawRoundedRect(QRectF(s * 0.18, s * 0.06, s * 0.64, s * 0.1), s * 0.04, s * 0.04);
        p.drawRoundedRect(QRectF(s * 0.18, s * 0.84, s * 0.64, s * 0.1), s * 0.04, s * 0.04);
        // After the filled caps, the glass is outlined with a 7% pen and no fill.
        p.setPen(QPen(colour, s * 0.07));
        p.setBrush(Qt::NoBrush);
        QPainterPath glass;
        glass.moveTo(s * 0.26, s * 0.16);
        glass.lineTo(s * 0.74, s * 0.16);
        glass.lineTo(s * 0.54, s * 0.5);
        glass.lineTo(s * 0.74, s * 0.84);
        glass.lineTo(s * 0.26, s * 0.84);
        glass.lineTo(s * 0.46, s * 0.5);
        glass.closeSubpath();
        p.drawPath(glass);
        // The sand: a little left above, a heap below.
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        QPainterPath sand;
        sand.moveTo(s * 0.36, s * 0.3);
        sand.lineTo(s * 0.64, s * 0.3);
        sand.lineTo(s * 0.5, s * 0.46);
        sand.closeSubpath();
        sand.moveTo(s * 0.5, s * 0.62);
        sand.lineTo(s * 0.68, s * 0.82);
        sand.lineTo(s * 0.32, s * 0.82);
        sand.closeSubpath();
        p.drawPath(sand);
    });
}

// All three bars end at 0.88s (0.5+0.38, 0.28+0.6, 0.1+0.78), so they stand on one baseline.
QIcon barChart(const QColor& colour, int size)
{
    return drawn(size, [&](QPainter& p, qreal s) {
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawRoundedRect(QRectF(s * 0.14, s * 0.5, s * 0.18, s * 0.38), s * 0.03, s * 0.03);
        p.drawRoundedRect(QRectF(s * 0.41, s * 0.28, s * 0.18, s * 0.6), s * 0.03, s * 0.03);
        p.drawRoundedRect(QRectF(s * 0.68, s * 0.1, s * 0.18, s * 0.78), s * 0.03, s * 0.03);
    });
}

QIcon people(const QColor& colour, int size)
{
    return drawn(size, [&](QPainter& p, qreal s) {
        p.setPen(Qt::NoPen);
        QColor behind = colour;
        // The rear figure gets 60% of the given colour's own alpha, so a colour that is already
        // translucent gets fainter still.
        behind.setAlphaF(colour.alphaF() * 0.6f);
        const auto figure = [&](qreal cx, qreal scale, const QColor& c) {
            p.setBrush(c);
            // The head centre is at 0.9 − 0.58·scale: 0.32s at scale 1, matching person's head,
            // and about 0.41s at 0.85.
            p.drawEllipse(QPointF(cx, s * (0.9 - 0.58 * scale)), s * 0.15 * scale,
                          s * 0.15 * scale);
            QPainterPath body;
            body.moveTo(cx - s * 0.3 * scale, s * 0.9);
            body.cubicTo(cx - s * 0.3 * scale, s * (0.9 - 0.4 * scale), cx + s * 0.3 * scale,
                         s * (0.9 - 0.4 * scale), cx + s * 0.3 * scale, s * 0.9);
            body.closeSubpath();
            p.drawPath(body);
        };
        // The rear figure is drawn first so the front one paints over where they overlap.
        figure(s * 0.66, 0.85, behind);
        figure(s * 0.4, 1.0, colour);
    });
}

}  // namespace kavu::icons
