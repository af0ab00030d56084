#pragma once

#include "core/observable.h"

#include <QString>
#include <memory>
#include <vector>

namespace kavu {

class DbWorker;
class MemberNotifier;
struct MemberListRow;
template <typename T> class StreamHolder;

using MemberList = std::shared_ptr<const std::vector<MemberListRow>>;

// The members feature's holders and controller. AppState makes it on first
// read and keeps it for the whole run, so the list's filters keep their values
// while the user moves between screens.
class MembersState {
public:
    explicit MembersState(DbWorker& db);
    ~MembersState();
    MembersState(const MembersState&) = delete;
    MembersState& operator=(const MembersState&) = delete;

    // Every member as the members list shows it, in table order; delivered
    // again after each change to the members table. Watched from its first read.
    StreamHolder<MemberList>& membersProvider();
    MemberNotifier& memberNotifier();

    // The members list's filters.
    Observable<QString> memberSearchQuery;
    Observable<QString> memberStatusFilter{QStringLiteral("ALL")};
    Observable<QString> memberDistrictFilter{QStringLiteral("ALL")};

private:
    DbWorker& m_db;
    std::unique_ptr<StreamHolder<MemberList>> m_members;
    std::unique_ptr<MemberNotifier> m_memberNotifier;
};

}  // namespace kavu
