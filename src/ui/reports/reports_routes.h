#pragma once

namespace kavu {

class RouteTable;

// "/reports": the eight read-only reports; the pane item is for administrators.
void registerReportsRoutes(RouteTable& routes);

}  // namespace kavu
