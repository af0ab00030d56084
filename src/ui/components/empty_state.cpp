/*
 * Stacks a faded icon over a centred grey message between stretches, so the pair sits above the
 * middle; after construction only the message text changes.
 */
#include "ui/components/empty_state.h"

#include "ui/theme/app_theme.h"

#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

namespace kavu {

QColor EmptyState::iconColour()
{
    QColor faded = AppTheme::darkTheme().mutedText;
    // Same hue as the message text, at 35% opacity.
    faded.setAlphaF(0.35f);
    return faded;
}

EmptyState::EmptyState(const QIcon& icon, const QString& message, QWidget* parent) : QWidget(parent)
{
    auto* col = new QVBoxLayout(this);
    // Stretches of 1 above and 2 below share the spare height: with 300 px spare, 100 goes above
    // and 200 below.
    col->addStretch(1);
    auto* iconLabel = new QLabel(this);
    iconLabel->setPixmap(icon.pixmap(kIconSize, kIconSize));
    col->addWidget(iconLabel, 0, Qt::AlignHCenter);
    m_message = new QLabel(message, this);
    m_message->setObjectName(QStringLiteral("emptyMessage"));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setStyleSheet(
        QStringLiteral("color: %1; font-size: 15px;").arg(AppTheme::darkTheme().mutedText.name()));
    col->addWidget(m_message);
    col->addStretch(2);
}

QString EmptyState::message() const
{
    return m_message->text();
}

void EmptyState::setMessage(const QString& message)
{
    m_message->setText(message);
}

}  // namespace kavu
