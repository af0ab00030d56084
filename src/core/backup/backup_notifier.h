#pragma once

#include "core/clock.h"
#include "core/database/local_backup.h"
#include "core/observable.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QSettings;

namespace kavu {

class DbWorker;

// What the backup card shows.
struct BackupStatus {
    bool busy = false;
    std::optional<QDateTime> lastGood;  // the newest successful backup in the log
    QString lastFailure;                // the reason the latest backup failed, if it did

    bool operator==(const BackupStatus&) const = default;
};

// Local backups of this desktop: the folder and the daily switch (kept in the
// preferences, as they belong to the machine, not to the scheme), a backup
// now, the daily one when it is due, and restores. The copy runs on a
// connection of its own on the thread pool, so officers keep working.
class BackupNotifier : public QObject {
    Q_OBJECT
public:
    BackupNotifier(DbWorker& db, std::shared_ptr<QSettings> preferences,
                   std::shared_ptr<const Clock> clock, QObject* parent = nullptr);

    Observable<BackupStatus>& status() { return m_status; }
    // What the last restore did, in a sentence for the sign-in screen that
    // follows it; cleared by whoever showed it.
    Observable<QString>& restoredNotice() { return m_restoredNotice; }
    // Asked before a restore: a sync under way refuses it.
    void setSyncRunning(std::function<bool()> running) { m_syncRunning = std::move(running); }

    // The chosen folder, or the `backups` folder beside the database.
    QString folder() const;
    bool dailyEnabled() const;
    // Administrators only.
    void setFolder(const QString& role, const QString& folder);
    void setDailyEnabled(const QString& role, bool enabled);

    // Reads the newest good backup from the log.
    QCoro::Task<> refresh();

    // Copies the database and its side file into the folder, logs the
    // outcome (failures too), then prunes the folder. Throws on failure, with
    // the reason; a second call while one runs waits for nothing and fails.
    QCoro::Task<BackupCopy> backupNow(QString type = QLatin1String(kBackupManual));

    // The automatic backup, when it is switched on and no successful backup
    // was made today. Never throws: a failure is logged and shown on the card.
    QCoro::Task<> runDailyIfDue();

    QCoro::Task<BackupContents> inspect(QString file);
    // Administrators only.
    QCoro::Task<RestoreOutcome> restore(QString role, QString file);
    // For a database that cannot be read: the credentials are checked against
    // the copy's own accounts.
    QCoro::Task<RestoreOutcome> restoreDamaged(QString file, QString username, QString password);

private:
    void noteRestored(const RestoreOutcome& outcome);

    DbWorker& m_db;
    std::shared_ptr<QSettings> m_preferences;
    std::shared_ptr<const Clock> m_clock;
    Observable<BackupStatus> m_status;
    Observable<QString> m_restoredNotice;
    std::function<bool()> m_syncRunning;
};

}  // namespace kavu
