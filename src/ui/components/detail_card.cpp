/*
 * Builds a bordered card as one column: a heading row of icon, title and optional action, a
 * divider, then a body layout that rows and notes fill. addRow adds a label and a value column and
 * remembers that column, so a following addNote lands under the value; before any row, notes go
 * straight into the body. setCompact must come before the rows it should shape, since each row
 * reads the flag once when it is built.
 */
#include "ui/components/detail_card.h"

#include "ui/theme/app_theme.h"
#include "ui/theme/icons.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace kavu {

namespace {
// Width of a row's label in normal cards, so the values of all rows start at one x.
constexpr int kLabelWidth = 170;
}

QLabel* DetailCard::text(const QString& s, const QString& style, QWidget* parent)
{
    auto* l = new QLabel(s, parent);
    l->setTextFormat(Qt::PlainText);  // names and errors are shown as typed, never as markup
    l->setStyleSheet(style);
    return l;
}

DetailCard::DetailCard(const QString& title, char32_t icon, QWidget* parent) : QWidget(parent)
{
    const AppTheme theme = AppTheme::darkTheme();
    setObjectName(QStringLiteral("detailCard"));
    // Without this attribute a plain QWidget does not paint its style-sheet background and border.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(
        QStringLiteral("#detailCard { background: %1; border: 1px solid %2; border-radius: 10px; }")
            .arg(theme.cardBackground.name(), theme.cardBorder.name()));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(18, 14, 18, 18);
    col->setSpacing(12);
    m_heading = new QHBoxLayout;
    auto* iconLabel = new QLabel(this);
    iconLabel->setPixmap(icons::glyph(icon, theme.accent, 18).pixmap(18, 18));
    m_heading->addWidget(iconLabel);
    m_title = text(
        title,
        QStringLiteral("color: %1; font-size: 15px; font-weight: 700;").arg(theme.lightText.name()),
        this);
    m_title->setAccessibleName(title);
    m_heading->addWidget(m_title, 1);
    col->addLayout(m_heading);
    // m_body is still null here, so addDivider puts this one into the outer column, between
    // heading and body.
    addDivider();
    m_body = new QVBoxLayout;
    m_body->setSpacing(8);
    // The divider above goes into the outer column, not the body.
    col->addLayout(m_body);
}

void DetailCard::setAction(QWidget* action)
{
    // Appended after the title, which has stretch 1, so the action sits at the right; a second
    // call adds another widget rather than replacing the first.
    m_heading->addWidget(action);
}

void DetailCard::addDivider()
{
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(
        QStringLiteral("color: %1;").arg(AppTheme::darkTheme().cardBorder.name()));
    // After construction m_body exists, so every later divider goes into the body among the rows.
    if (m_body)
        m_body->addWidget(divider);
    else
        static_cast<QVBoxLayout*>(layout())->addWidget(divider);
}

QLabel* DetailCard::addRow(const QString& label, const QString& value, const QString& valueStyle)
{
    const AppTheme theme = AppTheme::darkTheme();
    auto* line = new QWidget(this);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto* name = text(label, QStringLiteral("color: %1;").arg(theme.mutedText.name()), line);
    // Compact rows let the label shrink and give it the stretch, leaving the value its natural
    // width.
    if (m_compact)
        name->setMinimumWidth(0);
    else
        name->setFixedWidth(kLabelWidth);
    name->setWordWrap(true);
    row->addWidget(name, m_compact ? 1 : 0, Qt::AlignTop);
    auto* valueColumn = new QWidget(line);
    auto* valueCol = new QVBoxLayout(valueColumn);
    valueCol->setContentsMargins(0, 0, 0, 0);
    valueCol->setSpacing(2);
    auto* v = text(value,
                   valueStyle.isEmpty()
                       ? QStringLiteral("color: %1; font-weight: 600;").arg(theme.lightText.name())
                       : valueStyle,
                   valueColumn);
    v->setWordWrap(!m_compact);
    if (m_compact)
        v->setAlignment(Qt::AlignRight | Qt::AlignTop);
    v->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Screen readers hear the row's label as the name and the value as the description.
    v->setAccessibleName(label);
    v->setAccessibleDescription(value);
    valueCol->addWidget(v);
    // Normal rows give the stretch to the value instead, so long values wrap beside the
    // fixed-width label.
    row->addWidget(valueColumn, m_compact ? 0 : 1);
    m_body->addWidget(line);
    m_lastValueColumn = valueColumn;
    return v;
}

QLabel* DetailCard::addNote(const QString& note)
{
    auto* n = text(
        note,
        QStringLiteral("color: %1; font-size: 11px;").arg(AppTheme::darkTheme().mutedText.name()),
        m_lastValueColumn ? m_lastValueColumn : this);
    // Under the last row's value when there is one, in that value's column.
    if (m_lastValueColumn)
        m_lastValueColumn->layout()->addWidget(n);
    else
        m_body->addWidget(n);
    return n;
}

}  // namespace kavu
