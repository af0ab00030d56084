/*
 * Stores claims, decides them and runs the query loop, then reads a claim's questions and answers
 * back from the audit trail. Each write opens a transaction, reads the claim to check its status,
 * and updates with the expected status in the WHERE clause so that a change made in between is
 * refused. It then logs an audit entry and commits; a throw before the commit leaves none of these
 * writes. Question and answer descriptions begin with queryTag's "[claim:<id>] ", which
 * claimQueryHistory matches as a prefix. ClaimQueryEntry splits the rest of the text at kEmDash.
 */
#include "core/claims/claim_queries.h"

#include "core/app_error.h"
#include "core/claims/claim_rules.h"
#include "core/database/app_database.h"
#include "core/database/sequence_numbers.h"
#include "core/database/sqlite.h"
#include "core/database/sync_bookkeeping.h"
#include "core/members/member_queries.h"

#include <algorithm>
#include <cmath>

namespace kavu {

namespace {

// The module every audit entry written here carries; claimQueryHistory does not filter on it, only
// on the action and the tag.
const QString kModule = QStringLiteral("CLAIMS");
// The separator between an entry's fixed opening and what was said; said() and corrections() split
// at its first occurrence.
const QString kEmDash = QStringLiteral(" \u2014 ");

// The claim about to be decided, in the decision's transaction.
Claim requirePendingClaim(AppDatabase& db, qint64 claimId)
{
    // Read inside the caller's transaction, and returned so the caller can put claimRef into its
    // audit text.
    std::optional<Claim> claim = getClaimById(db, claimId);
    if (!claim)
        throw AppError(QStringLiteral("Claim not found."));
    // Only PENDING passes, so a QUERIED claim cannot be decided until its query is answered.
    if (!claimOffersDecision(claim->status))
        throw AppError(QStringLiteral("This claim is no longer pending."));
    return *claim;
}

// Writes a decision's own columns, only while the claim is still pending.
void writeDecision(AppDatabase& db, qint64 claimId, ChangeSet changes, const QString& processedBy)
{
    // The ChangeSet is taken by value so the caller can pass a temporary builder chain; the
    // decision's bookkeeping columns are added to it here.
    changes.set(QStringLiteral("processed_by"), processedBy)
        .set(QStringLiteral("processed_at"), db.now())
        .set(QStringLiteral("updated_at"), db.now());
    // If the claim left PENDING after requirePendingClaim read it, no row matches and the count is
    // 0, so the decision is refused instead of overwriting the other change.
    const int written = db.updateWhere(changes, QStringLiteral("id = ? AND status = ?"),
                                       {claimId, ClaimStatus::Pending});
    if (written != 1)
        throw AppError(QStringLiteral("This claim is no longer pending."));
}

}  // namespace

std::vector<Claim> getClaimsForMember(AppDatabase& db, qint64 memberRowId)
{
    // Ordered by row id, which is insertion order, not by submission time.
    return db.select<Claim>(QStringLiteral("WHERE member_id = ? ORDER BY id"), {memberRowId});
}

std::optional<Claim> getClaimById(AppDatabase& db, qint64 claimId)
{
    return db.selectOne<Claim>(QStringLiteral("WHERE id = ?"), {claimId});
}

namespace {

// The minimum digit count passed to sequenceText; the header documents that longer numbers are
// written in full.
constexpr int kClaimRefDigits = 5;

// The type's prefix, then the year of db.now() in local time padded to four digits, then a dash;
// the local year decides around New Year.
QString claimPrefix(AppDatabase& db, const QString& claimType)
{
    return QStringLiteral("%1-%2-").arg(
        claimRefPrefix(claimType),
        QStringLiteral("%1").arg(db.now().toLocalTime().date().year(), 4, 10, QLatin1Char('0')));
}

}  // namespace

// Only peeks at the number. submitClaim takes its own number inside its transaction, so the stored
// reference comes from that call, not from this one.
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
    // Both input checks run before the transaction opens, so a refused claim never touches the
    // sequence.
    if (!claimTypes().contains(claimType))
        throw ValidationError::rule(QStringLiteral("claimType"),
                                    QStringLiteral("Choose a claim type."));
    // NaN, both infinities, zero and negative amounts are all refused here.
    if (!std::isfinite(amountClaimed) || amountClaimed <= 0)
        throw ValidationError::rule(QStringLiteral("amountClaimed"),
                                    QStringLiteral("Enter a valid amount."));
    // The reference, the row and the audit entry are one unit: a failure
    // leaves none of them, and no other write takes the reference in between.
    auto tx = db.transaction();
    // The member check is inside the transaction so that the member and the new claim are read and
    // written as one unit.
    if (!getMemberById(db, memberRowId))
        throw AppError(QStringLiteral("Member not found."));
    // The number is taken from the same prefix generateClaimRef shows, so both follow one series
    // per type group and year.
    const QString ref =
        takeBusinessNumberText(db, claimRefSequence(), claimPrefix(db, claimType), kClaimRefDigits);
    // notes is written as an explicit null; the status column is not set here.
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
    // The audit text names the member by row id, not by any member number.
    db.logAction(submittedBy, QStringLiteral("CREATE"), kModule,
                 QStringLiteral("Submitted claim %1 for member ID %2").arg(ref).arg(memberRowId));
    tx->commit();
    return ref;
}

void approveClaim(AppDatabase& db, qint64 claimId, const QString& processedBy, double amount)
{
    // Zero and amounts above the claimed amount pass; only negative and non-finite amounts are
    // refused.
    if (!std::isfinite(amount) || amount < 0)
        throw ValidationError::rule(QStringLiteral("amountApproved"),
                                    QStringLiteral("Enter a valid approved amount."));
    // Under IEEE addition -0.0 + 0.0 is +0.0, so the stored value and auditAmountText's "0.0"
    // carry no minus sign.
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
    // A reason of only whitespace is refused, yet the reason is stored and logged untrimmed.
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

namespace {

// For example, claim row 42 gives "[claim:42] ". The trailing space is part of the prefix that
// claimQueryHistory compares.
QString queryTag(qint64 claimId)
{
    return QStringLiteral("[claim:%1] ").arg(claimId);
}

}  // namespace

void queryClaim(AppDatabase& db, qint64 claimId, const QString& queriedBy, const QString& question)
{
    if (question.trimmed().isEmpty())
        throw ValidationError::rule(QStringLiteral("question"),
                                    QStringLiteral("Please enter a question."));
    auto tx = db.transaction();
    // Only a PENDING claim can be queried; the update below repeats that condition in its WHERE
    // clause.
    const Claim claim = requirePendingClaim(db, claimId);
    // The status only: processed_by and processed_at stay as they are, since
    // the timeline and the reports read them as a decision.
    const int written =
        db.updateWhere(ChangeSet(Claim::table())
                           .set(QStringLiteral("status"), ClaimStatus::Queried)
                           .set(QStringLiteral("updated_at"), db.now()),
                       QStringLiteral("id = ? AND status = ?"), {claimId, ClaimStatus::Pending});
    // A count other than 1 means the claim changed status after the read, so nothing is committed.
    if (written != 1)
        throw AppError(QStringLiteral("This claim is no longer pending."));
    // The question is logged trimmed, after the tag and the opening.
    db.logAction(queriedBy, QLatin1String(kClaimQueriedAction), kModule,
                 queryTag(claimId) + QStringLiteral("Queried claim ") + claim.claimRef + kEmDash +
                     question.trimmed());
    tx->commit();
}

void answerClaimQuery(AppDatabase& db, qint64 claimId, const QString& answeredBy,
                      const QString& answer, const ClaimCorrection& correction)
{
    if (answer.trimmed().isEmpty())
        throw ValidationError::rule(QStringLiteral("answer"),
                                    QStringLiteral("Please enter an answer."));
    auto tx = db.transaction();
    // requirePendingClaim does not fit here, because an answer needs a QUERIED claim.
    const std::optional<Claim> claim = getClaimById(db, claimId);
    if (!claim)
        throw AppError(QStringLiteral("Claim not found."));
    if (claim->status != ClaimStatus::Queried)
        throw AppError(QStringLiteral("This claim is not waiting for an answer."));
    // Only errors refuse the answer, and only the first is reported; a limit warning from the
    // check does not stop the correction.
    const ClaimValidationResult checked = checkClaimCorrection(claim->claimType, correction);
    if (!checked.isValid)
        throw ValidationError::rule(QStringLiteral("correction"), checked.errors.first());

    ChangeSet changes(Claim::table());
    changes.set(QStringLiteral("status"), ClaimStatus::Pending)
        .set(QStringLiteral("updated_at"), db.now());
    QStringList corrected;
    // A field is written and reported only when it is given and differs. For example, a stored
    // 45000 corrected to 30000 adds "amount UGX 45000.0 → UGX 30000.0", while a correction equal
    // to the stored amount adds nothing.
    if (correction.amountClaimed && *correction.amountClaimed != claim->amountClaimed) {
        changes.set(QStringLiteral("amount_claimed"), *correction.amountClaimed);
        corrected << QStringLiteral("amount UGX %1 \u2192 UGX %2")
                         .arg(auditAmountText(claim->amountClaimed),
                              auditAmountText(*correction.amountClaimed));
    }
    // The optionals are compared whole; an old diagnosis that is absent is shown as a bare dash.
    if (correction.diagnosis && correction.diagnosis != claim->diagnosis) {
        changes.set(QStringLiteral("diagnosis"), correction.diagnosis);
        corrected << QStringLiteral("diagnosis %1 \u2192 %2")
                         .arg(claim->diagnosis.value_or(QStringLiteral("\u2014")),
                              *correction.diagnosis);
    }
    // The guard is QUERIED, matching the status read above, so a concurrent answer makes this one
    // fail.
    const int written = db.updateWhere(changes, QStringLiteral("id = ? AND status = ?"),
                                       {claimId, ClaimStatus::Queried});
    if (written != 1)
        throw AppError(QStringLiteral("This claim is not waiting for an answer."));
    QString description =
        queryTag(claimId) + QStringLiteral("Answered query on claim ") + claim->claimRef;
    // The parenthesis appears only when at least one field changed, which is what corrections()
    // looks for.
    if (!corrected.isEmpty())
        description +=
            QStringLiteral(" (") + corrected.join(QStringLiteral("; ")) + QStringLiteral(")");
    // The answer is logged trimmed after the separator, so said() returns exactly the trimmed
    // answer.
    db.logAction(answeredBy, QLatin1String(kClaimQueryAnsweredAction), kModule,
                 description + kEmDash + answer.trimmed());
    tx->commit();
}

// The entry's text is "<opening>[ (<corrections>)] — <what was said>", as
// queryClaim and answerClaimQuery write it.
QString ClaimQueryEntry::said() const
{
    // Text without the separator is returned whole.
    const qsizetype at = text.indexOf(kEmDash);
    return at < 0 ? text : text.mid(at + kEmDash.size());
}

// For "Answered query on claim X (amount UGX 45000.0 → UGX 30000.0) — ok", the span starts two
// characters after " (" and stops one character before the dash, which drops the ")". A " ("
// inside what was said, after the dash, yields empty.
QString ClaimQueryEntry::corrections() const
{
    const qsizetype open = text.indexOf(QStringLiteral(" ("));
    const qsizetype dash = text.indexOf(kEmDash);
    if (open < 0 || (dash >= 0 && open > dash))
        return {};
    return text.mid(open + 2, (dash < 0 ? text.size() : dash) - open - 3);
}

std::vector<ClaimQueryEntry> claimQueryHistory(AppDatabase& db, qint64 claimId)
{
    // The tag is bound with its length because SQLite's substr counts characters; the tag is
    // ASCII, so QString's size matches.
    const QString tag = queryTag(claimId);
    // The action narrows the read to the few query entries; the tag, compared
    // as a prefix, picks this claim's.
    SqliteStatement st(db.connection().handle(),
                       QStringLiteral("SELECT action, user_id, created_at, description FROM "
                                      "audit_logs WHERE action IN (?, ?) AND substr(description, "
                                      "1, ?) = ? ORDER BY created_at, id"));
    st.bindAll({QLatin1String(kClaimQueriedAction), QLatin1String(kClaimQueryAnsweredAction),
                tag.size(), tag});
    std::vector<ClaimQueryEntry> questions, answers;
    while (st.step()) {
        ClaimQueryEntry e;
        // The action alone decides which side an entry goes to; the row's time only orders entries
        // within each side.
        e.isAnswer = st.text(0) == QLatin1String(kClaimQueryAnsweredAction);
        e.by = st.text(1);
        e.at = QDateTime::fromSecsSinceEpoch(st.int64(2));
        // The tag is cut off, leaving the opening and what was said.
        e.text = st.text(3).mid(tag.size());
        (e.isAnswer ? answers : questions).push_back(std::move(e));
    }
    // A claim is queried only while pending and answered only while queried,
    // so its entries alternate, a question first. The question and its answer
    // are often written on two desks whose clocks differ, so the times order
    // the questions among themselves and the answers among themselves, and the
    // alternation orders the two.
    std::vector<ClaimQueryEntry> entries;
    // Entries are paired by position. For questions q1 and q2 and answer a1 the result is q1, a1,
    // q2; an unanswered last question stands alone at the end.
    const size_t n = std::max(questions.size(), answers.size());
    for (size_t i = 0; i < n; ++i) {
        if (i < questions.size())
            entries.push_back(std::move(questions[i]));
        if (i < answers.size())
            entries.push_back(std::move(answers[i]));
    }
    return entries;
}

// A finite whole amount below 1e21 is printed with no decimals and then ".0": 45000 gives
// "45000.0", and -0 gives "0.0" through the +0.0. Any other value uses the shortest round-trip
// form, so 0.5 gives "0.5".
QString auditAmountText(double amount)
{
    if (std::isfinite(amount) && amount == std::trunc(amount) && std::abs(amount) < 1e21)
        return QString::number(amount + 0.0, 'f', 0) + QStringLiteral(".0");
    return QString::number(amount, 'f', QLocale::FloatingPointShortest);
}

}  // namespace kavu
