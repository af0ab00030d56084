/*
 * Builds the application's route table by letting each feature register its routes into one
 * RouteTable, one feature after another.
 */
#include "ui/shell/feature_routes.h"

#include "ui/auth/auth_routes.h"
#include "ui/bereavement/bereavement_routes.h"
#include "ui/claims/claims_routes.h"
#include "ui/contributions/contributions_routes.h"
#include "ui/dashboard/dashboard_routes.h"
#include "ui/facilities/facilities_routes.h"
#include "ui/members/members_routes.h"
#include "ui/reports/reports_routes.h"
#include "ui/scheme_config/scheme_config_routes.h"
#include "ui/settings/settings_routes.h"
#include "ui/sync/sync_routes.h"

namespace kavu {

// The order below is the pane's order: main items, then the footer.
RouteTable applicationRoutes()
{
    RouteTable routes;
    registerAuthRoutes(routes);
    registerDashboardRoutes(routes);
    registerMembersRoutes(routes);
    registerContributionsRoutes(routes);
    registerClaimsRoutes(routes);
    registerBereavementRoutes(routes);
    registerFacilitiesRoutes(routes);
    registerReportsRoutes(routes);
    registerSchemeConfigRoutes(routes);
    registerSyncRoutes(routes);
    registerSettingsRoutes(routes);
    // KAVUApp's one-argument constructor calls this, so each window built that way gets a table of
    // its own.
    return routes;
}

}  // namespace kavu
