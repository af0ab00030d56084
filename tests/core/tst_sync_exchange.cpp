// The exchange with the backup server: the rows that go up, the rows that
// come down, and the runs of SyncNotifier against the real server process.
#include "core/app_error.h"
#include "core/app_state.h"
#include "core/clock.h"
#include "core/database/db_worker.h"
#include "core/database/records.h"
#include "core/error_text.h"
#include "core/scheme_config/scheme_config.h"
#include "core/sync/credential_store.h"
#include "core/sync/headless_sync.h"
#include "core/sync/sync_config.h"
#include "core/sync/sync_exchange.h"
#include "core/sync/sync_notifier.h"
#include "core/sync/sync_queries.h"
#include "db_fixture.h"
#include "http_test_server.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTextStream>

using namespace kavu;
using namespace kavu::test;

namespace {

const QString kKey = QStringLiteral("server-key-for-tests");

// The backup server itself, started on a free port with its own data folder.
class BackupServer {
public:
    explicit BackupServer(const QString& dataDir) : m_dataDir(dataDir) {}
    ~BackupServer() { stop(); }

    bool start()
    {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KAVU_BACKUP_API_KEY"), kKey);
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(QStringLiteral(KAVU_BACKUP_SERVER_PATH),
                        {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"),
                         m_dataDir});
        if (!m_process.waitForStarted(10000))
            return false;
        static const QRegularExpression listening(QStringLiteral("listening on 127.0.0.1:(\\d+)"));
        QByteArray seen;
        const bool up = QTest::qWaitFor(
            [&] {
                seen += m_process.readAllStandardOutput();
                const auto match = listening.match(QString::fromUtf8(seen));
                if (match.hasMatch())
                    m_port = match.captured(1).toInt();
                return m_port > 0;
            },
            20000);
        return up;
    }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    int port() const { return m_port; }

private:
    QString m_dataDir;
    QProcess m_process;
    int m_port = 0;
};

// One office desktop: its own database file, preferences and key store.
struct Desktop {
    DbFixture db;
    QString prefsPath = db.dir.path() + QStringLiteral("/prefs.ini");
    std::shared_ptr<QSettings> prefs = std::make_shared<QSettings>(prefsPath, QSettings::IniFormat);
    std::shared_ptr<MemoryCredentialStore> keys = std::make_shared<MemoryCredentialStore>();
    std::unique_ptr<DbWorker> worker;
    std::unique_ptr<SyncNotifier> notifier;
    SyncExchange* exchange = nullptr;

    explicit Desktop(const QString& deviceId = QUuid::createUuid().toString(QUuid::WithoutBraces))
    {
        worker = std::make_unique<DbWorker>(db.dbPath(), db.options());
        this->deviceId = deviceId;
    }
    ~Desktop()
    {
        notifier.reset();
        worker->close();
    }
    QString deviceId;

    // Saves settings and makes the controller with the real exchange plugged in.
    void connect(const QString& baseUrl, const QString& key = kKey,
                 const SyncTimeouts& timeouts = {})
    {
        QCoro::waitFor(SyncConfig{baseUrl, key, deviceId}.save(*prefs, *keys));
        notifier = std::make_unique<SyncNotifier>(*worker, prefs, keys);
        notifier->setClock(db.clock);
        exchange = new SyncExchange(*worker, prefs, db.clock, notifier.get());
        exchange->setTimeouts(timeouts);
        exchange->attachTo(*notifier);
        QCoro::waitFor(notifier->init());
    }
    SyncState sync()
    {
        QCoro::waitFor(notifier->syncNow());
        return notifier->state().get();
    }
    template <typename F> auto onDb(F work)
    {
        auto future = worker->run(work);
        future.waitForFinished();
        return future.result();
    }
    qint64 addFacility(const QString& code, const QString& name)
    {
        return onDb([code, name](AppDatabase& d) {
            return d.insert(ChangeSet(Facility::table())
                                .set(QStringLiteral("facility_code"), code)
                                .set(QStringLiteral("name"), name)
                                .set(QStringLiteral("district"), QStringLiteral("Kasese"))
                                .set(QStringLiteral("facility_type"), QStringLiteral("CLINIC")));
        });
    }
    QString facilityName(qint64 id)
    {
        return db.inspect()
            ->scalar(QStringLiteral("SELECT name FROM facilities WHERE id = ?"), {id})
            .toString();
    }
    QString watermark() const
    {
        return QSettings(prefsPath, QSettings::IniFormat)
            .value(QLatin1String(kLastPulledAtKey))
            .toString();
    }
};

QString failureOf(QCoro::Task<> task)
{
    auto wrapped = [](QCoro::Task<> t) -> QCoro::Task<QString> {
        try {
            co_await t;
        } catch (...) {
            co_return errorText(std::current_exception());
        }
        co_return QString();
    }(std::move(task));
    return QCoro::waitFor(wrapped);
}

QJsonObject facilityRow(qint64 id, const QString& code, const QString& name, qint64 updatedAt)
{
    return QJsonObject{{"id", id},
                       {"facility_code", code},
                       {"name", name},
                       {"district", "Kabarole"},
                       {"address", QJsonValue::Null},
                       {"phone", QJsonValue::Null},
                       {"facility_type", "HOSPITAL"},
                       {"is_active", 1},
                       {"created_at", updatedAt},
                       {"updated_at", updatedAt},
                       {"synced_at", QJsonValue::Null}};
}

QJsonObject pullOf(const QString& table, const QJsonArray& rows)
{
    return QJsonObject{{table, rows}};
}

}  // namespace

class TstSyncExchange : public QObject {
    Q_OBJECT
private slots:
    // ---- the database side ----------------------------------------------------------
    void pulledRowAgainstLocalRow_data()
    {
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<bool>("pulledWins");
        QTest::newRow("older keeps the local row") << qint64(-1) << false;
        QTest::newRow("equal replaces it") << qint64(0) << true;
        QTest::newRow("newer replaces it") << qint64(60) << true;
    }
    void pulledRowAgainstLocalRow()
    {
        QFETCH(qint64, offset);
        QFETCH(bool, pulledWins);
        DbFixture f;
        auto db = f.openDb();
        const qint64 id = db->insert(ChangeSet(Facility::table())
                                         .set(QStringLiteral("facility_code"), "FAC-900")
                                         .set(QStringLiteral("name"), "Local name")
                                         .set(QStringLiteral("district"), "Kasese")
                                         .set(QStringLiteral("facility_type"), "CLINIC"));
        const qint64 local = f.nowSecs();
        const ApplyReport report = applyPulledRecords(
            *db, pullOf("facilities", {facilityRow(id, "FAC-900", "Pulled name", local + offset)}));
        const QString name =
            f.inspect()->scalar("SELECT name FROM facilities WHERE id = ?", {id}).toString();
        QCOMPARE(name, pulledWins ? QStringLiteral("Pulled name") : QStringLiteral("Local name"));
        QCOMPARE(report.stored, pulledWins ? 1 : 0);
        if (pulledWins && offset <= 0) {
            // Stored as confirmed: it does not go back up. (A row stamped later
            // than this machine's clock waits until the clock passes it: marking
            // it confirmed in the future would hide the next local edit.)
            QCOMPARE(f.inspect()
                         ->scalar("SELECT synced_at FROM facilities WHERE id = ?", {id})
                         .toLongLong(),
                     f.nowSecs());
            QCOMPARE(f.count("facilities WHERE id = " + QString::number(id) +
                             " AND (synced_at IS NULL OR updated_at > synced_at)"),
                     qint64(0));
        }
    }

    // Every row below but the good ones is skipped; the good ones are stored.
    void badRowsAreSkippedAndTheRestApplies_data()
    {
        QTest::addColumn<QJsonObject>("bad");
        const QJsonObject good = facilityRow(901, "FAC-901", "Bad", 1700000000);
        auto with = [&](const char* key, const QJsonValue& value) {
            QJsonObject row = good;
            row.insert(QLatin1String(key), value);
            return row;
        };
        QJsonObject noId = good;
        noId.remove("id");
        QTest::newRow("text id") << with("id", "901");
        QTest::newRow("fractional id") << with("id", 901.5);
        QTest::newRow("no id") << noId;
        QTest::newRow("unknown key") << with("owner", "x");
        QTest::newRow("key that is SQL") << with("name\" = 1; --", "x");
        QTest::newRow("null where none is allowed") << with("name", QJsonValue::Null);
        QTest::newRow("huge string") << with("name", QString(kMaxPulledTextLength + 1, 'x'));
        QTest::newRow("nested object") << with("address", QJsonObject{{"a", 1}});
        QTest::newRow("nested array") << with("address", QJsonArray{1, 2});
        QTest::newRow("text in a number column") << with("is_active", "1");
        QTest::newRow("boolean out of range") << with("is_active", 2);
        QTest::newRow("code already taken") << with("facility_code", "FAC-800");
    }
    void badRowsAreSkippedAndTheRestApplies()
    {
        QFETCH(QJsonObject, bad);
        DbFixture f;
        auto db = f.openDb();
        const qint64 before = f.count("facilities");
        QJsonObject records{
            {"facilities",
             QJsonArray{facilityRow(800, "FAC-800", "First", 1700000000), bad,
                        facilityRow(802, "FAC-802", "Last", 1700000000)}},
            {"unknown_table", QJsonArray{QJsonObject{{"id", 1}}}},
            // Accounts never come from the server, whatever it sends.
            {"users", QJsonArray{QJsonObject{{"id", 1}, {"username", "intruder"}}}}};
        const ApplyReport report = applyPulledRecords(*db, records);
        QCOMPARE(report.stored, 2);
        QCOMPARE(f.count("facilities"), before + 2);
        QCOMPARE(f.count("facilities WHERE id = 901"), qint64(0));
        QCOMPARE(f.count("users WHERE username = 'intruder'"), qint64(0));
        QCOMPARE(f.count("facilities WHERE name = 'x' OR name = '1'"), qint64(0));
    }

    void aPageThatIsNotAListAppliesNothing_data()
    {
        QTest::addColumn<QJsonObject>("records");
        const QJsonArray good{facilityRow(800, "FAC-800", "First", 1700000000)};
        QTest::newRow("a table's rows are an object")
            << QJsonObject{{"facilities", good}, {"members", QJsonObject{{"id", 1}}}};
        QTest::newRow("a table's rows are text")
            << QJsonObject{{"facilities", good}, {"claims", "none"}};
        QTest::newRow("a row is not an object")
            << QJsonObject{{"facilities", QJsonArray{good.first(), 5}}};
    }
    void aPageThatIsNotAListAppliesNothing()
    {
        QFETCH(QJsonObject, records);
        DbFixture f;
        auto db = f.openDb();
        const qint64 before = f.count("facilities");
        QVERIFY_THROWS_EXCEPTION(AppError, applyPulledRecords(*db, records));
        QCOMPARE(f.count("facilities"), before);
        // The connection is usable afterwards: no transaction was left open.
        QCOMPARE(applyPulledRecords(*db, pullOf("facilities", {facilityRow(
                                                                  810, "FAC-810", "Later",
                                                                  1700000000)}))
                     .stored,
                 1);
    }

    // The whole page lands in one transaction, and open lists hear of it once, after it.
    void watchersAreToldOnceAfterTheCommit()
    {
        Desktop d;
        int deliveries = 0;
        qint64 seen = 0;
        auto handle = d.worker->watch<qint64>(
            {QStringLiteral("facilities")},
            [](AppDatabase& db) { return db.scalar("SELECT COUNT(*) FROM facilities").toLongLong(); },
            [&](const qint64& count) {
                ++deliveries;
                seen = count;
            });
        QVERIFY(QTest::qWaitFor([&] { return deliveries == 1; }));
        const qint64 before = seen;
        QJsonArray rows;
        for (int i = 0; i < 50; ++i)
            rows.append(facilityRow(1000 + i, QStringLiteral("FAC-%1").arg(1000 + i), "Pulled",
                                    1700000000));
        const QJsonObject records = pullOf("facilities", rows);
        d.onDb([records](AppDatabase& db) { return applyPulledRecords(db, records).stored; });
        QVERIFY(QTest::qWaitFor([&] { return deliveries == 2; }));
        // Work handed over later runs after every delivery of earlier work.
        d.onDb([](AppDatabase& db) { return db.scalar("SELECT 1").toInt(); });
        QCoreApplication::processEvents();
        QCOMPARE(deliveries, 2);
        QCOMPARE(seen, before + 50);
    }

    void pushedRowsKeepTheColumnOrder()
    {
        DbFixture f;
        auto db = f.openDb();
        db->insert(ChangeSet(Facility::table())
                       .set(QStringLiteral("facility_code"), "FAC-950")
                       .set(QStringLiteral("name"), "Quote \" and \\ and\nline")
                       .set(QStringLiteral("district"), "Kasese")
                       .set(QStringLiteral("facility_type"), "CLINIC"));
        const UnsyncedRecords records = getUnsyncedRecords(*db, QStringLiteral("dev-1"));
        const QByteArray body = buildPushBody(QStringLiteral("dev-1"), records);
        QVERIFY(body.startsWith("{\"device_id\":\"dev-1\",\"records\":{"));
        const QJsonDocument doc = QJsonDocument::fromJson(body);
        QVERIFY(doc.isObject());
        const QJsonArray facilities = doc["records"]["facilities"].toArray();
        QVERIFY(!facilities.isEmpty());
        // The row's text as sent: its keys in the table's order, origin_device last.
        const qsizetype at = body.indexOf("FAC-950");
        const qsizetype start = body.lastIndexOf('{', at);
        const QByteArray row = body.mid(start, body.indexOf('}', at) - start + 1);
        QStringList keys;
        static const QRegularExpression key(QStringLiteral("\"([a-z_]+)\":"));
        for (auto it = key.globalMatch(QString::fromUtf8(row)); it.hasNext();)
            keys << it.next().captured(1);
        QStringList expected = Facility::table().columnNames();
        expected << QStringLiteral("origin_device");
        QCOMPARE(keys, expected);
        bool found = false;
        for (const QJsonValue& v : facilities)
            found = found || v["name"].toString() == QStringLiteral("Quote \" and \\ and\nline");
        QVERIFY(found);
        // Tables travel in their fixed order; users never do.
        QStringList tables;
        for (const auto& t : records)
            tables << t.table;
        QVERIFY(!tables.contains(QStringLiteral("users")));
        qsizetype last = -1;
        for (const QString& t : tables) {
            QVERIFY(syncTables().indexOf(t) > last);
            last = syncTables().indexOf(t);
        }
    }

    void watermarkFormat_data()
    {
        QTest::addColumn<qint64>("micros");
        QTest::addColumn<QString>("text");
        const qint64 base = QDateTime(QDate(2026, 3, 5), QTime(10, 0, 7)).toMSecsSinceEpoch() * 1000;
        QTest::newRow("whole second") << base << "2026-03-05T10:00:07.000";
        QTest::newRow("milliseconds") << base + 42000 << "2026-03-05T10:00:07.042";
        QTest::newRow("microseconds") << base + 42005 << "2026-03-05T10:00:07.042005";
        QTest::newRow("microseconds only") << base + 7 << "2026-03-05T10:00:07.000007";
    }
    void watermarkFormat()
    {
        QFETCH(qint64, micros);
        QFETCH(QString, text);
        QCOMPARE(formatWatermark(micros), text);
        QSettings prefs(QTemporaryDir().path() + "/none.ini", QSettings::IniFormat);
        QCOMPARE(readWatermark(prefs), QStringLiteral("2000-01-01T00:00:00Z"));
    }

    // The pulled configuration replaces the stored one and goes back up with the next push.
    void schemeSettingsPullRule()
    {
        DbFixture f;
        auto db = f.openDb();
        saveSchemeConfig(*db, kSchemeConfigKey, QStringLiteral("{\"stored\":\"here\"}"));
        const QString pulled = SchemeConfig::defaults().toJson();
        const ApplyReport report = applyPulledRecords(
            *db, pullOf("scheme_settings",
                        {QJsonObject{{"key", kSchemeConfigKey},
                                     {"value", pulled},
                                     {"updated_at", 1000},  // older than anything: no comparison
                                     {"synced_at", QJsonValue::Null}}}));
        QVERIFY(report.schemeConfigStored);
        QCOMPARE(getSchemeConfig(*db), std::optional<QString>(pulled));
        QCOMPARE(f.inspect()
                     ->scalar("SELECT updated_at FROM scheme_settings WHERE key = ?",
                              {kSchemeConfigKey})
                     .toLongLong(),
                 f.nowSecs());
        bool waiting = false;
        for (const auto& t : getUnsyncedRecords(*db, "dev"))
            waiting = waiting || t.table == QStringLiteral("scheme_settings");
        QVERIFY(waiting);
        // A value that is not text is not stored.
        const ApplyReport bad = applyPulledRecords(
            *db, pullOf("scheme_settings",
                        {QJsonObject{{"key", kSchemeConfigKey}, {"value", QJsonObject{}}}}));
        QCOMPARE(bad.stored, 0);
        QCOMPARE(getSchemeConfig(*db), std::optional<QString>(pulled));
    }

    // ---- against the real server -----------------------------------------------------
    void stateTableAgainstTheServer()
    {
        QTemporaryDir data;
        BackupServer server(data.path());
        QVERIFY(server.start());
        Desktop d;
        d.connect(server.baseUrl());
        d.addFacility("FAC-700", "Sent up");
        QVERIFY(d.notifier->state().get().pendingCount > 0);

        SyncState state = d.sync();
        QCOMPARE(state.status, SyncStatus::connected);
        QCOMPARE(state.pendingCount, 0);
        QCOMPARE(state.lastSyncAt, std::optional<QDateTime>(d.db.clock->now()));
        QVERIFY(!state.lastError);
        QVERIFY(!d.watermark().isEmpty());

        // Wrong key: the server refuses, the run ends in error with its text.
        Desktop refused;
        refused.connect(server.baseUrl(), QStringLiteral("wrong"));
        refused.addFacility("FAC-701", "Never sent");
        state = refused.sync();
        QCOMPARE(state.status, SyncStatus::error);
        QCOMPARE(state.lastError, std::optional<QString>("Exception: Push failed: 401"));
        QVERIFY(state.pendingCount > 0);

        // Server gone: offline, the error and last sync kept.
        const int port = server.port();
        server.stop();
        d.addFacility("FAC-702", "Waits");
        const auto lastSync = d.notifier->state().get().lastSyncAt;
        state = d.sync();
        QCOMPARE(state.status, SyncStatus::offline);
        QCOMPARE(state.lastSyncAt, lastSync);
        QCOMPARE(state.pendingCount, 1);
        Q_UNUSED(port);
    }

    void pushThenPullBetweenTwoDesktopsAndRestore()
    {
        QTemporaryDir data;
        BackupServer server(data.path());
        QVERIFY(server.start());
        Desktop a, b;
        a.connect(server.baseUrl());
        b.connect(server.baseUrl());
        const qint64 id = a.addFacility("FAC-500", "From A");
        QCOMPARE(a.sync().status, SyncStatus::connected);
        QCOMPARE(b.sync().status, SyncStatus::connected);
        QCOMPARE(b.facilityName(id), QStringLiteral("From A"));
        // Pulled rows are stored as confirmed: B has nothing new to send.
        QCOMPARE(b.notifier->state().get().pendingCount, 0);
        QVERIFY(b.watermark() != QLatin1String(kFirstWatermark));
        QVERIFY(!b.watermark().endsWith('Z'));

        // An empty third desktop restores everything.
        Desktop c;
        c.connect(server.baseUrl());
        QCOMPARE(failureOf(c.notifier->fullRestore()), QString());
        QCOMPARE(c.facilityName(id), QStringLiteral("From A"));
        const SyncState state = c.notifier->state().get();
        QCOMPARE(state.status, SyncStatus::connected);
        QCOMPARE(state.pendingCount, 0);
        QVERIFY(!c.watermark().isEmpty());
    }

    void restoreWithoutSettingsChangesNothing()
    {
        Desktop d;
        d.notifier = std::make_unique<SyncNotifier>(*d.worker, d.prefs, d.keys);
        QCOMPARE(failureOf(d.notifier->fullRestore()),
                 QStringLiteral("Exception: Sync not configured."));
        QCOMPARE(d.notifier->state().get().status, SyncStatus::never);
    }

    // ---- servers a real one cannot be made to be (tests/http_test_server.h) ------------
    void badServersLeaveNothingHalfApplied_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("pullFailure");
        QTest::addColumn<QString>("restoreFailure");
        QTest::newRow("500") << 0 << "Exception: Pull failed: 500" << "Exception: Server returned 500";
        QTest::newRow("HTML") << 1 << "Unreadable reply from the server" << "Unreadable reply from the server";
        QTest::newRow("truncated body") << 2 << "" << "";
        QTest::newRow("slow") << 3 << "The server did not answer within 0.3 seconds"
                              << "The server did not answer within 0.4 seconds";
        QTest::newRow("dropped mid-answer") << 4 << "" << "";
        QTest::newRow("records not an object") << 5 << "Unreadable reply from the server"
                                               << "Unreadable reply from the server";
    }
    void badServersLeaveNothingHalfApplied()
    {
        QFETCH(int, kind);
        QFETCH(QString, pullFailure);
        QFETCH(QString, restoreFailure);
        const QByteArray page =
            QJsonDocument(QJsonObject{
                              {"records", pullOf("facilities",
                                                 {facilityRow(600, "FAC-600", "Half", 1700000000)})}})
                .toJson(QJsonDocument::Compact);
        HttpTestServer server;
        server.respond = [&](const HttpRequest& request) {
            if (request.path.startsWith("/api/health"))
                return HttpResponse{200, "{}"};
            if (request.path.startsWith("/api/sync/push"))
                return HttpResponse{200, "{\"synced\":{}}"};
            switch (kind) {
            case 0: return HttpResponse{500, "{\"error\":\"down\"}"};
            case 1: return HttpResponse{200, "<html><body>Gateway</body></html>"};
            case 3: return HttpResponse{200, page, false, false, 5000};
            case 5: return HttpResponse{200, "{\"records\":[1,2]}"};
            default: return HttpResponse{200, page};
            }
        };
        // Truncated and dropped answers: a socket that closes before the body is whole.
        QTcpServer raw;
        QVERIFY(raw.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&raw, &QTcpServer::newConnection, &raw, [&] {
            while (QTcpSocket* s = raw.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, s, [s, &page, kind] {
                    const QByteArray request = s->readAll();
                    if (s->property("answered").toBool())
                        return;  // the rest of a request body
                    s->setProperty("answered", true);
                    if (request.startsWith("POST")) {
                        s->write("HTTP/1.1 200 OK\r\nContent-Length: 13\r\nConnection: close\r\n\r\n"
                                 "{\"synced\":{}}");
                    } else if (request.startsWith("GET /api/health")) {
                        s->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
                    } else {
                        s->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                 "Content-Length: " + QByteArray::number(page.size()) + "\r\n\r\n");
                        if (kind == 2)
                            s->write(page.left(page.size() / 2));
                    }
                    s->disconnectFromHost();
                });
            }
        });
        const QString base = (kind == 2 || kind == 4)
                                 ? QStringLiteral("http://127.0.0.1:%1").arg(raw.serverPort())
                                 : server.baseUrl();
        Desktop d;
        SyncTimeouts limits;
        limits.pullMs = 300;
        limits.restoreMs = 400;
        d.connect(base, kKey, limits);
        d.prefs->setValue(QLatin1String(kLastPulledAtKey), QStringLiteral("2026-01-01T08:00:00.000"));
        const qint64 before = d.db.count("facilities");

        const SyncState state = d.sync();
        QCOMPARE(state.status, SyncStatus::error);
        QVERIFY2(state.lastError && !state.lastError->isEmpty(), "a failure text");
        if (!pullFailure.isEmpty())
            QVERIFY2(state.lastError->startsWith(pullFailure), qPrintable(*state.lastError));
        QCOMPARE(d.db.count("facilities"), before);
        QCOMPARE(d.watermark(), QStringLiteral("2026-01-01T08:00:00.000"));

        const QString failure = failureOf(d.notifier->fullRestore());
        QVERIFY(!failure.isEmpty());
        if (!restoreFailure.isEmpty())
            QVERIFY2(failure.startsWith(restoreFailure), qPrintable(failure));
        QCOMPARE(d.notifier->state().get().status, SyncStatus::error);
        QCOMPARE(d.notifier->state().get().lastError, std::optional<QString>(failure));
        QCOMPARE(d.db.count("facilities"), before);
        QCOMPARE(d.watermark(), QStringLiteral("2026-01-01T08:00:00.000"));
    }

    // ---- headless ------------------------------------------------------------------
    void headlessSyncPrintsTheOutcome()
    {
        QTemporaryDir data;
        BackupServer server(data.path());
        QVERIFY(server.start());
        DbFixture f;
        auto keys = std::make_shared<MemoryCredentialStore>();
        AppState::Config config;
        config.databasePath = f.dbPath();
        config.installationSettingsPath = f.settingsPath();
        config.preferencesPath = f.dir.path() + "/prefs.ini";
        config.credentials = keys;
        config.hashParams = Argon2Params::cheapForTests();
        AppState state(config);
        QString text;
        QTextStream in(stdin), out(&text);

        QCOMPARE(QCoro::waitFor(runHeadless(state, {}, in, out)), kHeadlessFailed);
        QCOMPARE(text, QStringLiteral("Sync not configured.\n"));

        QCoro::waitFor(SyncConfig{server.baseUrl(), kKey, "1c0e5b7e-5a55-4b0e-9a8e-6f3f2f1d0c9b"}
                           .save(*state.preferences(), *keys));
        text.clear();
        QCOMPARE(QCoro::waitFor(runHeadless(state, {}, in, out)), kHeadlessConnected);
        QVERIFY2(text.startsWith("Status: connected\nPending: 0\nLast sync: "), qPrintable(text));

        // A declined restore changes nothing.
        QString answer = QStringLiteral("no\n");
        QTextStream no(&answer);
        text.clear();
        HeadlessRequest restore{HeadlessRequest::Mode::restore, false};
        QCOMPARE(QCoro::waitFor(runHeadless(state, restore, no, out)), kHeadlessFailed);
        QVERIFY(text.endsWith("Restore cancelled.\n"));
        QString yes = QStringLiteral("yes\n");
        QTextStream confirm(&yes);
        text.clear();
        QCOMPARE(QCoro::waitFor(runHeadless(state, restore, confirm, out)), kHeadlessConnected);
        QVERIFY2(text.contains("Restore complete. All data downloaded from VPS.\nStatus: connected"),
                 qPrintable(text));

        server.stop();
        text.clear();
        QCOMPARE(QCoro::waitFor(runHeadless(state, {}, in, out)), kHeadlessOffline);
        QVERIFY(text.startsWith("Status: offline\n"));
    }
};

QTEST_GUILESS_MAIN(TstSyncExchange)
#include "tst_sync_exchange.moc"
