#include "core/sync/sync_notifier.h"

#include "core/database/records.h"

#include "core/app_error.h"
#include "core/clock.h"
#include "core/database/db_worker.h"
#include "core/database/sync_bookkeeping.h"
#include "core/detach.h"
#include "core/error_text.h"
#include "core/sync/credential_store.h"
#include "core/sync/sync_queries.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroSignal>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSettings>
#include <QUuid>

#include <algorithm>

namespace kavu {

SyncNotifier::SyncNotifier(DbWorker& db, std::shared_ptr<QSettings> preferences,
                           std::shared_ptr<CredentialStore> credentials, QObject* parent)
    : QObject(parent), m_db(db), m_preferences(std::move(preferences)),
      m_credentials(std::move(credentials)), m_clock(std::make_shared<Clock>()),
      m_network(new QNetworkAccessManager(this))
{
    m_timer.setInterval(kSyncPeriodMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { detach(syncNow(), "Hourly sync"); });
}

SyncNotifier::~SyncNotifier() = default;

void SyncNotifier::setClock(std::shared_ptr<Clock> clock)
{
    m_clock = std::move(clock);
}

QCoro::Task<> SyncNotifier::init()
{
    QPointer<SyncNotifier> self(this);
    auto loading = SyncConfig::load(*m_preferences, *m_credentials);
    std::optional<SyncConfig> config = co_await loading;
    if (!self)
        co_return;
    if (!m_config)  // settings saved by configure while loading are newer than the loaded ones
        m_config = std::move(config);
    if (m_config) {
        auto numbering = takeDeviceNumber();
        co_await numbering;
        if (!self)
            co_return;
    }
    auto counting = updatePendingCount();
    co_await counting;
    if (self && m_config) {
        auto reading = loadConflicts();
        co_await reading;
    }
    if (self && m_config)
        startTimer();
}

QCoro::Task<> SyncNotifier::loadConflicts()
{
    QPointer<SyncNotifier> self(this);
    try {
        auto reading = m_db.run([](AppDatabase& db) { return openConflicts(db); });
        std::vector<SyncConflict> open = co_await reading;
        if (self)
            m_conflicts.set(std::move(open));
    } catch (const std::exception&) {
        // The list stays as it was; the next run reads it again.
    }
}

QCoro::Task<> SyncNotifier::keepVersion(qint64 conflictId, KeepVersion keep, QString userName)
{
    QPointer<SyncNotifier> self(this);
    std::exception_ptr failure;
    QString table;
    try {
        auto settling = m_db.run([conflictId, keep, userName](AppDatabase& db) {
            return resolveConflict(db, conflictId, keep, userName);
        });
        table = co_await settling;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (table == SchemeSetting::table().name)
        Q_EMIT schemeConfigSettled();
    auto reading = loadConflicts();
    co_await reading;
    if (!self)
        co_return;
    auto counting = updatePendingCount();
    co_await counting;
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> SyncNotifier::takeDeviceNumber()
{
    // Once sync is set up, rows made here take ids in this desktop's block
    // straight away, even before the server can be reached; the first run
    // confirms the number (or renumbers what was never sent).
    try {
        // Taking a number renumbers in the same transaction; an interrupted
        // one rolled back whole (number included), so this redoes it.
        auto numbering = m_db.run([](AppDatabase& db) { ensureDeviceNumber(db); });
        co_await numbering;
    } catch (const std::exception&) {
        // An unreadable side file: the run tries again and reports it.
    }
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
        if (self)
            m_state.set(m_state.get().copyWith(with<&SyncState::pendingCount>(count)));
    } catch (const std::exception&) {
        // The count stays as it was; the next recount may succeed.
    }
}

QString SyncNotifier::deviceIdToKeep() const
{
    if (m_config)
        return m_config->deviceId;
    // Settings left incomplete (a key lost from the keyring) still name this
    // machine; its id is made once and never changed.
    return m_preferences->value(QLatin1String(SyncConfig::kDeviceIdKey)).toString();
}

QCoro::Task<> SyncNotifier::configure(QString baseUrl, QString apiKey)
{
    QPointer<SyncNotifier> self(this);
    SyncConfig config;
    config.baseUrl = baseUrl.trimmed();
    if (config.baseUrl.endsWith(QLatin1Char('/')))
        config.baseUrl.chop(1);
    config.apiKey = apiKey.trimmed();
    if (config.baseUrl.isEmpty() || config.apiKey.isEmpty())
        throw AppError(QStringLiteral("Both fields are required."));
    config.deviceId = deviceIdToKeep();
    if (config.deviceId.isEmpty())
        config.deviceId = QUuid::createUuid().toString(QUuid::WithoutBraces);  // random: version 4

    auto saving = config.save(*m_preferences, *m_credentials);
    co_await saving;  // a failure goes to the caller before anything here changes
    if (!self)
        co_return;
    m_config = config;
    auto numbering = takeDeviceNumber();
    co_await numbering;
    if (!self)
        co_return;
    startTimer();
    auto running = syncNow();
    co_await running;
}

QCoro::Task<> SyncNotifier::syncNow()
{
    if (!m_config)
        co_return;
    QPointer<SyncNotifier> self(this);
    // This request is served by the first run that starts from now on.
    const quint64 mine = m_runsStarted + 1;
    while (m_running) {
        auto finished = qCoro(this, &SyncNotifier::runFinished);
        co_await finished;
        if (!self)
            co_return;
        if (m_runsFinished >= mine)
            co_return;  // another request started that run first, and it is over
    }
    m_running = true;
    ++m_runsStarted;
    std::exception_ptr escaped;
    try {
        auto running = runOnce();
        co_await running;
    } catch (...) {
        escaped = std::current_exception();  // the run is over all the same: waiters must not hang
    }
    if (!self)
        co_return;
    m_running = false;
    ++m_runsFinished;
    Q_EMIT runFinished();
    if (escaped)
        std::rethrow_exception(escaped);
}

QCoro::Task<> SyncNotifier::runOnce()
{
    if (!m_config || !m_exchange)
        co_return;  // nothing to exchange yet: the state stays as it is
    QPointer<SyncNotifier> self(this);
    const SyncConfig config = *m_config;
    // A copy, so that the exchange's captures outlive a setExchange made during the run.
    const Exchange exchange = m_exchange;
    m_state.set(m_state.get().copyWith(with<&SyncState::status>(SyncStatus::syncing)));
    std::optional<ExchangeOutcome> outcome;
    QString failure;
    try {
        auto exchanging = exchange(config);
        outcome = co_await exchanging;
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!self)
        co_return;
    auto counting = updatePendingCount();
    co_await counting;
    if (!self)
        co_return;
    auto reading = loadConflicts();
    co_await reading;
    if (!self)
        co_return;
    const SyncState current = m_state.get();
    if (!outcome)
        m_state.set(current.copyWith(with<&SyncState::status>(SyncStatus::error),
                                     with<&SyncState::lastError>(failure)));
    else if (*outcome == ExchangeOutcome::unreachable)
        m_state.set(current.copyWith(with<&SyncState::status>(SyncStatus::offline)));
    else
        m_state.set(current.copyWith(with<&SyncState::status>(SyncStatus::connected),
                                     with<&SyncState::lastSyncAt>(m_clock->now()),
                                     with<&SyncState::lastError>(std::nullopt)));
}

void SyncNotifier::stopTransfer()
{
    if (m_running && m_stop)
        m_stop();
}

void SyncNotifier::showTransfer(std::optional<TransferProgress> transfer)
{
    m_state.set(m_state.get().copyWith(with<&SyncState::transfer>(std::move(transfer))));
}

QCoro::Task<> SyncNotifier::fullRestore()
{
    if (!m_config || !m_restore)
        throw AppError(QStringLiteral("Exception: Sync not configured."));
    QPointer<SyncNotifier> self(this);
    // A restore and a run never write at the same time: the restore waits for
    // the run under way, and runs requested meanwhile wait for the restore.
    while (m_running) {
        auto finished = qCoro(this, &SyncNotifier::runFinished);
        co_await finished;
        if (!self)
            co_return;
    }
    m_running = true;
    const SyncConfig config = *m_config;
    const Restore restore = m_restore;
    m_state.set(m_state.get().copyWith(with<&SyncState::status>(SyncStatus::syncing)));
    std::exception_ptr failure;
    try {
        auto restoring = restore(config);
        co_await restoring;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    auto reading = loadConflicts();
    co_await reading;
    if (!self)
        co_return;
    const SyncState current = m_state.get();
    if (failure)
        m_state.set(current.copyWith(with<&SyncState::status>(SyncStatus::error),
                                     with<&SyncState::lastError>(errorText(failure))));
    else
        m_state.set(current.copyWith(with<&SyncState::status>(SyncStatus::connected),
                                     with<&SyncState::lastSyncAt>(m_clock->now()),
                                     with<&SyncState::lastError>(std::nullopt),
                                     with<&SyncState::pendingCount>(0)));
    m_running = false;
    Q_EMIT runFinished();  // waiting requests start their own run now
    if (failure)
        std::rethrow_exception(failure);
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
    if (reply->error() != QNetworkReply::NoError ||
        reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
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

Version SyncNotifier::parseVersion(const QString& text)
{
    Version parts;
    const QStringList pieces = text.split(QLatin1Char('.'));
    for (qsizetype i = 0; i < 3 && i < pieces.size(); ++i) {
        const QString& piece = pieces.at(i);
        const bool whole =
            !piece.isEmpty() && std::all_of(piece.cbegin(), piece.cend(), [](QChar c) {
                return c >= QLatin1Char('0') && c <= QLatin1Char('9');
            });
        if (!whole)
            continue;  // counts as 0
        qsizetype first = 0;
        while (first < piece.size() - 1 && piece.at(first) == QLatin1Char('0'))
            ++first;
        parts[size_t(i)].digits = piece.mid(first);
    }
    return parts;
}

bool SyncNotifier::isNewerVersion(const QString& version, const QString& current)
{
    return parseVersion(version) > parseVersion(current);
}

}  // namespace kavu
