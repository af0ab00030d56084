#pragma once

#include <QString>
#include <optional>

namespace kavu {

// The payment dialog's amount rule, shared with whatever else records payments.
// Returns the amount the trimmed text stands for, or throws
// ValidationError::rule for the field "amount" with the sentence the dialog
// shows:
// - "Enter a valid payment amount." unless the text is a plain decimal number
//   above zero: ASCII digits with at most one decimal point, at most 15 digits
//   in all (every such number is exact in a double). Signs, exponents ("1e9"),
//   thousands separators ("12,000"), spaces inside, "nan" and "inf" are all
//   refused. A separator is refused rather than read: "12,000" could mean
//   12000 or 12.000, and a payment must never be recorded at the wrong amount.
// - "Amount exceeds balance due. Maximum payable: " + formatUGX(balanceDue)
//   when the amount is more than one shilling above the balance due.
double validatePaymentAmount(const QString& text, double balanceDue);
// What the payment box's text reads as before it is checked against the
// balance: a plain decimal number, or nothing ("45,000", "abc").
std::optional<double> readPaymentAmountText(const QString& text);

}  // namespace kavu
