#pragma once

namespace kavu {

class RouteTable;

// "/claims" (the claims list and the submit-claim dialog) and
// "/claims/detail/:id" (one claim and its decisions).
void registerClaimsRoutes(RouteTable& routes);

}  // namespace kavu
