#pragma once

namespace kavu {

class RouteTable;

// "/scheme-config": the scheme configuration, for administrators.
void registerSchemeConfigRoutes(RouteTable& routes);

}  // namespace kavu
