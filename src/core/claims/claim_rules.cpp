#include "core/claims/claim_rules.h"

namespace kavu {

const QStringList& coveredConditionNames()
{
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
