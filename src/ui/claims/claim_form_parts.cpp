/*
 * Builds the small styled labels and boxes that the claim dialogs share. Each label comes from
 * DetailCard::text with its own style sheet, and the tinted pieces take their translucent fill and
 * border from one colour run through the local rgba helper.
 */
#include "ui/claims/claim_form_parts.h"

#include "ui/components/detail_card.h"
#include "ui/theme/app_theme.h"

#include <QLabel>

namespace kavu {

namespace {
// Turns a colour into a CSS rgba() string with the given opacity; red 200, green 40, blue 40 at
// 0.45 gives "rgba(200, 40, 40, 0.45)".
QString rgba(const QColor& c, double alpha)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(alpha);
}
}  // namespace

QLabel* tintedNote(const QString& text, const QColor& colour, QWidget* parent)
{
    auto* l = DetailCard::text(
        text,
        QStringLiteral("QLabel { background: %1; border: 1px solid %2; border-radius: 8px; "
                       "padding: 10px 12px; color: %3; }")
            .arg(rgba(colour, 0.12), rgba(colour, 0.45), AppTheme::darkTheme().lightText.name()),
        parent);
    l->setWordWrap(true);
    return l;
}

QLabel* errorLabel(QWidget* parent)
{
    auto* l = DetailCard::text(
        QString(), QStringLiteral("color: %1;").arg(StatusColours::Failure.name()), parent);
    l->setObjectName(QStringLiteral("formError"));
    l->setWordWrap(true);
    // Starts hidden and empty; callers set the text and show it when there is an error.
    l->hide();
    return l;
}

void fillResultBox(QWidget* box, QLabel* title, bool valid, const QString& text)
{
    const QColor c = valid ? StatusColours::Success : StatusColours::Failure;
    // The selector names the box by its object name, so the tint lands on the box and not on the
    // labels inside it. The box must carry an object name before this call.
    box->setStyleSheet(QStringLiteral("#%1 { background: %2; border: 1px solid %3; "
                                      "border-radius: 8px; }")
                           .arg(box->objectName(), rgba(c, 0.12), rgba(c, 0.45)));
    title->setStyleSheet(QStringLiteral("color: %1; font-weight: 700;").arg(c.name()));
    title->setText(text);
}

QLabel* resultLine(const QString& text, const QColor& colour, QWidget* parent)
{
    auto* l = DetailCard::text(text, QStringLiteral("color: %1;").arg(colour.name()), parent);
    l->setObjectName(QStringLiteral("resultLine"));
    l->setWordWrap(true);
    return l;
}

}  // namespace kavu
