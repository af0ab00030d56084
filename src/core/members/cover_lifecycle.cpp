#include "core/members/cover_lifecycle.h"

#include "core/database/app_database.h"

namespace kavu {

namespace {
constexpr qint64 kDaySecs = 24 * 60 * 60;
}

QDateTime coverEndFor(const QDateTime& coverStart)
{
    // Same day and month a year on, letting the calendar overflow as it does
    // for any other date: 29 February runs to 1 March in a common year.
    const QDate start = coverStart.toLocalTime().date();
    const QDate day = QDate(start.year() + 1, start.month(), 1).addDays(start.day() - 1);
    return QDateTime(day, QTime(0, 0));
}

QDateTime graceEndFor(const QDateTime& coverEnd)
{
    return coverEnd.addSecs(kGraceDays * kDaySecs);
}

CoverDates coverDatesFor(const QDateTime& coverStart)
{
    const QDateTime end = coverEndFor(coverStart);
    return {coverStart, end, coverStart.addSecs(kIllnessWaitingDays * kDaySecs),
            coverStart.addSecs(kBereavementWaitingDays * kDaySecs), graceEndFor(end)};
}

QString statusMessage(const QString& status)
{
    if (status == MemberStatus::Pending)
        return QStringLiteral("Awaiting full contribution payment before cover activates.");
    if (status == MemberStatus::Active)
        return QStringLiteral("Cover is active. Member can submit claims.");
    if (status == MemberStatus::Grace)
        return QStringLiteral("Cover has expired. In 30-day grace period. Claims are blocked.");
    if (status == MemberStatus::Lapsed)
        return QStringLiteral("Grace period passed. Full contribution required to reinstate.");
    if (status == MemberStatus::Suspended)
        return QStringLiteral("Account has been suspended by the administrator.");
    return {};
}

void runStatusMaintenance(AppDatabase& db)
{
    const qint64 now = db.now().toSecsSinceEpoch();
    struct Due {
        qint64 id;
        QString status;
    };
    std::vector<Due> due;
    {
        SqliteStatement st(
            db.connection().handle(),
            QStringLiteral("SELECT id, status, cover_end_date FROM members ORDER BY id"));
        while (st.step()) {
            const QString status = st.value(1).toString();
            if (status != MemberStatus::Active && status != MemberStatus::Grace)
                continue;
            const qint64 coverEnd = decodeSeconds(st.value(2)).value_or(0);
            const qint64 graceEnd = coverEnd + kGraceDays * kDaySecs;
            if (status == MemberStatus::Active && coverEnd < now)
                due.push_back(
                    {st.int64(0), now < graceEnd ? MemberStatus::Grace : MemberStatus::Lapsed});
            else if (status == MemberStatus::Grace && graceEnd < now)
                due.push_back({st.int64(0), MemberStatus::Lapsed});
        }
    }
    if (due.empty())
        return;
    // One transaction for all: cover ends cluster on the anniversaries of
    // registration campaigns, and a commit per member costs a disk flush each.
    // A failing write still keeps the members changed before it, then fails.
    auto tx = db.transaction();
    try {
        for (const Due& d : due) {
            db.updateWhere(
                ChangeSet(Member::table())
                    .set(QStringLiteral("status"), d.status)
                    .set(QStringLiteral("updated_at"), QDateTime::fromSecsSinceEpoch(now)),
                QStringLiteral("id = ?"), {d.id});
        }
    } catch (...) {
        // Keep what was changed before the failure, unless SQLite already
        // rolled everything back (a full disk, say); either way the original
        // failure is the one reported.
        try {
            tx->commit();
        } catch (...) {
        }
        throw;
    }
    tx->commit();
}

}  // namespace kavu
