#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace kavu {

// A cover tier: what it costs a year and how many dependants it covers.
struct Tier {
    QString code;
    QString label;       // forms and documents
    QString shortLabel;  // the members list
    int dependantLimit;
    double annualContribution;
};

// The five tiers, cheapest first. Fixed amounts, not part of the scheme configuration.
const QList<Tier>& tiers();

// Unknown codes fall back to the basic amount, no dependants, and the code as label.
double tierAnnualContribution(const QString& code);
int tierDependantLimit(const QString& code);
QString tierLabel(const QString& code);
QString tierShortLabel(const QString& code);

inline const QString kDefaultTier = QStringLiteral("MEMBER_ONLY");
inline const QString kDefaultDependantRelationship = QStringLiteral("CHILD");
inline const QString kDefaultBeneficiaryRelationship = QStringLiteral("SPOUSE");
inline const QString kDefaultDistrict = QStringLiteral("Kabarole");

const QStringList& dependantRelationships();    // SPOUSE, CHILD, OTHER
const QStringList& beneficiaryRelationships();  // SPOUSE, CHILD, PARENT, SIBLING, OTHER
const QStringList& districts();                 // in the order the forms offer them

}  // namespace kavu
