#include "core/database/db_worker.h"
#include "core/sync/credential_store.h"
#include "core/sync/sync_config.h"
#include "core/sync/sync_notifier.h"
#include "db_fixture.h"
#include "http_test_server.h"

#include <QCoro/QCoroTask>
#include <QSettings>

using namespace kavu;
using namespace kavu::test;

namespace {
struct SyncFixture {
    DbFixture db;
    QString prefsPath = db.dir.path() + "/prefs.ini";
    std::shared_ptr<QSettings> prefs = std::make_shared<QSettings>(prefsPath, QSettings::IniFormat);
    std::shared_ptr<MemoryCredentialStore> keys = std::make_shared<MemoryCredentialStore>();
    std::unique_ptr<DbWorker> worker;

    SyncFixture()
    {
        worker = std::make_unique<DbWorker>(db.dbPath(), db.options());
    }
    void configure(const QString& baseUrl)
    {
        QCoro::waitFor(SyncConfig{baseUrl, "secret-key", "0b7c4a61-8f39-4d62-9a55-2f0c6e3d1a77"}.save(*prefs, *keys));
    }
    std::unique_ptr<SyncNotifier> notifier()
    {
        auto n = std::make_unique<SyncNotifier>(*worker, prefs, keys);
        QCoro::waitFor(n->init());
        return n;
    }
};
}  // namespace

class TstSync : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void isNewerVersion_data()
    {
        QTest::addColumn<QString>("offered");
        QTest::addColumn<bool>("newer");
        for (const char* v : {"1.0.1", "1.1", "2", "2.0.0.9", "1.0.10"})
            QTest::newRow(v) << v << true;
        for (const char* v : {"1.0.0", "1.0", "1", "0.9.9", "1.0.0.7", "", "v2.0.0", "garbage", "0.99.99"})
            QTest::newRow(*v ? v : "empty") << v << false;
    }
    void isNewerVersion()
    {
        QFETCH(QString, offered);
        QFETCH(bool, newer);
        QCOMPARE(SyncNotifier::isNewerVersion(offered), newer);
    }

    void parseVersion()
    {
        QCOMPARE(SyncNotifier::parseVersion("2.5"), (std::array<int, 3>{2, 5, 0}));
        QCOMPARE(SyncNotifier::parseVersion("3.x.7.1"), (std::array<int, 3>{3, 0, 7}));
    }

    void configKeepsTheKeyOutOfThePreferences()
    {
        SyncFixture fx;
        const SyncConfig config{"https://vps.example.org", "s3cr3t-k3y", "0b7c4a61-8f39-4d62-9a55-2f0c6e3d1a77"};
        QCoro::waitFor(config.save(*fx.prefs, *fx.keys));
        QFile file(fx.prefsPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray stored = file.readAll();
        QVERIFY(stored.contains("vps.example.org"));
        QVERIFY(!stored.contains("s3cr3t-k3y"));
        QCOMPARE(fx.keys->entries.value("sync_api_key"), QStringLiteral("s3cr3t-k3y"));
        QCOMPARE(QCoro::waitFor(SyncConfig::load(*fx.prefs, *fx.keys)), std::optional<SyncConfig>(config));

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
        fx.prefs->remove(dropped);
        fx.keys->entries.remove(dropped);
        QVERIFY(!QCoro::waitFor(SyncConfig::load(*fx.prefs, *fx.keys)));
        auto notifier = fx.notifier();
        QVERIFY(!notifier->timerActive());
        QCOMPARE(notifier->state().get().status, SyncStatus::never);
    }

    void legacyKeyMovesIntoTheCredentialStore()
    {
        SyncFixture fx;
        fx.prefs->setValue("sync_base_url", "https://vps.example.org");
        fx.prefs->setValue("sync_device_id", "dev-1");
        fx.prefs->setValue("sync_api_key", "old-key");
        fx.prefs->sync();
        const auto config = QCoro::waitFor(SyncConfig::load(*fx.prefs, *fx.keys));
        QVERIFY(config);
        QCOMPARE(config->apiKey, QStringLiteral("old-key"));
        QCOMPARE(fx.keys->entries.value("sync_api_key"), QStringLiteral("old-key"));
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
        fx.keys->failing = true;
        const auto config = QCoro::waitFor(SyncConfig::load(*fx.prefs, *fx.keys));
        QVERIFY(config);  // sync keeps working this run
        QCOMPARE(fx.prefs->value("sync_api_key").toString(), QStringLiteral("old-key"));  // not lost
    }

    void initCountsAndStartsTheTimer()
    {
        SyncFixture fx;
        fx.configure("http://127.0.0.1:9");
        auto notifier = fx.notifier();
        QVERIFY(notifier->timerActive());
        QCOMPARE(notifier->state().get().status, SyncStatus::never);
        QCOMPARE(notifier->state().get().pendingCount, 5);  // the seeded facilities have not been sent

        fx.worker->run([](AppDatabase& db) {
            db.execRaw("UPDATE facilities SET synced_at = updated_at");
            db.logAction("system", "CREATE", "MEMBERS", "not counted");
        }).waitForFinished();
        QCoro::waitFor(notifier->updatePendingCount());
        QCOMPARE(notifier->state().get().pendingCount, 0);
    }

    void updateCheck_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("hang");
        QTest::addColumn<bool>("trickle");
        QTest::addColumn<QString>("version");  // empty: no result
        QTest::addColumn<QString>("download");
        QTest::newRow("offered") << 200 << QByteArray("{\"version\":\"1.2.0\",\"download_url\":\"https://x.org/k.exe\",\"release_notes\":\"Fixes\"}")
                                 << false << false << "1.2.0" << "https://x.org/k.exe";
        QTest::newRow("nulls") << 200 << QByteArray("{\"version\":\"2.0\",\"download_url\":null,\"release_notes\":null}")
                               << false << false << "2.0" << "";
        QTest::newRow("no version") << 200 << QByteArray("{\"release_notes\":\"x\"}") << false << false << "1.0.0" << "";
        QTest::newRow("status 500") << 500 << QByteArray("{\"version\":\"9.0.0\"}") << false << false << "" << "";
        QTest::newRow("not json") << 200 << QByteArray("<html>oops</html>") << false << false << "" << "";
        QTest::newRow("json array") << 200 << QByteArray("[\"1.2.0\"]") << false << false << "" << "";
        QTest::newRow("wrong type") << 200 << QByteArray("{\"version\":2}") << false << false << "" << "";
        QTest::newRow("huge") << 200 << QByteArray("{\"version\":\"9.0.0\",\"release_notes\":\"") + QByteArray(2'000'000, 'x') + "\"}"
                              << false << false << "" << "";
        QTest::newRow("time-out") << 200 << QByteArray() << true << false << "" << "";
        QTest::newRow("trickling") << 200 << QByteArray() << false << true << "" << "";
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
        server.respond = [&](const HttpRequest&) { return HttpResponse{status, body, hang, trickle}; };
        SyncFixture fx;
        fx.configure(server.baseUrl() + "/");  // a trailing slash in the saved address is harmless
        auto notifier = fx.notifier();
        notifier->setUpdateCheckTimeout(500);
        const std::optional<VersionInfo> info = QCoro::waitFor(notifier->checkForUpdate());
        QCOMPARE(server.requests.size(), 1);
        QCOMPARE(server.requests[0].method, QByteArray("GET"));
        QVERIFY(server.requests[0].path.endsWith("/api/version"));
        QCOMPARE(server.requests[0].header("accept"), QByteArray("application/json"));
        QVERIFY(server.requests[0].header("x-api-key").isEmpty());  // the key is not sent for this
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
        QVERIFY(!QCoro::waitFor(notifier->checkForUpdate()));
        QCoro::waitFor(notifier->syncNow());
        QCOMPARE(notifier->state().get().status, SyncStatus::never);
        QCOMPARE(server.requests.size(), 0);
    }
};

QTEST_GUILESS_MAIN(TstSync)
#include "tst_sync.moc"
