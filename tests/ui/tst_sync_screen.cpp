// The sync setup screen driven as its users would: typing the server's address
// and key, testing them against a local HTTP server, saving them, syncing now
// and restoring. The exchange with the backup server and the full download are
// not part of this build's sync controller, so the tests hand the controller an
// exchange and the screen a restore of their own; everything else is real.
#include "core/app_error.h"
#include "core/app_version.h"
#include "core/auth/sign_in.h"
#include "core/contributions/contribution_queries.h"
#include "core/detach.h"
#include "core/format/formats.h"
#include "core/members/member_queries.h"
#include "core/scheme_config/scheme_config.h"
#include "core/scheme_config/scheme_config_notifier.h"
#include "core/sync/credential_store.h"
#include "core/sync/sync_config.h"
#include "core/sync/sync_notifier.h"
#include "core/sync/sync_queries.h"
#include "http_test_server.h"
#include "member_row.h"
#include "screens.h"
#include "ui/components/app_text_box.h"
#include "ui/components/detail_card.h"
#include "ui/settings/settings_screen.h"
#include "ui/shell/app_shell.h"
#include "ui/sync/conflict_list.h"
#include "ui/sync/status_banner.h"
#include "ui/sync/sync_setup_screen.h"
#include "ui_fixture.h"

#include <QAccessible>
#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QDialog>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QTcpServer>

using namespace kavu;
using namespace kavu::test;

namespace {

// Drives the sync setup screen through a UiFixture as a signed-in admin would, and checks what it
// shows, sends and stores. Each test opens the screen with openScreen, which signs in, awaits the
// controller's init and routes to "/sync", and only then acts on the screen's boxes and buttons.
// HttpTestServer records every request and answers with the status a test picks, so the connection
// test can be checked byte by byte. Sync runs go through coroutines passed to setExchange, which
// finish, fail or wait on a gate as each test needs. The conflict tests seed the database with
// pulled records before the screen opens, settle the rows through ConflictList buttons, and read
// the result back with SQL. kKey is the API key used everywhere, and several tests check that it
// never appears in an error message.
const QString kKey = QStringLiteral("office-key-123");

// Returns nullptr when sign-in fails, so every caller follows it with QVERIFY(screen). The route
// is opened only after init has finished, so the screen is built from settings that are already
// loaded.
SyncSetupScreen* openScreen(UiFixture& fx)
{
    if (!QCoro::waitFor(handleLogin(*fx.state, QStringLiteral("admin"), kAdminPass)).signedIn)
        return nullptr;
    SyncNotifier& sync = fx.state->syncProvider();
    // The controller loads its settings in the background when it is made.
    QCoro::waitFor(sync.init());
    fx.window().go("/sync");
    // qobject_cast yields nullptr if the shell shows some other screen, for example when the route
    // was refused, and the caller's QVERIFY then fails.
    return qobject_cast<SyncSetupScreen*>(fx.window().shell()->screen());
}

// An address on which nothing listens: a port that was free a moment ago.
QString deadAddress()
{
    QTcpServer probe;
    // Port 0 lets the system pick any free port. Reading the number back and closing the listener
    // leaves an address that normally refuses connections at once, so the "nothing listens" case
    // ends quickly instead of waiting for a timeout.
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

// Replaces a box's contents with real key events: focus, select all, delete, then one key click
// per character, so the box reacts as it would to a user. Tests that only exercise validation use
// setText instead.
void type(AppTextBox* box, const QString& text)
{
    box->setFocus();
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Delete);
    QTest::keyClicks(box, text);
}

// The review pictures are taken at the smallest common laptop size.
void shoot(UiFixture& fx, const QString& name)
{
    fx.window().resize(1366, 768);
    // Lets the layout settle to the new size before the picture is taken.
    QCoreApplication::processEvents();
    saveScreen(&fx.window(), name);
}

// Sync set up, with runs that reach no server: the conflict list loads
// with the set-up, and nothing is pulled over it.
void configureWithoutRuns(UiFixture& fx)
{
    SyncNotifier& sync = fx.state->syncProvider();
    // The exchange returns finished without contacting anything, so the first run that configure
    // starts ends at once and leaves the database untouched.
    sync.setExchange([](const SyncConfig&) -> QCoro::Task<ExchangeOutcome> {
        co_return ExchangeOutcome::finished;
    });
    // The server exists only until configure completes; after that the stored address is not
    // expected to answer.
    HttpTestServer server;
    QCoro::waitFor(sync.configure(server.baseUrl(), kKey));
}

// True once none of the four action buttons is busy; false after 15 seconds, so the caller's
// QVERIFY fails instead of hanging.
bool waitIdle(SyncSetupScreen* screen)
{
    return QTest::qWaitFor(
        [screen] {
            return !screen->testButton()->isBusy() && !screen->saveButton()->isBusy() &&
                   !screen->syncNowButton()->isBusy() && !screen->restoreButton()->isBusy();
        },
        15000);
}

std::optional<QString> storedKey(UiFixture& fx)
{
    // Reads the credential store synchronously. The tests treat an empty optional as "no key
    // stored".
    return QCoro::waitFor(fx.credentials->read(QString::fromLatin1(SyncConfig::kApiKeyKey)));
}

// The tests rely on an invalid QVariant to mean that the key was never written.
QVariant storedPreference(UiFixture& fx, const char* key)
{
    return fx.state->preferences()->value(QLatin1String(key));
}

// Builds one facility row in the shape a pull delivers: created_at and updated_at both set to
// `at`, and synced_at null. The conflict test pulls the same id twice, and the same code under a
// second id.
QJsonObject pulledFacility(qint64 id, const QString& code, const QString& name, qint64 at)
{
    return QJsonObject{{"id", id},
                       {"facility_code", code},
                       {"name", name},
                       {"district", "Kasese"},
                       {"address", QJsonValue::Null},
                       {"phone", QJsonValue::Null},
                       {"facility_type", "CLINIC"},
                       {"is_active", 1},
                       {"created_at", at},
                       {"updated_at", at},
                       {"synced_at", QJsonValue::Null}};
}

}  // namespace

// Each slot constructs its own UiFixture, so it builds its window, state and database on its own.
// Data-driven slots get their rows from the matching _data function.
class TstSyncScreen : public QObject {
    Q_OBJECT

private slots:
    // Before any configuration, only the form and the Back button are offered, the key box hides
    // what is typed, and no message is shown.
    void unconfiguredScreenOffersOnlyTheSetup()
    {
        UiFixture fx;
        SyncSetupScreen* screen = openScreen(fx);
        QVERIFY(screen);
        QCOMPARE(fx.window().location(), QStringLiteral("/sync"));
        QCOMPARE(screen->banner()->title(), QStringLiteral("Sync not configured"));
        QCOMPARE(screen->banner()->detail(),
                 QStringLiteral("Enter server URL and API key below to enable sync."));
        // Colours are compared as exact RGB values. The other banner states checked below use
        // different values, so this check tells the states apart.
        QCOMPARE(screen->banner()->colour(), QColor(0x9A, 0xA5, 0xB4));
        QVERIFY(!screen->syncNowButton()->isVisible());
        QVERIFY(!screen->restoreCard()->isVisible());
        QVERIFY(!screen->machineCard()->isVisible());
        QVERIFY(screen->backButton()->isVisible());
        QVERIFY(screen->urlBox()->text().isEmpty());
        QVERIFY(screen->keyBox()->text().isEmpty());
        QVERIFY(screen->keyBox()->isObscured());
        QCOMPARE(screen->urlBox()->accessibleName(), QStringLiteral("VPS Server URL *"));
        QCOMPARE(screen->keyBox()->accessibleName(), QStringLiteral("API Key *"));
        // Only the https alternative in the placeholder is pinned down; the rest of that text can
        // change.
        QVERIFY(screen->urlBox()->placeholderText().contains(QStringLiteral(" or https://")));
        QCOMPARE(screen->keyBox()->placeholderText(),
                 QStringLiteral("Paste BACKUP_API_KEY from your .env file"));
        QVERIFY(screen->errorText().isEmpty());
        QVERIFY(screen->successText().isEmpty());
        shoot(fx, QStringLiteral("sync_unconfigured"));

        // Back leads to the settings route and its screen.
        screen->backButton()->click();
        QCOMPARE(fx.window().location(), QStringLiteral("/settings"));
        QVERIFY(qobject_cast<SettingsScreen*>(fx.window().shell()->screen()));
    }

    // Entries that cannot be used are refused with a message before anything
    // is sent or stored, by both actions.
    void refusesUnusableEntries_data()
    {
        // The "saving" column picks the button. The empty-field message depends on the button
        // ("Enter both..." for test, "Both fields are required." for save), while the space,
        // scheme and host messages are the same for both.
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("saving");
        QTest::addColumn<QString>("message");
        const QString ok = QStringLiteral("http://127.0.0.1:9");
        const QString both = QStringLiteral("Enter both the server URL and API key.");
        const QString required = QStringLiteral("Both fields are required.");
        const QString space = QStringLiteral("The API key cannot contain spaces.");
        const QString scheme =
            QStringLiteral("The server URL must start with http:// or https://.");
        const QString host = QStringLiteral(
            "The server URL must name the server after http:// or https://, with no spaces.");
        QTest::newRow("test: both empty") << ""
                                          << "" << false << both;
        QTest::newRow("save: both empty") << ""
                                          << "" << true << required;
        // A key made only of spaces is empty once trimmed, so it gets the empty-field message, not
        // the space message.
        QTest::newRow("test: key only spaces") << ok << "   " << false << both;
        QTest::newRow("save: address only spaces") << "  " << kKey << true << required;
        QTest::newRow("test: inner space in key") << ok << "office key" << false << space;
        // Trimming removes only the outer spaces; the inner space is still refused, and the tab
        // row shows that a tab counts as a space too.
        QTest::newRow("save: inner space in key") << ok << " office key " << true << space;
        QTest::newRow("save: tab in key") << ok << "office\tkey" << true << space;
        QTest::newRow("test: no scheme") << "127.0.0.1:9" << kKey << false << scheme;
        QTest::newRow("save: no scheme") << "sync.example.org" << kKey << true << scheme;
        QTest::newRow("save: other scheme") << "ftp://sync.example.org" << kKey << true << scheme;
        QTest::newRow("save: no host") << "http://" << kKey << true << host;
        QTest::newRow("test: no host") << "https:///api" << kKey << false << host;
        QTest::newRow("save: space in address")
            << "http://sync example.org" << kKey << true << host;
    }
    void refusesUnusableEntries()
    {
        QFETCH(QString, url);
        QFETCH(QString, key);
        QFETCH(bool, saving);
        QFETCH(QString, message);
        UiFixture fx;
        SyncSetupScreen* screen = openScreen(fx);
        QVERIFY(screen);
        HttpTestServer server;
        // setText is enough here, because only validation is under test and it runs on the button
        // click.
        screen->urlBox()->setText(url);
        screen->keyBox()->setText(key);
        (saving ? screen->saveButton() : screen->testButton())->click();
        QCOMPARE(screen->errorText(), message);
        QVERIFY(screen->successText().isEmpty());
        QVERIFY(!screen->testButton()->isBusy());
        QVERIFY(!screen->saveButton()->isBusy());
        // An empty config() means the controller holds no settings. Together with the two checks
        // below, this shows that nothing was written to memory, the preferences or the credential
        // store.
        QVERIFY(!fx.state->syncProvider().config());
        QVERIFY(!storedPreference(fx, SyncConfig::kBaseUrlKey).isValid());
        QVERIFY(!storedKey(fx));
        // What was typed stays, for correcting.
        QCOMPARE(screen->urlBox()->text(), url);
        QCOMPARE(screen->keyBox()->text(), key);
    }

    // The address is used trimmed with one trailing "/" removed, the key trimmed.
    void usesTheTrimmedEntry_data()
    {
        // Each row's suffix is typed after two leading spaces and the server's address. For
        // example, "//" has no spaces to trim and loses one trailing slash, leaving "/", while "/
        // " trims to "/" and then loses that slash, leaving "".
        QTest::addColumn<QString>("suffix");      // typed after the server's address
        QTest::addColumn<QString>("storedTail");  // what remains of it in the settings
        QTest::newRow("no slash") << ""
                                  << "";
        QTest::newRow("one slash removed") << "/"
                                           << "";
        QTest::newRow("two slashes keep one") << "//"
                                              << "/";
        QTest::newRow("spaces around") << "/  "
                                       << "";
    }
    void usesTheTrimmedEntry()
    {
        QFETCH(QString, suffix);
        QFETCH(QString, storedTail);
        UiFixture fx;
        SyncSetupScreen* screen = openScreen(fx);
        QVERIFY(screen);
        HttpTestServer server;
        type(screen->urlBox(), QStringLiteral("  ") + server.baseUrl() + suffix);
        // The key is padded on both sides; the request header below shows that only the trimmed
        // key is sent.
        type(screen->keyBox(), QStringLiteral("  ") + kKey + QStringLiteral(" "));

        screen->testButton()->click();
        QVERIFY(waitIdle(screen));
        QCOMPARE(screen->successText(),
                 QStringLiteral("Connection successful. Server is reachable."));
        // A connection test makes exactly one request: a GET with the key and a JSON accept
        // header.
        QCOMPARE(server.requests.size(), 1);
        const HttpRequest& request = server.requests.first();
        QCOMPARE(request.method, QByteArray("GET"));
        // The network layer merges a doubled slash in the path; the address itself
        // keeps it (checked after the save below).
        QCOMPARE(request.path, QByteArray("/api/health"));
        // Header names are looked up in lower case.
        QCOMPARE(request.header("x-api-key"), kKey.toUtf8());
        QCOMPARE(request.header("accept"), QByteArray("application/json"));
        // Nothing is saved by a test.
        QVERIFY(!fx.state->syncProvider().config());
        QVERIFY(!storedKey(fx));

        // Save reads the same padded boxes, so its stored values go through the same trimming.
        screen->saveButton()->click();
        QVERIFY(waitIdle(screen));
        QVERIFY(screen->errorText().isEmpty());
        const auto config = fx.state->syncProvider().config();
        QVERIFY(config);
        // The stored address is the server's base URL plus storedTail. In the "//" row, the saved
        // address therefore ends in one slash.
        QCOMPARE(config->baseUrl, server.baseUrl() + storedTail);
        QCOMPARE(config->apiKey, kKey);
        QCOMPARE(storedPreference(fx, SyncConfig::kBaseUrlKey).toString(),
                 server.baseUrl() + storedTail);
        QCOMPARE(storedKey(fx), std::optional<QString>(kKey));
        // The key is kept only in the credential store.
        QVERIFY(!storedPreference(fx, SyncConfig::kApiKeyKey).isValid());
    }

    void testConnectionReportsTheOutcome_data()
    {
        QTest::addColumn<int>("status");  // 0: nothing listens; -1: the server never answers
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("success");
        const QString unreachable =
            QStringLiteral("Could not reach server. Check the URL and internet connection.");
        // A 200 is the only success. Any other status is reported with its number, and both the
        // refused connection and the silent server give the same unreachable message.
        QTest::newRow("200") << 200 << ""
                             << "Connection successful. Server is reachable.";
        QTest::newRow("401") << 401 << "Server returned error 401. Check URL and API key."
                             << "";
        QTest::newRow("500") << 500 << "Server returned error 500. Check URL and API key."
                             << "";
        QTest::newRow("nothing listens") << 0 << unreachable << "";
        QTest::newRow("no answer in time") << -1 << unreachable << "";
    }
    void testConnectionReportsTheOutcome()
    {
        QFETCH(int, status);
        QFETCH(QString, error);
        QFETCH(QString, success);
        UiFixture fx;
        SyncSetupScreen* screen = openScreen(fx);
        QVERIFY(screen);
        HttpTestServer server;
        // A negative status makes the server hang without answering. Status 0 never reaches this
        // server, because its row uses deadAddress().
        server.respond = [status](const HttpRequest&) {
            HttpResponse r;
            r.status = status;
            r.hang = status < 0;
            return r;
        };
        screen->setTestTimeout(300);  // instead of 10 seconds, for the server that never answers
        // The key is set but the address is still empty, so the save click is refused first. That
        // leaves an earlier error on show, which the test must clear.
        screen->keyBox()->setText(kKey);
        // An earlier message goes when the test starts.
        screen->saveButton()->click();
        QCOMPARE(screen->errorText(), QStringLiteral("Both fields are required."));
        screen->urlBox()->setText(status == 0 ? deadAddress() : server.baseUrl());

        screen->testButton()->click();
        // The busy state and the "Testing..." label appear as soon as the click returns, and the
        // earlier error is already gone.
        QVERIFY(screen->testButton()->isBusy());
        QCOMPARE(screen->testButton()->shownText(), QStringLiteral("Testing..."));
        QVERIFY(screen->errorText().isEmpty());
        QVERIFY(waitIdle(screen));
        QCOMPARE(screen->errorText(), error);
        QCOMPARE(screen->successText(), success);
        QCOMPARE(screen->testButton()->shownText(), QStringLiteral("Test Connection"));
        // The key must not leak into any error text, whatever the outcome.
        QVERIFY(!screen->errorText().contains(kKey));
        QVERIFY(!fx.state->syncProvider().config());
        // A later action refused for an empty box sets its error only: the
        // outcome above stays on show.
        screen->keyBox()->clear();
        // Both buttons are refused for the now-empty key. The success text from the test, empty
        // except in the 200 row, stays as it was after each click.
        for (QPushButton* action : {screen->testButton(), screen->saveButton()}) {
            action->click();
            QVERIFY(!screen->errorText().isEmpty());
            QCOMPARE(screen->successText(), success);
        }
    }

    void saveEnablesSyncAndKeepsTheDeviceId()
    {
        UiFixture fx;
        SyncSetupScreen* screen = openScreen(fx);
        QVERIFY(screen);
        SyncNotifier& sync = fx.state->syncProvider();
        // The exchange is set before the save, so the first run that the save starts finishes at
        // once.
        sync.setExchange([](const SyncConfig&) -> QCoro::Task<ExchangeOutcome> {
            co_return ExchangeOutcome::finished;
        });
        HttpTestServer server;
        type(screen->urlBox(), server.baseUrl());
        type(screen->keyBox(), kKey);
        screen->saveButton()->click();
        QVERIFY(waitIdle(screen));
        QCOMPARE(screen->successText(),
                 QStringLiteral("Sync configured. First sync running in the background."));
        QVERIFY(screen->errorText().isEmpty());
        // The save starts the periodic timer and exactly one run.
        QVERIFY(sync.timerActive());
        QCOMPARE(sync.runsStarted(), quint64(1));

        // The settings exist: the actions and cards that need them appear.
        QVERIFY(screen->syncNowButton()->isVisible());
        QVERIFY(screen->restoreCard()->isVisible());
        QVERIFY(screen->machineCard()->isVisible());
        const QString deviceId = storedPreference(fx, SyncConfig::kDeviceIdKey).toString();
        // The stored device ID is 36 characters long, and the machine card shows only its first 8.
        QCOMPARE(deviceId.size(), 36);
        QCOMPARE(screen->machineValue("Device ID"), deviceId.left(8));
        // Last Sync is expected to equal the fixture clock's current time, formatted with
        // formatDateTime, and the banner's detail repeats it.
        const QString now = formatDateTime(fx.state->clock()->now());
        QCOMPARE(screen->machineValue("Last Sync"), now);
        QCOMPARE(screen->machineValue("Pending"),
                 QString::number(sync.state().get().pendingCount) + QStringLiteral(" records"));
        QCOMPARE(screen->machineValue("App Version"), QString::fromLatin1(kAppVersion));
        QCOMPARE(screen->banner()->title(), QStringLiteral("Connected and syncing"));
        QCOMPARE(screen->banner()->detail(), QStringLiteral("Last sync: ") + now);
        QCOMPARE(screen->banner()->colour(), QColor(0x4C, 0xAF, 0x50));
        shoot(fx, QStringLiteral("sync_connected"));

        // A second save with a new key keeps this machine's identity.
        type(screen->keyBox(), QStringLiteral("a-new-key"));
        screen->saveButton()->click();
        QVERIFY(waitIdle(screen));
        QCOMPARE(storedKey(fx), std::optional<QString>(QStringLiteral("a-new-key")));
        QCOMPARE(storedPreference(fx, SyncConfig::kDeviceIdKey).toString(), deviceId);
        QCOMPARE(screen->machineValue("Device ID"), deviceId.left(8));

        // Reopened, the screen starts with the stored settings.
        fx.window().go("/dashboard");
        fx.window().go("/sync");
        screen = qobject_cast<SyncSetupScreen*>(fx.window().shell()->screen());
        QVERIFY(screen);
        QCOMPARE(screen->urlBox()->text(), server.baseUrl());
        // The reopened key box holds the stored key but still hides it.
        QCOMPARE(screen->keyBox()->text(), QStringLiteral("a-new-key"));
        QVERIFY(screen->keyBox()->isObscured());
        QVERIFY(screen->syncNowButton()->isVisible());
    }

    void saveFailureKeepsThePreviousState()
    {
        UiFixture fx;
        SyncSetupScreen* screen = openScreen(fx);
        QVERIFY(screen);
        fx.credentials->failing = true;  // a locked keyring
        type(screen->urlBox(), QStringLiteral("https://sync.example.org"));
        type(screen->keyBox(), kKey);
        // The credential store fails on this save, so nothing may be configured and the cards that
        // need settings stay hidden.
        screen->saveButton()->click();
        QVERIFY(waitIdle(screen));
        QVERIFY(!screen->errorText().isEmpty());
        // The error is shown without revealing the key.
        QVERIFY(!screen->errorText().contains(kKey));
        QVERIFY(screen->successText().isEmpty());
        QVERIFY(!fx.state->syncProvider().config());
        QVERIFY(!screen->syncNowButton()->isVisible());
        QVERIFY(!screen->machineCard()->isVisible());
        QCOMPARE(screen->keyBox()->text(), kKey);  // kept for another try
    }

    // "Sync Now" reports completion whatever the run's outcome; the banner tells which.
    void syncNowAlwaysReportsComplete_data()
    {
        QTest::addColumn<int>("outcome");  // 0 finished, 1 unreachable, 2 failed
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("detail");
        // In the "finished" row the expected detail is built from a fixed moment through
        // formatDateTime, so it assumes the fixture clock returns that moment.
        QTest::newRow("finished") << 0 << "Connected and syncing"
                                  << "Last sync: " +
                                         formatDateTime(QDateTime(QDate(2026, 3, 5), QTime(10, 0)));
        QTest::newRow("unreachable")
            << 1 << "Offline - working locally"
            << "VPS unreachable. Data saved locally and will sync when connection returns.";
        QTest::newRow("failed") << 2 << "Sync error"
                                << "Exception: Push failed: 500";
    }
    void syncNowAlwaysReportsComplete()
    {
        QFETCH(int, outcome);
        QFETCH(QString, title);
        QFETCH(QString, detail);
        UiFixture fx;
        SyncSetupScreen* screen = openScreen(fx);
        QVERIFY(screen);
        SyncNotifier& sync = fx.state->syncProvider();
        // The settings are made through the controller, not the screen; the screen follows and
        // shows Sync Now.
        QCoro::waitFor(sync.configure(QStringLiteral("https://sync.example.org"), kKey));
        QVERIFY(screen->syncNowButton()->isVisible());
        // The run lasts until the test fires the gate.
        QTimer gate;
        gate.setSingleShot(true);
        sync.setExchange(
            [gate = &gate, outcome](const SyncConfig&) -> QCoro::Task<ExchangeOutcome> {
                // The awaitable is created before the co_await and resolves on the timer's next
                // timeout signal.
                auto opened = qCoro(gate, &QTimer::timeout);
                co_await opened;
                // Outcome 2 throws, outcome 1 returns unreachable, and outcome 0 returns finished.
                if (outcome == 2)
                    throw AppError(QStringLiteral("Exception: Push failed: 500"));
                co_return outcome == 1 ? ExchangeOutcome::unreachable : ExchangeOutcome::finished;
            });

        const quint64 runsBefore = sync.runsStarted();  // the save's own first run
        screen->syncNowButton()->click();
        // While the run is in flight, the button is busy with its own label, and the banner shows
        // its "Syncing now..." state and colour.
        QVERIFY(screen->syncNowButton()->isBusy());
        QCOMPARE(screen->syncNowButton()->shownText(), QStringLiteral("Syncing..."));
        QCOMPARE(screen->banner()->title(), QStringLiteral("Syncing now..."));
        QCOMPARE(screen->banner()->colour(), QColor(0x42, 0xA5, 0xF5));
        // Pressing again while it runs starts nothing more.
        screen->syncNow();
        // A zero interval fires on the next pass of the event loop, which waitIdle's polling
        // provides.
        gate.start(0);
        QVERIFY(waitIdle(screen));
        // Exactly one run beyond the save's own run.
        QCOMPARE(sync.runsStarted(), runsBefore + 1);
        // The success message is the same for every outcome; only the banner's title and detail
        // differ.
        QCOMPARE(screen->successText(), QStringLiteral("Sync complete."));
        QVERIFY(screen->errorText().isEmpty());
        QCOMPARE(screen->banner()->title(), title);
        QCOMPARE(screen->banner()->detail(), detail);
        QCOMPARE(screen->syncNowButton()->shownText(), QStringLiteral("Sync Now"));
    }

    // A run started elsewhere (the hourly timer) shows here too.
    void followsTheControllerLive()
    {
        UiFixture fx;
        SyncSetupScreen* screen = openScreen(fx);
        QVERIFY(screen);
        SyncNotifier& sync = fx.state->syncProvider();
        QCoro::waitFor(sync.configure(QStringLiteral("https://sync.example.org"), kKey));
        sync.setExchange([](const SyncConfig&) -> QCoro::Task<ExchangeOutcome> {
            // The co_return after the throw makes the lambda a coroutine, so the exception is
            // raised inside the task when it runs, not when the lambda is called.
            throw AppError(QStringLiteral("Exception: Push failed: 500"));
            co_return ExchangeOutcome::finished;
        });
        // The run is started through the controller. The checks that follow show that the screen
        // updates its banner and pending count from the controller's state alone.
        QCoro::waitFor(sync.syncNow());
        const int pending = sync.state().get().pendingCount;
        QVERIFY(pending > 0);  // the seed facilities have never gone up
        QCOMPARE(screen->banner()->title(), QStringLiteral("Sync error"));
        QCOMPARE(screen->banner()->detail(), QStringLiteral("Exception: Push failed: 500"));
        QCOMPARE(screen->banner()->colour(), QColor(0xEF, 0x53, 0x50));
        QCOMPARE(screen->machineValue("Pending"), QString::number(pending) + " records");
        // The banner's pending line uses the same count as the machine card.
        QCOMPARE(screen->banner()->pendingText(),
                 QString::number(pending) + " records pending upload");
        QVERIFY(screen->successText().isEmpty());  // nothing was asked on this screen
        shoot(fx, QStringLiteral("sync_error"));
    }

    // A transfer of many pages shows rows done and to go, and its Stop
    // button (by click, key or a screen reader's press) asks the run to stop.
    void aTransferShowsProgressAndStops()
    {
        UiFixture fx;
        SyncSetupScreen* screen = openScreen(fx);
        QVERIFY(screen);
        configureWithoutRuns(fx);
        SyncNotifier& sync = fx.state->syncProvider();
        bool stopAsked = false;
        // The stop hook only sets a flag. The exchange below polls that flag every 20 ms.
        sync.setStop([&] { stopAsked = true; });
        sync.setExchange([&](const SyncConfig&) -> QCoro::Task<ExchangeOutcome> {
            // Shows 5,000 rows done of 1,450,000, from which the screen derives 1,445,000 to go
            // and prints all three with thousands separators.
            sync.showTransfer(TransferProgress{QStringLiteral("Receiving"), 5000, 1450000});
            while (!stopAsked)
                co_await QCoro::sleepFor(std::chrono::milliseconds(20));
            // The progress is cleared before the throw, so the bar hides before the run's error
            // arrives.
            sync.showTransfer(std::nullopt);
            throw AppError(QStringLiteral("Exception: Stopped. The next sync goes on from where "
                                          "this one stopped."));
        });
        QPushButton* stop = screen->stopTransferButton();
        QVERIFY(!stop->isVisible());
        // The run is detached so that the test can act on the screen while the run is in flight.
        detach(sync.syncNow(), "sync for the test");
        QVERIFY(QTest::qWaitFor([&] { return stop->isVisible(); }, 5000));
        QCOMPARE(screen->transferText()->text(),
                 QStringLiteral("Receiving: 5,000 of 1,450,000 rows, 1,445,000 to go"));
        shoot(fx, QStringLiteral("sync_transfer"));

        // Keyboard users reach Stop right after the restore button.
        screen->restoreButton()->setFocus();
        // Sends Tab to whatever has focus, which must be the restore button at this point.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), stop);
        QAccessibleInterface* button = QAccessible::queryAccessibleInterface(stop);
        // The press comes through the accessibility action interface, as a screen reader would
        // send it.
        QVERIFY(button && button->actionInterface());
        // A press is an animated click: it lands a moment later.
        button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_VERIFY(stopAsked);
        // By this point the button is either disabled or already hidden, depending on whether the
        // exchange's 20 ms poll has already cleared the bar.
        QVERIFY(!stop->isEnabled() || !stop->isVisible());
        QVERIFY(QTest::qWaitFor([&] { return !stop->isVisible(); }, 5000));
        // Once hidden, the button is enabled again.
        QVERIFY(stop->isEnabled());
        // The bar goes before the run's failure reaches the state.
        QTRY_COMPARE(sync.state().get().status, SyncStatus::error);
        QVERIFY(screen->banner()->detail().startsWith(QStringLiteral("Exception: Stopped.")));
    }

    void restoreAsksFirst()
    {
        UiFixture fx;
        QVERIFY(
            QCoro::waitFor(handleLogin(*fx.state, QStringLiteral("admin"), kAdminPass)).signedIn);
        SyncNotifier& sync = fx.state->syncProvider();
        QCoro::waitFor(sync.init());
        QCoro::waitFor(sync.configure(QStringLiteral("https://sync.example.org"), kKey));
        int restores = 0;
        QString failure;
        // The screen is built directly with a restore coroutine that counts its calls and throws
        // when `failure` is set. The co_return keeps it a coroutine, so the throw happens inside
        // the task.
        SyncSetupScreen screen(*fx.state, {}, [&]() -> QCoro::Task<> {
            ++restores;
            if (!failure.isEmpty())
                throw AppError(failure);
            co_return;
        });
        screen.resize(1106, 768);
        // The screen is shown, because isVisible is false for a widget whose window has never been
        // shown.
        screen.show();
        QVERIFY(screen.restoreCard()->isVisible());

        screen.restoreButton()->click();
        // The confirmation is a child dialog found by its object name.
        auto* dialog = screen.findChild<QDialog*>(QStringLiteral("restoreConfirmation"));
        QVERIFY(dialog && dialog->isVisible());
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Restore from VPS"));
        QVERIFY(dialog->accessibleDescription().startsWith(
            QStringLiteral("This downloads ALL data from the VPS and populates this machine.")));
        QVERIFY(dialog->accessibleDescription().endsWith(QStringLiteral("Continue?")));
        // Enter alone does not start the download.
        QTest::keyClick(dialog, Qt::Key_Return);
        QCOMPARE(restores, 0);
        // QPointer becomes null if the dialog is deleted on closing, so the wait accepts either
        // deletion or hiding.
        QPointer<QDialog> closing(dialog);
        QVERIFY(QTest::qWaitFor([&] { return !closing || !closing->isVisible(); }, 5000));
        QVERIFY(screen.successText().isEmpty() && screen.errorText().isEmpty());

        // Returns the dialog directly, so the next steps can press its buttons by object name.
        dialog = screen.openRestoreConfirmation();
        // Cancel calls no restore and leaves both messages empty.
        dialog->findChild<QPushButton*>(QStringLiteral("cancel"))->click();
        QCOMPARE(restores, 0);
        QVERIFY(screen.successText().isEmpty() && screen.errorText().isEmpty());

        dialog = screen.openRestoreConfirmation();
        // Only the confirm button runs the restore.
        dialog->findChild<QPushButton*>(QStringLiteral("confirmRestore"))->click();
        QVERIFY(waitIdle(&screen));
        QCOMPARE(restores, 1);
        QCOMPARE(screen.successText(),
                 QStringLiteral("Restore complete. All data downloaded from VPS."));

        // From here on, the restore throws. The screen prefixes the thrown text with "Restore
        // failed: " and leaves the success text empty.
        failure = QStringLiteral("Exception: Restore download failed: 500");
        dialog = screen.openRestoreConfirmation();
        dialog->findChild<QPushButton*>(QStringLiteral("confirmRestore"))->click();
        QVERIFY(waitIdle(&screen));
        QCOMPARE(restores, 2);
        QCOMPARE(screen.errorText(),
                 QStringLiteral("Restore failed: Exception: Restore download failed: 500"));
        QVERIFY(screen.successText().isEmpty());
    }

    // Enter in a box submits nothing; Tab follows the screen's order.
    // Two desktops disagreed twice: an edit made here was overwritten by a
    // later one, and a pulled clinic came with a code a clinic here has.
    // Both are listed with what differs, and settled by clicks and keys.
    void conflictsAreListedAndSettled()
    {
        UiFixture fx;
        // Pull timestamps are seconds since the epoch.
        const qint64 at = QDateTime(QDate(2026, 3, 1), QTime(9, 0)).toSecsSinceEpoch();
        fx.db([at](AppDatabase& db) {
            auto pull = [&db](const QJsonObject& row) {
                applyPulledRecords(db, QJsonObject{{"facilities", QJsonArray{row}}});
            };
            pull(pulledFacility(800, "FAC-800", "Kisubi Clinic", at));
            // Renames the local copy, moves updated_at to `at` + 10 and clears synced_at, which
            // turns the row into an unsynced local edit.
            db.execRaw("UPDATE facilities SET name = 'Kisubi Health Centre', updated_at = "
                       "updated_at + 10, synced_at = NULL WHERE id = 800");
            // The second pull of id 800 is stamped `at` + 60, later than the local edit's `at` +
            // 10, and the test expects it to win and the edit to be listed as overwritten.
            pull(pulledFacility(800, "FAC-800", "Kisubi Hospital", at + 60));
            // A different id with the same facility code gives the second, clashing conflict.
            pull(pulledFacility(820, "FAC-800", "Rwimi Clinic", at + 90));
        });
        SyncSetupScreen* screen = openScreen(fx);
        QVERIFY(screen);
        // Configuring after the screen is open is what loads its conflict list.
        configureWithoutRuns(fx);
        ConflictList* list = screen->conflictList();
        QVERIFY(QTest::qWaitFor([&] { return list->count() == 2; }));
        QVERIFY(screen->conflictCard()->isVisible());
        QCOMPARE(screen->conflictCard()->titleLabel()->text(),
                 QStringLiteral("Sync Conflicts (2)"));
        // Row 0 must be the overwritten edit and row 1 the code clash; the later clicks rely on
        // this order.
        const QString overwritten = list->rowText(0);
        QVERIFY2(
            overwritten.contains(QStringLiteral("Facility FAC-800 \u2014 Kisubi Health Centre")),
            qPrintable(overwritten));
        QVERIFY(overwritten.contains(
            QStringLiteral("Name: \u201CKisubi Health Centre\u201D here, \u201CKisubi "
                           "Hospital\u201D on the other desktop")));
        QVERIFY(list->rowText(1).contains(QStringLiteral("two different records")));
        QCOMPARE(list->keepButton(1, KeepVersion::thisDesktop)->text(),
                 QStringLiteral("Keep This Desktop's Number"));
        fx.window().resize(1366, 768);
        QCoreApplication::processEvents();
        // Scrolls the conflict card into view for the picture.
        screen->findChild<QScrollArea*>(QStringLiteral("syncScroll"))
            ->ensureWidgetVisible(screen->conflictCard(), 0, 0);
        shoot(fx, QStringLiteral("sync_conflicts"));

        // The clash: this desktop keeps FAC-800, the pulled clinic takes the next code.
        list->keepButton(1, KeepVersion::thisDesktop)->click();
        QVERIFY(QTest::qWaitFor([&] { return list->count() == 1; }));
        QCOMPARE(fx.db([](AppDatabase& db) {
            return db.scalar("SELECT facility_code FROM facilities WHERE id = 820").toString();
        }),
                 QStringLiteral("FAC-801"));

        // The overwritten edit, kept from the keyboard: it becomes a new local change.
        QPushButton* keep = list->keepButton(0, KeepVersion::thisDesktop);
        keep->setFocus();
        // Space on the focused button activates it, as the keyboard path must.
        QTest::keyClick(keep, Qt::Key_Space);
        QVERIFY(QTest::qWaitFor([&] { return list->count() == 0; }));
        QVERIFY(!screen->conflictCard()->isVisible());
        // The local name is back, and updated_at > synced_at marks it as a change still to be
        // uploaded.
        QCOMPARE(fx.db([](AppDatabase& db) {
            return db
                .scalar("SELECT name FROM facilities WHERE id = 800 AND updated_at > "
                        "synced_at")
                .toString();
        }),
                 QStringLiteral("Kisubi Health Centre"));
        // Settling the two conflicts writes two SYNC_CONFLICT audit rows, each carrying that
        // user_id value.
        QCOMPARE(fx.db([](AppDatabase& db) {
            return db
                .scalar("SELECT COUNT(*) FROM audit_logs WHERE action = 'SYNC_CONFLICT' "
                        "AND user_id = 'System Administrator'")
                .toLongLong();
        }),
                 qint64(2));
    }

    // A member paid in full at two desks: the list shows the total and both
    // receipts with one button, which a keyboard user presses to mark it
    // reviewed; no payment changes.
    void anOverpaymentIsReviewed()
    {
        UiFixture fx;
        fx.db([](AppDatabase& db) {
            const QString memberId =
                registerMember(db, test::memberDetails(QStringLiteral("Akiiki Mugisa"), {}));
            const qint64 id = getMemberByMemberId(db, memberId)->id;
            const double annual = getMemberById(db, id)->annualContribution;
            // Records one payment of exactly the annual contribution, which pays the year in full.
            recordPayment(db, id, annual, db.now(), QStringLiteral("CASH"), std::nullopt,
                          QStringLiteral("Officer Kato"));
            // Marks every member as synced, so the row pulled below meets a local row with no
            // pending change.
            db.execRaw("UPDATE members SET synced_at = updated_at");
            // Copies every column of the member's row into JSON under its column name, so the
            // pulled row matches the local one except for the two fields changed below.
            SqliteStatement st(db.connection().handle(), "SELECT * FROM members WHERE id = ?");
            st.bindAll({id});
            st.step();
            QJsonObject row;
            for (int i = 0; i < st.columnCount(); ++i)
                row.insert(st.columnName(i), QJsonValue::fromVariant(st.value(i)));
            st.reset();
            // Doubles the total; for an annual contribution of 100, total_paid becomes 200.
            row["total_paid"] = 2 * annual;
            // One second later than the local row, so the pulled row is the newer one.
            row["updated_at"] = row["updated_at"].toInteger() + 1;
            PulledPage page;
            page.records = QJsonObject{{"members", QJsonArray{row}}};
            // Asks applyPulledPage to reconcile payments for this page.
            page.settlePayments = true;
            applyPulledPage(db, page);
        });
        SyncSetupScreen* screen = openScreen(fx);
        QVERIFY(screen);
        configureWithoutRuns(fx);
        ConflictList* list = screen->conflictList();
        QVERIFY(QTest::qWaitFor([&] { return list->count() == 1; }));
        const QString text = list->rowText(0);
        QVERIFY2(text.contains(QStringLiteral("Member KAVU-2026-0001 \u2014 Akiiki Mugisa")),
                 qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("RCP-2026-00001: ")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("recorded by Officer Kato")), qPrintable(text));
        QPushButton* reviewed = list->keepButton(0, KeepVersion::thisDesktop);
        QCOMPARE(reviewed->text(), QStringLiteral("Mark as Reviewed"));
        // The entry offers one button only; the other version's button is hidden.
        QVERIFY(!list->keepButton(0, KeepVersion::other)->isVisible());
        fx.window().resize(1366, 768);
        QCoreApplication::processEvents();
        screen->findChild<QScrollArea*>(QStringLiteral("syncScroll"))
            ->ensureWidgetVisible(screen->conflictCard(), 0, 0);
        shoot(fx, QStringLiteral("sync_overpayment"));
        reviewed->setFocus();
        // Space on the focused button activates it.
        QTest::keyClick(reviewed, Qt::Key_Space);
        QVERIFY(QTest::qWaitFor([&] { return list->count() == 0; }));
        // Exactly one audit row whose description begins with the member's number.
        QCOMPARE(fx.db([](AppDatabase& db) {
            return db
                .scalar("SELECT COUNT(*) FROM audit_logs WHERE description LIKE "
                        "'Reviewed the overpayment of KAVU-2026-0001%'")
                .toLongLong();
        }),
                 qint64(1));
    }

    // The configuration edited here lost at the server to another desktop's:
    // keeping this desktop's version stores it and the configuration in use
    // is reloaded, so the next edit starts from it.
    void keepingTheConfigurationReloadsIt()
    {
        UiFixture fx;
        SchemeConfig mine = SchemeConfig::defaults();
        mine.importantNotes = {QStringLiteral("Kept from this desktop")};
        fx.db([&mine](AppDatabase& db) {
            // Stores the defaults as the configuration that is in use.
            saveSchemeConfig(db, QString::fromLatin1(kSchemeConfigKey),
                             SchemeConfig::defaults().toJson());
            // A lost version whose value is `mine`, with updated_at 1 and no synced_at, delivered
            // in the page's lostVersions rather than its records.
            QJsonObject lost{{"key", QString::fromLatin1(kSchemeConfigKey)},
                             {"value", mine.toJson()},
                             {"updated_at", 1},
                             {"synced_at", QJsonValue::Null}};
            PulledPage page;
            page.lostVersions = QJsonObject{{"scheme_settings", QJsonArray{lost}}};
            applyPulledPage(db, page);
        });
        SyncNotifier& sync = fx.state->syncProvider();
        QCoro::waitFor(fx.state->schemeConfigProvider().load());
        // The loaded configuration is not `mine`, so reaching `mine` later can only come from a
        // reload.
        QVERIFY(fx.state->schemeConfigProvider().state().get() != mine);
        const auto open = fx.db([](AppDatabase& db) { return openConflicts(db); });
        QCOMPARE(open.size(), size_t(1));
        // rowTitle is checked on the conflict itself, without a screen.
        QCOMPARE(ConflictList::rowTitle(open[0]), QStringLiteral("Scheme configuration"));
        // Keeps this desktop's version on behalf of "Administrator"; the wait below expects the
        // configuration in use to become `mine`.
        QCoro::waitFor(sync.keepVersion(open[0].id, KeepVersion::thisDesktop, "Administrator"));
        QVERIFY(QTest::qWaitFor(
            [&] { return fx.state->schemeConfigProvider().state().get() == mine; }));
    }

    void keyboard()
    {
        UiFixture fx;
        SyncSetupScreen* screen = openScreen(fx);
        QVERIFY(screen);
        HttpTestServer server;
        type(screen->urlBox(), server.baseUrl());
        QTest::keyClick(screen->urlBox(), Qt::Key_Return);
        type(screen->keyBox(), kKey);
        QTest::keyClick(screen->keyBox(), Qt::Key_Return);
        // Both the main Return key and the keypad Enter key are tried.
        QTest::keyClick(screen->keyBox(), Qt::Key_Enter);
        // Lets any queued submit run before the checks that nothing was sent or saved.
        QCoreApplication::processEvents();
        QVERIFY(server.requests.isEmpty());
        QVERIFY(!fx.state->syncProvider().config());
        QVERIFY(!screen->testButton()->isBusy() && !screen->saveButton()->isBusy());

        // Tab order is url box, key box, test, then save.
        QCOMPARE(screen->urlBox()->nextInFocusChain(), screen->keyBox());
        screen->urlBox()->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), screen->keyBox());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), screen->testButton());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), screen->saveButton());
        for (RingButton* b : {screen->syncNowButton(), screen->testButton(), screen->saveButton(),
                              screen->restoreButton()})
            QCOMPARE(b->accessibleName(), b->shownText());
        // The "&" is shown, not taken for a shortcut marker.
        QCOMPARE(screen->saveButton()->shownText(), QStringLiteral("Save & Enable Sync"));
        // text() keeps the doubled "&&", which a button shows as one "&" instead of treating it as
        // a shortcut marker.
        QCOMPARE(screen->saveButton()->text(), QStringLiteral("Save && Enable Sync"));
        QCOMPARE(screen->backButton()->accessibleName(), QStringLiteral("Back"));
    }

    // Both columns fit beside the pane without sideways scrolling.
    void fitsCommonWindowWidths_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("1280x800") << 1280 << 800;
        QTest::newRow("1366x768") << 1366 << 768;
    }
    void fitsCommonWindowWidths()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        UiFixture fx;
        SyncSetupScreen* screen = openScreen(fx);
        QVERIFY(screen);
        // Configured, so that the machine card and restore button are laid out.
        QCoro::waitFor(
            fx.state->syncProvider().configure(QStringLiteral("https://sync.example.org"), kKey));
        fx.window().resize(width, height);
        QCoreApplication::processEvents();
        auto* scroll = screen->findChild<QScrollArea*>(QStringLiteral("syncScroll"));
        QVERIFY(scroll);
        // The content's smallest width must fit the viewport, otherwise the scroll area would need
        // horizontal scrolling.
        QVERIFY(scroll->widget()->minimumSizeHint().width() <= scroll->viewport()->width());
        for (QWidget* w : {static_cast<QWidget*>(screen->machineCard()),
                           static_cast<QWidget*>(screen->restoreButton()),
                           static_cast<QWidget*>(screen->saveButton())}) {
            // Maps each widget's origin into viewport coordinates. r.right() is x + width − 1, and
            // it must lie within the viewport's width.
            const QRect r(w->mapTo(scroll->viewport(), QPoint(0, 0)), w->size());
            QVERIFY2(r.right() <= scroll->viewport()->width(), qPrintable(w->objectName()));
        }
    }
};

QTEST_MAIN(TstSyncScreen)
#include "tst_sync_screen.moc"
