#include "ui/startup.h"

#include "core/app_state.h"
#include "core/database/db_worker.h"
#include "core/members/cover_lifecycle.h"
#include "ui/shell/kavu_app.h"
#include "ui/theme/app_theme.h"

#include <QApplication>
#include <QCoro/QCoroFuture>

namespace kavu {

QCoro::Task<> startApplication(AppState& state, std::unique_ptr<KAVUApp>& window)
{
    try {
        auto maintenance = state.databaseProvider().run([](AppDatabase& db) { runStatusMaintenance(db); });
        co_await maintenance;
    } catch (...) {
        // Start-up never stops on the database: see the header.
    }
    AppTheme::darkTheme().apply(*qApp);
    window = std::make_unique<KAVUApp>(state);
    window->show();
}

}  // namespace kavu
