#include "core/app_state.h"
#include "core/detach.h"
#include "ui/shell/kavu_app.h"
#include "ui/startup.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("KAVU"));
    QCoreApplication::setApplicationName(QStringLiteral("kavu_scheme"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KAVU_VERSION));
    QApplication::setApplicationDisplayName(QString::fromLatin1(kavu::KAVUApp::kTitle));
    // After the names above, which place the preferences; before anything uses the services.
    kavu::reportPlatformServices();

    kavu::AppState state;
    std::unique_ptr<kavu::KAVUApp> window;
    kavu::detach(kavu::startApplication(state, window), "Start-up");
    return app.exec();
}
