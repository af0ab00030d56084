// The backup server's request handling, in-process over both storage kinds:
// the same request sequences must give the same answers from SQLite and from
// PostgreSQL (a throw-away cluster; skipped when PostgreSQL is not installed).
#include "known_tables.h"
#include "answer_text.h"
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

#include <sqlite3.h>

#include <memory>

using namespace kavu::server;

namespace {

// The API key that every helper request carries, and the same string the service is given in
// serviceOverStore. Requests built with it pass admission. The wrong-key cases use a prefix of it,
// a longer form of it, or a neighbouring key.
constexpr const char* kKey = "office-key-1";

// 2026-03-05 09:07:00 in Kampala (UTC+3) is 06:07:00 UTC.
constexpr int64_t kMarch5At0907Kampala = 1772690820000;

// Builds a keyed POST to the push path with a JSON content type. The device header defaults to
// desk-a and is set apart from the device_id inside the body, so callers that want them to agree
// must pass the same name to both.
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

// Builds a keyed GET to the pull path. The device is named twice, in the x-device-id header and in
// the device_id query. since is sent as given: the tests use both date-time text and a plain
// decimal cursor.
Request pull(const std::string& since, const std::string& device)
{
    Request r;
    r.method = "GET";
    r.path = "/api/sync/pull";
    r.headers = {{"x-api-key", kKey}, {"x-device-id", device}};
    r.query = {{"since", since}, {"device_id", device}};
    return r;
}

// The full download carries only the key and names no device. Rows are therefore not left out by
// origin, and the columnMerge test expects no lost versions in its answer.
Request full()
{
    Request r;
    r.method = "GET";
    r.path = "/api/sync/full";
    r.headers = {{"x-api-key", kKey}};
    return r;
}

// A keyed JSON POST to any path, with no device header; the device and lease requests name their
// device inside the body.
Request post(const std::string& path, const QByteArray& body)
{
    Request r;
    r.method = "POST";
    r.path = path;
    r.headers = {{"x-api-key", kKey}, {"content-type", "application/json"}};
    r.body = body.toStdString();
    return r;
}

Request deviceRequest(const QByteArray& deviceId, const QByteArray& number)
{
    // The number is spliced in as raw JSON text. "5" gives a JSON number and "null" gives a JSON
    // null, which the device cases read as "no number proposed".
    return post("/api/sync/device",
                "{\"device_id\":\"" + deviceId + "\",\"device_number\":" + number + "}");
}

Request leaseRequest(const QByteArray& series, int count, qint64 floor)
{
    // The lease request always names desk-a. floor is the highest number the desktop already
    // holds: numberLeases expects the lease to start above it.
    return post("/api/sync/lease", "{\"device_id\":\"desk-a\",\"series\":\"" + series +
                                       "\",\"count\":" + QByteArray::number(count) +
                                       ",\"floor\":" + QByteArray::number(floor) + "}");
}

// One member row as wire JSON, with synced_at null and origin_device set to the writer. The name
// and device are inserted unescaped, so they must not contain quotes.
QByteArray member(int id, qint64 updatedAt, const QString& name,
                  const QString& device = QStringLiteral("desk-a"))
{
    // member_id is the id padded to four digits, for example id 7 gives KAVU-2026-0007.
    // numberLeases relies on this pattern when counting pushed member numbers.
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
    // Wraps a records object, given as JSON text, into a push body with its device_id; nothing is
    // escaped or checked here.
    return "{\"device_id\":\"" + device + "\",\"records\":" + records + "}";
}

QJsonObject json(const Response& r)
{
    // An empty or malformed body yields an empty object, so a failed parse shows up as missing
    // fields in the checks rather than as a crash.
    return QJsonDocument::fromJson(QByteArray::fromStdString(r.body)).object();
}

// The body without its epoch, for comparing answers as text.
QByteArray bodyOf(const Response& r)
{
    // The epoch differs from store to store, so it is taken out before answers from SQLite and
    // PostgreSQL, or from expected text, are compared byte for byte.
    return kavu::test::withoutEpoch(QByteArray::fromStdString(r.body));
}

QJsonObject object(const QByteArray& text)
{
    // Parses test-side JSON text. A malformed literal gives an empty object, so a typo in a data
    // row tends to surface as a mismatch.
    return QJsonDocument::fromJson(text).object();
}

QByteArray compact(const QJsonObject& o)
{
    // A QJsonObject keeps its keys sorted, so the compact text lists keys alphabetically. For
    // example, compact(member7()) begins with full_name and id rather than in the order they were
    // written.
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Member 7 as every desktop had it after the first pull.
QJsonObject member7(int totalPaid = 500)
{
    // total_paid is spliced in as text. This lets increments() store 500.5 or 500.0 by replacing
    // the default 500 in the compact text.
    return object(R"({"id":7,"member_id":"KAVU-2026-0007","full_name":"Amina",)"
                  R"("phone":"0772000001","total_paid":)" +
                  QByteArray::number(totalPaid) + R"(,"updated_at":100,"synced_at":null})");
}

// A push of member 7 by a desktop that changed it as `change` says:
//   "set": {column: value}   the values it changed (member 7's otherwise)
//   "at": n or null          its updated_at (null: none sent; absent: 100)
//   "base": n                the top-level base; "entry_base": n the row's own
//   "inc": {key: delta}      payments added to total_paid
//   "earlier": true          a push of the earlier form: none of the above fields
//   "device": text           the sender, when not the one given
QByteArray memberChange(QByteArray device, const QJsonObject& change,
                        const QJsonObject& stored = member7())
{
    // A "device" field overrides the sender for both the row's origin_device and the body's
    // device_id. This is how "the same device again" pushes as desk-a although the caller passes
    // desk-b.
    if (change.contains(QStringLiteral("device")))
        device = change[QStringLiteral("device")].toString().toUtf8();
    // The pushed row starts as the stored member 7, so every column not named in "set" carries the
    // stored value, as a desktop would send it.
    QJsonObject row = stored;
    const QJsonObject set = change[QStringLiteral("set")].toObject();
    // columns becomes the changed entry's column list. Only keys in "set" are named, plus
    // total_paid when there is an increment.
    QJsonArray columns;
    for (auto it = set.begin(); it != set.end(); ++it) {
        // Each set value overwrites the row's value. For example, {"set":{"phone":"0772111111"}}
        // sends phone 0772111111 and names ["phone"] as changed.
        row[it.key()] = it.value();
        columns.append(it.key());
    }
    // Three cases for updated_at: no "at" keeps the stored 100, a null "at" removes the key so no
    // time is sent, and a number replaces it.
    if (change.contains(QStringLiteral("at"))) {
        if (change[QStringLiteral("at")].isNull())
            row.remove(QStringLiteral("updated_at"));
        else
            row[QStringLiteral("updated_at")] = change[QStringLiteral("at")];
    }
    row[QStringLiteral("origin_device")] = QString::fromUtf8(device);
    // The row key in changed and increments is the id as decimal text. Member 7 is keyed "7",
    // which matches how the server names rows in its answers.
    const QString key = QString::number(row[QStringLiteral("id")].toInt());
    // The earlier form ends with just device_id and records. The column-aware fields are added
    // below only when "earlier" is not true.
    QJsonObject body{
        {QStringLiteral("device_id"), QString::fromUtf8(device)},
        {QStringLiteral("records"), QJsonObject{{QStringLiteral("members"), QJsonArray{row}}}}};
    // With "earlier" set, the push is a whole row with no base, changed or increments. columnMerge
    // expects such a row to win or lose as a whole.
    if (!change[QStringLiteral("earlier")].toBool()) {
        const QJsonObject inc = change[QStringLiteral("inc")].toObject();
        if (!inc.isEmpty()) {
            // A payment changes total_paid even when "set" leaves it alone, so it is named among
            // the changed columns. The check stops it being named twice when it is also set.
            if (!set.contains(QStringLiteral("total_paid")))
                columns.append(QStringLiteral("total_paid"));
            // The increments shape is {"members":{"7":{"total_paid":{"c-31":200}}}}: one delta per
            // increment key. increments() expects each key to be counted once however often it is
            // resent.
            body[QStringLiteral("increments")] =
                QJsonObject{{QStringLiteral("members"),
                             QJsonObject{{key, QJsonObject{{QStringLiteral("total_paid"), inc}}}}}};
        }
        // Each changed entry always has its columns. Its own base is added only when "entry_base"
        // is given, which is how the row-level base is set against the top-level one.
        QJsonObject entry{{QStringLiteral("columns"), columns}};
        if (change.contains(QStringLiteral("entry_base")))
            entry[QStringLiteral("base")] = change[QStringLiteral("entry_base")];
        body[QStringLiteral("changed")] =
            QJsonObject{{QStringLiteral("members"), QJsonObject{{key, entry}}}};
        // The top-level base is sent only when asked for. Leaving it out is the "no base at all"
        // case, which columnMerge expects to conflict with every other device's write.
        if (change.contains(QStringLiteral("base")))
            body[QStringLiteral("base")] = change[QStringLiteral("base")];
    }
    // Compact and with sorted keys: base, changed, device_id, increments, records. This is the
    // exact text columnMerge later parses back to compare a losing version.
    return compact(body);
}

// The stored row of a table with the given id, as the full download has it.
QJsonObject storedRow(const Response& all, const QString& table, int id)
{
    // A linear scan of the named table in a full-download answer. It returns the first row with
    // that id, or an empty object when the table or row is absent.
    for (const auto& row : json(all)[QStringLiteral("records")][table].toArray()) {
        if (row[QStringLiteral("id")].toInt() == id)
            return row.toObject();
    }
    return {};
}

QList<int> ids(const Response& r, const QString& table)
{
    // Ids in the order the answer lists them, which for pulls is the store's receive order.
    // Several checks, such as the last two of a pull, rely on that order.
    QList<int> out;
    for (const auto& row : json(r)[QStringLiteral("records")][table].toArray())
        out << row[QStringLiteral("id")].toInt();
    return out;
}

QStringList names(const Response& r, const QString& table)
{
    // full_name of each row of the table, in answer order. A missing table gives an empty list.
    QStringList out;
    for (const auto& row : json(r)[QStringLiteral("records")][table].toArray())
        out << row[QStringLiteral("full_name")].toString();
    return out;
}

}  // namespace

// Holds what the test slots share: one PostgreSQL cluster started once, a temporary directory for
// SQLite files, a counter that names fresh stores, and the clock value every service reads. Each
// slot builds its own service over a new store, so cases do not see each other's rows.
class TstServerService : public QObject {
    Q_OBJECT

    kavu::test::PgCluster m_pg;
    // Empty only after the cluster started. The starting text keeps PostgreSQL cases skipped if
    // initTestCase never ran start, and its content is the skip reason.
    QString m_pgProblem = QStringLiteral("not started");
    // SQLite stores are files named after the store inside this directory; the directory and its
    // files go when the test object is destroyed.
    QTemporaryDir m_dir;
    // Counts stores made so far, so each fresh store gets a new name: case1, case2 and so on. A
    // name is never reused within a run.
    int m_databases = 0;
    // The services' clock in milliseconds. init() resets it for every case, and cases step it
    // forward so that pushes get distinct receive times.
    int64_t m_now = kMarch5At0907Kampala;

    // Set on every openStorage call. epoch and olderStoreKeepsWorking read it to reopen, or to run
    // SQL on, the store the service was made over.
    QString m_lastDatabase;  // the name of the store opened last

    // A new, empty store of the given kind; or, given a name, that store again.
    std::shared_ptr<Storage> openStorage(const QString& backend, QString name = {})
    {
        // An empty name means a new store: the counter gives it a fresh name, and for PostgreSQL a
        // database is created for it.
        const bool fresh = name.isEmpty();
        if (fresh)
            name = QStringLiteral("case%1").arg(++m_databases);
        m_lastDatabase = name;
        // SQLite opens, or creates, the file in the temporary directory, so reopening by name
        // finds the same rows and epoch.
        if (backend == QLatin1String("sqlite"))
            return openSqliteStorage(
                m_dir.filePath(name + QStringLiteral(".sqlite")).toStdString());
        // A database is created only for a fresh store. Reopening by name connects to the existing
        // one, which is what lets epoch() check that the epoch survives reopening.
        const QString problem = fresh ? m_pg.createDatabase(name) : QString();
        // A throw instead of QVERIFY, since QVERIFY only returns from a function returning void
        // and this one must return a store. The thrown error fails the case that called it.
        if (!problem.isEmpty())
            throw std::runtime_error(problem.toStdString());
        return openPostgresStorage(m_pg.url(name).toStdString());
    }

    // Runs SQL straight on a store's database (none of its objects may be open).
    void rawSql(const QString& backend, const QString& name, const QString& statements)
    {
        // PostgreSQL statements go through the cluster helper on the named database. An empty
        // problem text means they all ran.
        if (backend == QLatin1String("postgresql")) {
            const QString problem = m_pg.sql(name, statements);
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
            return;
        }
        // SQLite is reached through its C interface on the store's file, so the caller must have
        // released the store's own objects first.
        sqlite3* db = nullptr;
        const QByteArray path = m_dir.filePath(name + QStringLiteral(".sqlite")).toUtf8();
        QCOMPARE(sqlite3_open(path.constData(), &db), SQLITE_OK);
        char* error = nullptr;
        const int rc = sqlite3_exec(db, statements.toUtf8().constData(), nullptr, nullptr, &error);
        // The message is copied before sqlite3_free releases it; with no error message the copy is
        // empty text.
        const QString why = QString::fromUtf8(error ? error : "");
        sqlite3_free(error);
        // The handle is closed before the check, so a failed statement does not leave the file
        // open. QVERIFY2 here only leaves this helper, which is why the caller checks
        // currentTestFailed afterwards.
        sqlite3_close(db);
        QVERIFY2(rc == SQLITE_OK, qPrintable(why));
    }

    // Tests read losers(), epoch() and all() through this pointer. Each call to service() replaces
    // it, so after bothStoresAnswerAlike it is the PostgreSQL store.
    std::shared_ptr<Storage> m_store;  // the store of the last service made

    // A service over m_store, reading m_now as its clock.
    std::unique_ptr<SyncService> serviceOverStore(int wireForm = 2)
    {
        // The wire form defaults to 2. wireFormOne passes 1 to get the previous form, in which
        // cursors, device numbers and leases are not served.
        ServiceSettings settings;
        settings.wireForm = wireForm;
        settings.apiKey = kKey;
        // versionAnswer expects exactly this version and download address back in the version
        // answer.
        settings.offeredVersion = "1.2.0";
        settings.downloadUrl = "https://example.invalid/kavu-1.2.0.msi";
        // The lambda reads m_now at each request rather than copying it. Moving the clock forward
        // in a test therefore changes the receive time of the very next request to the same
        // service.
        return std::make_unique<SyncService>(m_store, settings, [this] { return m_now; });
    }

    // A service over a new, empty store of the given kind.
    std::unique_ptr<SyncService> service(const QString& backend, int wireForm = 2)
    {
        // The new store replaces m_store. A service made earlier keeps its own shared pointer, so
        // it still works over its old store.
        m_store = openStorage(backend);
        return serviceOverStore(wireForm);
    }

    // Data functions that vary only by store add this single column and one row per backend.
    void addBackendColumn() { QTest::addColumn<QString>("backend"); }
    QStringList backends() const
    {
        // Both store kinds are listed whether or not PostgreSQL started. The PostgreSQL rows are
        // skipped at run time by KAVU_NEEDS_BACKEND.
        return {QStringLiteral("sqlite"), QStringLiteral("postgresql")};
    }
    bool skipIfNoPg(const QString& backend)
    {
        // True only for a PostgreSQL row while the cluster has a problem. SQLite rows always run.
        return backend == QLatin1String("postgresql") && !m_pgProblem.isEmpty();
    }

// A macro rather than a helper, because QSKIP must return from the test slot itself. Called in a
// helper it would only return from the helper and the case would go on.
#define KAVU_NEEDS_BACKEND(backend)                                                                \
    if (skipIfNoPg(backend))                                                                       \
        QSKIP(qPrintable(m_pgProblem));

private slots:
    // Runs once before every case. A cluster that fails to start is not a failure: its reason is
    // kept, and every PostgreSQL case and row is skipped with it.
    void initTestCase()
    {
        // The SQLite stores live in this directory, so nothing can run without it.
        QVERIFY(m_dir.isValid());
        m_pgProblem = m_pg.start();
        if (!m_pgProblem.isEmpty())
            qWarning("PostgreSQL cases are skipped: %s", qPrintable(m_pgProblem));
    }
    void init()
    {
        // Every case and data row starts from the same clock, so receive times, the five-minute
        // window and the retry wait work out the same in each.
        m_now = kMarch5At0907Kampala;
    }

    // Admission on the headers alone: which paths are open, and how failed
    // attempts from one address are limited for a minute while the right
    // key always goes through and other addresses are not affected.
    void admissionBeforeTheBody_data()
    {
        // admit sees only the method, path and headers. Among the rows shown, version and health
        // may be reached without a key; health and any other path refuse a wrong key.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("key");  // "-": no key header
        // status 0 means admit returned nothing, so the request would go on to be handled.
        QTest::addColumn<int>("status");      // 0: goes on
        QTest::newRow("version, no key") << "/api/version" << QByteArray("-") << 0;
        QTest::newRow("health, no key") << "/api/health" << QByteArray("-") << 0;
        QTest::newRow("health, wrong key") << "/api/health" << QByteArray("nope") << 401;
        QTest::newRow("push, no key") << "/api/sync/push" << QByteArray("-") << 401;
        QTest::newRow("push, a longer key") << "/api/sync/push" << QByteArray(kKey) + "x" << 401;
        QTest::newRow("push, right key") << "/api/sync/push" << QByteArray(kKey) << 0;
        // An unknown path still needs the key. Without it the answer is 401, not the 404 that
        // keyIsChecked gets with the right key.
        QTest::newRow("unknown path, wrong key") << "/admin" << QByteArray("nope") << 401;
    }
    void admissionBeforeTheBody()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, key);
        QFETCH(int, status);
        m_store = openStorage(QStringLiteral("sqlite"));
        const auto svc = serviceOverStore();
        Request request;
        request.method = "POST";
        request.path = path.toStdString();
        if (key != "-")
            request.headers["x-api-key"] = key.toStdString();
        // The second argument is the caller's address; admit returns an answer only when it stops
        // the request.
        const auto answer = svc->admit(request, "10.0.0.7");
        // No answer is read as 0, which matches the rows where the request goes on.
        QCOMPARE(answer ? answer->status : 0, status);
    }
    void failedAttemptsAreLimited()
    {
        m_store = openStorage(QStringLiteral("sqlite"));
        const auto svc = serviceOverStore();
        Request wrong, right;
        wrong.path = right.path = "/api/sync/pull";
        wrong.headers["x-api-key"] = "guess";
        right.headers["x-api-key"] = kKey;
        // Each failed attempt lands one second after the last, so all of them fall within one
        // minute of each other.
        for (int i = 0; i < FailedAttempts::kMaxPerMinute; ++i) {
            m_now += 1000;
            // While under the limit, a wrong key gets 401 and no retry time.
            QCOMPARE(svc->admit(wrong, "10.0.0.7")->status, 401);
        }
        const auto limited = svc->admit(wrong, "10.0.0.7");
        // One attempt more than the limit within the minute is answered 429 instead of 401.
        QCOMPARE(limited->status, 429);
        // The wait runs until the oldest failure leaves the minute window, not a full minute from
        // now.
        QCOMPARE(limited->retryAfterSeconds, 51);  // the first failure was 10 s ago, 9 s apart
        // The right key from the limited address is still let through.
        QVERIFY(!svc->admit(right, "10.0.0.7"));
        QCOMPARE(svc->admit(wrong, "10.0.0.8")->status, 401);
        // After the announced wait the oldest failure has left the window, so the same address
        // gets 401 again, not 429.
        m_now += 51 * 1000;
        QCOMPARE(svc->admit(wrong, "10.0.0.7")->status, 401);
    }

    // The server's fixed list must be the desktop's own tables and columns,
    // in the desktop's order, or rows would lose columns on the way.
    void knownTablesMatchTheDesktopSchema()
    {
        // Each server table must exist in the desktop schema with the same columns in the same
        // order. Column names are compared as lists, so a reordering fails as well as a missing
        // name.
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
        // users and backup_logs are desktop tables the server does not keep;
        // storesKnownRowsAsReceived shows users rows dropped from a push.
        QVERIFY(!findKnownTable("users"));
        QVERIFY(!findKnownTable("backup_logs"));
    }

    void storesKnownRowsAsReceived_data()
    {
        // One row per store kind, as for every case that must behave the same on both.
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
        // synced lists each stored row by its key: the id for members and the key text for
        // scheme_settings. The dropped tables are not mentioned and the push is not refused.
        const auto pushed = s->handle(push(pushBody("desk-a", records)));
        QCOMPARE(pushed.status, 200);
        QCOMPARE(bodyOf(pushed),
                 QByteArray(R"({"synced":{"members":[7],"scheme_settings":["scheme_config"]}})"));

        // The full download keeps the sent key order (full_name before id) and drops the unknown
        // nickname and origin_device. Its cursor is 2 after two stored rows.
        const auto all = s->handle(full());
        QCOMPARE(all.status, 200);
        QCOMPARE(
            bodyOf(all),
            QByteArray(
                R"({"records":{"members":[{"full_name":"Amina","id":7,"updated_at":100,"total_paid":50000.5,"cover_activated":1,"synced_at":null}],)"
                R"("scheme_settings":[{"key":"scheme_config","value":"[1,2]","updated_at":90,"synced_at":null}]},)"
                R"("cursor":2,"tombstones":{}})"));
    }

    // A newer push of a row replaces it unless the stored updated_at is later.
    void lastWriteWins_data()
    {
        // updated_at values are passed as text so that "-" can mean the row is sent with no
        // updated_at at all.
        addBackendColumn();
        QTest::addColumn<QString>("first");  // updated_at of the first push, "-" when absent
        QTest::addColumn<QString>("second");
        // "first" or "second": the full_name the stored row must carry after both pushes.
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
            // A push with no time is not held back by a stored time; the later push replaces the
            // row.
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
        // Builds member 3 with the given name; with "-" the updated_at key is left out entirely.
        auto row = [](const QString& at, const char* name) {
            return at == QLatin1String("-")
                       ? QByteArray("{\"id\":3,\"full_name\":\"") + name + "\"}"
                       : QByteArray("{\"id\":3,\"full_name\":\"") + name +
                             "\",\"updated_at\":" + at.toUtf8() + "}";
        };
        // desk-a stores member 3 first.
        QCOMPARE(s->handle(push(pushBody("desk-a", "{\"members\":[" + row(first, "first") + "]}"),
                                "desk-a"))
                     .status,
                 200);
        // One second later, so the two versions have distinct receive times.
        m_now += 1000;
        // desk-b's version of the same id, sent with desk-b in both the header and the body.
        const auto second_ = s->handle(
            push(pushBody("desk-b", "{\"members\":[" + row(second, "second") + "]}"), "desk-b"));
        QCOMPARE(second_.status, 200);
        // Listed either way: the server has settled the row.
        QCOMPARE(json(second_)[QStringLiteral("synced")][QStringLiteral("members")].toArray(),
                 QJsonArray({3}));
        // The desktop whose version lost is told so.
        QCOMPARE(json(second_)[QStringLiteral("lost")][QStringLiteral("members")].toArray(),
                 kept == QLatin1String("first") ? QJsonArray({3}) : QJsonArray());
        // Exactly one row survives, carrying the name of the version that was kept.
        QCOMPARE(names(s->handle(full()), QStringLiteral("members")), QStringList{kept});
        // The version that did not replace is kept for people to look at, not served.
        const auto losers = m_store->losers();
        // The losing version is stored with its key as text, its sender and its body. A replaced
        // version, as in the "second" rows, is not counted as a loser.
        if (kept == QLatin1String("first")) {
            QCOMPARE(losers.size(), size_t(1));
            QCOMPARE(losers[0].key, std::string("3"));
            QCOMPARE(losers[0].device, std::string("desk-b"));
            QVERIFY(losers[0].body.find("\"second\"") != std::string::npos);
        } else {
            QCOMPARE(losers.size(), size_t(0));
        }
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
        // desk-a stores members 1 and 2 and desk-b stores member 3, all with updated_at 10.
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

        // A time long before any receipt, so every row passes the time filter and only the origin
        // filter decides.
        const std::string since = "2000-01-01T00:00:00Z";
        // desk-a gets desk-b's rows. Member 2 comes after B3 because its replacement was received
        // later and takes a later place.
        QCOMPARE(names(s->handle(pull(since, "desk-a")), QStringLiteral("members")),
                 (QStringList{"B3", "A2 by B"}));
        // desk-b sees only A1, since member 2 is now its own version.
        QCOMPARE(names(s->handle(pull(since, "desk-b")), QStringLiteral("members")),
                 QStringList{"A1"});
        // A device with no rows of its own gets all three.
        QCOMPARE(names(s->handle(pull(since, "desk-c")), QStringLiteral("members")),
                 (QStringList{"A1", "B3", "A2 by B"}));

        // Named only by its header, the puller is still left out of its own rows.
        auto byHeader = pull(since, "desk-a");
        // With the query's device_id removed, the header alone still names the puller.
        byHeader.query.erase("device_id");
        QCOMPARE(names(s->handle(byHeader), QStringLiteral("members")),
                 (QStringList{"B3", "A2 by B"}));
        // The wire rows carry no server fields and no origin_device.
        const auto row = json(s->handle(
            pull(since, "desk-b")))[QStringLiteral("records")][QStringLiteral("members")][0]
                             .toObject();
        // keys() comes back sorted, so this checks the exact set of wire columns: no origin_device
        // and no server bookkeeping.
        QCOMPARE(row.keys(),
                 (QStringList{"full_name", "id", "member_id", "synced_at", "updated_at"}));
    }

    // A row received at 09:07:00.000 Kampala time (06:07 UTC) against pulls
    // whose "since" lies around it; the pull looks five minutes further back.
    void sinceWindow_data()
    {
        // since is passed as the exact text a desktop would send. Text with no zone is read as the
        // server's local time.
        addBackendColumn();
        QTest::addColumn<QString>("since");
        QTest::addColumn<bool>("included");
        for (const auto& b : backends()) {
            auto row = [&](const char* name, const char* since, bool included) {
                QTest::newRow(qPrintable(b + QStringLiteral(": ") + QLatin1String(name)))
                    << b << since << included;
            };
            // Long before the receipt, so the row is included.
            row("first pull", "2000-01-01T00:00:00Z", true);
            row("same local time", "2026-03-05T09:07:00.000", true);
            row("five minutes later, inside the overlap", "2026-03-05T09:12:00.000", true);
            // A millisecond past five minutes after the receipt, the row falls outside the overlap
            // and is left out.
            row("one ms past the overlap", "2026-03-05T09:12:00.001", false);
            // Digits beyond milliseconds are read, so .999456 still lies before the edge and
            // .001456 after it.
            row("microseconds are read", "2026-03-05T09:11:59.999456", true);
            row("microseconds past the overlap", "2026-03-05T09:12:00.001456", false);
            row("no fraction", "2026-03-05T09:12:00", true);
            // Read as UTC this would be three hours after the row: the zone matters.
            row("local, not UTC", "2026-03-05T06:10:00.000", true);
            // A Z suffix is read as UTC rather than local time.
            row("explicit UTC after the overlap", "2026-03-05T06:12:00.001Z", false);
            // An explicit offset is honoured, so this is the five-minute edge itself and the row
            // is included.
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
        // The row is received at the clock's starting value, the moment the window is measured
        // from.
        QCOMPARE(s->handle(push(pushBody("desk-a", "{\"members\":[" + member(1, 10, "A1") + "]}"),
                                "desk-a"))
                     .status,
                 200);
        // desk-b pulls, so the row is not left out as the puller's own and only the time window
        // decides.
        const auto pulled = s->handle(pull(since.toStdString(), "desk-b"));
        QCOMPARE(pulled.status, 200);
        QCOMPARE(names(pulled, QStringLiteral("members")),
                 included ? QStringList{"A1"} : QStringList{});
    }

    void badRequests_data()
    {
        // reason is the exact error text expected in the 400 answer.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("reason");
        QTest::newRow("malformed JSON") << QByteArray("{\"records\":") << "malformed JSON";
        QTest::newRow("not an object") << QByteArray("[1,2]") << "the body must be a JSON object";
        // Each shape check names the path it failed on, from the outermost (records) inwards.
        QTest::newRow("records not an object")
            << QByteArray(R"({"records":[]})") << "records must be an object";
        QTest::newRow("table not an array") << QByteArray(R"({"records":{"members":{"id":1}}})")
                                            << "records.members must be an array";
        // Bodies that start with members rows get a good row put first (below), so their bad row is
        // one further on.
        QTest::newRow("row not an object")
            << QByteArray(R"({"records":{"members":[1]}})") << "members row 1 must be an object";
        // Row 2 because a good row is put first and {"id":1} is row 1. The second row lacks an id.
        QTest::newRow("id missing")
            << QByteArray(R"({"records":{"members":[{"id":1},{"full_name":"x"}]}})")
            << "members row 2: id must be an integer";
        // Ids must be JSON integers: the text "4" and the fraction 4.5 are refused alike.
        QTest::newRow("id as text") << QByteArray(R"({"records":{"claims":[{"id":"4"}]}})")
                                    << "claims row 0: id must be an integer";
        QTest::newRow("id a fraction") << QByteArray(R"({"records":{"claims":[{"id":4.5}]}})")
                                       << "claims row 0: id must be an integer";
        // scheme_settings rows are keyed by key text rather than an id.
        QTest::newRow("setting without key")
            << QByteArray(R"({"records":{"scheme_settings":[{"value":"x"}]}})")
            << "scheme_settings row 0: key must be text";
        // Column values must be plain values; an object is refused.
        QTest::newRow("nested value")
            << QByteArray(R"({"records":{"members":[{"id":1,"phone":{"a":1}}]}})")
            << "members row 1: phone must be a plain value";
        QTest::newRow("device_id not text")
            << QByteArray(R"({"device_id":5,"records":{}})") << "device_id must be text";
        // A number outside a double's range fails parsing and is reported as malformed JSON, not
        // as a bad value.
        QTest::newRow("number beyond a double")
            << QByteArray(R"({"records":{"members":[{"id":1,"total_paid":1e400}]}})")
            << "malformed JSON";

        // The fields of a column-aware push.
        auto columnAware = [](const char* name, const QByteArray& fields, const QString& reason) {
            QTest::newRow(name) << QByteArray(R"({"records":{"members":[{"id":1,"phone":"x"}]},)" +
                                              fields + "}")
                                << reason;
        };
        const QString base = QStringLiteral("base must be a whole number of 0 or more");
        // The base must be a whole number of 0 or more: negatives, fractions and text are refused.
        columnAware("base negative", R"("base":-1)", base);
        columnAware("base a fraction", R"("base":1.5)", base);
        columnAware("base as text", R"("base":"3")", base);
        // One above the largest 64-bit signed integer; columnAwareFieldsSkipped shows the largest
        // itself is taken.
        columnAware("base too large", R"("base":9223372036854775808)", base);
        columnAware("changed not an object", R"("changed":[])", "changed must be an object");
        columnAware("changed table not an object", R"("changed":{"members":[]})",
                    "changed.members must be an object");
        columnAware("changed row not an object", R"("changed":{"members":{"1":["phone"]}})",
                    "changed.members.1 must be an object");
        const QString columns =
            QStringLiteral("changed.members.1: columns must be an array of text");
        // A changed entry with no columns list is refused even when it carries a base.
        columnAware("columns missing", R"("changed":{"members":{"1":{"base":1}}})", columns);
        columnAware("columns not an array", R"("changed":{"members":{"1":{"columns":"phone"}}})",
                    columns);
        columnAware("a column not text", R"("changed":{"members":{"1":{"columns":["phone",3]}}})",
                    columns);
        columnAware("row base negative",
                    R"("changed":{"members":{"1":{"columns":["phone"],"base":-2}}})",
                    "changed.members.1: base must be a whole number of 0 or more");
        columnAware("increments not an object", R"("increments":5)",
                    "increments must be an object");
        columnAware("increments table not an object", R"("increments":{"members":[1]})",
                    "increments.members must be an object");
        columnAware("increments row not an object", R"("increments":{"members":{"1":5}})",
                    "increments.members.1 must be an object");
        columnAware("increments column not an object",
                    R"("increments":{"members":{"1":{"total_paid":5}}})",
                    "increments.members.1.total_paid must be an object");
        // Deltas must be JSON numbers within plus or minus 1e15. Text, true and null are all
        // refused with the same reason.
        const QString delta = QStringLiteral(
            "increments.members.1.total_paid: delta must be a number from -1e15 to 1e15");
        columnAware("delta as text", R"("increments":{"members":{"1":{"total_paid":{"c-1":"5"}}}})",
                    delta);
        columnAware("delta true", R"("increments":{"members":{"1":{"total_paid":{"c-1":true}}}})",
                    delta);
        columnAware("delta null", R"("increments":{"members":{"1":{"total_paid":{"c-1":null}}}})",
                    delta);
        // A sum beyond a double's range would be stored as null, and every
        // desktop would skip the row from then on.
        columnAware("delta beyond 1e15",
                    R"("increments":{"members":{"1":{"total_paid":{"c-1":1.7e308}}}})", delta);
        columnAware("delta below -1e15",
                    R"("increments":{"members":{"1":{"total_paid":{"c-1":-1000000000000001}}}})",
                    delta);
        // Increment keys must have 1 to 64 characters; empty and 65-character keys are refused.
        const QString key = QStringLiteral(
            "increments.members.1.total_paid: increment keys must be text of 1 to 64 characters");
        columnAware("increment key empty",
                    R"("increments":{"members":{"1":{"total_paid":{"":5}}}})", key);
        columnAware("increment key of 65 characters",
                    R"("increments":{"members":{"1":{"total_paid":{")" + QByteArray(65, 'k') +
                        R"(":5}}}})",
                    key);
        // A 100-digit row key is shown cut to its first 64 digits followed by an ellipsis, so the
        // reason stays short.
        columnAware("a long row key is cut short in the reason",
                    R"("changed":{"members":{")" + QByteArray(100, '9') + R"(":5}})",
                    "changed.members." + QString(64, QLatin1Char('9')) + "... must be an object");
    }
    void badRequests()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, reason);
        // Every refusal check uses SQLite alone.
        auto s = service(QStringLiteral("sqlite"));
        // A good row first in the same body: a refused push stores none of it.
        QByteArray withGood = body;
        // The prefix is exactly 23 characters, {"records":{"members":[, so mid(23) keeps
        // everything after the opening bracket. The good row id 99 is spliced in first, and each
        // bad row moves one place on.
        if (body.startsWith(R"({"records":{"members":[)"))
            withGood = QByteArray(R"({"records":{"members":[{"id":99,"full_name":"good"},)") +
                       body.mid(23);
        const auto r = s->handle(push(withGood));
        // The push is refused as a whole: 400 with the expected reason.
        QCOMPARE(r.status, 400);
        QCOMPARE(json(r)[QStringLiteral("error")].toString(), reason);
        // Nothing was stored, not even the good row 99: no records and cursor 0.
        QCOMPARE(bodyOf(s->handle(full())),
                 QByteArray(R"({"records":{},"cursor":0,"tombstones":{}})"));
    }

    // What a column-aware push may carry that a server does not know or need:
    // skipped, like unknown tables and columns of records, and the row stored.
    void columnAwareFieldsSkipped_data()
    {
        // Each row adds one field to a push that stores member 1 with total_paid 5.
        QTest::addColumn<QByteArray>("fields");
        QTest::addColumn<QByteArray>("totalPaid");  // member 1's stored total_paid
        QTest::newRow("unknown table in changed")
            << QByteArray(R"("changed":{"future":5})") << QByteArray("5");
        QTest::newRow("unknown table in increments")
            << QByteArray(R"("increments":{"future":[1]})") << QByteArray("5");
        QTest::newRow("unknown column in increments")
            << QByteArray(R"("increments":{"members":{"1":{"nickname":"x"}}})") << QByteArray("5");
        QTest::newRow("unknown column named as changed")
            << QByteArray(R"("changed":{"members":{"1":{"columns":["nickname"]}}})")
            << QByteArray("5");
        // A null base, changed or increments is treated as absent.
        QTest::newRow("all null") << QByteArray(R"("base":null,"changed":null,"increments":null)")
                                  << QByteArray("5");
        QTest::newRow("the largest base")
            << QByteArray(R"("base":9223372036854775807)") << QByteArray("5");
        // 64 characters of two bytes each; a key of a row new to the server
        // is recorded, not added.
        QTest::newRow("increment key of 64 characters")
            << QByteArray(R"("increments":{"members":{"1":{"total_paid":{")" +
                          QString(64, QChar(0xe9)).toUtf8() + R"(":2}}}})")
            << QByteArray("5");
    }
    void columnAwareFieldsSkipped()
    {
        QFETCH(QByteArray, fields);
        QFETCH(QByteArray, totalPaid);
        auto s = service(QStringLiteral("sqlite"));
        // The header defaults to desk-a, matching the body's device_id.
        const auto r = s->handle(
            push(R"({"device_id":"desk-a","records":{"members":[{"id":1,"total_paid":5}]},)" +
                 fields + "}"));
        // The push is taken and only member 1 is reported, whatever the extra fields said.
        QCOMPARE(r.status, 200);
        QCOMPARE(bodyOf(r), QByteArray(R"({"synced":{"members":[1]}})"));
        // total_paid stays 5 in every row: no unknown increment is added, and the 64-character
        // key's delta of 2 is not added to a row new to the server.
        QVERIFY(bodyOf(s->handle(full()))
                    .contains(R"({"id":1,"total_paid":)" + totalPaid + "}"));
    }

    void badPulls_data()
    {
        // An empty value means the since parameter is left out entirely.
        QTest::addColumn<QString>("since");
        QTest::newRow("missing") << QString();
        QTest::newRow("not a time") << "yesterday";
        // A day that does not exist is refused, not rolled over into the next month.
        QTest::newRow("no such day") << "2026-02-30T10:00:00.000";
        // Only the T separator is accepted; a space is refused.
        QTest::newRow("space for T") << "2026-03-05 09:07:00.000";
        QTest::newRow("bad offset") << "2026-03-05T09:07:00+25:00";
    }
    void badPulls()
    {
        QFETCH(QString, since);
        auto s = service(QStringLiteral("sqlite"));
        auto request = pull(since.toStdString(), "desk-a");
        // Missing is tested by erasing since, not by sending it empty.
        if (since.isEmpty())
            request.query.erase("since");
        const auto r = s->handle(request);
        QCOMPARE(r.status, 400);
        // Every since error begins with the same words; the rest of the text varies.
        QVERIFY(json(r)[QStringLiteral("error")].toString().startsWith(QLatin1String("since is")));
    }

    void keyIsChecked_data()
    {
        // The same four wrong-key forms are tried on every keyed sync path.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("key");  // "-": no header
        QTest::addColumn<int>("status");
        for (const char* path : {"/api/sync/push", "/api/sync/pull", "/api/sync/full",
                                 "/api/sync/device", "/api/sync/lease"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1 without key").arg(path)))
                << path << "-" << 401;
            QTest::newRow(qPrintable(QStringLiteral("%1 wrong key").arg(path)))
                << path << "office-key-2" << 401;
            // A prefix of the key and the key with a digit appended are both refused, so matching
            // is on the whole key.
            QTest::newRow(qPrintable(QStringLiteral("%1 key prefix").arg(path)))
                << path << "office-key-" << 401;
            QTest::newRow(qPrintable(QStringLiteral("%1 key longer").arg(path)))
                << path << "office-key-11" << 401;
        }
        // Without a key, health answers 200. With a wrong key it refuses, as admit did in
        // admissionBeforeTheBody.
        QTest::newRow("health needs none") << "/api/health"
                                           << "-" << 200;
        QTest::newRow("health with the key") << "/api/health" << kKey << 200;
        QTest::newRow("health refuses a wrong key") << "/api/health"
                                                    << "office-key-2" << 401;
        QTest::newRow("version needs none") << "/api/version"
                                            << "-" << 200;
        // With the right key an unknown path reaches the handler, which answers 404.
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
        // The method follows the path: push, device and lease are POSTs, the rest GETs.
        r.method = path.endsWith(QLatin1String("push")) || path.endsWith(QLatin1String("device")) ||
                           path.endsWith(QLatin1String("lease"))
                       ? "POST"
                       : "GET";
        // A valid empty push body and a valid since, so any refusal in these rows comes from the
        // key and not from the request's content.
        r.body = R"({"records":{}})";
        r.query = {{"since", "2000-01-01T00:00:00Z"}};
        if (key != QLatin1String("-"))
            r.headers["x-api-key"] = key.toStdString();
        const auto answer = s->handle(r);
        QCOMPARE(answer.status, status);
        // Every 401 answer carries the same error text.
        if (status == 401)
            QCOMPARE(json(answer)[QStringLiteral("error")].toString(),
                     QStringLiteral("missing or wrong API key"));
    }

    // With the key, the reachability answer says whether the store answers:
    // a PostgreSQL server that stopped makes it 503.
    void healthSaysWhetherTheStoreAnswers()
    {
        Request r;
        r.method = "GET";
        r.path = "/api/health";
        // Without a key, health answers a bare status and does not report on the store.
        auto plain = service(QStringLiteral("sqlite"));
        QCOMPARE(plain->handle(r).body, std::string(R"({"status":"ok"})"));
        r.headers["x-api-key"] = kKey;
        // With the key, the answer also says whether the store answers.
        QCOMPARE(plain->handle(r).body, std::string(R"({"status":"ok","store":"ok"})"));
        if (!m_pgProblem.isEmpty())
            QSKIP(qPrintable(m_pgProblem));
        // A cluster of its own, started and stopped here, so the shared cluster used by the other
        // cases keeps running.
        kavu::test::PgCluster own;  // stopped below, so not the one the other cases share
        const QString problem = own.start();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        ServiceSettings settings;
        settings.apiKey = kKey;
        // Connected to the cluster's default postgres database rather than a fresh store database.
        SyncService overPg(openPostgresStorage(own.url(QStringLiteral("postgres")).toStdString()),
                           settings, [this] { return m_now; });
        // While the cluster runs, health with the key answers 200.
        QCOMPARE(overPg.handle(r).status, 200);
        own.stop();
        const Response down = overPg.handle(r);
        // Once the server has stopped, the same service answers 503 and says the store is not
        // answering.
        QCOMPARE(down.status, 503);
        QCOMPARE(down.body, std::string(R"({"status":"unavailable","store":"not answering"})"));
    }

    void versionAnswer()
    {
        auto s = service(QStringLiteral("sqlite"));
        Request r;
        r.method = "GET";
        r.path = "/api/version";
        // The version path needs no key, so this request carries none.
        const auto answer = s->handle(r);
        QCOMPARE(answer.status, 200);
        const auto body = json(answer);
        QCOMPARE(body[QStringLiteral("version")].toString(), QStringLiteral("1.2.0"));
        QCOMPARE(body[QStringLiteral("download_url")].toString(),
                 QStringLiteral("https://example.invalid/kavu-1.2.0.msi"));
        // No release notes are set in serviceOverStore, and the answer still carries the key, as
        // null.
        QVERIFY(body.contains(QStringLiteral("release_notes")));
        QVERIFY(body[QStringLiteral("release_notes")].isNull());
    }

    // One request sequence against both stores: every answer byte for byte the same.
    void bothStoresAnswerAlike()
    {
        // The case compares the two stores, so without PostgreSQL it is skipped as a whole.
        if (!m_pgProblem.isEmpty())
            QSKIP(qPrintable(m_pgProblem));
        auto sqlite = service(QStringLiteral("sqlite"));
        // This call replaces m_store, so later code reading m_store would see the PostgreSQL
        // store; sqlite keeps its own.
        auto pg = service(QStringLiteral("postgresql"));
        // The sequence covers pushes from two devices (one with an older version of member 2),
        // pulls by time and by cursor, full downloads, device numbers, leases, and a push carrying
        // tombstones for a dependant and a claim.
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
            deviceRequest("desk-a", "5"),
            deviceRequest("desk-b", "5"),
            deviceRequest("desk-a", "null"),
            leaseRequest("CLM-2026-", 20, 3),
            leaseRequest("KAVU-2026-", 20, 0),
            push(
                R"({"device_id":"desk-b","records":{"members":[)" +
                    member(2, 80, "A2 older", "desk-b") +
                    R"(]},"tombstones":{"dependants":[{"id":1,"deleted_at":60}],"claims":[{"id":5,"deleted_at":61}]}})",
                "desk-b"),
            pull("3", "desk-a"),
            pull("0", "desk-b"),
            full(),
        };
        for (size_t i = 0; i < sequence.size(); ++i) {
            // Ten minutes between requests, so receive times and date-time pulls such as the one
            // after the third push fall the same way on both stores.
            m_now += 10 * 60 * 1000;  // ten minutes between requests
            const auto a = sqlite->handle(sequence[i]);
            const auto b = pg->handle(sequence[i]);
            // Every request in the sequence must succeed on SQLite.
            QCOMPARE(a.status, 200);
            QCOMPARE(b.status, a.status);
            // The bodies must agree byte for byte once the epoch is removed, including key order,
            // number formatting and the order of tables.
            QCOMPARE(bodyOf(b), bodyOf(a));
        }
        // Parents come first in the full download, whatever order they were received in;
        // the dependant is gone behind its tombstone, and the claim's tombstone was refused.
        const auto body = json(sqlite->handle(full()))[QStringLiteral("records")].toObject();
        // keys() is sorted, so this checks which tables remain: claims (its tombstone was
        // refused), members and scheme_settings. Dependants are gone.
        QCOMPARE(body.keys(), (QStringList{"claims", "members", "scheme_settings"}));
        // {"records":{ is 12 characters, so "members" starting at index 12 means it is the first
        // table in the text, before claims, although claims sorts first by name.
        QCOMPARE(bodyOf(sqlite->handle(full())).indexOf("\"members\""), 12);
    }

    void backendRows_data()
    {
        // Shared by the later _data functions that need only one row per store kind.
        addBackendColumn();
        for (const auto& b : backends())
            QTest::newRow(qPrintable(b)) << b;
    }

    // A pull by cursor answers what arrived after it, less an overlap of 64
    // sequence numbers, and never the puller's own rows.
    void pullByCursor_data()
    {
        backendRows_data();
    }
    void pullByCursor()
    {
        QFETCH(QString, backend);
        KAVU_NEEDS_BACKEND(backend);
        auto s = service(backend);
        QByteArray rows;
        // Members 1 to 100 in one push take sequence numbers 1 to 100 in that order.
        for (int id = 1; id <= 100; ++id)
            rows += (id > 1 ? "," : "") + member(id, 10, QStringLiteral("A%1").arg(id));
        QCOMPARE(s->handle(push(pushBody("desk-a", "{\"members\":[" + rows + "]}"))).status, 200);

        // Cursor 0 returns all 100 rows. The cursor returned is the highest sequence, 100, and
        // there are no tombstones.
        const auto first = s->handle(pull("0", "desk-c"));
        QCOMPARE(first.status, 200);
        QCOMPARE(ids(first, QStringLiteral("members")).size(), 100);
        QCOMPARE(json(first)[QStringLiteral("cursor")].toInteger(), 100);
        QCOMPARE(json(first)[QStringLiteral("tombstones")].toObject(), QJsonObject());
        // Nothing new: only the overlap comes again.
        const auto again = s->handle(pull("100", "desk-c"));
        QCOMPARE(ids(again, QStringLiteral("members")).first(), 37);
        QCOMPARE(ids(again, QStringLiteral("members")).size(), 64);
        QCOMPARE(json(again)[QStringLiteral("cursor")].toInteger(), 100);

        // A push landing between two pulls is in the next one, and the cursor grows.
        m_now += 1000;
        // desk-b's new member 500 gets sequence 101, and its new version of member 7 gets 102,
        // moving member 7 to the end.
        QCOMPARE(
            s->handle(push(pushBody("desk-b", "{\"members\":[" + member(500, 20, "B500", "desk-b") +
                                                  "," + member(7, 20, "A7 by B", "desk-b") + "]}"),
                           "desk-b"))
                .status,
            200);
        // From 100 the pull covers sequences 37 to 102: ids 37 to 100, then 500 and 7, which is 66
        // rows, and the cursor is 102.
        const auto next = s->handle(pull("100", "desk-c"));
        QCOMPARE(json(next)[QStringLiteral("cursor")].toInteger(), 102);
        const auto got = ids(next, QStringLiteral("members"));
        QCOMPARE(got.size(), 66);
        QCOMPARE(got.mid(got.size() - 2), (QList<int>{500, 7}));
        // The pusher of the new rows is left out of them; desk-a's own rows too.
        QCOMPARE(names(s->handle(pull("100", "desk-a")), QStringLiteral("members")),
                 (QStringList{"B500", "A7 by B"}));
        // From 102 the pull goes back to sequence 39: ids 39 to 100 are 62 rows, and desk-b's own
        // 500 and 7 are left out.
        QCOMPARE(ids(s->handle(pull("102", "desk-b")), QStringLiteral("members")).size(), 62);
        // A cursor ahead of the server still gets the overlap, and a date-time pull a cursor too.
        QCOMPARE(ids(s->handle(pull("165", "desk-c")), QStringLiteral("members")), QList<int>{7});
        const auto byTime = s->handle(pull("2000-01-01T00:00:00Z", "desk-c"));
        // A date-time pull also returns the store's cursor; its 101 rows are ids 1 to 100 plus
        // 500, with member 7 counted once.
        QCOMPARE(json(byTime)[QStringLiteral("cursor")].toInteger(), 102);
        QCOMPARE(ids(byTime, QStringLiteral("members")).size(), 101);
    }

    // Paged reads, for a desktop that asks for them: pages of at most the
    // asked rows and tombstones together, "more" until the last, and
    // nothing missed when a row changes between two pages of the full download.
    void pagedReads_data()
    {
        backendRows_data();
    }
    void pagedReads()
    {
        QFETCH(QString, backend);
        KAVU_NEEDS_BACKEND(backend);
        auto s = service(backend);
        QByteArray rows;
        // 450 members and one dependant in one push take sequences 1 to 451.
        for (int id = 1; id <= 450; ++id)
            rows += (id > 1 ? "," : "") + member(id, 10, QStringLiteral("A%1").arg(id));
        QCOMPARE(s->handle(push(pushBody("desk-a", "{\"members\":[" + rows +
                                                       R"(],"dependants":[{"id":1,"member_id":1,"full_name":"D1","updated_at":10}]})")))
                     .status,
                 200);
        m_now += 1000;
        // The dependant's tombstone is received a second later and takes sequence 452, so a full
        // pull holds 450 rows and one tombstone.
        QCOMPARE(s->handle(push(R"({"device_id":"desk-a","records":{},"tombstones":{"dependants":[{"id":1,"deleted_at":20}]}})"))
                     .status,
                 200);

        // The page size travels in the x-sync-page-rows header as text, so the refusal of a
        // non-number can be tested below.
        auto paged = [](Request r, const char* rowsPerPage) {
            r.headers["x-sync-page-rows"] = rowsPerPage;
            return r;
        };
        // The pull: the asked size below the least is raised to it (200).
        QSet<int> seen;
        qint64 since = 0;
        int pages = 0;
        // Each page must move the cursor forward. The pages < 10 check stops a page that never
        // clears "more" from looping forever.
        for (bool more = true; more; ++pages) {
            const auto page = s->handle(paged(pull(std::to_string(since), "desk-c"), "5"));
            QCOMPARE(page.status, 200);
            const QJsonObject body = json(page);
            const auto got = ids(page, QStringLiteral("members"));
            QVERIFY(got.size() <= 200);
            // Ids are gathered in a set, so a row repeated by the overlap is counted once.
            seen.unite(QSet<int>(got.begin(), got.end()));
            more = body.value(QStringLiteral("more")).toBool();
            QVERIFY(body[QStringLiteral("cursor")].toInteger() > since);
            since = body[QStringLiteral("cursor")].toInteger();
            QVERIFY(pages < 10);
        }
        QCOMPARE(seen.size(), 450);
        // The last page's cursor is the tombstone's sequence, 452.
        QCOMPARE(since, 452);  // the last page ends at the store's cursor
        // 451 items at up to 200 a page need at least three pages.
        QVERIFY(pages >= 3);
        // Without the header everything comes at once, with no "more".
        const auto whole = s->handle(pull("0", "desk-c"));
        QCOMPARE(ids(whole, QStringLiteral("members")).size(), 450);
        QVERIFY(!json(whole).contains(QStringLiteral("more")));

        // The full download by pages, with a row changed between pages.
        QHash<int, QString> names;
        bool tombstoneSeen = false;
        qint64 after = 0;
        pages = 0;
        // The full download is paged by "after", the last sequence seen. Later pages carry rows
        // with a higher sequence.
        for (bool more = true; more; ++pages) {
            Request r = full();
            r.path = kFullPagePath;
            r.query = {{"after", std::to_string(after)}};
            const auto page = s->handle(paged(r, "200"));
            QCOMPARE(page.status, 200);
            const QJsonObject body = json(page);
            // Names are keyed by id, so a row met again under a later sequence overwrites the name
            // kept for it.
            for (const auto& v : body[QStringLiteral("records")][QStringLiteral("members")].toArray())
                names[v[QStringLiteral("id")].toInt()] = v[QStringLiteral("full_name")].toString();
            tombstoneSeen |= body[QStringLiteral("tombstones")].toObject().contains(
                QStringLiteral("dependants"));
            // bodyOf is not used here, so each page still carries the store's epoch.
            QVERIFY(!body[QStringLiteral("epoch")].toString().isEmpty());
            more = body.value(QStringLiteral("more")).toBool();
            after = body[QStringLiteral("cursor")].toInteger();
            // After the first page, which ends at sequence 200, desk-b changes member 5. That row
            // was already read at sequence 5, and its new version takes sequence 453, past every
            // page boundary so far.
            if (pages == 0) {
                QCOMPARE(after, 200);
                m_now += 1000;
                QCOMPARE(s->handle(push(pushBody("desk-b", "{\"members\":[" +
                                                             member(5, 30, "A5 by B", "desk-b") +
                                                             "]}"),
                                        "desk-b"))
                             .status,
                         200);
            }
            QVERIFY(pages < 10);
        }
        QCOMPARE(names.size(), 450);
        // The change made between pages is seen: member 5 carries desk-b's name.
        QCOMPARE(names.value(5), QStringLiteral("A5 by B"));
        QVERIFY(tombstoneSeen);
        // The last page ends at the changed row's sequence, 453.
        QCOMPARE(after, 453);

        // Asked for, the first page says how many rows and tombstones lie beyond it.
        auto fullPage = [&](const char* rows, bool count) {
            Request r = full();
            r.path = kFullPagePath;
            if (count)
                r.headers["x-sync-count"] = "1";
            return json(s->handle(paged(r, rows)));
        };
        const QJsonObject counted = fullPage("200", true);
        // A page size of 50000 holds everything, so its row and tombstone counts give the total.
        const QJsonObject everything = fullPage("50000", false);
        qint64 items = 0;
        for (const char* part : {"records", "tombstones"})
            for (const auto& table : everything[QLatin1String(part)].toObject())
                items += table.toArray().size();
        // remaining is the total less the 200 items on the first page.
        QCOMPARE(counted[QStringLiteral("remaining")].toInteger(), items - 200);
        QVERIFY(!everything.contains(QStringLiteral("more")));
        // Without the count header no remaining is given.
        QVERIFY(!fullPage("200", false).contains(QStringLiteral("remaining")));

        // A page size that is not a number is refused.
        QCOMPARE(s->handle(paged(pull("0", "desk-c"), "lots")).status, 400);
        Request badAfter = full();
        badAfter.path = kFullPagePath;
        badAfter.query = {{"after", "-1"}};
        // A negative after is refused with 400.
        QCOMPARE(s->handle(badAfter).status, 400);
    }

    // The epoch stays with the store, is named in every keyed answer, and is
    // new in a backup copy and after renewEpoch.
    void epoch_data()
    {
        backendRows_data();
    }
    void epoch()
    {
        QFETCH(QString, backend);
        KAVU_NEEDS_BACKEND(backend);
        auto s = service(backend);
        const std::string first = m_store->epoch();
        // The epoch is 32 characters of text.
        QCOMPARE(first.size(), size_t(32));
        const auto pushed = s->handle(push(pushBody("desk-a", "{\"members\":[" + member(1, 10, "A1") + "]}")));
        // Push, pull, full, device and lease answers all carry the same epoch.
        for (const auto& answer :
             {pushed, s->handle(pull("0", "desk-b")), s->handle(full()),
              s->handle(deviceRequest("desk-a", "3")), s->handle(leaseRequest("RCP-2026-", 5, 0))}) {
            QCOMPARE(answer.status, 200);
            QCOMPARE(json(answer)[QStringLiteral("epoch")].toString().toStdString(), first);
        }
        const QString name = m_lastDatabase;
        // Both the store pointer and the service, which holds its own shared pointer, are let go
        // so that nothing of the store stays open before it is opened again.
        m_store.reset();
        s.reset();
        // Opened again by name, the store gives back the same epoch.
        QCOMPARE(openStorage(backend, name)->epoch(), first);  // kept across openings

        if (backend == QLatin1String("sqlite")) {
            const std::string path = m_dir.filePath(name + QStringLiteral(".sqlite")).toStdString();
            const std::string copy = m_dir.filePath(name + QStringLiteral("-copy.sqlite")).toStdString();
            // Only SQLite has a backup copy. The copy holds the same single row under a new epoch,
            // so a desktop can tell a restored copy from the original store.
            backupSqliteStore(path, copy);
            const auto restored = openSqliteStorage(copy);
            QVERIFY(restored->epoch() != first);
            QCOMPARE(restored->all().rows.size(), size_t(1));
            // Making the copy leaves the original's epoch as it was.
            QCOMPARE(openStorage(backend, name)->epoch(), first);  // the store itself is untouched
        }
        const auto store = openStorage(backend, name);
        // renewEpoch changes the epoch, and the new one is kept: opening the store again gives the
        // renewed value.
        store->renewEpoch();
        const std::string renewed = store->epoch();
        QVERIFY(renewed != first);
        QCOMPARE(openStorage(backend, name)->epoch(), renewed);
    }

    void badCursors_data()
    {
        QTest::addColumn<QString>("since");
        // A nineteen-digit cursor is refused, as are a sign and a trailing space: only plain
        // digits of limited length are taken.
        QTest::newRow("nineteen digits") << "1234567890123456789";
        QTest::newRow("signed") << "-5";
        QTest::newRow("spaced") << "12 ";
    }
    void badCursors()
    {
        QFETCH(QString, since);
        auto s = service(QStringLiteral("sqlite"));
        const auto r = s->handle(pull(since.toStdString(), "desk-a"));
        QCOMPARE(r.status, 400);
        // Cursor errors share the "since is" start with date-time errors.
        QVERIFY(json(r)[QStringLiteral("error")].toString().startsWith(QLatin1String("since is")));
    }

    void deviceNumbers_data()
    {
        backendRows_data();
    }
    void deviceNumbers()
    {
        QFETCH(QString, backend);
        KAVU_NEEDS_BACKEND(backend);
        auto s = service(backend);
        // Returns the granted number, or the negated HTTP status on refusal, so an unexpected
        // refusal shows up as a mismatch with its status.
        auto number = [&](const QByteArray& id, const QByteArray& proposed) {
            const auto r = s->handle(deviceRequest(id, proposed));
            return r.status == 200 ? json(r)[QStringLiteral("device_number")].toInteger()
                                   : -r.status;
        };
        // A free proposal is confirmed. A device already known gets its own number back, whatever
        // it proposes or with no proposal.
        QCOMPARE(number("desk-a", "5"), 5);  // free: confirmed
        QCOMPARE(number("desk-a", "9"), 5);  // known: its own number back
        QCOMPARE(number("desk-a", "null"), 5);
        // 5 is held by desk-a, so desk-b gets the lowest free number, 1. desk-c proposes none and
        // gets 2.
        QCOMPARE(number("desk-b", "5"), 1);     // taken: the lowest free
        QCOMPARE(number("desk-c", "null"), 2);  // none proposed: the lowest free
        // Ids from a number above 9007198 would pass 2^53: such a proposal is none.
        QCOMPARE(number("desk-d", "2147483647"), 3);
        QCOMPARE(number("desk-e", "9007198"), 9007198);
        QCOMPARE(number("desk-f", "9007199"), 4);
        // 1 to 5 are all held, so desk-g gets 6 rather than its proposed 1.
        QCOMPARE(number("desk-g", "1"), 6);  // 1 to 5 held: the gap after 5
        QCOMPARE(number("desk-b", "77"), 1);

        // A device whose block is used up asks for another number; its old
        // ones stay taken, as rows carry ids from them.
        auto newBlock = [&](const QByteArray& id, const QByteArray& proposed) {
            const auto r = s->handle(post(
                "/api/sync/device", "{\"device_id\":\"" + id + "\",\"device_number\":" + proposed +
                                        ",\"new_block\":true}"));
            return r.status == 200 ? json(r)[QStringLiteral("device_number")].toInteger()
                                   : -r.status;
        };
        // desk-a's proposed 20 is free and becomes its number. A plain request from desk-a then
        // returns 20.
        QCOMPARE(newBlock("desk-a", "20"), 20);
        QCOMPARE(number("desk-a", "null"), 20);
        // desk-a's old 5 is still held, and 6 is held by desk-g, so desk-h gets 7.
        QCOMPARE(number("desk-h", "5"), 7);          // desk-a's old 5 is still taken
        // 7 is held, so the lowest free number, 8, is given. An unusable proposal gives 9 the same
        // way.
        QCOMPARE(newBlock("desk-a", "7"), 8);        // a held number is not given twice
        QCOMPARE(newBlock("desk-a", "9007199"), 9);  // nor an unusable one
        // For a device not yet known, the flag changes nothing: its free proposal of 30 is
        // granted.
        QCOMPARE(newBlock("desk-i", "30"), 30);      // a new device: as without the flag
        // 1 to 9 are now held (20 and 30 are apart), so desk-j gets 10.
        QCOMPARE(number("desk-j", "null"), 10);
    }

    void badDeviceBodies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("reason");
        // The number must be a JSON integer from 1 to 2147483647. Zero, negatives, text, fractions
        // and anything larger are refused.
        const QString number =
            QStringLiteral("device_number must be a whole number from 1 to 2147483647");
        const QString id = QStringLiteral("device_id must be text of 1 to 200 characters");
        QTest::newRow("malformed") << QByteArray("{\"device_id\":") << "malformed JSON";
        QTest::newRow("array") << QByteArray("[]") << "the body must be a JSON object";
        QTest::newRow("no device_id") << QByteArray(R"({"device_number":5})") << id;
        QTest::newRow("empty device_id")
            << QByteArray(R"({"device_id":"","device_number":5})") << id;
        QTest::newRow("device_id a number")
            << QByteArray(R"({"device_id":7,"device_number":5})") << id;
        // 201 characters is one over the device_id limit.
        QTest::newRow("device_id too long")
            << QByteArray("{\"device_id\":\"" + QByteArray(201, 'x') + "\"}") << id;
        QTest::newRow("zero") << QByteArray(R"({"device_id":"d","device_number":0})") << number;
        QTest::newRow("negative") << QByteArray(R"({"device_id":"d","device_number":-3})")
                                  << number;
        QTest::newRow("too large")
            << QByteArray(R"({"device_id":"d","device_number":2147483648})") << number;
        QTest::newRow("huge") << QByteArray(
                                     R"({"device_id":"d","device_number":18446744073709551615})")
                              << number;
        // new_block must be a JSON boolean; the text "yes" is refused.
        QTest::newRow("new_block as text") << QByteArray(R"({"device_id":"d","new_block":"yes"})")
                                           << "new_block must be true or false";
        QTest::newRow("text") << QByteArray(R"({"device_id":"d","device_number":"5"})") << number;
        QTest::newRow("fraction") << QByteArray(R"({"device_id":"d","device_number":5.5})")
                                  << number;
    }
    void badDeviceBodies()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, reason);
        auto s = service(QStringLiteral("sqlite"));
        // Every refusal here is checked on SQLite.
        const auto r = s->handle(post("/api/sync/device", body));
        QCOMPARE(r.status, 400);
        QCOMPARE(json(r)[QStringLiteral("error")].toString(), reason);
        // Nothing was registered: the first real device gets 1.
        QCOMPARE(json(s->handle(deviceRequest("d", "null")))[QStringLiteral("device_number")]
                     .toInteger(),
                 1);
    }

    void numberLeases_data()
    {
        backendRows_data();
    }
    void numberLeases()
    {
        QFETCH(QString, backend);
        KAVU_NEEDS_BACKEND(backend);
        auto s = service(backend);
        // Returns the leased first and last numbers, or a pair of negated statuses when the lease
        // is refused or names another series.
        auto lease = [&](const QByteArray& series, int count, qint64 floor) {
            const auto r = s->handle(leaseRequest(series, count, floor));
            const auto body = json(r);
            return r.status == 200 && body[QStringLiteral("series")].toString() == series
                       ? QPair<qint64, qint64>(body[QStringLiteral("first")].toInteger(),
                                               body[QStringLiteral("last")].toInteger())
                       : QPair<qint64, qint64>(-r.status, -r.status);
        };
        using Range = QPair<qint64, qint64>;
        // Successive leases of a series do not overlap: 1 to 20, then 21 to 40.
        QCOMPARE(lease("RCP-2026-", 20, 0), Range(1, 20));
        QCOMPARE(lease("RCP-2026-", 20, 0), Range(21, 40));     // no overlap
        // A floor above the counter lifts the start to floor plus one. A later, lower floor does
        // not move the counter back: 106, not 51.
        QCOMPARE(lease("RCP-2026-", 5, 100), Range(101, 105));  // the desktop holds up to 100
        QCOMPARE(lease("RCP-2026-", 5, 50), Range(106, 110));   // a lower floor does not go back
        // Each series has its own counter: CLM starts at 1 although RCP has reached 110.
        QCOMPARE(lease("CLM-2026-", 1000, 0), Range(1, 1000));  // series are apart

        // Numbers in pushed rows raise the next lease, a losing version's too.
        QCOMPARE(
            s
                ->handle(push(pushBody(
                    "desk-a",
                    R"({"contributions":[{"id":1,"receipt_number":"RCP-2026-00500","updated_at":50}],)"
                    R"("members":[{"id":1,"member_id":"KAVU-2026-0042","updated_at":5}],)"
                    R"("facilities":[{"id":9,"facility_code":"FAC-007"}],)"
                    R"("claims":[{"id":1,"claim_ref":"CLM-2026-0007"},{"id":2,"claim_ref":"BRV-2026-x1"}],)"
                    R"("audit_logs":[{"id":1,"description":"RCP-2026-99999"}]})")))
                .status,
            200);
        // The pushed receipt 500 lifts RCP past its 110, to 501.
        QCOMPARE(lease("RCP-2026-", 20, 0), Range(501, 520));
        QCOMPARE(lease("KAVU-2026-", 1, 0), Range(43, 43));
        // The pushed facility 7 is above the floor 5, so the lease starts at 8.
        QCOMPARE(lease("FAC-", 2, 5), Range(8, 9));
        // CLM had already leased up to 1000, which beats the pushed 7.
        QCOMPARE(lease("CLM-2026-", 1, 0), Range(1001, 1001));  // its own counter was higher
        // A series never leased and never seen as a number starts at 1.
        QCOMPARE(lease("BRV-2026-", 1, 0), Range(1, 1));        // not a number: not counted
        // This contribution's updated_at of 40 is older than the stored 50, so it is kept as a
        // loser.
        QCOMPARE(
            s
                ->handle(push(pushBody(
                    "desk-b",
                    R"({"contributions":[{"id":1,"receipt_number":"RCP-2026-00900","updated_at":40}]})")))
                .status,
            200);
        QCOMPARE(m_store->losers().size(), size_t(1));
        // Even the losing version's receipt 900 raises the counter, to 901.
        QCOMPARE(lease("RCP-2026-", 1, 0), Range(901, 901));
    }

    void badLeaseBodies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("reason");
        // The exact texts of the three lease field checks; each refused row must give one of them.
        const QString series = QStringLiteral("series must be 1 to 32 printable ASCII characters");
        const QString count = QStringLiteral("count must be a whole number from 1 to 1000");
        const QString floor =
            QStringLiteral("floor must be a whole number from 0 to 999999999999999999");
        auto row = [](const char* name, const QByteArray& fields, const QString& reason) {
            QTest::newRow(name) << QByteArray("{\"device_id\":\"desk-a\"," + fields + "}")
                                << reason;
        };
        row("count zero", R"("series":"RCP-2026-","count":0,"floor":0)", count);
        row("count over 1000", R"("series":"RCP-2026-","count":1001,"floor":0)", count);
        row("count missing", R"("series":"RCP-2026-","floor":0)", count);
        row("count as text", R"("series":"RCP-2026-","count":"20","floor":0)", count);
        row("series empty", R"("series":"","count":20,"floor":0)", series);
        row("series missing", R"("count":20,"floor":0)", series);
        row("series 33 characters",
            "\"series\":\"" + QByteArray(33, 'R') + "\",\"count\":20,\"floor\":0", series);
        // The series is raw UTF-8 bytes for a non-ASCII letter, which is refused as not printable
        // ASCII.
        row("series not ASCII", "\"series\":\"RCP-\xc3\xa9-\",\"count\":20,\"floor\":0", series);
        // The tab reaches the JSON parser as an escape and is refused as not printable.
        row("series with a tab", R"("series":"RCP\t-","count":20,"floor":0)", series);
        row("series a number", R"("series":7,"count":20,"floor":0)", series);
        row("floor negative", R"("series":"RCP-2026-","count":20,"floor":-1)", floor);
        row("floor a fraction", R"("series":"RCP-2026-","count":20,"floor":1.5)", floor);
        // 10^18 is one past the largest floor allowed.
        row("floor too large", R"("series":"RCP-2026-","count":20,"floor":1000000000000000000)",
            floor);
        QTest::newRow("no device_id") << QByteArray(R"({"series":"RCP-2026-","count":20})")
                                      << "device_id must be text of 1 to 200 characters";
        QTest::newRow("malformed") << QByteArray("{") << "malformed JSON";
    }
    void badLeaseBodies()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, reason);
        auto s = service(QStringLiteral("sqlite"));
        const auto r = s->handle(post("/api/sync/lease", body));
        QCOMPARE(r.status, 400);
        QCOMPARE(json(r)[QStringLiteral("error")].toString(), reason);
        // The edges themselves are good, and a refused lease moved no counter.
        const auto edge = s->handle(
            post("/api/sync/lease", "{\"device_id\":\"d\",\"series\":\"" + QByteArray(32, 'R') +
                                        "\",\"count\":1000,\"floor\":999999999999998999}"));
        QCOMPARE(edge.status, 200);
        // The first number is the floor plus one.
        QCOMPARE(json(edge)[QStringLiteral("first")].toInteger(), 999999999999999000);
        const auto fresh = s->handle(leaseRequest("RCP-2026-", 1, 0));
        // No refused lease touched RCP, so it starts at 1.
        QCOMPARE(json(fresh)[QStringLiteral("first")].toInteger(), 1);
    }

    // A tombstone is final: the row leaves pulls and the full download, its
    // stored version and every later one are kept as losers.
    void tombstones_data()
    {
        backendRows_data();
    }
    void tombstones()
    {
        QFETCH(QString, backend);
        KAVU_NEEDS_BACKEND(backend);
        auto s = service(backend);
        // Member 1 and dependants 1 and 2 take sequences 1 to 3.
        QCOMPARE(
            s
                ->handle(push(pushBody(
                    "desk-a",
                    "{\"members\":[" + member(1, 10, "A1") +
                        R"(],"dependants":[{"id":1,"member_id":1,"full_name":"D1","updated_at":10},)"
                        R"({"id":2,"member_id":1,"full_name":"D2","updated_at":10}]})")))
                .status,
            200);
        const auto before = s->handle(pull("0", "desk-b"));
        QCOMPARE(ids(before, QStringLiteral("dependants")), (QList<int>{1, 2}));
        const qint64 cursor = json(before)[QStringLiteral("cursor")].toInteger();
        // The cursor after the three stored rows.
        QCOMPARE(cursor, 3);

        m_now += 1000;
        // Dependant 1 is edited (sequence 4) and dependant 2 is deleted (sequence 5). The unknown
        // table, the scheme_settings entry and the null members entry are not named in the answer.
        const auto buried = s->handle(push(
            R"({"device_id":"desk-a","records":{"dependants":[{"id":1,"member_id":1,"full_name":"D1 edited","updated_at":20}]},)"
            R"("tombstones":{"dependants":[{"id":2,"deleted_at":1767225600}],"future_table":[{"id":2,"deleted_at":1}],)"
            R"("scheme_settings":[{"id":1,"deleted_at":1}],"members":null}})"));
        QCOMPARE(buried.status, 200);
        // Only the dependants row and tombstone are reported as settled.
        QCOMPARE(
            bodyOf(buried),
            QByteArray(R"({"synced":{"dependants":[1]},"synced_tombstones":{"dependants":[2]}})"));

        const QJsonObject expected{
            {QStringLiteral("dependants"),
             QJsonArray{QJsonObject{{QStringLiteral("id"), 2},
                                    {QStringLiteral("deleted_at"), 1767225600}}}}};
        // The deleted dependant leaves the full download, and its tombstone is served with the
        // deleted_at as sent.
        const auto all = s->handle(full());
        QCOMPARE(ids(all, QStringLiteral("dependants")), QList<int>{1});
        QCOMPARE(json(all)[QStringLiteral("tombstones")].toObject(), expected);
        // 5 is the tombstone's sequence, the highest so far.
        QCOMPARE(json(all)[QStringLiteral("cursor")].toInteger(), 5);
        // From cursor 3 the pull has both the edit and the tombstone.
        const auto pulled = s->handle(pull(std::to_string(cursor), "desk-b"));
        QCOMPARE(json(pulled)[QStringLiteral("tombstones")].toObject(), expected);
        QCOMPARE(ids(pulled, QStringLiteral("dependants")), QList<int>{1});
        // Half a second after the receipt is still within the pull's five-minute look-back.
        QCOMPARE(
            json(s->handle(pull("2026-03-05T09:07:00.500", "desk-b")))[QStringLiteral("tombstones")]
                .toObject(),
            expected);
        // Not the sender's own, and not before it was received.
        QCOMPARE(json(s->handle(pull("0", "desk-a")))[QStringLiteral("tombstones")].toObject(),
                 QJsonObject());
        // A since beyond the look-back window gets no tombstones.
        QCOMPARE(
            json(s->handle(pull("2026-03-05T09:20:00.000", "desk-b")))[QStringLiteral("tombstones")]
                .toObject(),
            QJsonObject());

        // A later version of the deleted row, and the same tombstone again: settled, not served.
        m_now += 1000;
        // desk-b sends a later updated_at for the deleted row and repeats the tombstone with
        // another deleted_at.
        const auto late = s->handle(push(
            R"({"device_id":"desk-b","records":{"dependants":[{"id":2,"member_id":1,"full_name":"D2 by B","updated_at":99}]},)"
            R"("tombstones":{"dependants":[{"id":2,"deleted_at":1767229999}]}})",
            "desk-b"));
        // The row is settled and named as lost. The repeated tombstone is settled too but does not
        // replace the first: expected keeps the first deleted_at.
        QCOMPARE(
            bodyOf(late),
            QByteArray(R"({"synced":{"dependants":[2]},"synced_tombstones":{"dependants":[2]},)"
                       R"("lost":{"dependants":[2]}})"));
        const auto after = s->handle(full());
        QCOMPARE(ids(after, QStringLiteral("dependants")), QList<int>{1});
        QCOMPARE(json(after)[QStringLiteral("tombstones")].toObject(), expected);
        // The deleted row stays out of pulls and downloads, whatever its updated_at.
        QCOMPARE(ids(s->handle(pull("0", "desk-a")), QStringLiteral("dependants")), QList<int>{});

        // Two losers in receive order: the version stored before the tombstone (desk-a's D2), then
        // desk-b's later edit.
        const auto losers = m_store->losers();
        QCOMPARE(losers.size(), size_t(2));
        QCOMPARE(losers[0].table, std::string("dependants"));
        QCOMPARE(losers[0].key, std::string("2"));
        QVERIFY(losers[0].body.find("\"D2\"") != std::string::npos);
        QCOMPARE(losers[0].device, std::string("desk-a"));
        QVERIFY(losers[1].body.find("\"D2 by B\"") != std::string::npos);
        QCOMPARE(losers[1].device, std::string("desk-b"));
    }

    void badTombstones_data()
    {
        // The tombstones value is put after a valid claims row, so its refusal must also stop that
        // row.
        QTest::addColumn<QByteArray>("tombstones");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not an object") << QByteArray("[]") << "tombstones must be an object";
        QTest::newRow("table not an array")
            << QByteArray(R"({"claims":{"id":1}})") << "tombstones.claims must be an array";
        QTest::newRow("entry not an object")
            << QByteArray(R"({"claims":[5]})") << "tombstones.claims entry 0 must be an object";
        // Entry 1 is named because entry 0 is valid; the id must be a JSON integer.
        QTest::newRow("id as text")
            << QByteArray(R"({"claims":[{"id":1,"deleted_at":1},{"id":"2","deleted_at":1}]})")
            << "tombstones.claims entry 1: id must be an integer";
        QTest::newRow("id missing") << QByteArray(R"({"claims":[{"deleted_at":1}]})")
                                    << "tombstones.claims entry 0: id must be an integer";
        // deleted_at is required and must be an integer.
        QTest::newRow("deleted_at missing")
            << QByteArray(R"({"claims":[{"id":1}]})")
            << "tombstones.claims entry 0: deleted_at must be an integer";
    }
    void badTombstones()
    {
        QFETCH(QByteArray, tombstones);
        QFETCH(QString, reason);
        auto s = service(QStringLiteral("sqlite"));
        const auto r = s->handle(push(
            R"({"device_id":"desk-a","records":{"claims":[{"id":1,"claim_ref":"CLM-2026-0001"}]},"tombstones":)" +
            tombstones + "}"));
        QCOMPARE(r.status, 400);
        QCOMPARE(json(r)[QStringLiteral("error")].toString(), reason);
        // A refused push stores nothing, not even the valid claim.
        QCOMPARE(bodyOf(s->handle(full())),
                 QByteArray(R"({"records":{},"cursor":0,"tombstones":{}})"));
    }

    // The previous wire form, for trying desktops against an old server.
    void wireFormOne()
    {
        // Wire form 1 over a new SQLite store.
        auto s = service(QStringLiteral("sqlite"), 1);
        // chopped(1) removes the body's closing brace so a tombstones field can be appended.
        const auto pushed = s->handle(
            push(pushBody("desk-a", "{\"members\":[" + member(1, 10, "A1") + "]}").chopped(1) +
                 R"(,"tombstones":{"members":[{"id":1,"deleted_at":5}]}})"));
        QCOMPARE(pushed.status, 200);
        // Form 1 does not act on tombstones and does not name them in its answer.
        QCOMPARE(bodyOf(pushed),
                 QByteArray(R"({"synced":{"members":[1]}})"));
        const QByteArray row =
            R"({"id":1,"member_id":"KAVU-2026-0001","full_name":"A1","updated_at":10,"synced_at":null})";
        // Form 1 answers hold only records, with no cursor and no tombstones, and the tombstoned
        // member is still served.
        QCOMPARE(bodyOf(s->handle(full())),
                 "{\"records\":{\"members\":[" + row + "]}}");
        QCOMPARE(bodyOf(s->handle(pull("2000-01-01T00:00:00Z", "desk-b"))),
                 "{\"records\":{\"members\":[" + row + "]}}");
        // Form 1 takes since only as a date and time; the cursor "0" is refused.
        const auto byCursor = s->handle(pull("0", "desk-b"));
        QCOMPARE(byCursor.status, 400);
        QVERIFY(json(byCursor)[QStringLiteral("error")].toString().startsWith(
            QLatin1String("since is not a date and time")));
        // A column-aware push's fields are unknown to it, unchecked: an older
        // row loses whole whatever it says it changed.
        const auto older = s->handle(push(
            R"({"device_id":"desk-b","base":"unread","changed":{"members":{"1":{"columns":["full_name"]}}},)"
            R"("records":{"members":[{"id":1,"full_name":"B1","updated_at":5}]}})",
            "desk-b"));
        QCOMPARE(older.status, 200);
        QCOMPARE(bodyOf(older),
                 QByteArray(R"({"synced":{"members":[1]}})"));
        QCOMPARE(names(s->handle(full()), QStringLiteral("members")), QStringList{"A1"});
        // Device numbers and leases do not exist in form 1: both answer 404 not found.
        for (const auto& request :
             {deviceRequest("desk-a", "5"), leaseRequest("RCP-2026-", 1, 0)}) {
            const auto refused = s->handle(request);
            QCOMPARE(refused.status, 404);
            QCOMPARE(bodyOf(refused),
                     QByteArray(R"({"error":"not found"})"));
        }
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
        // The store is used directly, with no service or clock.
        auto store = openStorage(backend);
        auto version = [](const char* key, const char* body, int64_t updatedAt, const char* device,
                          int64_t receivedAtMs) {
            RowVersion v;
            v.table = "members";
            v.key = key;
            v.body = body;
            v.updatedAt = updatedAt;
            v.device = device;
            v.receivedAtMs = receivedAtMs;
            return v;
        };
        // Rows 1 and 2 are stored together, then row 1 alone replaced by desk-b's version.
        store->store({version("1", R"({"id":1})", 10, "desk-a", 1),
                      version("2", R"({"id":2})", 10, "desk-a", 1)});
        store->store({version("1", R"({"id":1,"x":1})", 11, "desk-b", 2)});
        const auto rows = store->all().rows;
        QCOMPARE(rows.size(), size_t(2));
        // all() lists rows by sequence: the replaced row 1 took a new number above row 2's and so
        // comes last.
        QCOMPARE(rows[0].key, std::string("2"));
        QCOMPARE(rows[1].key, std::string("1"));
        QVERIFY(rows[0].seq < rows[1].seq);
        // The new version's device and receive time replace the old ones.
        QCOMPARE(rows[1].device, std::string("desk-b"));
        QCOMPARE(rows[1].receivedAtMs, int64_t(2));
    }

    // Member 7 stored by desk-0 (sequence 1), then changed by desk-a and by a
    // second desktop (desk-b unless said), in that order. The server decides
    // column by column: changes to different columns are both kept, and a
    // column changed on both since their base goes to the later updated_at.
    void columnMerge_data()
    {
        // Each row is two changes to member 7 (see memberChange), the merged columns expected, and
        // who should hear of losing.
        addBackendColumn();
        QTest::addColumn<QByteArray>("first");     // desk-a's change (see memberChange)
        QTest::addColumn<QByteArray>("second");    // the second desktop's change
        QTest::addColumn<QByteArray>("expected");  // columns of the merged row
        QTest::addColumn<QStringList>("losers");   // devices of the kept losing versions
        QTest::addColumn<bool>("secondLost");      // the second answer names member 7 as lost
        QTest::addColumn<QString>("told");         // the device whose pull has a lost version
        QTest::addColumn<bool>("pulledBack");      // the second desktop pulls the merged row back
        // desk-a changes phone at updated_at 200 on top of sequence 1, desk-0's stored row.
        // Several rows reuse it as the first change.
        const QByteArray phoneA = R"({"set":{"phone":"0772111111"},"at":200,"base":1})";
        for (const auto& b : backends()) {
            auto row = [&](const char* name) -> QTestData& {
                // Each row is named after its backend and begins with the backend column; the test
                // name follows.
                return QTest::newRow(qPrintable(b + QStringLiteral(": ") + name)) << b;
            };
            // A phone change and a payment touch different columns, so both are kept. updated_at
            // becomes the later 200, and nobody loses.
            row("different columns, one by a payment")
                << phoneA
                << QByteArray(R"({"set":{"total_paid":700},"inc":{"c-31":200},"at":150,"base":1})")
                << QByteArray(R"({"phone":"0772111111","total_paid":700,"updated_at":200})")
                << QStringList() << false << QString() << true;
            row("different columns, the second write older")
                << QByteArray(R"({"set":{"phone":"0772111111"},"at":300,"base":1})")
                << QByteArray(R"({"set":{"full_name":"Amina B"},"at":200,"base":1})")
                << QByteArray(R"({"phone":"0772111111","full_name":"Amina B","updated_at":300})")
                << QStringList() << false << QString() << true;
            // Both change phone since base 1. desk-b's 300 beats desk-a's 200, and desk-a's
            // version is kept as a loser and told in its pull.
            row("same column, the later write second")
                << phoneA << QByteArray(R"({"set":{"phone":"0772222222"},"at":300,"base":1})")
                << QByteArray(R"({"phone":"0772222222","updated_at":300})") << QStringList{"desk-a"}
                << false << "desk-a" << false;
            // Here desk-b's 200 is older than desk-a's 300, so desk-b's answer names member 7 as
            // lost.
            row("same column, the later write first")
                << QByteArray(R"({"set":{"phone":"0772111111"},"at":300,"base":1})")
                << QByteArray(R"({"set":{"phone":"0772222222"},"at":200,"base":1})")
                << QByteArray(R"({"phone":"0772111111","updated_at":300})") << QStringList{"desk-b"}
                << true << QString() << true;
            // Equal times on the same column: the later push wins.
            row("same column, same time: the later push wins")
                << phoneA << QByteArray(R"({"set":{"phone":"0772222222"},"at":200,"base":1})")
                << QByteArray(R"({"phone":"0772222222","updated_at":200})") << QStringList{"desk-a"}
                << false << "desk-a" << false;
            row("same column, no time sent: the later push wins")
                << phoneA << QByteArray(R"({"set":{"phone":"0772222222"},"at":null,"base":1})")
                << QByteArray(R"({"phone":"0772222222","updated_at":200})") << QStringList{"desk-a"}
                << false << "desk-a" << true;
            // desk-b's base 2 covers desk-a's write at sequence 2, so there is no conflict.
            // desk-b's phone is taken though its time is older, and updated_at stays at the
            // greater 300.
            row("the base covers the other write: no conflict, whatever the times")
                << QByteArray(R"({"set":{"phone":"0772111111"},"at":300,"base":1})")
                << QByteArray(R"({"set":{"phone":"0772222222"},"at":200,"base":2})")
                << QByteArray(R"({"phone":"0772222222","updated_at":300})") << QStringList()
                << false << QString() << true;
            // The row's own base 1 is used instead of the top-level 2, so desk-a's write counts as
            // concurrent. The later time wins.
            row("the row's own base is older than the top-level one")
                << QByteArray(R"({"set":{"phone":"0772111111"},"at":300,"base":1})")
                << QByteArray(R"({"set":{"phone":"0772222222"},"at":200,"base":2,"entry_base":1})")
                << QByteArray(R"({"phone":"0772111111","updated_at":300})") << QStringList{"desk-b"}
                << true << QString() << true;
            // With no base, desk-a's write counts as concurrent, and its later 300 wins.
            row("no base at all counts every other device's write")
                << QByteArray(R"({"set":{"phone":"0772111111"},"at":300,"base":1})")
                << QByteArray(R"({"set":{"phone":"0772222222"},"at":200})")
                << QByteArray(R"({"phone":"0772111111","updated_at":300})") << QStringList{"desk-b"}
                << true << QString() << true;
            // A device's later write does not conflict with its own earlier one, so its new phone
            // is taken despite the older time.
            row("the same device again: no conflict")
                << QByteArray(R"({"set":{"phone":"0772111111"},"at":300,"base":1})")
                << QByteArray(
                       R"({"set":{"phone":"0772222222"},"at":200,"base":1,"device":"desk-a"})")
                << QByteArray(R"({"phone":"0772222222","updated_at":300})") << QStringList()
                << false << QString() << true;
            // Both payments are added: 500 + 200 + 100 = 800. Neither absolute total_paid, 700 or
            // 600, is taken.
            row("two payments on two desktops")
                << QByteArray(R"({"set":{"total_paid":700},"inc":{"c-31":200},"at":200,"base":1})")
                << QByteArray(R"({"set":{"total_paid":600},"inc":{"c-32":100},"at":300,"base":1})")
                << QByteArray(R"({"total_paid":800,"updated_at":300})") << QStringList() << false
                << QString() << true;
            // desk-b sends the phone value desk-a already stored. That is no change and no
            // conflict, and its full_name change is kept.
            row("a column equal to the stored one is no change")
                << phoneA
                << QByteArray(
                       R"({"set":{"phone":"0772111111","full_name":"Amina B"},"at":150,"base":1})")
                << QByteArray(R"({"phone":"0772111111","full_name":"Amina B","updated_at":200})")
                << QStringList() << false << QString() << true;
            // A whole row of the earlier form that is older loses as a whole, even its full_name
            // change, which no one else touched.
            row("earlier form: an older whole row loses whole")
                << QByteArray(R"({"set":{"phone":"0772111111"},"at":300,"base":1})")
                << QByteArray(R"({"set":{"full_name":"Amina B"},"at":200,"earlier":true})")
                << QByteArray(R"({"phone":"0772111111","full_name":"Amina","updated_at":300})")
                << QStringList{"desk-b"} << true << QString() << true;
            // A newer whole row of the earlier form replaces every column, including desk-a's
            // phone, which goes back to the value in desk-b's row.
            row("earlier form: a newer whole row replaces every column")
                << phoneA
                << QByteArray(R"({"set":{"full_name":"Amina B"},"at":300,"earlier":true})")
                << QByteArray(R"({"phone":"0772000001","full_name":"Amina B","updated_at":300})")
                << QStringList() << false << QString() << false;
        }
    }
    void columnMerge()
    {
        QFETCH(QString, backend);
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        QFETCH(QByteArray, expected);
        QFETCH(QStringList, losers);
        QFETCH(bool, secondLost);
        QFETCH(QString, told);
        QFETCH(bool, pulledBack);
        KAVU_NEEDS_BACKEND(backend);
        auto s = service(backend);
        // desk-0 stores member 7 as sequence 1, the base most changes name.
        QCOMPARE(s->handle(push(pushBody("desk-0", "{\"members\":[" + compact(member7()) + "]}"),
                                "desk-0"))
                     .status,
                 200);
        const QJsonObject secondChange = object(second);
        // Usually desk-b; a row may name another sender.
        const QString secondDevice =
            secondChange[QStringLiteral("device")].toString(QStringLiteral("desk-b"));

        m_now += 1000;
        // desk-a's change alone always settles without loss.
        const auto a = s->handle(push(memberChange("desk-a", object(first)), "desk-a"));
        QCOMPARE(a.status, 200);
        QCOMPARE(bodyOf(a), QByteArray(R"({"synced":{"members":[7]}})"));
        // The row as stored after desk-a, used below to check a loser kept under desk-a's name.
        const QJsonObject afterA = storedRow(s->handle(full()), QStringLiteral("members"), 7);

        m_now += 1000;
        const QByteArray secondBody = memberChange(secondDevice.toUtf8(), secondChange);
        const auto b = s->handle(push(secondBody, secondDevice.toStdString()));
        QCOMPARE(b.status, 200);
        // lost is present only when desk-b's own version lost.
        QCOMPARE(
            json(b)[QStringLiteral("lost")].toObject(),
            (secondLost ? QJsonObject{{QStringLiteral("members"), QJsonArray{7}}} : QJsonObject()));

        const QJsonObject merged = storedRow(s->handle(full()), QStringLiteral("members"), 7);
        const QJsonObject want = object(expected);
        // Only the columns listed in the row are checked; the other columns are free.
        for (auto it = want.begin(); it != want.end(); ++it)
            QCOMPARE(merged[it.key()], it.value());

        // Each losing version is kept whole, under the device that wrote it.
        const QJsonObject secondRow =
            object(secondBody)[QStringLiteral("records")][QStringLiteral("members")][0].toObject();
        QStringList loserDevices;
        // A loser from desk-a must equal the stored row after its push. Any other loser must be
        // the second pushed row without origin_device.
        for (const auto& loser : m_store->losers()) {
            loserDevices << QString::fromStdString(loser.device);
            QCOMPARE(loser.key, std::string("7"));
            QJsonObject version = secondRow;
            version.remove(QStringLiteral("origin_device"));
            QCOMPARE(object(QByteArray::fromStdString(loser.body)),
                     loser.device == "desk-a" ? afterA : version);
        }
        QCOMPARE(loserDevices, losers);

        // A desktop whose stored value was replaced hears of it in its next
        // pull, by cursor or by time, and not in a pull from after it.
        for (const QString& device : {QStringLiteral("desk-a"), QStringLiteral("desk-b")}) {
            const QJsonObject expectedLost =
                device == told ? QJsonObject{{QStringLiteral("members"), QJsonArray{afterA}}}
                               : QJsonObject();
            // Both forms of since are tried.
            for (const std::string since : {"1", "2026-03-05T09:07:00.000"}) {
                const auto pulled = s->handle(pull(since, device.toStdString()));
                QCOMPARE(json(pulled)[QStringLiteral("lost_versions")].toObject(), expectedLost);
            }
            for (const std::string since : {"100", "2026-03-05T09:20:00.000"}) {
                const auto later = s->handle(pull(since, device.toStdString()));
                QVERIFY(!json(later).contains(QStringLiteral("lost_versions")));
            }
        }
        // The full download names no device, so it carries no lost versions.
        QVERIFY(!json(s->handle(full())).contains(QStringLiteral("lost_versions")));
        // A merged row that is not the one pushed goes back to its pusher too.
        QCOMPARE(ids(s->handle(pull("2", secondDevice.toStdString())), QStringLiteral("members")),
                 pulledBack ? QList<int>{7} : QList<int>{});
    }

    // A row stored whole by a push of the earlier form was set whole by that
    // push: what the server knew of its columns' writers goes. Here desk-0's
    // later change of full_name is concurrent with desk-b's whole row (not
    // with desk-0's own first write) and older, so it loses.
    void wholeRowReplacesTheColumnRecord_data()
    {
        backendRows_data();
    }
    void wholeRowReplacesTheColumnRecord()
    {
        QFETCH(QString, backend);
        KAVU_NEEDS_BACKEND(backend);
        auto s = service(backend);
        // The order matters: desk-0 stores the row at sequence 1. desk-a changes phone (2). desk-b
        // replaces the whole row at 300 (3). desk-0 then changes full_name at 250 with base 1.
        const std::vector<std::pair<QByteArray, QByteArray>> pushes = {
            {"desk-0", R"({"earlier":true})"},
            {"desk-a", R"({"set":{"phone":"0772111111"},"at":200,"base":1})"},
            {"desk-b", R"({"set":{"phone":"0772222222"},"at":300,"earlier":true})"},
            {"desk-0", R"({"set":{"full_name":"Amina 0"},"at":250,"base":1})"},
        };
        Response last;
        for (const auto& [device, change] : pushes) {
            // One second between pushes gives each a distinct receive time.
            m_now += 1000;
            last = s->handle(push(memberChange(device, object(change)), device.toStdString()));
            QCOMPARE(last.status, 200);
        }
        // The last push, desk-0's, loses.
        QCOMPARE(json(last)[QStringLiteral("lost")].toObject(),
                 (QJsonObject{{QStringLiteral("members"), QJsonArray{7}}}));
        QCOMPARE(
            storedRow(s->handle(full()), QStringLiteral("members"), 7)[QStringLiteral("full_name")],
            QJsonValue(QStringLiteral("Amina")));
    }

    // Payments travel as increments of total_paid: each key counts once,
    // however often a push is sent, and the absolute value is not taken.
    void increments_data()
    {
        addBackendColumn();
        // An empty stored value means desk-0 pushes nothing and desk-b's first push creates the
        // row.
        QTest::addColumn<QByteArray>("stored");      // total_paid stored by desk-0; empty: no row
        QTest::addColumn<QByteArrayList>("pushes");  // desk-b's changes (see memberChange)
        // Compared as text, so 700.0 and 700 count as different.
        QTest::addColumn<QByteArray>("expected");    // total_paid as stored, to the letter
        // A payment of 200 under key c-31, with total_paid set to 700 and base 1.
        const QByteArray pay200 =
            R"({"set":{"total_paid":700},"inc":{"c-31":200},"at":200,"base":1})";
        for (const auto& b : backends()) {
            auto row = [&](const char* name) -> QTestData& {
                return QTest::newRow(qPrintable(b + QStringLiteral(": ") + name)) << b;
            };
            // 500 plus the 200 gives 700. Sending the same push twice still gives 700, since key
            // c-31 counts once.
            row("one payment") << QByteArray("500") << QByteArrayList{pay200} << QByteArray("700");
            row("the same push sent twice")
                << QByteArray("500") << QByteArrayList{pay200, pay200} << QByteArray("700");
            // A new row is stored with its sent 700 and its key recorded, so the repeat adds
            // nothing.
            row("a row new to the server, sent twice")
                << QByteArray() << QByteArrayList{pay200, pay200} << QByteArray("700");
            // c-31 is already recorded, so only c-32's 50 is added: 700 + 50 = 750.
            row("a row new to the server, then one more payment")
                << QByteArray()
                << QByteArrayList{pay200,
                                  R"({"set":{"total_paid":750},"inc":{"c-31":200,"c-32":50},"at":300})"}
                << QByteArray("750");
            // Two keys in one push both add: 500 + 200 + 50 = 750.
            row("two payments in one push")
                << QByteArray("500")
                << QByteArrayList{R"({"set":{"total_paid":750},"inc":{"c-31":200,"c-32":50},"at":200})"}
                << QByteArray("750");
            // The sent total of 9999 is ignored, and only the delta counts: 500 + 200 = 700.
            row("the absolute value is not taken")
                << QByteArray("500")
                << QByteArrayList{R"({"set":{"total_paid":9999},"inc":{"c-31":200},"at":200})"}
                << QByteArray("700");
            // 500.5 + 200.25 = 700.75.
            row("fractions") << QByteArray("500.5")
                             << QByteArrayList{R"({"inc":{"c-31":200.25},"at":200})"}
                             << QByteArray("700.75");
            row("a whole amount and a fraction")
                << QByteArray("500") << QByteArrayList{R"({"inc":{"c-31":0.5},"at":200})"}
                << QByteArray("500.5");
            // A stored 500.0 plus 200 keeps its decimal form, 700.0.
            row("a stored real stays real")
                << QByteArray("500.0") << QByteArrayList{R"({"inc":{"c-31":200},"at":200})"}
                << QByteArray("700.0");
            // A negative delta subtracts: 500 - 200 = 300.
            row("a refund") << QByteArray("500")
                            << QByteArrayList{R"({"inc":{"c-31":-200},"at":200})"}
                            << QByteArray("300");
            // The largest delta allowed, 1e15, added to 500.
            row("the largest addition")
                << QByteArray("500")
                << QByteArrayList{R"({"inc":{"c-31":1000000000000000},"at":200})"}
                << QByteArray("1000000000000500");
        }
    }
    void increments()
    {
        QFETCH(QString, backend);
        QFETCH(QByteArray, stored);
        QFETCH(QByteArrayList, pushes);
        QFETCH(QByteArray, expected);
        KAVU_NEEDS_BACKEND(backend);
        auto s = service(backend);
        // The compact member 7 text carries total_paid 500 and is edited as text, so the stored
        // form is exactly the row's.
        QByteArray storedRow7 = compact(member7());
        if (!stored.isEmpty()) {
            // The replacement keeps the text form of the stored value, such as 500.5 or 500.0.
            storedRow7.replace("\"total_paid\":500", "\"total_paid\":" + stored);
            QCOMPARE(
                s->handle(push(pushBody("desk-0", "{\"members\":[" + storedRow7 + "]}"), "desk-0"))
                    .status,
                200);
        }
        for (const auto& change : pushes) {
            m_now += 1000;
            // Every push is desk-b's and must be taken, with no lost versions.
            const auto r = s->handle(push(memberChange("desk-b", object(change)), "desk-b"));
            QCOMPARE(r.status, 200);
            QVERIFY(!json(r).contains(QStringLiteral("lost")));
        }
        const QByteArray all = bodyOf(s->handle(full()));
        // The comma after the value makes the match exact, so 700 does not match 700.0 or 7000.
        QVERIFY2(all.contains("\"total_paid\":" + expected + ","), all.constData());
        // Increments never create losers in these rows.
        QCOMPARE(m_store->losers().size(), size_t(0));
    }

    // The merged row keeps the stored row's key order, and a column it did
    // not have takes its place in the table's order.
    void mergedRowKeepsItsKeyOrder_data()
    {
        backendRows_data();
    }
    void mergedRowKeepsItsKeyOrder()
    {
        QFETCH(QString, backend);
        KAVU_NEEDS_BACKEND(backend);
        auto s = service(backend);
        // The stored row has no phone column.
        QCOMPARE(s->handle(push(pushBody("desk-0", R"({"members":[{"id":7,"full_name":"Amina",)"
                                                   R"("updated_at":100,"synced_at":null}]})"),
                                "desk-0"))
                     .status,
                 200);
        // desk-a sends base 1 and adds phone; the row's keys follow the table's column order.
        QCOMPARE(s->handle(push(R"({"device_id":"desk-a","base":1,"records":{"members":[)"
                                R"({"id":7,"full_name":"Amina","phone":"0772111111",)"
                                R"("updated_at":200,"synced_at":null}]}})",
                                "desk-a"))
                     .status,
                 200);
        // The stored key order is kept, and the new phone is placed in the table's order, between
        // full_name and updated_at. The cursor is 2 after two stored versions.
        QCOMPARE(bodyOf(s->handle(full())),
                 QByteArray(R"({"records":{"members":[{"id":7,"full_name":"Amina",)"
                            R"("phone":"0772111111","updated_at":200,"synced_at":null}]},)"
                            R"("cursor":2,"tombstones":{}})"));
    }

    // Only dependants are ever deleted on a desktop; a tombstone for any
    // other table is refused and named, and the rest of the push is stored.
    void refusedTombstones_data()
    {
        backendRows_data();
    }
    void refusedTombstones()
    {
        QFETCH(QString, backend);
        KAVU_NEEDS_BACKEND(backend);
        auto s = service(backend);
        // Member 1, dependant 2 and claim 5 are stored first.
        QCOMPARE(s->handle(push(pushBody("desk-a", "{\"members\":[" + member(1, 10, "A1") +
                                                       R"(],"dependants":[{"id":2,"member_id":1}],)"
                                                       R"("claims":[{"id":5,"member_id":1}]})")))
                     .status,
                 200);
        // Tombstones for a member, a dependant and two claims, claim 6 never stored, come with a
        // new facility row.
        const auto r = s->handle(push(
            R"({"device_id":"desk-a","records":{"facilities":[{"id":9,"name":"HC"}]},)"
            R"("tombstones":{"members":[{"id":1,"deleted_at":50}],"dependants":[{"id":2,"deleted_at":50}],)"
            R"("claims":[{"id":5,"deleted_at":50},{"id":6,"deleted_at":50}]}})"));
        QCOMPARE(r.status, 200);
        // Only the dependant's tombstone is taken. The others are named as refused, claim 6 too,
        // and the facility row is stored all the same.
        QCOMPARE(
            bodyOf(r),
            QByteArray(R"({"synced":{"facilities":[9]},"synced_tombstones":{"dependants":[2]},)"
                       R"("refused_tombstones":{"members":[1],"claims":[5,6]}})"));
        const auto all = s->handle(full());
        QCOMPARE(ids(all, QStringLiteral("members")), QList<int>{1});
        QCOMPARE(ids(all, QStringLiteral("claims")), QList<int>{5});
        QCOMPARE(ids(all, QStringLiteral("facilities")), QList<int>{9});
        // The dependant is gone and the refused rows remain.
        QCOMPARE(ids(all, QStringLiteral("dependants")), QList<int>{});
        QCOMPARE(json(all)[QStringLiteral("tombstones")].toObject().keys(),
                 QStringList{"dependants"});
    }

    // A store made before column merges (no column record, none of the new
    // tables, a device number above 2^53's reach) is opened and works on.
    void olderStoreKeepsWorking_data()
    {
        backendRows_data();
    }
    void olderStoreKeepsWorking()
    {
        QFETCH(QString, backend);
        KAVU_NEEDS_BACKEND(backend);
        auto s = service(backend);
        // Kept before the store is released, so rawSql and openStorage reach the same store.
        const QString name = m_lastDatabase;
        QCOMPARE(s->handle(push(pushBody("desk-0", "{\"members\":[" + compact(member7()) + "]}"),
                                "desk-0"))
                     .status,
                 200);
        // desk-old is registered with number 7 before the store is made old.
        QCOMPARE(s->handle(deviceRequest("desk-old", "7")).status, 200);
        // The service and the store are released before raw SQL touches the database.
        s.reset();
        m_store.reset();
        // On PostgreSQL the store's tables carry a kavu_ prefix.
        const QString prefix =
            backend == QLatin1String("postgresql") ? QStringLiteral("kavu_") : QString();
        // The column record and three tables are removed, and every device number is set to
        // 2147483647: the shape of a store made before column merges.
        rawSql(backend, name,
               QStringLiteral("ALTER TABLE %1sync_rows DROP COLUMN column_meta;"
                              " DROP TABLE %1sync_increments; DROP TABLE %1sync_lost_versions;"
                              " DROP TABLE %1retired_device_numbers;"
                              " UPDATE %1devices SET number = 2147483647")
                   .arg(prefix));
        // rawSql's checks return only from the helper, so a failure is caught here before the
        // store is reopened.
        if (QTest::currentTestFailed())
            return;

        // Opening the old store again must bring it up to use without refusing.
        m_store = openStorage(backend, name);
        s = serviceOverStore();
        m_now += 1000;
        // desk-0's write is after base 0 and older: desk-a's later phone wins and desk-0 is told.
        QCOMPARE(s->handle(push(memberChange(
                                    "desk-a",
                                    object(R"({"set":{"phone":"0772111111"},"at":200,"base":0})")),
                                "desk-a"))
                     .status,
                 200);
        QCOMPARE(
            storedRow(s->handle(full()), QStringLiteral("members"), 7)[QStringLiteral("phone")],
            QJsonValue(QStringLiteral("0772111111")));
        // desk-0 hears of its lost version, which is member 7 as first stored, in its next pull.
        QCOMPARE(json(s->handle(pull("0", "desk-0")))[QStringLiteral("lost_versions")].toObject(),
                 (QJsonObject{{QStringLiteral("members"), QJsonArray{member7()}}}));
        // Its number is beyond use: it gets the lowest free one.
        const auto again = s->handle(deviceRequest("desk-old", "null"));
        // desk-old's number of 2147483647 is beyond use, so it gets the lowest free number.
        QCOMPARE(json(again)[QStringLiteral("device_number")].toInteger(), 1);
    }
};

// The test runs without a GUI application object.
QTEST_GUILESS_MAIN(TstServerService)
#include "tst_server_service.moc"
