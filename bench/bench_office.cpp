// A large office over a slow link: its first push, then a full restore on
// another desktop, both by the real program (`kavu --sync`, `kavu --restore
// --yes`) through a proxy that holds each direction to 2 Mbit/s, against the
// real server on SQLite. Reported: each request's time against half its
// limit, the desktop's memory, and the restore against the bare insert of the
// same rows plus the time the bytes take on the link.
#include "bench_fill.h"
#include "bench_modes.h"
#include "bench_server_process.h"
#include "throttle_proxy.h"

#include "core/app_state.h"
#include "core/database/db_worker.h"
#include "core/database/sqlite.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QUuid>

#include <sqlite3.h>

#include <cstdio>
#include <map>

namespace kavu::bench {

namespace {

constexpr const char* kKey = "office-bench-key";
constexpr double kLinkBits = 2e6;
const char* const kTables[] = {"members", "dependants", "contributions", "claims", "audit_logs"};

// A user's home of its own, as the program finds it: preferences,
// installation settings and the database under Documents.
struct Home {
    QString root;
    QString config() const { return root + QStringLiteral("/.config"); }
    QString dbPath() const { return root + QStringLiteral("/Documents/kavu_scheme/kavu.db"); }

    explicit Home(const QString& path) : root(path)
    {
        QDir().mkpath(config() + QStringLiteral("/KAVU/kavu_scheme"));
        QDir().mkpath(root + QStringLiteral("/Documents/kavu_scheme"));
        QFile settings(installation());
        if (settings.open(QIODevice::WriteOnly))
            settings.write("initialAdminPassword=a\ninitialOfficerPassword=o\n");
    }
    QString installation() const
    {
        return config() + QStringLiteral("/KAVU/kavu_scheme/installation.conf");
    }
    // No keyring here (no session bus): the key stays in the preferences,
    // which the program accepts when the credential store is unavailable.
    void saveSettings(const QString& baseUrl) const
    {
        QSettings prefs(config() + QStringLiteral("/KAVU/kavu_scheme.conf"),
                        QSettings::NativeFormat);
        prefs.setValue("sync_base_url", baseUrl);
        prefs.setValue("sync_device_id", QUuid::createUuid().toString(QUuid::WithoutBraces));
        prefs.setValue("sync_api_key", QString::fromLatin1(kKey));
    }

    struct Run {
        int code = -1;
        QString out;
        double ms = 0;
        qint64 peakKb = 0;
    };
    // Runs the program with `arguments`, sampling its peak memory as it goes.
    Run run(const QStringList& arguments) const
    {
        QProcess app;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", root);
        env.insert("XDG_CONFIG_HOME", config());
        env.insert("XDG_DATA_HOME", root + "/.local/share");
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        env.remove("DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::MergedChannels);
        QElapsedTimer t;
        t.start();
        app.start(QCoreApplication::applicationDirPath() + QStringLiteral("/../src/app/kavu"),
                  arguments);
        app.closeWriteChannel();
        Run r;
        while (!app.waitForFinished(100)) {
            r.peakKb = std::max(r.peakKb, procStatusKb(app.processId(), "VmHWM"));
            r.out += QString::fromUtf8(app.readAll());
            if (app.state() == QProcess::NotRunning || t.elapsed() > 4 * 3600 * 1000)
                break;
        }
        r.ms = double(t.nsecsElapsed()) / 1e6;
        r.out += QString::fromUtf8(app.readAll());
        r.code = app.exitStatus() == QProcess::NormalExit ? app.exitCode() : -2;
        return r;
    }
};

std::map<QString, qint64> rowCounts(const QString& path)
{
    SqliteConnection c;
    c.open(path);
    std::map<QString, qint64> counts;
    for (const char* table : kTables)
        counts[QLatin1String(table)] =
            c.scalar(QByteArray("SELECT COUNT(*) FROM ") + table).toLongLong();
    return counts;
}

// The baseline: the same rows, read from `from` and written into an empty
// copy of its schema at `to` through one prepared statement per table, in
// one transaction.
double bareInsert(const QString& from, const QString& to)
{
    sqlite3* src = nullptr;
    sqlite3* dst = nullptr;
    sqlite3_open_v2(from.toUtf8().constData(), &src, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_open(to.toUtf8().constData(), &dst);
    {
        sqlite3_stmt* schema = nullptr;
        sqlite3_prepare_v2(src, "SELECT sql FROM sqlite_master WHERE sql IS NOT NULL AND name "
                                "NOT LIKE 'sqlite_%'", -1, &schema, nullptr);
        while (sqlite3_step(schema) == SQLITE_ROW)
            sqlite3_exec(dst, reinterpret_cast<const char*>(sqlite3_column_text(schema, 0)),
                         nullptr, nullptr, nullptr);
        sqlite3_finalize(schema);
    }
    QElapsedTimer t;
    t.start();
    sqlite3_exec(dst, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (const char* table : kTables) {
        sqlite3_stmt* read = nullptr;
        sqlite3_prepare_v2(src, (QByteArray("SELECT * FROM ") + table).constData(), -1, &read,
                           nullptr);
        const int columns = sqlite3_column_count(read);
        QByteArray insert = QByteArray("INSERT INTO ") + table + " VALUES (";
        for (int i = 0; i < columns; ++i)
            insert += i ? ",?" : "?";
        insert += ")";
        sqlite3_stmt* write = nullptr;
        sqlite3_prepare_v2(dst, insert.constData(), -1, &write, nullptr);
        while (sqlite3_step(read) == SQLITE_ROW) {
            sqlite3_reset(write);
            for (int i = 0; i < columns; ++i)
                sqlite3_bind_value(write, i + 1, sqlite3_column_value(read, i));
            sqlite3_step(write);
        }
        sqlite3_finalize(write);
        sqlite3_finalize(read);
    }
    sqlite3_exec(dst, "COMMIT", nullptr, nullptr, nullptr);
    const double ms = double(t.nsecsElapsed()) / 1e6;
    sqlite3_close(dst);
    sqlite3_close(src);
    return ms;
}

// The slowest request of each kind against half the desktop's limit for it.
bool reportRequests(const char* phase, const std::vector<ThrottleProxy::Timed>& timed)
{
    struct Kind {
        double limitMs;
        int count = 0;
        double longestMs = 0;
        uint64_t bytes = 0;
    };
    std::map<std::string, Kind> kinds;
    for (const auto& r : timed) {
        std::string path = r.requestLine.substr(r.requestLine.find(' ') + 1);
        path = path.substr(0, path.find_first_of("? "));
        const bool full = path.rfind("/api/sync/full", 0) == 0;
        auto& k = kinds.try_emplace(path, Kind{full ? 120000.0 : 60000.0}).first->second;
        ++k.count;
        k.longestMs = std::max(k.longestMs, r.ms);
        k.bytes += r.up + r.down;
    }
    bool within = true;
    for (const auto& [path, k] : kinds) {
        const bool ok = k.longestMs <= k.limitMs / 2;
        within = within && ok;
        std::printf("office %s: %-22s %5d requests, %8.1f MB on the link, slowest %8.0f ms "
                    "(half its limit: %.0f ms) %s\n",
                    phase, path.c_str(), k.count, double(k.bytes) / 1e6, k.longestMs,
                    k.limitMs / 2, ok ? "ok" : "TOO SLOW");
    }
    return within;
}

}  // namespace

int benchOffice(const QStringList& args)
{
    const int members = args.size() > 0 ? args[0].toInt() : 100000;
    const FillCounts counts{members, members * 3, members / 2, members * 10};
    QTemporaryDir dir;
    Home first(dir.path() + "/first");
    Home second(dir.path() + "/second");

    // The office's file: made and seeded by the program's own opening, then
    // filled with bare statements (as years of work would have left it).
    {
        AppState::Config config;
        config.databasePath = first.dbPath();
        config.installationSettingsPath = first.installation();
        config.preferencesPath = dir.path() + "/unused-prefs.ini";
        config.hashParams = Argon2Params::cheapForTests();
        AppState creating(config);
        creating.databaseProvider()
            .run([](AppDatabase& db) { db.scalar("SELECT 1"); })
            .waitForFinished();
    }
    std::printf("office: filling %d members, %d contributions, %d claims, %d audit entries...\n",
                counts.members, counts.contributions, counts.claims, counts.audit);
    fill(first.dbPath(), counts);
    std::printf("office: the file is %.1f MB\n", double(QFile(first.dbPath()).size()) / 1e6);

    ServerProcess server(QString::fromLatin1(kKey));
    if (!server.start({"--data", dir.path() + "/server"}, 0, dir.path() + "/server.log")) {
        std::printf("office: the server did not start\n");
        return 1;
    }
    ThrottleProxy link(kLinkBits, server.port());
    const QString url = QStringLiteral("http://127.0.0.1:%1").arg(link.port());
    first.saveSettings(url);
    second.saveSettings(url);

    // 1. The first push of the whole office.
    const Home::Run push = first.run({"--sync"});
    const auto pushTimed = link.takeTimed();
    const bool pushDone = push.code == 0 && push.out.contains("Pending: 0");
    std::printf("office first sync: %s in %.0f s, %.1f MB up and %.1f MB down on the link; "
                "desktop memory at most %.0f MB\n",
                pushDone ? "complete" : "NOT COMPLETE", push.ms / 1000,
                double(link.bytesUp()) / 1e6, double(link.bytesDown()) / 1e6,
                double(push.peakKb) / 1024);
    if (!pushDone)
        std::printf("%s\n", qPrintable(push.out));
    const bool pushWithin = reportRequests("first sync", pushTimed);

    // 2. A full restore on a new desktop.
    const uint64_t before = link.bytesUp() + link.bytesDown();
    const Home::Run restore = second.run({"--restore", "--yes"});
    const auto restoreTimed = link.takeTimed();
    const double transferMs = double(link.bytesUp() + link.bytesDown() - before) * 8 / kLinkBits *
                              1000;
    const bool restoreDone =
        restore.code == 0 && restore.out.contains("Restore complete.") &&
        rowCounts(second.dbPath()) == rowCounts(first.dbPath());
    std::printf("office restore: %s in %.0f s; desktop memory at most %.0f MB (under 300: %s)\n",
                restoreDone ? "complete, every row there" : "NOT COMPLETE", restore.ms / 1000,
                double(restore.peakKb) / 1024, restore.peakKb < 300 * 1024 ? "yes" : "NO");
    if (!restoreDone)
        std::printf("%s\n", qPrintable(restore.out));
    const bool restoreWithin = reportRequests("restore", restoreTimed);
    const double bareMs = bareInsert(first.dbPath(), dir.path() + "/bare.db");
    const double bound = 3 * bareMs + transferMs;
    std::printf("office restore: %.0f s against 3 x bare insert (%.1f s) + transfer at 2 Mbit/s "
                "(%.0f s) = %.0f s: ratio %.2f %s\n",
                restore.ms / 1000, bareMs / 1000, transferMs / 1000, bound / 1000,
                restore.ms / bound, restore.ms <= bound ? "ok" : "TOO SLOW");
    server.sampleMemory();
    std::printf("office: server memory at most %.0f MB\n",
                double(server.peakResidentKb()) / 1024);
    return pushDone && restoreDone && pushWithin && restoreWithin ? 0 : 1;
}

}  // namespace kavu::bench
