#pragma once

#include "core/contributions/contribution_queries.h"
#include "core/row_list.h"

#include <QSet>

#include <optional>

namespace kavu {

// Every payment as the payments list shows it, newest paid_at first, kept up
// to date row by row after each payment.
using ContributionList = RowList<ContributionListRow>;

// The payments list's order: newest paid_at first, the higher id first on a tie.
bool contributionListBefore(const ContributionListRow& a, const ContributionListRow& b);

// Every payment in list order, read at once.
std::vector<ContributionListRow> getContributionListRows(AppDatabase& db);

// Where the payments list reads its rows: the first batch small, so the screen
// shows before the rest of a large table is read.
DbWorker::RowSource<ContributionListRow> contributionListSource();
std::unique_ptr<ContributionList> makeContributionList(DbWorker& db, QObject* parent = nullptr);

// The payments that activated a cover through a renewal rather than when
// they were recorded: a renewal whose carried-over payments already paid the
// new year activates it at once, and no stored payment carries the mark. The
// payments stay as recorded (a payment row is written once, at every desk);
// which one activated is read from what every desk holds:
//   the unmarked payments recorded for a cover year ending at E and paid after
//   E are the ones a renewal carries over, once the member's cover starts at E
//   or later (a renewal took place); taken oldest first, the one at which they
//   reach the member's annual contribution activated that renewal.
// Row ids, ascending; of one member's payments when `memberRowId` is given.
std::vector<qint64> renewalActivations(AppDatabase& db,
                                       std::optional<qint64> memberRowId = std::nullopt);

// The three figures above the payments list.
struct ContributionFigures {
    double totalCollectedYtd = 0;  // the amounts paid in the current calendar year
    int paymentsThisMonth = 0;     // payments paid in the current month of the current year
    int coverActivations = 0;      // payments of any year that activated a cover
    bool operator==(const ContributionFigures&) const = default;
};

// The figures over `rows` at the local time `now` (the application's clock);
// `renewed` are the renewalActivations() among them, which count as
// activations too.
ContributionFigures contributionFigures(const std::vector<ContributionListRow>& rows,
                                        const QDateTime& now, const QSet<qint64>& renewed = {});

}  // namespace kavu
