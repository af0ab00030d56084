/*
 * Turns amounts and dates into the texts the screens show. formatPlainAmount rounds shilling
 * amounts to whole units. formatUGX then strips the sign, groups the digits in threes and puts the
 * sign back after the currency label. Date-times are converted to local time before their date and
 * time are taken, and an invalid value gives empty text.
 */
#include "core/format/formats.h"

#include <cmath>

namespace kavu {

namespace {
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Inserts a comma before each position that leaves a multiple of three digits to its right. For
// "2500000" (7 digits) the commas go before index 1 and index 4, giving "2,500,000". Expects
// digits only, with no sign.
QString groupThousands(const QString& digits)
{
    QString out;
    const qsizetype n = digits.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0)
            out += QLatin1Char(',');
        out += digits.at(i);
    }
    return out;
}

QString timeOf(const QDateTime& dt)
{
    const QTime t = dt.toLocalTime().time();
    return QStringLiteral("%1:%2").arg(t.hour()).arg(t.minute(), 2, 10, QLatin1Char('0'));
}
}  // namespace

QString formatPlainAmount(double amount)
{
    // std::round rounds a half away from zero; adding 0.0 turns -0 into 0.
    return QString::number(std::round(amount) + 0.0, 'f', 0);
}

QString formatUGX(double amount)
{
    QString plain = formatPlainAmount(amount);
    // The sign is taken off before grouping so it is not counted as a digit: -1234.6 rounds to
    // "-1235" and becomes "UGX -1,235".
    const bool negative = plain.startsWith(QLatin1Char('-'));
    if (negative)
        plain.remove(0, 1);
    return QStringLiteral("UGX ") + (negative ? QStringLiteral("-") : QString()) +
           groupThousands(plain);
}

QString formatUGXOrDash(std::optional<double> amount)
{
    return amount ? formatUGX(*amount) : QStringLiteral("\u2014");
}

QString formatUGXMillions(double amount)
{
    // Rounds to the nearest hundred thousand, that is, to tenths of a million. 2,345,678 gives 23
    // tenths and "UGX 2.3M"; 2,350,000 gives 24 tenths and "UGX 2.4M".
    const double tenths = std::round(amount / 100000.0) + 0.0;
    return QStringLiteral("UGX ") + QString::number(tenths / 10.0, 'f', 1) + QLatin1Char('M');
}

QString formatDate(const QDate& date)
{
    if (!date.isValid())
        return {};
    // A valid date has a month from 1 to 12, so the index into kMonths stays in range.
    return QStringLiteral("%1 %2 %3")
        .arg(date.day())
        .arg(QLatin1String(kMonths[date.month() - 1]))
        .arg(date.year());
}

QString formatDate(const QDateTime& dateTime)
{
    return formatDate(dateTime.toLocalTime().date());
}

QString formatDateTime(const std::optional<QDateTime>& dateTime)
{
    if (!dateTime)
        return QStringLiteral("Never");
    if (!dateTime->isValid())
        return {};  // like formatDate: an unreadable value shows as nothing
    return formatDate(*dateTime) + QLatin1Char(' ') + timeOf(*dateTime);
}

QString formatNumericDate(const QDate& date)
{
    if (!date.isValid())
        return {};
    return QStringLiteral("%1/%2/%3").arg(date.day()).arg(date.month()).arg(date.year());
}

QString formatNumericDate(const QDateTime& dateTime)
{
    return formatNumericDate(dateTime.toLocalTime().date());
}

QString formatNumericDateTime(const QDateTime& dateTime)
{
    if (!dateTime.isValid())
        return {};
    return formatNumericDate(dateTime) + QLatin1Char(' ') + timeOf(dateTime);
}

}  // namespace kavu
