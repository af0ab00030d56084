#pragma once

#include "core/app_version.h"
#include "core/observable.h"
#include "core/sync/sync_config.h"
#include "core/sync/sync_conflicts.h"
#include "core/sync/sync_state.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QTimer>

#include <array>
#include <compare>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QNetworkAccessManager;
class QSettings;

namespace kavu {

class Clock;
class CredentialStore;
class DbWorker;

// One piece of a dotted version: a whole number of any size, held as its
// digits without leading zeros, so "3000000000" compares as the large number it is.
struct VersionPiece {
    QString digits = QStringLiteral("0");

    friend std::strong_ordering operator<=>(const VersionPiece& a, const VersionPiece& b)
    {
        if (a.digits.size() != b.digits.size())
            return a.digits.size() <=> b.digits.size();
        return a.digits.compare(b.digits) <=> 0;
    }
    friend bool operator==(const VersionPiece&, const VersionPiece&) = default;
};
using Version = std::array<VersionPiece, 3>;

// How one exchange with the server ended when it did not fail.
enum class ExchangeOutcome { finished, unreachable };

// The controller behind the sync holder: the settings, the state that the
// shell shows, the hourly timer, the pending count and the update check.
class SyncNotifier : public QObject {
    Q_OBJECT
public:
    static constexpr int kSyncPeriodMs = 3600 * 1000;
    static constexpr int kUpdateCheckTimeoutMs = 10 * 1000;
    static constexpr qint64 kMaxVersionReplyBytes = 64 * 1024;

    // The exchange itself (reachability, push, pull). A failure it throws becomes
    // the error status; it is never passed on.
    using Exchange = std::function<QCoro::Task<ExchangeOutcome>(const SyncConfig&)>;
    // The full download behind fullRestore; a failure it throws is passed on.
    using Restore = std::function<QCoro::Task<>(const SyncConfig&)>;

    SyncNotifier(DbWorker& db, std::shared_ptr<QSettings> preferences,
                 std::shared_ptr<CredentialStore> credentials, QObject* parent = nullptr);
    ~SyncNotifier() override;

    Observable<SyncState>& state() { return m_state; }
    // The rows two desktops disagree on, read again after every run and restore.
    Observable<std::vector<SyncConflict>>& conflicts() { return m_conflicts; }
    const std::optional<SyncConfig>& config() const { return m_config; }
    bool timerActive() const { return m_timer.isActive(); }

    // Loads the settings, counts the waiting rows and, with settings, starts the timer.
    QCoro::Task<> init();
    void startTimer();
    QCoro::Task<> updatePendingCount();
    QCoro::Task<> loadConflicts();
    // Settles one conflict by keeping one version (recorded as `userName`'s
    // action), then reads the list and the pending count again. A failure is
    // thrown and the list is read again all the same.
    QCoro::Task<> keepVersion(qint64 conflictId, KeepVersion keep, QString userName);
    // The version the server offers, or nothing on any failure.
    QCoro::Task<std::optional<VersionInfo>> checkForUpdate();

    // Stores new settings and starts syncing with them: the address is trimmed
    // and loses one trailing "/", the key is trimmed. The device id of the
    // current settings (or one already stored) is kept; a new UUID v4 is made
    // only for a machine that never had one. Then the timer is (re)started and
    // one run is awaited. A storage failure is thrown, and the previous
    // settings, stored and in use, stay as they were.
    QCoro::Task<> configure(QString baseUrl, QString apiKey);

    // One run; without settings it returns at once. Never throws: the outcome
    // is the state. A request made while a run is under way waits for it and
    // then gets a run of its own; requests made during the same run share one
    // follow-up run, and runs never overlap.
    QCoro::Task<> syncNow();

    // Until the exchange with the server is built, a run has nothing to do and
    // leaves the state as it is. With an exchange, a run goes through syncing
    // to connected, offline or error.
    void setExchange(Exchange exchange) { m_exchange = std::move(exchange); }
    void setRestore(Restore restore) { m_restore = std::move(restore); }
    // How a run or restore under way is asked to stop after its page.
    void setStop(std::function<void()> stop) { m_stop = std::move(stop); }
    // Asks the run or restore under way to stop after the page under way;
    // the next one goes on from there.
    void stopTransfer();
    // Rows done and in all while a transfer moves page after page; nothing
    // when it has ended.
    void showTransfer(std::optional<TransferProgress> transfer);

    // Downloads everything from the server and merges it in. Without settings
    // (or without a restore plugged in) it fails with "Exception: Sync not
    // configured." and changes nothing. Otherwise it waits for a run under
    // way, goes through syncing to connected (pending count 0), or to error
    // with the failure's text, and then passes the failure on.
    QCoro::Task<> fullRestore();
    // Where "now" comes from for lastSyncAt; the system clock by default.
    void setClock(std::shared_ptr<Clock> clock);
    // Runs started since the controller was made.
    quint64 runsStarted() const { return m_runsStarted; }

    static Version parseVersion(const QString& text);
    // Whether `version` is later than `current` (this application's version by default).
    static bool isNewerVersion(const QString& version,
                               const QString& current = QString::fromLatin1(kAppVersion));

    // For tests: a shorter limit than the shipped 10 seconds.
    void setUpdateCheckTimeout(int ms) { m_updateTimeoutMs = ms; }

Q_SIGNALS:
    void runFinished();
    // A person kept one version of the scheme configuration: whoever holds
    // it in memory reloads it.
    void schemeConfigSettled();

private:
    QCoro::Task<> runOnce();
    QCoro::Task<> takeDeviceNumber();
    QString deviceIdToKeep() const;

    DbWorker& m_db;
    std::shared_ptr<QSettings> m_preferences;
    std::shared_ptr<CredentialStore> m_credentials;
    std::shared_ptr<Clock> m_clock;
    QNetworkAccessManager* m_network;
    Observable<SyncState> m_state;
    Observable<std::vector<SyncConflict>> m_conflicts;
    std::optional<SyncConfig> m_config;
    Exchange m_exchange;
    Restore m_restore;
    std::function<void()> m_stop;
    QTimer m_timer;
    int m_updateTimeoutMs = kUpdateCheckTimeoutMs;
    bool m_running = false;
    quint64 m_runsStarted = 0;
    quint64 m_runsFinished = 0;
};

}  // namespace kavu
