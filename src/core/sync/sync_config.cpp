#include "core/sync/sync_config.h"

#include "core/app_error.h"
#include "core/sync/credential_store.h"

#include <QSettings>

namespace kavu {

QString normaliseBaseUrl(const QString& url)
{
    // Saving already took one trailing "/" off what was typed; what it kept
    // (one of two typed, say) is the address as given.
    return url.trimmed();
}

QList<QPair<QByteArray, QByteArray>> SyncConfig::headers() const
{
    return {{"Content-Type", "application/json"},
            {"Accept", "application/json"},
            {"X-API-Key", apiKey.toUtf8()},
            {"X-Device-ID", deviceId.toUtf8()}};
}

QCoro::Task<std::optional<SyncConfig>> SyncConfig::load(QSettings& preferences,
                                                        CredentialStore& credentials)
{
    const QString legacyKey = QString::fromLatin1(kApiKeyKey);
    if (preferences.contains(legacyKey)) {
        const QString legacy = preferences.value(legacyKey).toString();
        try {
            if (!legacy.isEmpty()) {
                auto moving = credentials.write(legacyKey, legacy);
                co_await moving;
            }
            preferences.remove(legacyKey);
            preferences.sync();
        } catch (const AppError&) {
            // Keep the old preference rather than lose the key; the move is tried at the next load.
        }
    }

    SyncConfig config;
    config.baseUrl = normaliseBaseUrl(preferences.value(QLatin1String(kBaseUrlKey)).toString());
    config.deviceId = preferences.value(QLatin1String(kDeviceIdKey)).toString();
    try {
        auto reading = credentials.read(legacyKey);
        config.apiKey = (co_await reading).value_or(QString());
    } catch (const AppError&) {
        // An unreadable store: sync counts as not set up, unless the move above failed
        // and the old preference still holds the key.
    }
    if (config.apiKey.isEmpty())
        config.apiKey = preferences.value(legacyKey).toString();
    if (config.baseUrl.isEmpty() || config.apiKey.isEmpty() || config.deviceId.isEmpty())
        co_return std::nullopt;
    co_return config;
}

QCoro::Task<> SyncConfig::save(QSettings& preferences, CredentialStore& credentials) const
{
    const QString baseUrlKey = QString::fromLatin1(kBaseUrlKey);
    const std::optional<QVariant> previousBaseUrl =
        preferences.contains(baseUrlKey) ? std::optional<QVariant>(preferences.value(baseUrlKey))
                                         : std::nullopt;
    preferences.setValue(baseUrlKey, baseUrl);
    try {
        auto writing = credentials.write(QString::fromLatin1(kApiKeyKey), apiKey);
        co_await writing;
    } catch (...) {
        // The stored address must keep matching the stored key: put the old one back.
        if (previousBaseUrl)
            preferences.setValue(baseUrlKey, *previousBaseUrl);
        else
            preferences.remove(baseUrlKey);
        preferences.sync();
        throw;
    }
    preferences.setValue(QLatin1String(kDeviceIdKey), deviceId);
    preferences.sync();
    if (preferences.status() != QSettings::NoError)
        throw AppError(QStringLiteral("The sync settings could not be saved."));
}

}  // namespace kavu
