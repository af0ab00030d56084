/*
 * Drives local backups. The folder and the daily switch live in QSettings, the copy and pruning
 * run on the thread pool, and log reads and writes go through the database worker. BackupStatus is
 * the shared state: backupNow sets busy before its first await and clears it on every exit, and
 * restore and runDailyIfDue read that flag to stay out of a running backup. Restores go through
 * the worker, then write a notice sentence and refresh lastGood from the restored log.
 */
#include "core/backup/backup_notifier.h"

#include "core/app_error.h"
#include "core/auth/user_role.h"
#include "core/database/db_worker.h"
#include "core/error_text.h"
#include "core/format/formats.h"
#include "core/pool.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace kavu {

namespace {
const QString kFolderKey = QStringLiteral("backup/folder");
const QString kDailyKey = QStringLiteral("backup/daily");
}  // namespace

BackupNotifier::BackupNotifier(DbWorker& db, std::shared_ptr<QSettings> preferences,
                               std::shared_ptr<const Clock> clock, QObject* parent)
    : QObject(parent), m_db(db), m_preferences(std::move(preferences)), m_clock(std::move(clock))
{
}

QString BackupNotifier::folder() const
{
    const QString chosen = m_preferences->value(kFolderKey).toString();
    // An empty or unset preference falls back to the folder derived from the database path.
    return chosen.isEmpty() ? defaultBackupFolder(m_db.path()) : chosen;
}

bool BackupNotifier::dailyEnabled() const
{
    return m_preferences->value(kDailyKey, false).toBool();
}

void BackupNotifier::setFolder(const QString& role, const QString& folder)
{
    requireAdmin(role);
    const QString trimmed = folder.trimmed();
    // A folder that is only blanks, or a relative path such as "backups", is refused.
    if (trimmed.isEmpty() || !QFileInfo(trimmed).isAbsolute())
        throw AppError(QStringLiteral("Choose a folder by its full path."));
    m_preferences->setValue(kFolderKey, trimmed);
    // sync writes the setting out at once rather than leaving it to QSettings to do later.
    m_preferences->sync();
}

void BackupNotifier::setDailyEnabled(const QString& role, bool enabled)
{
    requireAdmin(role);
    m_preferences->setValue(kDailyKey, enabled);
    m_preferences->sync();
}

QCoro::Task<> BackupNotifier::refresh()
{
    auto reading = m_db.run([](AppDatabase& db) { return lastGoodBackup(db); });
    const std::optional<QDateTime> last = co_await reading;
    // Only lastGood is replaced; busy and lastFailure keep whatever the status held.
    BackupStatus s = m_status.get();
    s.lastGood = last;
    m_status.set(s);
}

QCoro::Task<BackupCopy> BackupNotifier::backupNow(QString type)
{
    if (m_status.get().busy)
        throw AppError(QStringLiteral("A backup is already running."));
    BackupStatus s = m_status.get();
    s.busy = true;
    // Busy is published before the first co_await, so a second call made while this one is
    // suspended hits the check above.
    m_status.set(s);
    // The path, folder and time are fixed now, so changing the folder during the copy does not
    // move it.
    const QString path = m_db.path();
    const QString target = folder();
    const QDateTime now = m_clock->now();
    // The error is kept instead of handled in the catch, because co_await cannot appear inside a
    // handler and the failure still has to be logged through the worker.
    std::exception_ptr failure;
    BackupCopy copy;
    try {
        // A desktop's first copy may come before anything opened the file.
        auto opening = m_db.run([](AppDatabase& db) { db.connection(); });
        co_await opening;
        auto copying = runOnPool([path, target, now] { return makeBackupCopy(path, target, now); });
        copy = co_await copying;
        auto logging = m_db.run([copy, type](AppDatabase& db) {
            logBackup(
                db, type, copy.path, QLatin1String(kBackupSucceeded),
                QStringLiteral("Size: %1 (%2 bytes)").arg(byteSizeText(copy.size)).arg(copy.size));
        });
        co_await logging;
        // Only after a good copy: the only good one is never pruned away.
        auto pruning = runOnPool([target] { return pruneBackups(target); });
        co_await pruning;
    } catch (...) {
        failure = std::current_exception();
    }
    // Re-read after the awaits, so changes made to the status meanwhile, such as by refresh, are
    // not overwritten by the earlier copy.
    s = m_status.get();
    s.busy = false;
    if (failure) {
        s.lastFailure = errorText(failure);
        try {
            // The failure row records the target folder as its path.
            auto logging = m_db.run([type, target, reason = s.lastFailure](AppDatabase& db) {
                logBackup(db, type, target, QLatin1String(kBackupFailed), reason);
            });
            co_await logging;
        } catch (...) {
            // A database that cannot be written cannot keep the log either;
            // the card shows the failure all the same.
        }
        m_status.set(s);
        std::rethrow_exception(failure);
    }
    // On success the old failure text is cleared, and the copy's own time becomes the newest good
    // backup.
    s.lastFailure.clear();
    s.lastGood = copy.takenAt;
    m_status.set(s);
    co_return copy;
}

QCoro::Task<> BackupNotifier::runDailyIfDue()
{
    // Returns quietly when switched off or when a backup is already running.
    if (!dailyEnabled() || m_status.get().busy)
        co_return;
    // Today comes from the injected clock, and both checks compare calendar dates, so a copy at
    // 23:50 yesterday does not count for today.
    const QDate today = m_clock->now().date();
    try {
        auto reading = m_db.run([](AppDatabase& db) { return lastGoodBackup(db); });
        const std::optional<QDateTime> last = co_await reading;
        if (last && last->date() == today)
            co_return;
        // The folder counts too: a restore rolls the log back, not the folder.
        const QStringList copies = backupsIn(folder());
        // Only the first name backupsIn lists is looked at, and its time is read from the file
        // name.
        if (!copies.isEmpty() &&
            backupTimeFromName(QFileInfo(copies.first()).fileName())->date() == today)
            co_return;
    } catch (...) {
        // An unreadable log does not stop the copy; the copy says what is wrong.
    }
    try {
        auto running = backupNow(QLatin1String(kBackupAutomatic));
        co_await running;
    } catch (...) {
        // Logged and shown on the card by backupNow.
    }
}

void BackupNotifier::noteRestored(const RestoreOutcome& outcome)
{
    // Example: a restore holding 10 members, 40 contributions and 2 claims reads "(10 members, 40
    // contributions, 2 claims)", with the saved-aside file shown in the platform's path
    // separators.
    m_restoredNotice.set(
        QStringLiteral("The backup of %1 was restored (%2 members, %3 contributions, %4 claims). "
                       "The file that was in place is kept as %5.")
            .arg(formatDateTime(outcome.contents.takenAt))
            .arg(outcome.contents.members)
            .arg(outcome.contents.contributions)
            .arg(outcome.contents.claims)
            .arg(QDir::toNativeSeparators(outcome.savedAside)));
}

QCoro::Task<BackupContents> BackupNotifier::inspect(QString file)
{
    // Read on a pool thread rather than on the database worker.
    auto reading = runOnPool([file] { return inspectBackup(file); });
    co_return co_await reading;
}

QCoro::Task<RestoreOutcome> BackupNotifier::restore(QString role, QString file)
{
    requireAdmin(role);
    if (m_status.get().busy)
        throw AppError(QStringLiteral("A backup is running. Try again when it has finished."));
    // When no callback has been set, no sync check is made.
    if (m_syncRunning && m_syncRunning())
        throw AppError(QStringLiteral("A sync is running. Try again when it has finished."));
    auto restoring = m_db.run([file](AppDatabase& db) { return restoreFromBackup(db, file); });
    const RestoreOutcome outcome = co_await restoring;
    noteRestored(outcome);
    // Refreshed after the restore, so lastGood comes from the restored file's log.
    auto refreshing = refresh();
    co_await refreshing;
    co_return outcome;
}

QCoro::Task<RestoreOutcome> BackupNotifier::restoreDamaged(QString file, QString username,
                                                           QString password)
{
    // No signed-in role is asked for here; the typed credentials go to restoreOverDamaged together
    // with the file.
    auto restoring = m_db.run([file, username, password](AppDatabase& db) {
        return restoreOverDamaged(db, file, username, password);
    });
    const RestoreOutcome outcome = co_await restoring;
    noteRestored(outcome);
    auto refreshing = refresh();
    co_await refreshing;
    co_return outcome;
}

}  // namespace kavu
