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
#include "ui/theme/app_theme.h"
#include "ui/theme/icons.h"

namespace kavu {

namespace {
// A screen that is not built yet: a page with its title. Its feature replaces
// the line with its own registration.
Route placeholder(const QString& pattern, const QString& title,
                  std::optional<PaneItem> pane = std::nullopt, bool adminOnly = false)
{
    return {.pattern = pattern,
            .title = title,
            .pane = std::move(pane),
            .adminOnly = adminOnly,
            .factory = placeholderScreen()};
}

PaneItem item(const QString& label, const QIcon& icon, PaneSection section = PaneSection::Main)
{
    return {label, icon, section};
}
}  // namespace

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
    // The shell colours the sync cloud by the sync status.
    routes.add(placeholder(QStringLiteral("/sync"), QStringLiteral("VPS Sync"),
                           item(QStringLiteral("VPS Sync"), icons::cloud(StatusColours::Neutral),
                                PaneSection::Footer)));
    registerSettingsRoutes(routes);
    return routes;
}

}  // namespace kavu
