/*
 * Registers the administrator-only "/scheme-config" route, with its title and side-pane entry, and
 * a factory that builds a SchemeConfigScreen from the context's state and notify callback.
 */
#include "ui/scheme_config/scheme_config_routes.h"

#include "ui/scheme_config/scheme_config_screen.h"
#include "ui/shell/routes.h"

namespace kavu {

void registerSchemeConfigRoutes(RouteTable& routes)
{
    routes.add({
        .pattern = QStringLiteral("/scheme-config"),
        .title = QStringLiteral("Scheme Configuration"),
        .pane = PaneItem{QStringLiteral("Scheme Config"), paneGlyph(U'\u2630')},
        .adminOnly = true,
        .factory = [](const ScreenContext& c) { return new SchemeConfigScreen(c.state, c.notify); },
    });
}

}  // namespace kavu
