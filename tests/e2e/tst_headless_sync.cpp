// `kavu --sync` run as its own process against the backup server process.
//
// The test has no keyring (no session bus here), so the API key is left in the
// preferences where an older version kept it: the program tries to move it into
// the credential store, keeps it when the store is unavailable, and uses it.
#include "backup_server.h"
#include "core/database/sqlite.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace kavu;
using namespace kavu::test;

namespace {

const QString kHeadlessKey = QStringLiteral("headless-key");

// A user's home of its own: preferences, installation settings and database.
struct Home {
    QTemporaryDir dir;
    QString config() const { return dir.path() + QStringLiteral("/.config"); }
    QString dbPath() const { return dir.path() + QStringLiteral("/Documents/kavu_scheme/kavu.db"); }

    Home()
    {
        QDir().mkpath(config() + QStringLiteral("/KAVU/kavu_scheme"));
        QDir().mkpath(dir.path() + QStringLiteral("/Documents"));
        QFile settings(config() + QStringLiteral("/KAVU/kavu_scheme/installation.conf"));
        if (settings.open(QIODevice::WriteOnly))
            settings.write(
                "initialAdminPassword=first-admin\ninitialOfficerPassword=first-officer\n");
    }
    void saveSettings(const QString& baseUrl, const QString& key) const
    {
        QSettings prefs(config() + QStringLiteral("/KAVU/kavu_scheme.conf"),
                        QSettings::NativeFormat);
        prefs.setValue("sync_base_url", baseUrl);
        prefs.setValue("sync_device_id", "4a3f0c2e-9d1b-4e6a-8c7f-5b2d1e0a9c88");
        prefs.setValue("sync_api_key", key);
    }
    struct Outcome {
        int code = -1;
        QString out;
    };
    Outcome run(const QStringList& arguments) const
    {
        QProcess app;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", dir.path());
        env.insert("XDG_CONFIG_HOME", config());
        env.insert("XDG_DATA_HOME", dir.path() + "/.local/share");
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        env.remove("DISPLAY");
        env.remove("QT_QPA_PLATFORM");  // the headless modes need no platform at all
        app.setProcessEnvironment(env);
        app.start(QStringLiteral(KAVU_APP_PATH), arguments);
        app.closeWriteChannel();
        Outcome outcome;
        if (!app.waitForFinished(60000)) {
            app.kill();
            app.waitForFinished();
            return outcome;
        }
        outcome.code = app.exitStatus() == QProcess::NormalExit ? app.exitCode() : -2;
        outcome.out = QString::fromUtf8(app.readAllStandardOutput());
        return outcome;
    }
};

}  // namespace

class TstHeadlessSync : public QObject {
    Q_OBJECT
private slots:
    void withoutSettings()
    {
        Home home;
        const auto outcome = home.run({"--sync"});
        QCOMPARE(outcome.code, 1);
        QCOMPARE(outcome.out, QStringLiteral("Sync not configured.\n"));
    }

    void connectedErrorAndOffline()
    {
        QTemporaryDir data;
        BackupServer server(data.path(), kHeadlessKey);
        QVERIFY(server.start());
        Home home;
        home.saveSettings(server.baseUrl(), kHeadlessKey);
        auto outcome = home.run({"--sync"});
        QVERIFY2(outcome.code == 0, qPrintable(outcome.out));
        QVERIFY2(outcome.out.startsWith("Status: connected\nPending: 0\nLast sync: "),
                 qPrintable(outcome.out));

        // Another connection has the file open: the run shares it.
        {
            SqliteConnection other;
            other.open(home.dbPath());
            QVERIFY(other.scalar("SELECT COUNT(*) FROM members").isValid());
            outcome = home.run({"--sync"});
            QVERIFY2(outcome.code == 0, qPrintable(outcome.out));
        }
        // Another connection holds the write lock past the busy timeout: the
        // pull cannot be stored, and the run ends in error instead of hanging.
        {
            SqliteConnection other;
            other.open(home.dbPath());
            other.exec("BEGIN IMMEDIATE");
            outcome = home.run({"--sync"});
            other.exec("ROLLBACK");
            QCOMPARE(outcome.code, 1);
            QVERIFY2(outcome.out.contains("Status: error\n") &&
                         outcome.out.contains("Error: database is locked"),
                     qPrintable(outcome.out));
        }

        home.saveSettings(server.baseUrl(), QStringLiteral("wrong-key"));
        outcome = home.run({"--sync"});
        QCOMPARE(outcome.code, 1);
        QVERIFY2(outcome.out.contains("Status: error\n") &&
                     outcome.out.contains(
                         QRegularExpression("Error: Exception: (Push|Pull) failed: 401")),
                 qPrintable(outcome.out));

        server.stop();
        outcome = home.run({"--sync"});
        QCOMPARE(outcome.code, 2);
        QVERIFY2(outcome.out.startsWith("Status: offline\n"), qPrintable(outcome.out));
    }

    void restoreAsksFirst()
    {
        QTemporaryDir data;
        BackupServer server(data.path(), kHeadlessKey);
        QVERIFY(server.start());
        Home home;
        home.saveSettings(server.baseUrl(), kHeadlessKey);
        // Standard input is closed: no "yes", no restore.
        auto outcome = home.run({"--restore"});
        QCOMPARE(outcome.code, 1);
        QVERIFY2(outcome.out.endsWith("Restore cancelled.\n"), qPrintable(outcome.out));
        outcome = home.run({"--restore", "--yes"});
        QCOMPARE(outcome.code, 0);
        QVERIFY2(outcome.out.startsWith("Restore complete. All data downloaded from VPS.\n"
                                        "Status: connected\nPending: 0\n"),
                 qPrintable(outcome.out));
    }
};

QTEST_GUILESS_MAIN(TstHeadlessSync)
#include "tst_headless_sync.moc"
