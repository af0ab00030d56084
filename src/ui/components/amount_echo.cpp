/*
 * A muted label placed under an amount box that, on every textChanged, shows what the reader makes
 * of the box's text. It hides only when the text is blank and the reader gives nothing. Each shown
 * text is copied into the box's accessible description.
 */
#include "ui/components/amount_echo.h"

#include "core/format/formats.h"
#include "ui/components/layout_find.h"
#include "ui/theme/app_theme.h"

#include <QLineEdit>

#include <cmath>

namespace kavu {

AmountEcho::AmountEcho(QLineEdit* box, Reader read, QWidget* parent)
    : QLabel(parent), m_box(box), m_read(std::move(read))
{
    setObjectName(box->objectName() + QStringLiteral("Echo"));
    setTextFormat(Qt::PlainText);
    setStyleSheet(
        QStringLiteral("color: %1; font-size: 12px;").arg(AppTheme::darkTheme().mutedText.name()));
    connect(box, &QLineEdit::textChanged, this, &AmountEcho::refresh);
    refresh();
}

AmountEcho* AmountEcho::under(QLineEdit* box, Reader read)
{
    auto* echo = new AmountEcho(box, std::move(read), box->parentWidget());
    // The echo is created in the box's parent and inserted right after the box in the layout that
    // holds it.
    insertAfter(box, echo);
    return echo;
}

QString AmountEcho::amountText(double amount)
{
    const double whole = std::trunc(amount);
    if (amount == whole)
        return formatUGX(amount);
    // For example, 1250000.5 gives the whole part 1250000 and the fraction 0.50. mid(1) keeps
    // ".50", and the result is formatUGX(1250000) followed by ".50". Taking abs keeps a negative
    // amount's fraction free of a sign.
    const QString cents = QString::number(std::abs(amount - whole), 'f', 2).mid(1);
    return formatUGX(whole) + cents;
}

void AmountEcho::refresh()
{
    const QString text = m_box->text();
    const std::optional<double> value = m_read(text);
    // Blank text that the reader still accepts is shown, not hidden.
    if (!value && text.trimmed().isEmpty()) {
        hide();
        return;
    }
    setText(value ? QStringLiteral("= ") + amountText(*value) : QStringLiteral("Not a number"));
    // Screen readers read it with the box.
    m_box->setAccessibleDescription(this->text());
    show();
}

}  // namespace kavu
