// Draws the application's icon, a white K on the green rounded square of the
// window's sidebar, as an SVG and as PNGs of the sizes desktops ask for. One
// set of shapes makes both, so they always agree.
//     kavu_icon_maker OUT_DIR
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cstdio>

namespace {

constexpr double kSide = 256;     // the drawing's own units
constexpr double kRadius = 52;    // the square's corners
const QColor kGreen(0x4CAF50);

// The K: a stem and two arms meeting beside it.
const QList<QPolygonF> kLetter = {
    QPolygonF({{72, 52}, {114, 52}, {114, 204}, {72, 204}}),
    QPolygonF({{108, 122}, {164, 52}, {214, 52}, {136, 150}}),
    QPolygonF({{128, 110}, {214, 204}, {162, 204}, {104, 140}}),
};

QString svg()
{
    QString out = QStringLiteral(
                      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%1\" "
                      "viewBox=\"0 0 %1 %1\">\n"
                      "  <rect width=\"%1\" height=\"%1\" rx=\"%2\" fill=\"%3\"/>\n")
                      .arg(kSide)
                      .arg(kRadius)
                      .arg(kGreen.name());
    for (const QPolygonF& shape : kLetter) {
        QStringList points;
        for (const QPointF& p : shape)
            points << QStringLiteral("%1,%2").arg(p.x()).arg(p.y());
        out += QStringLiteral("  <polygon points=\"%1\" fill=\"#FFFFFF\"/>\n")
                   .arg(points.join(QLatin1Char(' ')));
    }
    return out + QStringLiteral("</svg>\n");
}

QImage png(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / kSide, size / kSide);
    p.setPen(Qt::NoPen);
    p.setBrush(kGreen);
    p.drawRoundedRect(QRectF(0, 0, kSide, kSide), kRadius, kRadius);
    QPainterPath letter;
    for (const QPolygonF& shape : kLetter)
        letter.addPolygon(shape);
    letter.setFillRule(Qt::WindingFill);
    p.setBrush(Qt::white);
    p.drawPath(letter.simplified());
    return image;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: kavu_icon_maker OUT_DIR\n");
        return 64;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(dir.path());
    QFile file(dir.filePath(QStringLiteral("kavu.svg")));
    if (!file.open(QIODevice::WriteOnly) || file.write(svg().toUtf8()) < 0)
        return 1;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        if (!png(size).save(dir.filePath(QStringLiteral("kavu-%1.png").arg(size))))
            return 1;
    }
    return 0;
}
