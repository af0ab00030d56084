#include "core/app_state.h"
#include "core/detach.h"
#include "core/app_state.h"
#include "core/database/installation_settings.h"
#include "core/sync/headless_sync.h"
#include "ui/shell/kavu_app.h"
#include "ui/startup.h"

#include <QApplication>
#include <QIcon>
#include <QTextStream>

#include <cstdio>

namespace {

void nameTheApplication()
{
    // These names place the preferences: the window and the headless modes share them.
    QCoreApplication::setOrganizationName(QStringLiteral("KAVU"));
    QCoreApplication::setApplicationName(QStringLiteral("kavu_scheme"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KAVU_VERSION));
}

// `kavu --sync` and `kavu --restore [--yes]`: no window, no display needed.
int runHeadless(int argc, char* argv[], const kavu::HeadlessRequest& request)
{
    QCoreApplication app(argc, argv);
    nameTheApplication();
    kavu::AppState state;
    QTextStream in(stdin);
    QTextStream out(stdout);
    auto running = kavu::runHeadless(state, request, in, out);
    return QCoro::waitFor(running);
}

}  // namespace

int main(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // Answered before anything starts: no display, no database, no settings.
    if (arguments.contains(QLatin1String("--version"))) {
        std::printf("kavu %s\n", KAVU_VERSION);
        return 0;
    }
    kavu::HeadlessRequest request;
    if (kavu::parseHeadlessArguments(arguments, request))
        return runHeadless(argc, argv, request);

    QApplication app(argc, argv);
    nameTheApplication();
    QApplication::setApplicationDisplayName(QString::fromLatin1(kavu::KAVUApp::kTitle));
    // The installed icon (the package puts it in the icon theme); none when run from a build.
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("kavu")));
    // After the names above, which place the preferences; before anything uses the services.
    kavu::reportPlatformServices();
    // A package cannot write a user's first passwords: the first start does,
    // and says them once on the terminal, as the installer would.
    try {
        if (const std::optional<QString> message = kavu::InstallationSettings::writeFirstStart(
                kavu::InstallationSettings::defaultPath(), kavu::AppState::defaultDatabasePath())) {
            std::fputs(message->toLocal8Bit().constData(), stdout);
            std::fflush(stdout);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    }

    kavu::AppState state;
    std::unique_ptr<kavu::KAVUApp> window;
    kavu::detach(kavu::startApplication(state, window), "Start-up");
    return app.exec();
}
