/*
 * Turns the text typed in the payment box into an amount and checks it against the balance due:
 * readPaymentAmountText accepts only a plain decimal of at most fifteen digits, and
 * validatePaymentAmount refuses anything it cannot read, zero, or more than one shilling above the
 * balance, throwing a ValidationError for "amount".
 */
#include "core/contributions/contribution_validation.h"

#include "core/app_error.h"
#include "core/format/formats.h"

#include <QRegularExpression>

namespace kavu {

namespace {
constexpr int kMaxDigits = 15;
// One shilling above the balance due is accepted, so a balance with a
// fraction can be paid in whole shillings.
constexpr double kTolerance = 1.0;
}  // namespace

std::optional<double> readPaymentAmountText(const QString& text)
{
    static const QRegularExpression plainDecimal(
        QStringLiteral("^(?:[0-9]+(?:\\.[0-9]*)?|\\.[0-9]+)$"));
    const QString trimmed = text.trimmed();
    if (!plainDecimal.match(trimmed).hasMatch())
        return std::nullopt;
    // The decimal point is not a digit: "123.45" counts 5 of the 15.
    const qsizetype digits = trimmed.size() - (trimmed.contains(QLatin1Char('.')) ? 1 : 0);
    if (digits > kMaxDigits)
        return std::nullopt;
    bool ok = false;
    const double amount = trimmed.toDouble(&ok);
    return ok ? std::optional<double>(amount) : std::nullopt;
}

double validatePaymentAmount(const QString& text, double balanceDue)
{
    const auto invalid = [] {
        return ValidationError::rule(QStringLiteral("amount"),
                                     QStringLiteral("Enter a valid payment amount."));
    };
    const std::optional<double> read = readPaymentAmountText(text);
    // Zero ("0", ".0") reads as a number but is refused here.
    if (!read || !(*read > 0))
        throw invalid();
    const double amount = *read;
    // With a balance of 45000.5, 45001 passes (limit 45001.5) and 45002 is refused.
    if (amount > balanceDue + kTolerance)
        throw ValidationError::rule(
            QStringLiteral("amount"),
            QStringLiteral("Amount exceeds balance due. Maximum payable: ") +
                formatUGX(balanceDue));
    return amount;
}

}  // namespace kavu
