#pragma once

#include "core/members/member_queries.h"
#include "core/row_list.h"

#include <QSet>

namespace kavu {

// Every member as the members list shows it, in table order, kept up to date
// row by row after registrations, edits, payments and maintenance.
using MemberList = RowList<MemberListRow>;

QString memberSearchKey(const QString& fullName, const QString& memberId);
// A phone number as the search compares it: without spaces, dashes and a
// leading country code or trunk zero ("+256 772-123 456", "256772123456" and
// "0772 123456" all give "772123456"). Applied to the stored number and to
// what is typed.
QString phoneSearchKey(const QString& phone);
// A national ID without spaces, in lower case.
QString nationalIdSearchKey(const QString& nationalId);

// A member the one being registered or edited may already be.
struct DuplicateCandidate {
    qint64 rowId = 0;
    QString memberId;
    QString fullName;
    QString status;
};
// The members whose national ID matches `nationalId`, or whose full name and
// phone both match (names without case and surplus spaces, phones as
// phoneSearchKey writes them); never `exclude`, the member under edit. Runs
// over the list already in memory, so it costs no query and no index.
std::vector<DuplicateCandidate> possibleDuplicates(const MemberList& members,
                                                   const QString& fullName, const QString& phone,
                                                   const QString& nationalId,
                                                   std::optional<qint64> exclude);

// Members that may be one person registered more than once, by the same rules
// as possibleDuplicates, including rows that came from other desktops. Groups
// that share a member are one group.
struct DuplicateGroup {
    std::vector<DuplicateCandidate> members;  // in row id order
    // Which rules joined it: two of its members share a national ID; two
    // share a name and phone.
    bool sameNationalId = false;
    bool sameNameAndPhone = false;
    // "12,45": the row ids, the way a "not duplicates" mark names the group.
    QString key() const;
};
// Every group of two or more, oldest first member first, leaving out the groups
// whose key is in `dismissed`.
std::vector<DuplicateGroup> duplicateGroups(const MemberList& members,
                                            const QSet<QString>& dismissed);

// Where the members list reads its rows: the first batch small, so the screen
// shows before the rest of a large table is read.
DbWorker::RowSource<MemberListRow> memberListSource();
std::unique_ptr<MemberList> makeMemberList(DbWorker& db, QObject* parent = nullptr);

}  // namespace kavu
