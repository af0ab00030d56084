/*
 * Helpers that write members, facilities and claims straight into the database through the
 * fixture's db call and read a claim back, plus a blocking sign-in and a widget look-up by object
 * name. The insert helpers return a qint64 id, and claimRow takes addMember's result as member_id,
 * so a member must be added before any claim that refers to it.
 */
#pragma once

// Members, facilities and claims written straight into the table, for the
// claims and bereavement screen tests.
#include "core/auth/sign_in.h"
#include "core/database/app_database.h"
#include "core/members/cover_lifecycle.h"
#include "member_row.h"
#include "ui_fixture.h"

#include <QCoro/QCoroTask>
#include <QSignalSpy>

namespace kavu::test {

// Chooses kAdminPass only for the user "admin" and kOfficerPass for any other name, then blocks
// until the login task finishes; the result is true only when that login reports signedIn.
inline bool signIn(UiFixture& fx, const QString& user)
{
    return QCoro::waitFor(handleLogin(*fx.state, user,
                                      user == QLatin1String("admin") ? kAdminPass : kOfficerPass))
        .signedIn;
}

// Every member made here gets the same total_paid of 135000 and a cover_end_date derived from
// coverStart by coverEndFor; the lambda captures by value, so the arguments are copies inside
// fx.db.
inline qint64 addMember(UiFixture& fx, const QString& id, const QString& status,
                        const QDateTime& coverStart, const QString& name = "Akiiki Mugisa")
{
    return fx.db([=](AppDatabase& db) {
        return db.insert(memberRow(id, coverStart)
                             .set("full_name", name)
                             .set("status", status)
                             .set("total_paid", 135000.0)
                             .set("cover_end_date", coverEndFor(coverStart)));
    });
}

inline qint64 addFacility(UiFixture& fx, const QString& code, const QString& name,
                          bool active = true)
{
    return fx.db([=](AppDatabase& db) {
        return db.insert(ChangeSet(Facility::table())
                             .set("facility_code", code)
                             .set("name", name)
                             .set("district", "Kabarole")
                             .set("facility_type", "HOSPITAL")
                             .set("is_active", active));
    });
}

// Builds the row without writing it, so a test can chain further set calls such as diagnosis or
// amount_approved before handing it to addClaim; service_date and submitted_at both take
// submittedAt.
inline ChangeSet claimRow(const QString& ref, qint64 member, const QString& type,
                          const QString& status, double amount, const QDateTime& submittedAt)
{
    return ChangeSet(Claim::table())
        .set("claim_ref", ref)
        .set("member_id", member)
        .set("claim_type", type)
        .set("status", status)
        .set("amount_claimed", amount)
        .set("submitted_by", "Scheme Officer")
        .set("service_date", submittedAt)
        .set("submitted_at", submittedAt);
}

inline qint64 addClaim(UiFixture& fx, const ChangeSet& row)
{
    return fx.db([=](AppDatabase& db) { return db.insert(row); });
}

// Expects a claim with this id to exist, since the first selected row is taken with at(0).
inline Claim storedClaim(UiFixture& fx, qint64 id)
{
    return fx.db([=](AppDatabase& db) {
        return db.select<Claim>(QStringLiteral("WHERE id = ?"), {id}).at(0);
    });
}

// Searches w and its descendants by object name; the result is null when no child of type T has
// that name.
template <typename T> T* child(QWidget* w, const char* name)
{
    return w->findChild<T*>(QString::fromLatin1(name));
}

}  // namespace kavu::test
