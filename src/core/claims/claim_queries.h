#pragma once

#include "core/claims/claim_validation.h"
#include "core/database/records.h"

#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

namespace kavu {

class AppDatabase;

// A member's claims, bereavement claims included, in table order.
std::vector<Claim> getClaimsForMember(AppDatabase& db, qint64 memberRowId);
// The claim with this row id, or nothing.
std::optional<Claim> getClaimById(AppDatabase& db, qint64 claimId);

// "<prefix>-<year>-<number>": BRV for a bereavement, CLM for the other types;
// the local year of the database's clock; one above the highest number of that
// series and year, at least five digits, a longer number written in full
// (CLM-2026-99999 is followed by CLM-2026-100000). A last piece that is not a
// number counts as 0.
QString generateClaimRef(AppDatabase& db, const QString& claimType);

// Stores a new claim in status PENDING with the next reference of its series
// and its audit entry ("CREATE", "CLAIMS"), in one transaction. Returns the
// reference. Does not validate the claim again, but refuses, writing nothing:
// a type outside the four codes ("Choose a claim type."), an amount that is
// not above zero or not finite ("Enter a valid amount."), and a member row id
// without a member ("Member not found."). Texts are stored as typed.
QString submitClaim(AppDatabase& db, const QString& claimType, qint64 memberRowId,
                    const QDateTime& serviceDate, const QString& submittedBy, double amountClaimed,
                    std::optional<qint64> facilityId = std::nullopt,
                    const std::optional<QString>& diagnosis = std::nullopt);

// The two decisions. Each writes only its own columns (status, amount_approved
// or rejection_reason, processed_by, processed_at, updated_at) on the claim
// while it is still PENDING, and its audit entry, in one transaction; every
// other column keeps what is stored now, so a change that arrived since the
// screen read the claim is kept. Refused, writing nothing: "Claim not found."
// when the row is gone, "This claim is no longer pending." when it was decided
// (or set to any other status) meanwhile.
//
// approveClaim also refuses an amount that is negative or not finite ("Enter a
// valid approved amount."); zero and amounts above the claim are taken. Audit:
// "Approved claim <ref> — UGX <amount>", the amount with at least one decimal
// (30000 is written 30000.0).
void approveClaim(AppDatabase& db, qint64 claimId, const QString& processedBy, double amount);
// rejectClaim also refuses a blank reason ("Please enter a reason."); the
// reason is stored as given. Audit: "Rejected claim <ref> — <reason>".
void rejectClaim(AppDatabase& db, qint64 claimId, const QString& processedBy,
                 const QString& reason);

// The query loop. An administrator asks a question about a pending claim
// (queryClaim: the claim becomes QUERIED, processed_by and processed_at keep
// what they hold, so the timeline never reads a query as a decision); an
// officer answers it (answerClaimQuery: the claim returns to PENDING, with the
// claimed amount and the diagnosis corrected when the answer gives them).
// The question and the answer are audit-trail entries in the module "CLAIMS",
// so they reach every desktop with the trail and a peer that knows nothing of
// them lists them in its audit log. Each description starts with
// "[claim:<claims.id>] ": the row id, because a clash of numbers can renumber
// claim_ref.
inline constexpr const char* kClaimQueriedAction = "CLAIM_QUERIED";
inline constexpr const char* kClaimQueryAnsweredAction = "CLAIM_QUERY_ANSWERED";

// Refused, writing nothing: a blank question ("Please enter a question."),
// "Claim not found.", "This claim is no longer pending.". Audit:
// "[claim:<id>] Queried claim <ref> — <question>".
void queryClaim(AppDatabase& db, qint64 claimId, const QString& queriedBy, const QString& question);

// Refused, writing nothing: a blank answer ("Please enter an answer."),
// "Claim not found.", "This claim is not waiting for an answer." (it is not
// QUERIED), and a correction checkClaimCorrection finds an error in (its first
// error, as a ValidationError). Audit: "[claim:<id>] Answered query on claim
// <ref> — <answer>", with " (amount UGX <old> → UGX <new>; diagnosis <old> →
// <new>)" after the reference for what was corrected.
void answerClaimQuery(AppDatabase& db, qint64 claimId, const QString& answeredBy,
                      const QString& answer, const ClaimCorrection& correction = {});

// One question or answer of a claim, as its timeline shows it.
struct ClaimQueryEntry {
    bool isAnswer = false;
    QString by;
    QDateTime at;
    QString text;  // the description after "[claim:<id>] "
    // The question or the answer itself, after the fixed opening.
    QString said() const;
    // What an answer corrected ("amount UGX 45000.0 → UGX 30000.0"), or empty.
    QString corrections() const;
    bool operator==(const ClaimQueryEntry&) const = default;
};
// The claim's questions and answers, oldest first: each question followed by
// its answer, however the clocks of the desks that wrote them differ. Read through the audit
// trail's action index where the file has it (files this program created or
// upgraded); a file made elsewhere is scanned, with the same result.
std::vector<ClaimQueryEntry> claimQueryHistory(AppDatabase& db, qint64 claimId);

// An amount as the audit trail writes it: the shortest decimal that reads back
// as the same number, whole amounts with ".0" (45000 → "45000.0", 0.5 → "0.5").
QString auditAmountText(double amount);

}  // namespace kavu
