#include "since_time.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

namespace kavu::server {

std::optional<int64_t> parseSince(const std::string& text, const std::string& clientZone)
{
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d{1,9}))?(Z|[+-]\d{2}:\d{2})?$)"));
    const auto m = pattern.match(QString::fromStdString(text));
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    if (!date.isValid() || !time.isValid())
        return std::nullopt;

    // Microseconds and below go: the server keeps milliseconds, and a time cut
    // down can only make the window a little wider.
    const int ms = m.captured(7).leftJustified(3, QLatin1Char('0')).left(3).toInt();

    const QString zone = m.captured(8);
    QDateTime at;
    if (zone.isEmpty()) {
        const QTimeZone tz(QByteArray::fromStdString(clientZone));
        if (!tz.isValid())
            return std::nullopt;
        at = QDateTime(date, time, tz);
    } else if (zone == QLatin1String("Z")) {
        at = QDateTime(date, time, QTimeZone::utc());
    } else {
        const int sign = zone.startsWith(QLatin1Char('-')) ? -1 : 1;
        const int hours = zone.mid(1, 2).toInt();
        const int minutes = zone.mid(4, 2).toInt();
        if (hours > 14 || minutes > 59)
            return std::nullopt;
        at = QDateTime(date, time, QTimeZone(sign * (hours * 3600 + minutes * 60)));
    }
    if (!at.isValid())
        return std::nullopt;
    return at.toMSecsSinceEpoch() + ms;
}

bool isKnownZone(const std::string& zone)
{
    return QTimeZone(QByteArray::fromStdString(zone)).isValid();
}

}  // namespace kavu::server
