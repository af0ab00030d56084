#pragma once

namespace kavu {

class RouteTable;

// "/sync": the sync setup screen, in the pane's footer.
void registerSyncRoutes(RouteTable& routes);

}  // namespace kavu
