#pragma once

// The application's root over a database in a temporary folder, with cheap
// hashing, a preferences file of its own and an in-memory credential store
// (tests must not touch the machine's keyring).
#include "core/app_state.h"
#include "core/auth/password.h"
#include "core/database/db_worker.h"
#include "core/sync/credential_store.h"
#include "ui/shell/kavu_app.h"
#include "ui/theme/app_theme.h"

#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace kavu::test {

inline const QString kAdminPass = QStringLiteral("admin-pass");
inline const QString kOfficerPass = QStringLiteral("officer-pass");

struct UiFixture {
    QTemporaryDir dir;
    std::shared_ptr<MemoryCredentialStore> credentials = std::make_shared<MemoryCredentialStore>();
    std::unique_ptr<AppState> state;
    std::unique_ptr<KAVUApp> app;

    explicit UiFixture(const QString& databasePath = {})
    {
        AppTheme::darkTheme().apply(*qApp);
        QFile settings(dir.path() + "/installation.conf");
        if (settings.open(QIODevice::WriteOnly))
            settings.write(QStringLiteral("initialAdminPassword=%1\ninitialOfficerPassword=%2\n")
                               .arg(kAdminPass, kOfficerPass)
                               .toUtf8());
        settings.close();
        AppState::Config config;
        config.databasePath =
            databasePath.isEmpty() ? dir.path() + "/Documents/kavu_scheme/kavu.db" : databasePath;
        config.installationSettingsPath = dir.path() + "/installation.conf";
        config.preferencesPath = dir.path() + "/preferences.ini";
        config.credentials = credentials;
        config.hashParams = Argon2Params::cheapForTests();
        state = std::make_unique<AppState>(config);
        state->clock()->setFixed(QDateTime(QDate(2026, 3, 5), QTime(10, 0)));
    }

    KAVUApp& window()
    {
        if (!app) {
            app = std::make_unique<KAVUApp>(*state);
            // The same size on every machine: not maximised to the (offscreen) screen.
            app->setWindowState(Qt::WindowNoState);
            app->resize(1280, 800);
            app->show();
        }
        return *app;
    }

    // Runs database work and waits for it (tests only; the application awaits).
    template <typename F> auto db(F work)
    {
        auto future = state->databaseProvider().run(work);
        future.waitForFinished();
        if constexpr (!std::is_void_v<std::invoke_result_t<F&, AppDatabase&>>)
            return future.result();
    }

    template <typename T> T* find(const QString& name) { return window().findChild<T*>(name); }
};

// The column headings a screen reader reads from a table, shown columns only.
inline QStringList spokenHeadings(QTableView* table)
{
    QStringList headings;
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(table);
    if (!iface)
        return headings;
    for (int i = 0; i < iface->childCount(); ++i) {
        QAccessibleInterface* cell = iface->child(i);
        if (cell && cell->role() == QAccessible::ColumnHeader)
            headings << cell->text(QAccessible::Name);
    }
    return headings;
}

}  // namespace kavu::test
