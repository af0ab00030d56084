#pragma once

namespace kavu {

class RouteTable;

// "/dashboard": the first screen after sign-in, and the pane's home item.
void registerDashboardRoutes(RouteTable& routes);

}  // namespace kavu
