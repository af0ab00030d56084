/*
 * Tests the sync notifier and its settings: version comparison and parsing, keeping the API key in
 * the credential store rather than the preferences file, loading incomplete or older settings, the
 * update check against a local HTTP test server, how overlapping sync requests are queued, how
 * each run's outcome sets the status, and how configure tidies, checks and stores what was
 * entered. Each test builds a SyncFixture, which owns a fresh database, a preferences file, an
 * in-memory credential store and one DbWorker, and hands out notifiers that share them. Runs are
 * driven by replacing the notifier's exchange with askServer, which makes a real request to a slow
 * test server and logs start and end order, or with scripted, which marks rows as sent and ends as
 * the test chooses. failureOf turns a thrown exception into its text so a test can compare it
 * after waiting.
 */
#include "core/app_error.h"
#include "core/clock.h"
#include "core/database/db_worker.h"
#include "core/error_text.h"
#include "core/sync/credential_store.h"
#include "core/sync/sync_config.h"
#include "core/sync/sync_notifier.h"
#include "db_fixture.h"
#include "http_test_server.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroTask>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>
#include <QUuid>

using namespace kavu;
using namespace kavu::test;

namespace {
// Member order matters: prefsPath is built from db.dir, so db must be declared first. prefs and
// keys are shared pointers because every notifier made by notifier() holds them too.
struct SyncFixture {
    DbFixture db;
    QString prefsPath = db.dir.path() + "/prefs.ini";
    std::shared_ptr<QSettings> prefs = std::make_shared<QSettings>(prefsPath, QSettings::IniFormat);
    std::shared_ptr<MemoryCredentialStore> keys = std::make_shared<MemoryCredentialStore>();
    std::unique_ptr<DbWorker> worker;

    // The worker is built in the body, after db exists, and every notifier from this fixture
    // reuses it.
    SyncFixture() { worker = std::make_unique<DbWorker>(db.dbPath(), db.options()); }
    // Saves complete settings with the fixed key "secret-key" and a fixed device id, blocking
    // until the save ends; configureKeepsTheDeviceId relies on that fixed id.
    void configure(const QString& baseUrl)
    {
        QCoro::waitFor(
            SyncConfig{baseUrl, "secret-key", "0b7c4a61-8f39-4d62-9a55-2f0c6e3d1a77"}.save(*prefs,
                                                                                           *keys));
    }
    // Each call makes a new notifier on the same preferences and key store, so a second call
    // behaves like a restart reading back what was saved.
    std::unique_ptr<SyncNotifier> notifier()
    {
        auto n = std::make_unique<SyncNotifier>(*worker, prefs, keys);
        // The fixture's clock goes in before init, so tests can advance time and compare
        // lastSyncAt with clock->now().
        n->setClock(db.clock);
        // Awaiting init here lets tests check timerActive and pendingCount right after this
        // returns.
        QCoro::waitFor(n->init());
        return n;
    }
    // What the preferences file holds, read afresh.
    QString storedPreference(const char* key) const
    {
        return QSettings(prefsPath, QSettings::IniFormat).value(QLatin1String(key)).toString();
    }
};

// The failure text a task ends with, or an empty text when it succeeds.
// QCoro::waitFor cannot carry an exception out of the task, so it is caught here.
QCoro::Task<QString> failureOf(QCoro::Task<> task)
{
    try {
        // Awaiting the task rethrows whatever it threw.
        co_await task;
    } catch (...) {
        // errorText gives the exception's message, e.g. "Both fields are required." for blank
        // fields.
        co_return errorText(std::current_exception());
    }
    co_return QString();
}

// Builds the three-piece Version that parseVersion returns; the pieces are given as text.
Version version(const char* a, const char* b, const char* c)
{
    return {VersionPiece{a}, VersionPiece{b}, VersionPiece{c}};
}

// What the runs did, as an exchange records it.
struct RunLog {
    QStringList events;  // "start N", "end N", and notes of the callers
    // The base URL of each exchange in call order; its size also numbers the runs.
    QStringList addresses;
    // Exchanges now between "start" and "end"; maxActive keeps the highest count seen, so 1 means
    // no two exchanges ever overlapped.
    int active = 0;
    int maxActive = 0;
};

// An exchange that asks a real (slow) server for its health, as the exchange
// with the backup server begins.
QCoro::Task<ExchangeOutcome> askServer(QNetworkAccessManager* network, RunLog* log,
                                       SyncConfig config)
{
    // Read before the append below, so the first exchange is numbered 1, the second 2.
    const int n = int(log->addresses.size()) + 1;
    log->addresses << config.baseUrl;
    log->events << QStringLiteral("start %1").arg(n);
    // Incremented before taking the maximum, so a second exchange begun while one is active would
    // show maxActive 2.
    log->maxActive = std::max(log->maxActive, ++log->active);
    QNetworkReply* reply =
        network->get(QNetworkRequest(QUrl(config.baseUrl + QStringLiteral("/api/health"))));
    // Suspends until the server answers after its delay; the tests make further syncNow calls
    // during this wait.
    co_await reply;
    // deleteLater, not delete: the reply is still read below, and deletion waits for the event
    // loop.
    reply->deleteLater();
    --log->active;
    log->events << QStringLiteral("end %1").arg(n);
    // Any network error counts as unreachable; the test servers answer without error, so these
    // runs end finished.
    co_return reply->error() == QNetworkReply::NoError ? ExchangeOutcome::finished
                                                       : ExchangeOutcome::unreachable;
}

// The note is added only after this caller's own syncNow finished, so its place in events against
// "end N" shows which run answered the caller.
QCoro::Task<> syncThenNote(SyncNotifier* notifier, RunLog* log, QString note)
{
    auto running = notifier->syncNow();
    co_await running;
    log->events << note;
}

// The outcomes a scripted exchange can come to.
enum class Script { finished, unreachable, fails };

// An exchange that marks every row as sent (so the recount has something to
// find), notes the status it ran under, and ends as told.
QCoro::Task<ExchangeOutcome> scripted(SyncNotifier* notifier, DbWorker* db, const Script* script,
                                      QList<SyncStatus>* statusDuringRun)
{
    // Records the status as the exchange begins; the tests expect syncing every time.
    statusDuringRun->append(notifier->state().get().status);
    // Marks every row in the five tables as sent, so the recount after the exchange finds 0
    // pending.
    auto marking = db->run([](AppDatabase& d) {
        for (const char* table : {"members", "dependants", "contributions", "facilities", "claims"})
            d.execRaw(
                QStringLiteral("UPDATE %1 SET synced_at = updated_at").arg(QLatin1String(table)));
    });
    // The marking is awaited before any throw, so even a failing run leaves the rows marked:
    // facilities reset to NULL before a failing run still count 0 afterwards.
    co_await marking;
    // This text is what the notifier later shows as lastError.
    if (*script == Script::fails)
        throw AppError(QStringLiteral("Exception: Push failed: 500"));
    co_return *script == Script::finished ? ExchangeOutcome::finished
                                          : ExchangeOutcome::unreachable;
}
}  // namespace

// Slots run in order by QTest; each builds its own fixture, so no state passes between tests.
class TstSync : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void isNewerVersion_data()
    {
        QTest::addColumn<QString>("offered");
        QTest::addColumn<QString>("current");
        QTest::addColumn<bool>("newer");
        for (const char* v : {"1.0.1", "1.1", "2", "2.0.0.9", "1.0.10", "3000000000.0.0",
                              "1.2147483648", "1.0.99999999999999999999", "0001.0.1"})
            QTest::newRow(v) << v << "1.0.0" << true;
        // Text that is not a plain dotted version is never reported as newer.
        for (const char* v : {"1.0.0", "1.0", "1", "0.9.9", "1.0.0.7", "", "v2.0.0", "garbage",
                              "0.99.99", "0.99999999999999999999.0", "1.00.000", "-2", "1. 1"})
            QTest::newRow(*v ? v : "empty") << v << "1.0.0" << false;
        // Large pieces on both sides compare as numbers, not as text.
        QTest::newRow("beside a large current") << "3000000000.0.1"
                                                << "3000000000.0.0" << true;
        QTest::newRow("below a large current") << "2999999999.9.9"
                                               << "3000000000.0.0" << false;
        // As text "10" sorts before "9"; as numbers 10 > 9, so the longer piece wins.
        QTest::newRow("longer is larger") << "10.0.0"
                                          << "9.0.0" << true;
    }
    void isNewerVersion()
    {
        QFETCH(QString, offered);
        QFETCH(QString, current);
        QFETCH(bool, newer);
        // isNewerVersion is static and needs no notifier.
        QCOMPARE(SyncNotifier::isNewerVersion(offered, current), newer);
    }

    void parseVersion()
    {
        // A missing third piece becomes "0".
        QCOMPARE(SyncNotifier::parseVersion("2.5"), version("2", "5", "0"));
        // A piece that is not a number becomes "0", and the fourth piece is dropped.
        QCOMPARE(SyncNotifier::parseVersion("3.x.7.1"), version("3", "0", "7"));
        // Leading zeros are removed ("0000" becomes "0") and a long piece keeps all its digits.
        QCOMPARE(SyncNotifier::parseVersion("007.0000.18446744073709551616"),
                 version("7", "0", "18446744073709551616"));
    }

    void configKeepsTheKeyOutOfThePreferences()
    {
        SyncFixture fx;
        const SyncConfig config{"https://vps.example.org", "s3cr3t-k3y",
                                "0b7c4a61-8f39-4d62-9a55-2f0c6e3d1a77"};
        // Saving puts the address and device id into the preferences file and the key into the
        // credential store.
        QCoro::waitFor(config.save(*fx.prefs, *fx.keys));
        QFile file(fx.prefsPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray stored = file.readAll();
        QVERIFY(stored.contains("vps.example.org"));
        QVERIFY(!stored.contains("s3cr3t-k3y"));
        QCOMPARE(fx.keys->entries.value("sync_api_key"), QStringLiteral("s3cr3t-k3y"));
        // Loading from both places gives back a config equal to the saved one.
        QCOMPARE(QCoro::waitFor(SyncConfig::load(*fx.prefs, *fx.keys)),
                 std::optional<SyncConfig>(config));

        // The key travels as the third header and the device id as the fourth.
        const auto headers = config.headers();
        QCOMPARE(headers.size(), 4);
        QCOMPARE(headers.at(2), (QPair<QByteArray, QByteArray>("X-API-Key", "s3cr3t-k3y")));
        QCOMPARE(headers.at(3).first, QByteArray("X-Device-ID"));
    }

    void incompleteSettingsAreNoSettings_data()
    {
        QTest::addColumn<QString>("dropped");
        QTest::newRow("address") << "sync_base_url";
        QTest::newRow("device") << "sync_device_id";
        QTest::newRow("key") << "sync_api_key";
    }
    void incompleteSettingsAreNoSettings()
    {
        QFETCH(QString, dropped);
        SyncFixture fx;
        fx.configure("http://127.0.0.1:9");
        // Only one of these two removals finds the name, since the key lives in the store and the
        // others in the preferences; either way one field is missing.
        fx.prefs->remove(dropped);
        fx.keys->entries.remove(dropped);
        // Any one missing field makes load return no settings at all.
        QVERIFY(!QCoro::waitFor(SyncConfig::load(*fx.prefs, *fx.keys)));
        auto notifier = fx.notifier();
        // Without settings, init starts no timer and the status stays never.
        QVERIFY(!notifier->timerActive());
        QCOMPARE(notifier->state().get().status, SyncStatus::never);
    }

    void legacyKeyMovesIntoTheCredentialStore()
    {
        SyncFixture fx;
        // The key is written into the preferences file itself, where older files kept it.
        fx.prefs->setValue("sync_base_url", "https://vps.example.org");
        fx.prefs->setValue("sync_device_id", "dev-1");
        fx.prefs->setValue("sync_api_key", "old-key");
        // Flushed to disk first, so the later read of the file shows that load removed the key,
        // not that it was never written.
        fx.prefs->sync();
        const auto config = QCoro::waitFor(SyncConfig::load(*fx.prefs, *fx.keys));
        QVERIFY(config);
        QCOMPARE(config->apiKey, QStringLiteral("old-key"));
        QCOMPARE(fx.keys->entries.value("sync_api_key"), QStringLiteral("old-key"));
        // Load moved the key into the store and dropped it from the preferences.
        QVERIFY(!fx.prefs->contains("sync_api_key"));
        QFile file(fx.prefsPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("old-key"));
    }

    void legacyKeyStaysWhenTheStoreFails()
    {
        SyncFixture fx;
        fx.prefs->setValue("sync_base_url", "https://vps.example.org");
        fx.prefs->setValue("sync_device_id", "dev-1");
        fx.prefs->setValue("sync_api_key", "old-key");
        // The store now fails every call.
        fx.keys->failing = true;
        const auto config = QCoro::waitFor(SyncConfig::load(*fx.prefs, *fx.keys));
        QVERIFY(config);  // sync keeps working this run
        QCOMPARE(fx.prefs->value("sync_api_key").toString(),
                 QStringLiteral("old-key"));  // not lost
    }

    void initCountsAndStartsTheTimer()
    {
        SyncFixture fx;
        fx.configure("http://127.0.0.1:9");
        auto notifier = fx.notifier();
        QVERIFY(notifier->timerActive());
        QCOMPARE(notifier->state().get().status, SyncStatus::never);
        // The count follows the database: it is only 0 after the facilities are marked below.
        QCOMPARE(notifier->state().get().pendingCount,
                 5);  // the seeded facilities have not been sent

        fx.worker
            ->run([](AppDatabase& db) {
                // Marks the facilities sent and adds an action-log row; the recount must end at 0,
                // so log rows are not pending.
                db.execRaw("UPDATE facilities SET synced_at = updated_at");
                db.logAction("system", "CREATE", "MEMBERS", "not counted");
            })
            .waitForFinished();
        QCoro::waitFor(notifier->updatePendingCount());
        QCOMPARE(notifier->state().get().pendingCount, 0);
    }

    void updateCheck_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("hang");
        QTest::addColumn<bool>("trickle");
        // Besides an empty version, hang keeps the server from answering and trickle changes how
        // it sends; both rows expect no result within the timeout set below.
        QTest::addColumn<QString>("version");  // empty: no result
        QTest::addColumn<QString>("download");
        QTest::newRow("offered") << 200
                                 << QByteArray("{\"version\":\"1.2.0\",\"download_url\":\"https://"
                                               "x.org/k.exe\",\"release_notes\":\"Fixes\"}")
                                 << false << false << "1.2.0"
                                 << "https://x.org/k.exe";
        // A null download_url gives no download address, read here as empty through value_or.
        QTest::newRow("nulls")
            << 200
            << QByteArray("{\"version\":\"2.0\",\"download_url\":null,\"release_notes\":null}")
            << false << false << "2.0"
            << "";
        // With no version in the body the result still comes back, carrying the app's own
        // kAppVersion.
        QTest::newRow("no version") << 200 << QByteArray("{\"release_notes\":\"x\"}") << false
                                    << false << QString::fromLatin1(kAppVersion) << "";
        // A failing status gives no result even though the body holds a valid version.
        QTest::newRow("status 500")
            << 500 << QByteArray("{\"version\":\"9.0.0\"}") << false << false << ""
            << "";
        QTest::newRow("not json") << 200 << QByteArray("<html>oops</html>") << false << false << ""
                                  << "";
        QTest::newRow("json array") << 200 << QByteArray("[\"1.2.0\"]") << false << false << ""
                                    << "";
        QTest::newRow("wrong type") << 200 << QByteArray("{\"version\":2}") << false << false << ""
                                    << "";
        // A body of over two million bytes gives no result even though its version is valid.
        QTest::newRow("huge") << 200
                              << QByteArray("{\"version\":\"9.0.0\",\"release_notes\":\"") +
                                     QByteArray(2'000'000, 'x') + "\"}"
                              << false << false << ""
                              << "";
        QTest::newRow("time-out") << 200 << QByteArray() << true << false << ""
                                  << "";
        QTest::newRow("trickling") << 200 << QByteArray() << false << true << ""
                                   << "";
    }
    void updateCheck()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, hang);
        QFETCH(bool, trickle);
        QFETCH(QString, version);
        QFETCH(QString, download);
        HttpTestServer server;
        // Every request gets this row's answer; the captures are by reference to the fetched
        // values.
        server.respond = [&](const HttpRequest&) {
            return HttpResponse{status, body, hang, trickle};
        };
        SyncFixture fx;
        // A slash kept at the end of the saved address (typed twice) stays in the path.
        fx.configure(server.baseUrl() + "/");
        auto notifier = fx.notifier();
        // 500 ms keeps the hanging and trickling rows short.
        notifier->setUpdateCheckTimeout(500);
        const std::optional<VersionInfo> info = QCoro::waitFor(notifier->checkForUpdate());
        QCOMPARE(server.requests.size(), 1);
        QCOMPARE(server.requests[0].method, QByteArray("GET"));
        QVERIFY(server.requests[0].path.endsWith("/api/version"));
        QCOMPARE(server.requests[0].header("accept"), QByteArray("application/json"));
        // The update check sends Accept but no API key.
        QVERIFY(server.requests[0].header("x-api-key").isEmpty());  // the key is not sent for this
        // An empty version column means the check must give no result.
        QCOMPARE(info.has_value(), !version.isEmpty());
        if (info) {
            QCOMPARE(info->version, version);
            QCOMPARE(info->downloadUrl.value_or(QString()), download);
        }
    }

    void noUpdateRequestWithoutSettings()
    {
        HttpTestServer server;
        SyncFixture fx;
        auto notifier = fx.notifier();
        // With no settings neither the update check nor syncNow contacts the server.
        QVERIFY(!QCoro::waitFor(notifier->checkForUpdate()));
        QCoro::waitFor(notifier->syncNow());
        QCOMPARE(notifier->state().get().status, SyncStatus::never);
        QCOMPARE(server.requests.size(), 0);
    }

    void requestsDuringARunWaitAndNeverOverlap()
    {
        HttpTestServer server;
        server.respond = [](const HttpRequest&) {
            HttpResponse slow;
            slow.body = "{}";
            // 150 ms keeps the first run waiting when the second syncNow is made.
            slow.delayMs = 150;
            return slow;
        };
        SyncFixture fx;
        fx.configure(server.baseUrl());
        auto notifier = fx.notifier();
        QNetworkAccessManager network;
        RunLog log;
        notifier->setExchange(
            [&network, &log](const SyncConfig& c) { return askServer(&network, &log, c); });

        auto first = notifier->syncNow();
        auto second = notifier->syncNow();  // asked while the first run waits for the server
        // Waiting only for the second call; the first must be done by then too.
        QCoro::waitFor(second);
        QVERIFY(first.isReady());
        // The second run started only after the first ended.
        QCOMPARE(log.events, QStringList({"start 1", "end 1", "start 2", "end 2"}));
        QCOMPARE(log.maxActive, 1);
        QCOMPARE(server.requests.size(), 2);
        QCOMPARE(notifier->runsStarted(), quint64(2));
        QCOMPARE(notifier->state().get().status, SyncStatus::connected);
    }

    void requestsDuringOneRunShareTheNextRun()
    {
        HttpTestServer server;
        server.respond = [](const HttpRequest&) {
            HttpResponse slow;
            slow.delayMs = 150;
            return slow;
        };
        SyncFixture fx;
        fx.configure(server.baseUrl());
        auto notifier = fx.notifier();
        QNetworkAccessManager network;
        RunLog log;
        notifier->setExchange(
            [&network, &log](const SyncConfig& c) { return askServer(&network, &log, c); });

        // a starts run 1; b and c both ask while run 1 waits, so they share run 2 and three
        // requests make only two runs.
        auto a = syncThenNote(notifier.get(), &log, "a done");
        auto b = syncThenNote(notifier.get(), &log, "b done");
        auto c = syncThenNote(notifier.get(), &log, "c done");
        QCoro::waitFor(c);
        QCoro::waitFor(b);
        QCoro::waitFor(a);
        QCOMPARE(notifier->runsStarted(), quint64(2));
        QCOMPARE(server.requests.size(), 2);
        QCOMPARE(log.maxActive, 1);
        // Each request is answered by a run that started after it was made.
        QVERIFY(log.events.indexOf("a done") > log.events.indexOf("end 1"));
        QVERIFY(log.events.indexOf("b done") > log.events.indexOf("end 2"));
        QVERIFY(log.events.indexOf("c done") > log.events.indexOf("end 2"));
    }

    void configureDuringARunGetsARunWithTheNewSettings()
    {
        HttpTestServer oldServer;
        HttpTestServer newServer;
        for (HttpTestServer* s : {&oldServer, &newServer}) {
            s->respond = [](const HttpRequest&) {
                HttpResponse slow;
                slow.delayMs = 150;
                return slow;
            };
        }
        SyncFixture fx;
        fx.configure(oldServer.baseUrl());
        auto notifier = fx.notifier();
        QNetworkAccessManager network;
        RunLog log;
        notifier->setExchange(
            [&network, &log](const SyncConfig& c) { return askServer(&network, &log, c); });

        // A run against the old server, still waiting when configure is called.
        auto hourly = notifier->syncNow();
        // An empty text means configure ended without an exception.
        QCOMPARE(QCoro::waitFor(failureOf(notifier->configure(newServer.baseUrl(), "new-key"))),
                 QString());
        // configure came back only after a run of its own, with the new address.
        QCOMPARE(log.addresses, QStringList({oldServer.baseUrl(), newServer.baseUrl()}));
        QCOMPARE(log.events, QStringList({"start 1", "end 1", "start 2", "end 2"}));
        // The new server got exactly one request, from the run that configure waited for.
        QCOMPARE(newServer.requests.size(), 1);
        QVERIFY(hourly.isReady());
    }

    void runStatusFollowsTheOutcome()
    {
        SyncFixture fx;
        fx.configure("http://127.0.0.1:9");
        auto notifier = fx.notifier();
        QCOMPARE(notifier->state().get().pendingCount, 5);
        Script script = Script::finished;
        QList<SyncStatus> during;
        notifier->setExchange([&](const SyncConfig&) {
            return scripted(notifier.get(), fx.worker.get(), &script, &during);
        });
        // Taken before the run; the clock only moves when advanced, so it equals the run's
        // lastSyncAt.
        const QDateTime firstRunAt = fx.db.clock->now();

        QCoro::waitFor(notifier->syncNow());
        SyncState s = notifier->state().get();
        QCOMPARE(s.status, SyncStatus::connected);
        QCOMPARE(s.lastSyncAt, std::optional<QDateTime>(firstRunAt));
        QCOMPARE(s.lastError, std::optional<QString>());
        // The scripted exchange marked all rows, so the recount after it finds 0 of the 5.
        QCOMPARE(s.pendingCount, 0);  // recounted after the exchange

        // Moving the clock an hour makes a later success's lastSyncAt differ from firstRunAt.
        fx.db.clock->advanceSecs(3600);
        fx.worker
            ->run([](AppDatabase& db) { db.execRaw("UPDATE facilities SET synced_at = NULL"); })
            .waitForFinished();
        script = Script::fails;
        QCoro::waitFor(notifier->syncNow());  // never throws
        s = notifier->state().get();
        QCOMPARE(s.status, SyncStatus::error);
        QCOMPARE(s.lastError, std::optional<QString>("Exception: Push failed: 500"));
        // A failure keeps the time of the last success.
        QCOMPARE(s.lastSyncAt, std::optional<QDateTime>(firstRunAt));
        QCOMPARE(s.pendingCount, 0);

        script = Script::unreachable;
        QCoro::waitFor(notifier->syncNow());
        s = notifier->state().get();
        // Unreachable gives offline and leaves lastError and lastSyncAt alone.
        QCOMPARE(s.status, SyncStatus::offline);
        QCOMPARE(s.lastError, std::optional<QString>("Exception: Push failed: 500"));  // kept
        QCOMPARE(s.lastSyncAt, std::optional<QDateTime>(firstRunAt));                  // kept

        fx.db.clock->advanceSecs(3600);
        script = Script::finished;
        QCoro::waitFor(notifier->syncNow());
        s = notifier->state().get();
        QCOMPARE(s.status, SyncStatus::connected);
        // A new success takes the current time and clears lastError.
        QCOMPARE(s.lastSyncAt, std::optional<QDateTime>(fx.db.clock->now()));
        QCOMPARE(s.lastError, std::optional<QString>());
        // Four runs, and each exchange began with status syncing.
        QCOMPARE(during, QList<SyncStatus>(4, SyncStatus::syncing));
    }

    void configureStoresTheSettingsAndAwaitsARun()
    {
        SyncFixture fx;
        auto notifier = fx.notifier();
        // Without settings the timer is off until configure succeeds.
        QVERIFY(!notifier->timerActive());
        Script script = Script::finished;
        QList<SyncStatus> during;
        notifier->setExchange([&](const SyncConfig&) {
            return scripted(notifier.get(), fx.worker.get(), &script, &during);
        });

        QCOMPARE(
            QCoro::waitFor(failureOf(notifier->configure("https://vps.example.org", "s3cr3t-k3y"))),
            QString());
        // The run was awaited: its outcome is there the moment configure returns.
        QCOMPARE(notifier->runsStarted(), quint64(1));
        // The scripted exchange finished, so the awaited run left the status connected.
        QCOMPARE(notifier->state().get().status, SyncStatus::connected);
        QCOMPARE(during, QList<SyncStatus>{SyncStatus::syncing});
        // The timer starts once settings are saved.
        QVERIFY(notifier->timerActive());

        const QString deviceId = notifier->config()->deviceId;
        // The device id must be a random UUID in its 36-character form, without braces.
        const QUuid uuid(deviceId);
        QCOMPARE(deviceId.size(), 36);
        QCOMPARE(uuid.toString(QUuid::WithoutBraces), deviceId);
        QCOMPARE(uuid.version(), QUuid::Random);
        QCOMPARE(uuid.variant(), QUuid::DCE);

        // The address and device id reach the preferences file; the key goes only to the store.
        QCOMPARE(fx.storedPreference("sync_base_url"), QStringLiteral("https://vps.example.org"));
        QCOMPARE(fx.storedPreference("sync_device_id"), deviceId);
        QCOMPARE(fx.keys->entries.value("sync_api_key"), QStringLiteral("s3cr3t-k3y"));
        QFile file(fx.prefsPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("s3cr3t-k3y"));
        // A later start finds the same settings.
        QCOMPARE(QCoro::waitFor(SyncConfig::load(*fx.prefs, *fx.keys)), notifier->config());
    }

    void configureWithoutAnExchangeLeavesTheStatus()
    {
        SyncFixture fx;
        auto notifier = fx.notifier();
        // No setExchange here, so the run that configure starts and counts exchanges nothing.
        QCOMPARE(QCoro::waitFor(failureOf(notifier->configure("https://vps.example.org", "k"))),
                 QString());
        QVERIFY(notifier->config());
        QVERIFY(notifier->timerActive());
        QCOMPARE(notifier->runsStarted(), quint64(1));
        // Status stays never because no exchange reported an outcome.
        QCOMPARE(notifier->state().get().status, SyncStatus::never);  // nothing was exchanged
    }

    void configureKeepsTheDeviceId_data()
    {
        QTest::addColumn<bool>("settings");  // complete settings before
        QTest::addColumn<bool>("storedId");  // a device id in the preferences before
        QTest::newRow("settings present") << true << true;
        // Settings were saved, then the key alone was lost, so load gives no settings while the
        // device id is still stored.
        QTest::newRow("key lost, id stored") << false << true;
        QTest::newRow("first configuration") << false << false;
    }
    void configureKeepsTheDeviceId()
    {
        QFETCH(bool, settings);
        QFETCH(bool, storedId);
        const QString existing = "0b7c4a61-8f39-4d62-9a55-2f0c6e3d1a77";
        SyncFixture fx;
        if (storedId)
            fx.configure("https://old.example.org");
        // Clearing the store drops only the key; the preferences still hold address and device id.
        if (!settings)
            fx.keys->entries.clear();
        auto notifier = fx.notifier();
        // Settings count as present only when the key is still in the store.
        QCOMPARE(notifier->config().has_value(), settings);

        QCOMPARE(QCoro::waitFor(failureOf(notifier->configure("https://vps.example.org", "k1"))),
                 QString());
        const QString first = notifier->config()->deviceId;
        // A stored id is reused even when the settings were incomplete; only without one is a new
        // random id made.
        if (storedId)
            QCOMPARE(first, existing);
        else
            QCOMPARE(QUuid(first).version(), QUuid::Random);
        // Saving again never makes a new one.
        QCOMPARE(QCoro::waitFor(failureOf(notifier->configure("https://other.example.org", "k2"))),
                 QString());
        // Configuring again keeps the id found or made the first time.
        QCOMPARE(notifier->config()->deviceId, first);
        QCOMPARE(fx.storedPreference("sync_device_id"), first);
    }

    void configureTidiesTheEnteredValues_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("storedAddress");
        QTest::addColumn<QString>("storedKey");
        QTest::newRow("as typed") << "https://vps.example.org"
                                  << "k"
                                  << "https://vps.example.org"
                                  << "k";
        QTest::newRow("one trailing slash") << "https://vps.example.org/"
                                            << "k"
                                            << "https://vps.example.org"
                                            << "k";
        // Only one trailing slash is removed, so two leave one.
        QTest::newRow("two trailing slashes keep one") << "https://vps.example.org//"
                                                       << "k"
                                                       << "https://vps.example.org/"
                                                       << "k";
        // Blanks are trimmed from both ends of both fields; the key's inner space stays.
        QTest::newRow("blanks around") << "  https://vps.example.org/ "
                                       << "\t key with space  "
                                       << "https://vps.example.org"
                                       << "key with space";
    }
    void configureTidiesTheEnteredValues()
    {
        QFETCH(QString, address);
        QFETCH(QString, key);
        QFETCH(QString, storedAddress);
        QFETCH(QString, storedKey);
        SyncFixture fx;
        auto notifier = fx.notifier();
        QCOMPARE(QCoro::waitFor(failureOf(notifier->configure(address, key))), QString());
        QCOMPARE(notifier->config()->baseUrl, storedAddress);
        QCOMPARE(notifier->config()->apiKey, storedKey);
        QCOMPARE(fx.storedPreference("sync_base_url"), storedAddress);
        QCOMPARE(fx.keys->entries.value("sync_api_key"), storedKey);
        // After a restart the settings read back as they were saved.
        fx.prefs->sync();
        // A new notifier, as after a restart, reads back the tidied address.
        QCOMPARE(fx.notifier()->config()->baseUrl, storedAddress);
    }

    void configureRefusesBlankFields_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("key");
        QTest::newRow("no address") << ""
                                    << "k";
        // Fields that are empty after trimming count as missing too.
        QTest::newRow("blank address") << "   "
                                       << "k";
        QTest::newRow("no key") << "https://vps.example.org"
                                << "";
        QTest::newRow("blank key") << "https://vps.example.org"
                                   << " \t ";
    }
    void configureRefusesBlankFields()
    {
        QFETCH(QString, address);
        QFETCH(QString, key);
        SyncFixture fx;
        auto notifier = fx.notifier();
        // Refused fields give this text as the failure.
        QCOMPARE(QCoro::waitFor(failureOf(notifier->configure(address, key))),
                 QStringLiteral("Both fields are required."));
        // A refusal stores nothing, starts no timer and begins no run.
        QVERIFY(!notifier->config());
        QVERIFY(!notifier->timerActive());
        QCOMPARE(notifier->runsStarted(), quint64(0));
        QVERIFY(!QSettings(fx.prefsPath, QSettings::IniFormat).contains("sync_base_url"));
        QVERIFY(fx.keys->entries.isEmpty());
    }

    void failedStorageKeepsThePreviousSettings()
    {
        SyncFixture fx;
        fx.configure("https://old.example.org");
        auto notifier = fx.notifier();
        const std::optional<SyncConfig> before = notifier->config();
        QVERIFY(before);
        // From here every store call fails.
        fx.keys->failing = true;  // a locked keyring

        QCOMPARE(
            QCoro::waitFor(failureOf(notifier->configure("https://new.example.org", "new-key"))),
            QStringLiteral("The credential store is locked."));
        // The notifier keeps its earlier settings and starts no run.
        QCOMPARE(notifier->config(), before);
        QCOMPARE(notifier->runsStarted(), quint64(0));
        // The stored address still belongs to the stored key.
        fx.prefs->sync();
        // The old address stays in the preferences because the new key could not be stored.
        QCOMPARE(fx.storedPreference("sync_base_url"), QStringLiteral("https://old.example.org"));
        fx.keys->failing = false;
        // Once the store works again, load finds exactly the settings from before.
        QCOMPARE(QCoro::waitFor(SyncConfig::load(*fx.prefs, *fx.keys)), before);
    }
};

// A non-GUI application runs the slots; its event loop is what QCoro::waitFor and the network
// replies need.
QTEST_GUILESS_MAIN(TstSync)
#include "tst_sync.moc"
