/*
 * Adds the "/sync" route with a footer pane item and a neutral cloud icon. Its factory builds the
 * sync setup screen and hands it a restore action that calls the sync controller's full restore.
 */
#include "ui/sync/sync_routes.h"

#include "core/app_state.h"
#include "core/sync/sync_notifier.h"
#include "ui/shell/routes.h"
#include "ui/sync/sync_setup_screen.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/icons.h"

namespace kavu {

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
                SyncNotifier& sync = c.state.syncProvider();
                // The restore is only wrapped here. The screen calls it after a person confirms
                // the download.
                return new SyncSetupScreen(c.state, c.go, [&sync] { return sync.fullRestore(); });
            },
    });
}

}  // namespace kavu
