#include "core/app_state.h"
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

    kavu::AppState state;
    std::unique_ptr<kavu::KAVUApp> window;
    auto starting = kavu::startApplication(state, window);
    return app.exec();
}
