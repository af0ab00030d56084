#include "core/facilities/facility_notifier.h"

#include "core/app_error.h"
#include "core/auth/user_role.h"
#include "core/database/db_worker.h"

#include <QCoro/QCoroFuture>

namespace kavu {

FacilityNotifier::FacilityNotifier(DbWorker& db, const Observable<QString>& currentUserRole,
                                   QObject* parent)
    : QObject(parent), m_db(db), m_role(currentUserRole)
{
}

template <typename F> QCoro::Task<Facility> FacilityNotifier::write(F work)
{
    m_state.set(ControllerState::busy());
    try {
        // Read when the call is made: a sign-out meanwhile does not matter to
        // a write already under way, and nothing is handed to the database
        // for a caller who is not an administrator.
        requireAdmin(m_role.get());
        auto writing = m_db.run(std::move(work));
        Facility stored = co_await writing;
        m_state.set(ControllerState::idle());
        co_return stored;
    } catch (const std::exception& e) {
        m_state.set(ControllerState::failed(QString::fromUtf8(e.what())));
        throw;
    }
}

QCoro::Task<Facility> FacilityNotifier::addFacility(FacilityDetails details)
{
    return write([details](AppDatabase& db) { return kavu::addFacility(db, details); });
}

QCoro::Task<Facility> FacilityNotifier::updateFacility(qint64 id, FacilityDetails details)
{
    return write([id, details](AppDatabase& db) { return editFacility(db, id, details); });
}

QCoro::Task<Facility> FacilityNotifier::toggleFacilityStatus(Facility displayed)
{
    const bool active = !displayed.isActive;
    const qint64 id = displayed.id;
    return write([id, active](AppDatabase& db) { return setFacilityActive(db, id, active); });
}

}  // namespace kavu
