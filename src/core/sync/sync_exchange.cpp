#include "core/sync/sync_exchange.h"

#include "core/app_error.h"
#include "core/clock.h"
#include "core/database/db_worker.h"
#include "core/database/sequence_numbers.h"
#include "core/database/sync_bookkeeping.h"
#include "core/facilities/facility_queries.h"
#include "core/pool.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroNetworkReply>
#include <QJsonArray>
#include <QJsonDocument>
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

// How many numbers of each series a desktop keeps in hand, so that it can
// make receipts and claims offline for a while without a provisional number.
constexpr qint64 kLeaseSize = 20;

// The series a desktop leases this year: each with the highest number it
// already holds, so the server never hands out one below it.
struct LeaseNeed {
    QString series;
    qint64 floor = 0;
    qint64 left = 0;
};

std::vector<LeaseNeed> leaseNeeds(AppDatabase& db)
{
    const QString year = QString::number(db.now().date().year());
    const std::pair<const SequenceColumn*, QString> series[] = {
        {&memberIdSequence(), QStringLiteral("KAVU-%1-").arg(year)},
        {&receiptNumberSequence(), QStringLiteral("RCP-%1-").arg(year)},
        {&claimRefSequence(), QStringLiteral("CLM-%1-").arg(year)},
        {&claimRefSequence(), QStringLiteral("BRV-%1-").arg(year)},
        {&facilityCodeSequence(), QStringLiteral("FAC-")},
    };
    std::vector<LeaseNeed> needs;
    for (const auto& [sequence, prefix] : series) {
        const qint64 left = leasedNumbersLeft(db, prefix);
        if (left < kLeaseSize)
            needs.push_back({prefix, sequence->next(db, prefix) - 1, left});
    }
    return needs;
}

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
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
    QNetworkReply* reply =
        method == "POST" ? m_network->post(request, body) : m_network->get(request);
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

QCoro::Task<> SyncExchange::prepareDevice(SyncConfig config)
{
    QPointer<SyncExchange> self(this);
    auto reading = m_db.run([](AppDatabase& db) {
        ensureDeviceNumber(db);
        return std::make_pair(*deviceNumber(db), anotherBlockWanted(db));
    });
    const auto [device, anotherBlock] = co_await reading;
    if (!self)
        co_return;
    if (!device.confirmed) {
        // The number taken offline is confirmed, or another one assigned,
        // before anything this desktop made goes up.
        QJsonObject ask{{QStringLiteral("device_id"), config.deviceId},
                        {QStringLiteral("device_number"), device.number}};
        if (anotherBlock)
            ask.insert(QStringLiteral("new_block"), true);
        auto asking = send("POST", authenticated(config, QStringLiteral("/api/sync/device")),
                           compact(ask), m_timeouts.pushMs);
        const Answer answer = co_await asking;
        qint64 number = device.number;
        if (answer.status == 200) {
            auto parsing = runOnPool([body = answer.body] {
                const QVariant n =
                    parseReplyObject(body).value(QLatin1String("device_number")).toVariant();
                if (n.typeId() != QMetaType::LongLong || n.toLongLong() < 1 ||
                    n.toLongLong() > kMaxDeviceNumber)
                    throw AppError(QStringLiteral("Unreadable reply from the server: "
                                                  "\"device_number\" is not a device number"));
                return n.toLongLong();
            });
            number = co_await parsing;
        } else if (answer.status != 404 && answer.status != 405 && answer.status != 501) {
            // Only "no such path", "no such method" and "not implemented" mean
            // a server of the earlier form, which leases nothing and keeps ours;
            // a refused key, a rate limit or a server fault are what they say.
            // The first request of the push: a refusal reads as the push's own.
            throw AppError(exchangeFailure(QStringLiteral("Push failed: %1").arg(answer.status)));
        }
        if (!self)
            co_return;
        auto storing = m_db.run([number](AppDatabase& db) { setDeviceNumber(db, number, true); });
        co_await storing;
    }

    // Numbers for receipts, members and claims, leased ahead while the server
    // can be reached. A failure here costs nothing but provisional numbers
    // later, so it does not fail the run.
    auto needing = m_db.run([](AppDatabase& db) { return leaseNeeds(db); });
    const std::vector<LeaseNeed> needs = co_await needing;
    for (const LeaseNeed& need : needs) {
        if (!self)
            co_return;
        QJsonObject ask{{QStringLiteral("device_id"), config.deviceId},
                        {QStringLiteral("series"), need.series},
                        {QStringLiteral("count"), kLeaseSize},
                        {QStringLiteral("floor"), need.floor}};
        try {
            auto asking = send("POST", authenticated(config, QStringLiteral("/api/sync/lease")),
                               compact(ask), m_timeouts.pushMs);
            const Answer answer = co_await asking;
            if (answer.status != 200)
                co_return;  // 404: a server of the earlier wire form leases nothing
            const QJsonObject lease = parseReplyObject(answer.body);
            const QVariant first = lease.value(QLatin1String("first")).toVariant();
            const QVariant last = lease.value(QLatin1String("last")).toVariant();
            if (lease.value(QLatin1String("series")).toString() != need.series ||
                first.typeId() != QMetaType::LongLong || last.typeId() != QMetaType::LongLong ||
                first.toLongLong() < 1 || last.toLongLong() < first.toLongLong())
                continue;
            auto storing =
                m_db.run([series = need.series, a = first.toLongLong(), b = last.toLongLong()](
                             AppDatabase& db) { addNumberLease(db, series, a, b); });
            co_await storing;
        } catch (const std::exception&) {
            co_return;
        }
    }
}

QCoro::Task<> SyncExchange::push(SyncConfig config)
{
    QPointer<SyncExchange> self(this);
    const QString deviceId = config.deviceId;
    const int pageRows = m_pushPageRows;
    auto collecting = m_db.run([deviceId, pageRows](AppDatabase& db) {
        return pushPages(collectPush(db, deviceId), pageRows);
    });
    const std::vector<PushContents> pages = co_await collecting;
    // One request while everything fits, else pages in the table order, each
    // marked by its own answer: a connection cut midway loses at most the
    // page under way, and the next run goes on from there.
    for (const PushContents& page : pages) {
        if (!self)
            co_return;
        if (page.empty())
            continue;
        auto pushing = pushPage(config, std::make_shared<const PushContents>(page));
        co_await pushing;
    }
}

QCoro::Task<> SyncExchange::pushPage(SyncConfig config,
                                     std::shared_ptr<const PushContents> waiting)
{
    QPointer<SyncExchange> self(this);
    const QString deviceId = config.deviceId;
    auto building = runOnPool([waiting, deviceId] {
        return std::make_pair(buildPushBody(deviceId, waiting->records, waiting->tombstones,
                                            waiting->changes, waiting->base.value_or(0)),
                              sentVersionsOf(waiting->records));
    });
    auto [body, sent] = co_await building;
    if (!self)
        co_return;

    auto sending = send("POST", authenticated(config, QStringLiteral("/api/sync/push")),
                        std::move(body), m_timeouts.pushMs);
    Answer answer = co_await sending;
    if (answer.status != 200)
        throw AppError(exchangeFailure(QStringLiteral("Push failed: %1").arg(answer.status)));
    struct Reply {
        SyncedKeys synced, tombstones, refused, lost;
    };
    auto parsing = runOnPool([reply = std::move(answer.body)] {
        const QJsonObject object = parseReplyObject(reply);
        return Reply{syncedFromReply(object), syncedTombstonesFromReply(object),
                     refusedTombstonesFromReply(object), lostFromReply(object)};
    });
    Reply reply = co_await parsing;
    auto marking = m_db.run([reply, sent = std::move(sent), waiting](AppDatabase& db) {
        recordLostVersions(db, reply.lost);
        markAsSynced(db, reply.synced, sent, waiting->changes, waiting->base.value_or(0));
        markTombstonesSynced(db, reply.tombstones);
        markTombstonesSynced(db, reply.refused);
    });
    co_await marking;
    if (!reply.refused.empty() && self) {
        QStringList tables;
        for (const auto& [table, keys] : reply.refused)
            tables << table.left(40);
        m_faults << QStringLiteral("The server refused the deletion of %1 rows.")
                        .arg(tables.join(QStringLiteral(", ")));
    }
}

QCoro::Task<> SyncExchange::applyAndMoveWatermark(QByteArray body, qint64 startedMicros,
                                                  std::optional<qint64> askedSince,
                                                  bool settlePayments, bool fullDownload)
{
    QPointer<SyncExchange> self(this);
    auto parsing = runOnPool([body = std::move(body), askedSince, settlePayments, fullDownload] {
        PulledPage page = pulledPageFrom(parseReplyObject(body));
        page.askedSince = askedSince;
        page.settlePayments = settlePayments;
        page.fullDownload = fullDownload;
        return page;
    });
    PulledPage page = co_await parsing;
    if (!self)
        co_return;
    auto applying = m_db.run([page = std::move(page)](AppDatabase& db) {
        const ApplyReport report = applyPulledPage(db, page);
        noteMainFileMarks(db);
        return report;
    });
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
    // Everything was kept; what the server did wrong is still worth a look.
    m_faults << report.faults;
}

void SyncExchange::reportFaults()
{
    if (m_faults.isEmpty())
        return;
    const QString text = m_faults.join(QLatin1Char(' '));
    m_faults.clear();
    throw AppError(exchangeFailure(text));
}

QCoro::Task<> SyncExchange::pull(SyncConfig config)
{
    QPointer<SyncExchange> self(this);
    const qint64 started = m_clock->now().toMSecsSinceEpoch() * 1000;
    // The server's own cursor when it sends one: the desktop's clock and zone
    // then play no part. The watermark stays for a server of the earlier form.
    auto reading = m_db.run([](AppDatabase& db) { return readPullCursor(db); });
    const std::optional<qint64> cursor = co_await reading;
    if (!self)
        co_return;
    const QString since = cursor ? QString::number(*cursor) : readWatermark(*m_preferences);
    const QString query = QStringLiteral("/api/sync/pull?since=%1&device_id=%2")
                              .arg(QString::fromLatin1(QUrl::toPercentEncoding(since)),
                                   QString::fromLatin1(QUrl::toPercentEncoding(config.deviceId)));
    auto sending = send("GET", authenticated(config, query), {}, m_timeouts.pullMs);
    Answer answer = co_await sending;
    if (answer.status != 200)
        throw AppError(exchangeFailure(QStringLiteral("Pull failed: %1").arg(answer.status)));
    auto applying =
        applyAndMoveWatermark(std::move(answer.body), started, cursor, true, false);
    co_await applying;
}

QCoro::Task<> SyncExchange::mergeFullDownload(SyncConfig config, bool settlePayments)
{
    const qint64 started = m_clock->now().toMSecsSinceEpoch() * 1000;
    auto sending = send("GET", authenticated(config, QStringLiteral("/api/sync/full")), {},
                        m_timeouts.restoreMs);
    Answer answer = co_await sending;
    if (answer.status != 200)
        throw AppError(exchangeFailure(QStringLiteral("Server returned %1").arg(answer.status)));
    auto applying = applyAndMoveWatermark(std::move(answer.body), started, std::nullopt,
                                          settlePayments, true);
    co_await applying;
}

QCoro::Task<ExchangeOutcome> SyncExchange::run(SyncConfig config)
{
    QPointer<SyncExchange> self(this);
    m_faults.clear();
    auto checking = isReachable(config);
    if (!co_await checking)
        co_return ExchangeOutcome::unreachable;
    auto preparing = prepareDevice(config);
    co_await preparing;
    // A main file put back from an older copy first takes back everything
    // the server holds, this desktop's own rows included; only then does what
    // it still has waiting go up, so a stale copy never overwrites newer work.
    auto checkingCopy = m_db.run([](AppDatabase& db) {
        if (mainFileWentBack(db))
            forgetPulledState(db.connection());
        return fullDownloadNeeded(db);
    });
    if (co_await checkingCopy && self) {
        auto merging = mergeFullDownload(config, true);
        co_await merging;
        auto clearing = m_db.run([](AppDatabase& db) { clearFullDownloadNeeded(db); });
        co_await clearing;
    }
    auto pushing = push(config);
    co_await pushing;
    auto pulling = pull(config);
    co_await pulling;
    if (self)
        reportFaults();
    co_return ExchangeOutcome::finished;
}

QCoro::Task<> SyncExchange::fullRestore(SyncConfig config)
{
    QPointer<SyncExchange> self(this);
    m_faults.clear();
    auto merging = mergeFullDownload(config, false);
    co_await merging;
    if (!self)
        co_return;
    // Everything the server holds is here now, whatever made a run want it.
    auto clearing = m_db.run([](AppDatabase& db) { clearFullDownloadNeeded(db); });
    co_await clearing;
    if (self)
        reportFaults();
}

}  // namespace kavu
