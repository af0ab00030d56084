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

// The amount an approve dialog's box stands for: text that does not read as a
// number (empty, "30,000") approves `claimed`; a negative or not finite value
// is refused with "Enter a valid approved amount." (ValidationError). Zero and
// amounts above the claim are taken.
double parseApprovedAmount(const QString& text, double claimed);

}  // namespace kavu
