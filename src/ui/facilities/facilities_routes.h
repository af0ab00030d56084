#pragma once

namespace kavu {

class RouteTable;

// "/facilities": the facility register, its dialog and row buttons.
void registerFacilitiesRoutes(RouteTable& routes);

}  // namespace kavu
