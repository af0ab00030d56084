/*
 * Checks a member's details before they are stored and throws ValidationError::rule for the first
 * rule broken, so the caller gets one field to report.
 */
#include "core/members/member_validation.h"

#include "core/app_error.h"
#include "core/members/member_queries.h"

namespace kavu {

void validateMemberDetails(const MemberDetails& details)
{
    if (details.fullName.trimmed().isEmpty())
        throw ValidationError::rule(QStringLiteral("fullName"),
                                    QStringLiteral("Full name is required."));
    // A default-constructed QDateTime is invalid, so an unset start date fails here.
    if (!details.coverStartDate.isValid())
        throw ValidationError::rule(QStringLiteral("coverStartDate"),
                                    QStringLiteral("Cover start date is required."));
    if (details.beneficiaryName.trimmed().isEmpty())
        throw ValidationError::rule(QStringLiteral("beneficiaryName"),
                                    QStringLiteral("Beneficiary name is required."));
}

}  // namespace kavu
