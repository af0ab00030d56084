#pragma once

// A members row with every required column filled in, for tests that need
// members in the table without going through registration. The defaults
// describe a plain pending member; set() replaces any of them, so a test names
// only what it is about:
//     db.insert(memberRow("KAVU-2026-0001").set("status", MemberStatus::Active));
#include "core/database/records.h"
#include "core/members/member_queries.h"
#include "core/members/member_vocabulary.h"

#include <QDateTime>

namespace kavu::test {

inline ChangeSet memberRow(const QString& memberId,
                           const QDateTime& coverStart = QDateTime(QDate(2026, 1, 1), QTime(0, 0)))
{
    return ChangeSet(Member::table())
        .set(QStringLiteral("member_id"), memberId)
        .set(QStringLiteral("full_name"), QStringLiteral("Akiiki Mugisa"))
        .set(QStringLiteral("district"), kDefaultDistrict)
        .set(QStringLiteral("tier"), kDefaultTier)
        .set(QStringLiteral("cover_start_date"), coverStart)
        .set(QStringLiteral("cover_end_date"), coverStart.addYears(1));
}

// What the member form hands over for a plain registration on PLUS_2 cover.
inline MemberDetails memberDetails(const QString& name, const QList<NewDependant>& dependants)
{
    MemberDetails d;
    d.fullName = name;
    d.district = QStringLiteral("Kabarole");
    d.tier = QStringLiteral("PLUS_2");
    d.beneficiaryName = QStringLiteral("Kato");
    d.coverStartDate = QDateTime(QDate(2026, 3, 15), QTime(0, 0));
    d.dependants = dependants;
    return d;
}

// What the member form starts from when it edits a stored member: saving it
// unchanged changes nothing. `dependants` are the member's, with their ids.
inline MemberDetails detailsOf(const Member& m, const std::vector<Dependant>& dependants = {})
{
    MemberDetails d;
    d.fullName = m.fullName;
    d.phone = m.phone.value_or(QString());
    d.nationalId = m.nationalId.value_or(QString());
    d.district = m.district;
    d.village = m.village.value_or(QString());
    d.tier = m.tier;
    d.beneficiaryName = m.beneficiaryName.value_or(QString());
    d.beneficiaryPhone = m.beneficiaryPhone.value_or(QString());
    d.beneficiaryRelation = m.beneficiaryRelation.value_or(QString());
    d.coverStartDate = m.coverStartDate;
    d.groupId = m.groupId;
    for (const Dependant& dep : dependants)
        d.dependants.append({dep.fullName, dep.relationship, dep.id});
    return d;
}

}  // namespace kavu::test
