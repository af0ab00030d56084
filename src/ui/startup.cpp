#include "ui/startup.h"

#include "core/app_state.h"
#include "core/backup/backup_notifier.h"
#include "core/database/db_worker.h"
#include "core/detach.h"
#include "core/members/cover_lifecycle.h"
#include "ui/shell/kavu_app.h"
#include "ui/theme/app_theme.h"

#include <QApplication>
#include <QCoro/QCoroFuture>
#include <QDebug>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace kavu {

QCoro::Task<> startApplication(AppState& state, std::unique_ptr<KAVUApp>& window)
{
    try {
        auto maintenance =
            state.databaseProvider().run([](AppDatabase& db) { runStatusMaintenance(db); });
        co_await maintenance;
    } catch (const DamagedDatabaseError& e) {
        // The sign-in screen says so and offers the newest good local backup.
        state.databaseDamageProvider.set(e.message());
    } catch (...) {
        // Start-up never stops on the database: see the header.
    }
    AppTheme::darkTheme().apply(*qApp);
    window = std::make_unique<KAVUApp>(state);
    window->show();
    // The first start of a day makes the daily copy, behind the sign-in.
    if (state.databaseDamageProvider.get().isEmpty())
        detach(state.backups().runDailyIfDue(), "The daily backup");
}

QString documentsFolderError(const QString& documentsPath)
{
    if (documentsPath.isEmpty())
        return QStringLiteral("the system names no Documents folder for this user");
    const QFileInfo folder(documentsPath);
    if (folder.exists() && !folder.isDir())
        return QStringLiteral("%1 is not a folder").arg(documentsPath);
    if (folder.exists() && !folder.isWritable())
        return QStringLiteral("%1 cannot be written").arg(documentsPath);
    return {};  // a missing folder is made with the database
}

QString preferencesError(const QSettings& preferences)
{
    switch (preferences.status()) {
    case QSettings::AccessError:
        return QStringLiteral("%1 cannot be read").arg(preferences.fileName());
    case QSettings::FormatError:
        return QStringLiteral("%1 is not in a readable form").arg(preferences.fileName());
    case QSettings::NoError:
        break;
    }
    if (!preferences.isWritable())
        return QStringLiteral("%1 cannot be written").arg(preferences.fileName());
    return {};
}

QString browserError()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // The desktop opens web addresses through xdg-open, or the browser named
    // in DEFAULT_BROWSER or BROWSER; without any of them nothing can open one.
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty() &&
        qEnvironmentVariableIsEmpty("DEFAULT_BROWSER") && qEnvironmentVariableIsEmpty("BROWSER"))
        return QStringLiteral("no program to open web addresses was found (xdg-open is missing)");
#endif
    return {};  // Windows and macOS always have a handler for web addresses
}

PlatformServiceChecks PlatformServiceChecks::system()
{
    PlatformServiceChecks checks;
    checks.documents = [] {
        return documentsFolderError(
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    };
    checks.preferences = [] {
        const QSettings preferences;
        return preferencesError(preferences);
    };
    checks.browser = [] { return browserError(); };
    return checks;
}

void reportPlatformServices(const PlatformServiceChecks& checks,
                            const std::function<void(const QString&)>& writeLine)
{
    const auto write = [&writeLine](const QString& line) {
        if (writeLine)
            writeLine(line);
        else
            qWarning().noquote() << line;
    };
    const std::pair<const char*, const std::function<QString()>*> services[] = {
        {"Documents folder", &checks.documents},
        {"Preferences store", &checks.preferences},
        {"Web browser service", &checks.browser},
    };
    for (const auto& [name, check] : services) {
        if (!*check)
            continue;
        const QString error = (*check)();
        if (!error.isEmpty())
            write(QStringLiteral("%1 unavailable: %2").arg(QLatin1String(name), error));
    }
}

}  // namespace kavu
