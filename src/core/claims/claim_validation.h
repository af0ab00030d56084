#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

namespace kavu {

class AppDatabase;

// What validation says of a prospective claim.
struct ClaimValidationResult {
    bool isValid = false;  // exactly when errors is empty
    QStringList errors;    // block submission, in the order the checks found them
    QStringList warnings;  // amounts above the type's limit; do not block

    bool operator==(const ClaimValidationResult&) const = default;
};

// Checks a claim against the scheme's fixed rules, in this order: the member
// exists, its status allows claims (each of these two ends the check with its
// one message), then the waiting period, the cover end, the facility (active,
// and only for types other than BEREAVEMENT), the diagnosis (one of
// coveredConditionNames(); not for BEREAVEMENT, not when empty) and the
// amount limit (a warning). Reads only; `now` is the database's clock. An
// amount that is not finite is refused with "Enter a valid amount."
// (ValidationError) before anything is read.
ClaimValidationResult validateClaim(AppDatabase& db, qint64 memberId, const QString& claimType,
                                    double amount, std::optional<qint64> facilityId,
                                    const std::optional<QString>& diagnosis);

// What an answer may correct; nothing keeps the stored value.
struct ClaimCorrection {
    std::optional<double> amountClaimed;
    std::optional<QString> diagnosis;
};

// The corrections checked by the rules that concern them, as a submission
// checks them: an amount above zero and finite ("Enter a valid amount."), a
// diagnosis among the covered conditions, the type's amount limit (a
// warning). The member's cover is not judged again: it was judged when the
// claim was submitted, and a member who lapsed since may still answer. A
// bereavement claim's amount is fixed and it has no diagnosis, so it takes no
// correction ("A bereavement claim takes no corrections.").
ClaimValidationResult checkClaimCorrection(const QString& claimType,
                                           const ClaimCorrection& correction);

// Whether a member whose cover started at `coverStart` has served the
// waiting period of `claimType` at `now` (cleared from the exact instant on).
bool waitingPeriodCleared(const QDateTime& coverStart, const QString& claimType,
                          const QDateTime& now);

// The claimed amount the claim forms type, read as validation and submission
// take it: surrounding spaces ignored; a decimal number, with or without an
// exponent ("1e9" reads); text that does not read as a number ("45,000",
// "abc", empty) counts as 0. A value that is not finite ("nan", "inf",
// "1e999") is refused with "Enter a valid amount." (ValidationError).
double parseClaimAmount(const QString& text);

// The amount an approve dialog's box stands for: an empty box approves
// `claimed`; a number, also with thousands separators written the usual way
// ("30,000", "1,250,000.50"), is that number; any other text, a negative or a
// value that is not finite is refused with "Enter a valid approved amount."
// (ValidationError), so that nobody approves the whole claim by a slip of the
// keyboard. Zero and amounts above the claim are taken.
double parseApprovedAmount(const QString& text, double claimed);

// What a typed amount reads as for the line under the box, before anything
// is pressed: the number, or nothing when the text is not one (or not finite).
// A claim's amount takes a plain number only, as submission does; an approved
// amount takes thousands separators too.
std::optional<double> readClaimAmountText(const QString& text);
std::optional<double> readApprovedAmountText(const QString& text);

}  // namespace kavu
