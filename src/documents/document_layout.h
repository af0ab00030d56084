#pragma once

// The small layout engine under the printed documents: a painter that works in
// points on any paged device, text wrapped or elided to a width, and a flow that
// moves whatever would cross the bottom margin onto the next page.
#include <QColor>
#include <QFont>
#include <QList>
#include <QPageSize>
#include <QPainter>
#include <QRectF>
#include <QStringList>
#include <functional>

class QPagedPaintDevice;

namespace kavu::doc {

// The document palette.
inline const QColor kDarkGreen{0x2E, 0x7D, 0x32};   // header bands, section headings, total bar
inline const QColor kGreen{0x4C, 0xAF, 0x50};       // identifier tag, bullets, highlighted borders
inline const QColor kLightGreen{0xE8, 0xF5, 0xE9};  // highlighted boxes, condition tags
inline const QColor kAmber{0xFF, 0xB7, 0x4D};       // important-notes border
inline const QColor kLightAmber{0xFF, 0xF8, 0xE1};  // important-notes box
inline const QColor kLightGrey{0xE2, 0xE8, 0xF0};   // box borders, dividers
inline const QColor kText{0x1A, 0x20, 0x2C};
inline const QColor kLabel{0x4A, 0x55, 0x68};
inline const QColor kMuted{0x9A, 0xA5, 0xB4};
// Light green that still reads on the dark green bands.
inline const QColor kBandSubtitle{0xC8, 0xE6, 0xC9};
inline const QColor kFooterBand{0xF7, 0xFA, 0xFC};
inline const QColor kWhite{0xFF, 0xFF, 0xFF};

// Text broken into the lines it is painted in.
struct TextLines {
    QFont font;
    QStringList lines;
    QList<qreal> widths;
    qreal lineHeight = 0;
    qreal ascent = 0;

    qreal height() const { return lines.size() * lineHeight; }
    qreal width() const;
};

// One piece of the flow: its height, and how it paints itself into a rectangle
// of that height across the column.
struct Block {
    qreal height = 0;
    std::function<void(QPainter&, const QRectF&)> paint;
};

struct BoxStyle {
    QColor fill;
    QColor border;
};

// Paints in points: the painter is scaled so one unit is one point whatever the
// device's resolution, and fonts are sized for that scale. (0, 0) is the top
// left corner inside the margins.
class DocumentCanvas {
public:
    DocumentCanvas(QPagedPaintDevice& device, QPageSize::PageSizeId size, qreal margin);
    ~DocumentCanvas();
    DocumentCanvas(const DocumentCanvas&) = delete;
    DocumentCanvas& operator=(const DocumentCanvas&) = delete;

    QFont font(qreal points, QFont::Weight weight = QFont::Normal) const;
    // Breaks `text` into lines no wider than `width`, at word boundaries where
    // it can and anywhere where it must. Past `maxLines` the last line ends in
    // an ellipsis. Line breaks and other control characters count as spaces.
    TextLines wrap(const QString& text, const QFont& font, qreal width, int maxLines) const;
    TextLines line(const QString& text, const QFont& font, qreal width) const
    {
        return wrap(text, font, width, 1);
    }

    // How far `text` moves the pen, trailing spaces included.
    qreal advance(const QString& text, const QFont& font) const;

    qreal width() const { return m_area.width(); }
    qreal pageHeight() const { return m_area.height(); }
    qreal y() const { return m_y; }
    int pageCount() const { return m_pages; }

    // Starts a new page unless `height` still fits above the bottom margin
    // (or the page is still empty).
    void ensure(qreal height);
    // A gap below what was placed last; a new page starts without it.
    void skip(qreal gap);
    // Moves down by `height` without any check, for a page laid out in advance.
    void advance(qreal height) { m_y += height; }
    void place(const Block& block);
    // Paints `block` with its top at `y`, outside the flow.
    void paintAt(const Block& block, qreal y);
    // A rounded box around `items`. A box that meets the bottom margin is closed
    // there and continues in a new box on the next page.
    void placeBox(const BoxStyle& style, const QList<Block>& items, qreal padding);
    // What a section keeps on one page: the whole of it, or its heading with
    // the first item of its box (a list that may run over several pages).
    enum class Keep { Whole, HeadingWithFirst };
    // A heading over a box of items.
    void placeSection(const Block& heading, qreal gap, const BoxStyle& style,
                      const QList<Block>& items, qreal padding, Keep keep);

    void newPage();
    // Ends the painting; fails when the device could not complete it.
    void finish();

private:
    void applyScale();

    QPagedPaintDevice& m_device;
    QPainter m_painter;
    QSizeF m_area;
    qreal m_scaleX = 1;
    qreal m_scaleY = 1;
    qreal m_y = 0;
    int m_pages = 1;
};

void drawLines(QPainter& painter, const TextLines& text, const QPointF& topLeft,
               const QColor& colour, Qt::Alignment alignment = Qt::AlignLeft, qreal width = 0);
void drawRounded(QPainter& painter, const QRectF& rect, qreal radius, const QColor& fill,
                 const QColor& border = QColor(), qreal borderWidth = 0.75);

}  // namespace kavu::doc
