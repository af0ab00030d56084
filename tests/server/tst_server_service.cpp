// The backup server's request handling, in-process over both storage kinds:
// the same request sequences must give the same answers from SQLite and from
// PostgreSQL (a throw-away cluster; skipped when PostgreSQL is not installed).
#include "known_tables.h"
#include "pg_cluster.h"
#include "since_time.h"
#include "storage.h"
#include "sync_service.h"

#include "core/database/records.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace kavu::server;

namespace {

constexpr const char* kKey = "office-key-1";

// 2026-03-05 09:07:00 in Kampala (UTC+3) is 06:07:00 UTC.
constexpr int64_t kMarch5At0907Kampala = 1772690820000;

Request push(const QByteArray& body, const std::string& device = "desk-a")
{
    Request r;
    r.method = "POST";
    r.path = "/api/sync/push";
    r.headers = {
        {"x-api-key", kKey}, {"x-device-id", device}, {"content-type", "application/json"}};
    r.body = body.toStdString();
    return r;
}

Request pull(const std::string& since, const std::string& device)
{
    Request r;
    r.method = "GET";
    r.path = "/api/sync/pull";
    r.headers = {{"x-api-key", kKey}, {"x-device-id", device}};
    r.query = {{"since", since}, {"device_id", device}};
    return r;
}

Request full()
{
    Request r;
    r.method = "GET";
    r.path = "/api/sync/full";
    r.headers = {{"x-api-key", kKey}};
    return r;
}

QByteArray member(int id, qint64 updatedAt, const QString& name,
                  const QString& device = QStringLiteral("desk-a"))
{
    return QStringLiteral(
               R"({"id":%1,"member_id":"KAVU-2026-%2","full_name":"%3","updated_at":%4,"synced_at":null,"origin_device":"%5"})")
        .arg(id)
        .arg(id, 4, 10, QLatin1Char('0'))
        .arg(name)
        .arg(updatedAt)
        .arg(device)
        .toUtf8();
}

QByteArray pushBody(const QByteArray& device, const QByteArray& records)
{
    return "{\"device_id\":\"" + device + "\",\"records\":" + records + "}";
}

QJsonObject json(const Response& r)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(r.body)).object();
}

QStringList names(const Response& r, const QString& table)
{
    QStringList out;
    for (const auto& row : json(r)[QStringLiteral("records")][table].toArray())
        out << row[QStringLiteral("full_name")].toString();
    return out;
}

}  // namespace

class TstServerService : public QObject {
    Q_OBJECT

    kavu::test::PgCluster m_pg;
    QString m_pgProblem = QStringLiteral("not started");
    QTemporaryDir m_dir;
    int m_databases = 0;
    int64_t m_now = kMarch5At0907Kampala;

    std::shared_ptr<Storage> openStorage(const QString& backend)
    {
        const QString name = QStringLiteral("case%1").arg(++m_databases);
        if (backend == QLatin1String("sqlite"))
            return openSqliteStorage(
                m_dir.filePath(name + QStringLiteral(".sqlite")).toStdString());
        const QString problem = m_pg.createDatabase(name);
        if (!problem.isEmpty())
            throw std::runtime_error(problem.toStdString());
        return openPostgresStorage(m_pg.url(name).toStdString());
    }

    // A service over a new, empty store of the given kind, reading m_now as its clock.
    std::unique_ptr<SyncService> service(const QString& backend)
    {
        ServiceSettings settings;
        settings.apiKey = kKey;
        settings.offeredVersion = "1.2.0";
        settings.downloadUrl = "https://example.invalid/kavu-1.2.0.msi";
        return std::make_unique<SyncService>(openStorage(backend), settings,
                                             [this] { return m_now; });
    }

    void addBackendColumn() { QTest::addColumn<QString>("backend"); }
    QStringList backends() const
    {
        return {QStringLiteral("sqlite"), QStringLiteral("postgresql")};
    }
    bool skipIfNoPg(const QString& backend)
    {
        return backend == QLatin1String("postgresql") && !m_pgProblem.isEmpty();
    }

#define KAVU_NEEDS_BACKEND(backend)                                                                \
    if (skipIfNoPg(backend))                                                                       \
        QSKIP(qPrintable(m_pgProblem));

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_pgProblem = m_pg.start();
        if (!m_pgProblem.isEmpty())
            qWarning("PostgreSQL cases are skipped: %s", qPrintable(m_pgProblem));
    }
    void init()
    {
        m_now = kMarch5At0907Kampala;
    }

    // The server's fixed list must be the desktop's own tables and columns,
    // in the desktop's order, or rows would lose columns on the way.
    void knownTablesMatchTheDesktopSchema()
    {
        for (const auto& table : knownTables()) {
            const auto* def =
                kavu::findTable(QString::fromUtf8(table.name.data(), qsizetype(table.name.size())));
            QVERIFY2(def, table.name.data());
            QStringList desktop;
            for (const auto& c : def->columns)
                desktop << c.name;
            QStringList server;
            for (const auto& c : table.columns)
                server << QString::fromUtf8(c.data(), qsizetype(c.size()));
            QCOMPARE(server, desktop);
        }
        QVERIFY(!findKnownTable("users"));
        QVERIFY(!findKnownTable("backup_logs"));
    }

    void storesKnownRowsAsReceived_data()
    {
        addBackendColumn();
        for (const auto& b : backends())
            QTest::newRow(qPrintable(b)) << b;
    }
    void storesKnownRowsAsReceived()
    {
        QFETCH(QString, backend);
        KAVU_NEEDS_BACKEND(backend);
        auto s = service(backend);
        // Keys out of the table's order stay in the order sent; unknown tables
        // and unknown keys are dropped without refusing the push; users never kept.
        const QByteArray records =
            R"({"future_table":[{"id":1}],)"
            R"("members":[{"full_name":"Amina","id":7,"updated_at":100,"total_paid":50000.5,"cover_activated":1,"nickname":"A","synced_at":null,"origin_device":"desk-a"}],)"
            R"("users":[{"id":1,"username":"admin","password_hash":"$argon2id$x"}],)"
            R"("scheme_settings":[{"key":"scheme_config","value":"[1,2]","updated_at":90,"synced_at":null,"origin_device":"desk-a"}]})";
        const auto pushed = s->handle(push(pushBody("desk-a", records)));
        QCOMPARE(pushed.status, 200);
        QCOMPARE(QByteArray::fromStdString(pushed.body),
                 QByteArray(R"({"synced":{"members":[7],"scheme_settings":["scheme_config"]}})"));

        const auto all = s->handle(full());
        QCOMPARE(all.status, 200);
        QCOMPARE(
            QByteArray::fromStdString(all.body),
            QByteArray(
                R"({"records":{"members":[{"full_name":"Amina","id":7,"updated_at":100,"total_paid":50000.5,"cover_activated":1,"synced_at":null}],)"
                R"("scheme_settings":[{"key":"scheme_config","value":"[1,2]","updated_at":90,"synced_at":null}]}})"));
    }

    // A newer push of a row replaces it unless the stored updated_at is later.
    void lastWriteWins_data()
    {
        addBackendColumn();
        QTest::addColumn<QString>("first");  // updated_at of the first push, "-" when absent
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("kept");
        for (const auto& b : backends()) {
            QTest::newRow(qPrintable(b + QStringLiteral(": later time replaces"))) << b << "100"
                                                                                   << "200"
                                                                                   << "second";
            QTest::newRow(qPrintable(b + QStringLiteral(": earlier time is kept out")))
                << b << "200"
                << "100"
                << "first";
            QTest::newRow(qPrintable(b + QStringLiteral(": equal time, later push wins")))
                << b << "150"
                << "150"
                << "second";
            QTest::newRow(qPrintable(b + QStringLiteral(": no time, later push wins")))
                << b << "200"
                << "-"
                << "second";
        }
    }
    void lastWriteWins()
    {
        QFETCH(QString, backend);
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, kept);
        KAVU_NEEDS_BACKEND(backend);
        auto s = service(backend);
        auto row = [](const QString& at, const char* name) {
            return at == QLatin1String("-")
                       ? QByteArray("{\"id\":3,\"full_name\":\"") + name + "\"}"
                       : QByteArray("{\"id\":3,\"full_name\":\"") + name +
                             "\",\"updated_at\":" + at.toUtf8() + "}";
        };
        QCOMPARE(s->handle(push(pushBody("desk-a", "{\"members\":[" + row(first, "first") + "]}"),
                                "desk-a"))
                     .status,
                 200);
        m_now += 1000;
        const auto second_ = s->handle(
            push(pushBody("desk-b", "{\"members\":[" + row(second, "second") + "]}"), "desk-b"));
        QCOMPARE(second_.status, 200);
        // Listed either way: the server has settled the row.
        QCOMPARE(json(second_)[QStringLiteral("synced")][QStringLiteral("members")].toArray(),
                 QJsonArray({3}));
        QCOMPARE(names(s->handle(full()), QStringLiteral("members")), QStringList{kept});
    }

    void pullLeavesOutThePullersOwnRows_data()
    {
        addBackendColumn();
        for (const auto& b : backends())
            QTest::newRow(qPrintable(b)) << b;
    }
    void pullLeavesOutThePullersOwnRows()
    {
        QFETCH(QString, backend);
        KAVU_NEEDS_BACKEND(backend);
        auto s = service(backend);
        QCOMPARE(s->handle(push(pushBody("desk-a", "{\"members\":[" + member(1, 10, "A1") + "," +
                                                       member(2, 10, "A2") + "]}"),
                                "desk-a"))
                     .status,
                 200);
        QCOMPARE(s->handle(push(pushBody("desk-b",
                                         "{\"members\":[" + member(3, 10, "B3", "desk-b") + "]}"),
                                "desk-b"))
                     .status,
                 200);
        // desk-b edits desk-a's row 2: it is desk-b's version now, so desk-a gets it back.
        QCOMPARE(s->handle(push(pushBody("desk-b", "{\"members\":[" +
                                                       member(2, 20, "A2 by B", "desk-b") + "]}"),
                                "desk-b"))
                     .status,
                 200);

        const std::string since = "2000-01-01T00:00:00Z";
        QCOMPARE(names(s->handle(pull(since, "desk-a")), QStringLiteral("members")),
                 (QStringList{"B3", "A2 by B"}));
        QCOMPARE(names(s->handle(pull(since, "desk-b")), QStringLiteral("members")),
                 QStringList{"A1"});
        QCOMPARE(names(s->handle(pull(since, "desk-c")), QStringLiteral("members")),
                 (QStringList{"A1", "B3", "A2 by B"}));

        // Named only by its header, the puller is still left out of its own rows.
        auto byHeader = pull(since, "desk-a");
        byHeader.query.erase("device_id");
        QCOMPARE(names(s->handle(byHeader), QStringLiteral("members")),
                 (QStringList{"B3", "A2 by B"}));
        // The wire rows carry no server fields and no origin_device.
        const auto row = json(s->handle(
            pull(since, "desk-b")))[QStringLiteral("records")][QStringLiteral("members")][0]
                             .toObject();
        QCOMPARE(row.keys(),
                 (QStringList{"full_name", "id", "member_id", "synced_at", "updated_at"}));
    }

    // A row received at 09:07:00.000 Kampala time (06:07 UTC) against pulls
    // whose "since" lies around it; the pull looks five minutes further back.
    void sinceWindow_data()
    {
        addBackendColumn();
        QTest::addColumn<QString>("since");
        QTest::addColumn<bool>("included");
        for (const auto& b : backends()) {
            auto row = [&](const char* name, const char* since, bool included) {
                QTest::newRow(qPrintable(b + QStringLiteral(": ") + QLatin1String(name)))
                    << b << since << included;
            };
            row("first pull", "2000-01-01T00:00:00Z", true);
            row("same local time", "2026-03-05T09:07:00.000", true);
            row("five minutes later, inside the overlap", "2026-03-05T09:12:00.000", true);
            row("one ms past the overlap", "2026-03-05T09:12:00.001", false);
            row("microseconds are read", "2026-03-05T09:11:59.999456", true);
            row("microseconds past the overlap", "2026-03-05T09:12:00.001456", false);
            row("no fraction", "2026-03-05T09:12:00", true);
            // Read as UTC this would be three hours after the row: the zone matters.
            row("local, not UTC", "2026-03-05T06:10:00.000", true);
            row("explicit UTC after the overlap", "2026-03-05T06:12:00.001Z", false);
            row("explicit offset", "2026-03-05T09:12:00.000+03:00", true);
        }
    }
    void sinceWindow()
    {
        QFETCH(QString, backend);
        QFETCH(QString, since);
        QFETCH(bool, included);
        KAVU_NEEDS_BACKEND(backend);
        auto s = service(backend);
        QCOMPARE(s->handle(push(pushBody("desk-a", "{\"members\":[" + member(1, 10, "A1") + "]}"),
                                "desk-a"))
                     .status,
                 200);
        const auto pulled = s->handle(pull(since.toStdString(), "desk-b"));
        QCOMPARE(pulled.status, 200);
        QCOMPARE(names(pulled, QStringLiteral("members")),
                 included ? QStringList{"A1"} : QStringList{});
    }

    void badRequests_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("reason");
        QTest::newRow("malformed JSON") << QByteArray("{\"records\":") << "malformed JSON";
        QTest::newRow("not an object") << QByteArray("[1,2]") << "the body must be a JSON object";
        QTest::newRow("records not an object")
            << QByteArray(R"({"records":[]})") << "records must be an object";
        QTest::newRow("table not an array") << QByteArray(R"({"records":{"members":{"id":1}}})")
                                            << "records.members must be an array";
        // Bodies that start with members rows get a good row put first (below), so their bad row is
        // one further on.
        QTest::newRow("row not an object")
            << QByteArray(R"({"records":{"members":[1]}})") << "members row 1 must be an object";
        QTest::newRow("id missing")
            << QByteArray(R"({"records":{"members":[{"id":1},{"full_name":"x"}]}})")
            << "members row 2: id must be an integer";
        QTest::newRow("id as text") << QByteArray(R"({"records":{"claims":[{"id":"4"}]}})")
                                    << "claims row 0: id must be an integer";
        QTest::newRow("id a fraction") << QByteArray(R"({"records":{"claims":[{"id":4.5}]}})")
                                       << "claims row 0: id must be an integer";
        QTest::newRow("setting without key")
            << QByteArray(R"({"records":{"scheme_settings":[{"value":"x"}]}})")
            << "scheme_settings row 0: key must be text";
        QTest::newRow("nested value")
            << QByteArray(R"({"records":{"members":[{"id":1,"phone":{"a":1}}]}})")
            << "members row 1: phone must be a plain value";
        QTest::newRow("device_id not text")
            << QByteArray(R"({"device_id":5,"records":{}})") << "device_id must be text";
    }
    void badRequests()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, reason);
        auto s = service(QStringLiteral("sqlite"));
        // A good row first in the same body: a refused push stores none of it.
        QByteArray withGood = body;
        if (body.startsWith(R"({"records":{"members":[)"))
            withGood = QByteArray(R"({"records":{"members":[{"id":99,"full_name":"good"},)") +
                       body.mid(23);
        const auto r = s->handle(push(withGood));
        QCOMPARE(r.status, 400);
        QCOMPARE(json(r)[QStringLiteral("error")].toString(), reason);
        QCOMPARE(QByteArray::fromStdString(s->handle(full()).body),
                 QByteArray(R"({"records":{}})"));
    }

    void badPulls_data()
    {
        QTest::addColumn<QString>("since");
        QTest::newRow("missing") << QString();
        QTest::newRow("not a time") << "yesterday";
        QTest::newRow("no such day") << "2026-02-30T10:00:00.000";
        QTest::newRow("space for T") << "2026-03-05 09:07:00.000";
        QTest::newRow("bad offset") << "2026-03-05T09:07:00+25:00";
    }
    void badPulls()
    {
        QFETCH(QString, since);
        auto s = service(QStringLiteral("sqlite"));
        auto request = pull(since.toStdString(), "desk-a");
        if (since.isEmpty())
            request.query.erase("since");
        const auto r = s->handle(request);
        QCOMPARE(r.status, 400);
        QVERIFY(json(r)[QStringLiteral("error")].toString().startsWith(QLatin1String("since is")));
    }

    void keyIsChecked_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("key");  // "-": no header
        QTest::addColumn<int>("status");
        for (const char* path : {"/api/sync/push", "/api/sync/pull", "/api/sync/full"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1 without key").arg(path)))
                << path << "-" << 401;
            QTest::newRow(qPrintable(QStringLiteral("%1 wrong key").arg(path)))
                << path << "office-key-2" << 401;
            QTest::newRow(qPrintable(QStringLiteral("%1 key prefix").arg(path)))
                << path << "office-key-" << 401;
            QTest::newRow(qPrintable(QStringLiteral("%1 key longer").arg(path)))
                << path << "office-key-11" << 401;
        }
        QTest::newRow("health needs none") << "/api/health"
                                           << "-" << 200;
        QTest::newRow("health with the key") << "/api/health" << kKey << 200;
        QTest::newRow("health refuses a wrong key") << "/api/health"
                                                    << "office-key-2" << 401;
        QTest::newRow("version needs none") << "/api/version"
                                            << "-" << 200;
        QTest::newRow("unknown path") << "/api/other" << kKey << 404;
    }
    void keyIsChecked()
    {
        QFETCH(QString, path);
        QFETCH(QString, key);
        QFETCH(int, status);
        auto s = service(QStringLiteral("sqlite"));
        Request r;
        r.path = path.toStdString();
        r.method = path.endsWith(QLatin1String("push")) ? "POST" : "GET";
        r.body = R"({"records":{}})";
        r.query = {{"since", "2000-01-01T00:00:00Z"}};
        if (key != QLatin1String("-"))
            r.headers["x-api-key"] = key.toStdString();
        const auto answer = s->handle(r);
        QCOMPARE(answer.status, status);
        if (status == 401)
            QCOMPARE(json(answer)[QStringLiteral("error")].toString(),
                     QStringLiteral("missing or wrong API key"));
    }

    void versionAnswer()
    {
        auto s = service(QStringLiteral("sqlite"));
        Request r;
        r.method = "GET";
        r.path = "/api/version";
        const auto answer = s->handle(r);
        QCOMPARE(answer.status, 200);
        const auto body = json(answer);
        QCOMPARE(body[QStringLiteral("version")].toString(), QStringLiteral("1.2.0"));
        QCOMPARE(body[QStringLiteral("download_url")].toString(),
                 QStringLiteral("https://example.invalid/kavu-1.2.0.msi"));
        QVERIFY(body.contains(QStringLiteral("release_notes")));
        QVERIFY(body[QStringLiteral("release_notes")].isNull());
    }

    // One request sequence against both stores: every answer byte for byte the same.
    void bothStoresAnswerAlike()
    {
        if (!m_pgProblem.isEmpty())
            QSKIP(qPrintable(m_pgProblem));
        auto sqlite = service(QStringLiteral("sqlite"));
        auto pg = service(QStringLiteral("postgresql"));
        const std::vector<Request> sequence = {
            push(
                pushBody(
                    "desk-a",
                    R"({"members":[)" + member(1, 100, "A1") + "," + member(2, 100, "A2") +
                        R"(],"claims":[{"id":5,"claim_ref":"CLM-2026-00001","amount_claimed":75000.0,"updated_at":100}]})"),
                "desk-a"),
            push(
                pushBody(
                    "desk-b",
                    R"({"dependants":[{"id":1,"member_id":1,"full_name":"D","updated_at":50}],"members":[)" +
                        member(2, 90, "A2 old", "desk-b") + "]}"),
                "desk-b"),
            pull("2000-01-01T00:00:00Z", "desk-a"),
            pull("2000-01-01T00:00:00Z", "desk-b"),
            push(
                pushBody(
                    "desk-b",
                    R"({"scheme_settings":[{"key":"scheme_config","value":"{}","updated_at":7}],"members":[)" +
                        member(1, 100, "A1 by B", "desk-b") + "]}"),
                "desk-b"),
            pull("2026-03-05T09:20:00.000", "desk-a"),
            full(),
        };
        for (size_t i = 0; i < sequence.size(); ++i) {
            m_now += 10 * 60 * 1000;  // ten minutes between requests
            const auto a = sqlite->handle(sequence[i]);
            const auto b = pg->handle(sequence[i]);
            QCOMPARE(a.status, 200);
            QCOMPARE(b.status, a.status);
            QCOMPARE(QByteArray::fromStdString(b.body), QByteArray::fromStdString(a.body));
        }
        // Parents come first in the full download, whatever order they were received in.
        const auto body = json(sqlite->handle(full()))[QStringLiteral("records")].toObject();
        QCOMPARE(body.keys().size(), 4);
        QCOMPARE(QByteArray::fromStdString(sqlite->handle(full()).body).indexOf("\"members\""), 12);
    }

    void receiveSequenceGrows_data()
    {
        addBackendColumn();
        for (const auto& b : backends())
            QTest::newRow(qPrintable(b)) << b;
    }
    // Every stored version takes a new, larger number, a replaced row included.
    void receiveSequenceGrows()
    {
        QFETCH(QString, backend);
        KAVU_NEEDS_BACKEND(backend);
        auto store = openStorage(backend);
        store->store({{"members", "1", R"({"id":1})", 10, "desk-a", 1},
                      {"members", "2", R"({"id":2})", 10, "desk-a", 1}});
        store->store({{"members", "1", R"({"id":1,"x":1})", 11, "desk-b", 2}});
        const auto rows = store->all();
        QCOMPARE(rows.size(), size_t(2));
        QCOMPARE(rows[0].key, std::string("2"));
        QCOMPARE(rows[1].key, std::string("1"));
        QVERIFY(rows[0].seq < rows[1].seq);
        QCOMPARE(rows[1].device, std::string("desk-b"));
        QCOMPARE(rows[1].receivedAtMs, int64_t(2));
    }
};

QTEST_GUILESS_MAIN(TstServerService)
#include "tst_server_service.moc"
