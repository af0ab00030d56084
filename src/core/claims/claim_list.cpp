/*
 * Reads the claims list rows from SQLite and keeps them ordered newest submission first. The SQL
 * ORDER BY and claimListBefore give the same order, so full reads and row-by-row updates agree.
 * The same column list feeds both getClaimListRows and the incremental source. Filtering and the
 * bereavement figures work in memory on rows already read.
 */
#include "core/claims/claim_list.h"

#include "core/claims/claim_rules.h"
#include "core/database/app_database.h"
#include "core/sql_row_source.h"

namespace kavu {

namespace {

// Column positions here are the indices readRow reads, from 0 for id to 8 for submitted_at.
const char* const kListColumns =
    "SELECT id, claim_ref, member_id, claim_type, diagnosis, amount_claimed, amount_approved, "
    "status, submitted_at FROM claims";
const char* const kListOrder = " ORDER BY submitted_at DESC, id DESC";

std::optional<QString> optionalText(const SqliteStatement& st, int column)
{
    const QVariant v = st.value(column);
    return v.isNull() ? std::nullopt : std::optional<QString>(v.toString());
}

ClaimListRow readRow(const SqliteStatement& st)
{
    // A NULL amount_approved becomes nullopt rather than 0, keeping an unset approval apart from
    // an approved zero. An undecodable submitted_at becomes 0 seconds.
    const QVariant approved = st.value(6);
    return {st.int64(0),
            st.text(1),
            st.int64(2),
            st.text(3),
            optionalText(st, 4),
            st.real(5),
            approved.isNull() ? std::nullopt : std::optional<double>(approved.toDouble()),
            st.text(7),
            decodeSeconds(st.value(8)).value_or(0)};
}
}  // namespace

bool claimListBefore(const ClaimListRow& a, const ClaimListRow& b)
{
    // Example: two claims submitted in the same second with ids 7 and 4 put 7 first, matching id
    // DESC.
    return a.submittedAtSecs > b.submittedAtSecs ||
           (a.submittedAtSecs == b.submittedAtSecs && a.id > b.id);
}

std::vector<ClaimListRow> getClaimListRows(AppDatabase& db)
{
    std::vector<ClaimListRow> rows;
    SqliteStatement st(db.connection().handle(),
                       QLatin1String(kListColumns) + QLatin1String(kListOrder));
    while (st.step())
        rows.push_back(readRow(st));
    return rows;
}

DbWorker::RowSource<ClaimListRow> claimListSource()
{
    return sqlRowSource<ClaimListRow>(QStringLiteral("claims"), QLatin1String(kListColumns),
                                      QLatin1String(kListOrder), &readRow);
}

std::unique_ptr<ClaimList> makeClaimList(DbWorker& db, QObject* parent)
{
    return std::make_unique<ClaimList>(db, claimListSource(), &claimListBefore, parent);
}

bool claimPassesFilters(const ClaimListRow& row, const QString& statusFilter,
                        const QString& typeFilter)
{
    const QString all = QStringLiteral("ALL");
    // "ALL" matches any value. A status filter equal to a claim's status, with the type filter at
    // "ALL", keeps that claim whatever its type.
    return (statusFilter == all || statusFilter == row.status) &&
           (typeFilter == all || typeFilter == row.claimType);
}

QStringList claimStatusFilterValues()
{
    // "ALL" is listed first, ahead of the real statuses.
    return QStringList{QStringLiteral("ALL")} + claimStatuses();
}

QStringList claimTypeFilterValues()
{
    return QStringList{QStringLiteral("ALL")} + claimTypes();
}

BereavementFigures bereavementFigures(const std::vector<ClaimListRow>& rows)
{
    BereavementFigures figures;
    // Every bereavement claim adds to total. Approved ones add their approved amount, or 0 when
    // none is set, and pending ones add to pending; other statuses count only in total.
    for (const ClaimListRow& row : rows) {
        if (row.claimType != ClaimType::Bereavement)
            continue;
        ++figures.total;
        if (row.status == ClaimStatus::Approved)
            figures.totalPaid += row.amountApproved.value_or(0);
        else if (row.status == ClaimStatus::Pending)
            ++figures.pending;
    }
    return figures;
}

}  // namespace kavu
