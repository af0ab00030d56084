/*
 * A panel, hidden until first used, that shows a pass or fail title above a column of word-wrapped
 * coloured lines. showResult replaces the previous lines and restyles the panel in the success or
 * failure colour each time.
 */
#include "ui/components/result_panel.h"

#include "ui/components/detail_card.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/metrics.h"

#include <QLabel>
#include <QVBoxLayout>

namespace kavu {

ResultPanel::ResultPanel(const QString& objectName, QWidget* parent) : QWidget(parent)
{
    setObjectName(objectName);
    setAttribute(Qt::WA_StyledBackground);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(metrics::kBoxPadding);
    col->setSpacing(metrics::kResultSpacing);
    m_title = DetailCard::text(QString(), QString(), this);
    m_title->setObjectName(QStringLiteral("resultTitle"));
    col->addWidget(m_title);
    m_lines = new QVBoxLayout;
    m_lines->setSpacing(metrics::kResultLineSpacing);
    col->addLayout(m_lines);
    hide();
}

void ResultPanel::showResult(bool passed, const QString& title, const QList<Line>& lines)
{
    // Deleting each item's widget as well removes the old labels, which are otherwise still
    // children of the panel and would stay alive.
    while (QLayoutItem* item = m_lines->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QColor c = passed ? StatusColours::Success : StatusColours::Failure;
    // The selector names the panel's object, so the tinted background (12%) and border (45%) apply
    // to the panel itself and are not inherited by its labels.
    setStyleSheet(QStringLiteral("#%1 { background: %2; border: 1px solid %3; "
                                 "border-radius: 8px; }")
                      .arg(objectName(), cssRgba(c, 0.12), cssRgba(c, 0.45)));
    m_title->setStyleSheet(QStringLiteral("color: %1; font-weight: 700;").arg(c.name()));
    m_title->setText(title);
    for (const Line& line : lines) {
        auto* l =
            DetailCard::text(line.text, QStringLiteral("color: %1;").arg(line.colour.name()), this);
        l->setObjectName(QStringLiteral("resultLine"));
        l->setWordWrap(true);
        m_lines->addWidget(l);
    }
    // Shows the panel; the constructor leaves it hidden.
    show();
}

}  // namespace kavu
