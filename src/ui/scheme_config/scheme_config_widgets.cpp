/*
 * Builds the small widgets of the scheme configuration screen and the helpers that make its
 * buttons, labels and drawn icons. The free helpers in scheme_ui build one styled Qt control each
 * from a text and a colour, and each sets its accessible name from that text; the classes paint
 * themselves from stored text and colour and size themselves from the font metrics of the same
 * fonts they paint with, so size hints match what is drawn. WrapLabel measures and paints through
 * one shared layout routine. Tabs sharing a parent form one strip: a tab's toggled signal unchecks
 * the others, and key presses move focus and selection along the parent's child order.
 */
#include "ui/scheme_config/scheme_config_widgets.h"

#include "ui/theme/app_theme.h"
#include "ui/theme/icons.h"

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kavu {

namespace scheme_ui {

QColor withAlpha(QColor colour, qreal alpha)
{
    // The colour is taken by value, so the caller's colour keeps its own alpha.
    colour.setAlphaF(float(alpha));
    return colour;
}

namespace {
QString rgba(const QColor& c, qreal alpha)
{
    // Stylesheet alpha is given as an integer from 0 to 255, truncated: 0.12 becomes 30 and 0.40
    // becomes 102.
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(int(alpha * 255));
}

}  // namespace

QPushButton* tintedButton(const QString& text, const QColor& colour, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setAccessibleName(text);
    // Auto-default is off, so focusing the button in a dialog does not make it the button that
    // Enter presses.
    b->setAutoDefault(false);
    b->setCursor(Qt::PointingHandCursor);
    // The hover and focus rules are the same, so a keyboard user sees the same highlight as a
    // mouse user; the border takes the full colour only in those states.
    b->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3;"
                       " border-radius: 6px; padding: 5px 12px; font-weight: 600; }"
                       "QPushButton:hover, QPushButton:focus { background: %4;"
                       " border-color: %2; }")
            .arg(rgba(colour, 0.12), colour.name(), rgba(colour, 0.40), rgba(colour, 0.22)));
    return b;
}

QPushButton* textButton(const QString& text, const QColor& colour, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setAccessibleName(text);
    b->setAutoDefault(false);
    b->setCursor(Qt::PointingHandCursor);
    // The fill and border are transparent until hover or focus, so the resting button shows only
    // its coloured text.
    b->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px "
                                    "solid transparent; border-radius: 6px; padding: 5px 10px;"
                                    " font-weight: 600; }"
                                    "QPushButton:hover, QPushButton:focus { background: %2;"
                                    " border-color: %3; }")
                         .arg(colour.name(), rgba(colour, 0.12), rgba(colour, 0.40)));
    return b;
}

QPushButton* addButton(const QString& text, QWidget* parent)
{
    auto* b = new QPushButton(icons::glyph(U'+', Qt::white, 16), text, parent);
    b->setProperty("primary", true);
    b->setAccessibleName(text);
    b->setAutoDefault(false);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

QToolButton* iconButton(const QIcon& icon, const QString& name, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setIcon(icon);
    b->setIconSize(QSize(18, 18));
    b->setFixedSize(kIconButtonSize, kIconButtonSize);
    b->setAccessibleName(name);
    b->setToolTip(name);
    // Strong focus makes the tool button a stop of the Tab key, and the focus rule below then
    // shows where the keyboard is.
    b->setFocusPolicy(Qt::StrongFocus);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QToolButton { background: transparent; border: 1px solid "
                                    "transparent; border-radius: 6px; }"
                                    "QToolButton:hover, QToolButton:focus { background: rgba(255,"
                                    " 255, 255, 20); border-color: rgba(255, 255, 255, 60); }"));
    return b;
}

QIcon pencilIcon(const QColor& colour)
{
    return icons::drawn(18, [&](QPainter& p, qreal s) {
        // Pen width and coordinates are fractions of the side `s`, so the same drawing scales to
        // any icon size.
        p.setPen(QPen(colour, s * 0.11, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // The pencil's body at 45 degrees, its point at the bottom left, a line under it.
        QPainterPath body;
        body.moveTo(s * 0.22, s * 0.66);
        body.lineTo(s * 0.64, s * 0.24);
        body.lineTo(s * 0.78, s * 0.38);
        body.lineTo(s * 0.36, s * 0.80);
        body.lineTo(s * 0.18, s * 0.84);
        body.closeSubpath();
        p.drawPath(body);
        p.drawLine(QPointF(s * 0.56, s * 0.32), QPointF(s * 0.70, s * 0.46));
    });
}

QIcon shieldIcon(const QColor& colour, int size)
{
    return icons::drawn(size, [&](QPainter& p, qreal s) {
        // A shield with a cross cut out of it: cover.
        QPainterPath shield;
        shield.moveTo(s * 0.50, s * 0.06);
        shield.lineTo(s * 0.86, s * 0.20);
        // The two cubic curves mirror each other about the vertical centre line at 0.50, giving a
        // symmetric pointed base.
        shield.cubicTo(s * 0.86, s * 0.58, s * 0.72, s * 0.80, s * 0.50, s * 0.94);
        shield.cubicTo(s * 0.28, s * 0.80, s * 0.14, s * 0.58, s * 0.14, s * 0.20);
        shield.closeSubpath();
        QPainterPath cross;
        cross.addRect(QRectF(s * 0.44, s * 0.28, s * 0.12, s * 0.40));
        cross.addRect(QRectF(s * 0.30, s * 0.42, s * 0.40, s * 0.12));
        // The two bars overlap in the middle; winding fill plus simplified() merges them into one
        // cross outline, so the overlap is cut from the shield too instead of being left as a hole
        // in the cross.
        cross.setFillRule(Qt::WindingFill);
        p.fillPath(shield.subtracted(cross.simplified()), colour);
    });
}

QIcon trashIcon(const QColor& colour)
{
    return icons::drawn(18, [&](QPainter& p, qreal s) {
        p.setPen(QPen(colour, s * 0.10, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(QPointF(s * 0.18, s * 0.26), QPointF(s * 0.82, s * 0.26));  // the lid
        p.drawLine(QPointF(s * 0.40, s * 0.26), QPointF(s * 0.42, s * 0.14));  // its handle
        p.drawLine(QPointF(s * 0.42, s * 0.14), QPointF(s * 0.58, s * 0.14));
        p.drawLine(QPointF(s * 0.58, s * 0.14), QPointF(s * 0.60, s * 0.26));
        QPainterPath can;
        can.moveTo(s * 0.26, s * 0.34);
        can.lineTo(s * 0.32, s * 0.86);
        can.lineTo(s * 0.68, s * 0.86);
        can.lineTo(s * 0.74, s * 0.34);
        p.drawPath(can);
        // Two nearly vertical strokes, each leaning slightly toward the centre, mark the ribs of
        // the can.
        p.drawLine(QPointF(s * 0.44, s * 0.44), QPointF(s * 0.45, s * 0.76));
        p.drawLine(QPointF(s * 0.56, s * 0.44), QPointF(s * 0.55, s * 0.76));
    });
}

QLabel* textLabel(const QString& text, const QColor& colour, int pixelSize, int weight,
                  QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    // Plain text format keeps user-typed names from being read as rich text.
    l->setTextFormat(Qt::PlainText);
    l->setFont(TextStyle{pixelSize, weight, {}}.font());
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colour.name()));
    return l;
}

}  // namespace scheme_ui

using namespace scheme_ui;

// ---- WrapLabel --------------------------------------------------------------------------

WrapLabel::WrapLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    // Height-for-width lets layouts give the label the height its wrapped text needs at the width
    // they assign.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int WrapLabel::layoutHeight(int width, QPainter* painter, QPointF at) const
{
    // A fresh layout is built on every call; it both measures (no painter) and paints, so the
    // height reported always matches the lines drawn.
    QTextLayout layout(text(), font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const QFontMetrics fm(font());
    qreal y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width is clamped to at least 1, so a zero or negative width from a collapsed layout
        // still lays out one character or so per line instead of failing.
        line.setLineWidth(std::max(1, width));
        line.setPosition(QPointF(0, y));
        // Each line advances by the font's line spacing, not by the line's own height: three lines
        // at a spacing of 17 give 51.
        y += fm.lineSpacing();
    }
    layout.endLayout();
    if (painter)
        layout.draw(painter, at);
    // Empty text creates no lines and y stays 0, so the result is at least one line's height and
    // an empty label never collapses.
    return std::max(fm.height(), int(std::ceil(y)));
}

int WrapLabel::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    // The width given by the layout includes the contents margins, so they are taken off before
    // wrapping and the vertical margins are added back.
    return layoutHeight(width - m.left() - m.right()) + m.top() + m.bottom();
}

QSize WrapLabel::minimumSizeHint() const
{
    const QFontMetrics fm(font());
    const QMargins m = contentsMargins();
    // The minimum width is that of a short sample word, letting the label shrink far below its
    // text while keeping room for a few characters per line.
    return QSize(fm.horizontalAdvance(QStringLiteral("Mmmmmmmm")) + m.left() + m.right(),
                 fm.height() + m.top() + m.bottom());
}

QSize WrapLabel::sizeHint() const
{
    const QFontMetrics fm(font());
    const QMargins m = contentsMargins();
    // The one extra pixel keeps a text measured at its exact rounded advance from wrapping onto a
    // second line.
    const int natural = fm.horizontalAdvance(text()) + 1;
    // The preferred width is capped at 520: a text 800 px wide asks for 520 and the height of its
    // wrapped lines at that width.
    const int w = std::min(natural, 520);
    return QSize(w + m.left() + m.right(), heightForWidth(w + m.left() + m.right()));
}

void WrapLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(palette().color(foregroundRole()));
    const QRect r = contentsRect();
    // The label paints itself instead of through QLabel, so the wrap mode that breaks inside long
    // words is the one shown; the pen is the palette's foreground colour.
    layoutHeight(r.width(), &p, r.topLeft());
}

// ---- Pill -------------------------------------------------------------------------------

namespace {
QFont pillFont()
{
    return TextStyle{11, 700, {}}.font();
}
}  // namespace

Pill::Pill(const QString& text, const QColor& colour, QWidget* parent, int maxWidth)
    : QWidget(parent), m_text(text), m_colour(colour), m_maxWidth(maxWidth)
{
    setAccessibleName(text);
    // Maximum horizontal policy lets the pill shrink below its hint down to the minimum hint,
    // never grow past it.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

QSize Pill::sizeHint() const
{
    const QFontMetrics fm(pillFont());
    // A little more than the text: advances are rounded, and a text given
    // exactly its rounded width may still be elided.
    return QSize(std::min(fm.horizontalAdvance(m_text) + 22, m_maxWidth), fm.height() + 6);
}

QSize Pill::minimumSizeHint() const
{
    const QFontMetrics fm(pillFont());
    // The minimum is wide enough for two letters and an ellipsis plus the side insets, or the full
    // hint if that is smaller.
    return QSize(std::min(sizeHint().width(), fm.horizontalAdvance(QStringLiteral("Mm…")) + 18),
                 fm.height() + 6);
}

void Pill::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel so the 1 px antialiased border falls on whole pixels instead of
    // blurring across two.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(withAlpha(m_colour, 0.45), 1));
    p.setBrush(withAlpha(m_colour, 0.15));
    // A radius of half the height gives fully round ends.
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    p.setFont(pillFont());
    p.setPen(m_colour);
    // Nine pixels of inset each side; the 22 added in the size hint covers these 18 plus a little
    // slack.
    const QRect text = rect().adjusted(9, 0, -9, 0);
    p.drawText(text, Qt::AlignCenter,
               QFontMetrics(pillFont()).elidedText(m_text, Qt::ElideRight, text.width()));
}

// ---- IconTile ---------------------------------------------------------------------------

IconTile::IconTile(const QIcon& icon, const QColor& colour, int size, QWidget* parent)
    : QWidget(parent), m_icon(icon), m_colour(colour)
{
    setFixedSize(size, size);
}

void IconTile::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(m_colour, 0.15));
    p.drawRoundedRect(QRectF(rect()), 8, 8);
    const int s = width() / 2;
    // The icon takes half the tile, centred: a 40 px tile draws a 20 px icon at (10, 10).
    m_icon.paint(&p, QRect((width() - s) / 2, (height() - s) / 2, s, s));
}

// ---- TintedBox --------------------------------------------------------------------------

TintedBox::TintedBox(const QString& text, const QColor& colour, QWidget* parent) : QFrame(parent)
{
    // The object name lets the stylesheet select this frame alone, so the child labels do not
    // inherit its border and background.
    setObjectName(QStringLiteral("tintedBox"));
    setStyleSheet(QStringLiteral("QFrame#tintedBox { background: %1; border: 1px solid %2;"
                                 " border-radius: 8px; }")
                      .arg(withAlpha(colour, 0.10).name(QColor::HexArgb),
                           withAlpha(colour, 0.40).name(QColor::HexArgb)));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(10);
    auto* icon = new QLabel(this);
    icon->setPixmap(icons::glyph(U'\u2139', colour, 18).pixmap(18, 18));
    icon->setStyleSheet(QStringLiteral("background: transparent;"));
    // Top alignment keeps the icon beside the first line when the text wraps to several.
    row->addWidget(icon, 0, Qt::AlignTop);
    m_text = new WrapLabel(text, this);
    m_text->setFont(TextStyle{13, 400, {}}.font());
    m_text->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(colour.lighter(150).name()));
    row->addWidget(m_text, 1);
    setAccessibleName(text);
}

QString TintedBox::text() const
{
    return m_text->text();
}

// ---- LimitChip --------------------------------------------------------------------------

LimitChip::LimitChip(const QString& label, const QString& value, QWidget* parent) : QFrame(parent)
{
    const AppTheme theme = AppTheme::darkTheme();
    setObjectName(QStringLiteral("limitChip"));
    setStyleSheet(QStringLiteral("QFrame#limitChip { background: %1; border: 1px solid %2;"
                                 " border-radius: 6px; }")
                      .arg(withAlpha(kGreen, 0.08).name(QColor::HexArgb),
                           withAlpha(kGreen, 0.25).name(QColor::HexArgb)));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 4, 10, 4);
    row->setSpacing(0);
    // The label is stored with ": " appended; label() removes those two characters to return what
    // was passed in.
    m_label = textLabel(label + QStringLiteral(": "), theme.mutedText, 13, 400, this);
    m_value = textLabel(value, kGreen, 13, 700, this);
    row->addWidget(m_label);
    row->addWidget(m_value);
    setAccessibleName(label + QStringLiteral(": ") + value);
}

QString LimitChip::label() const
{
    // chopped(2) relies on the ": " suffix added in the constructor.
    return m_label->text().chopped(2);
}

QString LimitChip::value() const
{
    return m_value->text();
}

// ---- ConditionChip ----------------------------------------------------------------------

namespace {
constexpr int kChipHeight = 30;
constexpr int kChipMark = 14;

QFont chipFont()
{
    return TextStyle{13, 500, {}}.font();
}
}  // namespace

ConditionChip::ConditionChip(const QString& condition, bool covered, QWidget* parent)
    : QAbstractButton(parent), m_condition(condition)
{
    setObjectName(QStringLiteral("conditionChip"));
    // Not the button's text, which would read "&" as a shortcut mark.
    setAccessibleName(condition);
    setCheckable(true);
    // The checked state is set only here; the empty nextCheckState means a click emits its signals
    // without flipping the chip.
    setChecked(covered);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setToolTip(condition);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

QSize ConditionChip::sizeHint() const
{
    // The 38 pixels cover the 12 px left margin, the 8 px gap after the mark, the 14 px right
    // margin and 4 px of slack.
    const int w = QFontMetrics(chipFont()).horizontalAdvance(m_condition) + kChipMark + 38;
    return QSize(std::min(w, kMaxWidth), kChipHeight);
}

QSize ConditionChip::minimumSizeHint() const
{
    // The chip may shrink to 90 px, or less if its hint is already smaller, and its text is then
    // elided.
    return QSize(std::min(sizeHint().width(), 90), kChipHeight);
}

void ConditionChip::paintEvent(QPaintEvent*)
{
    const AppTheme theme = AppTheme::darkTheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool covered = isChecked();
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    QColor fill = covered ? withAlpha(kGreen, 0.16) : QColor(Qt::transparent);
    if (underMouse() && isEnabled())
        fill = covered ? withAlpha(kGreen, 0.26) : QColor(255, 255, 255, 18);
    QColor border = covered ? kGreen : kGrey;
    if (!isEnabled())
        border = withAlpha(border, 0.5);
    // A focused chip gets a 2 px border, the only sign of keyboard focus on it.
    p.setPen(QPen(border, hasFocus() ? 2.0 : 1.0));
    p.setBrush(fill);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);

    // The mark: a tick when covered, a plus when not.
    const QRectF mark(12, (height() - kChipMark) / 2.0, kChipMark, kChipMark);
    p.setPen(
        QPen(covered ? kGreen : theme.mutedText, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (covered) {
        QPainterPath tick;
        tick.moveTo(mark.left() + 1, mark.center().y());
        tick.lineTo(mark.left() + 5, mark.bottom() - 2);
        tick.lineTo(mark.right() - 1, mark.top() + 2);
        p.drawPath(tick);
    } else {
        p.drawLine(QPointF(mark.center().x(), mark.top() + 2),
                   QPointF(mark.center().x(), mark.bottom() - 2));
        p.drawLine(QPointF(mark.left() + 2, mark.center().y()),
                   QPointF(mark.right() - 2, mark.center().y()));
    }

    p.setFont(chipFont());
    QColor ink = covered ? QColor(0xC8E6C9) : theme.lightText;
    if (!isEnabled())
        ink = theme.mutedText;
    p.setPen(ink);
    // The text starts 8 px after the mark and stops 14 px before the right edge: a 200 px chip
    // leaves 200 − 26 − 8 − 14 = 152 px, and a longer condition is elided into that.
    const QRect textRect(int(mark.right()) + 8, 0, width() - int(mark.right()) - 8 - 14, height());
    p.drawText(textRect, int(Qt::AlignVCenter | Qt::AlignLeft) | Qt::TextSingleLine,
               QFontMetrics(chipFont()).elidedText(m_condition, Qt::ElideRight, textRect.width()));
}

// ---- Tab --------------------------------------------------------------------------------

namespace {
constexpr int kTabPadding = 16;
constexpr int kTabIcon = 18;
constexpr int kTabGap = 8;

QFont tabFont(bool selected)
{
    return TextStyle{14, selected ? 700 : 500, {}}.font();
}

QSize countPillSize(const QString& count)
{
    const QFontMetrics fm(pillFont());
    // The pill is at least 2 px wider than tall, so a one-digit count gets a near-round pill and
    // longer counts widen it.
    return QSize(std::max(fm.horizontalAdvance(count) + 14, fm.height() + 6), fm.height() + 4);
}
}  // namespace

Tab::Tab(const QString& title, IconMaker icon, QWidget* parent)
    : QAbstractButton(parent), m_title(title), m_icon(std::move(icon))
{
    setObjectName(QStringLiteral("tab"));
    setAccessibleName(title);  // not the button's text, which reads "&" as a shortcut mark
    // Not auto-exclusive: Qt would make the strip one stop of the Tab key and
    // land on its first tab, not the selected one. Every tab is a stop, and
    // the tabs of one strip uncheck each other here.
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Setting the count at construction also sets the accessible description, so screen readers
    // hear "0" before any count arrives.
    setCount(0);
    // Only turning on matters; unchecking siblings triggers their toggled(false), which returns at
    // once, so this does not recurse.
    connect(this, &QAbstractButton::toggled, this, [this](bool on) {
        if (!on)
            return;
        for (Tab* other : siblings()) {
            if (other != this)
                other->setChecked(false);
        }
    });
}

void Tab::setCount(int count)
{
    m_count = count;
    setAccessibleDescription(QString::number(count));
    // The width depends on the number of digits, so going from 9 to 10 must ask the layout for a
    // new size.
    updateGeometry();
    update();
}

QSize Tab::sizeHint() const
{
    // Measured bold, so selecting a tab never changes the strip's layout.
    const int title = QFontMetrics(tabFont(true)).horizontalAdvance(m_title);
    const int w = kTabPadding + kTabIcon + kTabGap + title + kTabGap +
                  countPillSize(QString::number(m_count)).width() + kTabPadding;
    // A fixed height of 46 lets the 3 px underline sit at the bottom edge.
    return QSize(w, 46);
}

void Tab::paintEvent(QPaintEvent*)
{
    const AppTheme theme = AppTheme::darkTheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool selected = isChecked();
    const QColor colour = selected ? kGreen : theme.mutedText;
    if (underMouse() && !selected)
        p.fillRect(rect(), QColor(255, 255, 255, 10));
    // The dashed frame appears only while focus came from the keyboard; a mouse click focuses the
    // tab without it.
    if (hasFocus() && m_keyboardFocus) {
        p.setPen(QPen(withAlpha(theme.lightText, 0.6), 1, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(2.5, 4.5, -2.5, -5.5), 4, 4);
    }
    int x = kTabPadding;
    // One pixel above the middle, so the icon, title and pill centre on the space above the
    // underline.
    const int midY = height() / 2 - 1;
    m_icon(colour).paint(&p, QRect(x, midY - kTabIcon / 2, kTabIcon, kTabIcon));
    x += kTabIcon + kTabGap;

    const QFont font = tabFont(selected);
    p.setFont(font);
    p.setPen(selected ? kGreen : theme.lightText);
    const int title = QFontMetrics(font).horizontalAdvance(m_title);
    p.drawText(QRect(x, 0, title + 2, height() - 2), Qt::AlignVCenter | Qt::AlignLeft, m_title);
    // The pen advances by the bold width whatever font was drawn, so the pill keeps its position
    // when selection changes the weight.
    x += QFontMetrics(tabFont(true)).horizontalAdvance(m_title) + kTabGap;

    const QString count = QString::number(m_count);
    const QSize pill = countPillSize(count);
    const QRectF pillRect(x, midY - pill.height() / 2.0, pill.width(), pill.height());
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(colour, selected ? 0.20 : 0.18));
    p.drawRoundedRect(pillRect, pillRect.height() / 2, pillRect.height() / 2);
    p.setFont(pillFont());
    p.setPen(selected ? kGreen : theme.lightText);
    p.drawText(pillRect, Qt::AlignCenter, count);

    if (selected)
        p.fillRect(QRect(0, height() - 3, width(), 3), kGreen);
}

void Tab::focusInEvent(QFocusEvent* event)
{
    // The frame marks where the keyboard is, not where the mouse clicked.
    m_keyboardFocus = event->reason() != Qt::MouseFocusReason;
    QAbstractButton::focusInEvent(event);
}

QList<Tab*> Tab::siblings() const
{
    // Only direct children count, in the parent's child order, which is the order the arrow keys
    // follow; a tab without a parent is a strip of one.
    return parentWidget() ? parentWidget()->findChildren<Tab*>(Qt::FindDirectChildrenOnly)
                          : QList<Tab*>{const_cast<Tab*>(this)};
}

void Tab::keyPressEvent(QKeyEvent* event)
{
    const QList<Tab*> strip = siblings();
    const qsizetype at = strip.indexOf(this);
    qsizetype to = -1;
    switch (event->key()) {
    // Space is not handled here; it falls to QAbstractButton, whose click selects through
    // nextCheckState.
    case Qt::Key_Return:
    case Qt::Key_Enter:
        click();
        event->accept();
        return;
    case Qt::Key_Left:
    case Qt::Key_Up:
        // Adding the size before the remainder keeps the index positive: on the first of four
        // tabs, Left gives (0 + 4 − 1) % 4 = 3, the last.
        to = (at + strip.size() - 1) % strip.size();
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        to = (at + 1) % strip.size();
        break;
    case Qt::Key_Home:
        to = 0;
        break;
    case Qt::Key_End:
        to = strip.size() - 1;
        break;
    default:
        QAbstractButton::keyPressEvent(event);
        return;
    }
    // The arrows move along the strip, round from the last tab to the first,
    // and select the tab they reach.
    Tab* next = strip.at(to);
    // Focus is set with the Tab reason so focusInEvent shows the keyboard frame on the tab
    // reached.
    next->setFocus(Qt::TabFocusReason);
    // click() goes through nextCheckState, which checks this tab, and its toggled handler unchecks
    // the rest of the strip.
    next->click();
    event->accept();
}

}  // namespace kavu
