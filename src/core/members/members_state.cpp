/*
 * Creates the members list and notifier lazily, each on its first request, and owns them for the
 * state's lifetime, both bound to the same worker and role.
 */
#include "core/members/members_state.h"

#include "core/members/member_list.h"
#include "core/members/member_notifier.h"

namespace kavu {

MembersState::MembersState(DbWorker& db, const Observable<QString>& currentUserRole)
    : m_db(db), m_role(currentUserRole)
{
}

// Defined here, where the owned types are complete.
MembersState::~MembersState() = default;

MemberList& MembersState::membersProvider()
{
    if (!m_members)
        m_members = makeMemberList(m_db);
    return *m_members;
}

MemberNotifier& MembersState::memberNotifier()
{
    if (!m_memberNotifier)
        m_memberNotifier = std::make_unique<MemberNotifier>(m_db, m_role);
    return *m_memberNotifier;
}

}  // namespace kavu
