#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <optional>

namespace kavu {

// "UGX 2,500,000": whole shillings, half away from zero, commas every three digits.
QString formatUGX(double amount);
// "—" when there is no amount.
QString formatUGXOrDash(std::optional<double> amount);
// "UGX 2.3M": millions with exactly one decimal.
QString formatUGXMillions(double amount);
// A whole number without separators, for running text and pre-filled fields.
QString formatPlainAmount(double amount);

// "5 Mar 2026"
QString formatDate(const QDate& date);
QString formatDate(const QDateTime& dateTime);
// "5 Mar 2026 9:07", or "Never" when there is no date-time. Every format
// shows an invalid date or date-time as an empty text.
QString formatDateTime(const std::optional<QDateTime>& dateTime);
// "5/3/2026"
QString formatNumericDate(const QDate& date);
QString formatNumericDate(const QDateTime& dateTime);
// "5/3/2026 9:07"
QString formatNumericDateTime(const QDateTime& dateTime);

}  // namespace kavu
