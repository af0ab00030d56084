/*
 * Builds the reports page: a page header above a vertically scrolling grid of cards, one for each
 * entry in a fixed list of report kinds. Each card shows an accent-tinted icon tile, a wrapping
 * title, a description clipped to two lines and a View button whose click the card re-emits as
 * viewRequested. The screen connects each card to openReport with that card's kind. openReport
 * creates a ReportViewDialog over the screen, shows it without blocking and lets it delete itself
 * when closed. Colours come from the dark theme and the shared status colours.
 */
#include "ui/reports/reports_screen.h"

#include "core/app_state.h"
#include "ui/components/app_page_header.h"
#include "ui/components/columns_layout.h"
#include "ui/reports/report_view_dialog.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/icons.h"
#include "ui/theme/metrics.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTextLayout>
#include <QVBoxLayout>

namespace kavu {

namespace {

// Pixel size of the icon drawn in each card's 44-pixel tile; every icon factory in the list
// receives it.
constexpr int kIconSize = 22;

// `icon` is a plain function pointer that receives the card's accent, so each icon is drawn in its
// card's colour. The captureless lambdas in the list convert to it.
struct ReportItem {
    ReportKind kind;
    QString title;  // the card's; the dialog's title can be longer ("... (Next 30 Days)")
    QString description;
    QColor accent;
    QIcon (*icon)(const QColor&);
};

// The cards, in the order of the screen.
const QList<ReportItem>& reportItems()
{
    // Function-local statics are built once, on the first call, so the list returned by reference
    // stays valid for the rest of the program.
    static const QColor green = StatusColours::Success;
    static const QColor amber = StatusColours::Warning;
    static const QColor red = StatusColours::Failure;
    static const QColor blue = StatusColours::Information;
    static const QColor lightGreen(0x66BB6A);
    static const QColor grey = StatusColours::Neutral;
    static const QList<ReportItem> items = {
        {ReportKind::Members, QStringLiteral("Member Register"),
         QStringLiteral("Full list of all enrolled members with status and cover details"), green,
         [](const QColor& c) { return icons::people(c, kIconSize); }},
        {ReportKind::Contributions, QStringLiteral("Contributions Report"),
         QStringLiteral("All payments received \u2014 amounts, methods, and dates"), green,
         [](const QColor& c) { return icons::glyph(U'\u00A4', c, kIconSize); }},
        {ReportKind::Claims, QStringLiteral("Claims Report"),
         QStringLiteral("All claims submitted, approved, rejected or queried"), amber,
         [](const QColor& c) { return icons::document(c, kIconSize); }},
        {ReportKind::Bereavement, QStringLiteral("Bereavement Report"),
         QStringLiteral("All bereavement claims and payouts"), red,
         [](const QColor& c) { return icons::glyph(U'\u2698', c, kIconSize); }},
        {ReportKind::Renewals, QStringLiteral("Renewals Due"),
         QStringLiteral("Members whose cover expires within the next 30 days"), amber,
         [](const QColor& c) { return icons::calendar(c, kIconSize); }},
        {ReportKind::Financial, QStringLiteral("Financial Summary"),
         QStringLiteral("Contributions income vs claims paid vs reserve balance"), blue,
         [](const QColor& c) { return icons::barChart(c, kIconSize); }},
        {ReportKind::Facilities, QStringLiteral("Claims by Facility"),
         QStringLiteral("Claims breakdown by empaneled health facility"), lightGreen,
         [](const QColor& c) { return icons::glyph(U'\u2695', c, kIconSize); }},
        {ReportKind::AuditLog, QStringLiteral("Audit Log"),
         QStringLiteral("Full record of all system activity and user actions"), grey,
         [](const QColor& c) { return icons::glyph(U'\u2630', c, kIconSize); }},
    };
    return items;
}

// Text wrapped to at most two lines, the second cut with an ellipsis when
// the text needs more. The whole text stays in the tooltip and for screen readers.
class TwoLineText : public QWidget {
public:
    TwoLineText(const QString& text, QWidget* parent) : QWidget(parent), m_text(text)
    {
        setObjectName(QStringLiteral("reportDescription"));
        setFont(TextStyle{13, 400, {}}.font());
        setAccessibleName(text);
        setToolTip(text);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The height is fixed at two line spacings of the 13-pixel font. Every card's description
        // therefore takes the same space whatever its length, and the two rows painted in
        // paintEvent fill it exactly (a spacing of 18 gives 36 pixels).
        setFixedHeight(2 * QFontMetrics(font()).lineSpacing());
    }

    // These hints set only the width; the height is always the fixed one. The 60-pixel minimum
    // lets a layout squeeze the text, which lines() then rewraps and elides.
    QSize sizeHint() const override { return {220, height()}; }
    QSize minimumSizeHint() const override { return {60, height()}; }

    // The lines as painted at `width`.
    QStringList lines(int width) const
    {
        const QFontMetrics fm(font());
        QTextLayout layout(m_text, font());
        QTextOption option;
        // A word too long for the width is broken mid-word rather than overflowing the card.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        QStringList out;
        // createLine returns an invalid line once all the text is laid out, so short text yields
        // one line and empty text yields none.
        while (true) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            // The width must be set before textStart and textLength are read, because setting it
            // is what decides where this line ends.
            line.setLineWidth(width);
            // Once the first line is stored, this line's start marks where the remaining text
            // begins.
            if (out.size() == 1) {
                // The second line takes the rest of the text, elided to fit.
                out.append(
                    fm.elidedText(m_text.mid(line.textStart()).trimmed(), Qt::ElideRight, width));
                break;
            }
            // Trimming drops the space left at the wrap point.
            out.append(m_text.mid(line.textStart(), line.textLength()).trimmed());
        }
        layout.endLayout();
        return out;
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setPen(AppTheme::darkTheme().mutedText);
        p.setFont(font());
        const int lineHeight = QFontMetrics(font()).lineSpacing();
        int y = 0;
        // The lines are recomputed on every paint at the current width, so a resize rewraps them.
        // At most two rows are drawn, each centred vertically in a band one line spacing high.
        for (const QString& line : lines(width())) {
            p.drawText(QRect(0, y, width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter, line);
            y += lineHeight;
        }
    }

private:
    QString m_text;
};

// Readable text on the accent: dark on the light amber, white on the others.
QColor textOn(const QColor& accent)
{
    // Accents with an HSL lightness above 0.6 get the dark text colour; all other accents get
    // white.
    return accent.lightnessF() > 0.6 ? QColor(0x1A202C) : QColor(Qt::white);
}

}  // namespace

ReportCard::ReportCard(const QIcon& icon, const QString& title, const QString& description,
                       const QColor& accent, QWidget* parent)
    : QWidget(parent), m_title(title), m_description(description), m_accent(accent)
{
    const AppTheme theme = AppTheme::darkTheme();
    setObjectName(QStringLiteral("reportCard"));
    setAccessibleName(title);
    setAccessibleDescription(description);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(18, 18, 18, 16);
    col->setSpacing(8);

    auto* tile = new QLabel(this);
    tile->setObjectName(QStringLiteral("reportIcon"));
    tile->setFixedSize(44, 44);
    tile->setAlignment(Qt::AlignCenter);
    // The tile background is the accent's RGB with an alpha of qRound(0.15 * 255) = 38, so the
    // tile is a faint tint of the accent. The object-name selector keeps the rule from reaching
    // the card's other labels.
    tile->setStyleSheet(
        QStringLiteral("QLabel#reportIcon { background: rgba(%1, %2, %3, %4); border-radius: "
                       "10px; }")
            .arg(accent.red())
            .arg(accent.green())
            .arg(accent.blue())
            .arg(qRound(0.15 * 255)));
    // The icon is rendered at kIconSize and centred in the 44-pixel tile by the alignment set
    // above.
    tile->setPixmap(icon.pixmap(kIconSize, kIconSize));
    col->addWidget(tile);
    col->addSpacing(4);

    auto* heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("reportTitle"));
    // Plain text, so a title is never interpreted as rich text.
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(TextStyle{16, 700, {}}.font());
    heading->setStyleSheet(
        QStringLiteral("QLabel#reportTitle { color: %1; }").arg(theme.lightText.name()));
    // Unlike the description, the title is not capped and can take as many lines as a narrow
    // column needs.
    heading->setWordWrap(true);
    col->addWidget(heading);
    col->addWidget(new TwoLineText(description, this));
    col->addSpacing(4);

    m_view = new QPushButton(QStringLiteral("View"), this);
    m_view->setObjectName(QStringLiteral("viewReport"));
    m_view->setAccessibleName(QStringLiteral("View ") + title);
    m_view->setCursor(Qt::PointingHandCursor);
    // On hover the button lightens the accent by 12 % (lighter(112)). The focus border uses the
    // light text colour, and the label colour comes from textOn.
    m_view->setStyleSheet(
        QStringLiteral("QPushButton#viewReport { background: %1; color: %2; border: none; "
                       "border-radius: 4px; padding: 6px 18px; font-weight: 600; }"
                       "QPushButton#viewReport:hover { background: %3; }"
                       "QPushButton#viewReport:focus { border: 2px solid %4; }")
            .arg(accent.name(), textOn(accent).name(), accent.lighter(112).name(),
                 theme.lightText.name()));
    // The click is forwarded signal to signal. The card does not know its report kind;
    // ReportsScreen attaches that when it connects.
    connect(m_view, &QPushButton::clicked, this, &ReportCard::viewRequested);
    col->addWidget(m_view, 0, Qt::AlignLeft);
    // When a row is taller than this card, the stretch keeps the card's content at the top.
    col->addStretch(1);
}

// The card paints its own rounded background and border instead of using a stylesheet.
void ReportCard::paintEvent(QPaintEvent*)
{
    const AppTheme theme = AppTheme::darkTheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(theme.cardBorder, 1));
    p.setBrush(theme.cardBackground);
    // The rectangle is inset by half a pixel so the 1-pixel antialiased border falls on whole
    // pixels instead of being clipped at the widget's edges.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

ReportsScreen::ReportsScreen(AppState& state, QWidget* parent) : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("page"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(new AppPageHeader(QStringLiteral("Reports"),
                                     QStringLiteral("Generate and view operational reports"), {},
                                     this));

    // widgetResizable makes the content follow the viewport's width. With the horizontal bar off,
    // narrower windows reflow the cards instead of scrolling sideways.
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("page"));
    auto* contentCol = new QVBoxLayout(content);
    contentCol->setContentsMargins(metrics::kPagePadding, 20, metrics::kPagePadding, 24);
    auto* grid = new QWidget(content);
    auto* columns = new ColumnsLayout({3, 2, 1}, grid, 16);
    // Cards are added to the columns layout in the order of reportItems.
    for (const ReportItem& item : reportItems()) {
        auto* card =
            new ReportCard(item.icon(item.accent), item.title, item.description, item.accent);
        // Each lambda captures its own kind by value, so every card opens its own report. The
        // connection is bound to this screen and ends when the screen is destroyed.
        connect(card, &ReportCard::viewRequested, this,
                [this, kind = item.kind] { openReport(kind); });
        columns->addWidget(card);
        // m_cards holds the cards in screen order.
        m_cards.append(card);
    }
    contentCol->addWidget(grid);
    // The stretch keeps the grid at the top when the cards are shorter than the viewport.
    contentCol->addStretch(1);
    scroll->setWidget(content);
    // Stretch factor 1 gives the scroll area all the height below the header.
    col->addWidget(scroll, 1);
}

ReportViewDialog* ReportsScreen::openReport(ReportKind kind)
{
    // The dialog receives the state's database provider. It is parented to the screen, so it is
    // also deleted along with the screen.
    auto* dialog = new ReportViewDialog(m_state.databaseProvider(), kind, this);
    // The dialog frees itself when closed, so the returned pointer must not be used after that.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // open() shows the dialog window-modal and returns at once, so openReport returns while the
    // dialog is still on screen.
    dialog->open();
    return dialog;
}

}  // namespace kavu
