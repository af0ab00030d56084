/*
 * Adds the /settings route, listed in the navigation pane's footer, whose factory builds a
 * SettingsScreen from the context's state and notifier.
 */
#include "ui/settings/settings_routes.h"

#include "ui/settings/settings_screen.h"
#include "ui/shell/routes.h"

namespace kavu {

void registerSettingsRoutes(RouteTable& routes)
{
    routes.add({
        .pattern = QStringLiteral("/settings"),
        .title = QStringLiteral("Settings"),
        .pane = PaneItem{QStringLiteral("Settings"), paneGlyph(U'\u2699'), PaneSection::Footer},
        .factory =
            [](const ScreenContext& c) {
                auto* screen = new SettingsScreen(c.state, c.notify);
                // The navigator lets the screen send everyone to sign-in after a restore.
                screen->setNavigator(c.go);
                return screen;
            },
    });
}

}  // namespace kavu
