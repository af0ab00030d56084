#include "core/members/member_queries.h"

#include "core/app_error.h"
#include "core/database/app_database.h"
#include "core/members/cover_lifecycle.h"
#include "core/members/member_validation.h"
#include "core/members/member_vocabulary.h"

#include <limits>

namespace kavu {

namespace {

QVariant textOrNull(const QString& text)
{
    return text.isEmpty() ? QVariant() : QVariant(text);
}

// The number that follows "KAVU-<year>-" in an identifier, by the last piece.
qint64 sequenceOf(const QString& memberId)
{
    bool ok = false;
    const qint64 n = memberId.section(QLatin1Char('-'), -1).toLongLong(&ok);
    return ok ? n : 0;
}

}  // namespace

QString generateMemberId(AppDatabase& db)
{
    const QString prefix = QStringLiteral("KAVU-%1-")
                               .arg(db.now().toLocalTime().date().year(), 4, 10, QLatin1Char('0'));
    // Two partial indexes (made with the file) keep this to a few index probes
    // rather than a read of every member: one orders this year's plain numbers
    // by length and value, the other holds the rare odd identifiers. Without
    // them the same statements scan and give the same answer.
    bool any = false;
    qint64 highest = 0;
    SqliteStatement plain(
        db.connection().handle(),
        QStringLiteral("SELECT member_id FROM members WHERE substr(member_id, 1, 10) = ?1 "
                       "AND length(member_id) > 10 AND length(member_id) < ?2 "
                       "AND rtrim(substr(member_id, 11), '0123456789') = '' "
                       "ORDER BY length(member_id) DESC, member_id DESC LIMIT 1"));
    SqliteStatement sameLength(
        db.connection().handle(),
        QStringLiteral("SELECT member_id FROM members WHERE substr(member_id, 1, 10) = ?1 "
                       "AND length(member_id) = ?2 "
                       "AND rtrim(substr(member_id, 11), '0123456789') = ''"));
    // Numbers of one length order as text, so the last one of the longest length
    // is the largest. Shorter lengths are looked at while they could still hold
    // a larger number: leading zeros, or longer numbers too large to read,
    // which count as 0.
    constexpr qsizetype kSafeDigits = 18;  // every 18-digit number fits in 64 bits
    qint64 below = std::numeric_limits<int>::max();
    while (true) {
        plain.reset();
        plain.bindAll({prefix, below});
        if (!plain.step())
            break;
        const QString id = plain.text(0);
        const qsizetype digits = id.size() - prefix.size();
        any = true;
        if (digits > kSafeDigits) {
            // Rare and maybe unreadable: weigh every one of this length.
            sameLength.reset();
            sameLength.bindAll({prefix, id.size()});
            while (sameLength.step())
                highest = std::max(highest, sequenceOf(sameLength.text(0)));
        } else {
            highest = std::max(highest, sequenceOf(id));
        }
        below = id.size();
        const qsizetype shorterDigits = digits - 1;
        if (shorterDigits <= 0)
            break;
        if (shorterDigits <= kSafeDigits) {
            qint64 largestShorter = 1;
            for (qsizetype k = 0; k < shorterDigits; ++k)
                largestShorter *= 10;
            if (largestShorter - 1 <= highest)
                break;
        }
    }
    QString to = prefix;
    to.back() = QChar(u'-' + 1);
    SqliteStatement odd(
        db.connection().handle(),
        QStringLiteral("SELECT member_id FROM members WHERE (length(member_id) <= 10 OR "
                       "rtrim(substr(member_id, 11), '0123456789') <> '') "
                       "AND member_id >= ?1 AND member_id < ?2"));
    odd.bindAll({prefix, to});
    while (odd.step()) {
        any = true;
        highest = std::max(highest, sequenceOf(odd.text(0)));
    }
    if (highest == std::numeric_limits<qint64>::max())
        throw AppError(QStringLiteral("No member number is left for %1.").arg(prefix.chopped(1)));
    const qint64 next = any ? highest + 1 : 1;
    return prefix + QStringLiteral("%1").arg(next, 4, 10, QLatin1Char('0'));
}

std::vector<Member> getAllMembers(AppDatabase& db)
{
    return db.select<Member>(QStringLiteral("ORDER BY id"));
}

std::optional<Member> getMemberById(AppDatabase& db, qint64 id)
{
    return db.selectOne<Member>(QStringLiteral("WHERE id = ?"), {id});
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
