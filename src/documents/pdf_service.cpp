/*
 * Paints three documents on any paged device: a welcome card, a receipt and a member statement.
 * They share one DocumentCanvas: each piece is a Block whose text is wrapped and measured when it
 * is made, then painted later from the values its closure holds. The card and the statement flow
 * through sections whose page breaks DocumentCanvas decides. The receipt first measures itself
 * several times without painting, then paints one page with the tightest line limits that fit. The
 * order of calls is always canvas construction, blocks placed top to bottom, the footer, then
 * finish; writePdf wraps this in a file that is only replaced when everything succeeded.
 */
#include "documents/pdf_service.h"

#include "core/app_error.h"
#include "core/format/formats.h"
#include "core/members/member_vocabulary.h"
#include "documents/document_layout.h"

#include <QPdfWriter>
#include <QSaveFile>

#include <algorithm>

namespace kavu {

using namespace doc;

namespace {

const QString kNotProvided = QStringLiteral("Not provided");

// Whitespace-only values count as empty, so "  " shows the placeholder; any other value is
// returned as given, untrimmed.
QString orNotProvided(const QString& value)
{
    return value.trimmed().isEmpty() ? kNotProvided : value;
}

// An invalid date, such as a default-constructed QDate, falls back to today's date at the moment
// of painting.
QDate dayOf(const QDate& generatedOn)
{
    return generatedOn.isValid() ? generatedOn : QDate::currentDate();
}

// Fill first, border second, in the order of BoxStyle's fields.
const BoxStyle kPlainBox{kWhite, kLightGrey};
const BoxStyle kHighlightBox{kLightGreen, kGreen};
const BoxStyle kNotesBox{kLightAmber, kAmber};

// Sizes shared by both documents, in points.
struct Metrics {
    // Values start this far from the box's inner left edge; labels wrap within it less an 8-point
    // gap, so 152 points.
    qreal labelColumn = 160;  // the detail row's label column
    qreal sectionGap = 8;     // between sections
    qreal headingGap = 3;     // between a heading and its box
    qreal boxPadding = 6;
    qreal rowSpacing = 2.5;
    qreal bodySize = 9;
    qreal labelSize = 8.5;
    qreal noteSize = 7;
    // The receipt overrides this with 2 or 1, depending on which layout fits its page.
    int valueLines = 3;  // a value wraps to at most this many lines, then is shortened
};

// The building blocks both documents are made of.
class Blocks {
public:
    // Keeps a reference to the canvas, so a Blocks must not outlive it; the metrics are copied
    // into the member.
    Blocks(DocumentCanvas& canvas, const Metrics& m) : m_canvas(canvas), m_m(m) {}

    // The column inside a box's padding: a 531-point column with padding 6 leaves 519.
    qreal innerWidth() const { return m_canvas.width() - 2 * m_m.boxPadding; }

    // The title in bold white capitals on a dark green rounded band.
    Block sectionHeading(const QString& title) const
    {
        // At most two lines, the second elided, within the band less 10 points on each side.
        const TextLines text = m_canvas.wrap(title.toUpper(), m_canvas.font(8.5, QFont::Bold),
                                             m_canvas.width() - 20, 2);
        // 3 points above the text, matching the paint offset, and 3 below.
        const qreal height = text.height() + 6;
        // The text is captured by value, so the block stays paintable after this call returns.
        return {height, [text](QPainter& p, const QRectF& r) {
                    drawRounded(p, r, 4, kDarkGreen);
                    drawLines(p, text, r.topLeft() + QPointF(10, 3), kWhite);
                }};
    }

    // A grey label in the fixed column, the value in bold dark text beside it,
    // and an optional note in small muted text under the value.
    // `maxLines` overrides how far the value may wrap.
    Block detailRow(const QString& label, const QString& value, const QString& note = {},
                    int maxLines = 0) const
    {
        // Whatever the inner width leaves right of the label column.
        const qreal valueWidth = innerWidth() - m_m.labelColumn;
        const TextLines labelText =
            m_canvas.wrap(label, m_canvas.font(m_m.labelSize), m_m.labelColumn - 8, 2);
        // A maxLines of 0 means the metrics' default; the receipt passes its own limit for the
        // member's name.
        const TextLines valueText =
            m_canvas.wrap(value, m_canvas.font(m_m.bodySize, QFont::Bold), valueWidth,
                          maxLines > 0 ? maxLines : m_m.valueLines);
        TextLines noteText;
        qreal valueHeight = valueText.height();
        // The note adds a 1-point gap and up to two lines below the value, and only when it is
        // non-empty.
        if (!note.isEmpty()) {
            noteText = m_canvas.wrap(note, m_canvas.font(m_m.noteSize), valueWidth, 2);
            valueHeight += 1 + noteText.height();
        }
        const qreal half = m_m.rowSpacing / 2;
        const qreal column = m_m.labelColumn;
        // The taller of the label and the value stack, plus rowSpacing split evenly above and
        // below: a 10-point label beside a 22-point value with spacing 2.5 gives 24.5.
        const qreal height = std::max(labelText.height(), valueHeight) + m_m.rowSpacing;
        // Every measured text is captured by value, so nothing refers back to this call's locals.
        return {height, [=](QPainter& p, const QRectF& r) {
                    // Labels are a little smaller than values: share the baseline.
                    const qreal drop = valueText.ascent - labelText.ascent;
                    drawLines(p, labelText, QPointF(r.left(), r.top() + half + drop), kLabel);
                    drawLines(p, valueText, QPointF(r.left() + column, r.top() + half), kText);
                    // The note's top is the value's top plus its lines plus the same 1-point gap
                    // counted in the height.
                    if (!noteText.lines.isEmpty())
                        drawLines(
                            p, noteText,
                            QPointF(r.left() + column, r.top() + half + valueText.height() + 1),
                            kMuted);
                }};
    }

    Block divider() const
    {
        // A fixed 9-point block with a hairline through its vertical middle.
        return {9, [](QPainter& p, const QRectF& r) {
                    p.setPen(QPen(kLightGrey, 0.75));
                    const qreal y = r.center().y();
                    p.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
                }};
    }

    // "1. " and so on, then the text, wrapping under itself.
    QList<Block> numberedLines(const QStringList& texts) const
    {
        QList<Block> out;
        const QFont f = m_canvas.font(m_m.bodySize);
        // Numbering starts at 1, and the number is wrapped as part of the text, so continuation
        // lines begin at the row's left edge.
        for (qsizetype i = 0; i < texts.size(); ++i) {
            const TextLines text =
                m_canvas.wrap(QString::number(i + 1) + QStringLiteral(". ") + texts[i], f,
                              innerWidth(), m_m.valueLines);
            const qreal half = m_m.rowSpacing / 2;
            // Each row is its own block, so placeBox can move later rows to the next page.
            out << Block{text.height() + m_m.rowSpacing,
                         [text, half](QPainter& p, const QRectF& r) {
                             drawLines(p, text, QPointF(r.left(), r.top() + half), kText);
                         }};
        }
        return out;
    }

    // A line of text the whole width of the column, outside any box.
    Block paragraph(const QString& text, qreal size, const QColor& colour, int maxLines) const
    {
        // Uses the whole canvas width with no padding; the block is exactly as tall as its lines.
        const TextLines lines =
            m_canvas.wrap(text, m_canvas.font(size), m_canvas.width(), maxLines);
        return {lines.height(), [lines, colour](QPainter& p, const QRectF& r) {
                    drawLines(p, lines, r.topLeft(), colour);
                }};
    }

    // Small muted texts at both ends of one line.
    Block footerLine(const QString& left, const QString& right, qreal inset) const
    {
        const QFont f = m_canvas.font(8);
        const qreal room = m_canvas.width() - 2 * inset;
        // The right text takes at most half the room; the left then gets what remains after the
        // right text's actual width and a 12-point gap, so a room of 507 and a 100-point date
        // leave 395.
        const TextLines rightText = m_canvas.line(right, f, room / 2);
        const TextLines leftText = m_canvas.line(left, f, room - rightText.width() - 12);
        const qreal height = std::max(leftText.height(), rightText.height());
        return {height, [=](QPainter& p, const QRectF& r) {
                    drawLines(p, leftText, QPointF(r.left() + inset, r.top()), kMuted);
                    // Drawn from the same left edge but aligned right within the room, it ends
                    // inset points from the right edge.
                    drawLines(p, rightText, QPointF(r.left() + inset, r.top()), kMuted,
                              Qt::AlignRight, room);
                }};
    }

    // A section of fixed size moves to the next page as a whole; a list breaks
    // between its lines.
    void section(const QString& title, const BoxStyle& style, const QList<Block>& items) const
    {
        // Keep::Whole moves heading and box together to a new page when they don't fit, unless the
        // whole section is taller than a page.
        m_canvas.placeSection(sectionHeading(title), m_m.headingGap, style, items, m_m.boxPadding,
                              DocumentCanvas::Keep::Whole);
    }
    void listSection(const QString& title, const QStringList& lines) const
    {
        // A list may be long, so only the heading and the first numbered line must share a page.
        m_canvas.placeSection(sectionHeading(title), m_m.headingGap, kPlainBox,
                              numberedLines(lines), m_m.boxPadding,
                              DocumentCanvas::Keep::HeadingWithFirst);
    }

private:
    // Borrowed: every block made here measures against this canvas's device.
    DocumentCanvas& m_canvas;
    Metrics m_m;
};

// ---- the welcome card ----

const QStringList& coveredConditions()
{
    // Fixed in the document; the claim rules keep their own list.
    static const QStringList all = {
        QStringLiteral("Malaria"),
        QStringLiteral("Typhoid"),
        QStringLiteral("Pneumonia"),
        QStringLiteral("Hypertension"),
        QStringLiteral("Diabetes Mellitus"),
        QStringLiteral("Asthma"),
        QStringLiteral("UTI"),
        QStringLiteral("Gastroenteritis"),
        QStringLiteral("Acute Watery Diarrhoea"),
        QStringLiteral("Upper Respiratory Infection"),
        QStringLiteral("Lower Respiratory Tract Infection"),
        QStringLiteral("Antenatal Screening"),
        QStringLiteral("Peptic Ulcer Disease"),
        QStringLiteral("Arthritis"),
        QStringLiteral("Burns & Scalds"),
        QStringLiteral("Conjunctivitis"),
        QStringLiteral("Brucellosis"),
        QStringLiteral("Wounds"),
        QStringLiteral("Soft Tissue Injury"),
        QStringLiteral("Tonsillitis/Sore Throat"),
        QStringLiteral("Otitis Media"),
        QStringLiteral("Constipation"),
        QStringLiteral("Bacteraemia"),
        QStringLiteral("Bacterial Vaginosis"),
        QStringLiteral("Pelvic Inflammatory Disease"),
        QStringLiteral("Urethral Discharge Syndrome"),
        QStringLiteral("Vaginal Candidiasis"),
        QStringLiteral("Tineasis"),
    };
    // A static local, built once on first use and shared; its 28 entries match the count in the
    // section title the card paints.
    return all;
}

// A benefit's name and its amounts text, painted side by side by benefitLines.
struct Benefit {
    QString name;
    QString amounts;
};

const QList<Benefit>& schemeBenefits()
{
    // Built once on first use, like the other fixed lists in this file.
    static const QList<Benefit> all = {
        {QStringLiteral("Outpatient Treatment (OPD)"),
         QStringLiteral("UGX 750,000 per person / UGX 1,500,000 family")},
        {QStringLiteral("Hospitalisation (IPD)"),
         QStringLiteral("UGX 2,500,000 per person / UGX 5,000,000 family")},
        {QStringLiteral("Antenatal Care"), QStringLiteral("UGX 300,000")},
        {QStringLiteral("Bereavement Payout"),
         QStringLiteral("UGX 500,000 (member) / UGX 1,000,000 (family)")},
    };
    return all;
}

const QStringList& importantNotes()
{
    // Painted one per block by noteLines, each wrapping to at most four lines.
    static const QStringList all = {
        QStringLiteral("Treatment must be received at an KAVU-approved facility."),
        QStringLiteral("Claims must be submitted within 30 days of treatment."),
        QStringLiteral("Illness claims are not valid during the first 30 days of cover."),
        QStringLiteral("Bereavement claims are not valid in the first 6 months of cover."),
        QStringLiteral("Cover lapses if annual contribution is not renewed by the cover end date."),
        QStringLiteral("Excluded: fertility treatment, hereditary conditions, organ transplants, "
                       "nutritional supplements."),
    };
    return all;
}

// The footer band closes the last page, on its bottom margin.
void placeFooter(DocumentCanvas& canvas, const Blocks& blocks, const Metrics& m,
                 const QString& generated)
{
    const Block footerText =
        blocks.footerLine(QStringLiteral("Powered by KAVU \u2014 OLMERA Ltd"), generated, 12);
    // The band is 12 points taller than its text: 6 above and 6 below.
    const Block footer{footerText.height + 12, [footerText](QPainter& p, const QRectF& r) {
                           drawRounded(p, r, 4, kFooterBand);
                           footerText.paint(
                               p, QRectF(r.left(), r.top() + 6, r.width(), footerText.height));
                       }};
    // Reserves a gap above the footer below what was placed last; when that crosses the bottom
    // margin a new page starts and holds only the footer.
    canvas.ensure(m.sectionGap + footer.height);
    // Painted outside the flow against the bottom margin, so the flow's y does not move.
    canvas.paintAt(footer, canvas.pageHeight() - footer.height);
}

// A dark green band with the document's title and subtitle, and the member's
// identifier in a green tag at its right.
Block bandHeader(const DocumentCanvas& canvas, const QString& memberId, const QString& titleText,
                 qreal titleSize, const QString& subtitleText)
{
    // The inset applies to the title's left edge and to the tag's distance from the right edge.
    const qreal inset = 16;
    // The identifier stays on one line, elided past 40% of the width.
    const TextLines tag = canvas.line(memberId, canvas.font(11, QFont::Bold), canvas.width() * 0.4);
    // The tag adds 10 points each side and 5 above and below, matching the offset its text is
    // drawn at.
    const qreal tagWidth = tag.width() + 20;
    const qreal tagHeight = tag.height() + 10;
    // The title and subtitle take what the insets, the tag and a 16-point gap leave.
    const qreal textWidth = canvas.width() - 2 * inset - tagWidth - 16;
    const TextLines title = canvas.line(titleText, canvas.font(titleSize, QFont::Bold), textWidth);
    const TextLines subtitle = canvas.wrap(subtitleText, canvas.font(9.5), textWidth, 2);
    // The taller of the text stack and the tag, plus 9 points above and below.
    const qreal height = std::max(title.height() + 2 + subtitle.height(), tagHeight) + 2 * 9;
    return {height, [=](QPainter& p, const QRectF& r) {
                drawRounded(p, r, 6, kDarkGreen);
                // The title and subtitle are centred as one stack on the band's middle.
                const qreal textTop = r.center().y() - (title.height() + 2 + subtitle.height()) / 2;
                drawLines(p, title, QPointF(r.left() + inset, textTop), kWhite);
                drawLines(p, subtitle, QPointF(r.left() + inset, textTop + title.height() + 2),
                          kBandSubtitle);
                // The tag sits inset from the right edge, centred vertically on the band.
                const QRectF tagRect(r.right() - inset - tagWidth, r.center().y() - tagHeight / 2,
                                     tagWidth, tagHeight);
                drawRounded(p, tagRect, 5, kGreen);
                drawLines(p, tag, tagRect.topLeft() + QPointF(10, 5), kWhite);
            }};
}

QList<Block> benefitLines(const DocumentCanvas& canvas, qreal width)
{
    QList<Block> out;
    // A bullet in the first 14 points, a 190-point name column, an 8-point gap, then the amounts:
    // an inner width of 519 leaves 307 points for them.
    const qreal nameLeft = 14;
    const qreal nameWidth = 190;
    const qreal amountsLeft = nameLeft + nameWidth + 8;
    const qreal amountsWidth = width - amountsLeft;
    for (const Benefit& b : schemeBenefits()) {
        const TextLines name = canvas.wrap(b.name, canvas.font(9, QFont::DemiBold), nameWidth, 2);
        const TextLines amounts = canvas.wrap(b.amounts, canvas.font(8.5), amountsWidth, 2);
        // 2 points above, the offset used when painting, and 2 below.
        const qreal height = std::max(name.height(), amounts.height()) + 4;
        out << Block{height, [=](QPainter& p, const QRectF& r) {
                         const qreal top = r.top() + 2;
                         p.setPen(Qt::NoPen);
                         p.setBrush(kGreen);
                         // A 3-point bullet centred on the middle of the name's first line.
                         p.drawEllipse(QPointF(r.left() + 4, top + name.lineHeight / 2), 3, 3);
                         drawLines(p, name, QPointF(r.left() + nameLeft, top), kText);
                         // Amounts share the name's baseline and end at the right edge.
                         drawLines(
                             p, amounts,
                             QPointF(r.left() + amountsLeft, top + name.ascent - amounts.ascent),
                             kLabel, Qt::AlignRight, amountsWidth);
                     }};
    }
    return out;
}

// The condition tags, wrapped into rows; each row is one block of the flow.
QList<Block> conditionTags(const DocumentCanvas& canvas, qreal width)
{
    const QFont f = canvas.font(8, QFont::Medium);
    const qreal padX = 7;
    const qreal padY = 2.5;
    const qreal gap = 3.5;
    struct Tag {
        TextLines text;
        qreal width;
    };
    // Starts with one empty row, which the first tag fills because x begins at 0.
    QList<QList<Tag>> rows(1);
    qreal x = 0;
    for (const QString& name : coveredConditions()) {
        // Each tag is one line, elided so that it never exceeds the row with its padding.
        const TextLines text = canvas.line(name, f, width - 2 * padX);
        const qreal tagWidth = text.width() + 2 * padX;
        // x already includes the gap after the previous tag, so the check is exact: at x = 480 a
        // 50-point tag gives 530 > 519 and opens a row; x > 0 keeps a row from ever being left
        // empty.
        if (x > 0 && x + tagWidth > width) {
            rows.append(QList<Tag>());
            x = 0;
        }
        rows.back().append({text, tagWidth});
        x += tagWidth + gap;
    }
    QList<Block> out;
    for (const QList<Tag>& row : rows) {
        // Every tag uses the same font, so the first tag's height holds for the whole row.
        const qreal tagHeight = row.front().text.height() + 2 * padY;
        // The gap below each row is part of its block, spacing the rows apart.
        out << Block{
            tagHeight + gap, [row, tagHeight, padX, padY, gap](QPainter& p, const QRectF& r) {
                qreal left = r.left();
                for (const Tag& tag : row) {
                    const QRectF box(left, r.top(), tag.width, tagHeight);
                    // A radius of half the height gives the tags round ends.
                    drawRounded(p, box, tagHeight / 2, kLightGreen);
                    drawLines(p, tag.text, box.topLeft() + QPointF(padX, padY), kDarkGreen);
                    left += tag.width + gap;
                }
            }};
    }
    return out;
}

// Each note starts with a bold "- " and wraps under its own text.
QList<Block> noteLines(const DocumentCanvas& canvas, qreal width)
{
    QList<Block> out;
    const QFont bold = canvas.font(8.5, QFont::Bold);
    // The dash is measured once and shared by every note.
    const TextLines dash = canvas.line(QStringLiteral("-"), bold, width);
    // Measured with advance, because wrapping would drop the trailing space and the indent would
    // lose it.
    const qreal indent = canvas.advance(QStringLiteral("- "), bold);
    for (const QString& note : importantNotes()) {
        const TextLines text = canvas.wrap(note, canvas.font(8.5), width - indent, 4);
        // 1.5 points above the text, the paint offset, and 1.5 below.
        out << Block{text.height() + 3, [=](QPainter& p, const QRectF& r) {
                         drawLines(p, dash, QPointF(r.left(), r.top() + 1.5), kText);
                         drawLines(p, text, QPointF(r.left() + indent, r.top() + 1.5), kText);
                     }};
    }
    return out;
}

// ---- the receipt ----

// Lays the receipt out with values wrapping to `valueLines` (the member's name
// to `nameLines`) and returns its height; paints it when `paint` is set.
qreal layOutReceipt(DocumentCanvas& canvas, const ReceiptInputs& in, int nameLines, int valueLines,
                    bool paint)
{
    // The receipt uses its own, roomier metrics on its smaller page.
    Metrics m;
    m.sectionGap = 10;
    m.headingGap = 5;
    m.boxPadding = 8;
    m.rowSpacing = 5;
    m.bodySize = 9;
    m.labelSize = 8.5;
    m.valueLines = valueLines;
    const Blocks blocks(canvas, m);
    const qreal w = canvas.width();

    // Each block is kept with its gap because the page is measured before anything is painted.
    QList<std::pair<Block, qreal>> flow;  // each block with the gap above it

    const TextLines title = canvas.wrap(QStringLiteral("KAVU MEDICAL & BEREAVEMENT SCHEME"),
                                        canvas.font(12, QFont::Bold), w - 24, 2);
    const TextLines subtitle = canvas.line(QStringLiteral("CONTRIBUTION RECEIPT"),
                                           canvas.font(8.5, QFont::DemiBold), w - 24);
    // 12 points above the title, 3 between the lines and 12 below; the band opens the page with no
    // gap.
    flow.append({Block{title.height() + 3 + subtitle.height() + 24,
                       [=](QPainter& p, const QRectF& r) {
                           drawRounded(p, r, 6, kDarkGreen);
                           drawLines(p, title, QPointF(r.left(), r.top() + 12), kWhite,
                                     Qt::AlignHCenter, r.width());
                           drawLines(p, subtitle,
                                     QPointF(r.left(), r.top() + 12 + title.height() + 3),
                                     kBandSubtitle, Qt::AlignHCenter, r.width());
                       }},
                 0});

    const TextLines caption = canvas.line(QStringLiteral("Receipt No."), canvas.font(8), w - 24);
    const TextLines number = canvas.line(in.receiptNumber, canvas.font(16, QFont::Bold), w - 24);
    // At least 200 points wide, 20 points either side of the number, never wider than the column:
    // a 120-point number gives 200, a 300-point number gives 340.
    const qreal boxWidth = std::min(w, std::max<qreal>(200, number.width() + 40));
    flow.append(
        {Block{caption.height() + 2 + number.height() + 16,
               [=](QPainter& p, const QRectF& r) {
                   // The box is centred across the column; the block only reserves its height.
                   const QRectF box(r.center().x() - boxWidth / 2, r.top(), boxWidth, r.height());
                   drawRounded(p, box.adjusted(0.5, 0.5, -0.5, -0.5), 6, kLightGreen, kGreen);
                   drawLines(p, caption, QPointF(box.left(), box.top() + 8), kLabel,
                             Qt::AlignHCenter, box.width());
                   drawLines(p, number, QPointF(box.left(), box.top() + 8 + caption.height() + 2),
                             kDarkGreen, Qt::AlignHCenter, box.width());
               }},
         12});

    // The receipt never breaks a page, so each box is one block of the flow.
    auto boxed = [pad = m.boxPadding](const QList<Block>& rows) {
        // The padding above and below plus every row's height.
        qreal height = 2 * pad;
        for (const Block& b : rows)
            height += b.height;
        // The rows are captured by value, so the box paints after this lambda returns.
        return Block{height, [rows, pad](QPainter& p, const QRectF& r) {
                         drawRounded(p, r.adjusted(0.5, 0.5, -0.5, -0.5), 6, kWhite, kLightGrey);
                         qreal y = r.top() + pad;
                         for (const Block& b : rows) {
                             // Each row paints between save and restore, so the pen and font it
                             // sets don't leak into the next row.
                             p.save();
                             b.paint(p, QRectF(r.left() + pad, y, r.width() - 2 * pad, b.height));
                             p.restore();
                             y += b.height;
                         }
                     }};
    };

    // The first heading sits 12 points below the number box; each box follows its heading after
    // headingGap.
    flow.append({blocks.sectionHeading(QStringLiteral("MEMBER")), 12});
    // Only the name uses nameLines; every other row wraps to valueLines through the metrics.
    flow.append({boxed({blocks.detailRow(QStringLiteral("Name"), in.memberName, {}, nameLines),
                        blocks.detailRow(QStringLiteral("Member ID"), in.memberId),
                        blocks.detailRow(QStringLiteral("Cover Tier"), tierLabel(in.tier))}),
                 m.headingGap});
    flow.append({blocks.sectionHeading(QStringLiteral("PAYMENT DETAILS")), m.sectionGap});
    flow.append({boxed({blocks.detailRow(QStringLiteral("Amount Paid"), in.amount),
                        blocks.detailRow(QStringLiteral("Payment Method"), in.paymentMethod),
                        blocks.detailRow(QStringLiteral("Date Paid"), in.datePaid),
                        blocks.detailRow(QStringLiteral("Period Covered"), in.periodCovered),
                        blocks.detailRow(QStringLiteral("Cover From"), in.coverFrom),
                        blocks.detailRow(QStringLiteral("Cover To"), in.coverTo),
                        blocks.detailRow(QStringLiteral("Recorded By"), in.recordedBy)}),
                 m.headingGap});

    // The label is limited to half the width.
    const TextLines totalLabel =
        canvas.line(QStringLiteral("TOTAL PAID"), canvas.font(10, QFont::Bold), w / 2);
    // 14 points inside each end and 12 between label and amount: a 372-point column and a 70-point
    // label leave 262.
    const qreal amountWidth = w - 28 - totalLabel.width() - 12;
    const TextLines totalAmount = canvas.line(in.amount, canvas.font(15, QFont::Bold), amountWidth);
    flow.append({Block{std::max(totalLabel.height(), totalAmount.height()) + 18,
                       [=](QPainter& p, const QRectF& r) {
                           drawRounded(p, r, 6, kDarkGreen);
                           // A shared baseline derived from the amount's ascent around the band's
                           // middle; each text starts its own ascent above it, so both stand on
                           // the same line.
                           const qreal baseline = r.center().y() + totalAmount.ascent / 2 - 1;
                           drawLines(p, totalLabel,
                                     QPointF(r.left() + 14, baseline - totalLabel.ascent), kWhite);
                           // The amount ends 14 points from the band's right edge.
                           drawLines(
                               p, totalAmount,
                               QPointF(r.right() - 14 - amountWidth, baseline - totalAmount.ascent),
                               kWhite, Qt::AlignRight, amountWidth);
                       }},
                 12});
    flow.append({blocks.paragraph(QStringLiteral("This receipt confirms that the above payment has "
                                                 "been received and recorded. Please retain this "
                                                 "document as proof of payment."),
                                  8, kLabel, 3),
                 10});

    // No inset: the footer has no band, only a rule above it.
    const Block footerText = blocks.footerLine(QStringLiteral("Powered by KAVU"),
                                               formatNumericDate(dayOf(in.generatedOn)), 0);
    const Block footer{
        footerText.height + 7, [=](QPainter& p, const QRectF& r) {
            p.setPen(QPen(kLightGrey, 0.75));
            p.drawLine(QPointF(r.left(), r.top() + 0.5), QPointF(r.right(), r.top() + 0.5));
            footerText.paint(p, QRectF(r.left(), r.top() + 7, r.width(), footerText.height));
        }};

    // The footer plus the 10-point gap kept above it, then every block with the gap above it.
    qreal total = footer.height + 10;
    for (const auto& [block, gap] : flow)
        total += gap + block.height;
    // The measuring pass paints nothing and never moves the canvas, so it can run again on the
    // same canvas.
    if (!paint)
        return total;
    // Bypasses ensure and place: the page was measured to fit, so no page break is wanted.
    for (const auto& [block, gap] : flow) {
        canvas.advance(gap);
        canvas.paintAt(block, canvas.y());
        canvas.advance(block.height);
    }
    // The footer sits on the bottom margin; the page is never longer than one.
    canvas.paintAt(footer, canvas.pageHeight() - footer.height);
    return total;
}

}  // namespace

void paintWelcomeCard(QPagedPaintDevice& device, const WelcomeCardInputs& in)
{
    // A4 with 32-point margins; the constructor starts painting and throws if it cannot.
    DocumentCanvas canvas(device, QPageSize::A4, 32);
    const Metrics m;
    const Blocks blocks(canvas, m);
    const qreal inner = blocks.innerWidth();

    // The first block goes at y 0, where ensure never starts a page.
    canvas.place(bandHeader(canvas, in.memberId, QStringLiteral("OLMERA"), 18,
                            QStringLiteral("Medical & Bereavement Scheme \u2014 Member Policy "
                                           "Document")));
    // skip has no effect at the top of a page, so a section moved to a new page starts flush with
    // the margin.
    canvas.skip(14);

    // A blank national ID reads "Not provided" and a blank village a dash.
    blocks.section(
        QStringLiteral("MEMBER DETAILS"), kPlainBox,
        {blocks.detailRow(QStringLiteral("Full Name"), in.fullName),
         blocks.detailRow(QStringLiteral("National ID"), orNotProvided(in.nationalId)),
         blocks.detailRow(QStringLiteral("Member ID"), in.memberId),
         blocks.detailRow(QStringLiteral("District"), in.district),
         blocks.detailRow(QStringLiteral("Village / Sub-county"),
                          in.village.trimmed().isEmpty() ? QStringLiteral("-") : in.village),
         blocks.detailRow(QStringLiteral("Cover Tier"), tierLabel(in.tier))});
    canvas.skip(m.sectionGap);

    // The divider separates the cover dates from the waiting-period dates, which carry their notes
    // under the values.
    blocks.section(
        QStringLiteral("COVER PERIOD"), kHighlightBox,
        {blocks.detailRow(QStringLiteral("Cover Start Date"), in.coverStart),
         blocks.detailRow(QStringLiteral("Cover End Date"), in.coverEnd),
         blocks.detailRow(QStringLiteral("Annual Contribution"), in.annualContribution),
         blocks.divider(),
         blocks.detailRow(QStringLiteral("Illness Claims Active From"), in.illnessClaimsFrom,
                          QStringLiteral("(30-day waiting period)")),
         blocks.detailRow(QStringLiteral("Bereavement Cover Active From"), in.bereavementCoverFrom,
                          QStringLiteral("(6-month waiting period)"))});
    canvas.skip(m.sectionGap);

    // The section and the gap after it appear only with dependants, so an empty list leaves no
    // double gap.
    if (!in.dependants.isEmpty()) {
        blocks.listSection(QStringLiteral("COVERED DEPENDANTS"), in.dependants);
        canvas.skip(m.sectionGap);
    }

    blocks.section(
        QStringLiteral("BEREAVEMENT BENEFICIARY"), kPlainBox,
        {blocks.detailRow(QStringLiteral("Beneficiary Name"), in.beneficiaryName),
         blocks.detailRow(QStringLiteral("Relationship"), in.beneficiaryRelationship),
         blocks.detailRow(QStringLiteral("Phone Number"), in.beneficiaryPhone),
         blocks.detailRow(QStringLiteral("Payout Amount"), QStringLiteral("UGX 500,000"))});
    canvas.skip(m.sectionGap);

    // Measured at the box's inner width, which is where placeBox paints its items.
    blocks.section(QStringLiteral("SCHEME BENEFITS SUMMARY"), kPlainBox,
                   benefitLines(canvas, inner));
    canvas.skip(m.sectionGap);

    blocks.section(QStringLiteral("CONDITIONS COVERED (TOP 28)"), kPlainBox,
                   conditionTags(canvas, inner));
    canvas.skip(m.sectionGap);

    if (!in.facilities.isEmpty()) {
        blocks.listSection(QStringLiteral("APPROVED HEALTH FACILITIES"), in.facilities);
        canvas.skip(m.sectionGap);
    }

    // No gap follows the last section; placeFooter reserves its own.
    blocks.section(QStringLiteral("IMPORTANT NOTES"), kNotesBox, noteLines(canvas, inner));

    // The footer comes before finish, which ends the painting and throws when the device fails.
    placeFooter(canvas, blocks, m,
                QStringLiteral("Document generated: ") + formatNumericDate(dayOf(in.generatedOn)));
    canvas.finish();
}

void paintReceipt(QPagedPaintDevice& device, const ReceiptInputs& in)
{
    // A5 with 24-point margins; the receipt always fits on this single page.
    DocumentCanvas canvas(device, QPageSize::A5, 24);
    // Values wrap to two lines while the page has room for it, the member's name
    // longest; one line each always fits.
    const QList<std::pair<int, int>> tries = {{2, 2}, {2, 1}, {1, 1}};
    // If no try fits, the last and smallest one is used anyway.
    auto chosen = tries.back();
    for (const auto& [nameLines, valueLines] : tries) {
        // Dry runs on the same canvas: the first try whose total fits is kept, so at a 560-point
        // total against a 547-point page, {2, 2} gives way to {2, 1}.
        if (layOutReceipt(canvas, in, nameLines, valueLines, false) <= canvas.pageHeight()) {
            chosen = {nameLines, valueLines};
            break;
        }
    }
    // The same layout again, now painted.
    layOutReceipt(canvas, in, chosen.first, chosen.second, true);
    canvas.finish();
}

namespace {

// One line of a table: cells at fixed shares of the width, each cut to its
// column; amounts sit at the right of theirs.
Block tableRow(const DocumentCanvas& canvas, qreal width, const QList<qreal>& shares,
               const QStringList& cells, const QList<bool>& rightAligned, bool heading)
{
    // Headings are 8-point bold, body rows 8.5-point regular.
    const QFont font = canvas.font(heading ? 8 : 8.5, heading ? QFont::Bold : QFont::Normal);
    QList<TextLines> texts;
    QList<qreal> lefts, widths;
    qreal x = 0;
    for (qsizetype i = 0; i < cells.size(); ++i) {
        // A share of the width, less 6 points between columns: width 519 and share 0.22 give
        // 114.18, with 108.18 for the text.
        const qreal w = width * shares.at(i);
        texts << canvas.line(cells.at(i), font, w - 6);
        lefts << x;
        widths << w - 6;
        x += w;
    }
    // Every cell is one line in the same font, so the first cell's height holds for the row; 2
    // points above and 2 below.
    const qreal height = texts.first().height() + 4;
    return {height, [=](QPainter& p, const QRectF& r) {
                // The heading row is underlined along its bottom edge.
                if (heading) {
                    p.setPen(QPen(kLightGrey, 0.75));
                    p.drawLine(QPointF(r.left(), r.bottom()), QPointF(r.right(), r.bottom()));
                }
                // Right-aligned cells end 6 points short of the next column.
                for (qsizetype i = 0; i < texts.size(); ++i)
                    drawLines(p, texts.at(i), QPointF(r.left() + lefts.at(i), r.top() + 2),
                              heading ? kLabel : kText,
                              rightAligned.at(i) ? Qt::AlignRight : Qt::AlignLeft, widths.at(i));
            }};
}

}  // namespace

void paintMemberStatement(QPagedPaintDevice& device, const StatementInputs& in)
{
    DocumentCanvas canvas(device, QPageSize::A4, 32);
    const Metrics m;
    const Blocks blocks(canvas, m);
    const qreal inner = blocks.innerWidth();

    canvas.place(bandHeader(canvas, in.memberId, QStringLiteral("MEMBER STATEMENT"), 16,
                            QStringLiteral("OLMERA Medical & Bereavement Scheme")));
    canvas.skip(14);
    blocks.section(QStringLiteral("MEMBER DETAILS"), kPlainBox,
                   {blocks.detailRow(QStringLiteral("Full Name"), in.fullName),
                    blocks.detailRow(QStringLiteral("Member ID"), in.memberId),
                    blocks.detailRow(QStringLiteral("National ID"), orNotProvided(in.nationalId)),
                    blocks.detailRow(QStringLiteral("Phone"), orNotProvided(in.phone)),
                    blocks.detailRow(QStringLiteral("District"), in.district),
                    blocks.detailRow(QStringLiteral("Cover Tier"), tierLabel(in.tier)),
                    blocks.detailRow(QStringLiteral("Status"), in.status)});
    canvas.skip(m.sectionGap);
    blocks.section(
        QStringLiteral("COVER PERIOD"), kHighlightBox,
        {blocks.detailRow(QStringLiteral("Cover Start Date"), in.coverStart),
         blocks.detailRow(QStringLiteral("Cover End Date"), in.coverEnd),
         blocks.detailRow(QStringLiteral("Annual Contribution"), in.annualContribution)});
    canvas.skip(m.sectionGap);

    // The shares add up to 1, so the columns span the inner width; the amount columns are
    // right-aligned.
    const QList<qreal> paymentShares = {0.22, 0.30, 0.24, 0.24};
    const QList<bool> paymentRight = {false, false, true, true};
    // The heading row is the first item, so HeadingWithFirst keeps it with the section heading.
    QList<Block> payments = {tableRow(canvas, inner, paymentShares,
                                      {QStringLiteral("Date"), QStringLiteral("Receipt"),
                                       QStringLiteral("Amount"), QStringLiteral("Balance After")},
                                      paymentRight, true)};
    for (const StatementPayment& row : in.payments)
        payments << tableRow(canvas, inner, paymentShares,
                             {row.date, row.receipt, row.amount, row.balanceAfter}, paymentRight,
                             false);
    // An empty table still shows one row, its message in the label column with no value.
    if (in.payments.isEmpty())
        payments << blocks.detailRow(QStringLiteral("No payments recorded."), QString());
    // Placed directly rather than through listSection, as the rows are table rows, not numbered
    // lines.
    canvas.placeSection(blocks.sectionHeading(QStringLiteral("PAYMENTS")), m.headingGap, kPlainBox,
                        payments, m.boxPadding, DocumentCanvas::Keep::HeadingWithFirst);
    canvas.skip(m.sectionGap);

    const QList<qreal> claimShares = {0.22, 0.16, 0.18, 0.18, 0.26};
    const QList<bool> claimRight = {false, false, false, false, true};
    QList<Block> claims = {
        tableRow(canvas, inner, claimShares,
                 {QStringLiteral("Reference"), QStringLiteral("Type"), QStringLiteral("Date"),
                  QStringLiteral("Status"), QStringLiteral("Approved")},
                 claimRight, true)};
    for (const StatementClaim& row : in.claims)
        claims << tableRow(canvas, inner, claimShares,
                           {row.reference, row.type, row.date, row.status, row.approved},
                           claimRight, false);
    if (in.claims.isEmpty())
        claims << blocks.detailRow(QStringLiteral("No claims submitted."), QString());
    // Like payments, the claims table may run over several pages.
    canvas.placeSection(blocks.sectionHeading(QStringLiteral("CLAIMS")), m.headingGap, kPlainBox,
                        claims, m.boxPadding, DocumentCanvas::Keep::HeadingWithFirst);
    canvas.skip(m.sectionGap);

    // Totals move as one whole section to the next page when they don't fit.
    blocks.section(QStringLiteral("TOTALS"), kHighlightBox,
                   {blocks.detailRow(QStringLiteral("Total Paid"), in.totalPaid),
                    blocks.detailRow(QStringLiteral("Balance Due"), in.balanceDue),
                    blocks.detailRow(QStringLiteral("Total Claimed"), in.totalClaimed),
                    blocks.detailRow(QStringLiteral("Total Approved"), in.totalApproved)});

    placeFooter(canvas, blocks, m,
                QStringLiteral("Statement generated: ") + formatNumericDate(dayOf(in.generatedOn)));
    canvas.finish();
}

void writePdf(const QString& path, const DocumentPainter& paint)
{
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failure
    // leaves any existing file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw AppError(
            QStringLiteral("Could not save the document to %1: %2").arg(path, file.errorString()));
    {
        // The inner scope destroys the writer before commit, so it no longer refers to the file
        // when the file is committed.
        QPdfWriter writer(&file);
        writer.setTitle(kDocumentJobName);
        writer.setCreator(QStringLiteral("KAVU Scheme Management"));
        // If painting throws, the file is never committed and QSaveFile discards what was written.
        paint(writer);
    }
    if (!file.commit())
        throw AppError(
            QStringLiteral("Could not save the document to %1: %2").arg(path, file.errorString()));
}

void writeWelcomeCardPdf(const QString& path, const WelcomeCardInputs& inputs)
{
    // The inputs are captured by reference, which holds because writePdf calls the painter before
    // returning.
    writePdf(path, [&inputs](QPagedPaintDevice& device) { paintWelcomeCard(device, inputs); });
}

void writeReceiptPdf(const QString& path, const ReceiptInputs& inputs)
{
    writePdf(path, [&inputs](QPagedPaintDevice& device) { paintReceipt(device, inputs); });
}

void writeMemberStatementPdf(const QString& path, const StatementInputs& inputs)
{
    writePdf(path, [&inputs](QPagedPaintDevice& device) { paintMemberStatement(device, inputs); });
}

}  // namespace kavu
