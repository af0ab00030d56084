/*
 * Builds a horizontal bar holding a painted severity icon, a title above a wrapping message, an
 * optional action button and a close button, and paints its own rounded background. setContent
 * stores the severity, sets each label and hides the empty ones, updates the icon and sets the
 * accessible texts. paintEvent takes its colours from the stored severity through colourOf. Both
 * buttons hide the bar and emit closed; the action button then runs its stored callback. The
 * parent-only constructor starts hidden, while the text constructor does not hide the bar.
 */
#include "ui/components/info_bar.h"

#include "ui/theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace kavu {

namespace {
QColor withAlpha(QColor colour, qreal alpha)
{
    // Only alpha changes. For example, 0.14 keeps the hue and gives a faint tint.
    colour.setAlphaF(float(alpha));
    return colour;
}

// The severity's symbol drawn as strokes on a filled disc, so it does not depend
// on which fonts or icon themes are installed.
class SeverityIcon : public QWidget {
public:
    // The stroke coordinates in paintEvent are laid out for exactly 20×20.
    explicit SeverityIcon(QWidget* parent) : QWidget(parent) { setFixedSize(20, 20); }
    void setSeverity(InfoBar::Severity severity)
    {
        m_severity = severity;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(InfoBar::colourOf(m_severity));
        // The half-pixel inset keeps the antialiased edge of the disc inside the widget.
        p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));

        const QColor ink(0x1A1D2E);
        p.setPen(QPen(ink, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        // Information draws a dot above a bar and Warning a bar above a dot, so the two differ in
        // more than colour.
        switch (m_severity) {
        case InfoBar::Severity::Success: {
            QPainterPath tick;
            tick.moveTo(5.5, 10.5);
            tick.lineTo(8.5, 13.5);
            tick.lineTo(14.5, 7);
            p.drawPath(tick);
            break;
        }
        case InfoBar::Severity::Information:
            p.drawLine(QPointF(10, 9.5), QPointF(10, 14.5));
            p.drawPoint(QPointF(10, 6));
            break;
        case InfoBar::Severity::Warning:
            p.drawLine(QPointF(10, 5.5), QPointF(10, 10.5));
            p.drawPoint(QPointF(10, 14));
            break;
        case InfoBar::Severity::Error:
            p.drawLine(QPointF(6.8, 6.8), QPointF(13.2, 13.2));
            p.drawLine(QPointF(13.2, 6.8), QPointF(6.8, 13.2));
            break;
        }
    }

private:
    InfoBar::Severity m_severity = InfoBar::Severity::Information;
};
}  // namespace

InfoBar::InfoBar(QWidget* parent) : QWidget(parent)
{
    build();
    // The bar stays hidden until show(title, message, severity) is called.
    hide();  // nothing to report yet
}

InfoBar::InfoBar(const QString& title, const QString& message, Severity severity, QWidget* parent)
    : QWidget(parent)
{
    build();
    setContent(title, message, severity);
}

void InfoBar::build()
{
    const AppTheme theme = AppTheme::darkTheme();
    setObjectName(QStringLiteral("infoBar"));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 8, 8, 8);
    layout->setSpacing(10);

    // Stored as QWidget*. setContent casts it back, which holds because only a SeverityIcon is
    // ever assigned here.
    m_icon = new SeverityIcon(this);
    layout->addWidget(m_icon, 0, Qt::AlignVCenter);

    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("infoBarTitle"));
    // Titles and messages carry identifiers, names and error texts: never markup.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(TextStyle{14, 700, {}}.font());
    m_title->setStyleSheet(
        QStringLiteral("QLabel#infoBarTitle { color: %1; }").arg(theme.lightText.name()));
    // Title above message: the bar stays readable when it is narrow (the
    // shell's success bar is at most 520 pixels wide).
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(m_title);
    // Stretch 1 gives the texts all spare width, pushing the buttons to the right edge.
    layout->addLayout(texts, 1);

    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("infoBarMessage"));
    m_message->setTextFormat(Qt::PlainText);
    m_message->setFont(TextStyle{14, 400, {}}.font());
    m_message->setStyleSheet(
        QStringLiteral("QLabel#infoBarMessage { color: %1; }").arg(theme.lightText.name()));
    m_message->setWordWrap(true);
    // Selectable, so an error text can be copied.
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(m_message);

    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("infoBarClose"));
    m_close->setText(QStringLiteral("×"));
    m_close->setAccessibleName(tr("Close"));
    m_close->setToolTip(tr("Close"));
    m_close->setCursor(Qt::PointingHandCursor);
    m_close->setAutoRaise(true);
    m_close->setFont(TextStyle{18, 400, {}}.font());
    m_close->setFixedSize(28, 28);
    m_close->setStyleSheet(
        QStringLiteral("QToolButton#infoBarClose { color: %1; background: transparent; "
                       "border: none; border-radius: 4px; padding: 0; }"
                       "QToolButton#infoBarClose:hover, QToolButton#infoBarClose:focus "
                       "{ color: %2; background: rgba(255, 255, 255, 20); }")
            .arg(theme.mutedText.name(), theme.lightText.name()));
    m_action = new QPushButton(this);
    m_action->setObjectName(QStringLiteral("infoBarAction"));
    // Hidden until setAction gives it a non-empty label.
    m_action->hide();
    layout->addWidget(m_action, 0, Qt::AlignVCenter);
    connect(m_action, &QPushButton::clicked, this, [this] {
        // A slot connected to closed may call setAction and overwrite m_run. The copy keeps the
        // callback whose button was pressed.
        const auto run = m_run;  // closing may replace it
        hide();
        Q_EMIT closed();
        if (run)
            run();
    });
    layout->addWidget(m_close, 0, Qt::AlignVCenter);
    connect(m_close, &QToolButton::clicked, this, [this] {
        hide();
        Q_EMIT closed();
    });
}

void InfoBar::setAction(const QString& label, std::function<void()> action)
{
    m_run = std::move(action);
    m_action->setText(label);
    m_action->setAccessibleName(label);
    // An empty label hides the button, but the callback is still stored.
    m_action->setVisible(!label.isEmpty());
}

void InfoBar::show(const QString& title, const QString& message, Severity severity)
{
    setContent(title, message, severity);
    // The no-argument QWidget::show, made visible here by the using declaration.
    show();
}

void InfoBar::setContent(const QString& title, const QString& message, Severity severity)
{
    m_severity = severity;
    m_title->setText(title);
    m_title->setVisible(!title.isEmpty());
    m_message->setText(message);
    m_message->setVisible(!message.isEmpty());  // a title alone sits centred in the bar
    static_cast<SeverityIcon*>(m_icon)->setSeverity(severity);
    // A bar without a title (an error band) is announced by its message.
    setAccessibleName(title.isEmpty() ? message : title);
    // The message serves as the accessible description even when it is also the accessible name.
    setAccessibleDescription(message);
    update();
}

QString InfoBar::title() const
{
    return m_title->text();
}

QString InfoBar::message() const
{
    return m_message->text();
}

QColor InfoBar::colour() const
{
    return colourOf(m_severity);
}

QColor InfoBar::colourOf(Severity severity)
{
    switch (severity) {
    case Severity::Success:
        return StatusColours::Success;
    case Severity::Information:
        return StatusColours::Information;
    case Severity::Warning:
        return StatusColours::Warning;
    case Severity::Error:
        return StatusColours::Failure;
    }
    // Reached only by a value outside the four enumerators, since the switch returns for each of
    // them.
    return StatusColours::Neutral;
}

void InfoBar::paintEvent(QPaintEvent*)
{
    const QColor c = colour();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // The tint over the card colour keeps the light text readable for every severity.
    p.setPen(QPen(withAlpha(c, 0.45), 1));
    // The opaque card colour goes down first and the translucent tint over it, so the tint does
    // not blend with whatever lies behind the widget.
    p.setBrush(AppTheme::darkTheme().cardBackground);
    p.drawRoundedRect(r, 8, 8);
    p.setBrush(withAlpha(c, 0.14));
    p.drawRoundedRect(r, 8, 8);
    // A solid stripe at the leading edge names the severity at a glance.
    QPainterPath clip;
    clip.addRoundedRect(r, 8, 8);
    // Clipping to the rounded shape makes the 4-pixel stripe follow the left corners.
    p.setClipPath(clip);
    p.fillRect(QRectF(r.left(), r.top(), 4, r.height()), c);
}

}  // namespace kavu
