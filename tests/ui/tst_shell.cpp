#include "core/auth/sign_in.h"
#include "core/sync/sync_config.h"
#include "core/sync/sync_notifier.h"
#include "http_test_server.h"
#include "screens.h"
#include "ui/components/app_page_header.h"
#include "ui/shell/app_shell.h"
#include "ui/shell/routes.h"
#include "ui_fixture.h"

#include <QCoro/QCoroTask>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>

using namespace kavu;
using namespace kavu::test;

namespace {

const QStringList kMainItems = {"Dashboard", "Members",    "Contributions", "Claims",
                                "Bereavement", "Facilities", "Reports",       "Scheme Config"};

void signInAs(UiFixture& fx, const QString& username, const QString& password)
{
    const SignInResult result = QCoro::waitFor(handleLogin(*fx.state, username, password));
    QVERIFY2(result.signedIn, qPrintable(result.error));
    fx.window().go("/dashboard");
}

QStringList visibleMainItems(UiFixture& fx)
{
    QStringList visible;
    for (const QString& label : kMainItems) {
        auto* item = fx.find<QPushButton>("nav:" + label);
        if (item && item->isVisibleTo(fx.window().shell()))
            visible << label;
    }
    return visible;
}

QString checkedItem(UiFixture& fx)
{
    QStringList checked;
    for (QPushButton* b : fx.window().shell()->findChildren<QPushButton*>()) {
        if (b->objectName().startsWith("nav:") && b->isChecked())
            checked << b->accessibleName();
    }
    return checked.join(",");
}

void markEverythingSent(UiFixture& fx)
{
    fx.db([](AppDatabase& db) { db.execRaw("UPDATE facilities SET synced_at = updated_at"); });
}

}  // namespace

class TstShell : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void routes_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("screen");
        QTest::addColumn<qint64>("id");  // -1: none
        QTest::newRow("login") << "/login" << int(Screen::Login) << qint64(-1);
        QTest::newRow("new member") << "/members/new" << int(Screen::MemberNew) << qint64(-1);
        QTest::newRow("edit 12") << "/members/edit/12" << int(Screen::MemberEdit) << qint64(12);
        QTest::newRow("edit text") << "/members/edit/abc" << int(Screen::MemberEdit) << qint64(-1);
        QTest::newRow("member detail") << "/members/detail/7" << int(Screen::MemberDetail) << qint64(7);
        QTest::newRow("member detail text") << "/members/detail/x1" << int(Screen::MemberDetail) << qint64(0);
        QTest::newRow("claim detail text") << "/claims/detail/abc" << int(Screen::ClaimDetail) << qint64(0);
        QTest::newRow("scheme config") << "/scheme-config" << int(Screen::SchemeConfig) << qint64(-1);
        QTest::newRow("sync") << "/sync" << int(Screen::SyncSetup) << qint64(-1);
        QTest::newRow("unknown") << "/nowhere" << int(Screen::Unknown) << qint64(-1);
        QTest::newRow("too deep") << "/members/detail/1/2" << int(Screen::Unknown) << qint64(-1);
    }
    void routes()
    {
        QFETCH(QString, path);
        QFETCH(int, screen);
        QFETCH(qint64, id);
        const RouteMatch match = matchRoute(path);
        QCOMPARE(int(match.screen), screen);
        QCOMPARE(match.id.value_or(-1), id);
    }

    void itemsFollowTheRole_data()
    {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("signOutLabel");
        QTest::addColumn<int>("items");
        QTest::newRow("officer") << "officer" << kOfficerPass << "Sign Out  (Scheme Officer - OFFICER)" << 6;
        QTest::newRow("administrator") << "admin" << kAdminPass << "Sign Out  (System Administrator - ADMIN)" << 8;
    }
    void itemsFollowTheRole()
    {
        QFETCH(QString, username);
        QFETCH(QString, password);
        QFETCH(QString, signOutLabel);
        QFETCH(int, items);
        UiFixture fx;
        signInAs(fx, username, password);
        QCOMPARE(visibleMainItems(fx).size(), items);
        QCOMPARE(visibleMainItems(fx).mid(0, 6), kMainItems.mid(0, 6));
        QCOMPARE(fx.find<QPushButton>("signOut")->accessibleName(), signOutLabel);
        QCOMPARE(fx.find<QLabel>("signOutText")->text(), signOutLabel);
        for (const char* footer : {"nav:VPS Sync", "nav:Settings"})
            QVERIFY(fx.find<QPushButton>(footer)->isVisibleTo(fx.window().shell()));
    }

    void highlightFollowsTheLocation_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("item");
        QTest::newRow("dashboard") << "/dashboard" << "Dashboard";
        QTest::newRow("member detail") << "/members/detail/12" << "Members";
        QTest::newRow("member edit") << "/members/edit/3" << "Members";
        QTest::newRow("new member") << "/members/new" << "Members";
        QTest::newRow("claim detail") << "/claims/detail/abc" << "Claims";
        QTest::newRow("contributions") << "/contributions" << "Contributions";
        QTest::newRow("bereavement") << "/bereavement" << "Bereavement";
        QTest::newRow("facilities") << "/facilities" << "Facilities";
        QTest::newRow("reports") << "/reports" << "Reports";
        QTest::newRow("scheme config") << "/scheme-config" << "Scheme Config";
        QTest::newRow("sync") << "/sync" << "VPS Sync";
        QTest::newRow("settings") << "/settings" << "Settings";
        QTest::newRow("unknown") << "/nowhere" << "Dashboard";
    }
    void highlightFollowsTheLocation()
    {
        QFETCH(QString, path);
        QFETCH(QString, item);
        UiFixture fx;
        signInAs(fx, "admin", kAdminPass);
        fx.window().go(path);
        QCOMPARE(checkedItem(fx), item);
        QCOMPARE(highlightedItem(path), item);
        // The page shows the screen's title until the screen itself exists.
        auto* header = fx.window().shell()->screen()->findChild<AppPageHeader*>();
        QVERIFY(header);
        QCOMPARE(header->title(), screenTitle(matchRoute(path).screen));
    }

    void clickingAnItemMovesThere()
    {
        UiFixture fx;
        signInAs(fx, "admin", kAdminPass);
        AppShell* shell = fx.window().shell();
        QTest::mouseClick(fx.find<QPushButton>("nav:Facilities"), Qt::LeftButton);
        QCOMPARE(fx.window().location(), QStringLiteral("/facilities"));
        QCOMPARE(checkedItem(fx), QStringLiteral("Facilities"));
        QCOMPARE(fx.window().shell(), shell);  // the shell stays while moving inside it
        QTest::mouseClick(fx.find<QPushButton>("nav:VPS Sync"), Qt::LeftButton);
        QCOMPARE(fx.window().location(), QStringLiteral("/sync"));
        QCOMPARE(checkedItem(fx), QStringLiteral("VPS Sync"));
    }

    void pendingBadge()
    {
        UiFixture fx;
        fx.window();
        markEverythingSent(fx);
        signInAs(fx, "officer", kOfficerPass);
        auto* badge = fx.find<QLabel>("pendingBadge");
        SyncNotifier& sync = fx.state->syncProvider();
        QCoro::waitFor(sync.updatePendingCount());
        QCOMPARE(sync.state().get().pendingCount, 0);
        QVERIFY(!badge->isVisibleTo(fx.window().shell()));

        fx.db([](AppDatabase& db) {
            for (int i = 1; i <= 7; ++i)
                db.insert(ChangeSet(Member::table())
                              .set("member_id", QStringLiteral("KAVU-2026-%1").arg(i, 4, 10, QLatin1Char('0')))
                              .set("full_name", "M").set("district", "Kasese").set("tier", "PLUS_1")
                              .set("cover_start_date", db.now()).set("cover_end_date", db.now()));
        });
        QCoro::waitFor(sync.updatePendingCount());
        QVERIFY(badge->isVisibleTo(fx.window().shell()));
        QCOMPARE(badge->text(), QStringLiteral("7"));
    }

    void signOutAndInAsAnotherUser()
    {
        UiFixture fx;
        signInAs(fx, "admin", kAdminPass);
        QCOMPARE(visibleMainItems(fx).size(), 8);
        QTest::mouseClick(fx.find<QPushButton>("signOut"), Qt::LeftButton);
        QCOMPARE(fx.window().location(), QStringLiteral("/login"));
        QVERIFY(!fx.state->isLoggedInProvider.get());
        QCOMPARE(fx.state->currentUserRoleProvider.get(), QString());
        QCOMPARE(fx.state->currentUserNameProvider.get(), QString());
        QTRY_VERIFY(!fx.window().shell());  // discarded with the shell route
        SyncNotifier* sync = &fx.state->syncProvider();

        signInAs(fx, "officer", kOfficerPass);
        QCOMPARE(fx.find<QPushButton>("signOut")->accessibleName(),
                 QStringLiteral("Sign Out  (Scheme Officer - OFFICER)"));
        QCOMPARE(visibleMainItems(fx).size(), 6);
        QCOMPARE(&fx.state->syncProvider(), sync);  // the sync controller outlives the shell
    }

    void updateNotice_data()
    {
        QTest::addColumn<QString>("download");  // empty: none offered
        QTest::addColumn<QString>("notes");
        QTest::addColumn<QString>("text");
        QTest::newRow("with download and notes") << "https://updates.example.org/kavu-1.2.0.exe" << "Faster reports"
                                                 << "Update available: v1.2.0  \u2014  Faster reports";
        QTest::newRow("without download or notes") << "" << "" << "Update available: v1.2.0  \u2014  New version available.";
    }
    void updateNotice()
    {
        QFETCH(QString, download);
        QFETCH(QString, notes);
        QFETCH(QString, text);
        UiFixture fx;
        signInAs(fx, "admin", kAdminPass);
        auto* notice = fx.find<QWidget>("updateNotice");
        QVERIFY(!notice->isVisibleTo(fx.window().shell()));
        VersionInfo info{"1.2.0", std::nullopt, std::nullopt};
        if (!download.isEmpty())
            info.downloadUrl = download;
        if (!notes.isEmpty())
            info.releaseNotes = notes;
        fx.state->updateInfoProvider.set(info);
        QVERIFY(notice->isVisibleTo(fx.window().shell()));
        QCOMPARE(fx.find<QLabel>("noticeText")->text(), text);
        QCOMPARE(fx.find<QPushButton>("download")->isVisibleTo(notice), !download.isEmpty());
        // The notice stays across screens until closed.
        fx.window().go("/claims");
        QVERIFY(notice->isVisibleTo(fx.window().shell()));
        QTest::mouseClick(fx.find<QPushButton>("closeNotice"), Qt::LeftButton);
        QVERIFY(!notice->isVisibleTo(fx.window().shell()));
        QVERIFY(!fx.state->updateInfoProvider.get());
    }

    void downloadOpensOnlyWebAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("opened");
        QTest::newRow("https") << "https://updates.example.org/kavu.exe" << true;
        QTest::newRow("http") << "http://10.0.0.5/kavu.exe" << true;
        QTest::newRow("file") << "file:///C:/Windows/System32/cmd.exe" << false;
        QTest::newRow("script") << "javascript:alert(1)" << false;
        QTest::newRow("other scheme") << "ms-settings:privacy" << false;
        QTest::newRow("no scheme") << "updates.example.org/kavu.exe" << false;
        QTest::newRow("no host") << "https:///kavu.exe" << false;
    }
    void downloadOpensOnlyWebAddresses()
    {
        QFETCH(QString, address);
        QFETCH(bool, opened);
        UiFixture fx;
        signInAs(fx, "admin", kAdminPass);
        // This machine has no browser: record what would be opened instead.
        QList<QUrl> seen;
        fx.window().shell()->setUrlOpener([&](const QUrl& url) {
            seen << url;
            return true;
        });
        fx.state->updateInfoProvider.set(VersionInfo{"2.0.0", address, std::nullopt});
        QTest::mouseClick(fx.find<QPushButton>("download"), Qt::LeftButton);
        QCOMPARE(seen.size(), opened ? 1 : 0);
        QVERIFY(fx.find<QWidget>("updateNotice")->isVisibleTo(fx.window().shell()));  // the notice stays
    }

    void updateCheckRunsThreeSecondsAfterSignIn_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("shown");
        QTest::newRow("newer") << QByteArray("{\"version\":\"1.3.0\",\"release_notes\":\"New reports\"}") << true;
        QTest::newRow("same") << QByteArray("{\"version\":\"1.0.0\"}") << false;
    }
    void updateCheckRunsThreeSecondsAfterSignIn()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, shown);
        HttpTestServer server;
        server.respond = [&](const HttpRequest&) { return HttpResponse{200, body, false}; };
        UiFixture fx;
        QSettings prefs(fx.dir.path() + "/preferences.ini", QSettings::IniFormat);
        QCoro::waitFor(SyncConfig{server.baseUrl(), "key-1", "dev-1"}.save(prefs, *fx.credentials));
        signInAs(fx, "admin", kAdminPass);
        QSignalSpy finished(fx.window().shell(), &AppShell::updateCheckFinished);
        QTest::qWait(AppShell::kUpdateCheckDelayMs / 2);
        QCOMPARE(server.requests.size(), 0);  // not before the delay
        QVERIFY(finished.wait(5000));
        QCOMPARE(server.requests.size(), 1);
        QCOMPARE(fx.state->updateInfoProvider.get().has_value(), shown);
        QCOMPARE(fx.find<QWidget>("updateNotice")->isVisibleTo(fx.window().shell()), shown);
        if (shown) {
            fx.db([](AppDatabase& db) {
                db.insert(ChangeSet(Member::table())
                              .set("member_id", "KAVU-2026-0001").set("full_name", "M").set("district", "Kasese")
                              .set("tier", "PLUS_1").set("cover_start_date", db.now()).set("cover_end_date", db.now()));
            });
            QCoro::waitFor(fx.state->syncProvider().updatePendingCount());
            saveScreen(&fx.window(), "shell_admin");
        }
    }

    void everyControlIsNamedAsItReads()
    {
        UiFixture fx;
        signInAs(fx, "admin", kAdminPass);
        fx.state->updateInfoProvider.set(VersionInfo{"2.0.0", QString("https://x.org/k.exe"), std::nullopt});
        for (QAbstractButton* b : fx.window().findChildren<QAbstractButton*>()) {
            if (b->text().trimmed().isEmpty() || b->text() == QStringLiteral("\u00D7"))
                continue;
            QCOMPARE(b->accessibleName(), b->text().trimmed());
        }
        QCOMPARE(fx.find<QPushButton>("closeNotice")->accessibleName(), QStringLiteral("Close"));
    }
};

QTEST_MAIN(TstShell)
#include "tst_shell.moc"
