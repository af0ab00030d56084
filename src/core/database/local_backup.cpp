/*
 * Makes, checks, prunes and restores copies of the SQLite database and its side file, through raw
 * SQLite connections of its own. A copy is read in one transaction into local temporaries, copied
 * again into '.part' files in the backup folder, checked, and renamed to a timestamped name. A
 * restore inspects the copy, stages it beside the database, sets the current files aside and
 * writes a marker. placeStagedRestore then copies the staged files in place, and
 * finishStagedRestore logs the restore and removes the marker and staged files. DatabaseLock keeps
 * two programs from staging at once.
 */
#include "core/database/local_backup.h"

#include "core/app_error.h"
#include "core/auth/password.h"
#include "core/database/app_database.h"
#include "core/database/records.h"
#include "core/database/schema.h"
#include "core/database/sync_bookkeeping.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <sqlite3.h>

#include <atomic>
#include <memory>

namespace kavu {

namespace {

// Zero-padded fields make names sort in time order. The same format turns names back into times in
// backupTimeFromName.
const QString kNameFormat = QStringLiteral("yyyy-MM-dd-HHmmss");

AppError inUse()
{
    return AppError(QStringLiteral("The database is in use by another program (for example a "
                                   "sync started with \"kavu --sync\"). Try again when it has "
                                   "finished."));
}

// A connection of this file's own, apart from the application's, closed on
// every path out.
struct Handle {
    sqlite3* db = nullptr;
    // sqlite3_close_v2 accepts null, and it also frees the handle that a failed sqlite3_open_v2
    // leaves behind.
    ~Handle() { sqlite3_close_v2(db); }
};

[[noreturn]] void failWith(sqlite3* db, int rc, const QString& what)
{
    // Without a connection, the message comes from the result code alone.
    const QString reason = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    const QString text = what.isEmpty() ? reason : what + QStringLiteral(": ") + reason;
    // Masking with 0xff reduces an extended result code to its primary code, so every corrupt or
    // not-a-database variant throws DamagedDatabaseError, which inspectBackup catches apart from
    // other errors.
    if ((rc & 0xff) == SQLITE_CORRUPT || (rc & 0xff) == SQLITE_NOTADB)
        throw DamagedDatabaseError(text);
    throw AppError(text);
}

void openFile(Handle& h, const QString& path, bool readOnly, const QString& what)
{
    const int flags =
        readOnly ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // A read-only open never creates a file, so a missing path fails here.
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &h.db, flags, nullptr);
    if (rc != SQLITE_OK)
        failWith(h.db, rc, what);
    // A locked file is retried for up to kBusyTimeoutMs before a statement reports busy.
    sqlite3_busy_timeout(h.db, SqliteConnection::kBusyTimeoutMs);
}

void exec(Handle& h, const QString& sql, const QString& what = {})
{
    const int rc = sqlite3_exec(h.db, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        failWith(h.db, rc, what);
}

// The first column of the first row as text, or a null string.
QString firstText(Handle& h, const QString& sql, const QStringList& binds = {})
{
    sqlite3_stmt* st = nullptr;
    // Only the first statement in sql is prepared.
    int rc = sqlite3_prepare_v2(h.db, sql.toUtf8().constData(), -1, &st, nullptr);
    if (rc != SQLITE_OK)
        failWith(h.db, rc, {});
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> guard(st, sqlite3_finalize);
    for (int i = 0; i < binds.size(); ++i) {
        const QByteArray text = binds.at(i).toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, because `text` is freed at the end of each
        // pass.
        sqlite3_bind_text(st, i + 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    }
    rc = sqlite3_step(st);
    // No row gives a null string, which callers test with isNull; a NULL in the first column gives
    // one too.
    if (rc == SQLITE_DONE)
        return {};
    if (rc != SQLITE_ROW)
        failWith(h.db, rc, {});
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    return text ? QString::fromUtf8(text) : QString();
}

// Copies schema `from` of `source` into the file `target` (replacing what it
// holds) with the online backup API: one transaction on the target, so the
// target is the old file or the new one, never a mixture.
void copyWithBackupApi(Handle& source, const char* from, const QString& target)
{
    Handle dest;
    openFile(dest, target, false, QStringLiteral("Cannot write %1").arg(target));
    // The source schema may be "main" or an attached name such as "sync"; it always lands in the
    // target's "main".
    sqlite3_backup* backup = sqlite3_backup_init(dest.db, "main", source.db, from);
    if (!backup)
        failWith(dest.db, sqlite3_errcode(dest.db),
                 QStringLiteral("Cannot copy into %1").arg(target));
    // -1 copies every page in a single step, so the whole copy comes from one read of the source.
    const int step = sqlite3_backup_step(backup, -1);
    // finish runs before the checks, so the backup object is released on every path.
    const int done = sqlite3_backup_finish(backup);
    // Busy or locked means another connection holds a file; this is reported as the in-use message
    // instead of SQLite's text.
    if (step == SQLITE_BUSY || step == SQLITE_LOCKED)
        throw inUse();
    if (step != SQLITE_DONE)
        failWith(dest.db, step, QStringLiteral("Cannot copy into %1").arg(target));
    if (done != SQLITE_OK)
        failWith(dest.db, done, QStringLiteral("Cannot copy into %1").arg(target));
}

// "ok", or the first problem integrity_check names.
QString integrityOf(const QString& path)
{
    Handle h;
    openFile(h, path, true, {});
    // Read-only; any text other than "ok" is the first problem found.
    return firstText(h, QStringLiteral("PRAGMA integrity_check"));
}

void removePair(const QString& path)
{
    QFile::remove(path);
    // Removing a file that does not exist fails quietly, so this also serves a copy without a side
    // file.
    QFile::remove(sideFilePath(path));
}

// ---- the staged restore ---------------------------------------------------------------
QString stagedPath(const QString& databasePath)
{
    return databasePath + QStringLiteral(".restore");
}
QString stagedSidePath(const QString& databasePath)
{
    return databasePath + QStringLiteral(".restore-sync");
}
QString markerPath(const QString& databasePath)
{
    return databasePath + QStringLiteral(".restoring");
}

// Read back from the marker file: whether the desktop syncs, the restored copy's path, where the
// old file went, and the copy's time as display text.
struct Marker {
    bool synced = false;
    QString source;
    QString aside;
    QString takenAt;
};

std::optional<Marker> readMarker(const QString& databasePath)
{
    QFile file(markerPath(databasePath));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    Marker m;
    // Unknown keys and lines without '=' are skipped. A missing key keeps its default, so a
    // truncated marker reads as not synced with empty texts.
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw);
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = line.left(eq), value = line.mid(eq + 1);
        if (key == QLatin1String("synced"))
            m.synced = value == QLatin1String("1");
        else if (key == QLatin1String("source"))
            m.source = value;
        else if (key == QLatin1String("aside"))
            m.aside = value;
        else if (key == QLatin1String("taken"))
            m.takenAt = value;
    }
    return m;
}

void writeMarker(const QString& databasePath, const Marker& m)
{
    // QSaveFile makes the marker appear whole or not at all. Its existence is what commits a
    // restore.
    QSaveFile file(markerPath(databasePath));
    if (!file.open(QIODevice::WriteOnly))
        throw AppError(
            QStringLiteral("Cannot write %1: %2").arg(file.fileName(), file.errorString()));
    const QString text = QStringLiteral("synced=%1\nsource=%2\naside=%3\ntaken=%4\n")
                             .arg(m.synced ? QStringLiteral("1") : QStringLiteral("0"), m.source,
                                  m.aside, m.takenAt);
    file.write(text.toUtf8());
    if (!file.commit())
        throw AppError(
            QStringLiteral("Cannot write %1: %2").arg(file.fileName(), file.errorString()));
}

// Whether a side file records a device number: its desktop syncs.
bool sideFileSyncs(const QString& sidePath)
{
    if (!QFileInfo::exists(sidePath))
        return false;
    // Any failure to read the side file counts as not syncing, so it does not stop the caller.
    try {
        Handle h;
        openFile(h, sidePath, true, {});
        // The table's existence is checked first, because selecting from a missing table fails.
        if (firstText(h, QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = 'device'"))
                .isNull())
            return false;
        // It syncs only when the device table holds at least one row.
        return !firstText(h, QStringLiteral("SELECT 1 FROM device")).isNull();
    } catch (const AppError&) {
        return false;
    }
}

class HeldLock {
public:
    explicit HeldLock(const QString& databasePath) : m_lock(databasePath)
    {
        // Fails at once instead of waiting, so a restore stops when another program holds the
        // lock.
        if (!m_lock.tryLock())
            throw inUse();
    }

private:
    DatabaseLock m_lock;
};

QString stamp(const QDateTime& now)
{
    return now.toString(kNameFormat);
}

// Copies `file` and its side file beside the database, checks the staged copy
// and returns whether the desktop syncs (in its current side file or the copy's).
bool stage(const QString& databasePath, const QString& file)
{
    // Leftovers of an earlier stopped staging go first, so an old staged side file is never paired
    // with a new copy that has none.
    removePair(stagedPath(databasePath));
    QFile::remove(stagedSidePath(databasePath));
    {
        Handle source;
        openFile(source, file, true, QStringLiteral("Cannot read %1").arg(file));
        copyWithBackupApi(source, "main", stagedPath(databasePath));
    }
    const QString side = sideFilePath(file);
    if (QFileInfo::exists(side)) {
        Handle source;
        openFile(source, side, true, QStringLiteral("Cannot read %1").arg(side));
        copyWithBackupApi(source, "main", stagedSidePath(databasePath));
    }
    // Only the staged main file is checked here. Both callers of restore first run inspectBackup,
    // which checks the source's side file.
    const QString check = integrityOf(stagedPath(databasePath));
    if (check != QLatin1String("ok"))
        throw AppError(QStringLiteral("The copy of %1 did not pass the integrity check (%2); "
                                      "nothing was changed.")
                           .arg(file, check));
    // Either side file with a device row counts. If the desktop syncs now but the copy predates
    // that, the result is still true.
    return sideFileSyncs(sideFilePath(databasePath)) || sideFileSyncs(side);
}

// Moves or copies the file in place (with its side file and any journal) to
// `aside`; a copy keeps the original for the backup API to overwrite.
void putAside(const QString& databasePath, const QString& aside, bool move)
{
    // The two lists match by index: main file, its journal, side file, side journal.
    const QStringList from = {databasePath, databasePath + QStringLiteral("-journal"),
                              sideFilePath(databasePath),
                              sideFilePath(databasePath) + QStringLiteral("-journal")};
    const QStringList to = {aside, aside + QStringLiteral("-journal"), sideFilePath(aside),
                            sideFilePath(aside) + QStringLiteral("-journal")};
    // Missing files are skipped, so only what exists is set aside.
    for (int i = 0; i < from.size(); ++i) {
        if (!QFileInfo::exists(from.at(i)))
            continue;
        // QFile::rename and QFile::copy both fail when the destination exists, so it is removed
        // first.
        QFile::remove(to.at(i));
        // The side file is replaced through the backup API, so it is copied
        // even when the damaged main file is moved.
        const bool ok = (move && i < 2) ? QFile::rename(from.at(i), to.at(i))
                                        : QFile::copy(from.at(i), to.at(i));
        if (!ok)
            throw AppError(QStringLiteral("Cannot save %1 aside as %2; nothing was restored.")
                               .arg(from.at(i), to.at(i)));
    }
}

RestoreOutcome restore(AppDatabase& db, const QString& file, const BackupContents& contents,
                       bool damaged)
{
    const QString path = db.path();
    // canonicalFilePath resolves relative paths and links, so another name for the same file is
    // still caught.
    if (QFileInfo(file).canonicalFilePath() == QFileInfo(path).canonicalFilePath())
        throw AppError(QStringLiteral("This is the database in use; choose a backup copy."));
    // Held until the function returns, across staging, setting aside and the reopening.
    HeldLock lock(path);
    // Staging comes before anything in place changes, so a failure here leaves the database
    // untouched.
    const bool synced = stage(path, file);
    db.reopen();  // the file is closed while it is set aside and replaced
    // The saved file goes in the database's folder, named with the database's clock. A damaged
    // file is moved there; a sound one is copied.
    const QString aside = QFileInfo(path).absoluteDir().filePath(
        (damaged ? QStringLiteral("kavu-damaged-%1.db")
                 : QStringLiteral("kavu-before-restore-%1.db"))
            .arg(stamp(db.now())));
    // Nothing may hold the files while they are replaced: checked before the
    // marker commits the restore to happen at this or the next opening.
    for (const QString& target : {path, sideFilePath(path)}) {
        if (damaged && target == path)
            continue;  // moved aside below; a new file takes its place
        if (!QFileInfo::exists(target))
            continue;
        Handle h;
        openFile(h, target, false, {});
        try {
            // BEGIN EXCLUSIVE succeeds only when no other connection holds the file. It is rolled
            // back at once, so the test writes nothing. The busy timeout makes it wait up to
            // kBusyTimeoutMs first.
            exec(h, QStringLiteral("BEGIN EXCLUSIVE"));
        } catch (const AppError&) {
            throw inUse();
        }
        exec(h, QStringLiteral("ROLLBACK"));
    }
    // A failure here throws before the marker exists. The next opening then finds staged files
    // without a marker and deletes them.
    putAside(path, aside, damaged);
    // Written last; from here, the staged copy goes in place at this opening or a later one.
    writeMarker(path, Marker{synced, QFileInfo(file).absoluteFilePath(), aside,
                             contents.takenAt.toString(QStringLiteral("d MMM yyyy HH:mm"))});
    db.connection();  // the opening puts the staged copy in place and completes the restore
    return RestoreOutcome{contents, aside};
}

}  // namespace

QString defaultBackupFolder(const QString& databasePath)
{
    // A "backups" folder beside the database file.
    return QFileInfo(databasePath).absoluteDir().filePath(QStringLiteral("backups"));
}

QString backupFileName(const QDateTime& takenAt)
{
    return QStringLiteral("kavu-%1.db").arg(stamp(takenAt));
}

std::optional<QDateTime> backupTimeFromName(const QString& fileName)
{
    // Only names of exactly this shape count, so '.part' files and side files are ignored.
    static const QRegularExpression pattern(
        QStringLiteral("^kavu-(\\d{4}-\\d{2}-\\d{2}-\\d{6})\\.db$"));
    const QRegularExpressionMatch match = pattern.match(fileName);
    if (!match.hasMatch())
        return std::nullopt;
    const QDateTime at = QDateTime::fromString(match.captured(1), kNameFormat);
    // A name of the right shape that is no real time, such as month 13, is rejected.
    if (!at.isValid())
        return std::nullopt;
    return at;
}

QString databaseLockPath(const QString& databasePath)
{
    return databasePath + QStringLiteral(".lock");
}

DatabaseLock::DatabaseLock(QString databasePath) : m_path(databaseLockPath(databasePath)) {}

DatabaseLock::~DatabaseLock()
{
    unlock();
}

bool DatabaseLock::tryLock()
{
    // While the lock is held, further calls return true without opening again.
    if (m_db)
        return true;
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(m_path.toUtf8().constData(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        return true;
    }
    // The exclusive transaction on the lock file lasts until unlock. No busy timeout is set here,
    // so another program's attempt reports busy at once.
    const int rc = sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) {
        m_db = db;
        return true;
    }
    sqlite3_close_v2(db);
    // Returns false only when another connection holds the lock.
    return (rc & 0xff) != SQLITE_BUSY && (rc & 0xff) != SQLITE_LOCKED;
}

void DatabaseLock::unlock()
{
    if (!m_db)
        return;
    // ROLLBACK ends the exclusive transaction before the connection closes.
    sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close_v2(m_db);
    m_db = nullptr;
}

BackupCopy makeBackupCopy(const QString& databasePath, const QString& folder, const QDateTime& now)
{
    if (!QDir().mkpath(folder))
        throw AppError(QStringLiteral("Cannot create the backup folder %1.").arg(folder));
    QDateTime at = now;
    QString target = QDir(folder).filePath(backupFileName(at));
    // Moves on one second at a time until the name is free, so copies made in the same second get
    // consecutive names.
    while (QFileInfo::exists(target)) {  // two copies within one second
        at = at.addSecs(1);
        target = QDir(folder).filePath(backupFileName(at));
    }
    const QString part = target + QStringLiteral(".part");
    // The side file's temporary name is derived from the final name's side path.
    const QString sidePart = sideFilePath(target) + QStringLiteral(".part");
    // The read transaction keeps officers' saves waiting, so it copies onto
    // the local disk beside the database; the slow part, onto a USB stick or
    // a network share, runs after it has ended.
    static std::atomic<int> serial{0};
    // The process id and a counter per process keep temporary names apart between programs and
    // between calls in one program.
    const QString local = QStringLiteral("%1.backup-%2-%3")
                              .arg(databasePath)
                              .arg(QCoreApplication::applicationPid())
                              .arg(serial++);
    const QString localSide = local + QStringLiteral("-sync");
    const auto removeAll = [&] {
        for (const QString& file : {local, localSide, part, sidePart})
            QFile::remove(file);
    };
    // Clears leftovers with these names from an earlier failed run.
    removeAll();
    try {
        {
            Handle source;
            openFile(source, databasePath, true,
                     QStringLiteral("Cannot read the database %1").arg(databasePath));
            const QString side = sideFilePath(databasePath);
            const bool hasSide = QFileInfo::exists(side);
            // Doubling single quotes keeps a path containing ' one SQL string literal.
            if (hasSide)
                exec(source,
                     QStringLiteral("ATTACH DATABASE '%1' AS sync")
                         .arg(QString(side).replace(QLatin1Char('\''), QStringLiteral("''"))),
                     QStringLiteral("Cannot read the sync file %1").arg(side));
            // One read transaction over both files: the copies show the same moment.
            exec(source, QStringLiteral("BEGIN"));
            // A plain BEGIN takes no lock until its first read. These reads pin both schemas to
            // one moment before either is copied.
            firstText(source, QStringLiteral("SELECT count(*) FROM main.sqlite_master"));
            if (hasSide)
                firstText(source, QStringLiteral("SELECT count(*) FROM sync.sqlite_master"));
            copyWithBackupApi(source, "main", local);
            if (hasSide)
                copyWithBackupApi(source, "sync", localSide);
            exec(source, QStringLiteral("COMMIT"));
        }
        // Through SQLite again, which syncs the file before it counts as written.
        for (const auto& [from, to] : {std::pair{local, part}, std::pair{localSide, sidePart}}) {
            // There is no local side copy when the database has no side file.
            if (!QFileInfo::exists(from))
                continue;
            Handle copy;
            openFile(copy, from, true, {});
            copyWithBackupApi(copy, "main", to);
        }
        QFile::remove(local);
        QFile::remove(localSide);
    } catch (...) {
        // Any failure removes all four temporaries before it passes on.
        removeAll();
        throw;
    }
    // Each '.part' file present is checked before either gets its final name.
    for (const QString& file : {part, sidePart}) {
        if (!QFileInfo::exists(file))
            continue;
        const QString check = integrityOf(file);
        if (check != QLatin1String("ok")) {
            QFile::remove(part);
            QFile::remove(sidePart);
            throw AppError(QStringLiteral("The copy %1 did not pass the integrity check: %2")
                               .arg(file, check));
        }
    }
    // The side file first: a copy under its final name always has its side file.
    if (QFileInfo::exists(sidePart) && !QFile::rename(sidePart, sideFilePath(target)))
        throw AppError(QStringLiteral("Cannot name the copy %1.").arg(sideFilePath(target)));
    if (!QFile::rename(part, target))
        throw AppError(QStringLiteral("Cannot name the copy %1.").arg(target));
    // A copy without a side file adds a size of 0.
    const qint64 size = QFileInfo(target).size() + QFileInfo(sideFilePath(target)).size();
    return BackupCopy{target, size, at};
}

QStringList backupsIn(const QString& folder)
{
    struct Found {
        QDateTime at;
        QString path;
    };
    std::vector<Found> found;
    const QDir dir(folder);
    // The listing pattern is broader than a copy's name; backupTimeFromName filters out the rest.
    for (const QString& name : dir.entryList({QStringLiteral("kavu-*.db")}, QDir::Files)) {
        if (const std::optional<QDateTime> at = backupTimeFromName(name))
            found.push_back({*at, dir.filePath(name)});
    }
    // Newest first.
    std::sort(found.begin(), found.end(),
              [](const Found& a, const Found& b) { return a.at > b.at; });
    QStringList paths;
    for (const Found& f : found)
        paths << f.path;
    return paths;
}

QStringList pruneBackups(const QString& folder)
{
    const QStringList copies = backupsIn(folder);
    QSet<QDate> days;
    QSet<qint64> weeks;
    QStringList removed;
    // Walks the copies newest first. The newest copy is always kept, and so is the newest copy of
    // each of the most recent days and weeks that have copies.
    for (int i = 0; i < copies.size(); ++i) {
        // backupsIn returns only names that backupTimeFromName parsed, so the optional holds a
        // value.
        const QDate day = backupTimeFromName(QFileInfo(copies.at(i)).fileName())->date();
        int weekYear = 0;
        const int week = day.weekNumber(&weekYear);
        // The week-year goes before a two-digit week, which is at most 53, so weeks of different
        // years never share a key.
        const qint64 weekKey = qint64(weekYear) * 100 + week;
        bool keep = i == 0;
        // Only the first (newest) copy of a day claims that day, up to kDailyCopiesKept days.
        // Older copies of the same day go unless the weekly rule keeps them.
        if (!days.contains(day) && days.size() < kDailyCopiesKept) {
            days.insert(day);
            keep = true;
        }
        // Works the same way for ISO weeks, up to kWeeklyCopiesKept weeks.
        if (!weeks.contains(weekKey) && weeks.size() < kWeeklyCopiesKept) {
            weeks.insert(weekKey);
            keep = true;
        }
        if (!keep) {
            removePair(copies.at(i));
            removed << copies.at(i);
        }
    }
    return removed;
}

BackupContents inspectBackup(const QString& file)
{
    const QFileInfo info(file);
    if (!info.isFile())
        throw AppError(QStringLiteral("The file %1 does not exist.").arg(file));
    const QString notOurs =
        QStringLiteral("%1 is not a KAVU database; nothing was changed.").arg(info.fileName());
    BackupContents contents;
    try {
        Handle h;
        openFile(h, file, true, {});
        // A file with no user_version reads as 0, which the check below rejects.
        contents.version = firstText(h, QStringLiteral("PRAGMA user_version")).toInt();
        if (contents.version > kSchemaVersion)
            throw AppError(QStringLiteral("%1 was made by a newer version of the application "
                                          "(database version %2; this version reads up to %3). "
                                          "Install the newer version to restore it.")
                               .arg(info.fileName())
                               .arg(contents.version)
                               .arg(kSchemaVersion));
        // Counts how many of the five required tables exist.
        const int tables =
            firstText(h, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' "
                                        "AND name IN ('users', 'members', 'contributions', "
                                        "'claims', 'facilities')"))
                .toInt();
        if (contents.version < 1 || tables != 5)
            throw AppError(notOurs);
        const QString check = firstText(h, QStringLiteral("PRAGMA integrity_check"));
        if (check != QLatin1String("ok"))
            throw AppError(QStringLiteral("%1 is damaged and cannot be restored (%2); nothing "
                                          "was changed.")
                               .arg(info.fileName(), check));
        contents.members =
            firstText(h, QStringLiteral("SELECT count(*) FROM members")).toLongLong();
        contents.contributions =
            firstText(h, QStringLiteral("SELECT count(*) FROM contributions")).toLongLong();
        contents.claims = firstText(h, QStringLiteral("SELECT count(*) FROM claims")).toLongLong();
    } catch (const DamagedDatabaseError&) {
        throw AppError(notOurs);
    }
    const QString side = sideFilePath(file);
    if (QFileInfo::exists(side)) {
        QString check;
        try {
            // If the side file cannot be read, the error text is reported as the check's result.
            check = integrityOf(side);
        } catch (const AppError& e) {
            check = e.message();
        }
        if (check != QLatin1String("ok"))
            throw AppError(QStringLiteral("The sync file beside %1 is damaged and cannot be "
                                          "restored (%2); nothing was changed.")
                               .arg(info.fileName(), check));
    }
    // Falls back to the modification time when the file has been renamed out of the timestamp
    // shape.
    contents.takenAt = backupTimeFromName(info.fileName()).value_or(info.lastModified());
    return contents;
}

std::optional<QString> newestGoodBackup(const QString& folder)
{
    for (const QString& path : backupsIn(folder)) {
        try {
            // Copies are tried newest first, and the first that passes inspection wins.
            inspectBackup(path);
            return path;
        } catch (const AppError&) {
            // A damaged or foreign file in the folder: the one before it may do.
        }
    }
    return std::nullopt;
}

void logBackup(AppDatabase& db, const QString& type, const QString& path, const QString& status,
               const QString& notes)
{
    db.insert(ChangeSet(BackupLog::table())
                  .set(QStringLiteral("backup_type"), type)
                  .set(QStringLiteral("file_path"), path)
                  .set(QStringLiteral("status"), status)
                  .set(QStringLiteral("notes"), notes));
}

std::optional<QDateTime> lastGoodBackup(AppDatabase& db)
{
    // max() gives NULL when no row matches, so there is no value.
    const QVariant at = db.scalar(
        QStringLiteral("SELECT max(created_at) FROM backup_logs WHERE status = ? AND backup_type "
                       "IN (?, ?)"),
        {QLatin1String(kBackupSucceeded), QLatin1String(kBackupManual),
         QLatin1String(kBackupAutomatic)});
    if (at.isNull())
        return std::nullopt;
    // created_at is read as seconds since the epoch.
    return QDateTime::fromSecsSinceEpoch(at.toLongLong());
}

QString byteSizeText(qint64 bytes)
{
    // For example, 1536 bytes gives "1.5 KB".
    if (bytes < 1024)
        return QStringLiteral("%1 bytes").arg(bytes);
    if (bytes < 1024 * 1024)
        return QStringLiteral("%1 KB").arg(double(bytes) / 1024.0, 0, 'f', 1);
    return QStringLiteral("%1 MB").arg(double(bytes) / (1024.0 * 1024.0), 0, 'f', 1);
}

RestoreOutcome restoreFromBackup(AppDatabase& db, const QString& file)
{
    const BackupContents contents = inspectBackup(file);
    return restore(db, file, contents, false);
}

RestoreOutcome restoreOverDamaged(AppDatabase& db, const QString& file, const QString& username,
                                  const QString& password)
{
    const BackupContents contents = inspectBackup(file);
    const QString refused = QStringLiteral(
        "The username or password is not that of an active administrator in this backup.");
    QString hash;
    {
        Handle h;
        openFile(h, file, true, {});
        // The username is trimmed and lower-cased before the lookup. A null result means no active
        // administrator has that name in the copy.
        hash = firstText(h,
                         QStringLiteral("SELECT password_hash FROM users WHERE username = ? AND "
                                        "role = 'ADMIN' AND is_active = 1"),
                         {username.trimmed().toLower()});
    }
    // An empty password is refused without calling verifyPassword.
    if (hash.isNull() || password.isEmpty() || !verifyPassword(password, hash))
        throw AppError(refused);
    // damaged = true moves the current main file aside instead of copying it.
    return restore(db, file, contents, true);
}

bool placeStagedRestore(const QString& databasePath)
{
    if (!QFileInfo::exists(markerPath(databasePath))) {
        // A restore stopped while it staged its copy: the file in place was
        // never touched, and the copy only takes room. Unless a restore is
        // staging right now, in another program that holds the lock.
        if (QFileInfo::exists(stagedPath(databasePath)) ||
            QFileInfo::exists(stagedSidePath(databasePath))) {
            DatabaseLock lock(databasePath);
            // If another program holds the lock, it may be staging now, and its files are left
            // alone.
            if (lock.tryLock()) {
                QFile::remove(stagedPath(databasePath));
                QFile::remove(stagedSidePath(databasePath));
            }
        }
        return false;
    }
    // Missing staged files mean the restore got as far as tidying up: the
    // file in place is the restored one.
    if (QFileInfo::exists(stagedPath(databasePath))) {
        {
            // Copies the staged file in place in one transaction. If this stops midway, the marker
            // and staged file remain, so the next opening does it again.
            Handle source;
            openFile(source, stagedPath(databasePath), true, {});
            copyWithBackupApi(source, "main", databasePath);
        }
        if (QFileInfo::exists(stagedSidePath(databasePath))) {
            Handle source;
            openFile(source, stagedSidePath(databasePath), true, {});
            copyWithBackupApi(source, "main", sideFilePath(databasePath));
        }
    }
    // True whenever a marker exists, whether or not there was anything left to copy.
    return true;
}

void finishStagedRestore(AppDatabase& db)
{
    const QString path = db.path();
    const std::optional<Marker> marker = readMarker(path);
    if (!marker)
        return;
    // Staged files still present mean the restore is not yet logged. After the removals below, a
    // second call finds no marker and does nothing.
    if (QFileInfo::exists(stagedPath(path))) {
        // Starting afresh and the log entry commit together or not at all.
        auto tx = db.transaction();
        if (marker->synced)
            startAfreshAfterRestore(db);
        logBackup(
            db, QLatin1String(kBackupRestore), marker->source, QLatin1String(kBackupSucceeded),
            QStringLiteral("Restored the copy of %1; the file in place before was saved as %2")
                .arg(marker->takenAt, marker->aside));
        tx->commit();
    }
    // Every table is marked changed, so watchers read their whole lists again.
    for (const TableDef* table : allTables())
        db.markChanged(table->name);
    // The marker goes first: staged files left behind by a stop here are only
    // replaced by the next restore.
    QFile::remove(markerPath(path));
    QFile::remove(stagedPath(path));
    QFile::remove(stagedSidePath(path));
}

}  // namespace kavu
