#pragma once

#include "core/auth/password.h"
#include "core/clock.h"
#include "core/observable.h"
#include "core/sync/sync_state.h"

#include <QString>
#include <memory>
#include <optional>
#include <vector>

class QSettings;

namespace kavu {

class BackupNotifier;
class ClaimsState;
class ContributionsState;
class DashboardState;
class CredentialStore;
class DbWorker;
class FacilitiesState;
class MembersState;
class SchemeConfigNotifier;
class SyncNotifier;
class UsersState;

// The one container of the application's state holders. It is made in main
// and handed down; holders are created on first read and live as long as it.
class AppState {
public:
    struct Config {
        QString databasePath;              // empty: Documents/kavu_scheme/kavu.db
        QString installationSettingsPath;  // empty: the application's configuration folder
        QString preferencesPath;           // empty: the platform's preferences store
        std::shared_ptr<CredentialStore> credentials;  // null: the platform's keyring
        Argon2Params hashParams = Argon2Params::strong();
    };

    AppState();
    explicit AppState(Config config);
    ~AppState();
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    const std::shared_ptr<Clock>& clock() const { return m_clock; }
    const Argon2Params& hashParams() const { return m_config.hashParams; }

    // The single database, made (not opened) on first read.
    DbWorker& databaseProvider();
    // The preferences store (the sync settings, the window's placement).
    std::shared_ptr<QSettings> preferences();

    // Sign-in state. The row id lets "my own account" actions find the account
    // that signed in even when two accounts share a full name; the full name is
    // what other tables record as the acting user.
    Observable<bool> isLoggedInProvider{false};
    Observable<QString> currentUserRoleProvider;
    Observable<QString> currentUserNameProvider;
    Observable<qint64> currentUserIdProvider{0};

    // The platform's keyring, or the store the configuration names.
    std::shared_ptr<CredentialStore> credentials();
    // The sync controller with the exchange plugged in, made (and started) on first read.
    SyncNotifier& syncProvider();
    Observable<std::optional<VersionInfo>> updateInfoProvider;

    // Local backups and restores, made on first read.
    BackupNotifier& backups();
    // Why the database cannot be read, in SQLite's words, once the start or a
    // sign-in found the file damaged; empty while it is sound.
    Observable<QString> databaseDamageProvider;

    // The scheme configuration: the defaults at once, the stored one once loaded.
    SchemeConfigNotifier& schemeConfigProvider();

    // Each feature's holders and controllers, made on first read.
    MembersState& members();
    ContributionsState& contributions();
    FacilitiesState& facilities();
    ClaimsState& claims();
    DashboardState& dashboard();
    UsersState& users();

    // Also starts the daily backup in the background when it is due, so that
    // the next person's sign-in never waits for it.
    void signOut();

    static QString defaultDatabasePath();
    // The file this state's database opens: the configured one, else the default.
    QString databasePath() const;

private:
    Config m_config;
    std::shared_ptr<Clock> m_clock = std::make_shared<Clock>();
    std::shared_ptr<QSettings> m_preferences;
    std::unique_ptr<DbWorker> m_database;
    std::unique_ptr<SyncNotifier> m_sync;
    std::unique_ptr<BackupNotifier> m_backups;
    std::unique_ptr<SchemeConfigNotifier> m_schemeConfig;
    std::unique_ptr<MembersState> m_members;
    std::unique_ptr<ContributionsState> m_contributions;
    std::unique_ptr<FacilitiesState> m_facilities;
    std::unique_ptr<ClaimsState> m_claims;
    std::unique_ptr<DashboardState> m_dashboard;
    std::unique_ptr<UsersState> m_users;
};

}  // namespace kavu
