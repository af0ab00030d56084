#pragma once

#include "core/observable.h"

#include <QString>
#include <memory>
#include <vector>

namespace kavu {

class DbWorker;
class MemberNotifier;
struct MemberListRow;

// What the members list's search box matches.
enum class MemberSearchField { NameOrId, Phone, NationalId };
template <typename Row> class RowList;
using MemberList = RowList<MemberListRow>;

// The members feature's holders and controller. AppState makes it on first
// read and keeps it for the whole run, so the list's filters keep their values
// while the user moves between screens.
class MembersState {
public:
    // `currentUserRole` is the sign-in state's role; it must outlive this.
    MembersState(DbWorker& db, const Observable<QString>& currentUserRole);
    ~MembersState();
    MembersState(const MembersState&) = delete;
    MembersState& operator=(const MembersState&) = delete;

    // Every member as the members list shows it, in table order, kept up to
    // date row by row. Watched from its first read.
    MemberList& membersProvider();
    MemberNotifier& memberNotifier();

    // The members list's filters.
    Observable<QString> memberSearchQuery;
    Observable<QString> memberStatusFilter{QStringLiteral("ALL")};
    Observable<QString> memberDistrictFilter{QStringLiteral("ALL")};
    // What the search box matches: the name or member ID (as before), the
    // phone or the national ID.
    Observable<MemberSearchField> memberSearchField{MemberSearchField::NameOrId};

private:
    DbWorker& m_db;
    const Observable<QString>& m_role;
    std::unique_ptr<MemberList> m_members;
    std::unique_ptr<MemberNotifier> m_memberNotifier;
};

}  // namespace kavu
