/*
 * Runs each claim operation as a job on the database worker and awaits it as a coroutine.
 * Approving, rejecting and querying check the role read from the shared sign-in observable before
 * any job is queued, while answering needs only that some role is set. Only submitClaim moves the
 * state observable: busy before the job, idle on success, and failed with the exception's text
 * before it rethrows. Validating and loading hand back the worker's result as it is.
 */
#include "core/claims/claims_notifier.h"

#include "core/app_error.h"
#include "core/auth/user_role.h"
#include "core/claims/claim_queries.h"
#include "core/database/db_worker.h"

#include <QCoro/QCoroFuture>

namespace kavu {

ClaimsNotifier::ClaimsNotifier(DbWorker& db, const Observable<QString>& currentUserRole,
                               QObject* parent)
    : QObject(parent), m_db(db), m_role(currentUserRole)
{
}

void ClaimsNotifier::requireAdmin() const
{
    // The role is read at each call, so a sign-out takes effect on the very next decision.
    kavu::requireAdmin(m_role.get());
}

QCoro::Task<ClaimValidationResult> ClaimsNotifier::validateClaim(qint64 memberId, QString claimType,
                                                                 double amount,
                                                                 std::optional<qint64> facilityId,
                                                                 std::optional<QString> diagnosis)
{
    // The lambda captures every argument by value, so the job holds its own copies while this
    // coroutine is suspended.
    auto validating = m_db.run([=](AppDatabase& db) {
        return kavu::validateClaim(db, memberId, claimType, amount, facilityId, diagnosis);
    });
    co_return co_await validating;
}

QCoro::Task<QString> ClaimsNotifier::submitClaim(QString claimType, qint64 memberId,
                                                 QDateTime serviceDate, QString submittedBy,
                                                 double amountClaimed,
                                                 std::optional<qint64> facilityId,
                                                 std::optional<QString> diagnosis)
{
    // Set before the job is queued, so screens show busy from the moment of the call.
    m_state.set(ControllerState::busy());
    try {
        auto submitting = m_db.run([=](AppDatabase& db) {
            return kavu::submitClaim(db, claimType, memberId, serviceDate, submittedBy,
                                     amountClaimed, facilityId, diagnosis);
        });
        QString ref = co_await submitting;
        m_state.set(ControllerState::idle());
        co_return ref;
    } catch (const std::exception& e) {
        // Only std::exception subclasses land here; the same exception then reaches the awaiting
        // caller, so callers must still handle it.
        m_state.set(ControllerState::failed(QString::fromUtf8(e.what())));
        throw;
    }
}

QCoro::Task<> ClaimsNotifier::approveClaim(qint64 claimId, QString processedBy, double amount)
{
    // Throws before m_db.run, so a refused call queues no job at all.
    requireAdmin();
    auto approving =
        m_db.run([=](AppDatabase& db) { kavu::approveClaim(db, claimId, processedBy, amount); });
    co_await approving;
}

QCoro::Task<> ClaimsNotifier::rejectClaim(qint64 claimId, QString processedBy, QString reason)
{
    requireAdmin();
    auto rejecting =
        m_db.run([=](AppDatabase& db) { kavu::rejectClaim(db, claimId, processedBy, reason); });
    co_await rejecting;
}

QCoro::Task<> ClaimsNotifier::queryClaim(qint64 claimId, QString queriedBy, QString question)
{
    requireAdmin();
    auto querying =
        m_db.run([=](AppDatabase& db) { kavu::queryClaim(db, claimId, queriedBy, question); });
    co_await querying;
}

QCoro::Task<> ClaimsNotifier::answerClaimQuery(qint64 claimId, QString answeredBy, QString answer,
                                               ClaimCorrection correction)
{
    // An empty role means nobody is signed in; any other role may answer.
    if (m_role.get().isEmpty())
        throw AppError(QStringLiteral("Please sign in."));
    auto answering = m_db.run([=](AppDatabase& db) {
        kavu::answerClaimQuery(db, claimId, answeredBy, answer, correction);
    });
    co_await answering;
}

QCoro::Task<std::optional<Claim>> ClaimsNotifier::loadClaim(qint64 claimId)
{
    // A missing row comes back as an empty optional, not as an error.
    auto loading = m_db.run([claimId](AppDatabase& db) { return getClaimById(db, claimId); });
    co_return co_await loading;
}

}  // namespace kavu
