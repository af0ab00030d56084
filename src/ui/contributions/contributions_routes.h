#pragma once

namespace kavu {

class RouteTable;

// "/contributions": the payments list and the payment dialog.
void registerContributionsRoutes(RouteTable& routes);

}  // namespace kavu
