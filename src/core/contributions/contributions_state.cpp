/*
 * Holds the contributions feature's payments list and notifier, each made from the shared DbWorker
 * on its first request and owned until the state is destroyed; later calls return that same
 * object.
 */
#include "core/contributions/contributions_state.h"

#include "core/contributions/contribution_list.h"
#include "core/contributions/contribution_notifier.h"

namespace kavu {

ContributionsState::ContributionsState(DbWorker& db) : m_db(db) {}

ContributionsState::~ContributionsState() = default;

ContributionList& ContributionsState::contributionsProvider()
{
    if (!m_contributions)
        m_contributions = makeContributionList(m_db);
    return *m_contributions;
}

ContributionNotifier& ContributionsState::contributionNotifier()
{
    if (!m_contributionNotifier)
        m_contributionNotifier = std::make_unique<ContributionNotifier>(m_db);
    return *m_contributionNotifier;
}

}  // namespace kavu
