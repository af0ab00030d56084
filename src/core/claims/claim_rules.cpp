/*
 * Holds the fixed claim tables and the per-type rules that validation and the claim writes
 * consult: type and status codes in filter order, waiting periods, amount limits, reference
 * prefixes, which status can be decided, and the covered conditions. The lists are function-local
 * statics, built once on first use and returned by reference, so every caller shares one instance.
 * Code comparisons are exact string matches.
 */
#include "core/claims/claim_rules.h"

namespace kavu {

const QStringList& claimTypes()
{
    static const QStringList types = {ClaimType::Opd, ClaimType::Ipd, ClaimType::Antenatal,
                                      ClaimType::Bereavement};
    return types;
}

const QStringList& claimStatuses()
{
    static const QStringList statuses = {ClaimStatus::Pending, ClaimStatus::Approved,
                                         ClaimStatus::Rejected, ClaimStatus::Queried};
    return statuses;
}

qint64 waitingPeriodSeconds(const QString& claimType)
{
    // Every code other than BEREAVEMENT, an unknown one included, gets the illness wait.
    return claimType == ClaimType::Bereavement ? kBereavementWaitSeconds : kIllnessWaitSeconds;
}

// The limits are in UGX. Bereavement and unknown codes get none, so validation never adds a limit
// warning for them.
std::optional<double> claimAmountLimit(const QString& claimType)
{
    if (claimType == ClaimType::Opd)
        return 750000.0;
    if (claimType == ClaimType::Ipd)
        return 2500000.0;
    if (claimType == ClaimType::Antenatal)
        return 300000.0;
    return std::nullopt;
}

QString claimRefPrefix(const QString& claimType)
{
    // An unknown code gets "CLM", like the illness types.
    return claimType == ClaimType::Bereavement ? QStringLiteral("BRV") : QStringLiteral("CLM");
}

bool claimOffersDecision(const QString& status)
{
    // An exact match only, so a lower-case "pending" offers no decision.
    return status == ClaimStatus::Pending;
}

const QStringList& coveredConditionNames()
{
    // claim_validation matches diagnoses against these names case-sensitively, so spelling and
    // case here are part of the rule.
    static const QStringList names = {
        QStringLiteral("Acute Watery Diarrhoea"),
        QStringLiteral("Antenatal Screening"),
        QStringLiteral("Arthritis"),
        QStringLiteral("Asthma"),
        QStringLiteral("Bacteraemia"),
        QStringLiteral("Bacterial Vaginosis"),
        QStringLiteral("Brucellosis"),
        QStringLiteral("Burns & Scalds"),
        QStringLiteral("Conjunctivitis"),
        QStringLiteral("Constipation"),
        QStringLiteral("Diabetes Mellitus"),
        QStringLiteral("Gastroenteritis"),
        QStringLiteral("Hypertension"),
        QStringLiteral("Lower Respiratory Tract Infection"),
        QStringLiteral("Malaria"),
        QStringLiteral("Otitis Media"),
        QStringLiteral("Pelvic Inflammatory Disease"),
        QStringLiteral("Peptic Ulcer Disease"),
        QStringLiteral("Pneumonia"),
        QStringLiteral("Soft Tissue Injury"),
        QStringLiteral("Tineasis"),
        QStringLiteral("Tonsillitis/Sore Throat"),
        QStringLiteral("Typhoid"),
        QStringLiteral("Upper Respiratory Infection"),
        QStringLiteral("Urethral Discharge Syndrome"),
        QStringLiteral("Urinary Tract Infection"),
        QStringLiteral("Vaginal Candidiasis"),
        QStringLiteral("Wounds"),
    };
    return names;
}

}  // namespace kavu
