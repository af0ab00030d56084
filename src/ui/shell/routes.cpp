/*
 * Implements the route table, which keeps routes in registration order, matches a path to its most
 * specific route, picks the pane item to highlight and lists pane items by section. Matching
 * splits both pattern and path on '/' and compares them segment by segment, so "/members/12" fits
 * "/members/:id" but not "/members"; an ":id" segment is also read as a decimal number. It also
 * supplies a bare titled placeholder page and the pane's icon colour.
 */
#include "ui/shell/routes.h"

#include "ui/components/app_page_header.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/icons.h"

#include <QStringList>
#include <QVBoxLayout>
#include <QWidget>

#include <stdexcept>

namespace kavu {

namespace {

std::optional<qint64> decimal(const QString& text)
{
    bool ok = false;
    // Only text that parses fully as base 10 gives a value, so "12" gives 12, while "12a" or ""
    // give nothing.
    const qint64 value = text.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

bool isParameter(const QString& segment)
{
    return segment.startsWith(QLatin1Char(':'));
}

// Matches `path` against `pattern` segment by segment. Returns the number of
// parameters taken, or nothing when the path does not fit.
std::optional<int> fit(const QStringList& pattern, const QStringList& path, QString* idText)
{
    if (pattern.size() != path.size())
        return std::nullopt;
    int parameters = 0;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        if (isParameter(pattern.at(i))) {
            // An empty segment, as in "/members/", never fills a parameter.
            if (path.at(i).isEmpty())
                return std::nullopt;
            // Only the parameter named ":id" is kept; other parameters are counted but not
            // captured.
            if (pattern.at(i) == QLatin1String(":id"))
                *idText = path.at(i);
            ++parameters;
        } else if (pattern.at(i) != path.at(i)) {
            return std::nullopt;
        }
    }
    return parameters;
}

}  // namespace

RouteTable& RouteTable::add(Route route)
{
    for (const auto& existing : m_routes) {
        if (existing->pattern == route.pattern)
            throw std::logic_error("two routes for " + route.pattern.toStdString());
    }
    if (route.pane && route.pattern.contains(QLatin1Char(':')))
        throw std::logic_error("a pane item needs a path without parameters: " +
                               route.pattern.toStdString());
    m_routes.push_back(std::make_shared<const Route>(std::move(route)));
    return *this;
}

RouteMatch RouteTable::match(const QString& path) const
{
    const QStringList parts = path.split(QLatin1Char('/'));
    RouteMatch best;
    int bestParameters = 0;
    for (const auto& route : m_routes) {
        QString idText;
        const std::optional<int> parameters =
            fit(route->pattern.split(QLatin1Char('/')), parts, &idText);
        // A fixed segment wins over a parameter ("/members/new" over "/members/:id").
        if (!parameters || (best.route && *parameters >= bestParameters))
            continue;
        // This is reached for the first fitting route or for one with fewer parameters; on a tie
        // the route registered earlier stays.
        best = {route.get(), path, std::nullopt};
        bestParameters = *parameters;
        if (!idText.isEmpty()) {
            best.id = decimal(idText);
            // With LooseId::Zero, an ":id" that is not a number, such as "abc", yields 0 rather
            // than no id.
            if (!best.id && route->looseId == LooseId::Zero)
                best.id = 0;
        }
    }
    return best;
}

const Route* RouteTable::highlighted(const QString& path) const
{
    const Route* best = nullptr;
    const Route* home = nullptr;
    // The longest pane pattern that is a character prefix of the path wins, so "/members/12"
    // highlights "/members". When none matches, the first item marked home stands in.
    for (const auto& route : m_routes) {
        if (!route->pane)
            continue;
        if (route->pane->home && !home)
            home = route.get();
        if (path.startsWith(route->pattern) &&
            (!best || route->pattern.size() > best->pattern.size()))
            best = route.get();
    }
    return best ? best : home;
}

QString RouteTable::highlightedItem(const QString& path) const
{
    const Route* route = highlighted(path);
    // Empty when no pane item matches and no item is marked home.
    return route ? route->pane->label : QString();
}

std::vector<const Route*> RouteTable::paneRoutes(PaneSection section) const
{
    std::vector<const Route*> items;
    for (const auto& route : m_routes) {
        if (route->pane && route->pane->section == section)
            items.push_back(route.get());
    }
    return items;
}

std::vector<const Route*> RouteTable::routes() const
{
    std::vector<const Route*> all;
    for (const auto& route : m_routes)
        all.push_back(route.get());
    return all;
}

QWidget* placeholderPage(const QString& title)
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("page"));
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(new AppPageHeader(title, QString()));
    col->addStretch(1);
    return page;
}

ScreenFactory placeholderScreen()
{
    // This assumes the match found a route; KAVUApp::createScreen only calls a factory when one
    // did.
    return [](const ScreenContext& context) { return placeholderPage(context.match.route->title); };
}

QColor paneIconColour()
{
    // Pane icons always use the dark theme's muted text colour, whatever theme is active.
    return AppTheme::darkTheme().mutedText;
}

QIcon paneGlyph(char32_t symbol)
{
    return icons::glyph(symbol, paneIconColour());
}

}  // namespace kavu
