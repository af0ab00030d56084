#pragma once

#include "core/database/records.h"

#include <QList>
#include <QSet>
#include <QStringList>
#include <optional>
#include <vector>

namespace kavu {

class AppDatabase;

struct NewDependant {
    QString name;
    QString relationship;        // empty: "CHILD"
    std::optional<qint64> id{};  // the stored dependant this entry edits, when the form knows it
};

// What the member form hands over. Empty optional texts are stored as NULL.
struct MemberDetails {
    QString fullName;
    QString phone;
    QString nationalId;
    QString district;
    QString village;
    QString tier;
    QString beneficiaryName;
    QString beneficiaryPhone;
    QString beneficiaryRelation;
    QDateTime coverStartDate;
    std::optional<QString> groupId;
    QList<NewDependant> dependants;
};

// What the members list shows of a member. The list is re-read whole after
// every change to the table, so it carries only these columns, and the cover
// end as Unix seconds: turning 100,000 instants into local date-times costs
// more than reading them.
struct MemberListRow {
    qint64 id = 0;
    QString memberId;
    QString fullName;
    QString district;
    QString tier;
    QString status;
    double totalPaid = 0;
    double annualContribution = 0;
    qint64 coverEndSecs = 0;
    // The lower-cased name and identifier that the search matches, made while
    // the row is read (on the database thread), not while a keystroke waits.
    QString searchKey;
    // The phone as phoneSearchKey writes it, and the national ID as
    // nationalIdSearchKey does, for the other two kinds of search.
    QString phoneKey;
    QString nationalIdKey;
};

// Every member in table order, as the members list needs it.
std::vector<MemberListRow> getMemberListRows(AppDatabase& db);

// "KAVU-<year>-<number>": one above the highest number of this year, at least
// four digits; a last piece that is not a number counts as 0.
QString generateMemberId(AppDatabase& db);

std::vector<Member> getAllMembers(AppDatabase& db);
std::optional<Member> getMemberById(AppDatabase& db, qint64 id);
// The members with these row ids, in row id order; ids without a row are left
// out. For lists that show a few rows of another table with their members.
std::vector<Member> getMembersByIds(AppDatabase& db, const QList<qint64>& ids);
std::optional<Member> getMemberByMemberId(AppDatabase& db, const QString& memberId);
qint64 insertMember(AppDatabase& db, const ChangeSet& member);
// Replaces every column of the row with the member's values.
bool updateMember(AppDatabase& db, const Member& member);
std::vector<Dependant> getDependantsForMember(AppDatabase& db, qint64 memberRowId);

// Registers a new member in status PENDING with its dependants (one
// transaction), then writes the audit entry. Returns the new identifier.
QString registerMember(AppDatabase& db, const MemberDetails& details);

// "Not duplicates" marks on groups of possible duplicates live in the audit
// trail, which every desktop receives: one entry per mark, naming the group's
// row ids ("[ids:12,45]") and member IDs. Not in scheme_settings, which peers
// built before this existed send back and forth whole.
inline constexpr const char* kNotDuplicatesAction = "NOT_DUPLICATES";
void markNotDuplicates(AppDatabase& db, const std::vector<qint64>& rowIds,
                       const QStringList& memberIds, const QString& by);
// The group keys ("12,45") marked so far.
QSet<QString> dismissedDuplicateGroups(AppDatabase& db);

// Applies the member form's edit in one transaction; status, payments and
// identifiers are kept. Dependants are edited in place, so their ids (which
// claims and other desktops hold) survive: an entry keeps the stored
// dependant with its id (the form passes it), else the first one of the same
// name. Nothing is matched by position: a dependant removed and another added
// in its place are two people, and the first one's claims must not move to
// the second. Stored dependants left over are deleted, others inserted. Blank
// names are dropped.
// Returns the updated row.
Member saveMemberEdit(AppDatabase& db, qint64 memberRowId, const MemberDetails& details);

}  // namespace kavu
