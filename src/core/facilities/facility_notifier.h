#pragma once

#include "core/auth/user_role.h"

#include "core/controller_state.h"
#include "core/database/records.h"
#include "core/facilities/facility_queries.h"
#include "core/observable.h"

#include <QCoro/QCoroTask>
#include <QObject>

namespace kavu {

class DbWorker;

// Keeps the facility register. Every write is an administrator's: the signed-in
// role is checked when the call is made, whatever the screen offered, and a
// refused call writes nothing and fails with kAdminOnlyMessage. Failures are
// rethrown after the state records them.
class FacilityNotifier : public QObject {
    Q_OBJECT
public:
    FacilityNotifier(DbWorker& db, const Observable<QString>& currentUserRole,
                     QObject* parent = nullptr);

    Observable<ControllerState>& state() { return m_state; }

    // The new facility as stored, with its code.
    QCoro::Task<Facility> addFacility(FacilityDetails details);
    // The facility as stored after the edit; "Facility not found." when it is gone.
    QCoro::Task<Facility> updateFacility(qint64 id, FacilityDetails details);
    // Makes the facility the opposite of `displayed` (active or not), as the
    // row button shown for it promised; repeating the call with the same
    // displayed row changes nothing more.
    QCoro::Task<Facility> toggleFacilityStatus(Facility displayed);

private:
    template <typename F> QCoro::Task<Facility> write(F work);

    DbWorker& m_db;
    const Observable<QString>& m_role;
    Observable<ControllerState> m_state;
};

}  // namespace kavu
