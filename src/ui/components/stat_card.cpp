#include "ui/components/stat_card.h"

#include "ui/theme/app_theme.h"

#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace kavu {

namespace {
constexpr int kRadius = 12;
constexpr int kTile = 40;
constexpr int kIcon = 22;

QColor withAlpha(QColor colour, qreal alpha)
{
    colour.setAlphaF(float(alpha));
    return colour;
}

// The icon's shape filled with one colour, so any standard or resource icon
// takes the card's accent.
QPixmap tintedPixmap(const QIcon& icon, const QColor& colour, qreal dpr)
{
    QPixmap pm = icon.pixmap(QSize(kIcon, kIcon), dpr);
    if (pm.isNull())
        return pm;
    QPainter p(&pm);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(pm.rect(), colour);
    return pm;
}

// A card with a tap action is a button to a screen reader: named by its label,
// with the press action running the tap, as Enter and Space do.
class StatCardAccessible : public QAccessibleWidget {
public:
    explicit StatCardAccessible(StatCard* card)
        : QAccessibleWidget(card, card->isTappable() ? QAccessible::Button : QAccessible::Grouping)
    {
    }

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        if (card()->isTappable())
            names.prepend(QAccessibleActionInterface::pressAction());
        return names;
    }

    void doAction(const QString& action) override
    {
        if (action == QAccessibleActionInterface::pressAction() && card()->isTappable())
            card()->press();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    StatCard* card() const { return static_cast<StatCard*>(widget()); }
};

QAccessibleInterface* statCardFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String(StatCard::staticMetaObject.className()))
        return new StatCardAccessible(static_cast<StatCard*>(object));
    return nullptr;
}

QLabel* textLabel(const QString& objectName, const QString& text, int pixelSize, int weight,
                  const QColor& colour, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);  // figures and labels come from stored data, never markup
    label->setFont(TextStyle{pixelSize, weight, {}}.font());
    label->setStyleSheet(QStringLiteral("QLabel#%1 { color: %2; background: transparent; }")
                             .arg(objectName, colour.name()));
    return label;
}
}  // namespace

StatCard::StatCard(const QString& label, const QString& value, const QIcon& icon,
                   const QColor& accent, QWidget* parent)
    : StatCard(StatCardContent{.label = label, .value = value, .icon = icon, .accent = accent},
               parent)
{
}

StatCard::StatCard(StatCardContent content, QWidget* parent)
    : QWidget(parent), m_content(std::move(content))
{
    // Before any interface of this class is asked for: Qt caches the first one per widget.
    static const bool accessible = [] {
        QAccessible::installFactory(statCardFactory);
        return true;
    }();
    Q_UNUSED(accessible);
    const AppTheme theme = AppTheme::darkTheme();
    setObjectName(QStringLiteral("statCard"));
    setAccessibleName(m_content.label);
    setAccessibleDescription(m_content.subtitle.isEmpty()
                                 ? m_content.value
                                 : m_content.value + u' ' + m_content.subtitle);
    setAttribute(Qt::WA_Hover);
    if (isTappable()) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 16);
    layout->setSpacing(4);

    auto* tile = new QLabel(this);
    tile->setObjectName(QStringLiteral("statCardIcon"));
    tile->setFixedSize(kTile, kTile);
    tile->setAlignment(Qt::AlignCenter);
    const QColor a = m_content.accent;
    tile->setStyleSheet(
        QStringLiteral(
            "QLabel#statCardIcon { background: rgba(%1, %2, %3, %4); border-radius: 10px; }")
            .arg(a.red())
            .arg(a.green())
            .arg(a.blue())
            .arg(qRound(0.15 * 255)));
    tile->setPixmap(tintedPixmap(m_content.icon, a, devicePixelRatioF()));
    layout->addWidget(tile);
    layout->addSpacing(10);

    layout->addWidget(
        textLabel(QStringLiteral("statCardValue"), m_content.value, 26, 700, valueColour(), this));
    auto* label =
        textLabel(QStringLiteral("statCardLabel"), m_content.label, 13, 400, theme.mutedText, this);
    label->setWordWrap(true);
    layout->addWidget(label);
    if (!m_content.subtitle.isEmpty()) {
        auto* subtitle = textLabel(QStringLiteral("statCardSubtitle"), m_content.subtitle, 11, 400,
                                   QColor(0x78909C), this);
        subtitle->setWordWrap(true);
        layout->addWidget(subtitle);
    }
    // Cards in a row share the tallest one's height; their contents stay at the top.
    layout->addStretch(1);
}

QColor StatCard::valueColour() const
{
    return m_content.valueColour.value_or(AppTheme::darkTheme().lightText);
}

void StatCard::paintEvent(QPaintEvent*)
{
    const AppTheme theme = AppTheme::darkTheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool hovered = isTappable() && (underMouse() || hasFocus());
    p.setPen(QPen(hovered ? withAlpha(m_content.accent, 0.6) : theme.cardBorder, 1));
    p.setBrush(theme.cardBackground);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
}

// The labels ignore mouse presses, so a click on any of them arrives here.
void StatCard::mousePressEvent(QMouseEvent* event)
{
    if (!isTappable() || event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressed = true;
    event->accept();
}

// Like a button: the action runs on release, and only if the pointer is still on the card.
void StatCard::mouseReleaseEvent(QMouseEvent* event)
{
    if (!isTappable() || event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const bool wasPressed = std::exchange(m_pressed, false);
    event->accept();
    if (wasPressed && rect().contains(event->position().toPoint()))
        runTap();
}

void StatCard::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (isTappable() && (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter)) {
        event->accept();
        runTap();
        return;
    }
    QWidget::keyPressEvent(event);
}

void StatCard::press()
{
    if (isTappable())
        runTap();
}

// The action may close the page that owns this card, so it runs from a copy.
void StatCard::runTap()
{
    const auto tap = m_content.onTap;
    tap();
}

void StatCard::focusInEvent(QFocusEvent* event)
{
    update();
    QWidget::focusInEvent(event);
}

void StatCard::focusOutEvent(QFocusEvent* event)
{
    update();
    QWidget::focusOutEvent(event);
}

void StatCard::enterEvent(QEnterEvent* event)
{
    update();
    QWidget::enterEvent(event);
}

void StatCard::leaveEvent(QEvent* event)
{
    update();
    QWidget::leaveEvent(event);
}

void StatCard::setValue(const QString& value)
{
    if (value == m_content.value)
        return;
    m_content.value = value;
    if (auto* label = findChild<QLabel*>(QStringLiteral("statCardValue")))
        label->setText(value);
    setAccessibleDescription(m_content.subtitle.isEmpty() ? value
                                                          : value + u' ' + m_content.subtitle);
    updateGeometry();
    update();
}

}  // namespace kavu
