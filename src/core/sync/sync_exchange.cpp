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

// A request for one page of a paged read: `first` also asks how many rows lie
// beyond it, for the progress shown.
QNetworkRequest pageRequest(const SyncConfig& config, const QString& pathAndQuery, int rows,
                            bool first)
{
    QNetworkRequest request = authenticated(config, pathAndQuery);
    request.setRawHeader("X-Sync-Page-Rows", QByteArray::number(rows));
    if (first)
        request.setRawHeader("X-Sync-Count", "1");
    return request;
}

// Bodies below this size go plain: compressing them saves nothing.
constexpr qsizetype kCompressFrom = 1024;

// The body in HTTP's "deflate" coding (a zlib stream), which is what
// qCompress makes after its four bytes of length.
QByteArray deflated(const QByteArray& body)
{
    return qCompress(body).mid(4);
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
    notifier.setStop([self] {
        if (self)
            self->requestStop();
    });
    QPointer<SyncNotifier> shown(&notifier);
    connect(this, &SyncExchange::transferProgress, &notifier,
            [shown](const QString& what, qint64 done, qint64 total) {
                if (shown)
                    shown->showTransfer(TransferProgress{what, done, total});
            });
    connect(this, &SyncExchange::transferEnded, &notifier, [shown] {
        if (shown)
            shown->showTransfer(std::nullopt);
    });
    notifier.setRestore([self](const SyncConfig& config) -> QCoro::Task<> {
        if (!self)
            throw AppError(exchangeFailure(QStringLiteral("Sync not configured.")));
        auto restoring = self->fullRestore(config);
        co_await restoring;
    });
}

SyncExchange::InFlight::~InFlight()
{
    // Abandoned (a stop, a failure, an epoch change): nobody reads it.
    if (m_reply) {
        m_reply->abort();
        m_reply->deleteLater();
    }
}

SyncExchange::InFlight SyncExchange::start(const QByteArray& method, const QNetworkRequest& request,
                                           const QByteArray& body, int limitMs)
{
    InFlight flight;
    flight.m_reply = method == "POST" ? m_network->post(request, body) : m_network->get(request);
    flight.m_limitMs = limitMs;
    // The limit covers the whole exchange: a server that trickles bytes is cut off too.
    QTimer::singleShot(limitMs, flight.m_reply.data(),
                       [reply = flight.m_reply.data(), timedOut = flight.m_timedOut] {
                           *timedOut = true;
                           reply->abort();
                       });
    return flight;
}

QCoro::Task<SyncExchange::Answer> SyncExchange::finish(InFlight flight)
{
    QPointer<QNetworkReply> reply = flight.m_reply;
    if (!reply)
        throw AppError(QStringLiteral("The request was cancelled"));
    co_await reply.data();
    if (!reply)
        throw AppError(QStringLiteral("The request was cancelled"));
    flight.m_reply.clear();  // read here, not abandoned
    reply->deleteLater();
    // The server invites compressed request bodies in its answers.
    if (reply->rawHeader("Accept-Encoding").contains("deflate"))
        m_serverTakesDeflate = true;
    if (*flight.m_timedOut)
        throw AppError(QStringLiteral("The server did not answer within %1 seconds")
                           .arg(double(flight.m_limitMs) / 1000.0));
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && status.toInt() != 200)
        co_return Answer{status.toInt(), {}};
    if (reply->error() != QNetworkReply::NoError)
        throw AppError(reply->errorString());
    co_return Answer{status.toInt(), reply->readAll()};
}

QCoro::Task<SyncExchange::Answer> SyncExchange::send(QByteArray method, QNetworkRequest request,
                                                     QByteArray body, int limitMs)
{
    auto answering = finish(start(method, request, body, limitMs));
    co_return co_await answering;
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
                const QJsonObject reply = parseReplyObject(body);
                const QVariant n = reply.value(QLatin1String("device_number")).toVariant();
                if (n.typeId() != QMetaType::LongLong || n.toLongLong() < 1 ||
                    n.toLongLong() > kMaxDeviceNumber)
                    throw AppError(QStringLiteral("Unreadable reply from the server: "
                                                  "\"device_number\" is not a device number"));
                return std::make_pair(n.toLongLong(), epochFromReply(reply));
            });
            const auto [given, epoch] = co_await parsing;
            number = given;
            // A store put back from a copy: the number it gives is its own
            // answer, and the rest starts afresh in the next round.
            auto noting = noteEpoch(epoch);
            if (co_await noting)
                co_return;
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
            auto noting = noteEpoch(epochFromReply(lease));
            if (co_await noting)
                co_return;  // a lease from a store put back from a copy is given up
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
    // One request while everything fits, else pages in the table order, each
    // read only when the one before is answered and marked by its own answer:
    // a connection cut midway loses at most the page under way, the next run
    // goes on from there, and a large office never holds all it sends at once.
    PushPosition position;
    std::optional<qint64> total;
    qint64 done = 0;
    while (!position.finished) {
        auto collecting = m_db.run([deviceId, pageRows, position](AppDatabase& db) mutable {
            PushContents page = collectPushPage(db, deviceId, position, pageRows);
            return std::make_pair(std::move(page), position);
        });
        auto [page, next] = co_await collecting;
        if (!self)
            co_return;
        position = next;
        if (page.empty())
            continue;
        if (!position.finished && !total) {
            // More than one page: the person waiting sees rows to go.
            auto counting = m_db.run([](AppDatabase& db) { return countWaiting(db); });
            total = co_await counting;
            if (!self)
                co_return;
        }
        if (done > 0)
            stopIfAsked();
        const qint64 rows = page.rowCount();
        auto pushing = pushPage(config, std::make_shared<const PushContents>(std::move(page)));
        co_await pushing;
        if (!self || m_epochChanged)
            co_return;
        done += rows;
        if (total)
            Q_EMIT transferProgress(QStringLiteral("Sending"), done, std::max(*total, done));
    }
    // Everything marked to go again after the server was put back has gone.
    auto clearing = m_db.run([](AppDatabase& db) {
        if (resendingEverything(db))
            clearResendingEverything(db);
    });
    co_await clearing;
}

QCoro::Task<> SyncExchange::pushPage(SyncConfig config,
                                     std::shared_ptr<const PushContents> waiting)
{
    QPointer<SyncExchange> self(this);
    const QString deviceId = config.deviceId;
    const bool compress = m_serverTakesDeflate;
    auto building = runOnPool([waiting, deviceId, compress] {
        QByteArray body = buildPushBody(deviceId, waiting->records, waiting->tombstones,
                                        waiting->changes, waiting->base.value_or(0));
        const bool packed = compress && body.size() >= kCompressFrom;
        return std::make_tuple(packed ? deflated(body) : std::move(body), packed,
                               sentVersionsOf(waiting->records));
    });
    auto [body, packed, sent] = co_await building;
    if (!self)
        co_return;

    QNetworkRequest request = authenticated(config, QStringLiteral("/api/sync/push"));
    if (packed)
        request.setRawHeader("Content-Encoding", "deflate");
    auto sending = send("POST", request, std::move(body), m_timeouts.pushMs);
    Answer answer = co_await sending;
    if (answer.status != 200)
        throw AppError(exchangeFailure(QStringLiteral("Push failed: %1").arg(answer.status)));
    struct Reply {
        SyncedKeys synced, tombstones, refused, lost;
        QString epoch;
    };
    auto parsing = runOnPool([reply = std::move(answer.body)] {
        const QJsonObject object = parseReplyObject(reply);
        return Reply{syncedFromReply(object), syncedTombstonesFromReply(object),
                     refusedTombstonesFromReply(object), lostFromReply(object),
                     epochFromReply(object)};
    });
    Reply reply = co_await parsing;
    auto marking = m_db.run([reply, sent = std::move(sent), waiting](AppDatabase& db) {
        recordLostVersions(db, reply.lost);
        markAsSynced(db, reply.synced, sent, waiting->changes, waiting->base.value_or(0));
        markTombstonesSynced(db, reply.tombstones);
        markTombstonesSynced(db, reply.refused);
    });
    co_await marking;
    // What this page stored is on the server, whichever copy it is; a new
    // epoch marks everything to go again.
    auto noting = noteEpoch(reply.epoch);
    co_await noting;
    if (!reply.refused.empty() && self) {
        QStringList tables;
        for (const auto& [table, keys] : reply.refused)
            tables << table.left(40);
        m_faults << QStringLiteral("The server refused the deletion of %1 rows.")
                        .arg(tables.join(QStringLiteral(", ")));
    }
}

QCoro::Task<PulledPage> SyncExchange::parsePulled(QByteArray body,
                                                 std::optional<qint64> askedSince,
                                                 bool settlePayments, bool fullDownload)
{
    auto parsing = runOnPool([body = std::move(body), askedSince, settlePayments, fullDownload] {
        PulledPage page = pulledPageFrom(parseReplyObject(body));
        page.askedSince = askedSince;
        page.settlePayments = settlePayments;
        page.fullDownload = fullDownload;
        return page;
    });
    co_return co_await parsing;
}

QCoro::Task<SyncExchange::PageOutcome> SyncExchange::applyPulled(PulledPage page,
                                                                 qint64 startedMicros)
{
    QPointer<SyncExchange> self(this);
    const PageOutcome outcome{page.more && page.cursor, page.cursor, page.remaining, page.size()};
    // From a store put back from a copy: nothing of it is applied on the old
    // cursor; the run starts afresh with the server instead.
    auto noting = noteEpoch(page.epoch);
    if (co_await noting)
        co_return outcome;
    auto applying = m_db.run([page = std::move(page)](AppDatabase& db) {
        const ApplyReport report = applyPulledPage(db, page);
        noteMainFileMarks(db);
        return report;
    });
    const ApplyReport report = co_await applying;
    if (!self)
        co_return outcome;
    // Only after the commit: a failed apply leaves the watermark where it was.
    // The time is the one taken before asking, so a row the server received
    // while the answer was on its way is asked for again, never missed.
    m_preferences->setValue(QLatin1String(kLastPulledAtKey), formatWatermark(startedMicros));
    m_preferences->sync();
    if (report.schemeConfigStored)
        Q_EMIT schemeConfigPulled();
    // Everything was kept; what the server did wrong is still worth a look.
    m_faults << report.faults;
    co_return outcome;
}

QCoro::Task<bool> SyncExchange::noteEpoch(QString epoch)
{
    if (epoch.isEmpty())
        co_return false;
    QPointer<SyncExchange> self(this);
    auto noting = m_db.run([epoch](AppDatabase& db) {
        if (!noteServerEpoch(db, epoch))
            return false;
        startAfreshWithServer(db);
        return true;
    });
    const bool changed = co_await noting;
    if (changed && self)
        m_epochChanged = true;
    co_return changed;
}

void SyncExchange::stopIfAsked()
{
    if (!m_stopRequested)
        return;
    m_stopRequested = false;
    throw AppError(exchangeFailure(
        QStringLiteral("Stopped. The next sync goes on from where this one stopped.")));
}

void SyncExchange::reportPage(const QString& what, const PageOutcome& page, bool first,
                              qint64& done, qint64& total)
{
    done += page.size;
    if (first && page.remaining)
        total = done + *page.remaining;
    total = std::max(total, done);
    Q_EMIT transferProgress(what, done, total);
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
    QString since = cursor ? QString::number(*cursor) : readWatermark(*m_preferences);
    std::optional<qint64> askedSince = cursor;
    // Pages for a server that pages; one that does not answers everything at
    // once and says nothing of more.
    qint64 done = 0;
    qint64 total = 0;
    const auto pageAfter = [&config, this](const QString& from, bool first) {
        const QString query =
            QStringLiteral("/api/sync/pull?since=%1&device_id=%2")
                .arg(QString::fromLatin1(QUrl::toPercentEncoding(from)),
                     QString::fromLatin1(QUrl::toPercentEncoding(config.deviceId)));
        return start("GET", pageRequest(config, query, m_pullPageRows, first), {},
                     m_timeouts.pullMs);
    };
    InFlight next = pageAfter(since, true);
    for (bool first = true;; first = false) {
        auto receiving = finish(std::move(next));
        Answer answer = co_await receiving;
        if (!self)
            co_return;
        if (answer.status != 200)
            throw AppError(exchangeFailure(QStringLiteral("Pull failed: %1").arg(answer.status)));
        auto parsing = parsePulled(std::move(answer.body), askedSince, true, false);
        PulledPage page = co_await parsing;
        if (!self)
            co_return;
        // The next page travels while this one is stored.
        if (page.more && page.cursor && !m_stopRequested)
            next = pageAfter(QString::number(*page.cursor), false);
        auto applying = applyPulled(std::move(page), started);
        const PageOutcome outcome = co_await applying;
        if (!self || m_epochChanged || !outcome.more)
            co_return;
        reportPage(QStringLiteral("Receiving"), outcome, first, done, total);
        stopIfAsked();
        askedSince = outcome.cursor;
    }
}

QCoro::Task<> SyncExchange::mergeFullDownload(SyncConfig config, bool settlePayments)
{
    QPointer<SyncExchange> self(this);
    const qint64 started = m_clock->now().toMSecsSinceEpoch() * 1000;
    // A download stopped midway goes on after the last page applied.
    auto reading = m_db.run([](AppDatabase& db) { return fullDownloadResumePoint(db); });
    const qint64 resumeAfter = (co_await reading).value_or(0);
    if (!self)
        co_return;
    qint64 done = 0;
    qint64 total = 0;
    const auto pageAfter = [&config, this](qint64 after, bool first) {
        const QString path =
            QLatin1String(kFullPagePath) + QStringLiteral("?after=%1").arg(after);
        return start("GET", pageRequest(config, path, m_pullPageRows, first), {},
                     m_timeouts.restoreMs);
    };
    InFlight next = pageAfter(resumeAfter, true);
    for (bool first = true;; first = false) {
        auto receiving = finish(std::move(next));
        Answer answer = co_await receiving;
        if (!self)
            co_return;
        // A server without pages: everything in one answer, as before.
        const bool paged = !(answer.status == 404 && first);
        if (!paged) {
            auto whole = send("GET", authenticated(config, QStringLiteral("/api/sync/full")), {},
                              m_timeouts.restoreMs);
            answer = co_await whole;
            if (!self)
                co_return;
        }
        if (answer.status != 200)
            throw AppError(exchangeFailure(QStringLiteral("Server returned %1").arg(answer.status)));
        auto parsing = parsePulled(std::move(answer.body), std::nullopt, settlePayments, true);
        PulledPage page = co_await parsing;
        if (!self)
            co_return;
        // The next page travels while this one is stored: on a slow line the
        // restore then takes about as long as its bytes take to arrive.
        if (paged && page.more && page.cursor && !m_stopRequested)
            next = pageAfter(*page.cursor, false);
        auto applying = applyPulled(std::move(page), started);
        const PageOutcome outcome = co_await applying;
        if (!self || m_epochChanged || !paged)
            co_return;
        auto noting = m_db.run([outcome](AppDatabase& db) {
            setFullDownloadResumePoint(db, outcome.more ? outcome.cursor : std::nullopt);
        });
        co_await noting;
        if (!outcome.more)
            co_return;
        reportPage(QStringLiteral("Receiving"), outcome, first, done, total);
        stopIfAsked();
    }
}

QCoro::Task<ExchangeOutcome> SyncExchange::run(SyncConfig config)
{
    QPointer<SyncExchange> self(this);
    m_faults.clear();
    m_stopRequested = false;
    TransferEnd ending(this);
    auto checking = isReachable(config);
    if (!co_await checking)
        co_return ExchangeOutcome::unreachable;
    // A second round when the server turns out to have been put back from a
    // copy: this desktop then confirms its number, takes everything back and
    // sends everything again.
    for (int round = 0; round < 2 && self; ++round) {
        m_epochChanged = false;
        auto preparing = prepareDevice(config);
        co_await preparing;
        if (!self || m_epochChanged)
            continue;
        // A main file put back from an older copy first takes back everything
        // the server holds, this desktop's own rows included; only then does
        // what it still has waiting go up, so a stale copy never overwrites
        // newer work.
        auto checkingCopy = m_db.run([](AppDatabase& db) {
            if (mainFileWentBack(db))
                forgetPulledState(db.connection());
            return fullDownloadNeeded(db);
        });
        if (co_await checkingCopy && self) {
            auto merging = mergeFullDownload(config, true);
            co_await merging;
            if (!self || m_epochChanged)
                continue;
            auto clearing = m_db.run([](AppDatabase& db) { clearFullDownloadNeeded(db); });
            co_await clearing;
        }
        auto pushing = push(config);
        co_await pushing;
        if (!self || m_epochChanged)
            continue;
        auto pulling = pull(config);
        co_await pulling;
        if (!self || !m_epochChanged)
            break;
    }
    if (self)
        reportFaults();
    co_return ExchangeOutcome::finished;
}

QCoro::Task<> SyncExchange::fullRestore(SyncConfig config)
{
    QPointer<SyncExchange> self(this);
    m_faults.clear();
    m_stopRequested = false;
    TransferEnd ending(this);
    // Stopped or cut off midway, the restore is finished by the next run (or
    // the next restore) from the last page applied.
    auto marking = m_db.run([](AppDatabase& db) { setFullDownloadNeeded(db); });
    co_await marking;
    for (int round = 0; round < 2 && self; ++round) {
        m_epochChanged = false;
        auto merging = mergeFullDownload(config, false);
        co_await merging;
        if (!self || !m_epochChanged)
            break;
    }
    if (!self)
        co_return;
    // Everything the server holds is here now, whatever made a run want it.
    auto clearing = m_db.run([](AppDatabase& db) { clearFullDownloadNeeded(db); });
    co_await clearing;
    if (self)
        reportFaults();
}

void SyncExchange::requestStop()
{
    m_stopRequested = true;
}

SyncExchange::TransferEnd::~TransferEnd()
{
    if (m_exchange)
        Q_EMIT m_exchange->transferEnded();
}

}  // namespace kavu
