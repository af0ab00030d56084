#pragma once

namespace kavu {

class RouteTable;

// "/settings": the user accounts, one's own password and the installation's facts.
void registerSettingsRoutes(RouteTable& routes);

}  // namespace kavu
