#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

class QSettings;

namespace kavu {

class CredentialStore;

// The connection to the backup server. The address and this machine's id live
// in the preferences; the API key lives only in the credential store.
struct SyncConfig {
    static constexpr const char* kBaseUrlKey = "sync_base_url";
    static constexpr const char* kDeviceIdKey = "sync_device_id";
    static constexpr const char* kApiKeyKey = "sync_api_key";

    QString baseUrl;
    QString apiKey;
    QString deviceId;

    // The headers of every authenticated request, in order.
    QList<QPair<QByteArray, QByteArray>> headers() const;

    // The settings when address, key and device id are all present. An API key
    // left in the preferences by an older version is moved into the credential
    // store first, and removed from the preferences once it is safely stored.
    static QCoro::Task<std::optional<SyncConfig>> load(QSettings& preferences,
                                                       CredentialStore& credentials);
    QCoro::Task<> save(QSettings& preferences, CredentialStore& credentials) const;

    bool operator==(const SyncConfig&) const = default;
};

// The saved address as it is used: trimmed. Saving took one trailing "/" off
// what was typed, and a second one typed is kept.
QString normaliseBaseUrl(const QString& url);

}  // namespace kavu
