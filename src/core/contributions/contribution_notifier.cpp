/*
 * Runs payment recording and cover renewal as jobs on the database worker, awaited as coroutines.
 * Both follow the same pattern on the state observable: busy before the job is queued, idle when
 * its result arrives, and failed with the exception's message just before that exception is
 * rethrown. Neither method checks the signed-in role.
 */
#include "core/contributions/contribution_notifier.h"

#include "core/contributions/renewal.h"
#include "core/database/db_worker.h"

#include <QCoro/QCoroFuture>

namespace kavu {

ContributionNotifier::ContributionNotifier(DbWorker& db, QObject* parent)
    : QObject(parent), m_db(db)
{
}

QCoro::Task<InstalmentResult> ContributionNotifier::recordPayment(qint64 memberRowId, double amount,
                                                                  QDateTime paidAt,
                                                                  QString paymentMethod,
                                                                  std::optional<QString> notes,
                                                                  QString recordedBy)
{
    m_state.set(ControllerState::busy());
    try {
        auto recording = m_db.run([=](AppDatabase& db) {
            return kavu::recordPayment(db, memberRowId, amount, paidAt, paymentMethod, notes,
                                       recordedBy);
        });
        InstalmentResult result = co_await recording;
        m_state.set(ControllerState::idle());
        co_return result;
    } catch (const std::exception& e) {
        // The failure message stays in the state until the next call sets it back to busy.
        m_state.set(ControllerState::failed(QString::fromUtf8(e.what())));
        throw;
    }
}

QCoro::Task<Member> ContributionNotifier::renewCover(qint64 memberRowId, QString recordedBy)
{
    m_state.set(ControllerState::busy());
    try {
        auto renewing = m_db.run([memberRowId, recordedBy](AppDatabase& db) {
            return kavu::renewCover(db, memberRowId, recordedBy);
        });
        Member renewed = co_await renewing;
        m_state.set(ControllerState::idle());
        co_return renewed;
    } catch (const std::exception& e) {
        m_state.set(ControllerState::failed(QString::fromUtf8(e.what())));
        throw;
    }
}

}  // namespace kavu
