/*
 * Adds the "/facilities" route to the route table, with its header title, an entry in the
 * navigation pane, and a factory that builds the screen from the context's state and notify
 * callback.
 */
#include "ui/facilities/facilities_routes.h"

#include "ui/facilities/facilities_screen.h"
#include "ui/shell/routes.h"

namespace kavu {

void registerFacilitiesRoutes(RouteTable& routes)
{
    routes.add({
        .pattern = QStringLiteral("/facilities"),
        .title = QStringLiteral("Empaneled Facilities"),  // the screen's own header
        .pane = PaneItem{QStringLiteral("Facilities"), paneGlyph(U'\u2695')},
        .factory = [](const ScreenContext& c) { return new FacilitiesScreen(c.state, c.notify); },
    });
}

}  // namespace kavu
