#include "core/database/sync_bookkeeping.h"

#include "core/app_error.h"
#include "core/database/app_database.h"
#include "core/database/change_tracking.h"
#include "core/database/sequence_numbers.h"
#include "core/database/sqlite.h"

#include <QRandomGenerator>
#include <QStringList>
#include <algorithm>

namespace kavu {

namespace {

// Exactly the tables of the bookkeeping; created on every opening so that a
// side file lost or made by an older version is completed, never changed.
const char* const kSideTables[] = {
    "CREATE TABLE IF NOT EXISTS sync.device (id INTEGER PRIMARY KEY CHECK (id = 1), "
    "number INTEGER NOT NULL, confirmed INTEGER NOT NULL DEFAULT 0)",
    "CREATE TABLE IF NOT EXISTS sync.id_counters (table_name TEXT PRIMARY KEY, "
    "next_local INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS sync.number_leases (series TEXT NOT NULL, "
    "next_number INTEGER NOT NULL, last_number INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS sync.provisional_numbers (table_name TEXT NOT NULL, "
    "column_name TEXT NOT NULL, value TEXT NOT NULL, PRIMARY KEY (table_name, column_name, value))",
    "CREATE TABLE IF NOT EXISTS sync.tombstones (table_name TEXT NOT NULL, row_id INTEGER NOT NULL, "
    "deleted_at INTEGER NOT NULL, synced_at INTEGER, PRIMARY KEY (table_name, row_id))",
    "CREATE TABLE IF NOT EXISTS sync.conflicts (id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "table_name TEXT NOT NULL, row_id INTEGER NOT NULL, kind TEXT NOT NULL, local_row TEXT, "
    "remote_row TEXT, detected_at INTEGER NOT NULL, resolved_at INTEGER, resolution TEXT)",
    "CREATE TABLE IF NOT EXISTS sync.waiting_rows (table_name TEXT NOT NULL, "
    "row_id INTEGER NOT NULL, body TEXT NOT NULL, PRIMARY KEY (table_name, row_id))",
    "CREATE TABLE IF NOT EXISTS sync.state (key TEXT PRIMARY KEY, value TEXT)",
};

// Parents before children, so a child's reference is moved after its parent
// has its new id; the order of the rows' new ids follows the old ones.
const QStringList kBlockTables = {
    QStringLiteral("members"),       QStringLiteral("facilities"), QStringLiteral("dependants"),
    QStringLiteral("contributions"), QStringLiteral("claims"),     QStringLiteral("audit_logs"),
};

struct Reference {
    const char* table;
    const char* column;
    const char* parent;
};
constexpr Reference kReferences[] = {
    {"dependants", "member_id", "members"},  {"contributions", "member_id", "members"},
    {"claims", "member_id", "members"},      {"claims", "facility_id", "facilities"},
    {"claims", "dependant_id", "dependants"},
};

// The five seeded facilities are the same rows with the same ids on every
// desktop; moving them would make every desktop's copy a different facility.
const QString kSeededFacility =
    QStringLiteral("(id BETWEEN 1 AND 5 AND facility_code = printf('FAC-%03d', id))");

qint64 blockStart(qint64 number)
{
    return number * kIdBlockSize;
}

// The block's next counter: the stored one, but never at or below an id
// already in the block (a row pulled back from the server after a lost
// side file, say).
qint64 counterFloor(AppDatabase& db, const QString& table, qint64 start)
{
    const QVariant stored = db.scalar(
        QStringLiteral("SELECT next_local FROM sync.id_counters WHERE table_name = ?"), {table});
    const QVariant highest =
        db.scalar(QStringLiteral("SELECT max(id) FROM %1 WHERE id > ? AND id < ?")
                      .arg(quoteIdentifier(table)),
                  {start, start + kIdBlockSize});
    qint64 next = stored.isNull() ? 1 : std::max<qint64>(1, stored.toLongLong());
    if (!highest.isNull())
        next = std::max(next, highest.toLongLong() - start + 1);
    return next;
}

void storeCounter(AppDatabase& db, const QString& table, qint64 next)
{
    db.execRaw(QStringLiteral("INSERT INTO sync.id_counters (table_name, next_local) VALUES (?, ?) "
                              "ON CONFLICT (table_name) DO UPDATE SET next_local = excluded.next_local"),
               {table, next});
}

[[noreturn]] void blockFull(const QString& table)
{
    throw AppError(QStringLiteral("No id is left in this desktop's block for %1.").arg(table));
}

struct Moved {
    QString table;
    qint64 count = 0;
    qint64 oldFirst = 0, oldLast = 0, newFirst = 0, newLast = 0;
};

// Gives the table's never-synced rows outside the block the next ids of the
// block, in their old order, and notes the pairs in temp.renumbered for the
// references.
Moved moveRows(AppDatabase& db, const QString& table, qint64 start)
{
    const qint64 counter = counterFloor(db, table, start);
    QString condition =
        QStringLiteral("synced_at IS NULL AND (id <= ?2 OR id >= ?3)");
    if (table == QLatin1String("facilities"))
        condition += QStringLiteral(" AND NOT ") + kSeededFacility;
    db.execRaw(QStringLiteral("INSERT INTO temp.renumbered (table_name, old_id, new_id) "
                              "SELECT ?1, id, ?4 + row_number() OVER (ORDER BY id) FROM %1 WHERE %2")
                   .arg(quoteIdentifier(table), condition),
               {table, start, start + kIdBlockSize, start + counter - 1});
    Moved m;
    m.table = table;
    SqliteStatement st(db.connection().handle(),
                       QStringLiteral("SELECT count(*), min(old_id), max(old_id), min(new_id), "
                                      "max(new_id) FROM temp.renumbered WHERE table_name = ?"));
    st.bindAll({table});
    st.step();
    m.count = st.int64(0);
    if (m.count == 0)
        return m;
    m.oldFirst = st.int64(1);
    m.oldLast = st.int64(2);
    m.newFirst = st.int64(3);
    m.newLast = st.int64(4);
    if (m.newLast >= start + kIdBlockSize)
        blockFull(table);
    // Old ids lie outside the block and new ones above every id in it, so
    // one statement can move them all without a passing clash.
    db.execRaw(QStringLiteral("UPDATE %1 AS t SET id = r.new_id FROM temp.renumbered AS r "
                              "WHERE r.table_name = ? AND r.old_id = t.id")
                   .arg(quoteIdentifier(table)),
               {table});
    storeCounter(db, table, counter + m.count);
    db.markChanged(table);
    return m;
}

// A row that was synced but points at a moved row must travel again: the
// server still holds the old reference.
void followReferences(AppDatabase& db, qint64 nowSecs)
{
    for (const Reference& ref : kReferences) {
        const QString table = QString::fromLatin1(ref.table);
        const QString column = QString::fromLatin1(ref.column);
        db.execRaw(
            QStringLiteral("UPDATE %1 AS t SET %2 = r.new_id, updated_at = CASE WHEN "
                           "t.synced_at IS NULL THEN t.updated_at ELSE max(?2, t.updated_at + 1) "
                           "END FROM temp.renumbered AS r WHERE r.table_name = ?1 AND r.old_id = "
                           "t.%2")
                .arg(quoteIdentifier(table), quoteIdentifier(column)),
            {QString::fromLatin1(ref.parent), nowSecs});
        db.markChanged(table);
    }
}

QString rangeText(qint64 first, qint64 last)
{
    return first == last ? QString::number(first) : QStringLiteral("%1-%2").arg(first).arg(last);
}

QString renumberDescription(qint64 number, const QList<Moved>& moved)
{
    QStringList parts;
    for (const Moved& m : moved)
        parts << QStringLiteral("%1 %2 to %3 (%4 %5)")
                     .arg(m.table, rangeText(m.oldFirst, m.oldLast),
                          rangeText(m.newFirst, m.newLast))
                     .arg(m.count)
                     .arg(m.count == 1 ? QStringLiteral("row") : QStringLiteral("rows"));
    return QStringLiteral("Renumbered unsynced rows into the id block of device %1: %2")
        .arg(number)
        .arg(parts.join(QStringLiteral("; ")));
}

// The texts a number could be written as: zero-padded to any width up to the
// 18 digits every number of 64 bits fits in. A number is in use when one of
// them is, whatever the padding of the row that holds it.
QVariantList writtenForms(const QString& prefix, qint64 number)
{
    QVariantList forms;
    const int digits = int(QString::number(number).size());
    for (int width = digits; width <= std::max(digits, 18); ++width)
        forms << sequenceText(prefix, number, width);
    return forms;
}

bool inUse(AppDatabase& db, const SequenceColumn& column, const QString& prefix, qint64 number)
{
    const QVariantList forms = writtenForms(prefix, number);
    QStringList marks;
    for (qsizetype i = 0; i < forms.size(); ++i)
        marks << QStringLiteral("?");
    return !db.scalar(QStringLiteral("SELECT 1 FROM %1 WHERE %2 IN (%3) LIMIT 1")
                          .arg(quoteIdentifier(column.table), quoteIdentifier(column.column),
                               marks.join(QLatin1Char(','))),
                      forms)
                .isNull();
}

// The leases of a series are used oldest number first; a leased number that a
// pulled row already holds is passed over. With `take` the lease moves on past
// the number (and past a lease found used up); without, nothing is written.
std::optional<qint64> leasedNumber(AppDatabase& db, const SequenceColumn& column,
                                   const QString& prefix, bool take)
{
    SqliteStatement leases(db.connection().handle(),
                           QStringLiteral("SELECT rowid, next_number, last_number FROM "
                                          "sync.number_leases WHERE series = ? AND next_number <= "
                                          "last_number"));
    leases.bindAll({prefix});
    struct Lease {
        qint64 rowid, next, last;
    };
    std::vector<Lease> open;
    while (leases.step())
        open.push_back({leases.int64(0), leases.int64(1), leases.int64(2)});
    // A few open leases at most: sorted here rather than by a sort in SQL.
    std::sort(open.begin(), open.end(),
              [](const Lease& a, const Lease& b) { return a.next < b.next; });
    for (const Lease& lease : open) {
        qint64 n = std::max<qint64>(lease.next, 1);
        while (n <= lease.last && inUse(db, column, prefix, n))
            ++n;
        if (take) {
            db.execRaw(QStringLiteral("UPDATE sync.number_leases SET next_number = ? WHERE rowid = ?"),
                       {std::min(n, lease.last) + 1, lease.rowid});
        }
        if (n <= lease.last)
            return n;
    }
    return std::nullopt;
}

NextNumber chooseNumber(AppDatabase& db, const SequenceColumn& column, const QString& prefix,
                        bool take)
{
    if (std::optional<qint64> leased = leasedNumber(db, column, prefix, take))
        return {*leased, false};
    // Offline and out of leased numbers: an officer is never kept waiting for
    // the network, so the number is made here and marked as one another
    // desktop may also make.
    return {column.next(db, prefix), deviceNumber(db).has_value()};
}

}  // namespace

const QStringList& syncTables()
{
    static const QStringList tables = {
        QStringLiteral("members"),        QStringLiteral("dependants"),
        QStringLiteral("contributions"),  QStringLiteral("facilities"),
        QStringLiteral("claims"),         QStringLiteral("audit_logs"),
        QStringLiteral("scheme_settings")};
    return tables;
}

QString sideFilePath(const QString& databasePath)
{
    const QString base = databasePath.endsWith(QLatin1String(".db"))
                             ? databasePath.chopped(3)
                             : databasePath;
    return base + QStringLiteral("-sync.db");
}

void attachSideFile(SqliteConnection& db, const QString& databasePath)
{
    const QString side = sideFilePath(databasePath);
    try {
        db.exec(QStringLiteral("ATTACH DATABASE ? AS sync"), {side});
        for (const char* sql : kSideTables)
            db.exec(QString::fromLatin1(sql));
    } catch (const AppError& e) {
        const QString text =
            QStringLiteral("Cannot open the sync file %1: %2").arg(side, e.message());
        if (dynamic_cast<const DamagedDatabaseError*>(&e))
            throw DamagedDatabaseError(text);
        throw AppError(text);
    }
}

void forgetPulledState(SqliteConnection& db)
{
    db.exec(QStringLiteral(
        "DELETE FROM sync.state WHERE key IN ('pull_cursor', 'main_marks', 'full_after')"));
    db.exec(QStringLiteral("DELETE FROM sync.waiting_rows"));
    forgetLocalChanges(db);
    // Only a desktop that has synced has anything on the server to get back.
    db.exec(QStringLiteral("INSERT OR REPLACE INTO sync.state (key, value) SELECT 'needs_full', "
                           "'1' WHERE EXISTS (SELECT 1 FROM sync.device)"));
}

namespace {

qint64 randomDeviceNumber();

// "table:highest id:highest synced_at;..." for the tables whose rows are
// never deleted (dependants are, so their highest mark may fall by itself).
QString mainFileMarks(AppDatabase& db)
{
    QStringList marks;
    for (const QString& table : syncTables()) {
        if (findTable(table)->primaryKey != QLatin1String("id") ||
            table == QLatin1String("dependants"))
            continue;
        SqliteStatement st(db.connection().handle(),
                           QStringLiteral("SELECT coalesce(max(id), 0), coalesce(max(synced_at), "
                                          "0) FROM %1")
                               .arg(quoteIdentifier(table)));
        st.step();
        marks << QStringLiteral("%1:%2:%3").arg(table).arg(st.int64(0)).arg(st.int64(1));
    }
    return marks.join(QLatin1Char(';'));
}

}  // namespace

void noteMainFileMarks(AppDatabase& db)
{
    db.execRaw(QStringLiteral("INSERT OR REPLACE INTO sync.state (key, value) VALUES "
                              "('main_marks', ?)"),
               {mainFileMarks(db)});
}

bool mainFileWentBack(AppDatabase& db)
{
    const QString seen =
        db.scalar(QStringLiteral("SELECT value FROM sync.state WHERE key = 'main_marks'")).toString();
    if (seen.isEmpty())
        return false;
    const QStringList now = mainFileMarks(db).split(QLatin1Char(';'));
    for (const QString& mark : seen.split(QLatin1Char(';'))) {
        const QStringList was = mark.split(QLatin1Char(':'));
        for (const QString& current : now) {
            const QStringList is = current.split(QLatin1Char(':'));
            if (was.size() == 3 && is.size() == 3 && is[0] == was[0] &&
                (is[1].toLongLong() < was[1].toLongLong() ||
                 is[2].toLongLong() < was[2].toLongLong()))
                return true;
        }
    }
    return false;
}

bool fullDownloadNeeded(AppDatabase& db)
{
    return !db.scalar(QStringLiteral("SELECT 1 FROM sync.state WHERE key = 'needs_full'")).isNull();
}

void setFullDownloadNeeded(AppDatabase& db)
{
    db.execRaw(
        QStringLiteral("INSERT OR REPLACE INTO sync.state (key, value) VALUES ('needs_full', '1')"));
}

void clearFullDownloadNeeded(AppDatabase& db)
{
    db.execRaw(QStringLiteral("DELETE FROM sync.state WHERE key IN ('needs_full', 'full_after')"));
}

std::optional<qint64> fullDownloadResumePoint(AppDatabase& db)
{
    const QVariant v =
        db.scalar(QStringLiteral("SELECT value FROM sync.state WHERE key = 'full_after'"));
    bool ok = false;
    const qint64 after = v.toLongLong(&ok);
    if (v.isNull() || !ok || after < 0)
        return std::nullopt;
    return after;
}

void setFullDownloadResumePoint(AppDatabase& db, std::optional<qint64> after)
{
    if (!after) {
        db.execRaw(QStringLiteral("DELETE FROM sync.state WHERE key = 'full_after'"));
        return;
    }
    db.execRaw(
        QStringLiteral("INSERT OR REPLACE INTO sync.state (key, value) VALUES ('full_after', ?)"),
        {QString::number(*after)});
}

bool noteServerEpoch(AppDatabase& db, const QString& epoch)
{
    if (epoch.isEmpty())
        return false;  // a server of the earlier form names none
    const QVariant known =
        db.scalar(QStringLiteral("SELECT value FROM sync.state WHERE key = 'server_epoch'"));
    if (known.toString() == epoch)
        return false;
    db.execRaw(
        QStringLiteral("INSERT OR REPLACE INTO sync.state (key, value) VALUES ('server_epoch', ?)"),
        {epoch});
    return !known.isNull() && !known.toString().isEmpty();
}

void startAfreshWithServer(AppDatabase& db)
{
    auto tx = db.transaction();
    // Every row counts as changed in every column, so the server takes it
    // whole where its copy is older; the base of 0 lets a newer write that
    // another desktop already sent again win by its time.
    for (const QString& name : syncTables()) {
        const TableDef* table = findTable(name);
        db.execRaw(QStringLiteral("INSERT OR IGNORE INTO sync.changed_columns (table_name, "
                                  "row_key, column_name, base, version) SELECT ?, CAST(%1 AS "
                                  "TEXT), '%2', 0, updated_at FROM main.%3")
                       .arg(quoteIdentifier(table->primaryKey), QLatin1String(kEveryColumn),
                            quoteIdentifier(name)),
                   {name});
    }
    db.execRaw(QStringLiteral("UPDATE sync.tombstones SET synced_at = NULL"));
    db.execRaw(QStringLiteral("UPDATE sync.device SET confirmed = 0"));
    // Unused leased numbers are given up; the rows stay, so the next lease
    // asks above the highest.
    db.execRaw(QStringLiteral("UPDATE sync.number_leases SET next_number = last_number + 1"));
    db.execRaw(QStringLiteral(
        "DELETE FROM sync.state WHERE key IN ('pull_cursor', 'full_after')"));
    db.execRaw(QStringLiteral("INSERT OR REPLACE INTO sync.state (key, value) VALUES "
                              "('needs_full', '1'), ('resend_all', '1')"));
    tx->commit();
}

void startAfreshAfterRestore(AppDatabase& db)
{
    auto tx = db.transaction();
    // Rows with an id in a device block may have gone up after the copy was
    // made: they keep their ids (renumbering them would make a second copy on
    // the server) and go up again, whole, like every other row.
    for (const QString& table : kBlockTables) {
        QString condition = QStringLiteral("synced_at IS NULL AND id >= ?");
        db.execRaw(QStringLiteral("UPDATE %1 SET synced_at = updated_at WHERE %2")
                       .arg(quoteIdentifier(table), condition),
                   {kIdBlockSize});
        db.markChanged(table);
    }
    // The copy's counters, leases and number marks are older than what this
    // desktop sent since: a new block, and numbers from the server afresh.
    db.execRaw(QStringLiteral("DELETE FROM sync.device"));
    db.execRaw(QStringLiteral("DELETE FROM sync.id_counters"));
    db.execRaw(QStringLiteral("DELETE FROM sync.provisional_numbers"));
    setDeviceNumber(db, randomDeviceNumber(), false);
    // Asked for as another block: the server would otherwise hand back the
    // number it knows for this desktop, whose ids the copy would reuse.
    db.execRaw(QStringLiteral(
        "INSERT OR REPLACE INTO sync.state (key, value) VALUES ('new_block', '1')"));
    forgetPulledState(db.connection());
    startAfreshWithServer(db);
    tx->commit();
}

bool resendingEverything(AppDatabase& db)
{
    return !db.scalar(QStringLiteral("SELECT 1 FROM sync.state WHERE key = 'resend_all'")).isNull();
}

void clearResendingEverything(AppDatabase& db)
{
    db.execRaw(QStringLiteral("DELETE FROM sync.state WHERE key = 'resend_all'"));
}

qint64 highestLeasedNumber(AppDatabase& db, const QString& series)
{
    return db
        .scalar(QStringLiteral("SELECT coalesce(max(last_number), 0) FROM sync.number_leases "
                               "WHERE series = ?"),
                {series})
        .toLongLong();
}

std::optional<DeviceNumber> deviceNumber(AppDatabase& db)
{
    SqliteStatement st(db.connection().handle(),
                       QStringLiteral("SELECT number, confirmed FROM sync.device WHERE id = 1"));
    if (!st.step())
        return std::nullopt;
    return DeviceNumber{st.int64(0), st.int64(1) != 0};
}

void setDeviceNumber(AppDatabase& db, qint64 number, bool confirmed)
{
    if (number < 1 || number > kMaxDeviceNumber)
        throw AppError(QStringLiteral("%1 is not a device number.").arg(number));
    auto tx = db.transaction();
    const std::optional<DeviceNumber> stored = deviceNumber(db);
    db.execRaw(QStringLiteral("INSERT INTO sync.device (id, number, confirmed) VALUES (1, ?, ?) "
                              "ON CONFLICT (id) DO UPDATE SET number = excluded.number, "
                              "confirmed = excluded.confirmed"),
               {number, qint64(confirmed ? 1 : 0)});
    if (confirmed)
        db.execRaw(QStringLiteral("DELETE FROM sync.state WHERE key = 'new_block'"));
    if (!stored || stored->number != number) {
        // The counters counted the old block; the new one starts from its own
        // rows (counterFloor).
        db.execRaw(QStringLiteral("DELETE FROM sync.id_counters"));
        renumberUnsyncedRows(db);
    }
    tx->commit();
}

namespace {

// Random, so that desktops set up offline rarely pick the same block before
// the server has its say.
qint64 randomDeviceNumber()
{
    return qint64(QRandomGenerator::system()->bounded(quint64(kMaxDeviceNumber))) + 1;
}

}  // namespace

qint64 ensureDeviceNumber(AppDatabase& db)
{
    auto tx = db.transaction();
    if (const std::optional<DeviceNumber> stored = deviceNumber(db);
        stored && stored->number <= kMaxDeviceNumber)
        return stored->number;
    const qint64 number = randomDeviceNumber();
    setDeviceNumber(db, number, false);
    tx->commit();
    return number;
}

bool anotherBlockWanted(AppDatabase& db)
{
    return !db.scalar(QStringLiteral("SELECT 1 FROM sync.state WHERE key = 'new_block'")).isNull();
}

bool usesIdBlocks(const QString& table)
{
    return kBlockTables.contains(table);
}

std::optional<qint64> takeBlockId(AppDatabase& db, const QString& table)
{
    const std::optional<DeviceNumber> device = deviceNumber(db);
    if (!device)
        return std::nullopt;
    const qint64 start = blockStart(device->number);
    const qint64 counter = counterFloor(db, table, start);
    if (counter >= kIdBlockSize) {
        // This block is used up: another number, as at set-up, which the
        // next run asks the server to confirm as an additional block (the
        // old number stays this desktop's, its rows keep their ids).
        db.execRaw(QStringLiteral(
            "INSERT OR REPLACE INTO sync.state (key, value) VALUES ('new_block', '1')"));
        setDeviceNumber(db, randomDeviceNumber(), false);
        const qint64 fresh = blockStart(deviceNumber(db)->number);
        const qint64 next = counterFloor(db, table, fresh);
        if (next >= kIdBlockSize)
            blockFull(table);
        storeCounter(db, table, next + 1);
        return fresh + next;
    }
    storeCounter(db, table, counter + 1);
    return start + counter;
}

int renumberUnsyncedRows(AppDatabase& db)
{
    const std::optional<DeviceNumber> device = deviceNumber(db);
    if (!device)
        return 0;
    const qint64 start = blockStart(device->number);
    auto tx = db.transaction();
    db.execRaw(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS renumbered (table_name TEXT NOT "
                              "NULL, old_id INTEGER NOT NULL, new_id INTEGER NOT NULL, "
                              "PRIMARY KEY (table_name, old_id)) WITHOUT ROWID"));
    db.execRaw(QStringLiteral("DELETE FROM temp.renumbered"));
    QList<Moved> moved;
    qint64 total = 0;
    for (const QString& table : kBlockTables) {
        Moved m = moveRows(db, table, start);
        if (m.count > 0) {
            total += m.count;
            moved << m;
        }
    }
    if (total > 0) {
        followReferences(db, db.clock().nowSecs());
        db.logAction(QStringLiteral("System"), QStringLiteral("SYNC_RENUMBER"),
                     QStringLiteral("sync"), renumberDescription(device->number, moved));
    }
    db.execRaw(QStringLiteral("DELETE FROM temp.renumbered"));
    tx->commit();
    return int(total);
}

bool mayBeOnServer(AppDatabase& db, qint64 id, bool synced)
{
    if (synced)
        return true;
    const std::optional<DeviceNumber> device = deviceNumber(db);
    if (!device)
        return false;
    const qint64 start = blockStart(device->number);
    return id > start && id < start + kIdBlockSize;
}

void recordTombstone(AppDatabase& db, const QString& table, qint64 id)
{
    db.execRaw(QStringLiteral("INSERT INTO sync.tombstones (table_name, row_id, deleted_at, "
                              "synced_at) VALUES (?, ?, ?, NULL) ON CONFLICT (table_name, row_id) "
                              "DO UPDATE SET deleted_at = excluded.deleted_at, synced_at = NULL"),
               {table, id, db.clock().nowSecs()});
}

NextNumber nextBusinessNumber(AppDatabase& db, const SequenceColumn& column, const QString& prefix)
{
    auto tx = db.transaction();
    const NextNumber next = chooseNumber(db, column, prefix, true);
    tx->commit();
    return next;
}

NextNumber peekBusinessNumber(AppDatabase& db, const SequenceColumn& column, const QString& prefix)
{
    return chooseNumber(db, column, prefix, false);
}

QString takeBusinessNumberText(AppDatabase& db, const SequenceColumn& column, const QString& prefix,
                               int minDigits)
{
    auto tx = db.transaction();
    const NextNumber next = nextBusinessNumber(db, column, prefix);
    const QString text = sequenceText(prefix, next.number, minDigits);
    if (next.provisional) {
        db.execRaw(QStringLiteral("INSERT OR IGNORE INTO sync.provisional_numbers (table_name, "
                                  "column_name, value) VALUES (?, ?, ?)"),
                   {column.table, column.column, text});
    }
    tx->commit();
    return text;
}

void addNumberLease(AppDatabase& db, const QString& series, qint64 first, qint64 last)
{
    if (series.isEmpty() || first < 1 || last < first)
        throw AppError(QStringLiteral("The lease %1%2 to %3 is not a range of numbers.")
                           .arg(series)
                           .arg(first)
                           .arg(last));
    db.execRaw(QStringLiteral("INSERT INTO sync.number_leases (series, next_number, last_number) "
                              "VALUES (?, ?, ?)"),
               {series, first, last});
}

qint64 leasedNumbersLeft(AppDatabase& db, const QString& series)
{
    return db
        .scalar(QStringLiteral("SELECT coalesce(sum(last_number - next_number + 1), 0) FROM "
                               "sync.number_leases WHERE series = ? AND next_number <= last_number"),
                {series})
        .toLongLong();
}

}  // namespace kavu
