#pragma once

#include "core/observable.h"
#include "core/sync/sync_config.h"
#include "core/sync/sync_state.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QTimer>

#include <array>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QSettings;

namespace kavu {

class CredentialStore;
class DbWorker;

inline constexpr const char* kAppVersion = "1.0.0";

// The controller behind the sync holder: the settings, the state that the
// shell shows, the hourly timer, the pending count and the update check.
class SyncNotifier : public QObject {
    Q_OBJECT
public:
    static constexpr int kSyncPeriodMs = 3600 * 1000;
    static constexpr int kUpdateCheckTimeoutMs = 10 * 1000;
    static constexpr qint64 kMaxVersionReplyBytes = 64 * 1024;

    SyncNotifier(DbWorker& db, std::shared_ptr<QSettings> preferences, std::shared_ptr<CredentialStore> credentials,
                 QObject* parent = nullptr);
    ~SyncNotifier() override;

    Observable<SyncState>& state() { return m_state; }
    const std::optional<SyncConfig>& config() const { return m_config; }
    bool timerActive() const { return m_timer.isActive(); }

    // Loads the settings, counts the waiting rows and, with settings, starts the timer.
    QCoro::Task<> init();
    void startTimer();
    QCoro::Task<> updatePendingCount();
    // The version the server offers, or nothing on any failure.
    QCoro::Task<std::optional<VersionInfo>> checkForUpdate();
    // One exchange with the server; without settings it returns at once.
    QCoro::Task<> syncNow();

    static std::array<int, 3> parseVersion(const QString& text);
    static bool isNewerVersion(const QString& version);

    // For tests: a shorter limit than the shipped 10 seconds.
    void setUpdateCheckTimeout(int ms) { m_updateTimeoutMs = ms; }

private:
    DbWorker& m_db;
    std::shared_ptr<QSettings> m_preferences;
    std::shared_ptr<CredentialStore> m_credentials;
    QNetworkAccessManager* m_network;
    Observable<SyncState> m_state;
    std::optional<SyncConfig> m_config;
    QTimer m_timer;
    int m_updateTimeoutMs = kUpdateCheckTimeoutMs;
};

}  // namespace kavu
