/*
 * Provides the shared card frame for the settings sections, plus small drawing and styling
 * helpers. SettingsCard lays out a heading row of icon, title and optional action, then a divider
 * and a body layout that subclasses fill, and it paints its own rounded background. The settings
 * helpers draw key and stop icons, pick a role's colour, style filled buttons, make hidden error
 * labels and elide text.
 */
#include "ui/settings/settings_widgets.h"

#include "core/auth/user_role.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/icons.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace kavu {

CardTag::CardTag(const QString& text, const QColor& colour, QWidget* parent)
    : BadgePill(text, colour, PillLook{0.15, 0.40, 10, 700, 8, 2}, parent)
{
}

SettingsCard::SettingsCard(const QString& title, const QIcon& icon, QWidget* parent)
    : QWidget(parent)
{
    const AppTheme theme = AppTheme::darkTheme();
    // The card's title also serves as its accessible name.
    setAccessibleName(title);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(18, 14, 18, 18);
    col->setSpacing(12);
    m_heading = new QHBoxLayout;
    m_heading->setSpacing(10);
    auto* iconLabel = new QLabel(this);
    iconLabel->setPixmap(icon.pixmap(20, 20));
    m_heading->addWidget(iconLabel);
    m_title = new QLabel(title, this);
    m_title->setObjectName(QStringLiteral("cardTitle"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setStyleSheet(QStringLiteral("color: %1; font-size: 15px; font-weight: 700;")
                               .arg(theme.lightText.name()));
    // Stretch 1 on the title pushes any action added later to the right end of the heading.
    m_heading->addWidget(m_title, 1);
    col->addLayout(m_heading);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: %1;").arg(theme.cardBorder.name()));
    col->addWidget(divider);
    m_body = new QVBoxLayout;
    m_body->setSpacing(10);
    col->addLayout(m_body);
}

QString SettingsCard::title() const
{
    return m_title->text();
}

void SettingsCard::setAction(QWidget* action)
{
    // Appended after the title; each call adds another widget.
    m_heading->addWidget(action);
}

void SettingsCard::paintEvent(QPaintEvent*)
{
    const AppTheme theme = AppTheme::darkTheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(theme.cardBorder, 1));
    p.setBrush(theme.cardBackground);
    // Inset by half a pixel so the 1-pixel antialiased border lands on pixel centres and is not
    // cut off at the widget's edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

namespace settings {

QColor roleColour(const QString& role)
{
    // Any role other than Admin gets the information colour.
    return role == UserRole::Admin ? StatusColours::Success : StatusColours::Information;
}

QIcon keyIcon(const QColor& colour, int size)
{
    // Coordinates are fractions of the icon's size s, so the drawing scales with it.
    return icons::drawn(size, [&](QPainter& p, qreal s) {
        // A ring for the bow, a shaft to the right and two teeth below it.
        p.setPen(QPen(colour, s * 0.12, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(s * 0.30, s * 0.50), s * 0.17, s * 0.17);
        p.drawLine(QPointF(s * 0.47, s * 0.50), QPointF(s * 0.90, s * 0.50));
        p.drawLine(QPointF(s * 0.74, s * 0.50), QPointF(s * 0.74, s * 0.68));
        p.drawLine(QPointF(s * 0.86, s * 0.50), QPointF(s * 0.86, s * 0.64));
    });
}

QIcon stopIcon(const QColor& colour, int size)
{
    return icons::drawn(size, [&](QPainter& p, qreal s) {
        // An octagon with a bar across it.
        QPolygonF octagon;
        // For s 20, lo and hi are 1.6 and 18.4 and each corner is cut by b minus a, which is 4.4,
        // so the top edge runs from 6.0 to 14.0.
        const qreal a = s * 0.12, b = s * 0.34, lo = s * 0.08, hi = s * 0.92;
        octagon << QPointF(lo + b - a, lo) << QPointF(hi - b + a, lo) << QPointF(hi, lo + b - a)
                << QPointF(hi, hi - b + a) << QPointF(hi - b + a, hi) << QPointF(lo + b - a, hi)
                << QPointF(lo, hi - b + a) << QPointF(lo, lo + b - a);
        p.setPen(QPen(colour, s * 0.10, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPolygon(octagon);
        p.drawLine(QPointF(s * 0.30, s * 0.50), QPointF(s * 0.70, s * 0.50));
    });
}

QString filledButtonStyle(const QColor& colour)
{
    // Light fills get dark text and all others white; for example, pure white has lightness 255
    // and gets dark text.
    const QColor text = colour.lightness() > 150 ? QColor(0x1A202C) : QColor(Qt::white);
    return QStringLiteral("QPushButton { background: %1; color: %2; border: none; "
                          "border-radius: 6px; padding: 8px 16px; font-weight: 600; }"
                          "QPushButton:focus { border: 2px solid %3; }"
                          "QPushButton:disabled { background: rgba(255, 255, 255, 0.12); "
                          "color: rgba(255, 255, 255, 0.45); }")
        .arg(colour.name(), text.name(), colour.lighter(140).name());
}

QLabel* errorLine(const QString& objectName, QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setObjectName(objectName);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setStyleSheet(QStringLiteral("color: %1;").arg(StatusColours::Failure.name()));
    // Starts hidden, so it takes no room in a layout until shown.
    l->hide();
    return l;
}

QString elided(const QString& text, const QFont& font, int width)
{
    // Cuts the text on the right with an ellipsis so it fits width pixels in the given font.
    return QFontMetrics(font).elidedText(text, Qt::ElideRight, width);
}

}  // namespace settings

}  // namespace kavu
