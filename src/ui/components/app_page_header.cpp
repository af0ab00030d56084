/*
 * Lays out a screen header as one row: the title and subtitle stacked on the left and given the
 * spare width, with the action widgets in a right-aligned row. paintEvent draws only a one-pixel
 * line along the bottom edge in the theme's card border colour. setTitle keeps the accessible name
 * equal to the full title, and setSubtitle hides the subtitle while it is empty. backButton and
 * addButton make icon buttons for callers to pass in as actions.
 */
#include "ui/components/app_page_header.h"

#include "ui/components/elided_label.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/icons.h"
#include "ui/theme/metrics.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace kavu {

AppPageHeader::AppPageHeader(const QString& title, const QString& subtitle,
                             const QList<QWidget*>& actions, QWidget* parent)
    : QWidget(parent), m_actions(actions)
{
    const AppTheme theme = AppTheme::darkTheme();
    setObjectName(QStringLiteral("appPageHeader"));

    auto* row = new QHBoxLayout(this);
    // The top margin of 20 and the bottom margin of 18 frame the text; the sides follow the page
    // padding.
    row->setContentsMargins(metrics::kPagePadding, 20, metrics::kPagePadding, 18);
    row->setSpacing(16);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    // The text styles' colours are for the light fields; the page is dark.
    // Titles carry stored names, never markup; a long one ends in "…" with
    // the whole name in its tooltip and for screen readers, rather than
    // widen the window past the screen.
    m_title = new ElidedLabel(title, this);
    m_title->setObjectName(QStringLiteral("appPageHeaderTitle"));
    m_title->setAccessibleName(title);
    m_title->setFont(TextStyle{28, 700, {}}.font());
    m_title->setStyleSheet(
        QStringLiteral("QLabel#appPageHeaderTitle { color: %1; }").arg(theme.lightText.name()));
    texts->addWidget(m_title);

    m_subtitle = new QLabel(subtitle, this);
    m_subtitle->setObjectName(QStringLiteral("appPageHeaderSubtitle"));
    m_subtitle->setTextFormat(Qt::PlainText);
    m_subtitle->setFont(TextStyle{14, 400, {}}.font());
    m_subtitle->setStyleSheet(
        QStringLiteral("QLabel#appPageHeaderSubtitle { color: %1; }").arg(theme.mutedText.name()));
    m_subtitle->setWordWrap(true);
    // An empty subtitle is hidden, so it adds no blank line under the title.
    if (subtitle.isEmpty())
        m_subtitle->hide();
    texts->addWidget(m_subtitle);
    // Stretch 1 gives the texts all the spare width, which keeps the actions pushed to the right.
    row->addLayout(texts, 1);

    // Without actions, no action row is added to the layout.
    if (!m_actions.isEmpty()) {
        auto* actionRow = new QHBoxLayout;
        actionRow->setSpacing(kActionSpacing);
        for (QWidget* action : std::as_const(m_actions))
            actionRow->addWidget(action);
        row->addLayout(actionRow);
        row->setAlignment(actionRow, Qt::AlignRight | Qt::AlignVCenter);
    }
}

QString AppPageHeader::title() const
{
    return m_title->text();
}

void AppPageHeader::setTitle(const QString& title)
{
    m_title->setText(title);
    // Kept in step with the text, as in the constructor, so a title shortened on screen is still
    // read in full.
    m_title->setAccessibleName(title);
}

void AppPageHeader::setSubtitle(const QString& subtitle)
{
    m_subtitle->setText(subtitle);
    m_subtitle->setVisible(!subtitle.isEmpty());
}

QString AppPageHeader::subtitle() const
{
    return m_subtitle->text();
}

QPushButton* AppPageHeader::backButton(const QString& text, const QString& objectName)
{
    auto* back =
        new QPushButton(icons::glyph(U'\u2190', AppTheme::darkTheme().lightText, 16), text);
    back->setObjectName(objectName);
    back->setAccessibleName(text);
    return back;
}

QPushButton* AppPageHeader::addButton(const QString& text, const QString& objectName)
{
    auto* button = new QPushButton(icons::glyph(U'+', Qt::white, 16), text);
    button->setObjectName(objectName);
    // The "primary" dynamic property is what a style sheet can select on to style this as the main
    // action.
    button->setProperty("primary", true);
    button->setAccessibleName(text);
    return button;
}

void AppPageHeader::paintEvent(QPaintEvent*)
{
    // Only the divider is painted; the rest of the widget is left as the style draws it.
    QPainter p(this);
    p.fillRect(QRect(0, height() - 1, width(), 1), AppTheme::darkTheme().cardBorder);
}

}  // namespace kavu
