#pragma once

#include "core/controller_state.h"
#include "core/database/records.h"
#include "core/members/member_queries.h"
#include "core/observable.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QSet>

namespace kavu {

class DbWorker;

struct DuplicateGroup;

// Registers and edits members; its state tells screens whether a save runs.
// The possible duplicates' marks are an administrator's: anyone else is
// refused with "Only an administrator can do this." before anything is read.
class MemberNotifier : public QObject {
    Q_OBJECT
public:
    // `currentUserRole` is the sign-in state's role; it must outlive the notifier.
    MemberNotifier(DbWorker& db, const Observable<QString>& currentUserRole,
                   QObject* parent = nullptr);

    Observable<ControllerState>& state() { return m_state; }

    QCoro::Task<QString> generateMemberId();
    // Returns the new member identifier; failures are rethrown after the state records them.
    QCoro::Task<QString> registerMember(MemberDetails details);
    // Returns the updated member; "Member not found." when the row is gone.
    QCoro::Task<Member> updateMember(qint64 memberRowId, MemberDetails details);
    // The member and its dependants, or nothing when there is no such row.
    QCoro::Task<std::optional<std::pair<Member, std::vector<Dependant>>>>
    loadMember(qint64 memberRowId);

    // The keys of the groups marked "not duplicates", here or on another desktop.
    QCoro::Task<QSet<QString>> dismissedDuplicateGroups();
    // Remembers that `group`'s members are different people.
    QCoro::Task<> markNotDuplicates(DuplicateGroup group, QString markedBy);

private:
    DbWorker& m_db;
    const Observable<QString>& m_role;
    Observable<ControllerState> m_state;
};

}  // namespace kavu
