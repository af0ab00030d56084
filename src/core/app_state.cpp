#include "core/app_state.h"

#include "core/database/db_worker.h"
#include "core/database/installation_settings.h"

#include <QStandardPaths>

namespace kavu {

AppState::AppState() : AppState(Config()) {}

AppState::AppState(Config config) : m_config(std::move(config)) {}

AppState::~AppState() = default;

QString AppState::defaultDatabasePath()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // An empty path makes the opening fail with a clear message rather than
    // placing the file somewhere unexpected.
    return documents.isEmpty() ? QString() : documents + QStringLiteral("/kavu_scheme/kavu.db");
}

DbWorker& AppState::databaseProvider()
{
    if (!m_database) {
        DatabaseOptions options;
        options.clock = m_clock;
        options.installationSettingsPath = m_config.installationSettingsPath.isEmpty()
            ? InstallationSettings::defaultPath()
            : m_config.installationSettingsPath;
        options.hashParams = m_config.hashParams;
        m_database = std::make_unique<DbWorker>(
            m_config.databasePath.isEmpty() ? defaultDatabasePath() : m_config.databasePath, std::move(options));
    }
    return *m_database;
}

}  // namespace kavu
