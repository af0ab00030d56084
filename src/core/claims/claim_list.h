#pragma once

#include "core/row_list.h"

#include <QString>
#include <optional>
#include <vector>

namespace kavu {

class AppDatabase;

// What the claims and bereavement lists show of a claim: the claim's own
// columns, its submission time as Unix seconds. Status and type are kept as
// stored, so a row in a status or type this program does not know (a row
// pulled from the backup server) is listed like any other. The screens read
// the member of the rows they show.
struct ClaimListRow {
    qint64 id = 0;
    QString claimRef;
    qint64 memberRowId = 0;
    QString claimType;
    std::optional<QString> diagnosis;
    double amountClaimed = 0;
    std::optional<double> amountApproved;
    QString status;
    qint64 submittedAtSecs = 0;

    bool operator==(const ClaimListRow&) const = default;
};

// Every claim, newest submitted_at first (the higher id first on a tie), kept
// up to date row by row after each submission and decision.
using ClaimList = RowList<ClaimListRow>;

// The claims list's order.
bool claimListBefore(const ClaimListRow& a, const ClaimListRow& b);

// Every claim in list order, read at once.
std::vector<ClaimListRow> getClaimListRows(AppDatabase& db);

// Where the claims list reads its rows: the first batch small, so the screen
// shows before the rest of a large table is read.
DbWorker::RowSource<ClaimListRow> claimListSource();
std::unique_ptr<ClaimList> makeClaimList(DbWorker& db, QObject* parent = nullptr);

// The claims screen's filters: "ALL" or a code equal to the row's own.
bool claimPassesFilters(const ClaimListRow& row, const QString& statusFilter,
                        const QString& typeFilter);
// "ALL" followed by the statuses, and "ALL" followed by the types, in the
// order the filter bar offers them.
QStringList claimStatusFilterValues();
QStringList claimTypeFilterValues();

// The three figures above the bereavement list.
struct BereavementFigures {
    int total = 0;         // bereavement claims
    double totalPaid = 0;  // approved amounts of the APPROVED ones, absent counting 0
    int pending = 0;       // PENDING ones
    bool operator==(const BereavementFigures&) const = default;
};
BereavementFigures bereavementFigures(const std::vector<ClaimListRow>& rows);

}  // namespace kavu
