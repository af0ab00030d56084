/*
 * Holds the fixed choices the member forms use: cover tiers with their yearly amounts and
 * dependant limits, dependant and beneficiary relationships, and districts. Each list is a
 * function-local static, built once on first call and returned by reference. The tier lookups
 * search the tier list by code and fall back to set values when the code is unknown.
 */
#include "core/members/member_vocabulary.h"

namespace kavu {

const QList<Tier>& tiers()
{
    // Codes must stay unique, because findTier returns the first match.
    static const QList<Tier> all = {
        {QStringLiteral("MEMBER_ONLY"), QStringLiteral("Member Only"),
         QStringLiteral("Member Only"), 0, 135000.0},
        {QStringLiteral("PLUS_1"), QStringLiteral("Member + 1 Dependant"),
         QStringLiteral("Member + 1"), 1, 211500.0},
        {QStringLiteral("PLUS_2"), QStringLiteral("Member + 2 Dependants"),
         QStringLiteral("Member + 2"), 2, 275250.0},
        {QStringLiteral("PLUS_3"), QStringLiteral("Member + 3 Dependants"),
         QStringLiteral("Member + 3"), 3, 313500.0},
        {QStringLiteral("PLUS_4"), QStringLiteral("Member + 4 Dependants"),
         QStringLiteral("Member + 4"), 4, 358125.0},
    };
    return all;
}

namespace {
// Scans the five tiers in order; the returned pointer points into the static list, so it stays
// valid for the whole run.
const Tier* findTier(const QString& code)
{
    for (const Tier& t : tiers()) {
        if (t.code == code)
            return &t;
    }
    return nullptr;
}
}  // namespace

double tierAnnualContribution(const QString& code)
{
    const Tier* t = findTier(code);
    // An unknown code such as "PLUS_9" is charged 135000.0, the MEMBER_ONLY amount.
    return t ? t->annualContribution : 135000.0;
}

int tierDependantLimit(const QString& code)
{
    const Tier* t = findTier(code);
    return t ? t->dependantLimit : 0;
}

QString tierLabel(const QString& code)
{
    const Tier* t = findTier(code);
    // An unknown code is shown as itself, so a stored code still displays.
    return t ? t->label : code;
}

QString tierShortLabel(const QString& code)
{
    const Tier* t = findTier(code);
    return t ? t->shortLabel : code;
}

const QStringList& dependantRelationships()
{
    static const QStringList list = {QStringLiteral("SPOUSE"), QStringLiteral("CHILD"),
                                     QStringLiteral("OTHER")};
    return list;
}

const QStringList& beneficiaryRelationships()
{
    static const QStringList list = {QStringLiteral("SPOUSE"), QStringLiteral("CHILD"),
                                     QStringLiteral("PARENT"), QStringLiteral("SIBLING"),
                                     QStringLiteral("OTHER")};
    return list;
}

const QStringList& districts()
{
    static const QStringList list = {QStringLiteral("Kabarole"), QStringLiteral("Bunyangabo"),
                                     QStringLiteral("Bundibugyo"), QStringLiteral("Kasese"),
                                     QStringLiteral("Other")};
    return list;
}

}  // namespace kavu
