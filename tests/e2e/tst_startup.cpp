// Start-up as a user meets it: an empty home folder with only the installer's
// settings file, then the first window. HOME points into the build tree.
#include "core/app_state.h"
#include "core/app_version.h"
#include "core/database/installation_settings.h"
#include "core/database/sqlite.h"
#include "screens.h"
#include "ui/auth/login_screen.h"
#include "ui/shell/kavu_app.h"
#include "ui/startup.h"

#include <QApplication>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace kavu;

namespace {
// The path where the shipped program is expected to create its database, built from the current
// HOME, so each test can check whether a run made the file or left it alone.
QString documentsDb()
{
    return QDir::homePath() + "/Documents/kavu_scheme/kavu.db";
}

// Writes the two first passwords as the installer's file holds them, truncating any earlier file;
// the parent folder has to be made first because init() wipes the whole home before each test.
void writeInstallerSettings(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // A failing QVERIFY here only returns from this helper, so the calling test keeps running and
    // fails on its later checks.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("initialAdminPassword=first-admin\ninitialOfficerPassword=first-officer\n");
}

QString settingsPath()
{
    // Built from XDG_CONFIG_HOME directly rather than through Qt, so the first test can check that
    // InstallationSettings::defaultPath() resolves to this same place.
    return qEnvironmentVariable("XDG_CONFIG_HOME") + "/KAVU/kavu_scheme/installation.conf";
}

// Starts the program itself, as a person would, and waits for its database file.
bool startsAndMakesItsFile(QProcess& app)
{
    app.setProgram(QStringLiteral(KAVU_APP_PATH));
    app.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    app.start();
    // Success needs both a started process and a database file within 20 seconds; the file
    // existing says nothing yet about its schema, which is polled for separately.
    return app.waitForStarted() &&
           QTest::qWaitFor([] { return QFile::exists(documentsDb()); }, 20000);
}
}  // namespace

class TstStartup : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // These are the program's organization and application names, so paths Qt derives from
        // them in this process point at the same KAVU/kavu_scheme folders the helpers build by
        // hand.
        QCoreApplication::setOrganizationName("KAVU");
        QCoreApplication::setApplicationName("kavu_scheme");
        QVERIFY(QDir::homePath().contains("home_tst_startup"));  // never touch a real home
    }

    void init()
    {
        // Each test starts from an empty home: the folder is deleted and recreated, which is why
        // initTestCase refuses any home whose path lacks home_tst_startup.
        QDir(QDir::homePath()).removeRecursively();
        QDir().mkpath(QDir::homePath());
    }

    void firstStartCreatesTheFileAndShowsTheWindow()
    {
        writeInstallerSettings(settingsPath());
        QCOMPARE(InstallationSettings::defaultPath(), settingsPath());

        AppState state;  // the shipped configuration: real paths, strong hashing
        std::unique_ptr<KAVUApp> window;
        // The window pointer is only filled in once start-up has finished, so the next line polls
        // for it for up to 30 seconds.
        auto starting = startApplication(state, window);
        QTRY_VERIFY_WITH_TIMEOUT(window != nullptr, 30000);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QCOMPARE(window->windowTitle(), QStringLiteral("KAVU Scheme Management"));
        QCOMPARE(window->location(), QStringLiteral("/login"));
        QCOMPARE(window->palette().color(QPalette::Window), QColor(0x0F1117));
        test::saveScreen(window.get(), "startup_root");

        QVERIFY(QFile::exists(documentsDb()));
        SqliteConnection c;
        c.open(documentsDb());
        // On the new file: user_version 5, nine tables once SQLite's own sqlite_% tables are
        // filtered out, both first accounts hashed with Argon2id v19, and five facility rows.
        QCOMPARE(c.scalar("PRAGMA user_version").toInt(), 5);
        QCOMPARE(c.scalar("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name NOT "
                          "LIKE 'sqlite_%'")
                     .toInt(),
                 9);
        QCOMPARE(c.scalar("SELECT COUNT(*) FROM users WHERE password_hash LIKE '$argon2id$v=19$%'")
                     .toInt(),
                 2);
        QCOMPARE(c.scalar("SELECT COUNT(*) FROM facilities").toInt(), 5);

        QFile settings(settingsPath());
        QVERIFY(settings.open(QIODevice::ReadOnly));
        // After the first start, the plain first-admin password must no longer appear in the
        // installer's file.
        QVERIFY(!settings.readAll().contains("first-admin"));
    }

    void unopenableDatabaseStillShowsTheWindow()
    {
        QTemporaryDir dir;
        AppState::Config config;
        // An existing folder as the database path makes the open fail; the window must still
        // appear within 10 seconds.
        config.databasePath = dir.path();  // a folder, not a file
        AppState state(config);
        std::unique_ptr<KAVUApp> window;
        auto starting = startApplication(state, window);
        QTRY_VERIFY_WITH_TIMEOUT(window != nullptr, 10000);
        QVERIFY(window->isVisible());
        // A path SQLite cannot open is not a damaged file: nothing offers a restore.
        QCOMPARE(state.databaseDamageProvider.get(), QString());
    }

    // A file SQLite reads as no database: the start says so on the sign-in
    // screen instead of swallowing it, and nothing is written into the file.
    void aDamagedDatabaseIsNamedAtTheStart()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("kavu.db");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // 8192 bytes of 'x' carry no valid SQLite header, so opening the file reports "file is not
        // a database", as the check below expects.
        file.write(QByteArray(8192, 'x'));
        file.close();
        AppState::Config config;
        config.databasePath = path;
        AppState state(config);
        std::unique_ptr<KAVUApp> window;
        auto starting = startApplication(state, window);
        QTRY_VERIFY_WITH_TIMEOUT(window != nullptr, 10000);
        QVERIFY(state.databaseDamageProvider.get().contains("file is not a database"));
        auto* login = window->findChild<LoginScreen*>();
        QVERIFY(login);
        QVERIFY(login->damageMessage().startsWith("The records on this desktop cannot be read"));
        QVERIFY(login->restoreButton()->isVisible());
        // QFile::size reads the size from disk even with the file closed; 8192 still means
        // start-up wrote nothing into the damaged file.
        QCOMPARE(file.size(), 8192);
    }

    void unavailableServicesAreNamedOneLineEach_data()
    {
        // documentsPath is a token: "home" for a real folder, "file" for a plain file, empty for
        // no folder at all; named fixes both which lines appear and their order.
        QTest::addColumn<QString>("documentsPath");
        QTest::addColumn<bool>("preferencesBroken");
        QTest::addColumn<bool>("browserMissing");
        QTest::addColumn<QStringList>("named");  // the services the lines name, in order
        QTest::newRow("all there") << "home" << false << false << QStringList{};
        QTest::newRow("no Documents folder")
            << "" << false << false << QStringList{"Documents folder"};
        QTest::newRow("Documents is a file")
            << "file" << false << false << QStringList{"Documents folder"};
        QTest::newRow("preferences unwritable")
            << "home" << true << false << QStringList{"Preferences store"};
        QTest::newRow("no browser")
            << "home" << false << true << QStringList{"Web browser service"};
        QTest::newRow("all three")
            << "" << true << true
            << QStringList{"Documents folder", "Preferences store", "Web browser service"};
    }
    void unavailableServicesAreNamedOneLineEach()
    {
        QFETCH(QString, documentsPath);
        QFETCH(bool, preferencesBroken);
        QFETCH(bool, browserMissing);
        QFETCH(QStringList, named);
        QTemporaryDir dir;
        QFile plain(dir.path() + "/plain-file");
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        // The tokens become real paths only here, because the data function runs before this
        // temporary folder exists.
        if (documentsPath == "home")
            documentsPath = dir.path();
        else if (documentsPath == "file")
            documentsPath = plain.fileName();
        // Under a plain file no preferences file can ever be written, even by root.
        const QString prefsPath =
            preferencesBroken ? plain.fileName() + "/prefs.ini" : dir.path() + "/prefs.ini";

        PlatformServiceChecks checks;
        // Each check returns an error text, empty meaning the service is there; the paths are
        // captured by value so they stay valid whenever reportPlatformServices calls the checks.
        checks.documents = [documentsPath] { return documentsFolderError(documentsPath); };
        checks.preferences = [prefsPath] {
            return preferencesError(QSettings(prefsPath, QSettings::IniFormat));
        };
        // Whether this machine can open a browser is not for the test to decide.
        checks.browser = [browserMissing] {
            return browserMissing ? QStringLiteral("xdg-open is missing") : QString();
        };
        QStringList lines;
        reportPlatformServices(checks, [&lines](const QString& line) { lines << line; });

        QCOMPARE(lines.size(), named.size());
        for (qsizetype i = 0; i < lines.size(); ++i) {
            QVERIFY2(lines[i].startsWith(named[i] + " unavailable: "), qPrintable(lines[i]));
            // The prefix " unavailable: " is 14 characters, so a size above name + 15 means at
            // least two characters of error text follow it.
            QVERIFY2(lines[i].size() > named[i].size() + 15,
                     qPrintable(lines[i]));  // the error follows
            QVERIFY(!lines[i].contains('\n'));
        }
        // The exact wording is checked only when there is no Documents path at all; the "all
        // three" row has an empty path too, so its first line must match as well.
        if (named.contains("Documents folder") && documentsPath.isEmpty())
            QCOMPARE(lines[0], QStringLiteral("Documents folder unavailable: the system names no "
                                              "Documents folder for this user"));
    }

    // `kavu --version` answers without a display and touches nothing: no
    // database, no settings file.
    void versionNeedsNothing()
    {
        QProcess app;
        app.setProgram(QStringLiteral(KAVU_APP_PATH));
        app.setArguments({QStringLiteral("--version")});
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // With every display variable removed, the run would fail if --version needed a GUI
        // platform.
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        app.setProcessEnvironment(env);
        app.start();
        QVERIFY(app.waitForFinished(10000));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(app.readAllStandardOutput()),
                 QStringLiteral("kavu %1\n").arg(QString::fromLatin1(kAppVersion)));
        // init() emptied the home beforehand, so the absence of both files shows that --version
        // created neither.
        QVERIFY(!QFile::exists(documentsDb()));
        QVERIFY(!QFile::exists(settingsPath()));
    }

    // Installed from the package, nobody wrote the first passwords: the first
    // start writes them, says them once and opens the new file with them.
    void theFirstStartWritesTheFirstPasswords()
    {
        // init() has just wiped the home, so there is no installer file and the program has to
        // write the first passwords itself.
        QVERIFY(!QFile::exists(settingsPath()));
        QProcess app;
        QVERIFY(startsAndMakesItsFile(app));
        QByteArray said;
        // Standard output arrives in pieces, so each poll appends whatever is new until the
        // officer line shows, for up to 20 seconds.
        QTRY_VERIFY_WITH_TIMEOUT((said += app.readAllStandardOutput()).contains("  officer  "),
                                 20000);
        QVERIFY(said.startsWith("First start: the two first accounts get these passwords."));
        // The process is killed once the passwords are printed; by then the settings file must
        // already exist.
        app.kill();
        app.waitForFinished();
        QVERIFY(QFile::exists(settingsPath()));
    }

    void theProgramItselfStartsAndCreatesTheFile()
    {
        writeInstallerSettings(settingsPath());
        QProcess app;
        QVERIFY(startsAndMakesItsFile(app));
        // The file can exist before its schema is written, so each poll opens a fresh connection
        // and treats any exception as not ready yet.
        QTRY_VERIFY_WITH_TIMEOUT(
            [] {
                SqliteConnection c;
                c.open(documentsDb());
                try {
                    return c.scalar("PRAGMA user_version").toInt() == 5;
                } catch (...) {
                    return false;
                }
            }(),
            20000);
        QCOMPARE(app.state(), QProcess::Running);  // it is up, showing its window
        // kill() and waitForFinished() end the still-running window so that no process outlives
        // the test.
        app.kill();
        app.waitForFinished();
    }
};

// QTEST_MAIN, not the GUI-less variant, because these tests show real widgets.
QTEST_MAIN(TstStartup)
#include "tst_startup.moc"
