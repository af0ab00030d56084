// Measures the members feature at 100,000 members against bare SQLite in the
// same run, and prints each figure with its baseline and their ratio.
//   kavu_bench [members]      (default 100000; runs offscreen)
//   kavu_bench sync [rows]    only the sync figures (default 100000 pulled rows)
//   kavu_bench server-merge [rows]  only the backup server's cost of storing a
//                             pushed row, whole against column-aware (default 20000)
#include "core/app_state.h"
#include "core/claims/claim_list.h"
#include "core/claims/claim_queries.h"
#include "core/claims/claim_validation.h"
#include "core/claims/claims_state.h"
#include "core/contributions/contribution_list.h"
#include "core/contributions/contribution_queries.h"
#include "core/contributions/contributions_state.h"
#include "core/dashboard/dashboard_state.h"
#include "core/database/db_worker.h"
#include "core/database/local_backup.h"
#include "core/database/sqlite.h"
#include "core/members/member_list.h"
#include "core/members/member_queries.h"
#include "core/members/members_state.h"
#include "core/pool.h"
#include "core/reports/report_reader.h"
#include "core/sync/sync_queries.h"
#include "ui/claims/claims_screen.h"
#include "ui/components/app_text_box.h"
#include "ui/contributions/contributions_screen.h"
#include "ui/contributions/payments_table_model.h"
#include "ui/members/members_screen.h"
#include "ui/members/members_table_model.h"
#include "ui/theme/app_theme.h"

#include "bench_fill.h"
#include "bench_modes.h"

#include "storage.h"
#include "sync_service.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <sqlite3.h>
#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace kavu;
using namespace kavu::bench;

namespace {

// Takes the vector by value, so sorting leaves the caller's copy untouched. For an even size it
// returns the upper middle: four values give index 2, the third smallest. The vector must not be
// empty.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Wall-clock milliseconds with fractional part, from the timer's nanosecond count.
double timeMs(const std::function<void()>& work)
{
    QElapsedTimer t;
    t.start();
    work();
    return double(t.nsecsElapsed()) / 1e6;
}

// The baseline of a list: five reads of every column of every row of `table`
// through the bare C API, each on a fresh read-only connection.
std::vector<double> cApiReadsOfAll(const QString& path, const char* table)
{
    // The open and prepare sit inside each timed run, so the baseline pays a cold connection's
    // cost as a freshly opened list does.
    const QByteArray sql = QByteArray("SELECT * FROM ") + table;
    std::vector<double> times;
    for (int i = 0; i < 5; ++i) {
        times.push_back(timeMs([&] {
            sqlite3* db = nullptr;
            sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr);
            qint64 sink = 0;
            // Summing sizes and integers makes the loop use every value. Text is counted by byte
            // size without copying it, and any other type by its integer value, where null reads
            // as 0. The sink == 42 test keeps the sum from being unused.
            while (sqlite3_step(st) == SQLITE_ROW) {
                for (int c = 0; c < sqlite3_column_count(st); ++c) {
                    if (sqlite3_column_type(st, c) == SQLITE_TEXT)
                        sink += sqlite3_column_bytes(st, c);
                    else
                        sink += sqlite3_column_int64(st, c);
                }
            }
            sqlite3_finalize(st);
            sqlite3_close(db);
            if (sink == 42)
                std::puts("");
        }));
    }
    return times;
}

// The ratio is ours / baseline: 30 ms against 12 ms prints 2.50. A baseline of zero or less prints
// 0.
void report(const char* what, double ours, double baseline, const char* baselineName)
{
    std::printf("%-34s %10.2f ms   %-28s %10.2f ms   ratio %6.2f\n", what, ours, baselineName,
                baseline, baseline > 0 ? ours / baseline : 0.0);
}

// Sleeps until the next event arrives and handles it. A loop that polled
// instead would take a core from the database thread, which on a machine of two
// (hyper-threaded) cores slows the very read being measured.
void waitForEvents()
{
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Waits until `view` has painted at least once after `since`.
class PaintProbe : public QObject {
public:
    bool painted = false;
    // Never consumes the event, so the view paints as usual. The flag stays true until the caller
    // clears it, which callers do before each measured paint.
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

// ---- the sync exchange ----------------------------------------------------------------
// `count` audit entries in the pulled row form, as the server sends them.
QByteArray pulledAuditBody(int count, qint64 firstId)
{
    // Builds the JSON text by hand. Ids run from firstId upward and timestamps rise one second per
    // row. Each row's description carries its index, so no two rows are identical.
    QByteArray body = "{\"records\":{\"audit_logs\":[";
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            body += ',';
        body += "{\"id\":" + QByteArray::number(firstId + i) +
                ",\"user_id\":\"Officer One\",\"action\":\"PAYMENT\",\"module\":\"contributions\","
                "\"description\":\"Recorded payment RCP-2026-" +
                QByteArray::number(i) + " of 45000 for KAVU-2026-0001\",\"created_at\":" +
                QByteArray::number(1767225600 + i) +
                ",\"updated_at\":" + QByteArray::number(1767225600 + i) + ",\"synced_at\":null}";
    }
    body += "]}}";
    return body;
}

// The baseline: the same rows through one prepared statement in one transaction.
void cApiInsertAudit(const QString& path, const QJsonArray& rows, qint64 syncedAt)
{
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    // BEGIN IMMEDIATE takes the write lock before the first insert, and the single COMMIT writes
    // all rows at once, the cheapest form the bare API allows.
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO audit_logs (id, user_id, action, module, description, "
                       "created_at, updated_at, synced_at) VALUES (?,?,?,?,?,?,?,?)",
                       -1, &st, nullptr);
    for (const QJsonValue& v : rows) {
        const QJsonObject row = v.toObject();
        sqlite3_reset(st);
        sqlite3_bind_int64(st, 1, row.value("id").toInteger());
        // Bind index 1 is the id. The four text keys take indexes 2 to 5 in the order listed, and
        // the three integers take 6 to 8.
        int n = 2;
        for (const char* key : {"user_id", "action", "module", "description"}) {
            const QByteArray text = row.value(QLatin1String(key)).toString().toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the text. That is needed because `text` is
            // destroyed at the end of each loop turn, before sqlite3_step of the next row could
            // read it.
            sqlite3_bind_text(st, n++, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        }
        sqlite3_bind_int64(st, 6, row.value("created_at").toInteger());
        sqlite3_bind_int64(st, 7, row.value("updated_at").toInteger());
        sqlite3_bind_int64(st, 8, syncedAt);
        sqlite3_step(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// The config is taken by value, so only this copy gets the new path. The settings file is
// rewritten before each new file, since creating one removes the first passwords from it.
QString freshDatabase(const QTemporaryDir& dir, const QString& name, AppState::Config config)
{
    config.databasePath = dir.path() + "/" + name + ".db";
    // A new file takes the first passwords and then removes them from the settings.
    QFile settings(config.installationSettingsPath);
    settings.open(QIODevice::WriteOnly | QIODevice::Truncate);
    settings.write("initialAdminPassword=a\ninitialOfficerPassword=o\n");
    settings.close();
    AppState creating(config);
    // The trivial query waits on the database thread, so the file exists and has been opened
    // before `creating` is destroyed and the path returned.
    creating.databaseProvider()
        .run([](AppDatabase& db) { db.scalar("SELECT 1"); })
        .waitForFinished();
    return config.databasePath;
}

void benchSync(const QTemporaryDir& dir, const AppState::Config& config, int pullRows,
               int restoreRows)
{
    DatabaseOptions options;
    options.clock = std::make_shared<Clock>();
    options.installationSettingsPath = config.installationSettingsPath;
    options.hashParams = Argon2Params::cheapForTests();

    // 1. Applying one pull page of `pullRows` rows (parsed already) on the
    //    database worker, against the bare insert of the same rows (medians of three).
    {
        // The body is parsed once, outside the rounds, so the timed part is only the apply on the
        // worker.
        const QJsonObject records = QJsonDocument::fromJson(pulledAuditBody(pullRows, 1000000))
                                        .object()["records"]
                                        .toObject();
        // Three rounds on fresh files each; the medians are reported, so one
        // slow flush of the disk does not decide the figure.
        std::vector<double> oursRuns, bareRuns;
        for (int round = 0; round < 3; ++round) {
            const QString suffix = QString::number(round);
            const QString ours = freshDatabase(dir, "pull_ours" + suffix, config);
            const QString bare = freshDatabase(dir, "pull_bare" + suffix, config);
            DbWorker worker(ours, options);
            // The warm-up query makes the worker's open fall outside the timing.
            worker.run([](AppDatabase& db) { db.scalar("SELECT 1"); }).waitForFinished();
            oursRuns.push_back(timeMs([&] {
                worker.run([records](AppDatabase& db) { applyPulledRecords(db, records); })
                    .waitForFinished();
            }));
            bareRuns.push_back(timeMs(
                [&] { cApiInsertAudit(bare, records["audit_logs"].toArray(), 1767225600); }));
            worker.close();
        }
        // With three runs each sorted, index 1 is the median.
        std::sort(oursRuns.begin(), oursRuns.end());
        std::sort(bareRuns.begin(), bareRuns.end());
        const double oursMs = oursRuns[1];
        const double bareMs = bareRuns[1];
        report("sync: apply a pull page", oursMs, bareMs, "C-API insert, one transaction");
    }

    // 2. A full restore of `restoreRows` rows from the received body: parse on
    //    the pool and apply on the worker, while a 5 ms timer on the UI thread
    //    measures the longest gap between its ticks. Baseline: parse plus bare
    //    insert. (The download itself is left out: it is the network's time.)
    {
        const QByteArray body = pulledAuditBody(restoreRows, 5000000);
        const QString ours = freshDatabase(dir, "restore_ours", config);
        const QString bare = freshDatabase(dir, "restore_bare", config);
        DbWorker worker(ours, options);
        worker.run([](AppDatabase& db) { db.scalar("SELECT 1"); }).waitForFinished();
        QElapsedTimer sinceTick;
        double longestGap = 0;
        QTimer ticker;
        ticker.setInterval(5);
        // The timer fires every 5 ms when the UI thread is free, so each gap stays near 5. A 40 ms
        // block on the UI thread would show a gap of about 40.
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longestGap = std::max(longestGap, double(sinceTick.nsecsElapsed()) / 1e6);
            sinceTick.restart();
        });
        bool done = false;
        QElapsedTimer total;
        total.start();
        sinceTick.start();
        ticker.start();
        // The chain runs parse on the pool, then the apply on the worker, then `done`. Both
        // continuations run on qApp's thread, so `done` is set where the loop below reads it.
        auto parsing = runOnPool(
            [body] { return QJsonDocument::fromJson(body).object()["records"].toObject(); });
        parsing.then(qApp, [&](QJsonObject records) {
            worker.run([records](AppDatabase& db) { restoreFromSync(db, records); })
                .then(qApp, [&] { done = true; });
        });
        while (!done)
            waitForEvents();
        // The total covers parsing, applying and the delivery of both continuations, so it is
        // comparable with the baseline's parse plus insert.
        const double oursMs = double(total.nsecsElapsed()) / 1e6;
        ticker.stop();
        // The baseline parses on this thread and inserts with no worker or event loop in between.
        const double bareMs = timeMs([&] {
            const QJsonArray rows = QJsonDocument::fromJson(body)
                                        .object()["records"]
                                        .toObject()["audit_logs"]
                                        .toArray();
            cApiInsertAudit(bare, rows, 1767225600);
        });
        report("sync: full restore", oursMs, bareMs, "JSON parse + C-API insert");
        std::printf("%-34s %10.2f ms\n", "sync: longest UI-thread gap", longestGap);
        worker.close();
    }
}

// 3. The backup server answering `desktops` desktops at once, each pushing 50
//    rows and then pulling, `rounds` times: the 99th percentile of the
//    request times. The server is the real process, on SQLite in a temporary folder.
void benchServer(const QTemporaryDir& dir, int desktops, int rounds)
{
    const QString serverPath =
        QCoreApplication::applicationDirPath() + "/../server/kavu-backup-server";
    QProcess server;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("KAVU_BACKUP_API_KEY", "bench-key");
    server.setProcessEnvironment(env);
    // Port 0 lets the server choose a free port. The chosen port is read from its standard output
    // below.
    server.start(serverPath, {"--port", "0", "--data", dir.path() + "/server"});
    if (!server.waitForStarted(10000)) {
        std::printf("server: could not start %s\n", qPrintable(serverPath));
        return;
    }
    QByteArray seen;
    int port = 0;
    static const QRegularExpression listening("listening on 127.0.0.1:(\\d+)");
    // Output is accumulated because the listening line may arrive in pieces. The loop gives up
    // after 20 seconds without new output, and `port` stays 0.
    while (port == 0 && server.waitForReadyRead(20000)) {
        seen += server.readAllStandardOutput();
        const auto match = listening.match(QString::fromUtf8(seen));
        if (match.hasMatch())
            port = match.captured(1).toInt();
    }
    if (port == 0) {
        std::printf("server: no port\n");
        return;
    }
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
    std::vector<double> times;
    // Counts desktops that have not finished all rounds. The wait loop below ends when it reaches
    // 0.
    int running = desktops;
    std::vector<std::unique_ptr<QNetworkAccessManager>> networks;
    // The std::function is declared before it is assigned so the lambda can call itself through
    // the reference capture. Each reply's handler starts the desktop's next request.
    std::function<void(int, int, bool)> step;
    // Each desktop alternates push, then pull, then the next round's push. Reaching `rounds`
    // retires the desktop instead of sending more.
    step = [&](int desktop, int round, bool pushing) {
        if (round == rounds) {
            --running;
            return;
        }
        const QString device = QStringLiteral("desk-%1").arg(desktop);
        QNetworkRequest request(
            QUrl(base + (pushing ? QStringLiteral("/api/sync/push")
                                 : "/api/sync/pull?since=2000-01-01T00%3A00%3A00Z"
                                   "&device_id=" +
                                       device)));
        request.setRawHeader("Content-Type", "application/json");
        request.setRawHeader("Accept", "application/json");
        request.setRawHeader("X-API-Key", "bench-key");
        request.setRawHeader("X-Device-ID", device.toUtf8());
        QNetworkReply* reply;
        if (pushing) {
            QByteArray body =
                "{\"device_id\":\"" + device.toUtf8() + "\",\"records\":{\"audit_logs\":[";
            for (int i = 0; i < 50; ++i) {
                // Ids never meet across desktops while rounds * 50 stays under a million. Desktop
                // 2, round 3, row 0 gives 2000151.
                const qint64 id = qint64(desktop) * 1000000 + round * 50 + i + 1;
                body +=
                    (i ? "," : "") + QByteArray("{\"id\":") + QByteArray::number(id) +
                    ",\"user_id\":\"u\",\"action\":\"A\",\"module\":\"m\",\"description\":\"d\","
                    "\"created_at\":1767225600,\"updated_at\":1767225600,\"synced_at\":null,"
                    "\"origin_device\":\"" +
                    device.toUtf8() + "\"}";
            }
            body += "]}}";
            reply = networks[size_t(desktop)]->post(request, body);
        } else {
            reply = networks[size_t(desktop)]->get(request);
        }
        // The timer is kept on the heap because the handler runs after this call returns. The
        // handler deletes it once the time is taken.
        auto* timer = new QElapsedTimer;
        timer->start();
        QObject::connect(reply, &QNetworkReply::finished,
                         [&, reply, timer, desktop, round, pushing] {
                             if (reply->error() != QNetworkReply::NoError)
                                 std::fprintf(stderr, "%s\n", qPrintable(reply->errorString()));
                             times.push_back(double(timer->nsecsElapsed()) / 1e6);
                             delete timer;
                             // The body is read and discarded so the reply is fully consumed
                             // before it is released.
                             reply->readAll();
                             reply->deleteLater();
                             if (pushing)
                                 step(desktop, round, false);
                             else
                                 step(desktop, round + 1, true);
                         });
    };
    QElapsedTimer all;
    all.start();
    for (int d = 0; d < desktops; ++d) {
        networks.push_back(std::make_unique<QNetworkAccessManager>());
        step(d, 0, true);
    }
    while (running > 0)
        waitForEvents();
    std::sort(times.begin(), times.end());
    // The p99 index is floor(size * 0.99). 20 desktops of 20 rounds make 800 requests, so index
    // 792. At least one request, meaning rounds > 0, is needed.
    std::printf("%-34s %10.2f ms   (%zu requests by %d desktops in %.0f ms; median %.2f ms)\n",
                "server: p99 request time", times[size_t(double(times.size()) * 0.99)],
                times.size(), desktops, double(all.nsecsElapsed()) / 1e6, times[times.size() / 2]);
    server.terminate();
    server.waitForFinished(10000);
}

// 4. The backup server storing pushed rows, in process over SQLite in a
//    temporary folder: `rows` members are stored, then pushed again with a new
//    phone, (a) as whole rows (the earlier form) and (b) column-aware (the
//    changed column and a base), each against a fresh store holding the same
//    rows. The push is handled whole (parse, checks, store) in pages of 1,000
//    rows, the size of a desktop's push; the median of three runs per form.
void benchServerMerge(const QTemporaryDir& dir, int rows)
{
    using namespace kavu::server;
    constexpr int kPage = 1000;
    auto memberRow = [](int id, const char* phone, int updatedAt) {
        return QByteArray("{\"id\":") + QByteArray::number(id) + ",\"member_id\":\"KAVU-2026-" +
               QByteArray::number(id).rightJustified(5, '0') + "\",\"full_name\":\"Member " +
               QByteArray::number(id) + "\",\"phone\":\"" + phone +
               "\",\"national_id\":\"CM900101\",\"district\":\"Kabarole\","
               "\"village\":\"Kagote\",\"tier\":\"PLUS_1\",\"status\":\"ACTIVE\","
               "\"beneficiary_name\":\"Grace\",\"beneficiary_phone\":\"0772000000\","
               "\"beneficiary_relation\":\"Spouse\",\"enrolled_at\":1767225600,"
               "\"cover_start_date\":1767225600,\"cover_end_date\":1798761600,"
               "\"total_paid\":211500.0,\"annual_contribution\":211500.0,"
               "\"cover_activated\":1,\"registered_by\":\"Bench\",\"group_id\":null,"
               "\"created_at\":1767225600,\"updated_at\":" +
               QByteArray::number(updatedAt) + ",\"synced_at\":null}";
    };
    // Pages of pushes: the stored rows by desk-0, then desk-a's new phone.
    auto pages = [&](const char* device, const char* phone, int updatedAt, bool columnAware) {
        // One request per page of kPage ids: 20000 rows make 20 pages, and 2500 rows make three
        // (1000, 1000, 500).
        std::vector<Request> out;
        for (int first = 1; first <= rows; first += kPage) {
            QByteArray records;
            QByteArray changed;
            for (int id = first; id < first + kPage && id <= rows; ++id) {
                records += (id > first ? "," : "") + memberRow(id, phone, updatedAt);
                // The changed map names only `phone` for each id in the page.
                changed += (id > first ? ",\"" : "\"") + QByteArray::number(id) +
                           "\":{\"columns\":[\"phone\"]}";
            }
            QByteArray body = "{\"device_id\":\"" + QByteArray(device) +
                              "\",\"records\":{\"members\":[" + records + "]}";
            // Only the column-aware form adds `base` and `changed`. Both forms get their closing
            // brace when the body is stored below.
            if (columnAware)
                body += ",\"base\":" + QByteArray::number(rows) + ",\"changed\":{\"members\":{" +
                        changed + "}}";
            Request r;
            r.method = "POST";
            r.path = "/api/sync/push";
            r.headers = {{"x-api-key", "bench-key"}, {"x-device-id", device}};
            r.body = (body + "}").toStdString();
            out.push_back(std::move(r));
        }
        return out;
    };
    // The stored rows carry updated_at 100 from desk-0. Both pushed forms carry the new phone with
    // updated_at 200 from desk-a, so the two forms differ only in the column-aware fields.
    const auto stored = pages("desk-0", "0772000001", 100, false);
    const auto whole = pages("desk-a", "0772111111", 200, false);
    const auto byColumn = pages("desk-a", "0772111111", 200, true);

    ServiceSettings settings;
    settings.apiKey = "bench-key";
    int run = 0;
    // An answer other than 200, or one whose body mentions "lost", is printed, but the pushes go
    // on.
    auto pushAll = [](const SyncService& service, const std::vector<Request>& requests) {
        for (const auto& r : requests) {
            const Response answer = service.handle(r);
            if (answer.status != 200 || answer.body.find("\"lost\"") != std::string::npos)
                std::printf("server-merge: unexpected answer %d\n", answer.status);
        }
    };
    // One run: a fresh store with the rows, then the timed pushes.
    auto timed = [&](const std::vector<Request>& requests) {
        const std::string path =
            (dir.path() + QStringLiteral("/merge%1.sqlite").arg(++run)).toStdString();
        SyncService service(openSqliteStorage(path), settings);
        pushAll(service, stored);
        return timeMs([&] { pushAll(service, requests); });
    };
    std::vector<double> wholeRuns;
    std::vector<double> columnRuns;
    for (int round = 0; round < 3; ++round) {
        wholeRuns.push_back(timed(whole));
        columnRuns.push_back(timed(byColumn));
    }
    // Milliseconds per push become microseconds per row: 900 ms over 20000 rows gives 45 us/row.
    const double wholeUs = median(wholeRuns) * 1000.0 / rows;
    const double columnUs = median(columnRuns) * 1000.0 / rows;
    std::printf("%-44s %10.2f us/row\n", "server: store a pushed row, whole", wholeUs);
    std::printf("%-44s %10.2f us/row   ratio %6.2f  (%d rows, pages of %d)\n",
                "server: store a pushed row, column-aware", columnUs,
                wholeUs > 0 ? columnUs / wholeUs : 0.0, rows, kPage);
}

}  // namespace

int main(int argc, char** argv)
{
    // The platform must be chosen before the QApplication is built, as it picks the platform
    // plugin at construction.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Figures appear as they are measured, also when written to a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QApplication app(argc, argv);
    QStringList rest;
    // Arguments after the first word are passed on to the load and office modes.
    for (int i = 2; i < argc; ++i)
        rest << QString::fromLocal8Bit(argv[i]);
    if (argc > 1 && QByteArray(argv[1]) == "load")
        return benchLoad(rest);
    if (argc > 1 && QByteArray(argv[1]) == "office")
        return benchOffice(rest);
    if (argc > 1 && QByteArray(argv[1]) == "server-merge") {
        QTemporaryDir dir;
        benchServerMerge(dir, argc > 2 ? QString::fromLatin1(argv[2]).toInt() : 20000);
        return 0;
    }
    // In sync mode the row count is the second argument, otherwise the first. "kavu_bench sync
    // 5000" pulls 5000 rows and restores 50000, and a third argument sets the server rounds. A
    // non-numeric count reads as 0.
    const bool syncOnly = argc > 1 && QByteArray(argv[1]) == "sync";
    const int countArg = syncOnly ? 2 : 1;
    const int count = argc > countArg ? QString::fromLatin1(argv[countArg]).toInt() : 100000;
    QTemporaryDir dir;
    const QString path = dir.path() + "/kavu.db";
    QFile settings(dir.path() + "/installation.conf");
    settings.open(QIODevice::WriteOnly);
    settings.write("initialAdminPassword=a\ninitialOfficerPassword=o\n");
    settings.close();

    AppState::Config config;
    config.databasePath = path;
    config.installationSettingsPath = dir.path() + "/installation.conf";
    config.preferencesPath = dir.path() + "/prefs.ini";
    config.hashParams = Argon2Params::cheapForTests();
    if (syncOnly) {
        std::printf("%-34s %13s   %-28s %13s\n", "measure", "ours", "baseline", "baseline");
        benchSync(dir, config, count, count * 10);
        benchServer(dir, 20, argc > 3 ? QString::fromLatin1(argv[3]).toInt() : 20);
        return 0;
    }
    {
        // The creating state is destroyed at the end of this scope, before fill writes to the file
        // directly.
        AppState creating(config);
        creating.databaseProvider()
            .run([](AppDatabase& db) { db.scalar("SELECT 1"); })
            .waitForFinished();
    }
    std::printf("Filling %d members, %d contributions, %d claims and %d audit entries...\n", count,
                count * 3, count * 2, count * 10);
    // Each count scales with the member count: 100000 members give 300000 payments, 200000 claims
    // and a million audit entries.
    fill(path, {count, count * 3, count * 2, count * 10});
    std::printf("%-34s %13s   %-28s %13s\n", "measure", "ours", "baseline", "baseline");

    // 1. Opening the members screen over a fresh application state each time
    //    (nothing read yet): until the first rows are painted, and until the
    //    whole list is in the model.
    AppTheme::darkTheme().apply(app);
    QWidget window;
    window.resize(1280, 800);
    window.show();
    std::vector<double> firstPaints, wholeLists;
    // Six opens are made. The first, on a cold file cache, is reported on its own and then dropped
    // from the medians.
    for (int i = 0; i < 6; ++i) {
        AppState fresh(config);
        fresh.databaseProvider()
            .run([](AppDatabase& db) { db.scalar("SELECT 1"); })
            .waitForFinished();
        PaintProbe paints;
        QElapsedTimer t;
        t.start();
        auto* opened = new MembersScreen(
            fresh, [](const QString&) {}, &window);
        opened->resize(window.size());
        opened->show();
        opened->table()->viewport()->installEventFilter(&paints);
        // Two conditions must both hold: the screen must show its table state, and the viewport
        // must actually have painted.
        while (!(opened->bodyState() == "table" && paints.painted))
            waitForEvents();
        firstPaints.push_back(double(t.nsecsElapsed()) / 1e6);
        // The whole list counts as ready only when the provider is complete and the model holds
        // exactly `count` rows. That holds here because no registrations have been made yet.
        while (!(fresh.members().membersProvider().isComplete() &&
                 opened->model()->rowCount() == count))
            waitForEvents();
        wholeLists.push_back(double(t.nsecsElapsed()) / 1e6);
        delete opened;
    }
    const double coldPaint = firstPaints.front(), coldWhole = wholeLists.front();
    firstPaints.erase(firstPaints.begin());
    wholeLists.erase(wholeLists.begin());

    // This state and screen stay open for the rest of the run. The later measurements use them as
    // an officer's open session.
    AppState state(config);
    MembersScreen* screen = new MembersScreen(
        state, [](const QString&) {}, &window);
    screen->resize(window.size());
    screen->show();
    PaintProbe probe;
    screen->table()->viewport()->installEventFilter(&probe);
    while (
        !(state.members().membersProvider().isComplete() && screen->model()->rowCount() == count))
        waitForEvents();
    // The baseline is taken only after the list has loaded, so the two reads do not compete for
    // the disk.
    const std::vector<double> readAll = cApiReadsOfAll(path, "members");
    {
        // Where the whole-list time goes: the database thread's read alone.
        std::vector<double> reads;
        for (int i = 0; i < 5; ++i) {
            // The task runs on the database thread. Capturing `reads` by reference is fine because
            // waitForFinished returns before the next round.
            state.databaseProvider()
                .run([&reads](AppDatabase& db) {
                    reads.push_back(timeMs([&] {
                        size_t n = 0;
                        memberListSource().readAll(
                            db, [&n](std::vector<MemberListRow>&& rows) { n += rows.size(); });
                    }));
                })
                .waitForFinished();
        }
        std::printf("%-34s %10.2f ms\n", "list read on the database thread", median(reads));
    }
    report("open: first rows painted (cold)", coldPaint, median(readAll), "C-API read of all rows");
    report("open: first rows painted", median(firstPaints), median(readAll),
           "C-API read of all rows");
    report("open: whole list ready (cold)", coldWhole, median(readAll), "C-API read of all rows");
    report("open: whole list ready", median(wholeLists), median(readAll), "C-API read of all rows");

    // 2. One keystroke in the search box until the table is laid out again.
    std::vector<double> keystrokes;
    std::vector<double> likeScans;
    auto* search = screen->findChild<AppTextBox*>("search");
    const char* keys = "aekmnotu";
    // Each key is followed by a backspace outside the timing, so every keystroke filters from the
    // empty search over the whole list.
    for (const char* k = keys; *k; ++k) {
        probe.painted = false;
        keystrokes.push_back(timeMs([&] {
            QTest::keyClick(search, *k);
            // repaint() asks for an immediate paint. The loop then waits only if the probe has not
            // yet seen one.
            screen->table()->viewport()->repaint();
            while (!probe.painted)
                waitForEvents();
        }));
        QTest::keyClick(search, Qt::Key_Backspace);
        // "%a%" and the like match the letter anywhere in the name or id. ?1 is bound once and
        // used in both LIKE tests.
        const QByteArray pattern = QByteArray("%") + *k + "%";
        likeScans.push_back(timeMs([&] {
            sqlite3* db = nullptr;
            sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(
                db, "SELECT id FROM members WHERE full_name LIKE ?1 OR member_id LIKE ?1", -1, &st,
                nullptr);
            sqlite3_bind_text(st, 1, pattern.constData(), -1, SQLITE_TRANSIENT);
            int rows = 0;
            while (sqlite3_step(st) == SQLITE_ROW)
                ++rows;
            sqlite3_finalize(st);
            sqlite3_close(db);
        }));
    }
    report("one search keystroke", median(keystrokes), median(likeScans), "bare LIKE scan");

    // 2b. The same keystrokes with the search looking in phone numbers, against
    // the name search just measured.
    {
        // The search field is found by object name. Choosing "Phone" switches which column the
        // same search box filters.
        auto* field = screen->findChild<QComboBox*>("searchField");
        field->setCurrentText(QStringLiteral("Phone"));
        std::vector<double> phoneKeys;
        // The filled members share one phone number: digits of it, so every
        // keystroke keeps rows to paint (the worst case, all of them).
        for (const char* k = "72072072"; *k; ++k) {
            probe.painted = false;
            phoneKeys.push_back(timeMs([&] {
                QTest::keyClick(search, *k);
                screen->table()->viewport()->repaint();
                while (!probe.painted)
                    waitForEvents();
            }));
            QTest::keyClick(search, Qt::Key_Backspace);
        }
        // The name search is restored, since the later steps expect the default search field.
        field->setCurrentText(QStringLiteral("Name or ID"));
        report("one phone search keystroke", median(phoneKeys), median(keystrokes),
               "one name search keystroke");

        // The duplicate check a registration form makes at each keystroke, over
        // the list in memory. The filled members share one phone, so the name
        // is compared for every one of them: the worst case.
        const MemberList& list = state.members().membersProvider();
        std::vector<double> checks;
        for (int i = 0; i < 9; ++i) {
            checks.push_back(timeMs([&] {
                // The national id changes with i, so each call compares a different set of values.
                const auto found = possibleDuplicates(list, QStringLiteral("Akiiki Mugisa"),
                                                      QStringLiteral("0772 000 000"),
                                                      QStringLiteral("CM9001234%1").arg(i), {});
                // These impossible size tests make the results count as used.
                if (found.size() == 424242)
                    std::puts("");
            }));
        }
        // With a fixed goal as the baseline, the ratio is the share of the budget used: 5 ms
        // against 20 prints 0.25.
        report("duplicate check (one keystroke)", median(checks), 20.0, "goal");

        // The administrators' view groups the whole list at once.
        std::vector<double> grouping;
        for (int i = 0; i < 5; ++i) {
            grouping.push_back(timeMs([&] {
                if (duplicateGroups(list, {}).size() == 424242)
                    std::puts("");
            }));
        }
        report("possible duplicate groups (whole)", median(grouping), 500.0, "goal");
    }

    // 2c. A claim's questions and answers, read from an audit trail of ten
    // entries a member, through the action index, against the same read on a
    // file made elsewhere, which has no such index.
    {
        // One query entry on claim 1 gives the history read a row to find among the filled audit
        // entries.
        state.databaseProvider()
            .run([](AppDatabase& db) {
                db.logAction(QStringLiteral("Admin"), QLatin1String(kClaimQueriedAction),
                             QStringLiteral("CLAIMS"),
                             QStringLiteral("[claim:1] Queried claim CLM-2026-00001 \u2014 Why?"));
            })
            .waitForFinished();
        std::vector<double> history;
        for (int i = 0; i < 9; ++i) {
            state.databaseProvider()
                .run([&history](AppDatabase& db) {
                    history.push_back(timeMs([&] { claimQueryHistory(db, 1); }));
                })
                .waitForFinished();
        }
        std::vector<double> scans;
        for (int i = 0; i < 3; ++i) {
            scans.push_back(timeMs([&] {
                sqlite3* db = nullptr;
                sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
                sqlite3_stmt* st = nullptr;
                // NOT INDEXED forces a full scan of audit_logs. That makes the baseline this same
                // read without the action index.
                sqlite3_prepare_v2(db,
                                   "SELECT action, user_id, created_at, description FROM "
                                   "audit_logs NOT INDEXED WHERE action IN ('CLAIM_QUERIED', "
                                   "'CLAIM_QUERY_ANSWERED') AND substr(description, 1, 10) = "
                                   "'[claim:1] ' ORDER BY created_at, id",
                                   -1, &st, nullptr);
                while (sqlite3_step(st) == SQLITE_ROW) {
                }
                sqlite3_finalize(st);
                sqlite3_close(db);
            }));
        }
        report("a claim's questions and answers", median(history), median(scans),
               "the same without the index");
    }

    // 3. One registration, identifier included, through the database worker.
    std::vector<double> registrations;
    std::vector<double> refreshes;
    for (int i = 0; i < 15; ++i) {
        MemberDetails d;
        d.fullName = QStringLiteral("Bench Member %1").arg(i);
        d.district = "Kasese";
        d.tier = "PLUS_2";
        d.beneficiaryName = "Grace";
        d.coverStartDate = QDateTime::currentDateTime();
        d.dependants = {{"Child One", "CHILD"}, {"Spouse", "SPOUSE"}};
        // Start from an idle worker, as a user's registration does: the list's
        // refresh after the previous one is over and shown.
        state.databaseProvider().run([](AppDatabase&) {}).waitForFinished();
        QCoreApplication::processEvents();
        // The time runs until the worker's task has finished, so it covers the queue wait as well
        // as the insert.
        registrations.push_back(timeMs([&] {
            state.databaseProvider()
                .run([d](AppDatabase& db) { return registerMember(db, d); })
                .waitForFinished();
        }));
        // ...and how long the open list then takes to show the new member.
        const int before = screen->model()->rowCount();
        // The list wait is added to the registration time, so the figure runs from the start of
        // the registration until the model's row count changes.
        refreshes.push_back(timeMs([&] {
                                while (screen->model()->rowCount() == before)
                                    waitForEvents();
                            }) +
                            registrations.back());
    }
    std::vector<double> idTimes;
    for (int i = 0; i < 9; ++i) {
        state.databaseProvider()
            .run([&idTimes](AppDatabase& db) {
                // The identifier step is timed alone inside the worker task, to show its share of
                // a registration.
                idTimes.push_back(timeMs([&] { generateMemberId(db); }));
            })
            .waitForFinished();
    }
    std::printf("%-34s %10.2f ms\n", "  of which the next identifier", median(idTimes));
    std::vector<double> bareInserts;
    {
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        // The connection is opened once, outside the timing. Each insert runs in its own automatic
        // transaction, and its prepare is timed with it. The 15 BARE rows add to the members table
        // as well.
        for (int i = 0; i < 15; ++i) {
            const QByteArray id = QStringLiteral("BARE-%1").arg(i).toUtf8();
            bareInserts.push_back(timeMs([&] {
                sqlite3_stmt* st = nullptr;
                sqlite3_prepare_v2(
                    db,
                    "INSERT INTO members (member_id, full_name, district, tier, cover_start_date, "
                    "cover_end_date) VALUES (?, 'Bare', 'Kasese', 'PLUS_2', 0, 0)",
                    -1, &st, nullptr);
                sqlite3_bind_text(st, 1, id.constData(), -1, SQLITE_TRANSIENT);
                sqlite3_step(st);
                sqlite3_finalize(st);
            }));
        }
        sqlite3_close(db);
    }
    report("one registration", median(registrations), median(bareInserts),
           "bare INSERT of one row");
    report("registration until the list shows it", median(refreshes), 50.0, "goal");

    // 5. Payments: the next receipt number, one payment through the worker,
    //    and opening the payments list over every contribution.
    {
        std::vector<double> receiptTimes;
        for (int i = 0; i < 9; ++i) {
            state.databaseProvider()
                .run([&receiptTimes](AppDatabase& db) {
                    receiptTimes.push_back(timeMs([&] { generateReceiptNumber(db); }));
                })
                .waitForFinished();
        }
        // One probe of the receipt numbers' unique index, from a prepared start.
        std::vector<double> probes;
        {
            sqlite3* db = nullptr;
            sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
            for (int i = 0; i < 9; ++i) {
                // Receipts probed are i * 1000 + 1: i = 3 gives RCP-2026-03001, which exists once
                // there are at least 3001 payments.
                const QByteArray number = QStringLiteral("RCP-2026-%1")
                                              .arg(i * 1000 + 1, 5, 10, QLatin1Char('0'))
                                              .toUtf8();
                probes.push_back(timeMs([&] {
                    sqlite3_stmt* st = nullptr;
                    sqlite3_prepare_v2(db, "SELECT id FROM contributions WHERE receipt_number = ?",
                                       -1, &st, nullptr);
                    sqlite3_bind_text(st, 1, number.constData(), -1, SQLITE_TRANSIENT);
                    sqlite3_step(st);
                    sqlite3_finalize(st);
                }));
            }
            sqlite3_close(db);
        }
        report("next receipt number", median(receiptTimes), median(probes),
               "one unique-index probe");
        report("next receipt number", median(receiptTimes), 1.0, "goal");
        std::vector<double> memberPayments;
        for (int i = 0; i < 9; ++i) {
            // Row ids are spread across the table: with count 100000, i = 2 gives 1 + 9998 = 9999.
            const qint64 memberRow = 1 + (i * 4999) % count;
            state.databaseProvider()
                .run([&memberPayments, memberRow](AppDatabase& db) {
                    memberPayments.push_back(
                        timeMs([&] { getContributionsForMember(db, memberRow); }));
                })
                .waitForFinished();
        }
        report("a member's payments (detail)", median(memberPayments), median(probes),
               "one unique-index probe");

        std::vector<double> listFirstRows, listOpens;
        for (int i = 0; i < 5; ++i) {
            // An idle worker and drained events keep earlier refreshes out of each list's timing.
            state.databaseProvider().run([](AppDatabase&) {}).waitForFinished();
            QCoreApplication::processEvents();
            QElapsedTimer t;
            t.start();
            // hasData marks the first rows and isComplete the whole list, both measured from the
            // same start.
            auto list = makeContributionList(state.databaseProvider());
            while (!list->hasData())
                waitForEvents();
            listFirstRows.push_back(double(t.nsecsElapsed()) / 1e6);
            while (!list->isComplete())
                waitForEvents();
            listOpens.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        const std::vector<double> allContributions = cApiReadsOfAll(path, "contributions");
        report("open the payments list: first rows", median(listFirstRows),
               median(allContributions), "C-API read of all payments");
        report("open the payments list: whole", median(listOpens), median(allContributions),
               "C-API read of all payments");

        // Opening the contributions screen over a fresh application state.
        std::vector<double> screenOpens;
        for (int i = 0; i < 5; ++i) {
            AppState fresh(config);
            fresh.databaseProvider()
                .run([](AppDatabase& db) { db.scalar("SELECT 1"); })
                .waitForFinished();
            PaintProbe paints;
            QElapsedTimer t;
            t.start();
            auto* opened = new ContributionsScreen(fresh, {}, &window);
            opened->resize(window.size());
            opened->show();
            opened->table()->viewport()->installEventFilter(&paints);
            while (!(fresh.contributions().contributionsProvider().isComplete() &&
                     opened->bodyState() == "table" && paints.painted))
                waitForEvents();
            screenOpens.push_back(double(t.nsecsElapsed()) / 1e6);
            delete opened;
        }
        report("open the contributions screen", median(screenOpens), median(allContributions),
               "C-API read of all payments");

        // One payment with both lists open, as an officer has them: until the
        // payments list and the members list both show it.
        auto* payScreen = new ContributionsScreen(state, {}, &window);
        payScreen->resize(window.size());
        while (!state.contributions().contributionsProvider().isComplete())
            waitForEvents();
        std::vector<double> instalments, untilShown;
        for (int i = 0; i < 15; ++i) {
            state.databaseProvider().run([](AppDatabase&) {}).waitForFinished();
            QCoreApplication::processEvents();
            const qint64 memberRow = 1 + (i * 7907) % count;
            const int row = int(memberRow - 1);
            const double paidBefore = screen->model()->memberAt(row).totalPaid;
            const int before = payScreen->model()->rowCount();
            QElapsedTimer t;
            t.start();
            // `instalments` times only the worker call. `untilShown` runs from the same start
            // until both the payments row count and the member's total_paid in the members model
            // have changed.
            instalments.push_back(timeMs([&] {
                state.databaseProvider()
                    .run([memberRow](AppDatabase& db) {
                        return recordPayment(db, memberRow, 1000.0, db.now(), PaymentMethod::Cash,
                                             std::nullopt, QStringLiteral("Bench"));
                    })
                    .waitForFinished();
            }));
            while (payScreen->model()->rowCount() == before ||
                   screen->model()->memberAt(row).totalPaid == paidBefore)
                waitForEvents();
            untilShown.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        delete payScreen;
        report("payment until both lists show it", median(untilShown), 50.0, "goal");
        report("one payment (recordInstalment)", median(instalments), median(bareInserts),
               "bare INSERT of one row");
        report("one payment (recordInstalment)", median(instalments), 50.0, "goal");
    }

    // 6. Claims: validating one claim, the next claim reference, and opening
    //    the claims list over every claim.
    {
        // One validation reads the member and the active facilities.
        std::vector<double> validations, memberReads;
        for (int i = 0; i < 9; ++i) {
            // Members are picked by the same spread as the payments lookups.
            const qint64 memberRow = 1 + (i * 4999) % count;
            state.databaseProvider()
                .run([&validations, memberRow](AppDatabase& db) {
                    validations.push_back(timeMs([&] {
                        validateClaim(db, memberRow, QStringLiteral("OPD"), 800000, qint64(1),
                                      QStringLiteral("Malaria"));
                    }));
                })
                .waitForFinished();
        }
        {
            sqlite3* db = nullptr;
            sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
            for (int i = 0; i < 9; ++i) {
                memberReads.push_back(timeMs([&] {
                    sqlite3_stmt* st = nullptr;
                    sqlite3_prepare_v2(db, "SELECT * FROM members WHERE id = ?", -1, &st, nullptr);
                    // The ids match those the validations read.
                    sqlite3_bind_int64(st, 1, 1 + (i * 4999) % count);
                    sqlite3_step(st);
                    sqlite3_finalize(st);
                    sqlite3_prepare_v2(db, "SELECT * FROM facilities WHERE is_active = 1", -1, &st,
                                       nullptr);
                    while (sqlite3_step(st) == SQLITE_ROW) {
                    }
                    sqlite3_finalize(st);
                }));
            }
            sqlite3_close(db);
        }
        report("validateClaim", median(validations), median(memberReads),
               "C-API member + facilities");
        report("validateClaim", median(validations), 20.0, "goal");

        std::vector<double> refTimes, refProbes;
        for (int i = 0; i < 9; ++i) {
            // Odd rounds ask for BEREAVEMENT and even rounds for OPD, so both reference series are
            // measured.
            const QString type = i % 2 ? QStringLiteral("BEREAVEMENT") : QStringLiteral("OPD");
            state.databaseProvider()
                .run([&refTimes, type](AppDatabase& db) {
                    refTimes.push_back(timeMs([&] { generateClaimRef(db, type); }));
                })
                .waitForFinished();
        }
        {
            sqlite3* db = nullptr;
            sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
            for (int i = 0; i < 9; ++i) {
                const QByteArray ref = QStringLiteral("CLM-2026-%1")
                                           .arg(i * 1000 + 1, 5, 10, QLatin1Char('0'))
                                           .toUtf8();
                refProbes.push_back(timeMs([&] {
                    sqlite3_stmt* st = nullptr;
                    sqlite3_prepare_v2(db, "SELECT id FROM claims WHERE claim_ref = ?", -1, &st,
                                       nullptr);
                    sqlite3_bind_text(st, 1, ref.constData(), -1, SQLITE_TRANSIENT);
                    sqlite3_step(st);
                    sqlite3_finalize(st);
                }));
            }
            sqlite3_close(db);
        }
        report("next claim reference", median(refTimes), median(refProbes),
               "one unique-index probe");
        report("next claim reference", median(refTimes), 1.0, "goal");

        // The claims list as the claims and bereavement screens open it: a
        // fresh list each time, until its first rows and until it is whole.
        std::vector<double> claimsFirstRows, claimsOpens;
        for (int i = 0; i < 5; ++i) {
            state.databaseProvider().run([](AppDatabase&) {}).waitForFinished();
            QCoreApplication::processEvents();
            QElapsedTimer t;
            t.start();
            auto list = makeClaimList(state.databaseProvider());
            while (!list->hasData())
                waitForEvents();
            claimsFirstRows.push_back(double(t.nsecsElapsed()) / 1e6);
            while (!list->isComplete())
                waitForEvents();
            claimsOpens.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        const std::vector<double> allClaims = cApiReadsOfAll(path, "claims");
        report("open the claims list: first rows", median(claimsFirstRows), median(allClaims),
               "C-API read of all claims");
        report("open the claims list: whole", median(claimsOpens), median(allClaims),
               "C-API read of all claims");

        // The claims screen over a fresh application state: until its table has
        // painted and the whole list is in.
        std::vector<double> claimsScreens;
        for (int i = 0; i < 5; ++i) {
            AppState fresh(config);
            fresh.databaseProvider()
                .run([](AppDatabase& db) { db.scalar("SELECT 1"); })
                .waitForFinished();
            PaintProbe paints;
            QElapsedTimer t;
            t.start();
            auto* opened = new ClaimsScreen(
                fresh, [](const QString&) {}, {}, &window);
            opened->resize(window.size());
            opened->show();
            opened->table()->viewport()->installEventFilter(&paints);
            while (!(fresh.claims().claimsProvider().isComplete() &&
                     opened->bodyState() == "table" && paints.painted))
                waitForEvents();
            claimsScreens.push_back(double(t.nsecsElapsed()) / 1e6);
            delete opened;
        }
        report("open the claims screen", median(claimsScreens), median(allClaims),
               "C-API read of all claims");
    }

    // 7. The dashboard and the reports.
    {
        DbWorker& worker = state.databaseProvider();
        const QDateTime now = QDateTime::currentDateTime();
        const qint64 nowS = now.toSecsSinceEpoch();
        // Local midnight on January 1st of the current year, bound as ?3 in the year-to-date
        // totals.
        const qint64 yearStart =
            QDateTime(QDate(now.date().year(), 1, 1), QTime(0, 0)).toSecsSinceEpoch();
        // The bare aggregate queries a dashboard needs, on a fresh connection.
        std::vector<double> bareAggregates;
        for (int i = 0; i < 5; ++i) {
            bareAggregates.push_back(timeMs([&] {
                sqlite3* db = nullptr;
                sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
                const char* queries[] = {
                    "SELECT status, COUNT(*) FROM members GROUP BY status",
                    "SELECT COUNT(*) FROM members WHERE status = 'ACTIVE' AND cover_end_date > ?1 "
                    "AND cover_end_date < ?2",
                    "SELECT COUNT(*) FROM claims WHERE status = 'PENDING'",
                    "SELECT TOTAL(amount) FROM contributions WHERE paid_at >= ?3",
                    "SELECT TOTAL(amount_approved) FROM claims WHERE status = 'APPROVED' AND "
                    "processed_at >= ?3",
                };
                for (const char* sql : queries) {
                    sqlite3_stmt* st = nullptr;
                    sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
                    // sqlite3_bind_parameter_count returns the largest index used. A query that
                    // uses only ?3 therefore gets all three binds, and the unused ones bind
                    // harmlessly.
                    if (sqlite3_bind_parameter_count(st) >= 1)
                        sqlite3_bind_int64(st, 1, nowS);
                    if (sqlite3_bind_parameter_count(st) >= 2)
                        sqlite3_bind_int64(st, 2, nowS + 30 * 86400);
                    if (sqlite3_bind_parameter_count(st) >= 3)
                        sqlite3_bind_int64(st, 3, yearStart);
                    while (sqlite3_step(st) == SQLITE_ROW) {
                    }
                    sqlite3_finalize(st);
                }
                sqlite3_close(db);
            }));
        }
        DashboardStatsHolder& stats = state.dashboard().dashboardStatsProvider();
        auto computed = [&] {
            // Any state other than Loading counts as done, so a failure also ends the wait. The
            // check below reports it.
            return stats.get().state != AsyncValue<DashboardStats>::State::Loading;
        };
        while (!computed())  // the first computation also moves members whose dates passed
            waitForEvents();
        std::vector<double> refreshes;
        for (int i = 0; i < 7; ++i) {
            // An idle worker before each refresh keeps queued work out of the timing.
            worker.run([](AppDatabase&) {}).waitForFinished();
            QCoreApplication::processEvents();
            refreshes.push_back(timeMs([&] {
                stats.refresh();
                while (!computed())
                    waitForEvents();
            }));
        }
        if (stats.get().state != AsyncValue<DashboardStats>::State::Data)
            std::printf("dashboard failed: %s\n", qPrintable(stats.get().error));
        report("dashboard refresh", median(refreshes), median(bareAggregates),
               "bare aggregate queries");

        // The longest time the UI thread went without serving a timer of 5 ms
        // while a report was read: its first rows, its count, then its last
        // row (which waits for the pass over the ids that finds the pages).
        QTimer ticker;
        ticker.setInterval(5);
        QElapsedTimer sinceTick;
        double longestGap = 0;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longestGap = std::max(longestGap, double(sinceTick.nsecsElapsed()) / 1e6);
            sinceTick.restart();
        });
        const ReportKind kinds[] = {ReportKind::Members,    ReportKind::Contributions,
                                    ReportKind::Claims,     ReportKind::Bereavement,
                                    ReportKind::Renewals,   ReportKind::Financial,
                                    ReportKind::Facilities, ReportKind::AuditLog};
        for (ReportKind kind : kinds) {
            worker.run([](AppDatabase&) {}).waitForFinished();
            QCoreApplication::processEvents();
            // The gap is reset for each report, so each line shows that report's own worst stall.
            longestGap = 0;
            sinceTick.start();
            ticker.start();
            QElapsedTimer t;
            t.start();
            ReportReader reader(worker, kind);
            while (reader.state() == ReportReader::State::Loading)
                waitForEvents();
            double firstRows = 0, lastRow = 0;
            // Empty or failed reports skip these waits and print zero for both times.
            if (reader.state() == ReportReader::State::Ready && reader.rowCount() > 0) {
                while (!reader.rowAt(0))
                    waitForEvents();
                firstRows = double(t.nsecsElapsed()) / 1e6;
                while (!reader.isCounted())
                    waitForEvents();
                // The last row is awaited only after the count is known, since rowCount gives its
                // index.
                while (!reader.rowAt(reader.rowCount() - 1))
                    waitForEvents();
                lastRow = double(t.nsecsElapsed()) / 1e6;
            }
            ticker.stop();
            std::printf("%-34s %10.2f ms   rows %8lld   last row %8.2f ms   longest UI gap %6.2f "
                        "ms\n",
                        qPrintable(QStringLiteral("report: ") + reportTitle(kind)), firstRows,
                        reader.rowCount(), lastRow, longestGap);
        }

        // Opening the audit log until its first rows are there, against the
        // bare read of its first page.
        std::vector<double> auditOpens, firstPages;
        for (int i = 0; i < 7; ++i) {
            worker.run([](AppDatabase&) {}).waitForFinished();
            QCoreApplication::processEvents();
            auditOpens.push_back(timeMs([&] {
                // The reader is destroyed at the end of each timed run, so every open starts
                // fresh.
                ReportReader reader(worker, ReportKind::AuditLog);
                while (reader.state() == ReportReader::State::Loading || !reader.rowAt(0))
                    waitForEvents();
            }));
            firstPages.push_back(timeMs([&] {
                sqlite3* db = nullptr;
                sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
                sqlite3_stmt* st = nullptr;
                sqlite3_prepare_v2(db, "SELECT * FROM audit_logs ORDER BY id LIMIT 200", -1, &st,
                                   nullptr);
                qint64 sink = 0;
                // Summing one column's byte size makes every row of the page be read.
                while (sqlite3_step(st) == SQLITE_ROW)
                    sink += sqlite3_column_bytes(st, 4);
                sqlite3_finalize(st);
                sqlite3_close(db);
                if (sink == 42)
                    std::puts("");
            }));
        }
        report("audit log: first rows", median(auditOpens), median(firstPages),
               "C-API read of the first page");
    }

    {
        // A local backup at this size: the whole copy into another folder, and
        // (what officers feel) how long the read transaction holds writers
        // back, timed as a write that waits for it.
        const QString folder = dir.path() + QStringLiteral("/usb");
        std::vector<double> copies, fileCopies, heldWrites;
        for (int i = 0; i < 3; ++i) {
            copies.push_back(timeMs([&] {
                makeBackupCopy(config.databasePath, folder,
                               QDateTime::currentDateTime().addSecs(i));
            }));
            fileCopies.push_back(timeMs([&] {
                const QString to = folder + QStringLiteral("/plain-%1.db").arg(i);
                // QFile::copy does not overwrite an existing file, so any earlier copy is removed
                // first.
                QFile::remove(to);
                QFile::copy(config.databasePath, to);
            }));
            // The copy runs on the pool while the write below is sent from this thread. It is
            // given a different time from the copies timed above.
            auto copying = runOnPool([&] {
                makeBackupCopy(config.databasePath, folder,
                               QDateTime::currentDateTime().addSecs(100 + i));
            });
            // A short sleep lets the copy get started before the write is queued, so the write
            // meets its read transaction.
            QThread::msleep(5);
            heldWrites.push_back(timeMs([&] {
                auto write = state.databaseProvider().run([](AppDatabase& db) {
                    // A real page change: its commit needs the readers gone.
                    db.execRaw(QStringLiteral("UPDATE users SET full_name = full_name"));
                });
                write.waitForFinished();
            }));
            copying.waitForFinished();
        }
        report("backup: whole copy", median(copies), median(fileCopies), "plain file copy");
        // The busy timeout serves as the reference: a ratio near 1 would mean the save waited
        // almost the whole timeout.
        report("backup: a save during the copy", median(heldWrites), 5000.0, "busy timeout");
    }

    // The sync and server figures run last. Their files sit in the same temporary folder, apart
    // from the filled database.
    benchSync(dir, config, count, count * 10);
    benchServer(dir, 20, 20);

#ifdef Q_OS_UNIX
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    // ru_maxrss is divided by 1024 to print MiB on systems that report it in kibibytes, as Linux
    // does.
    std::printf("%-34s %10.1f MiB\n", "peak memory (whole run)", usage.ru_maxrss / 1024.0);
#endif
    // The screen is deleted here so it goes before `state`. Left to `window`, it would be
    // destroyed after `state`, because locals are destroyed in reverse order and `state` was
    // declared after `window`.
    delete screen;
    return 0;
}
