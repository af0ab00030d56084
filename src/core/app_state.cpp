/*
 * Holds every state holder of the application and builds each one on first read, wiring it to the
 * single DbWorker and, where needed, to the sign-in role or user id observables. The database, the
 * preferences store and the credential store are also made on first use, so building any holder
 * pulls them in. Backups and sync share state through a callback: backups ask whether m_sync is in
 * the middle of a round. Sync also reloads the scheme configuration when a pulled or a settled
 * version arrives. The destructor resets the holders before the members they use are destroyed.
 */
#include "core/app_state.h"

#include "core/auth/users_state.h"
#include "core/backup/backup_notifier.h"
#include "core/claims/claims_state.h"
#include "core/contributions/contributions_state.h"
#include "core/dashboard/dashboard_state.h"
#include "core/database/db_worker.h"
#include "core/database/installation_settings.h"
#include "core/detach.h"
#include "core/facilities/facilities_state.h"
#include "core/members/members_state.h"
#include "core/scheme_config/scheme_config_notifier.h"
#include "core/sync/credential_store.h"
#include "core/sync/sync_exchange.h"
#include "core/sync/sync_notifier.h"

#include <QSettings>
#include <QStandardPaths>

namespace kavu {

AppState::AppState() : AppState(Config()) {}

AppState::AppState(Config config) : m_config(std::move(config)) {}

// The explicit resets run first. The members left, m_backups among them, are then destroyed in
// reverse declaration order, which also places m_database after them.
AppState::~AppState()
{
    // Everything that talks to the database goes before it.
    m_users.reset();
    m_dashboard.reset();
    m_facilities.reset();
    m_claims.reset();
    m_contributions.reset();
    m_members.reset();
    m_schemeConfig.reset();
    m_sync.reset();
}

MembersState& AppState::members()
{
    // Built on the first call and kept until the destructor. Each later call returns the same
    // object, and the other holder getters below follow this pattern.
    if (!m_members)
        m_members = std::make_unique<MembersState>(databaseProvider(), currentUserRoleProvider);
    return *m_members;
}

ContributionsState& AppState::contributions()
{
    if (!m_contributions)
        m_contributions = std::make_unique<ContributionsState>(databaseProvider());
    return *m_contributions;
}

FacilitiesState& AppState::facilities()
{
    if (!m_facilities)
        m_facilities =
            std::make_unique<FacilitiesState>(databaseProvider(), currentUserRoleProvider);
    return *m_facilities;
}

ClaimsState& AppState::claims()
{
    if (!m_claims)
        m_claims = std::make_unique<ClaimsState>(databaseProvider(), currentUserRoleProvider);
    return *m_claims;
}

DashboardState& AppState::dashboard()
{
    if (!m_dashboard)
        m_dashboard = std::make_unique<DashboardState>(databaseProvider());
    return *m_dashboard;
}

UsersState& AppState::users()
{
    // Users alone also get the signed-in user's id, for actions on one's own account, and the
    // configured Argon2 cost used when passwords are hashed.
    if (!m_users)
        m_users = std::make_unique<UsersState>(databaseProvider(), currentUserRoleProvider,
                                               currentUserIdProvider, m_config.hashParams);
    return *m_users;
}

BackupNotifier& AppState::backups()
{
    if (!m_backups) {
        m_backups = std::make_unique<BackupNotifier>(databaseProvider(), preferences(), m_clock);
        // A sync round spans several pieces of work on the database; a file
        // replaced between them would be pushed and pulled half old, half new.
        m_backups->setSyncRunning(
            [this] { return m_sync && m_sync->state().get().status == SyncStatus::syncing; });
    }
    return *m_backups;
}

SchemeConfigNotifier& AppState::schemeConfigProvider()
{
    if (!m_schemeConfig) {
        // The load is not awaited here: callers get the notifier at once, holding its defaults,
        // while the stored configuration loads in the background.
        m_schemeConfig =
            std::make_unique<SchemeConfigNotifier>(databaseProvider(), currentUserRoleProvider);
        detach(m_schemeConfig->load(),
               "Loading the scheme configuration");  // the defaults serve until it lands
    }
    return *m_schemeConfig;
}

QString AppState::defaultDatabasePath()
{
    // Example: a Documents folder of /home/u/Documents gives
    // /home/u/Documents/kavu_scheme/kavu.db.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // An empty path makes the opening fail with a clear message rather than
    // placing the file somewhere unexpected.
    return documents.isEmpty() ? QString() : documents + QStringLiteral("/kavu_scheme/kavu.db");
}

QString AppState::databasePath() const
{
    // A configured path wins. An empty one falls back to the default, which is itself empty when
    // the platform names no Documents folder.
    return m_config.databasePath.isEmpty() ? defaultDatabasePath() : m_config.databasePath;
}

DbWorker& AppState::databaseProvider()
{
    // Built once with the shared clock, the installation settings path (configured or default) and
    // the hash cost. It is made here but not opened.
    if (!m_database) {
        DatabaseOptions options;
        options.clock = m_clock;
        options.installationSettingsPath = m_config.installationSettingsPath.isEmpty()
                                               ? InstallationSettings::defaultPath()
                                               : m_config.installationSettingsPath;
        options.hashParams = m_config.hashParams;
        m_database = std::make_unique<DbWorker>(databasePath(), std::move(options));
    }
    return *m_database;
}

std::shared_ptr<QSettings> AppState::preferences()
{
    // The no-argument QSettings is placed by the organisation and application names that main
    // sets, so those must be set before the first call.
    if (!m_preferences) {
        m_preferences =
            m_config.preferencesPath.isEmpty()
                ? std::make_shared<QSettings>()
                : std::make_shared<QSettings>(m_config.preferencesPath, QSettings::IniFormat);
    }
    return m_preferences;
}

std::shared_ptr<CredentialStore> AppState::credentials()
{
    // A configured store is kept. Otherwise the keyring store is made once and written back into
    // m_config, so each later call returns that same store.
    if (!m_config.credentials)
        m_config.credentials = std::make_shared<KeychainCredentialStore>();
    return m_config.credentials;
}

SyncNotifier& AppState::syncProvider()
{
    if (!m_sync) {
        m_sync = std::make_unique<SyncNotifier>(databaseProvider(), preferences(), credentials());
        // The clock is set before init runs below, so the first state already uses the shared
        // clock.
        m_sync->setClock(m_clock);
        auto* exchange = new SyncExchange(databaseProvider(), preferences(), m_clock, m_sync.get());
        exchange->attachTo(*m_sync);
        // Both reloads go through schemeConfigProvider(), which creates the notifier and starts
        // its load if nothing has asked for it yet.
        QObject::connect(exchange, &SyncExchange::schemeConfigPulled, m_sync.get(), [this] {
            detach(schemeConfigProvider().load(), "Reloading the pulled scheme configuration");
        });
        // Keeping one version of a configuration two desktops edited stores
        // it: the screens and the next edit start from it.
        QObject::connect(m_sync.get(), &SyncNotifier::schemeConfigSettled, m_sync.get(), [this] {
            detach(schemeConfigProvider().load(), "Reloading the kept scheme configuration");
        });
        detach(m_sync->init(),
               "Starting sync");  // its first state is there at once; loading and counting follow
    }
    return *m_sync;
}

void AppState::signOut()
{
    // The sign-in state is cleared before the backup is started, so the signed-out state shows at
    // once while the backup runs in the background.
    isLoggedInProvider.set(false);
    currentUserRoleProvider.set(QString());
    currentUserNameProvider.set(QString());
    currentUserIdProvider.set(0);
    detach(backups().runDailyIfDue(), "The daily backup");
}

}  // namespace kavu
