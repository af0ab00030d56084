#pragma once

#include "core/claims/claim_validation.h"
#include "core/controller_state.h"
#include "core/database/records.h"
#include "core/observable.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <optional>

namespace kavu {

class DbWorker;

// Validates, submits and decides claims. Only submitClaim moves its state
// (busy while it runs, idle after, failed with the error). The decisions
// check the signed-in role themselves, not only the screens: anyone but an
// administrator is refused with "Only an administrator can do this." before
// anything is read or written.
class ClaimsNotifier : public QObject {
    Q_OBJECT
public:
    // `currentUserRole` is the sign-in state's role; it must outlive the notifier.
    ClaimsNotifier(DbWorker& db, const Observable<QString>& currentUserRole,
                   QObject* parent = nullptr);

    Observable<ControllerState>& state() { return m_state; }

    // The rules of validateClaim (claim_validation.h); reads only.
    QCoro::Task<ClaimValidationResult> validateClaim(qint64 memberId, QString claimType,
                                                     double amount,
                                                     std::optional<qint64> facilityId,
                                                     std::optional<QString> diagnosis);
    // Returns the new reference; failures are rethrown after the state records them.
    QCoro::Task<QString> submitClaim(QString claimType, qint64 memberId, QDateTime serviceDate,
                                     QString submittedBy, double amountClaimed,
                                     std::optional<qint64> facilityId = std::nullopt,
                                     std::optional<QString> diagnosis = std::nullopt);
    // Administrators only; a claim that is no longer PENDING is refused.
    QCoro::Task<> approveClaim(qint64 claimId, QString processedBy, double amount);
    QCoro::Task<> rejectClaim(qint64 claimId, QString processedBy, QString reason);

    // Asks a question about a pending claim; administrators only.
    QCoro::Task<> queryClaim(qint64 claimId, QString queriedBy, QString question);
    // Answers a queried claim; anyone signed in ("Please sign in." otherwise).
    QCoro::Task<> answerClaimQuery(qint64 claimId, QString answeredBy, QString answer,
                                   ClaimCorrection correction);

    // The claim as stored now, or nothing when there is no such row.
    QCoro::Task<std::optional<Claim>> loadClaim(qint64 claimId);

private:
    void requireAdmin() const;

    DbWorker& m_db;
    const Observable<QString>& m_role;
    Observable<ControllerState> m_state;
};

}  // namespace kavu
