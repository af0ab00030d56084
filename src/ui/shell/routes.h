#pragma once

#include "ui/components/info_bar.h"

#include <QIcon>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace kavu {

class AppState;
struct Route;

// Moves to a location, replacing the current one.
using Navigator = std::function<void(const QString& path)>;
// Shows a success bar with a title and a message that closes itself after `ms`.
// A bar along the bottom of the window that reports an outcome; it belongs to
// the shell, so it outlives the screen that asked for it.
struct Notice {
    QString title;
    QString message;
    int ms = 10000;  // then it closes itself
    InfoBar::Severity severity = InfoBar::Severity::Success;
    QString actionLabel{};  // a button before the close button, when set
    std::function<void()> action{};
};
using Notify = std::function<void(const Notice&)>;

// A location resolved against the route table.
struct RouteMatch {
    const Route* route = nullptr;  // none: no route has this path
    QString path;
    // The ":id" of the route, read as a decimal integer; see Route::looseId.
    std::optional<qint64> id;
};

// What a screen factory is given to build its screen.
struct ScreenContext {
    AppState& state;
    Navigator go;
    Notify notify;  // does nothing outside the shell
    const RouteMatch& match;
};

using ScreenFactory = std::function<QWidget*(const ScreenContext&)>;

// What ":id" becomes when its text is not a decimal integer.
enum class LooseId {
    Zero,    // a detail screen opens for row 0, which does not exist
    Absent,  // the edit form opens as for a new record
};

enum class PaneSection { Main, Footer };

// An item of the navigation pane; it goes to its route's path.
// Every member has an initialiser, so registrations may leave any of them out.
struct PaneItem {
    QString label{};
    QIcon icon{};
    PaneSection section = PaneSection::Main;
    // Highlighted for every location that no other item's path begins.
    bool home = false;
};

struct Route {
    QString pattern{};  // "/members/detail/:id"; a ":" segment matches any non-empty text
    QString title{};    // the screen's title; placeholder pages show it
    std::optional<PaneItem> pane{};
    // Its pane item is shown to administrators only. The table itself has no
    // redirects: a screen with administrator-only actions checks the role itself.
    bool adminOnly = false;
    ScreenFactory factory{};
    LooseId looseId = LooseId::Zero;
    bool standalone = false;  // shown on its own, outside the shell (sign-in)
};

inline const QString kPageNotFoundTitle = QStringLiteral("Page not found");

// Every location of the application. Features add their routes from their own
// folders; the pane lists the items in the order they were added, main items
// above and footer items below.
class RouteTable {
public:
    // A second route with the same pattern, or a pane item on a pattern with a
    // parameter, is a programming fault and throws std::logic_error.
    RouteTable& add(Route route);

    RouteMatch match(const QString& path) const;
    // The route whose pane item `path` highlights: the longest item path that
    // `path` begins with, else the home item. Null when there is neither.
    const Route* highlighted(const QString& path) const;
    QString highlightedItem(const QString& path) const;
    std::vector<const Route*> paneRoutes(PaneSection section) const;
    std::vector<const Route*> routes() const;

private:
    // Shared and immutable, so a copy of the table is cheap and a match stays valid.
    std::vector<std::shared_ptr<const Route>> m_routes;
};

// The page of a screen that is not built yet: its title, nothing more.
QWidget* placeholderPage(const QString& title);
// A factory for such a page, titled after the matched route.
ScreenFactory placeholderScreen();

// A pane icon drawn from a symbol in the pane's icon colour.
QIcon paneGlyph(char32_t symbol);
QColor paneIconColour();

}  // namespace kavu
