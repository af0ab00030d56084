#pragma once

#include <QString>
#include <optional>

namespace kavu {

enum class Screen {
    Login,
    Dashboard,
    Members,
    MemberNew,
    MemberEdit,
    MemberDetail,
    Contributions,
    Claims,
    ClaimDetail,
    Bereavement,
    Facilities,
    Reports,
    SchemeConfig,
    SyncSetup,
    Settings,
    Unknown,
};

// A location resolved against the route table.
struct RouteMatch {
    Screen screen = Screen::Unknown;
    // The row id of the edit and detail routes. The edit route has none when its
    // text is not a decimal integer (the form opens as for a new member); the
    // detail routes read such text as 0.
    std::optional<qint64> id;
    bool operator==(const RouteMatch&) const = default;
};

RouteMatch matchRoute(const QString& path);

// The pane item that the location highlights: its label.
QString highlightedItem(const QString& path);

// The title of a screen, used by the pages that are not built yet.
QString screenTitle(Screen screen);

}  // namespace kavu
