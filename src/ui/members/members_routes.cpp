/*
 * Registers the five member routes, each pairing a URL pattern and title with a factory that
 * builds its screen from the `ScreenContext`. `formNotify` adapts the context's `Notice`-taking
 * notifier to the form's three-argument `Notify`, and does nothing when the context has no
 * notifier. The detail route maps a non-numeric id to 0, while the edit route passes the optional
 * id through.
 */
#include "ui/members/members_routes.h"

#include "ui/members/duplicates_screen.h"
#include "ui/members/member_detail_screen.h"
#include "ui/members/member_form_screen.h"
#include "ui/members/members_screen.h"
#include "ui/shell/routes.h"
#include "ui/theme/icons.h"

namespace kavu {

namespace {
MemberFormScreen::Notify formNotify(const ScreenContext& c)
{
    // The init-capture copies the notifier, so the callback does not refer to the context after
    // the factory returns.
    return [notify = c.notify](const QString& title, const QString& message, int ms) {
        if (notify)
            notify(Notice{title, message, ms});
    };
}
}  // namespace

void registerMembersRoutes(RouteTable& routes)
{
    // Of these routes only this one sets `.pane`.
    routes.add({
        .pattern = QStringLiteral("/members"),
        .title = QStringLiteral("Members"),
        .pane = PaneItem{QStringLiteral("Members"), icons::person(paneIconColour(), 20)},
        .factory = [](const ScreenContext& c) { return new MembersScreen(c.state, c.go); },
    });
    routes.add({
        .pattern = QStringLiteral("/members/new"),
        .title = QStringLiteral("Register New Member"),
        .factory =
            [](const ScreenContext& c) {
                // A `std::nullopt` row id makes `isEditMode()` false, so the form starts empty for
                // a new member.
                return new MemberFormScreen(c.state, std::nullopt, c.go, formNotify(c));
            },
    });
    routes.add({
        .pattern = QStringLiteral("/members/edit/:id"),
        .title = QStringLiteral("Edit Member"),
        // An id that is not a number opens the form as for a new member.
        .factory =
            [](const ScreenContext& c) {
                return new MemberFormScreen(c.state, c.match.id, c.go, formNotify(c));
            },
        .looseId = LooseId::Absent,
    });
    // Marked `adminOnly`, and given `c.notify` directly rather than through `formNotify`.
    routes.add({
        .pattern = QStringLiteral("/members/duplicates"),
        .title = QStringLiteral("Possible Duplicates"),
        .adminOnly = true,
        .factory =
            [](const ScreenContext& c) { return new DuplicatesScreen(c.state, c.go, c.notify); },
    });
    routes.add({
        .pattern = QStringLiteral("/members/detail/:id"),
        .title = QStringLiteral("Member Details"),
        // An id that is not a number reads as 0, which no member has.
        .factory =
            [](const ScreenContext& c) {
                return new MemberDetailScreen(c.state, c.match.id.value_or(0), c.go, c.notify);
            },
    });
}

}  // namespace kavu
