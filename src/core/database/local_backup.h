#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

struct sqlite3;

namespace kavu {

class AppDatabase;

// Local copies of the database and its side file, made while the application
// runs, and putting one back. A desktop that never makes a backup writes no
// `backup_logs` row and no file.

inline constexpr const char* kBackupManual = "manual";
inline constexpr const char* kBackupAutomatic = "automatic";
inline constexpr const char* kBackupRestore = "restore";
inline constexpr const char* kBackupSucceeded = "success";
inline constexpr const char* kBackupFailed = "failed";

// Copies kept in a backup folder: the newest of each of the last 14 days that
// have one, and the newest of each of the last 8 weeks that have one.
inline constexpr int kDailyCopiesKept = 14;
inline constexpr int kWeeklyCopiesKept = 8;

// "<folder of the database>/backups".
QString defaultBackupFolder(const QString& databasePath);

// "kavu-2026-12-17-140512.db" for a copy taken at that local time.
QString backupFileName(const QDateTime& takenAt);
// The time in a copy's name, or none for a file not named by backupFileName.
std::optional<QDateTime> backupTimeFromName(const QString& fileName);

struct BackupCopy {
    QString path;     // the copy of the database; its side file sits beside it
    qint64 size = 0;  // both files, in bytes
    QDateTime takenAt;
};

// Copies the database at `databasePath` and its side file into `folder`
// (created when missing), both in one read transaction with SQLite's online
// backup API, through a connection of its own: any thread may call it while
// the application writes. The copy is checked with integrity_check before it
// takes its final name, so a file named as a backup is a whole one. Throws
// AppError with the reason.
BackupCopy makeBackupCopy(const QString& databasePath, const QString& folder, const QDateTime& now);

// Deletes the copies in `folder` that the retention rule no longer keeps,
// judged from the names in the folder (a restore rolls the log back). The
// newest copy is always kept. Returns the paths deleted.
QStringList pruneBackups(const QString& folder);

// The copies in `folder`, newest first.
QStringList backupsIn(const QString& folder);

// What a chosen file holds, read without changing it.
struct BackupContents {
    QDateTime takenAt;
    int version = 0;
    qint64 members = 0;
    qint64 contributions = 0;
    qint64 claims = 0;
};
// Throws AppError with a clear message when the file is not a database of this
// application, was written by a newer version, or fails the integrity check.
BackupContents inspectBackup(const QString& file);

// The newest copy in `folder` that passes inspectBackup, if any.
std::optional<QString> newestGoodBackup(const QString& folder);

// ---- the log --------------------------------------------------------------------------
void logBackup(AppDatabase& db, const QString& type, const QString& path, const QString& status,
               const QString& notes);
// When the newest successful backup was made, from the log.
std::optional<QDateTime> lastGoodBackup(AppDatabase& db);

// "12.4 MB" and the like.
QString byteSizeText(qint64 bytes);

// ---- restore ----------------------------------------------------------------------------
struct RestoreOutcome {
    BackupContents contents;
    QString savedAside;  // where the file that was in place now is
};

// Puts the copy `file` in place of the open database. The current file and its
// side file are saved aside beside it first; the copy is staged beside the
// database, so a restore cut short by a power cut is finished at the next
// opening. On a desktop that syncs, the copy is then prepared for the next
// run (startAfreshAfterRestore). Refused, with nothing changed, when the copy
// fails inspectBackup or another program holds the database. Writes a
// `backup_logs` row of type "restore". Runs on the database's own thread.
RestoreOutcome restoreFromBackup(AppDatabase& db, const QString& file);

// The same for a database that cannot be read: the damaged file is kept aside,
// and the restore goes ahead only when `username` and `password` are those of
// an active administrator of the copy itself.
RestoreOutcome restoreOverDamaged(AppDatabase& db, const QString& file, const QString& username,
                                  const QString& password);

// Used by the opening: puts a staged copy in place when a restore stopped
// midway (returns whether one was pending), and completes it once the file
// is open.
bool placeStagedRestore(const QString& databasePath);
void finishStagedRestore(AppDatabase& db);

// The lock that `kavu --sync` holds while it runs, and a restore while it
// replaces the file: "<database>.lock".
QString databaseLockPath(const QString& databasePath);

// Holds that lock: an exclusive SQLite lock on the lock file, which the
// system releases when the holder ends, even when it is killed, so a crash
// never leaves the database looking busy.
class DatabaseLock {
public:
    explicit DatabaseLock(QString databasePath);
    ~DatabaseLock();
    DatabaseLock(const DatabaseLock&) = delete;
    DatabaseLock& operator=(const DatabaseLock&) = delete;

    // False while another program holds it. A lock file that cannot be made
    // (a read-only folder, say) holds nothing and gives true: the database's
    // own opening reports what is wrong with the folder.
    bool tryLock();
    void unlock();

private:
    QString m_path;
    sqlite3* m_db = nullptr;
};

}  // namespace kavu
