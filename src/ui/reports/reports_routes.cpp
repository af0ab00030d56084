/*
 * Adds the "/reports" route with a "Reports" pane item and adminOnly set; its factory builds a
 * ReportsScreen from the context's state.
 */
#include "ui/reports/reports_routes.h"

#include "ui/reports/reports_screen.h"
#include "ui/shell/routes.h"

namespace kavu {

void registerReportsRoutes(RouteTable& routes)
{
    routes.add({
        .pattern = QStringLiteral("/reports"),
        .title = QStringLiteral("Reports"),
        .pane = PaneItem{QStringLiteral("Reports"), paneGlyph(U'\u25A4')},
        .adminOnly = true,
        .factory = [](const ScreenContext& c) { return new ReportsScreen(c.state); },
    });
}

}  // namespace kavu
