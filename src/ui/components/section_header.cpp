/*
 * Builds a header row with a plain-text title that takes the spare width and a flat, right-aligned
 * action button styled from the dark theme. The constructor connects the button's click to the
 * given action and makes the header an event filter on the button, so Return and Enter arrive in
 * eventFilter and become clicks. An empty action label hides the button. title and actionLabel
 * read the text back from the two child widgets.
 */
#include "ui/components/section_header.h"

#include "ui/theme/app_theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

namespace kavu {

SectionHeader::SectionHeader(const QString& title, const QString& actionLabel,
                             std::function<void()> action, QWidget* parent)
    : QWidget(parent)
{
    const AppTheme theme = AppTheme::darkTheme();
    setObjectName(QStringLiteral("sectionHeader"));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(8);

    m_title = new QLabel(title, this);
    m_title->setObjectName(QStringLiteral("sectionHeaderTitle"));
    m_title->setTextFormat(Qt::PlainText);  // shown as given, never read as markup
    m_title->setFont(TextStyle{17, 600, {}}.font());
    m_title->setStyleSheet(
        QStringLiteral("QLabel#sectionHeaderTitle { color: %1; }").arg(theme.lightText.name()));
    // Stretch factor 1 gives the title all the spare width, which pushes the button to the right
    // edge.
    layout->addWidget(m_title, 1);

    m_button = new QPushButton(actionLabel, this);
    m_button->setObjectName(QStringLiteral("sectionHeaderAction"));
    m_button->setAccessibleName(actionLabel);
    m_button->setCursor(Qt::PointingHandCursor);
    m_button->setFlat(true);
    m_button->setFont(TextStyle{14, 600, {}}.font());
    // Scoped to this button, so the application's button look is left alone.
    m_button->setStyleSheet(
        QStringLiteral("QPushButton#sectionHeaderAction { background: transparent; border: none; "
                       "border-radius: 4px; color: %1; padding: 4px 8px; }"
                       "QPushButton#sectionHeaderAction:hover { background: %2; color: %3; }"
                       "QPushButton#sectionHeaderAction:focus { background: %2; }")
            .arg(theme.accent.name(), QStringLiteral("rgba(76, 175, 80, 31)"),
                 theme.accentShades.at(5).name()));
    // The button is hidden but still created, so actionButton() never returns null and
    // actionLabel() returns the empty string.
    if (actionLabel.isEmpty())
        m_button->hide();
    // An empty std::function is never connected, so the button then clicks with no effect.
    if (action)
        connect(m_button, &QPushButton::clicked, this, [action = std::move(action)] {
            // The copy lives on the stack, so it stays valid even if deleting the header also
            // destroys this lambda and the action it captured.
            const auto run = action;  // the action may delete this header
            run();
        });
    layout->addWidget(m_button, 0, Qt::AlignRight | Qt::AlignVCenter);
    // Outside a dialog a push button ignores Enter; this one is a link, which Enter follows.
    m_button->installEventFilter(this);
}

bool SectionHeader::eventFilter(QObject* watched, QEvent* event)
{
    // Only key presses aimed at the button are handled here; every other event goes on to the base
    // class.
    if (watched == m_button && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // click() emits clicked, so Enter runs the same action as the mouse does; returning
            // true stops the button from seeing the key.
            m_button->click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QString SectionHeader::title() const
{
    return m_title->text();
}

QString SectionHeader::actionLabel() const
{
    return m_button->text();
}

}  // namespace kavu
