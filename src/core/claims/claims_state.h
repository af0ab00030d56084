#pragma once

#include "core/observable.h"

#include <QString>
#include <memory>

namespace kavu {

class DbWorker;
class ClaimsNotifier;
struct ClaimListRow;
template <typename Row> class RowList;
using ClaimList = RowList<ClaimListRow>;

// The claims feature's holders and controller. AppState makes it on first
// read and keeps it for the whole run, so the filters keep their values while
// the user moves between screens or signs out and in again.
class ClaimsState {
public:
    // `currentUserRole` is the sign-in state's role, which the decisions check.
    ClaimsState(DbWorker& db, const Observable<QString>& currentUserRole);
    ~ClaimsState();
    ClaimsState(const ClaimsState&) = delete;
    ClaimsState& operator=(const ClaimsState&) = delete;

    // Every claim, newest submitted_at first, kept up to date row by row.
    // Watched from its first read; the claims and bereavement screens share it.
    ClaimList& claimsProvider();
    ClaimsNotifier& claimsNotifier();

    // The claims screen's filters: "ALL" or a status, "ALL" or a type.
    Observable<QString> claimStatusFilterProvider{QStringLiteral("ALL")};
    Observable<QString> claimTypeFilterProvider{QStringLiteral("ALL")};

private:
    DbWorker& m_db;
    const Observable<QString>& m_role;
    std::unique_ptr<ClaimList> m_claims;
    std::unique_ptr<ClaimsNotifier> m_claimsNotifier;
};

}  // namespace kavu
