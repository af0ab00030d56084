/*
 * Reads the contributions table into list rows, either in one pass or as a row source for the live
 * list, and works out the figures shown above that list. The SQL order and contributionListBefore
 * express the same order: newest paid_at first, then the higher id. renewalActivations scans
 * unmarked payments grouped by member and cover year and keeps a running sum until it reaches the
 * annual contribution. contributionFigures then counts those ids as activations, alongside the
 * rows marked activated_cover.
 */
#include "core/contributions/contribution_list.h"

#include "core/database/app_database.h"
#include "core/sql_row_source.h"

#include <algorithm>

namespace kavu {

namespace {

// readRow reads columns by position, so this column order fixes its indexes; adding or moving a
// column means shifting them.
const char* const kListColumns =
    "SELECT id, member_id, receipt_number, amount, balance_after, payment_method, paid_at, "
    "activated_cover, cover_from, cover_to, period_covered, recorded_by FROM contributions";
const char* const kListOrder = " ORDER BY paid_at DESC, id DESC";

ContributionListRow readRow(const SqliteStatement& st)
{
    // A time that decodeSeconds cannot read becomes 0, and any nonzero activated_cover reads as
    // true.
    return {st.int64(0),
            st.int64(1),
            st.text(2),
            st.real(3),
            st.real(4),
            st.text(5),
            decodeSeconds(st.value(6)).value_or(0),
            st.int64(7) != 0,
            decodeSeconds(st.value(8)).value_or(0),
            decodeSeconds(st.value(9)).value_or(0),
            st.text(10),
            st.text(11)};
}

qint64 localStartSecs(const QDate& day)
{
    // Local midnight at the start of that day, as epoch seconds.
    return QDateTime(day, QTime(0, 0)).toSecsSinceEpoch();
}
}  // namespace

bool contributionListBefore(const ContributionListRow& a, const ContributionListRow& b)
{
    return a.paidAtSecs > b.paidAtSecs || (a.paidAtSecs == b.paidAtSecs && a.id > b.id);
}

std::vector<ContributionListRow> getContributionListRows(AppDatabase& db)
{
    std::vector<ContributionListRow> rows;
    SqliteStatement st(db.connection().handle(),
                       QLatin1String(kListColumns) + QLatin1String(kListOrder));
    while (st.step())
        rows.push_back(readRow(st));
    return rows;
}

DbWorker::RowSource<ContributionListRow> contributionListSource()
{
    return sqlRowSource<ContributionListRow>(QStringLiteral("contributions"),
                                             QLatin1String(kListColumns), QLatin1String(kListOrder),
                                             &readRow);
}

std::unique_ptr<ContributionList> makeContributionList(DbWorker& db, QObject* parent)
{
    return std::make_unique<ContributionList>(db, contributionListSource(), &contributionListBefore,
                                              parent);
}

std::vector<qint64> renewalActivations(AppDatabase& db, std::optional<qint64> memberRowId)
{
    SqliteStatement st(
        db.connection().handle(),
        QStringLiteral("SELECT c.id, c.member_id, c.cover_to, c.amount, m.annual_contribution "
                       "FROM contributions c JOIN members m ON m.id = c.member_id "
                       "WHERE c.activated_cover = 0 AND c.paid_at > c.cover_to "
                       "AND m.cover_start_date >= c.cover_to%1 "
                       "ORDER BY c.member_id, c.cover_to, c.paid_at, c.id")
            .arg(memberRowId ? QStringLiteral(" AND c.member_id = ?") : QString()));
    // The placeholder exists only when the member clause was added above, so binding must follow
    // the same condition.
    if (memberRowId)
        st.bind(1, *memberRowId);
    std::vector<qint64> ids;
    // These start values match no row, so the first row opens a group.
    qint64 member = -1;
    qint64 yearEnd = 0;
    double sum = 0;
    bool reached = false;
    while (st.step()) {
        // The rows are ordered by member and then cover_to, so each (member, cover year) group is
        // contiguous; the running sum restarts at every change.
        if (st.int64(1) != member || st.int64(2) != yearEnd) {
            member = st.int64(1);
            yearEnd = st.int64(2);
            sum = 0;
            reached = false;
        }
        const double annual = st.real(4);
        sum += st.real(3);
        // Only the payment at which the sum first reaches the annual amount is taken. For example,
        // with an annual amount of 1200 and payments of 500, 500 and 400, the sums are 500, 1000
        // and 1400, so the third row's id is taken. An annual amount of 0 or less never marks a
        // payment.
        if (!reached && annual > 0 && sum >= annual) {
            reached = true;
            ids.push_back(st.int64(0));
        }
    }
    // The scan runs by member and cover year, so the ids are sorted here to give them in ascending
    // order.
    std::sort(ids.begin(), ids.end());
    return ids;
}

ContributionFigures contributionFigures(const std::vector<ContributionListRow>& rows,
                                        const QDateTime& now, const QSet<qint64>& renewed)
{
    // The calendar bounds as instants, once: turning every payment's time into a
    // local date would cost more than the whole sum.
    const QDate today = now.toLocalTime().date();
    const QDate monthStart(today.year(), today.month(), 1);
    const qint64 yearFrom = localStartSecs(QDate(today.year(), 1, 1));
    const qint64 yearTo = localStartSecs(QDate(today.year() + 1, 1, 1));
    const qint64 monthFrom = localStartSecs(monthStart);
    const qint64 monthTo = localStartSecs(monthStart.addMonths(1));
    ContributionFigures figures;
    for (const ContributionListRow& row : rows) {
        // The ranges are half-open, so a payment made exactly at local midnight on 1 January
        // counts in the new year only.
        if (row.paidAtSecs >= yearFrom && row.paidAtSecs < yearTo)
            figures.totalCollectedYtd += row.amount;
        if (row.paidAtSecs >= monthFrom && row.paidAtSecs < monthTo)
            ++figures.paymentsThisMonth;
        // A payment that is both marked and in `renewed` still counts once.
        if (row.activatedCover || renewed.contains(row.id))
            ++figures.coverActivations;
    }
    return figures;
}

}  // namespace kavu
