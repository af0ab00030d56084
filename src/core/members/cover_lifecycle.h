#pragma once

#include <QDateTime>
#include <QString>

namespace kavu {

class AppDatabase;

namespace MemberStatus {
inline const QString Pending = QStringLiteral("PENDING");
inline const QString Active = QStringLiteral("ACTIVE");
inline const QString Grace = QStringLiteral("GRACE");
inline const QString Lapsed = QStringLiteral("LAPSED");
inline const QString Suspended = QStringLiteral("SUSPENDED");
}  // namespace MemberStatus

inline constexpr int kIllnessWaitingDays = 30;
inline constexpr int kBereavementWaitingDays = 180;
inline constexpr int kGraceDays = 30;

// The dates derived from a member's cover start. Day counts are exact multiples
// of 24 hours on the stored instant; the cover end is local midnight of the same
// day one calendar year on (1 March when the start is 29 February).
struct CoverDates {
    QDateTime coverStart;
    QDateTime coverEnd;
    QDateTime illnessClaimsFrom;
    QDateTime bereavementCoverFrom;
    QDateTime graceEnds;
};

QDateTime coverEndFor(const QDateTime& coverStart);
QDateTime graceEndFor(const QDateTime& coverEnd);
CoverDates coverDatesFor(const QDateTime& coverStart);

// The member detail's sentence for a status; empty for an unknown status.
QString statusMessage(const QString& status);

// Moves active members whose cover has ended into grace or lapse, and grace
// members whose grace has ended into lapse. Each change is its own write, so a
// failure keeps the members already moved.
void runStatusMaintenance(AppDatabase& db);

}  // namespace kavu
