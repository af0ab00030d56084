/*
 * Creates the claims list and the claims notifier on first access and owns both for the state's
 * lifetime, giving them the same database worker and role observable.
 */
#include "core/claims/claims_state.h"

#include "core/claims/claim_list.h"
#include "core/claims/claims_notifier.h"

namespace kavu {

ClaimsState::ClaimsState(DbWorker& db, const Observable<QString>& currentUserRole)
    : m_db(db), m_role(currentUserRole)
{
}

ClaimsState::~ClaimsState() = default;

ClaimList& ClaimsState::claimsProvider()
{
    if (!m_claims)
        m_claims = makeClaimList(m_db);
    return *m_claims;
}

ClaimsNotifier& ClaimsState::claimsNotifier()
{
    if (!m_claimsNotifier)
        m_claimsNotifier = std::make_unique<ClaimsNotifier>(m_db, m_role);
    return *m_claimsNotifier;
}

}  // namespace kavu
