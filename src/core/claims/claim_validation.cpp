/*
 * Checks a claim before submission and a correction to a queried claim, and reads typed amounts.
 * validateClaim stops at the first problem with the member's existence or status; otherwise it
 * gathers every error (waiting period, cover end, facility, diagnosis) and the limit warning, and
 * is valid only when there are no errors, whatever the warnings. readNumber reads plain decimal or
 * exponent text in C form whatever the locale. It maps NaN and infinity spellings and too-large
 * values to infinity, and too-small values to zero. The public parse and read functions differ in
 * how they treat unreadable and infinite text: returning 0, returning nothing, or throwing.
 */
#include "core/claims/claim_validation.h"

#include "core/app_error.h"
#include "core/claims/claim_rules.h"
#include "core/database/app_database.h"
#include "core/facilities/facility_queries.h"
#include "core/format/formats.h"
#include "core/members/cover_lifecycle.h"
#include "core/members/member_queries.h"

#include <QRegularExpression>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace kavu {

namespace {

ClaimValidationResult refusedWith(const QString& error)
{
    // isValid false, the one message as the only error, and no warnings.
    return {false, {error}, {}};
}

// The member-status rule: the one message that ends validation, or empty.
QString statusError(const Member& member)
{
    // The balance is kept between 0 and the annual amount. For example, annual 100000 with 30000
    // paid gives 70000, and an overpayment of 120000 gives 0. The upper bound max(annual, 0) keeps
    // clamp's bounds ordered when annual is negative.
    if (member.status == MemberStatus::Pending) {
        const double annual = member.annualContribution;
        const double paid = member.totalPaid;
        const double balance = std::clamp(annual - paid, 0.0, std::max(annual, 0.0));
        return QStringLiteral("Member cover is not yet active. Full annual contribution of UGX ") +
               formatPlainAmount(annual) +
               QStringLiteral(" must be paid before claims can be made. Paid so far: UGX ") +
               formatPlainAmount(paid) + QStringLiteral(". Balance: UGX ") +
               formatPlainAmount(balance) + QStringLiteral(".");
    }
    if (member.status == MemberStatus::Grace)
        return QStringLiteral(
            "Member is in the 30-day grace period. Cover has expired and no new claims can be "
            "submitted during this period. Member must renew their contribution to reinstate "
            "cover.");
    if (member.status == MemberStatus::Lapsed)
        return QStringLiteral("Member cover has lapsed. The 30-day grace period has also passed. "
                              "Member must pay the full annual contribution to reinstate cover.");
    if (member.status == MemberStatus::Suspended)
        return QStringLiteral("Member account has been suspended by the administrator.");
    // Any other status, ACTIVE for instance, leaves validation to continue.
    return {};
}

QString limitWarning(const QString& claimType, double limit)
{
    QString text;
    // Called only when claimAmountLimit found a limit, which happens only for OPD, IPD and
    // ANTENATAL, so the final branch serves ANTENATAL.
    if (claimType == ClaimType::Opd)
        text = QStringLiteral("Amount exceeds OPD limit of UGX ");
    else if (claimType == ClaimType::Ipd)
        text = QStringLiteral("Amount exceeds IPD limit of UGX ");
    else
        text = QStringLiteral("Amount exceeds antenatal limit of UGX ");
    return text + formatPlainAmount(limit) + QStringLiteral(".");
}

// Roughly the power of ten of a decimal number that does not fit a double:
// above 0 it is too large (infinite), otherwise too small (zero).
qint64 decimalExponent(const QString& number)
{
    // For "123.4e400" the mantissa's whole part "123" has 3 digits, giving 403, which is positive,
    // so the value is too large. For "0.00012e-400" the whole part is empty and the first non-zero
    // fraction digit is at index 3, giving -403. An all-zero mantissa returns the minimum. At most
    // 12 exponent characters are read, which keeps toLongLong within qint64.
    const qsizetype e = number.indexOf(QRegularExpression(QStringLiteral("[eE]")));
    const QString mantissa = e < 0 ? number : number.left(e);
    const qint64 exponent = e < 0 ? 0 : number.mid(e + 1).left(12).toLongLong();
    const QString whole = mantissa.section(QLatin1Char('.'), 0, 0)
                              .remove(QRegularExpression(QStringLiteral("^[+-]?0*")));
    if (!whole.isEmpty())
        return exponent + whole.size();
    const QString fraction = mantissa.section(QLatin1Char('.'), 1);
    const qsizetype zeros = fraction.indexOf(QRegularExpression(QStringLiteral("[1-9]")));
    return zeros < 0 ? std::numeric_limits<qint64>::min() : exponent - zeros;
}

// What a typed amount reads as: a finite or infinite number, or nothing when
// the text is not a number at all.
std::optional<double> readNumber(const QString& text)
{
    // Accepts "12", "12.", ".5", "1e3" and a single sign; grouping commas, spaces inside the
    // number and hex are not numbers.
    static const QRegularExpression decimal(
        QStringLiteral("^[+-]?(?:[0-9]+(?:\\.[0-9]*)?|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?$"));
    static const QRegularExpression nonFinite(QStringLiteral("^[+-]?(?:nan|inf|infinity)$"),
                                              QRegularExpression::CaseInsensitiveOption);
    const QString trimmed = text.trimmed();
    // NaN spellings are returned as infinity too, so every caller treats them as non-finite.
    if (nonFinite.match(trimmed).hasMatch())
        return std::numeric_limits<double>::infinity();
    if (!decimal.match(trimmed).hasMatch())
        return std::nullopt;
    // from_chars reads the C form whatever the process locale is.
    const QByteArray latin = trimmed.toLatin1();
    const char* first = latin.constData();
    const char* last = first + latin.size();
    // The regex has already matched, so the text is not empty and holds at most one sign.
    if (*first == '+')
        ++first;  // from_chars takes a minus sign only
    double value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    // from_chars reports both overflow and underflow this way, so the digits decide which one
    // happened.
    if (error == std::errc::result_out_of_range)
        return decimalExponent(trimmed) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    if (error != std::errc() || end != last)
        return std::nullopt;
    return value;
}

}  // namespace

ClaimValidationResult validateClaim(AppDatabase& db, qint64 memberId, const QString& claimType,
                                    double amount, std::optional<qint64> facilityId,
                                    const std::optional<QString>& diagnosis)
{
    // A non-finite amount throws instead of returning a result, unlike every rule below.
    if (!std::isfinite(amount))
        throw ValidationError::rule(QStringLiteral("amount"),
                                    QStringLiteral("Enter a valid amount."));

    // A missing member or a blocking status returns at once, without the waiting, cover, facility,
    // diagnosis or limit checks.
    const std::optional<Member> member = getMemberById(db, memberId);
    if (!member)
        return refusedWith(QStringLiteral("Member not found."));
    const QString status = statusError(*member);
    if (!status.isEmpty())
        return refusedWith(status);

    ClaimValidationResult result;
    const bool bereavement = claimType == ClaimType::Bereavement;
    // One reading of the clock for the waiting period and the cover end.
    const QDateTime now = db.now();
    const QDateTime clear = member->coverStartDate.addSecs(waitingPeriodSeconds(claimType));
    if (now < clear) {
        // Whole days, truncated: 19.5 days left is reported as "19 days remaining".
        const qint64 daysLeft = now.secsTo(clear) / kSecondsPerDay;
        result.errors << (bereavement ? QStringLiteral("Bereavement 6-month waiting period not "
                                                       "cleared. ")
                                      : QStringLiteral("30-day waiting period not cleared. ")) +
                             QString::number(daysLeft) +
                             QStringLiteral(" days remaining (clears on ") + formatDate(clear) +
                             QStringLiteral(").");
    }
    // Strictly after the cover end, so a claim at exactly the end time passes.
    if (now > member->coverEndDate)
        result.errors << QStringLiteral("Member cover expired on ") +
                             formatDate(member->coverEndDate) + QStringLiteral(".");

    // The facility is checked only when one is given; it must be among the active facilities.
    if (!bereavement && facilityId) {
        const std::vector<Facility> active = getActiveFacilities(db);
        const bool empaneled = std::any_of(active.begin(), active.end(),
                                           [&](const Facility& f) { return f.id == *facilityId; });
        if (!empaneled)
            result.errors << QStringLiteral(
                "Selected facility is not empaneled under this scheme.");
    }

    // An empty diagnosis passes like an absent one.
    if (!bereavement && diagnosis && !diagnosis->isEmpty() &&
        !coveredConditionNames().contains(*diagnosis, Qt::CaseSensitive))
        result.errors << QStringLiteral("\"") + *diagnosis +
                             QStringLiteral("\" is not in the list of covered conditions.");

    // Exceeding the limit is only a warning, and an amount exactly at the limit gets none.
    if (const std::optional<double> limit = claimAmountLimit(claimType); limit && amount > *limit)
        result.warnings << limitWarning(claimType, *limit);

    result.isValid = result.errors.isEmpty();
    return result;
}

ClaimValidationResult checkClaimCorrection(const QString& claimType,
                                           const ClaimCorrection& correction)
{
    ClaimValidationResult result;
    const bool bereavement = claimType == ClaimType::Bereavement;
    // Any correction to a bereavement claim is refused, even one that would change nothing.
    if (bereavement && (correction.amountClaimed || correction.diagnosis))
        return refusedWith(QStringLiteral("A bereavement claim takes no corrections."));
    if (const std::optional<double>& amount = correction.amountClaimed) {
        // A bad amount returns at once, so no diagnosis error is reported with it.
        if (!std::isfinite(*amount) || *amount <= 0)
            return refusedWith(QStringLiteral("Enter a valid amount."));
        if (const std::optional<double> limit = claimAmountLimit(claimType);
            limit && *amount > *limit)
            result.warnings << limitWarning(claimType, *limit);
    }
    // Unlike validateClaim, an empty diagnosis given here is an error, because "" is not a covered
    // name.
    if (const std::optional<QString>& diagnosis = correction.diagnosis;
        diagnosis && !coveredConditionNames().contains(*diagnosis, Qt::CaseSensitive))
        result.errors << QStringLiteral("\"") + *diagnosis +
                             QStringLiteral("\" is not in the list of covered conditions.");
    result.isValid = result.errors.isEmpty();
    return result;
}

bool waitingPeriodCleared(const QDateTime& coverStart, const QString& claimType,
                          const QDateTime& now)
{
    // An invalid cover start never clears. A valid one clears at exactly the end of the wait, the
    // same boundary validateClaim uses.
    return coverStart.isValid() && now >= coverStart.addSecs(waitingPeriodSeconds(claimType));
}

double parseClaimAmount(const QString& text)
{
    // Unreadable text reads as 0, while infinite or NaN text throws.
    const std::optional<double> value = readNumber(text);
    if (!value)
        return 0;
    if (!std::isfinite(*value))
        throw ValidationError::rule(QStringLiteral("amount"),
                                    QStringLiteral("Enter a valid amount."));
    return *value + 0.0;  // -0 reads as 0
}

std::optional<double> readClaimAmountText(const QString& text)
{
    // Unreadable and non-finite text both give nothing; a negative number is returned as read.
    const std::optional<double> value = readNumber(text);
    if (!value || !std::isfinite(*value))
        return std::nullopt;
    return *value + 0.0;
}

std::optional<double> readApprovedAmountText(const QString& text)
{
    // Groups of three digits after the first one to three: "30,000",
    // "1,250,000.50"; "30,00" or "3,0000" are not numbers.
    static const QRegularExpression grouped(
        QStringLiteral("^[+-]?[0-9]{1,3}(?:,[0-9]{3})+(?:\\.[0-9]*)?$"));
    QString trimmed = text.trimmed();
    // Commas are removed only when the whole text matches the grouping. Otherwise they stay, and
    // readNumber refuses the text.
    if (grouped.match(trimmed).hasMatch())
        trimmed.remove(QLatin1Char(','));
    return readClaimAmountText(trimmed);
}

double parseApprovedAmount(const QString& text, double claimed)
{
    // A blank field approves the claimed amount as it stands.
    if (text.trimmed().isEmpty())
        return claimed;
    const std::optional<double> value = readApprovedAmountText(text);
    // Both unreadable and negative text are refused with the same message.
    if (!value || *value < 0)
        throw ValidationError::rule(QStringLiteral("amount"),
                                    QStringLiteral("Enter a valid approved amount."));
    return *value + 0.0;  // -0 is stored and written as 0
}

}  // namespace kavu
