#pragma once

namespace kavu {

class RouteTable;

// "/login": the sign-in screen, shown on its own outside the shell.
void registerAuthRoutes(RouteTable& routes);

}  // namespace kavu
