/*
 * Adds the claims list route, which also gets a navigation-pane entry, and the per-claim detail
 * route to the route table; each factory builds its screen from the state and navigator in the
 * screen context.
 */
#include "ui/claims/claims_routes.h"

#include "ui/claims/claim_detail_screen.h"
#include "ui/claims/claims_screen.h"
#include "ui/shell/routes.h"

namespace kavu {

void registerClaimsRoutes(RouteTable& routes)
{
    routes.add({
        .pattern = QStringLiteral("/claims"),
        .title = QStringLiteral("Claims"),
        .pane = PaneItem{QStringLiteral("Claims"), paneGlyph(U'\u271A')},
        .factory = [](const ScreenContext& c) { return new ClaimsScreen(c.state, c.go, c.notify); },
    });
    routes.add({
        .pattern = QStringLiteral("/claims/detail/:id"),
        .title = QStringLiteral("Claim Details"),
        // An id that is not a number reads as 0, which no claim has.
        .factory =
            [](const ScreenContext& c) {
                return new ClaimDetailScreen(c.state, c.match.id.value_or(0), c.go);
            },
    });
}

}  // namespace kavu
