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

}  // namespace kavu::test
