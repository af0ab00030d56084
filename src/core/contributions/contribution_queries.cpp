/*
 * Records member payments and reads them back. recordInstalment checks the amount and date, then,
 * in one transaction, takes a receipt number, inserts the contribution with the balance before and
 * after, and updates the member's total, status and activation flag. It also records the payment
 * as an increment to total_paid and writes an audit entry. recordPayment wraps that in its own
 * transaction so it can read the member before the payment and the stored row after it, then works
 * out the balance still due. generateReceiptNumber only peeks at the next number.
 */
#include "core/contributions/contribution_queries.h"

#include "core/app_error.h"
#include "core/database/app_database.h"
#include "core/database/change_tracking.h"
#include "core/database/sequence_numbers.h"
#include "core/database/sync_bookkeeping.h"
#include "core/members/cover_lifecycle.h"
#include "core/members/member_queries.h"

#include <cmath>

namespace kavu {

namespace {

// A missing member becomes the "Member not found" error that both payment paths raise.
Member requireMember(AppDatabase& db, qint64 memberRowId)
{
    std::optional<Member> member = getMemberById(db, memberRowId);
    if (!member)
        throw AppError(QStringLiteral("Member not found"));
    return *member;
}

}  // namespace

const QStringList& paymentMethods()
{
    static const QStringList methods = {PaymentMethod::Cash, PaymentMethod::MobileMoney,
                                        PaymentMethod::Bank};
    return methods;
}

namespace {

constexpr int kReceiptDigits = 5;
const QString kTotalPaidColumn = QStringLiteral("total_paid");

QString receiptPrefix(AppDatabase& db)
{
    // The year comes from the database clock's local date and is zero-padded to four digits.
    return QStringLiteral("RCP-%1-").arg(db.now().toLocalTime().date().year(), 4, 10,
                                         QLatin1Char('0'));
}

}  // namespace

QString generateReceiptNumber(AppDatabase& db)
{
    const QString prefix = receiptPrefix(db);
    // A peek does not use the number up, so the number recordInstalment actually takes can differ
    // if another payment takes this one first.
    return sequenceText(prefix, peekBusinessNumber(db, receiptNumberSequence(), prefix).number,
                        kReceiptDigits);
}

InstalmentOutcome recordInstalment(AppDatabase& db, qint64 memberRowId, double amount,
                                   const QDateTime& paidAt, const QString& paymentMethod,
                                   const std::optional<QString>& notes, const QString& recordedBy)
{
    // A total that is not a number, or that a payment lowers, would corrupt
    // every later balance of the member.
    if (!std::isfinite(amount) || amount <= 0)
        throw ValidationError::rule(QStringLiteral("amount"),
                                    QStringLiteral("Enter a valid payment amount."));
    if (!paidAt.isValid())
        throw ValidationError::rule(QStringLiteral("paidAt"),
                                    QStringLiteral("Payment date is required."));
    // The number, the payment, the member's total and the audit entry are one
    // unit: a failure leaves none of them, so a retry cannot count a payment twice.
    auto tx = db.transaction();
    Member member = requireMember(db, memberRowId);
    const double paid = member.totalPaid;
    // Activates only the first time the total reaches the annual amount. For example, with an
    // annual amount of 1000, 700 already paid and a payment of 300, the total of 1000 is at least
    // 1000, so the cover activates. A member whose cover is already activated never activates
    // again.
    const bool activates = !member.coverActivated && paid + amount >= member.annualContribution;
    const QString receiptNumber =
        takeBusinessNumberText(db, receiptNumberSequence(), receiptPrefix(db), kReceiptDigits);
    // period_covered comes from the local year of paidAt alone, giving "Y-(Y+1)" for a payment
    // made in year Y, whatever the cover dates stored beside it.
    const int year = paidAt.toLocalTime().date().year();
    // Notes that are blank or only whitespace are stored as null.
    const bool hasNotes = notes && !notes->trimmed().isEmpty();
    const qint64 contributionId = db.insert(
        ChangeSet(Contribution::table())
            .set(QStringLiteral("member_id"), memberRowId)
            .set(QStringLiteral("amount"), amount)
            .set(QStringLiteral("balance_before"), paid)
            .set(QStringLiteral("balance_after"), paid + amount)
            .set(QStringLiteral("activated_cover"), activates)
            .set(QStringLiteral("paid_at"), paidAt)
            .set(QStringLiteral("receipt_number"), receiptNumber)
            .set(QStringLiteral("period_covered"), QStringLiteral("%1-%2").arg(year).arg(year + 1))
            .set(QStringLiteral("cover_from"), member.coverStartDate)
            .set(QStringLiteral("cover_to"), member.coverEndDate)
            .set(QStringLiteral("payment_method"), paymentMethod)
            .set(QStringLiteral("recorded_by"), recordedBy)
            .set(QStringLiteral("notes"), hasNotes ? notes : std::nullopt)
            .set(QStringLiteral("updated_at"), db.now()));

    // A payment that does not complete the annual amount moves a lapsed or grace member back to
    // pending; any other status is left as it is.
    if (activates)
        member.status = MemberStatus::Active;
    else if (member.status == MemberStatus::Lapsed || member.status == MemberStatus::Grace)
        member.status = MemberStatus::Pending;
    // The cover dates stay as registered or last edited, whenever the final
    // instalment is paid.
    member.totalPaid = paid + amount;
    member.coverActivated = member.coverActivated || activates;
    member.updatedAt = db.now();
    // The payment travels as an addition to the total, so payments recorded
    // on two desks before they sync both count.
    const QString rowKey = QString::number(memberRowId);
    // This is read before updateMember writes the member and is handed to recordIncrement together
    // with the contribution id.
    const bool totalSetHere = hasLocalChange(db, Member::table().name, rowKey, kTotalPaidColumn);
    updateMember(db, member);
    recordIncrement(db, Member::table().name, memberRowId, kTotalPaidColumn, amount,
                    QString::number(contributionId), totalSetHere);

    db.logAction(
        recordedBy, QStringLiteral("PAYMENT"), QStringLiteral("CONTRIBUTIONS"),
        activates
            ? QStringLiteral("Payment %1 completed - cover ACTIVATED for %2")
                  .arg(receiptNumber, member.memberId)
            : QStringLiteral("Instalment %1 recorded (%2)").arg(receiptNumber, member.memberId));
    tx->commit();
    return {activates, receiptNumber, contributionId};
}

InstalmentResult recordPayment(AppDatabase& db, qint64 memberRowId, double amount,
                               const QDateTime& paidAt, const QString& paymentMethod,
                               const std::optional<QString>& notes, const QString& recordedBy)
{
    // The balance is worked out from the member as the payment found it, in
    // the same transaction, so no other write can come in between.
    auto tx = db.transaction();
    // Read before recordInstalment changes the member's total, so the balance is based on the
    // total as it was before this payment.
    const Member before = requireMember(db, memberRowId);
    const InstalmentOutcome outcome =
        recordInstalment(db, memberRowId, amount, paidAt, paymentMethod, notes, recordedBy);
    std::optional<Contribution> stored =
        db.selectOne<Contribution>(QStringLiteral("WHERE id = ?"), {outcome.contributionId});
    tx->commit();
    // Due is the earlier total plus this amount, set against the annual amount. For example, with
    // an annual amount of 1000, 700 already paid and a payment of 200, the balance due is 100. If
    // the stored row cannot be read back, an empty Contribution is returned.
    return {outcome.receiptNumber, outcome.coverActivated,
            balanceDue(before.totalPaid + amount, before.annualContribution),
            stored.value_or(Contribution{})};
}

double balanceDue(double totalPaid, double annualContribution)
{
    // The result is clamped between 0 and the annual amount. For example, with an annual amount of
    // 1000 and a total of 1200, min(1000, -200) = -200, and the max with 0 gives 0. A negative
    // total still cannot push the amount due above the annual amount.
    return std::max(0.0, std::min(annualContribution, annualContribution - totalPaid));
}

std::vector<Contribution> getContributionsForMember(AppDatabase& db, qint64 memberRowId)
{
    // The same order as the payments list: newest paid_at first, then the higher id.
    return db.select<Contribution>(QStringLiteral("WHERE member_id = ? ORDER BY paid_at DESC, id "
                                                  "DESC"),
                                   {memberRowId});
}

}  // namespace kavu
