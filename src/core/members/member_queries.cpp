#include "core/members/member_queries.h"

#include "core/app_error.h"
#include "core/database/app_database.h"
#include "core/database/sequence_numbers.h"
#include "core/members/cover_lifecycle.h"
#include "core/members/member_validation.h"
#include "core/members/member_vocabulary.h"

#include <algorithm>

namespace kavu {

namespace {

QVariant textOrNull(const QString& text)
{
    return text.isEmpty() ? QVariant() : QVariant(text);
}

}  // namespace

QString generateMemberId(AppDatabase& db)
{
    const QString prefix = QStringLiteral("KAVU-%1-")
                               .arg(db.now().toLocalTime().date().year(), 4, 10, QLatin1Char('0'));
    return sequenceText(prefix, memberIdSequence().next(db, prefix), 4);
}

std::vector<Member> getAllMembers(AppDatabase& db)
{
    return db.select<Member>(QStringLiteral("ORDER BY id"));
}

std::optional<Member> getMemberById(AppDatabase& db, qint64 id)
{
    return db.selectOne<Member>(QStringLiteral("WHERE id = ?"), {id});
}

std::vector<Member> getMembersByIds(AppDatabase& db, const QList<qint64>& ids)
{
    // In chunks, well below SQLite's limit on bound values.
    constexpr qsizetype kChunk = 500;
    QList<qint64> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    std::vector<Member> members;
    for (qsizetype from = 0; from < sorted.size(); from += kChunk) {
        const QList<qint64> chunk = sorted.mid(from, kChunk);
        QStringList marks;
        QVariantList binds;
        for (qint64 id : chunk) {
            marks << QStringLiteral("?");
            binds << id;
        }
        auto rows = db.select<Member>(
            QStringLiteral("WHERE id IN (%1) ORDER BY id").arg(marks.join(QLatin1Char(','))),
            binds);
        std::move(rows.begin(), rows.end(), std::back_inserter(members));
    }
    return members;
}

std::optional<Member> getMemberByMemberId(AppDatabase& db, const QString& memberId)
{
    return db.selectOne<Member>(QStringLiteral("WHERE member_id = ?"), {memberId});
}

qint64 insertMember(AppDatabase& db, const ChangeSet& member)
{
    return db.insert(member);
}

bool updateMember(AppDatabase& db, const Member& member)
{
    return db.replace(member.toChangeSet());
}

std::vector<Dependant> getDependantsForMember(AppDatabase& db, qint64 memberRowId)
{
    return db.select<Dependant>(QStringLiteral("WHERE member_id = ? ORDER BY id"), {memberRowId});
}

QString registerMember(AppDatabase& db, const MemberDetails& d)
{
    validateMemberDetails(d);
    // The identifier, the rows and the audit entry are one unit: a failure
    // leaves none of them, so a retry cannot register the member twice.
    auto tx = db.transaction();
    const QString memberId = generateMemberId(db);
    const qint64 rowId = insertMember(
        db,
        ChangeSet(Member::table())
            .set(QStringLiteral("member_id"), memberId)
            .set(QStringLiteral("full_name"), d.fullName)
            .setStored(QStringLiteral("phone"), textOrNull(d.phone))
            .setStored(QStringLiteral("national_id"), textOrNull(d.nationalId))
            .set(QStringLiteral("district"), d.district)
            .setStored(QStringLiteral("village"), textOrNull(d.village))
            .set(QStringLiteral("tier"), d.tier)
            .set(QStringLiteral("status"), MemberStatus::Pending)
            .setStored(QStringLiteral("beneficiary_name"), textOrNull(d.beneficiaryName))
            .setStored(QStringLiteral("beneficiary_phone"), textOrNull(d.beneficiaryPhone))
            .setStored(QStringLiteral("beneficiary_relation"), textOrNull(d.beneficiaryRelation))
            .set(QStringLiteral("cover_start_date"), d.coverStartDate)
            .set(QStringLiteral("cover_end_date"), coverEndFor(d.coverStartDate))
            .set(QStringLiteral("total_paid"), 0.0)
            .set(QStringLiteral("annual_contribution"), tierAnnualContribution(d.tier))
            .set(QStringLiteral("cover_activated"), false)
            .set(QStringLiteral("group_id"), d.groupId));
    for (const NewDependant& dep : d.dependants) {
        db.insert(ChangeSet(Dependant::table())
                      .set(QStringLiteral("member_id"), rowId)
                      .set(QStringLiteral("full_name"), dep.name)
                      .set(QStringLiteral("relationship"), dep.relationship.isEmpty()
                                                               ? kDefaultDependantRelationship
                                                               : dep.relationship));
    }
    db.logAction(
        QStringLiteral("system"), QStringLiteral("CREATE"), QStringLiteral("MEMBERS"),
        QStringLiteral("Registered new member: %1 - %2 (PENDING \u2014 awaiting contribution)")
            .arg(memberId, d.fullName));
    tx->commit();
    return memberId;
}

Member saveMemberEdit(AppDatabase& db, qint64 memberRowId, const MemberDetails& d)
{
    validateMemberDetails(d);
    auto tx = db.transaction();
    std::optional<Member> stored = getMemberById(db, memberRowId);
    if (!stored)
        throw AppError(QStringLiteral("Member not found."));
    Member m = *stored;
    auto optionalText = [](const QString& text) {
        const QString t = text.trimmed();
        return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
    };
    m.fullName = d.fullName.trimmed();
    m.phone = optionalText(d.phone);
    m.nationalId = optionalText(d.nationalId);
    m.village = optionalText(d.village);
    m.district = d.district;
    m.tier = d.tier;
    m.beneficiaryName = d.beneficiaryName.trimmed();
    m.beneficiaryPhone = d.beneficiaryPhone.trimmed();  // an empty phone stays empty text
    m.beneficiaryRelation = d.beneficiaryRelation;
    m.coverStartDate = d.coverStartDate;
    m.coverEndDate = coverEndFor(d.coverStartDate);
    m.annualContribution = tierAnnualContribution(d.tier);
    m.groupId = d.groupId;
    m.updatedAt = db.now();
    updateMember(db, m);

    db.deleteWhere(Dependant::table(), QStringLiteral("member_id = ?"), {memberRowId});
    for (const NewDependant& dep : d.dependants) {
        const QString name = dep.name.trimmed();
        if (name.isEmpty())
            continue;
        db.insert(ChangeSet(Dependant::table())
                      .set(QStringLiteral("member_id"), memberRowId)
                      .set(QStringLiteral("full_name"), name)
                      .set(QStringLiteral("relationship"), dep.relationship.isEmpty()
                                                               ? kDefaultDependantRelationship
                                                               : dep.relationship)
                      .set(QStringLiteral("updated_at"), db.now()));
    }
    tx->commit();
    // Read back so the caller holds what is stored (whole seconds, local time).
    return *getMemberById(db, memberRowId);
}

}  // namespace kavu
