#include "core/claims/claim_queries.h"

#include "core/app_error.h"
#include "core/claims/claim_rules.h"
#include "core/database/app_database.h"
#include "core/database/sequence_numbers.h"
#include "core/database/sync_bookkeeping.h"
#include "core/members/member_queries.h"

#include <cmath>

namespace kavu {

namespace {

const QString kModule = QStringLiteral("CLAIMS");
const QString kEmDash = QStringLiteral(" \u2014 ");

// The claim about to be decided, in the decision's transaction.
Claim requirePendingClaim(AppDatabase& db, qint64 claimId)
{
    std::optional<Claim> claim = getClaimById(db, claimId);
    if (!claim)
        throw AppError(QStringLiteral("Claim not found."));
    if (!claimOffersDecision(claim->status))
        throw AppError(QStringLiteral("This claim is no longer pending."));
    return *claim;
}

// Writes a decision's own columns, only while the claim is still pending.
void writeDecision(AppDatabase& db, qint64 claimId, ChangeSet changes, const QString& processedBy)
{
    changes.set(QStringLiteral("processed_by"), processedBy)
        .set(QStringLiteral("processed_at"), db.now())
        .set(QStringLiteral("updated_at"), db.now());
    const int written = db.updateWhere(changes, QStringLiteral("id = ? AND status = ?"),
                                       {claimId, ClaimStatus::Pending});
    if (written != 1)
        throw AppError(QStringLiteral("This claim is no longer pending."));
}

}  // namespace

std::vector<Claim> getClaimsForMember(AppDatabase& db, qint64 memberRowId)
{
    return db.select<Claim>(QStringLiteral("WHERE member_id = ? ORDER BY id"), {memberRowId});
}

std::optional<Claim> getClaimById(AppDatabase& db, qint64 claimId)
{
    return db.selectOne<Claim>(QStringLiteral("WHERE id = ?"), {claimId});
}

namespace {

constexpr int kClaimRefDigits = 5;

QString claimPrefix(AppDatabase& db, const QString& claimType)
{
    return QStringLiteral("%1-%2-").arg(
        claimRefPrefix(claimType),
        QStringLiteral("%1").arg(db.now().toLocalTime().date().year(), 4, 10, QLatin1Char('0')));
}

}  // namespace

QString generateClaimRef(AppDatabase& db, const QString& claimType)
{
    const QString prefix = claimPrefix(db, claimType);
    return sequenceText(prefix, peekBusinessNumber(db, claimRefSequence(), prefix).number,
                        kClaimRefDigits);
}

QString submitClaim(AppDatabase& db, const QString& claimType, qint64 memberRowId,
                    const QDateTime& serviceDate, const QString& submittedBy, double amountClaimed,
                    std::optional<qint64> facilityId, const std::optional<QString>& diagnosis)
{
    if (!claimTypes().contains(claimType))
        throw ValidationError::rule(QStringLiteral("claimType"),
                                    QStringLiteral("Choose a claim type."));
    if (!std::isfinite(amountClaimed) || amountClaimed <= 0)
        throw ValidationError::rule(QStringLiteral("amountClaimed"),
                                    QStringLiteral("Enter a valid amount."));
    // The reference, the row and the audit entry are one unit: a failure
    // leaves none of them, and no other write takes the reference in between.
    auto tx = db.transaction();
    if (!getMemberById(db, memberRowId))
        throw AppError(QStringLiteral("Member not found."));
    const QString ref = takeBusinessNumberText(db, claimRefSequence(),
                                               claimPrefix(db, claimType), kClaimRefDigits);
    db.insert(ChangeSet(Claim::table())
                  .set(QStringLiteral("claim_ref"), ref)
                  .set(QStringLiteral("member_id"), memberRowId)
                  .set(QStringLiteral("claim_type"), claimType)
                  .set(QStringLiteral("facility_id"), facilityId)
                  .set(QStringLiteral("diagnosis"), diagnosis)
                  .set(QStringLiteral("amount_claimed"), amountClaimed)
                  .set(QStringLiteral("submitted_by"), submittedBy)
                  .set(QStringLiteral("service_date"), serviceDate)
                  .set(QStringLiteral("notes"), std::optional<QString>())
                  .set(QStringLiteral("submitted_at"), db.now())
                  .set(QStringLiteral("created_at"), db.now())
                  .set(QStringLiteral("updated_at"), db.now()));
    db.logAction(submittedBy, QStringLiteral("CREATE"), kModule,
                 QStringLiteral("Submitted claim %1 for member ID %2").arg(ref).arg(memberRowId));
    tx->commit();
    return ref;
}

void approveClaim(AppDatabase& db, qint64 claimId, const QString& processedBy, double amount)
{
    if (!std::isfinite(amount) || amount < 0)
        throw ValidationError::rule(QStringLiteral("amountApproved"),
                                    QStringLiteral("Enter a valid approved amount."));
    amount += 0.0;  // -0 is stored and written as 0
    auto tx = db.transaction();
    const Claim claim = requirePendingClaim(db, claimId);
    writeDecision(db, claimId,
                  ChangeSet(Claim::table())
                      .set(QStringLiteral("status"), ClaimStatus::Approved)
                      .set(QStringLiteral("amount_approved"), amount),
                  processedBy);
    db.logAction(processedBy, QStringLiteral("APPROVE"), kModule,
                 QStringLiteral("Approved claim ") + claim.claimRef + kEmDash +
                     QStringLiteral("UGX ") + auditAmountText(amount));
    tx->commit();
}

void rejectClaim(AppDatabase& db, qint64 claimId, const QString& processedBy, const QString& reason)
{
    if (reason.trimmed().isEmpty())
        throw ValidationError::rule(QStringLiteral("rejectionReason"),
                                    QStringLiteral("Please enter a reason."));
    auto tx = db.transaction();
    const Claim claim = requirePendingClaim(db, claimId);
    writeDecision(db, claimId,
                  ChangeSet(Claim::table())
                      .set(QStringLiteral("status"), ClaimStatus::Rejected)
                      .set(QStringLiteral("rejection_reason"), reason),
                  processedBy);
    db.logAction(processedBy, QStringLiteral("REJECT"), kModule,
                 QStringLiteral("Rejected claim ") + claim.claimRef + kEmDash + reason);
    tx->commit();
}

QString auditAmountText(double amount)
{
    if (std::isfinite(amount) && amount == std::trunc(amount) && std::abs(amount) < 1e21)
        return QString::number(amount + 0.0, 'f', 0) + QStringLiteral(".0");
    return QString::number(amount, 'f', QLocale::FloatingPointShortest);
}

}  // namespace kavu
