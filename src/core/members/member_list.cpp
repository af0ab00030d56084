/*
 * Builds the in-memory member list rows with precomputed search keys and finds members that may be
 * the same person. readRow turns one row of kListColumns into a MemberListRow. Both the direct
 * read and the worker's row source use readRow, so the two give identical rows. possibleDuplicates
 * checks one form against the list. duplicateGroups joins the whole list into groups with a
 * union-find and drops the groups whose key was dismissed.
 */
#include "core/members/member_list.h"

#include "core/database/app_database.h"
#include "core/sql_row_source.h"

#include <QHash>
#include <algorithm>
#include <functional>

namespace kavu {

namespace {

const char* const kListColumns =
    "SELECT id, member_id, full_name, district, tier, status, total_paid, "
    "annual_contribution, cover_end_date, phone, national_id FROM members";

MemberListRow readRow(const SqliteStatement& st)
{
    // The positions follow the column order of kListColumns, so a change to one needs the same
    // change to the other. A stored cover end that cannot be decoded becomes 0.
    MemberListRow row{st.int64(0), st.text(1), st.text(2),
                      st.text(3),  st.text(4), st.text(5),
                      st.real(6),  st.real(7), decodeSeconds(st.value(8)).value_or(0),
                      {}};
    row.searchKey = memberSearchKey(row.fullName, row.memberId);
    // A null phone or national ID leaves its key empty, and an empty key never matches in
    // possibleDuplicates.
    if (!st.isNull(9))
        row.phoneKey = phoneSearchKey(st.text(9));
    if (!st.isNull(10))
        row.nationalIdKey = nationalIdSearchKey(st.text(10));
    return row;
}
}  // namespace

QString memberSearchKey(const QString& fullName, const QString& memberId)
{
    // The separator cannot be typed, so no query matches across the two.
    return (fullName + QChar(0x1F) + memberId).toLower();
}

QString phoneSearchKey(const QString& phone)
{
    QString key;
    key.reserve(phone.size());
    for (const QChar c : phone) {
        if (c != QLatin1Char(' ') && c != QLatin1Char('-'))
            key += c;
    }
    // Only the first matching prefix is removed, and "+256" is tried before "256" so the plus is
    // not left behind. "+256 0772" becomes "0772", keeping its zero.
    for (const QLatin1String prefix :
         {QLatin1String("+256"), QLatin1String("256"), QLatin1String("0")}) {
        if (key.startsWith(prefix)) {
            key.remove(0, prefix.size());
            break;
        }
    }
    return key.toLower();
}

QString nationalIdSearchKey(const QString& nationalId)
{
    QString key = nationalId.toLower();
    key.remove(QLatin1Char(' '));
    return key;
}

namespace {

// Whether `stored` reads as `wanted` (already simplified and lower-cased)
// without case and surplus spaces; compared in place, with no copy, as the
// check runs over every member at each keystroke.
bool sameNameLoosely(const QString& stored, const QString& wanted)
{
    // A run of spaces in stored becomes one pending space, and that space is used only when a
    // further character follows. Leading and trailing spaces are therefore ignored: "  Jane   Doe
    // " matches "jane doe".
    qsizetype w = 0;
    bool pendingSpace = false;
    for (const QChar c : stored) {
        if (c.isSpace()) {
            pendingSpace = w > 0;
            continue;
        }
        if (pendingSpace) {
            if (w >= wanted.size() || wanted.at(w) != QLatin1Char(' '))
                return false;
            ++w;
            pendingSpace = false;
        }
        if (w >= wanted.size() || wanted.at(w) != c.toLower())
            return false;
        ++w;
    }
    return w == wanted.size();
}

}  // namespace

std::vector<DuplicateCandidate> possibleDuplicates(const MemberList& members,
                                                   const QString& fullName, const QString& phone,
                                                   const QString& nationalId,
                                                   std::optional<qint64> exclude)
{
    const QString idKey = nationalIdSearchKey(nationalId);
    const QString phoneKey = phoneSearchKey(phone);
    const QString name = fullName.simplified().toLower();
    std::vector<DuplicateCandidate> found;
    for (int i = 0; i < members.size(); ++i) {
        const MemberListRow& row = members.at(i);
        if (exclude && row.id == *exclude)
            continue;
        // An empty national ID or phone key matches nothing, so members without one are not all
        // paired with each other.
        const bool sameId = !idKey.isEmpty() && row.nationalIdKey == idKey;
        // The name is compared only for a phone that matched: a keystroke
        // stays a string comparison per member.
        const bool sameNameAndPhone = !phoneKey.isEmpty() && !name.isEmpty() &&
                                      row.phoneKey == phoneKey &&
                                      sameNameLoosely(row.fullName, name);
        if (sameId || sameNameAndPhone)
            found.push_back({row.id, row.memberId, row.fullName, row.status});
    }
    return found;
}

QString DuplicateGroup::key() const
{
    // The key lists the ids in the order of members. duplicateGroups sorts them by row id first,
    // which matches the sorted ids that markNotDuplicates records. A group that gains a member
    // gets a new key, so an older dismissal no longer hides it.
    QStringList ids;
    for (const DuplicateCandidate& m : members)
        ids << QString::number(m.rowId);
    return ids.join(QLatin1Char(','));
}

std::vector<DuplicateGroup> duplicateGroups(const MemberList& members,
                                            const QSet<QString>& dismissed)
{
    // Rows that share a national ID, or a name and phone, are joined; a row
    // in both kinds of pair joins the two groups.
    const int n = members.size();
    std::vector<int> parent(static_cast<size_t>(n), 0);
    for (int i = 0; i < n; ++i)
        parent[size_t(i)] = i;
    // Finds a set's root with path halving: each step points a row at its grandparent, so later
    // lookups are shorter.
    const std::function<int(int)> root = [&](int i) {
        while (parent[size_t(i)] != i)
            i = parent[size_t(i)] = parent[size_t(parent[size_t(i)])];
        return i;
    };
    QHash<QString, int> firstById, firstByNameAndPhone;
    std::vector<QString> nameAndPhone(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const MemberListRow& row = members.at(i);
        if (!row.phoneKey.isEmpty())
            nameAndPhone[size_t(i)] =
                row.phoneKey + QChar(0x1F) + row.fullName.simplified().toLower();
        // The first row with a key is remembered, and each later row with that key joins its root
        // to the first row's root. Example: rows 0 and 2 share an ID and rows 2 and 5 share a name
        // and phone, so all three end under one root.
        const auto join = [&](QHash<QString, int>& seen, const QString& key) {
            if (key.isEmpty())
                return;
            const auto it = seen.constFind(key);
            if (it == seen.constEnd())
                seen.insert(key, i);
            else
                parent[size_t(root(i))] = root(*it);
        };
        join(firstById, row.nationalIdKey);
        join(firstByNameAndPhone, nameAndPhone[size_t(i)]);
    }
    // Most members are in no group: only rows whose root has company get one.
    std::vector<int> company(static_cast<size_t>(n), 0);
    for (int i = 0; i < n; ++i)
        ++company[size_t(root(i))];
    QHash<int, DuplicateGroup> byRoot;
    for (int i = 0; i < n; ++i) {
        const int r = root(i);
        if (company[size_t(r)] < 2)
            continue;
        const MemberListRow& row = members.at(i);
        DuplicateGroup& g = byRoot[r];
        g.members.push_back({row.id, row.memberId, row.fullName, row.status});
        // A later member of a group with an earlier one under the same key.
        const auto sharesWithEarlier = [&](const QHash<QString, int>& seen, const QString& key) {
            const auto it = seen.constFind(key);
            return !key.isEmpty() && it != seen.constEnd() && *it != i;
        };
        g.sameNationalId = g.sameNationalId || sharesWithEarlier(firstById, row.nationalIdKey);
        g.sameNameAndPhone =
            g.sameNameAndPhone || sharesWithEarlier(firstByNameAndPhone, nameAndPhone[size_t(i)]);
    }
    std::vector<DuplicateGroup> groups;
    // byRoot iterates in hash order, which is why the groups are sorted by their first row id at
    // the end.
    for (DuplicateGroup& g : byRoot) {
        std::sort(g.members.begin(), g.members.end(),
                  [](const DuplicateCandidate& a, const DuplicateCandidate& b) {
                      return a.rowId < b.rowId;
                  });
        if (!dismissed.contains(g.key()))
            groups.push_back(std::move(g));
    }
    std::sort(groups.begin(), groups.end(), [](const DuplicateGroup& a, const DuplicateGroup& b) {
        return a.members.front().rowId < b.members.front().rowId;
    });
    return groups;
}

// Reads the whole table at once, with the same columns and readRow that memberListSource uses.
std::vector<MemberListRow> getMemberListRows(AppDatabase& db)
{
    std::vector<MemberListRow> rows;
    SqliteStatement st(db.connection().handle(),
                       QLatin1String(kListColumns) + QStringLiteral(" ORDER BY id"));
    while (st.step())
        rows.push_back(readRow(st));
    return rows;
}

DbWorker::RowSource<MemberListRow> memberListSource()
{
    return sqlRowSource<MemberListRow>(QStringLiteral("members"), QLatin1String(kListColumns),
                                       QStringLiteral("ORDER BY id"), &readRow);
}

std::unique_ptr<MemberList> makeMemberList(DbWorker& db, QObject* parent)
{
    return std::make_unique<MemberList>(
        db, memberListSource(),
        [](const MemberListRow& a, const MemberListRow& b) { return a.id < b.id; }, parent);
}

}  // namespace kavu
