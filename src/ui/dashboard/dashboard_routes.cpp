#include "ui/dashboard/dashboard_routes.h"

#include "ui/dashboard/dashboard_screen.h"
#include "ui/shell/routes.h"

namespace kavu {

void registerDashboardRoutes(RouteTable& routes)
{
    routes.add({
        .pattern = QStringLiteral("/dashboard"),
        .title = QStringLiteral("Dashboard"),
        // Highlighted for every path that no other item's path begins.
        .pane = PaneItem{.label = QStringLiteral("Dashboard"),
                         .icon = paneGlyph(U'\u25A6'),
                         .home = true},
        .factory = [](const ScreenContext& c) { return new DashboardScreen(c.state, c.go); },
    });
}

}  // namespace kavu
