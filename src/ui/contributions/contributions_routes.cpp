/*
 * Registers the "/contributions" route with its title and navigation pane entry, and a factory
 * that builds a ContributionsScreen from the context's state and notify callback.
 */
#include "ui/contributions/contributions_routes.h"

#include "ui/contributions/contributions_screen.h"
#include "ui/shell/routes.h"

namespace kavu {

void registerContributionsRoutes(RouteTable& routes)
{
    routes.add({
        .pattern = QStringLiteral("/contributions"),
        .title = QStringLiteral("Contributions"),
        .pane = PaneItem{QStringLiteral("Contributions"), paneGlyph(U'\u00A4')},
        .factory =
            [](const ScreenContext& c) { return new ContributionsScreen(c.state, c.notify); },
    });
}

}  // namespace kavu
