#pragma once

namespace kavu {

class RouteTable;

// "/bereavement": the bereavement claims, their figures and the bereavement-claim dialog.
void registerBereavementRoutes(RouteTable& routes);

}  // namespace kavu
