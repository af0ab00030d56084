#pragma once

#include "core/controller_state.h"
#include "core/database/records.h"
#include "core/members/member_queries.h"
#include "core/observable.h"

#include <QCoro/QCoroTask>
#include <QObject>

namespace kavu {

class DbWorker;

// Registers and edits members; its state tells screens whether a save runs.
class MemberNotifier : public QObject {
    Q_OBJECT
public:
    explicit MemberNotifier(DbWorker& db, QObject* parent = nullptr);

    Observable<ControllerState>& state() { return m_state; }

    QCoro::Task<QString> generateMemberId();
    // Returns the new member identifier; failures are rethrown after the state records them.
    QCoro::Task<QString> registerMember(MemberDetails details);
    // Returns the updated member; "Member not found." when the row is gone.
    QCoro::Task<Member> updateMember(qint64 memberRowId, MemberDetails details);
    // The member and its dependants, or nothing when there is no such row.
    QCoro::Task<std::optional<std::pair<Member, std::vector<Dependant>>>>
    loadMember(qint64 memberRowId);

private:
    DbWorker& m_db;
    Observable<ControllerState> m_state;
};

}  // namespace kavu
