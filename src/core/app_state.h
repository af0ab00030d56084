#pragma once

#include "core/auth/password.h"
#include "core/clock.h"

#include <QString>
#include <memory>

namespace kavu {

class DbWorker;

// The one container of the application's state holders. It is made in main
// and handed down; holders are created on first read and live as long as it.
class AppState {
public:
    struct Config {
        QString databasePath;                // empty: Documents/kavu_scheme/kavu.db
        QString installationSettingsPath;    // empty: the application's configuration folder
        Argon2Params hashParams = Argon2Params::strong();
    };

    AppState();
    explicit AppState(Config config);
    ~AppState();
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    const std::shared_ptr<Clock>& clock() const { return m_clock; }

    // The single database, made (not opened) on first read.
    DbWorker& databaseProvider();

    static QString defaultDatabasePath();

private:
    Config m_config;
    std::shared_ptr<Clock> m_clock = std::make_shared<Clock>();
    std::unique_ptr<DbWorker> m_database;
};

}  // namespace kavu
