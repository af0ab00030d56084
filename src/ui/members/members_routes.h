#pragma once

namespace kavu {

class RouteTable;

// The member screens: the list, the form (new and edit) and the detail page.
void registerMembersRoutes(RouteTable& routes);

}  // namespace kavu
