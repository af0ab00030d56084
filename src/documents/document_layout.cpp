#include "documents/document_layout.h"

#include "core/app_error.h"

#include <QFontMetricsF>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>

namespace kavu::doc {

namespace {
constexpr qreal kPointsPerInch = 72.0;

// Every input is one paragraph: line breaks, tabs and other control characters
// would otherwise make a line taller or wider than it was measured.
QString oneParagraph(const QString& text)
{
    QString out = text;
    for (QChar& ch : out) {
        if (ch.category() == QChar::Other_Control || ch == QChar::LineSeparator ||
            ch == QChar::ParagraphSeparator)
            ch = QLatin1Char(' ');
    }
    return out.trimmed();
}

QString trimmedEnd(QString text)
{
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    return text;
}
}  // namespace

qreal TextLines::width() const
{
    qreal widest = 0;
    for (qreal w : widths)
        widest = std::max(widest, w);
    return widest;
}

DocumentCanvas::DocumentCanvas(QPagedPaintDevice& device, QPageSize::PageSizeId size, qreal margin)
    : m_device(device)
{
    const QMarginsF margins(margin, margin, margin, margin);
    const QPageLayout layout(QPageSize(size), QPageLayout::Portrait, margins, QPageLayout::Point);
    if (!device.setPageLayout(layout)) {
        // A printer that cannot print that close to the edge keeps its own
        // minimum margins; the document then lays itself out in what is left.
        device.setPageSize(QPageSize(size));
        device.setPageOrientation(QPageLayout::Portrait);
        device.setPageMargins(margins, QPageLayout::Point);
    }
    m_area = device.pageLayout().paintRect(QPageLayout::Point).size();
    if (!m_painter.begin(&device))
        throw AppError(QStringLiteral("The document could not be opened for painting."));
    m_painter.setRenderHint(QPainter::Antialiasing);
    m_painter.setRenderHint(QPainter::TextAntialiasing);
    m_scaleX = device.logicalDpiX() / kPointsPerInch;
    m_scaleY = device.logicalDpiY() / kPointsPerInch;
    applyScale();
}

DocumentCanvas::~DocumentCanvas()
{
    if (m_painter.isActive())
        m_painter.end();
}

void DocumentCanvas::applyScale()
{
    m_painter.resetTransform();
    m_painter.scale(m_scaleX, m_scaleY);
}

QFont DocumentCanvas::font(qreal points, QFont::Weight weight) const
{
    QFont f;
    f.setFamilies(
        {QStringLiteral("Arial"), QStringLiteral("Helvetica"), QStringLiteral("DejaVu Sans")});
    f.setStyleHint(QFont::SansSerif);
    // The device turns points into its own pixels, which the painter's scale
    // would enlarge a second time; size the font in the scaled units instead.
    f.setPointSizeF(points / m_scaleY);
    f.setWeight(weight);
    // The same widths at every resolution, so a preview breaks lines as the print does.
    f.setHintingPreference(QFont::PreferNoHinting);
    // No ligatures: a PDF with "ﬁ" glyphs cannot be searched or copied as "fi".
    // Qt shapes without them as soon as a font has letter spacing. The smallest
    // step it keeps is 1/64; as a percentage it scales with the glyphs, so the
    // text measures the same at every resolution (absolute spacing would not).
    f.setLetterSpacing(QFont::PercentageSpacing, 100.0 + 100.0 / 64);
    return f;
}

TextLines DocumentCanvas::wrap(const QString& text, const QFont& font, qreal width,
                               int maxLines) const
{
    const QFontMetricsF metrics(font, &m_device);
    TextLines out;
    out.font = font;
    out.lineHeight = metrics.lineSpacing();
    out.ascent = metrics.ascent();
    const QString paragraph = oneParagraph(text);
    width = std::max<qreal>(width, 1);
    maxLines = std::max(maxLines, 1);

    QTextLayout layout(paragraph, font, &m_device);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        const int start = line.textStart();
        if (out.lines.size() == maxLines - 1) {
            // The last line allowed takes whatever is left, shortened to fit.
            const QString rest = paragraph.mid(start).trimmed();
            const QString shown = metrics.elidedText(rest, Qt::ElideRight, width);
            out.lines << shown;
            out.widths << metrics.horizontalAdvance(shown);
            break;
        }
        const QString piece = trimmedEnd(paragraph.mid(start, line.textLength()));
        out.lines << piece;
        out.widths << std::min(metrics.horizontalAdvance(piece), width);
    }
    layout.endLayout();
    if (out.lines.isEmpty()) {
        out.lines << QString();
        out.widths << 0;
    }
    return out;
}

qreal DocumentCanvas::advance(const QString& text, const QFont& font) const
{
    return QFontMetricsF(font, &m_device).horizontalAdvance(text);
}

void DocumentCanvas::ensure(qreal height)
{
    if (m_y > 0 && m_y + height > m_area.height())
        newPage();
}

void DocumentCanvas::skip(qreal gap)
{
    if (m_y > 0)
        m_y = std::min(m_y + gap, m_area.height());
}

void DocumentCanvas::place(const Block& block)
{
    ensure(block.height);
    paintAt(block, m_y);
    m_y += block.height;
}

void DocumentCanvas::paintAt(const Block& block, qreal y)
{
    m_painter.save();
    block.paint(m_painter, QRectF(0, y, m_area.width(), block.height));
    m_painter.restore();
}

void DocumentCanvas::placeBox(const BoxStyle& style, const QList<Block>& items, qreal padding)
{
    qsizetype next = 0;
    while (next < items.size()) {
        ensure(padding + items[next].height + padding);
        const qreal top = m_y;
        qreal height = padding;
        qsizetype end = next;
        // At least one item per box, so an item taller than a page cannot stall the flow.
        while (end < items.size() &&
               (end == next || top + height + items[end].height + padding <= m_area.height())) {
            height += items[end].height;
            ++end;
        }
        height += padding;
        const QRectF box(0, top, m_area.width(), height);
        drawRounded(m_painter, box.adjusted(0.5, 0.5, -0.5, -0.5), 6, style.fill, style.border);
        qreal y = top + padding;
        for (qsizetype i = next; i < end; ++i) {
            m_painter.save();
            items[i].paint(m_painter,
                           QRectF(padding, y, m_area.width() - 2 * padding, items[i].height));
            m_painter.restore();
            y += items[i].height;
        }
        m_y = top + height;
        next = end;
        if (next < items.size())
            newPage();
    }
}

void DocumentCanvas::placeSection(const Block& heading, qreal gap, const BoxStyle& style,
                                  const QList<Block>& items, qreal padding, Keep keep)
{
    qreal together = heading.height + gap + 2 * padding;
    if (keep == Keep::Whole) {
        for (const Block& item : items)
            together += item.height;
    } else if (!items.isEmpty()) {
        together += items.front().height;
    }
    // A section too tall for any page flows from here, its heading with its first item.
    if (together > m_area.height())
        together = heading.height + gap + 2 * padding + (items.isEmpty() ? 0 : items[0].height);
    ensure(together);
    place(heading);
    m_y += gap;
    placeBox(style, items, padding);
}

void DocumentCanvas::newPage()
{
    if (!m_device.newPage())
        throw AppError(QStringLiteral("The document could not start a new page."));
    // Some print engines start every page with a fresh state.
    applyScale();
    m_y = 0;
    ++m_pages;
}

void DocumentCanvas::finish()
{
    if (!m_painter.end())
        throw AppError(QStringLiteral("The document could not be completed."));
}

void drawLines(QPainter& painter, const TextLines& text, const QPointF& topLeft,
               const QColor& colour, Qt::Alignment alignment, qreal width)
{
    painter.setFont(text.font);
    painter.setPen(colour);
    for (qsizetype i = 0; i < text.lines.size(); ++i) {
        qreal x = topLeft.x();
        if (alignment & Qt::AlignRight)
            x += width - text.widths[i];
        else if (alignment & Qt::AlignHCenter)
            x += (width - text.widths[i]) / 2;
        // drawText with a point paints the string as it stands: no markup, no mnemonics.
        painter.drawText(QPointF(x, topLeft.y() + i * text.lineHeight + text.ascent),
                         text.lines[i]);
    }
}

void drawRounded(QPainter& painter, const QRectF& rect, qreal radius, const QColor& fill,
                 const QColor& border, qreal borderWidth)
{
    painter.save();
    painter.setBrush(fill.isValid() ? QBrush(fill) : QBrush(Qt::NoBrush));
    if (border.isValid())
        painter.setPen(QPen(border, borderWidth));
    else
        painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(rect, radius, radius);
    painter.restore();
}

}  // namespace kavu::doc
