#include "ui/shell/routes.h"

#include <QStringList>

namespace kavu {

namespace {
std::optional<qint64> decimal(const QString& text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}
}  // namespace

RouteMatch matchRoute(const QString& path)
{
    static const QList<std::pair<QString, Screen>> fixed = {
        {QStringLiteral("/login"), Screen::Login},
        {QStringLiteral("/dashboard"), Screen::Dashboard},
        {QStringLiteral("/members"), Screen::Members},
        {QStringLiteral("/members/new"), Screen::MemberNew},
        {QStringLiteral("/contributions"), Screen::Contributions},
        {QStringLiteral("/claims"), Screen::Claims},
        {QStringLiteral("/bereavement"), Screen::Bereavement},
        {QStringLiteral("/facilities"), Screen::Facilities},
        {QStringLiteral("/reports"), Screen::Reports},
        {QStringLiteral("/scheme-config"), Screen::SchemeConfig},
        {QStringLiteral("/sync"), Screen::SyncSetup},
        {QStringLiteral("/settings"), Screen::Settings},
    };
    for (const auto& [route, screen] : fixed) {
        if (path == route)
            return {screen, std::nullopt};
    }
    const QStringList parts = path.split(QLatin1Char('/'));  // "", first, second, id
    if (parts.size() == 4 && parts.at(0).isEmpty() && !parts.at(3).isEmpty()) {
        const QString prefix = parts.at(1) + QLatin1Char('/') + parts.at(2);
        if (prefix == QLatin1String("members/edit"))
            return {Screen::MemberEdit, decimal(parts.at(3))};
        if (prefix == QLatin1String("members/detail"))
            return {Screen::MemberDetail, decimal(parts.at(3)).value_or(0)};
        if (prefix == QLatin1String("claims/detail"))
            return {Screen::ClaimDetail, decimal(parts.at(3)).value_or(0)};
    }
    return {Screen::Unknown, std::nullopt};
}

QString highlightedItem(const QString& path)
{
    static const QList<std::pair<QString, QString>> prefixes = {
        {QStringLiteral("/scheme-config"), QStringLiteral("Scheme Config")},
        {QStringLiteral("/reports"), QStringLiteral("Reports")},
        {QStringLiteral("/facilities"), QStringLiteral("Facilities")},
        {QStringLiteral("/bereavement"), QStringLiteral("Bereavement")},
        {QStringLiteral("/claims"), QStringLiteral("Claims")},
        {QStringLiteral("/contributions"), QStringLiteral("Contributions")},
        {QStringLiteral("/members"), QStringLiteral("Members")},
        {QStringLiteral("/sync"), QStringLiteral("VPS Sync")},
        {QStringLiteral("/settings"), QStringLiteral("Settings")},
    };
    for (const auto& [prefix, item] : prefixes) {
        if (path.startsWith(prefix))
            return item;
    }
    return QStringLiteral("Dashboard");
}

QString screenTitle(Screen screen)
{
    switch (screen) {
    case Screen::Login:
        return QStringLiteral("Sign In");
    case Screen::Dashboard:
        return QStringLiteral("Dashboard");
    case Screen::Members:
        return QStringLiteral("Members");
    case Screen::MemberNew:
        return QStringLiteral("Register New Member");
    case Screen::MemberEdit:
        return QStringLiteral("Edit Member");
    case Screen::MemberDetail:
        return QStringLiteral("Member Details");
    case Screen::Contributions:
        return QStringLiteral("Contributions");
    case Screen::Claims:
        return QStringLiteral("Claims");
    case Screen::ClaimDetail:
        return QStringLiteral("Claim Details");
    case Screen::Bereavement:
        return QStringLiteral("Bereavement");
    case Screen::Facilities:
        return QStringLiteral("Facilities");
    case Screen::Reports:
        return QStringLiteral("Reports");
    case Screen::SchemeConfig:
        return QStringLiteral("Scheme Configuration");
    case Screen::SyncSetup:
        return QStringLiteral("VPS Sync");
    case Screen::Settings:
        return QStringLiteral("Settings");
    case Screen::Unknown:
        break;
    }
    return QStringLiteral("Page not found");
}

}  // namespace kavu
