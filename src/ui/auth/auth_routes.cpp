/*
 * Registers "/login" as a standalone route, whose factory builds a LoginScreen from the route
 * context's state and navigation callback.
 */
#include "ui/auth/auth_routes.h"

#include "ui/auth/login_screen.h"
#include "ui/shell/routes.h"

namespace kavu {

void registerAuthRoutes(RouteTable& routes)
{
    routes.add({
        .pattern = QStringLiteral("/login"),
        .title = QStringLiteral("Sign In"),
        .factory = [](const ScreenContext& c) { return new LoginScreen(c.state, c.go); },
        .standalone = true,
    });
}

}  // namespace kavu
