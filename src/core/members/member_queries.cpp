/*
 * Reads and writes member rows and their dependants, and records and reads the marks that set
 * duplicate groups aside. Registration and editing validate the details first. They then write the
 * member and its dependants, plus the audit entry for a registration, inside one transaction.
 * Editing reconciles the form's dependants with the stored ones through matchDependants and
 * saveDependants. The not-duplicates marks are audit log entries whose description ends in the
 * group's sorted row ids, which dismissedDuplicateGroups reads back as keys.
 */
#include "core/members/member_queries.h"

#include "core/app_error.h"
#include "core/database/app_database.h"
#include "core/database/sequence_numbers.h"
#include "core/database/sync_bookkeeping.h"
#include "core/members/cover_lifecycle.h"
#include "core/members/member_validation.h"
#include "core/members/member_vocabulary.h"

#include <QRegularExpression>
#include <algorithm>
#include <vector>

namespace kavu {

namespace {

QVariant textOrNull(const QString& text)
{
    // Empty text is stored as SQL NULL, so the optional columns hold no empty strings.
    return text.isEmpty() ? QVariant() : QVariant(text);
}

QString relationshipOf(const NewDependant& dep)
{
    return dep.relationship.isEmpty() ? kDefaultDependantRelationship : dep.relationship;
}

// For each entry, the index of the stored dependant it edits, or -1 for a new
// one. Each stored dependant is edited by one entry at most.
std::vector<int> matchDependants(const std::vector<Dependant>& stored,
                                 const QList<NewDependant>& entries)
{
    // Works in two passes. First, entries with an id claim the stored row with that id. Then the
    // rest claim the first untaken row whose trimmed name is equal, ignoring case. Example: stored
    // 5 "John" and 6 "Mary", with entries "mary" (no id) and "John" (id 5). The first pass pairs
    // "John" with 5 and the second pairs "mary" with 6. An id that no stored row has falls back to
    // the name.
    std::vector<int> match(size_t(entries.size()), -1);
    std::vector<bool> taken(stored.size(), false);
    auto claim = [&](qsizetype entry, auto&& fits) {
        for (size_t s = 0; s < stored.size(); ++s) {
            if (!taken[s] && fits(s)) {
                taken[s] = true;
                match[size_t(entry)] = int(s);
                return;
            }
        }
    };
    for (qsizetype e = 0; e < entries.size(); ++e) {
        if (entries[e].id)
            claim(e, [&](size_t s) { return stored[s].id == *entries[e].id; });
    }
    for (qsizetype e = 0; e < entries.size(); ++e) {
        if (match[size_t(e)] < 0)
            claim(e, [&](size_t s) {
                return stored[s].fullName.trimmed().compare(entries[e].name, Qt::CaseInsensitive) ==
                       0;
            });
    }
    return match;
}

// Writes the form's dependants over the stored ones, keeping the ids of those
// that stay. A removed dependant that the server may hold leaves a tombstone,
// so the delete reaches the other desktops instead of the row coming back.
void saveDependants(AppDatabase& db, qint64 memberRowId, const QList<NewDependant>& form)
{
    QList<NewDependant> entries;
    for (const NewDependant& dep : form) {
        // Entries with a blank name are dropped, and names are trimmed here so that matching and
        // the unchanged check see the trimmed text.
        if (!dep.name.trimmed().isEmpty())
            entries.append({dep.name.trimmed(), dep.relationship, dep.id});
    }
    const std::vector<Dependant> stored = getDependantsForMember(db, memberRowId);
    const std::vector<int> match = matchDependants(stored, entries);
    std::vector<bool> kept(stored.size(), false);
    for (qsizetype e = 0; e < entries.size(); ++e) {
        const NewDependant& dep = entries[e];
        const int s = match[size_t(e)];
        if (s < 0) {
            db.insert(ChangeSet(Dependant::table())
                          .set(QStringLiteral("member_id"), memberRowId)
                          .set(QStringLiteral("full_name"), dep.name)
                          .set(QStringLiteral("relationship"), relationshipOf(dep))
                          .set(QStringLiteral("updated_at"), db.now()));
            continue;
        }
        kept[size_t(s)] = true;
        const Dependant& old = stored[size_t(s)];
        // Skipping an unchanged row also leaves its updated_at as it was.
        if (old.fullName == dep.name && old.relationship == relationshipOf(dep))
            continue;  // unchanged: not sent again
        db.updateWhere(ChangeSet(Dependant::table())
                           .set(QStringLiteral("full_name"), dep.name)
                           .set(QStringLiteral("relationship"), relationshipOf(dep))
                           .set(QStringLiteral("updated_at"), db.now()),
                       QStringLiteral("id = ?"), {old.id});
    }
    for (size_t s = 0; s < stored.size(); ++s) {
        if (kept[s])
            continue;
        // The tombstone is written before the row is deleted, and only for a row that
        // mayBeOnServer reports; any other row is just deleted.
        if (mayBeOnServer(db, stored[s].id, stored[s].syncedAt.has_value()))
            recordTombstone(db, Dependant::table().name, stored[s].id);
        db.deleteWhere(Dependant::table(), QStringLiteral("id = ?"), {stored[s].id});
    }
}

constexpr int kMemberIdDigits = 4;

QString memberIdPrefix(AppDatabase& db)
{
    // The prefix carries the current local year, zero-padded to four digits.
    return QStringLiteral("KAVU-%1-")
        .arg(db.now().toLocalTime().date().year(), 4, 10, QLatin1Char('0'));
}

}  // namespace

QString generateMemberId(AppDatabase& db)
{
    const QString prefix = memberIdPrefix(db);
    return sequenceText(prefix, peekBusinessNumber(db, memberIdSequence(), prefix).number,
                        kMemberIdDigits);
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
    // Sorting and removing repeats returns each member once, and the whole result is in id order
    // because the chunks follow each other in ascending order. An empty list runs no query, and
    // ids with no row are simply absent.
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
    // The change set comes from the whole Member, so callers start from the stored row, as
    // saveMemberEdit does.
    return db.replace(member.toChangeSet());
}

std::vector<Dependant> getDependantsForMember(AppDatabase& db, qint64 memberRowId)
{
    return db.select<Dependant>(QStringLiteral("WHERE member_id = ? ORDER BY id"), {memberRowId});
}

QString registerMember(AppDatabase& db, const MemberDetails& d)
{
    // Validation throws before the transaction starts, so invalid details take no number.
    validateMemberDetails(d);
    // The identifier, the rows and the audit entry are one unit: a failure
    // leaves none of them, so a retry cannot register the member twice.
    auto tx = db.transaction();
    const QString memberId =
        takeBusinessNumberText(db, memberIdSequence(), memberIdPrefix(db), kMemberIdDigits);
    // A new member starts pending, with nothing paid and cover not activated. Its cover end comes
    // from coverEndFor and its annual amount from the tier.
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
    // Dependants here are inserted as given; an empty relationship gets the default one.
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
    // Validation runs before the transaction opens. The stored row is read inside the transaction,
    // so the edit starts from the current values.
    auto tx = db.transaction();
    std::optional<Member> stored = getMemberById(db, memberRowId);
    if (!stored)
        throw AppError(QStringLiteral("Member not found."));
    // Starting from the stored row keeps the fields the form does not carry, such as the status
    // and the total paid.
    Member m = *stored;
    auto optionalText = [](const QString& text) {
        const QString t = text.trimmed();
        return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
    };
    m.fullName = d.fullName.trimmed();
    // Optional fields that are blank after trimming become empty optionals.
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

    // Dependants are saved in the same transaction, so a failure there also leaves the member row
    // unchanged.
    saveDependants(db, memberRowId, d.dependants);
    tx->commit();
    // Read back so the caller holds what is stored (whole seconds, local time).
    return *getMemberById(db, memberRowId);
}

void markNotDuplicates(AppDatabase& db, const std::vector<qint64>& rowIds,
                       const QStringList& memberIds, const QString& by)
{
    // Fewer than two ids throw before anything is written.
    if (rowIds.size() < 2)
        throw AppError(QStringLiteral("A group of possible duplicates has two members or more."));
    std::vector<qint64> sorted = rowIds;
    // Sorting the ids makes the recorded list equal to DuplicateGroup::key for the same members,
    // as in "[ids:12,45]".
    std::sort(sorted.begin(), sorted.end());
    QStringList ids;
    for (qint64 id : sorted)
        ids << QString::number(id);
    db.logAction(by, QLatin1String(kNotDuplicatesAction), QStringLiteral("MEMBERS"),
                 QStringLiteral("Marked as not duplicates: %1 [ids:%2]")
                     .arg(memberIds.join(QStringLiteral(", ")), ids.join(QLatin1Char(','))));
}

QSet<QString> dismissedDuplicateGroups(AppDatabase& db)
{
    // The pattern is anchored at the end of the description and compiled once. Entries without a
    // trailing id list are ignored.
    static const QRegularExpression ids(QStringLiteral("\\[ids:([0-9,]+)\\]$"));
    QSet<QString> keys;
    SqliteStatement st(db.connection().handle(),
                       QStringLiteral("SELECT description FROM audit_logs WHERE action = ?"));
    st.bindAll({QLatin1String(kNotDuplicatesAction)});
    while (st.step()) {
        const QRegularExpressionMatch m = ids.match(st.text(0));
        if (m.hasMatch())
            keys.insert(m.captured(1));
    }
    return keys;
}

}  // namespace kavu
