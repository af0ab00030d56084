#include "core/sync/sync_exchange.h"

#include "core/app_error.h"
#include "core/clock.h"
#include "core/database/db_worker.h"
#include "core/pool.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroNetworkReply>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSettings>
#include <QTimer>
#include <QUrl>

namespace kavu {

QString exchangeFailure(const QString& reason)
{
    return QStringLiteral("Exception: ") + reason;
}

namespace {

// Runs on the thread pool: a large body is never parsed on the UI thread.
QJsonObject parseObject(const QByteArray& body)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        throw AppError(QStringLiteral("Unreadable reply from the server: %1 at offset %2")
                           .arg(error.errorString())
                           .arg(error.offset));
    if (!doc.isObject())
        throw AppError(QStringLiteral("Unreadable reply from the server: not a JSON object"));
    return doc.object();
}

QJsonObject recordsFrom(const QJsonObject& reply)
{
    const QJsonValue records = reply.value(QLatin1String("records"));
    if (records.isUndefined() || records.isNull())
        return {};
    if (!records.isObject())
        throw AppError(
            QStringLiteral("Unreadable reply from the server: \"records\" is not an object"));
    return records.toObject();
}

QNetworkRequest authenticated(const SyncConfig& config, const QString& pathAndQuery)
{
    QNetworkRequest request(QUrl(config.baseUrl + pathAndQuery));
    for (const auto& [name, value] : config.headers())
        request.setRawHeader(name, value);
    return request;
}

}  // namespace

SyncExchange::SyncExchange(DbWorker& db, std::shared_ptr<QSettings> preferences,
                           std::shared_ptr<const Clock> clock, QObject* parent)
    : QObject(parent), m_db(db), m_preferences(std::move(preferences)), m_clock(std::move(clock)),
      m_network(new QNetworkAccessManager(this))
{
}

SyncExchange::~SyncExchange() = default;

void SyncExchange::attachTo(SyncNotifier& notifier)
{
    QPointer<SyncExchange> self(this);
    notifier.setExchange([self](const SyncConfig& config) -> QCoro::Task<ExchangeOutcome> {
        if (!self)
            throw AppError(exchangeFailure(QStringLiteral("Sync not configured.")));
        auto running = self->run(config);
        co_return co_await running;
    });
    notifier.setRestore([self](const SyncConfig& config) -> QCoro::Task<> {
        if (!self)
            throw AppError(exchangeFailure(QStringLiteral("Sync not configured.")));
        auto restoring = self->fullRestore(config);
        co_await restoring;
    });
}

QCoro::Task<SyncExchange::Answer> SyncExchange::send(QByteArray method, QNetworkRequest request,
                                                     QByteArray body, int limitMs)
{
    QNetworkReply* reply = method == "POST" ? m_network->post(request, body)
                                            : m_network->get(request);
    auto timedOut = std::make_shared<bool>(false);
    // The limit covers the whole exchange: a server that trickles bytes is cut off too.
    QTimer::singleShot(limitMs, reply, [reply, timedOut] {
        *timedOut = true;
        reply->abort();
    });
    co_await reply;
    reply->deleteLater();
    if (*timedOut)
        throw AppError(QStringLiteral("The server did not answer within %1 seconds")
                           .arg(double(limitMs) / 1000.0));
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && status.toInt() != 200)
        co_return Answer{status.toInt(), {}};
    if (reply->error() != QNetworkReply::NoError)
        throw AppError(reply->errorString());
    co_return Answer{status.toInt(), reply->readAll()};
}

QCoro::Task<QJsonObject> SyncExchange::recordsOf(QByteArray body)
{
    auto parsing = runOnPool([body = std::move(body)] { return recordsFrom(parseObject(body)); });
    co_return co_await parsing;
}

QCoro::Task<bool> SyncExchange::isReachable(SyncConfig config)
{
    QNetworkRequest request(QUrl(config.baseUrl + QStringLiteral("/api/health")));
    request.setRawHeader("Accept", "application/json");
    try {
        auto asking = send("GET", request, {}, m_timeouts.reachabilityMs);
        const Answer answer = co_await asking;
        co_return answer.status == 200;
    } catch (const std::exception&) {
        co_return false;
    }
}

QCoro::Task<> SyncExchange::push(SyncConfig config)
{
    QPointer<SyncExchange> self(this);
    const QString deviceId = config.deviceId;
    auto collecting =
        m_db.run([deviceId](AppDatabase& db) { return getUnsyncedRecords(db, deviceId); });
    auto records = std::make_shared<const UnsyncedRecords>(co_await collecting);
    if (records->empty() || !self)
        co_return;
    auto building = runOnPool([records, deviceId] { return buildPushBody(deviceId, *records); });
    QByteArray body = co_await building;
    if (!self)
        co_return;

    auto sending = send("POST", authenticated(config, QStringLiteral("/api/sync/push")),
                        std::move(body), m_timeouts.pushMs);
    Answer answer = co_await sending;
    if (answer.status != 200)
        throw AppError(exchangeFailure(QStringLiteral("Push failed: %1").arg(answer.status)));
    auto parsing = runOnPool(
        [reply = std::move(answer.body)] { return syncedFromReply(parseObject(reply)); });
    SyncedKeys synced = co_await parsing;
    auto marking = m_db.run([synced = std::move(synced)](AppDatabase& db) {
        markAsSynced(db, synced);
    });
    co_await marking;
}

QCoro::Task<> SyncExchange::applyAndMoveWatermark(QJsonObject records, qint64 startedMicros)
{
    QPointer<SyncExchange> self(this);
    auto applying = m_db.run(
        [records = std::move(records)](AppDatabase& db) { return applyPulledRecords(db, records); });
    const ApplyReport report = co_await applying;
    if (!self)
        co_return;
    // Only after the commit: a failed apply leaves the watermark where it was.
    // The time is the one taken before asking, so a row the server received
    // while the answer was on its way is asked for again, never missed.
    m_preferences->setValue(QLatin1String(kLastPulledAtKey), formatWatermark(startedMicros));
    m_preferences->sync();
    if (report.schemeConfigStored)
        Q_EMIT schemeConfigPulled();
}

QCoro::Task<> SyncExchange::pull(SyncConfig config)
{
    QPointer<SyncExchange> self(this);
    const qint64 started = m_clock->now().toMSecsSinceEpoch() * 1000;
    const QString since = readWatermark(*m_preferences);
    const QString query =
        QStringLiteral("/api/sync/pull?since=%1&device_id=%2")
            .arg(QString::fromLatin1(QUrl::toPercentEncoding(since)),
                 QString::fromLatin1(QUrl::toPercentEncoding(config.deviceId)));
    auto sending = send("GET", authenticated(config, query), {}, m_timeouts.pullMs);
    Answer answer = co_await sending;
    if (answer.status != 200)
        throw AppError(exchangeFailure(QStringLiteral("Pull failed: %1").arg(answer.status)));
    auto parsing = recordsOf(std::move(answer.body));
    QJsonObject records = co_await parsing;
    if (!self)
        co_return;
    auto applying = applyAndMoveWatermark(std::move(records), started);
    co_await applying;
}

QCoro::Task<ExchangeOutcome> SyncExchange::run(SyncConfig config)
{
    auto checking = isReachable(config);
    if (!co_await checking)
        co_return ExchangeOutcome::unreachable;
    auto pushing = push(config);
    co_await pushing;
    auto pulling = pull(config);
    co_await pulling;
    co_return ExchangeOutcome::finished;
}

QCoro::Task<> SyncExchange::fullRestore(SyncConfig config)
{
    QPointer<SyncExchange> self(this);
    const qint64 started = m_clock->now().toMSecsSinceEpoch() * 1000;
    auto sending = send("GET", authenticated(config, QStringLiteral("/api/sync/full")), {},
                        m_timeouts.restoreMs);
    Answer answer = co_await sending;
    if (answer.status != 200)
        throw AppError(exchangeFailure(QStringLiteral("Server returned %1").arg(answer.status)));
    auto parsing = recordsOf(std::move(answer.body));
    QJsonObject records = co_await parsing;
    if (!self)
        co_return;
    auto applying = applyAndMoveWatermark(std::move(records), started);
    co_await applying;
}

}  // namespace kavu
