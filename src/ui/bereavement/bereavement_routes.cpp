/*
 * Registers the "/bereavement" route with its title, its pane entry and glyph, and a factory that
 * builds a BereavementScreen from the context's state and notify callback.
 */
#include "ui/bereavement/bereavement_routes.h"

#include "ui/bereavement/bereavement_screen.h"
#include "ui/shell/routes.h"

namespace kavu {

void registerBereavementRoutes(RouteTable& routes)
{
    routes.add({
        .pattern = QStringLiteral("/bereavement"),
        .title = QStringLiteral("Bereavement Claims"),
        .pane = PaneItem{QStringLiteral("Bereavement"), paneGlyph(U'\u2740')},
        .factory = [](const ScreenContext& c) { return new BereavementScreen(c.state, c.notify); },
    });
}

}  // namespace kavu
