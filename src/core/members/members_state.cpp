#include "core/members/members_state.h"

#include "core/members/member_notifier.h"
#include "core/members/member_queries.h"
#include "core/stream_holder.h"

namespace kavu {

MembersState::MembersState(DbWorker& db) : m_db(db) {}

MembersState::~MembersState() = default;

StreamHolder<MemberList>& MembersState::membersProvider()
{
    if (!m_members) {
        m_members = std::make_unique<StreamHolder<MemberList>>(
            m_db, QStringList{QStringLiteral("members")},
            [](AppDatabase& db) { return std::make_shared<const std::vector<MemberListRow>>(getMemberListRows(db)); });
    }
    return *m_members;
}

MemberNotifier& MembersState::memberNotifier()
{
    if (!m_memberNotifier)
        m_memberNotifier = std::make_unique<MemberNotifier>(m_db);
    return *m_memberNotifier;
}

}  // namespace kavu
