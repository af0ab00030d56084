#pragma once

#include "ui/shell/routes.h"

namespace kavu {

// The application's route table: every feature's routes, in pane order.
RouteTable applicationRoutes();

}  // namespace kavu
