#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>

class QSettings;

namespace kavu {

class AppState;
class KAVUApp;

// Opens the database, brings member statuses up to date and only then shows
// the themed root window. Failures on the way are dropped on purpose: the root
// is always shown, and a database that cannot be opened is reported by the
// first screen action that needs it.
QCoro::Task<> startApplication(AppState& state, std::unique_ptr<KAVUApp>& window);

// The platform services the application leans on. Each check gives the error
// text, empty when the service is there.
struct PlatformServiceChecks {
    std::function<QString()> documents;    // the Documents folder, home of the database
    std::function<QString()> preferences;  // the preferences store, home of the sync settings
    std::function<QString()> browser;  // opening an address in the web browser (the update notice)

    // The checks of this machine's services.
    static PlatformServiceChecks system();
};

QString documentsFolderError(const QString& documentsPath);
QString preferencesError(const QSettings& preferences);
QString browserError();

// Writes one console line for each service that is unavailable, naming the
// service and the error; start-up goes on without that service.
void reportPlatformServices(const PlatformServiceChecks& checks = PlatformServiceChecks::system(),
                            const std::function<void(const QString&)>& writeLine = {});

}  // namespace kavu
