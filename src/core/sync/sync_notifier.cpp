#include "core/sync/sync_notifier.h"

#include "core/database/db_worker.h"
#include "core/sync/credential_store.h"
#include "core/sync/sync_queries.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroNetworkReply>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSettings>

namespace kavu {

SyncNotifier::SyncNotifier(DbWorker& db, std::shared_ptr<QSettings> preferences,
                           std::shared_ptr<CredentialStore> credentials, QObject* parent)
    : QObject(parent),
      m_db(db),
      m_preferences(std::move(preferences)),
      m_credentials(std::move(credentials)),
      m_network(new QNetworkAccessManager(this))
{
    m_timer.setInterval(kSyncPeriodMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { syncNow(); });
}

SyncNotifier::~SyncNotifier() = default;

QCoro::Task<> SyncNotifier::init()
{
    QPointer<SyncNotifier> self(this);
    auto loading = SyncConfig::load(*m_preferences, *m_credentials);
    std::optional<SyncConfig> config = co_await loading;
    if (!self)
        co_return;
    m_config = std::move(config);
    auto counting = updatePendingCount();
    co_await counting;
    if (self && m_config)
        startTimer();
}

void SyncNotifier::startTimer()
{
    m_timer.start();  // restarting cancels the running period
}

QCoro::Task<> SyncNotifier::updatePendingCount()
{
    QPointer<SyncNotifier> self(this);
    try {
        auto counting = m_db.run([](AppDatabase& db) { return countUnsyncedRecords(db); });
        const int count = co_await counting;
        if (self) {
            SyncState::Changes changes;
            changes.pendingCount = count;
            m_state.set(m_state.get().copyWith(changes));
        }
    } catch (const std::exception&) {
        // The count stays as it was; the next recount may succeed.
    }
}

QCoro::Task<> SyncNotifier::syncNow()
{
    if (!m_config)
        co_return;
    // The exchange with the server (push, pull) is not part of this build yet.
}

QCoro::Task<std::optional<VersionInfo>> SyncNotifier::checkForUpdate()
{
    if (!m_config)
        co_return std::nullopt;
    QNetworkRequest request(QUrl(m_config->baseUrl + QStringLiteral("/api/version")));
    request.setRawHeader("Accept", "application/json");
    request.setTransferTimeout(m_updateTimeoutMs);
    QNetworkReply* reply = m_network->get(request);
    // A reply larger than any version answer is cut off rather than held in memory.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        if (received > kMaxVersionReplyBytes || total > kMaxVersionReplyBytes)
            reply->abort();
    });
    // The transfer timeout only fires on silence; a server that trickles bytes
    // must not hold the check open past the limit either.
    QTimer::singleShot(m_updateTimeoutMs, reply, [reply] { reply->abort(); });
    co_await reply;
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError
        || reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
        co_return std::nullopt;

    const QByteArray raw = reply->read(kMaxVersionReplyBytes + 1);
    if (raw.size() > kMaxVersionReplyBytes)
        co_return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(raw);
    if (!doc.isObject())
        co_return std::nullopt;
    const QJsonObject body = doc.object();
    auto text = [&body](const char* key, bool& ok) -> std::optional<QString> {
        const QJsonValue v = body.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        if (!v.isString())
            ok = false;
        return v.toString();
    };
    bool ok = true;
    VersionInfo info;
    info.version = text("version", ok).value_or(QString::fromLatin1(kAppVersion));
    info.downloadUrl = text("download_url", ok);
    info.releaseNotes = text("release_notes", ok);
    if (!ok)
        co_return std::nullopt;
    co_return info;
}

std::array<int, 3> SyncNotifier::parseVersion(const QString& text)
{
    std::array<int, 3> parts{0, 0, 0};
    const QStringList pieces = text.split(QLatin1Char('.'));
    for (int i = 0; i < 3 && i < pieces.size(); ++i) {
        bool ok = false;
        const int value = pieces.at(i).toInt(&ok);
        parts[size_t(i)] = ok ? value : 0;
    }
    return parts;
}

bool SyncNotifier::isNewerVersion(const QString& version)
{
    return parseVersion(version) > parseVersion(QString::fromLatin1(kAppVersion));
}

}  // namespace kavu
