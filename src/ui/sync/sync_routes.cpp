#include "ui/sync/sync_routes.h"

#include "core/app_error.h"
#include "ui/shell/routes.h"
#include "ui/sync/sync_setup_screen.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/icons.h"

namespace kavu {

namespace {
// The full download is not part of this build's sync controller yet; until it
// is, the restore button reports that instead of pretending to have restored.
QCoro::Task<> restoreUnavailable()
{
    throw AppError(QStringLiteral("Restore is not available in this version."));
    co_return;
}
}  // namespace

void registerSyncRoutes(RouteTable& routes)
{
    routes.add({
        .pattern = QStringLiteral("/sync"),
        .title = QStringLiteral("VPS Sync"),
        // The shell colours the sync cloud by the sync status.
        .pane = PaneItem{QStringLiteral("VPS Sync"), icons::cloud(StatusColours::Neutral),
                         PaneSection::Footer},
        .factory =
            [](const ScreenContext& c) {
                return new SyncSetupScreen(c.state, c.go, [] { return restoreUnavailable(); });
            },
    });
}

}  // namespace kavu
