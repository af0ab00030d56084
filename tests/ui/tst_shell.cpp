/*
 * Drives the application's shell through its route table, navigation pane, update notice, keyboard
 * shortcuts and window placement, signing in through handleLogin on a UiFixture and reading
 * results from widgets found by object name. Most tests build a fresh fixture, sign in, move with
 * go() or clicks, then compare the location with the pane item that checkedItem reports as
 * highlighted. Tests that add routes rebuild the fixture's window with windowWith and then sign in
 * on it. Hooks on the shell replace the leave question and the URL opener, so no dialog or browser
 * is needed, and HttpTestServer answers the update check.
 */
#include "core/app_version.h"
#include "core/auth/sign_in.h"
#include "core/sync/sync_config.h"
#include "core/sync/sync_notifier.h"
#include "http_test_server.h"
#include "member_row.h"
#include "screens.h"
#include "ui/components/app_page_header.h"
#include "ui/components/busy_button.h"
#include "ui/components/focus_ring.h"
#include "ui/components/info_bar.h"
#include "ui/components/leave_guard.h"
#include "ui/shell/app_shell.h"
#include "ui/shell/feature_routes.h"
#include "ui/shell/routes.h"
#include "ui_fixture.h"

#include <QAccessible>
#include <QApplication>
#include <QBoxLayout>
#include <QCoro/QCoroTask>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>

using namespace kavu;
using namespace kavu::test;

namespace {

// Labels of the main pane items in the order the tests expect. Each button is found by the object
// name "nav:" plus its label, and the first six are the ones an officer sees.
const QStringList kMainItems = {"Dashboard",   "Members",    "Contributions", "Claims",
                                "Bereavement", "Facilities", "Reports",       "Scheme Config"};
// Footer items, which stay visible for every role.
const QStringList kFooterItems = {"VPS Sync", "Settings"};

void signInAs(UiFixture& fx, const QString& username, const QString& password)
{
    // handleLogin is a coroutine; waitFor runs the event loop until it ends, so the session is set
    // before the dashboard is opened.
    const SignInResult result = QCoro::waitFor(handleLogin(*fx.state, username, password));
    QVERIFY2(result.signedIn, qPrintable(result.error));
    // Every test therefore starts on the dashboard, and the F5 test relies on this to find its
    // refresh button.
    fx.window().go("/dashboard");
}

// Lists the main items the shell would show, in kMainItems order. isVisibleTo judges visibility
// relative to the shell, so a window that is not yet shown does not hide every item.
QStringList visibleMainItems(UiFixture& fx)
{
    QStringList visible;
    for (const QString& label : kMainItems) {
        // A label with no button, for example an item whose route is absent, is skipped rather
        // than failing.
        auto* item = fx.find<QPushButton>("nav:" + label);
        if (item && item->isVisibleTo(fx.window().shell()))
            visible << label;
    }
    return visible;
}

// Reads the highlight as the accessible names of every checked nav button, joined by commas. No
// checked button gives an empty string, and two give something like "Claims,Members", which fails
// any comparison with a single label.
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
    // Marks every facility row as already sent, so the pending count starts at zero before any
    // members are added.
    fx.db([](AppDatabase& db) { db.execRaw("UPDATE facilities SET synced_at = updated_at"); });
}

// The fixture's window over another route table.
KAVUApp& windowWith(UiFixture& fx, RouteTable routes)
{
    // Assigning to the unique_ptr destroys the fixture's previous window. The new one takes the
    // given table, is put in the normal state and sized 1280x800, so its layout does not depend on
    // the screen.
    fx.app = std::make_unique<KAVUApp>(*fx.state, std::move(routes));
    fx.app->setWindowState(Qt::WindowNoState);
    fx.app->resize(1280, 800);
    fx.app->show();
    return *fx.app;
}

// A screen that holds input, saved or not.
class DraftScreen : public QWidget, public LeaveGuard {
public:
    // The unsaved flag is fixed when the screen is built, so each test decides in advance whether
    // leaving it must ask first.
    explicit DraftScreen(bool unsaved) : m_unsaved(unsaved) {}
    bool hasUnsavedChanges() const override { return m_unsaved; }

private:
    bool m_unsaved;
};

// Returns the pattern of the first route whose pane item carries the label; for example,
// "Facilities" gives "/facilities". An empty string means no route has that item.
QString pathOf(const RouteTable& routes, const QString& item)
{
    for (const Route* route : routes.routes()) {
        if (route->pane && route->pane->label == item)
            return route->pattern;
    }
    return {};
}

// A location from which `path`'s item is not the highlighted one.
QString elsewhere(const QString& path)
{
    // Only the dashboard's own path needs a different target: "/dashboard" gives "/members", and
    // every other path gives "/dashboard".
    return path == QLatin1String("/dashboard") ? QStringLiteral("/members")
                                               : QStringLiteral("/dashboard");
}

// Delivers posted events, then handles what is pending once, without waiting. Timers due later,
// such as a delayed update check, do not fire here.
void settle()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

}  // namespace

class TstShell : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row gives a path, the pattern it should match and the id read from it. Non-numeric ids
    // differ by route: "/members/edit/abc" matches with no id, while "/members/detail/x1" and
    // "/claims/detail/abc" match with id 0. A path with an extra segment or an empty id matches
    // nothing.
    void routes_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("pattern");  // empty: no route
        QTest::addColumn<qint64>("id");        // -1: none
        QTest::newRow("login") << "/login"
                               << "/login" << qint64(-1);
        QTest::newRow("new member") << "/members/new"
                                    << "/members/new" << qint64(-1);
        QTest::newRow("edit 12") << "/members/edit/12"
                                 << "/members/edit/:id" << qint64(12);
        QTest::newRow("edit text") << "/members/edit/abc"
                                   << "/members/edit/:id" << qint64(-1);
        QTest::newRow("member detail") << "/members/detail/7"
                                       << "/members/detail/:id" << qint64(7);
        QTest::newRow("member detail text") << "/members/detail/x1"
                                            << "/members/detail/:id" << qint64(0);
        QTest::newRow("claim detail text") << "/claims/detail/abc"
                                           << "/claims/detail/:id" << qint64(0);
        QTest::newRow("scheme config") << "/scheme-config"
                                       << "/scheme-config" << qint64(-1);
        QTest::newRow("sync") << "/sync"
                              << "/sync" << qint64(-1);
        QTest::newRow("unknown") << "/nowhere"
                                 << "" << qint64(-1);
        QTest::newRow("too deep") << "/members/detail/1/2"
                                  << "" << qint64(-1);
        QTest::newRow("empty id") << "/members/detail/"
                                  << "" << qint64(-1);
    }
    void routes()
    {
        QFETCH(QString, path);
        QFETCH(QString, pattern);
        QFETCH(qint64, id);
        // applicationRoutes is the table the application ships, so these rows pin its real
        // patterns.
        const RouteTable table = applicationRoutes();
        const RouteMatch match = table.match(path);
        // A missing route compares as an empty pattern and a missing id as -1, following the
        // conventions of the columns.
        QCOMPARE(match.route ? match.route->pattern : QString(), pattern);
        QCOMPARE(match.id.value_or(-1), id);
    }

    void aFixedSegmentWinsOverAParameter()
    {
        // The parameter route is registered first, so the fixed route must win because of its
        // form, not because of its place in the order.
        RouteTable table;
        table.add({.pattern = "/things/:id", .title = "Thing"});
        table.add({.pattern = "/things/new", .title = "New thing"});
        QCOMPARE(table.match("/things/new").route->title, QStringLiteral("New thing"));
        QCOMPARE(table.match("/things/4").route->title, QStringLiteral("Thing"));
        QCOMPARE(table.match("/things/4").id, std::optional<qint64>(4));
    }

    void faultyRegistrationsAreRefused()
    {
        // Starts from the full table, so "/members" already exists and adding it again must throw.
        // A route with a parameter that also asks for a pane item must throw as well.
        RouteTable table = applicationRoutes();
        QVERIFY_THROWS_EXCEPTION(std::logic_error,
                                 table.add({.pattern = "/members", .title = "Again"}));
        QVERIFY_THROWS_EXCEPTION(
            std::logic_error,
            table.add({.pattern = "/audit/:id", .title = "Audit", .pane = PaneItem{"Audit"}}));
    }

    // An officer sees six main items and an administrator eight. The sign-out label names the
    // user's role and username, as the expected text of each row shows.
    void itemsFollowTheRole_data()
    {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("signOutLabel");
        QTest::addColumn<int>("items");
        QTest::newRow("officer") << "officer" << kOfficerPass
                                 << "Sign Out  (Scheme Officer - OFFICER)" << 6;
        QTest::newRow("administrator")
            << "admin" << kAdminPass << "Sign Out  (System Administrator - ADMIN)" << 8;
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
        // The first six items are the same for both roles, so the administrator's two extra items
        // come after them.
        QCOMPARE(visibleMainItems(fx).mid(0, 6), kMainItems.mid(0, 6));
        QCOMPARE(fx.find<QPushButton>("signOut")->accessibleName(), signOutLabel);
        // The visible label must carry the same text that the button announces to screen readers.
        QCOMPARE(fx.find<QLabel>("signOutText")->text(), signOutLabel);
        for (const char* footer : {"nav:VPS Sync", "nav:Settings"})
            QVERIFY(fx.find<QPushButton>(footer)->isVisibleTo(fx.window().shell()));
    }

    void highlightFollowsTheLocation_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("item");
        // Any location under an item's path highlights that item; for example, "/members/edit/3"
        // highlights Members. The footer items highlight as well, and an unknown path falls back
        // to Dashboard.
        QTest::newRow("dashboard") << "/dashboard"
                                   << "Dashboard";
        QTest::newRow("member detail") << "/members/detail/12"
                                       << "Members";
        QTest::newRow("member edit") << "/members/edit/3"
                                     << "Members";
        QTest::newRow("new member") << "/members/new"
                                    << "Members";
        QTest::newRow("claim detail") << "/claims/detail/abc"
                                      << "Claims";
        QTest::newRow("contributions") << "/contributions"
                                       << "Contributions";
        QTest::newRow("bereavement") << "/bereavement"
                                     << "Bereavement";
        QTest::newRow("facilities") << "/facilities"
                                    << "Facilities";
        QTest::newRow("reports") << "/reports"
                                 << "Reports";
        QTest::newRow("scheme config") << "/scheme-config"
                                       << "Scheme Config";
        QTest::newRow("sync") << "/sync"
                              << "VPS Sync";
        QTest::newRow("settings") << "/settings"
                                  << "Settings";
        QTest::newRow("unknown") << "/nowhere"
                                 << "Dashboard";
    }
    void highlightFollowsTheLocation()
    {
        QFETCH(QString, path);
        QFETCH(QString, item);
        UiFixture fx;
        signInAs(fx, "admin", kAdminPass);
        // signInAs has already opened the dashboard, so for most rows the highlight has to move.
        fx.window().go(path);
        QCOMPARE(checkedItem(fx), item);
        // The route table's own answer must agree with the pane, which lets other tests use
        // highlightedItem as their expected value.
        QCOMPARE(fx.window().routes().highlightedItem(path), item);
        // The page shows the screen's title until the screen itself exists.
        auto* header = fx.window().shell()->screen()->findChild<AppPageHeader*>();
        QVERIFY(header);
        const RouteMatch match = fx.window().routes().match(path);
        // When no route matches, the header shows kPageNotFoundTitle.
        QCOMPARE(header->title(), match.route ? match.route->title : kPageNotFoundTitle);
    }

    // A feature adds a screen with its registration alone: the pane item, the
    // role rule, the highlight, the title and the factory's arguments follow.
    void aRegisteredRouteDrivesThePane()
    {
        // ids records, in order, the id that each factory call receives, so the test can see how
        // "latest" is read under LooseId::Absent.
        UiFixture fx;
        std::vector<std::optional<qint64>> ids;
        RouteTable routes = applicationRoutes();
        // adminOnly hides this item from officers; placeholderScreen supplies its screen.
        routes.add({.pattern = "/audit",
                    .title = "Audit Trail",
                    .pane = PaneItem{"Audit Trail", QIcon()},
                    .adminOnly = true,
                    .factory = placeholderScreen()});
        // This route has no pane item of its own; "/audit" begins its paths, and that is where the
        // highlight goes. The factory posts a notice that carries the matched path.
        routes.add({.pattern = "/audit/entry/:id",
                    .title = "Audit Entry",
                    .factory =
                        [&ids](const ScreenContext& c) {
                            ids.push_back(c.match.id);
                            c.notify(Notice{"Opened", c.match.path, 5000});
                            return placeholderPage(c.match.route->title);
                        },
                    .looseId = LooseId::Absent});
        // The window is rebuilt on the extended table before anyone signs in, so its pane contains
        // the new item.
        KAVUApp& window = windowWith(fx, routes);

        signInAs(fx, "officer", kOfficerPass);
        auto* item = fx.find<QPushButton>("nav:Audit Trail");
        QVERIFY(item);
        // The item exists for an officer but stays hidden, and the officer still sees six items.
        QVERIFY(!item->isVisibleTo(window.shell()));
        QCOMPARE(visibleMainItems(fx).size(), 6);

        // Signing out discards the shell and its buttons, so the item is looked up again after the
        // administrator signs in.
        QTest::mouseClick(fx.find<QPushButton>("signOut"), Qt::LeftButton);
        signInAs(fx, "admin", kAdminPass);
        item = fx.find<QPushButton>("nav:Audit Trail");
        QVERIFY(item->isVisibleTo(window.shell()));
        // Main items keep the order in which they were added, above the footer.
        auto* layout = qobject_cast<QBoxLayout*>(item->parentWidget()->layout());
        QVERIFY(layout);
        // at is the index of the audit item. Scheme Config must sit directly before it, and VPS
        // Sync more than one place after it, leaving room for the stretch.
        const int at = layout->indexOf(item);
        QCOMPARE(layout->indexOf(fx.find<QPushButton>("nav:Scheme Config")), at - 1);
        QVERIFY(layout->indexOf(fx.find<QPushButton>("nav:VPS Sync")) >
                at + 1);  // the stretch between

        QTest::mouseClick(item, Qt::LeftButton);
        QCOMPARE(window.location(), QStringLiteral("/audit"));
        QCOMPARE(checkedItem(fx), QStringLiteral("Audit Trail"));
        QCOMPARE(window.shell()->screen()->findChild<AppPageHeader*>()->title(),
                 QStringLiteral("Audit Trail"));

        // Two moves follow: the numeric id is read as 41, and "latest" gives no id at all rather
        // than 0.
        window.go("/audit/entry/41");
        window.go("/audit/entry/latest");
        QCOMPARE(checkedItem(fx),
                 QStringLiteral("Audit Trail"));  // the item's path begins the location
        QCOMPARE(ids, (std::vector<std::optional<qint64>>{41, std::nullopt}));
        QCOMPARE(window.shell()->screen()->findChild<AppPageHeader*>()->title(),
                 QStringLiteral("Audit Entry"));
        // Each factory call posts a notice. After the second move, the info bar shows the latest
        // message, which is the path "/audit/entry/latest".
        QVERIFY(window.shell()->infoBar()->isVisible());
        QCOMPARE(window.shell()->infoBar()->message(), QStringLiteral("/audit/entry/latest"));
    }

    void clickingAnItemMovesThere()
    {
        UiFixture fx;
        signInAs(fx, "admin", kAdminPass);
        AppShell* shell = fx.window().shell();
        // One click changes both the location and the highlight.
        QTest::mouseClick(fx.find<QPushButton>("nav:Facilities"), Qt::LeftButton);
        QCOMPARE(fx.window().location(), QStringLiteral("/facilities"));
        QCOMPARE(checkedItem(fx), QStringLiteral("Facilities"));
        QCOMPARE(fx.window().shell(), shell);  // the shell stays while moving inside it
        QTest::mouseClick(fx.find<QPushButton>("nav:VPS Sync"), Qt::LeftButton);
        QCOMPARE(fx.window().location(), QStringLiteral("/sync"));
        QCOMPARE(checkedItem(fx), QStringLiteral("VPS Sync"));
        // Pressing the current item keeps it highlighted.
        QTest::mouseClick(fx.find<QPushButton>("nav:VPS Sync"), Qt::LeftButton);
        QCOMPARE(fx.window().location(), QStringLiteral("/sync"));
        QCOMPARE(checkedItem(fx), QStringLiteral("VPS Sync"));
    }

    // After moving, the keyboard is on the page: the search box of a list,
    // the first field of a form, else the page's first control; never on the
    // navigation pane. The control with the focus wears a ring around it.
    void theFocusLandsOnThePage_data()
    {
        // An empty object name accepts any control inside the screen. The claims list has no
        // search box, so its type filter is expected to take the focus.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("focused");  // object name; empty: any control of the page
        QTest::newRow("members list") << "/members"
                                      << "search";
        QTest::newRow("register form") << "/members/new"
                                       << "fullName";
        QTest::newRow("claims list, which has no search box") << "/claims"
                                                              << "typeFilter";
        QTest::newRow("dashboard") << "/dashboard"
                                   << "";
        QTest::newRow("facilities") << "/facilities"
                                    << "";
    }
    void theFocusLandsOnThePage()
    {
        QFETCH(QString, path);
        QFETCH(QString, focused);
        UiFixture fx;
        signInAs(fx, "admin", kAdminPass);
        // Focus only moves within an active window, so the window is activated and the test waits
        // until it is.
        QApplication::setActiveWindow(&fx.window());
        QVERIFY(QTest::qWaitForWindowActive(&fx.window()));
        // Going to Settings with a click on the pane first means the next move starts from another
        // screen, with the keyboard possibly resting on a pane button.
        QTest::mouseClick(fx.find<QPushButton>("nav:Settings"), Qt::LeftButton);
        fx.window().go(path);
        QWidget* screen = fx.window().shell()->screen();
        // QTRY_VERIFY retries while the event loop runs, because the focus may be set after the
        // screen appears. The focused widget must lie inside the current screen, never in the
        // pane.
        QTRY_VERIFY(fx.window().focusWidget() && screen->isAncestorOf(fx.window().focusWidget()));
        QWidget* f = fx.window().focusWidget();
        if (!focused.isEmpty())
            QCOMPARE(f->objectName(), focused);
        // A button or drop-down with the focus is ringed; a text box marks itself.
        auto* button = screen->findChild<QPushButton*>();
        // If no button is visible, enabled and reachable by Tab, the screen's first button is used
        // instead.
        QVERIFY(button);
        for (QPushButton* b : screen->findChildren<QPushButton*>()) {
            if (b->isVisible() && b->isEnabled() && (b->focusPolicy() & Qt::TabFocus)) {
                button = b;
                break;
            }
        }
        // The window is activated again so that setFocus takes effect. TabFocusReason stands for
        // reaching the button by keyboard, which is the case where a ring is drawn.
        QApplication::setActiveWindow(&fx.window());
        button->setFocus(Qt::TabFocusReason);
        // On failure, the message names the widget that holds the focus instead, or "nothing".
        QTRY_VERIFY2(FocusRing::around(button),
                     qPrintable(QStringLiteral("%1 has the focus, %2 was asked to")
                                    .arg(QApplication::focusWidget()
                                             ? QApplication::focusWidget()->objectName()
                                             : QStringLiteral("nothing"),
                                         button->objectName())));
        FocusRing* ring = FocusRing::around(button);
        QVERIFY(ring->isVisible());
        // The ring covers the button's geometry and lets mouse events pass through, so it never
        // takes a click meant for the button.
        QVERIFY(ring->geometry().contains(button->geometry()));
        QVERIFY(ring->testAttribute(Qt::WA_TransparentForMouseEvents));
    }

    // A screen reader's user activates an item through whatever actions it
    // offers; every one of them but "SetFocus" must navigate.
    void everyAccessibleActionOfAnItemNavigates()
    {
        // For each main and footer item, the test reads the name and the action list through
        // QAccessible, then runs every action except SetFocus, starting each one from another
        // location.
        UiFixture fx;
        signInAs(fx, "admin", kAdminPass);
        for (const QString& label : kMainItems + kFooterItems) {
            auto* button = fx.find<QPushButton>("nav:" + label);
            const QString path = pathOf(fx.window().routes(), label);
            // Every pane item must map to a route; otherwise there is no location to expect.
            QVERIFY(!path.isEmpty());
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(button);
            QVERIFY(iface);
            QCOMPARE(iface->text(QAccessible::Name), label);
            QAccessibleActionInterface* actions = iface->actionInterface();
            QVERIFY(actions);
            const QStringList names = actions->actionNames();
            // A press or toggle action must be offered; the failure message lists the actions that
            // were found.
            QVERIFY2(names.contains(QAccessibleActionInterface::pressAction()) ||
                         names.contains(QAccessibleActionInterface::toggleAction()),
                     qPrintable(names.join(",")));
            for (const QString& name : names) {
                if (name == QAccessibleActionInterface::setFocusAction())
                    continue;
                // The test moves away first, so an action that did nothing leaves the wrong
                // location. For Dashboard, for example, each action starts from /members.
                fx.window().go(elsewhere(path));
                actions->doAction(name);
                // qWaitFor spins the event loop until the location matches or its timeout ends, so
                // an action that navigates later still passes. The failure message names the item
                // and the action.
                QVERIFY2(QTest::qWaitFor([&] { return fx.window().location() == path; }),
                         qPrintable(label + ": " + name));
                QCOMPARE(checkedItem(fx), label);
            }
        }
    }

    // Space, Return and keypad Enter must each activate a focused pane item.
    void spaceAndEnterActivateTheFocusedItem_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("space") << int(Qt::Key_Space);
        QTest::newRow("return") << int(Qt::Key_Return);
        QTest::newRow("enter") << int(Qt::Key_Enter);
    }
    void spaceAndEnterActivateTheFocusedItem()
    {
        QFETCH(int, key);
        UiFixture fx;
        signInAs(fx, "officer", kOfficerPass);
        auto* claims = fx.find<QPushButton>("nav:Claims");
        // The key click goes straight to the focused Claims button.
        claims->setFocus();
        QTest::keyClick(claims, Qt::Key(key));
        QCOMPARE(fx.window().location(), QStringLiteral("/claims"));
        QCOMPARE(checkedItem(fx), QStringLiteral("Claims"));
    }

    // unsaved sets the draft screen's state, discard is the answer the hook gives, asked is the
    // number of questions expected, and location is where the window must end up.
    void leavingUnsavedInputAsksFirst_data()
    {
        QTest::addColumn<bool>("unsaved");
        QTest::addColumn<bool>("discard");  // the answer
        QTest::addColumn<int>("asked");
        QTest::addColumn<QString>("location");
        QTest::newRow("unsaved, discarded") << true << true << 1 << "/facilities";
        QTest::newRow("unsaved, kept") << true << false << 1 << "/draft";
        QTest::newRow("nothing unsaved") << false << false << 0 << "/facilities";
    }
    void leavingUnsavedInputAsksFirst()
    {
        QFETCH(bool, unsaved);
        QFETCH(bool, discard);
        QFETCH(int, asked);
        QFETCH(QString, location);
        UiFixture fx;
        RouteTable routes = applicationRoutes();
        // The draft route has no pane item. The factory captures unsaved by value, so each row's
        // screen reports its own state.
        routes.add(
            {.pattern = "/draft", .title = "Draft", .factory = [unsaved](const ScreenContext&) {
                 return new DraftScreen(unsaved);
             }});
        KAVUApp& window = windowWith(fx, routes);
        signInAs(fx, "officer", kOfficerPass);
        window.go("/draft");
        // The current screen widget is kept so the test can check that choosing to keep the input
        // leaves this same widget in place.
        QWidget* draft = window.shell()->screen();
        QStringList questions;
        // Replaces the leave dialog: it records each question and returns the row's answer, where
        // true means discard.
        window.shell()->setLeaveConfirmation([&](const QString& question) {
            questions << question;
            return discard;
        });

        QTest::mouseClick(fx.find<QPushButton>("nav:Facilities"), Qt::LeftButton);
        QCOMPARE(questions.size(), asked);
        if (asked)
            QCOMPARE(questions.first(), QStringLiteral("Discard changes?"));
        QCOMPARE(window.location(), location);
        // Whatever the table names for the final location must be the highlighted item.
        QCOMPARE(checkedItem(fx), window.routes().highlightedItem(location));
        if (location == QLatin1String("/draft"))
            QCOMPARE(window.shell()->screen(), draft);  // the input is still there
    }

    void signingOutAndLeavingByItselfDoNotAsk()
    {
        UiFixture fx;
        RouteTable routes = applicationRoutes();
        // This draft always reports unsaved input, so any question would be counted.
        routes.add({.pattern = "/draft", .title = "Draft", .factory = [](const ScreenContext&) {
                        return new DraftScreen(true);
                    }});
        KAVUApp& window = windowWith(fx, routes);
        signInAs(fx, "officer", kOfficerPass);
        // asked counts questions. The hook answers "keep", so a question would also have stopped
        // the move.
        int asked = 0;
        window.shell()->setLeaveConfirmation([&](const QString&) {
            ++asked;
            return false;
        });
        window.go("/draft");
        // A go() call from code leaves without asking, as a screen does once its input is saved.
        window.go("/members");  // a screen that leaves after saving
        QCOMPARE(window.location(), QStringLiteral("/members"));
        window.go("/draft");
        // Signing out from the draft also leaves without a question and lands on /login.
        QTest::mouseClick(fx.find<QPushButton>("signOut"), Qt::LeftButton);
        QCOMPARE(window.location(), QStringLiteral("/login"));
        QCOMPARE(asked, 0);
    }

    void pendingBadge()
    {
        UiFixture fx;
        // fx.window() is called first to create the window; only then are the facility rows marked
        // sent and the officer signed in.
        fx.window();
        markEverythingSent(fx);
        signInAs(fx, "officer", kOfficerPass);
        auto* badge = fx.find<QLabel>("pendingBadge");
        SyncNotifier& sync = fx.state->syncProvider();
        // updatePendingCount is awaited so the count and the badge reflect the database. At zero,
        // the badge is hidden.
        QCoro::waitFor(sync.updatePendingCount());
        QCOMPARE(sync.state().get().pendingCount, 0);
        QVERIFY(!badge->isVisibleTo(fx.window().shell()));

        // Adds seven members whose numbers are padded to four digits; for example, i = 7 gives the
        // suffix "0007", so every row is distinct.
        fx.db([](AppDatabase& db) {
            for (int i = 1; i <= 7; ++i)
                db.insert(
                    memberRow(QStringLiteral("KAVU-2026-%1").arg(i, 4, 10, QLatin1Char('0'))));
        });
        QCoro::waitFor(sync.updatePendingCount());
        QVERIFY(badge->isVisibleTo(fx.window().shell()));
        // The badge shows the pending count as plain text.
        QCOMPARE(badge->text(), QStringLiteral("7"));
    }

    void signOutAndInAsAnotherUser()
    {
        UiFixture fx;
        signInAs(fx, "admin", kAdminPass);
        QCOMPARE(visibleMainItems(fx).size(), 8);
        // Signing out must return to /login and empty the login, role and user-name providers.
        QTest::mouseClick(fx.find<QPushButton>("signOut"), Qt::LeftButton);
        QCOMPARE(fx.window().location(), QStringLiteral("/login"));
        QVERIFY(!fx.state->isLoggedInProvider.get());
        QCOMPARE(fx.state->currentUserRoleProvider.get(), QString());
        QCOMPARE(fx.state->currentUserNameProvider.get(), QString());
        QTRY_VERIFY(!fx.window().shell());  // discarded with the shell route
        // The address of the sync controller is kept so it can be compared after the next sign-in.
        SyncNotifier* sync = &fx.state->syncProvider();

        signInAs(fx, "officer", kOfficerPass);
        QCOMPARE(fx.find<QPushButton>("signOut")->accessibleName(),
                 QStringLiteral("Sign Out  (Scheme Officer - OFFICER)"));
        // The new user's role sets the pane: an officer sees six items.
        QCOMPARE(visibleMainItems(fx).size(), 6);
        QCOMPARE(&fx.state->syncProvider(), sync);  // the sync controller outlives the shell
    }

    void updateNotice_data()
    {
        // An empty download or notes column leaves that optional field of VersionInfo unset.
        QTest::addColumn<QString>("download");  // empty: none offered
        QTest::addColumn<QString>("notes");
        QTest::addColumn<QString>("text");
        QTest::newRow("with download and notes")
            << "https://updates.example.org/kavu-1.2.0.exe"
            << "Faster reports"
            << "Update available: v1.2.0  \u2014  Faster reports";
        QTest::newRow("without download or notes")
            << ""
            << ""
            << "Update available: v1.2.0  \u2014  New version available.";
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
        // VersionInfo holds the version, an optional download address and optional release notes.
        VersionInfo info{"1.2.0", std::nullopt, std::nullopt};
        if (!download.isEmpty())
            info.downloadUrl = download;
        if (!notes.isEmpty())
            info.releaseNotes = notes;
        // Setting the provider shows the notice. Its text carries "v" plus the version and then
        // the notes, or a stock sentence when there are no notes.
        fx.state->updateInfoProvider.set(info);
        QVERIFY(notice->isVisibleTo(fx.window().shell()));
        QCOMPARE(fx.find<QLabel>("noticeText")->text(), text);
        // The download button shows only when an address is given.
        QCOMPARE(fx.find<QPushButton>("download")->isVisibleTo(notice), !download.isEmpty());
        // The notice stays across screens until closed.
        fx.window().go("/claims");
        QVERIFY(notice->isVisibleTo(fx.window().shell()));
        // Closing both hides the notice and empties the provider.
        QTest::mouseClick(fx.find<QPushButton>("closeNotice"), Qt::LeftButton);
        QVERIFY(!notice->isVisibleTo(fx.window().shell()));
        QVERIFY(!fx.state->updateInfoProvider.get());
    }

    // A long release note wraps inside the band: the window keeps the width of
    // a 1366-pixel screen and the buttons stay on it.
    void longReleaseNotesWrap()
    {
        UiFixture fx;
        signInAs(fx, "admin", kAdminPass);
        KAVUApp& window = fx.window();
        // At 1366x768, the notice band still has to fit inside the window's width.
        window.resize(1366, 768);
        QString notes;
        // Repeats the sentence until the notes reach at least 400 characters, then cuts them to
        // exactly 400.
        while (notes.size() < 400)
            notes += "Faster reports, safer sync and a clearer member form. ";
        notes.truncate(400);
        fx.state->updateInfoProvider.set(
            VersionInfo{"1.4.0", QString("https://x.org/kavu.exe"), notes});
        // Lets the layouts run, so the geometries below reflect the wrapped label.
        settle();

        // The notice must not push the window's minimum width beyond 1366, and the window must
        // keep that width.
        QVERIFY(window.minimumSizeHint().width() <= 1366);
        QCOMPARE(window.width(), 1366);
        auto* text = fx.find<QLabel>("noticeText");
        const QRect inside = window.rect();
        for (QWidget* w : {fx.find<QWidget>("updateNotice"), static_cast<QWidget*>(text),
                           static_cast<QWidget*>(fx.find<QPushButton>("download")),
                           static_cast<QWidget*>(fx.find<QPushButton>("closeNotice"))}) {
            QVERIFY2(w->isVisible(), qPrintable(w->objectName()));
            // Each widget's rectangle is mapped into window coordinates and must lie fully inside
            // the window.
            const QRect r(w->mapTo(&window, QPoint(0, 0)), w->size());
            QVERIFY2(inside.contains(r), qPrintable(w->objectName()));
        }
        // Every line shows, and there is more than one.
        QVERIFY(text->height() >= text->heightForWidth(text->width()));
        // A height of at least two line spacings shows that the text wrapped.
        QVERIFY(text->height() >= 2 * text->fontMetrics().lineSpacing());
        saveScreen(&window, "shell_long_update_notice");
    }

    void downloadOpensOnlyWebAddresses_data()
    {
        // Only http and https addresses with a host are opened. Blanks around the address are
        // trimmed, spaces inside it are percent-encoded and the scheme is lower-cased. A file, a
        // script, another scheme, an address with no scheme or no host, or only blanks opens
        // nothing.
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("opened");  // empty: nothing opened
        QTest::newRow("https") << "https://updates.example.org/kavu.exe"
                               << "https://updates.example.org/kavu.exe";
        QTest::newRow("http") << "http://10.0.0.5/kavu.exe"
                              << "http://10.0.0.5/kavu.exe";
        QTest::newRow("blanks around") << "  https://updates.example.org/kavu.exe \n"
                                       << "https://updates.example.org/kavu.exe";
        QTest::newRow("tab before") << "\thttp://10.0.0.5/kavu.exe"
                                    << "http://10.0.0.5/kavu.exe";
        QTest::newRow("spaces inside") << "https://updates.example.org/KAVU Setup 1.2.exe"
                                       << "https://updates.example.org/KAVU%20Setup%201.2.exe";
        QTest::newRow("upper-case scheme") << "HTTPS://updates.example.org/kavu.exe"
                                           << "https://updates.example.org/kavu.exe";
        QTest::newRow("file") << "file:///C:/Windows/System32/cmd.exe"
                              << "";
        QTest::newRow("script") << "javascript:alert(1)"
                                << "";
        QTest::newRow("script after blanks") << "  javascript:alert(1)"
                                             << "";
        QTest::newRow("other scheme") << "ms-settings:privacy"
                                      << "";
        QTest::newRow("no scheme") << "updates.example.org/kavu.exe"
                                   << "";
        QTest::newRow("no host") << "https:///kavu.exe"
                                 << "";
        QTest::newRow("only blanks") << "   "
                                     << "";
    }
    void downloadOpensOnlyWebAddresses()
    {
        QFETCH(QString, address);
        QFETCH(QString, opened);
        UiFixture fx;
        signInAs(fx, "admin", kAdminPass);
        // This machine has no browser: record what would be opened instead.
        QList<QUrl> seen;
        // Replaces the opener so no browser starts; returning true reports that the address was
        // opened.
        fx.window().shell()->setUrlOpener([&](const QUrl& url) {
            seen << url;
            return true;
        });
        fx.state->updateInfoProvider.set(VersionInfo{"2.0.0", address, std::nullopt});
        QTest::mouseClick(fx.find<QPushButton>("download"), Qt::LeftButton);
        // Each click opens either one address or none, depending on the row.
        QCOMPARE(seen.size(), opened.isEmpty() ? 0 : 1);
        if (!opened.isEmpty())
            QCOMPARE(seen.first().toString(QUrl::FullyEncoded), opened);
        QVERIFY(fx.find<QWidget>("updateNotice")
                    ->isVisibleTo(fx.window().shell()));  // the notice stays
    }

    void updateCheckWaitsThreeSeconds()
    {
        // The server would report a newer version if it were asked.
        HttpTestServer server;
        server.respond = [&](const HttpRequest&) {
            return HttpResponse{200, "{\"version\":\"9.0.0\"}", false};
        };
        UiFixture fx;
        // The sync config is stored in a preferences file in the fixture's directory; saving it
        // gives the update check a server address, a key and a device.
        QSettings prefs(fx.dir.path() + "/preferences.ini", QSettings::IniFormat);
        QCoro::waitFor(SyncConfig{server.baseUrl(), "key-1", "dev-1"}.save(prefs, *fx.credentials));
        signInAs(fx, "admin", kAdminPass);
        AppShell* shell = fx.window().shell();
        // The shipped delay is 3000 ms, and the check is already queued after sign-in.
        QCOMPARE(shell->updateCheckDelay(), 3000);
        QVERIFY(shell->isUpdateCheckPending());
        // settle does not wait, so the 3 s timer has not fired and no request has reached the
        // server.
        settle();
        QCOMPARE(server.requests.size(), 0);  // nothing asked before the delay
    }

    void updateCheckRunsAfterTheDelay_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("shown");
        // A newer version with notes shows the notice; a response naming the running version,
        // kAppVersion, does not.
        QTest::newRow("newer") << QByteArray(
                                      "{\"version\":\"1.3.0\",\"release_notes\":\"New reports\"}")
                               << true;
        QTest::newRow("same") << QByteArray("{\"version\":\"") + kAppVersion + "\"}" << false;
    }
    void updateCheckRunsAfterTheDelay()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, shown);
        HttpTestServer server;
        server.respond = [&](const HttpRequest&) { return HttpResponse{200, body, false}; };
        UiFixture fx;
        QSettings prefs(fx.dir.path() + "/preferences.ini", QSettings::IniFormat);
        QCoro::waitFor(SyncConfig{server.baseUrl(), "key-1", "dev-1"}.save(prefs, *fx.credentials));
        // A delay of zero lets the check run on a later turn of the event loop. It is set before
        // signInAs, because the check is queued at sign-in.
        fx.window().setUpdateCheckDelay(0);  // the shipped delay is checked above
        signInAs(fx, "admin", kAdminPass);
        // finished.wait runs the event loop until the signal arrives or 5 s pass.
        QSignalSpy finished(fx.window().shell(), &AppShell::updateCheckFinished);
        QVERIFY(finished.wait(5000));
        // The server receives exactly one request per check.
        QCOMPARE(server.requests.size(), 1);
        QCOMPARE(fx.state->updateInfoProvider.get().has_value(), shown);
        QCOMPARE(fx.find<QWidget>("updateNotice")->isVisibleTo(fx.window().shell()), shown);
        if (shown) {
            // A pending member makes the badge appear, so the saved screen shows it next to the
            // notice.
            fx.db([](AppDatabase& db) { db.insert(memberRow("KAVU-2026-0001")); });
            QCoro::waitFor(fx.state->syncProvider().updatePendingCount());
            saveScreen(&fx.window(), "shell_admin");
        }
    }

    void windowPlacement_data()
    {
        // In the first two rows, the available area is at most 800 high and the window is
        // maximised to fill it. Larger areas get a 1280x800 window centred within them. For
        // 1920x1040, x = (1920-1280)/2 = 320 and y = (1040-800)/2 = 120. For the second screen,
        // which starts at x 1920 and is 1440x900, x = 1920 + 80 and y = (900-800)/2 = 50.
        QTest::addColumn<QRect>("available");
        QTest::addColumn<bool>("maximised");
        QTest::addColumn<QRect>("geometry");
        QTest::newRow("1366x768 laptop")
            << QRect(0, 0, 1366, 728) << true << QRect(0, 0, 1366, 728);
        QTest::newRow("exactly the size")
            << QRect(0, 0, 1280, 800) << true << QRect(0, 0, 1280, 800);
        QTest::newRow("full HD") << QRect(0, 0, 1920, 1040) << false << QRect(320, 120, 1280, 800);
        QTest::newRow("second screen")
            << QRect(1920, 0, 1440, 900) << false << QRect(1920 + 80, 50, 1280, 800);
    }
    void windowPlacement()
    {
        QFETCH(QRect, available);
        QFETCH(bool, maximised);
        QFETCH(QRect, geometry);
        // placementFor is called on the class, so the rule is checked against each available
        // rectangle without a real screen.
        const KAVUApp::Placement placement = KAVUApp::placementFor(available);
        QCOMPARE(placement.maximised, maximised);
        QCOMPARE(placement.geometry, geometry);
    }

    void windowOpensWithinTheScreen()
    {
        UiFixture fx;
        // This window is built directly on the fixture's state rather than through windowWith, so
        // it uses its own default placement.
        KAVUApp window(*fx.state);
        const QRect available = window.screen()->availableGeometry();
        QVERIFY(available.width() <
                1280);  // the offscreen screen is smaller than the window would like
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The screen is too narrow for 1280, so the window opens maximised and its frame stays
        // inside the available area.
        QVERIFY(window.isMaximized());
        QVERIFY(available.contains(window.frameGeometry()));
    }

    void windowRemembersItsPlacement()
    {
        UiFixture fx;  // its own preferences file: the machine's saved placement plays no part
        {
            // Each window lives in its own scope, so it is closed and destroyed before the next
            // one reads the preferences.
            KAVUApp first(*fx.state);
            first.show();
            // The window is set to the normal state first, since on this narrow screen it opens
            // maximised, as windowOpensWithinTheScreen expects.
            first.setWindowState(Qt::WindowNoState);
            first.setGeometry(10, 40, 780, 500);  // the sign-in page needs about 770 pixels
            settle();
            // Closing stores the placement under window/geometry in the fixture's preferences
            // file, which is checked next.
            first.close();
        }
        QSettings prefs(fx.dir.path() + "/preferences.ini", QSettings::IniFormat);
        QVERIFY(prefs.contains("window/geometry"));
        {
            KAVUApp second(*fx.state);
            second.show();
            QVERIFY(QTest::qWaitForWindowExposed(&second));
            QVERIFY(!second.isMaximized());
            // The saved normal geometry returns exactly, and the window is not maximised.
            QCOMPARE(second.geometry(), QRect(10, 40, 780, 500));
            // Closing while maximised is remembered too, so the third window opens maximised.
            second.showMaximized();
            settle();
            second.close();
        }
        KAVUApp third(*fx.state);
        third.show();
        QVERIFY(QTest::qWaitForWindowExposed(&third));
        QVERIFY(third.isMaximized());
    }

    void everyControlIsNamedAsItReads()
    {
        UiFixture fx;
        signInAs(fx, "admin", kAdminPass);
        // An update with a download address makes the notice and its buttons part of the window
        // being checked.
        fx.state->updateInfoProvider.set(
            VersionInfo{"2.0.0", QString("https://x.org/k.exe"), std::nullopt});
        for (QAbstractButton* b : fx.window().findChildren<QAbstractButton*>()) {
            // Buttons with no text, or whose whole text is that single character, are skipped; the
            // close button is checked on its own after the loop.
            if (b->text().trimmed().isEmpty() || b->text() == QStringLiteral("\u00D7"))
                continue;
            // A screen reader must read what the button shows, without the surrounding blanks.
            QCOMPARE(b->accessibleName(), b->text().trimmed());
        }
        QCOMPARE(fx.find<QPushButton>("closeNotice")->accessibleName(), QStringLiteral("Close"));
    }

    // ---- shortcuts ------------------------------------------------------------------
    // Each shortcut does what its button does, from any screen; none works
    // before sign-in.
    void shortcutsAct_data()
    {
        // Each row starts at from, presses keys and expects location. F5 on a screen without a
        // refresh button leaves the location unchanged.
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("location");
        QTest::newRow("register member") << "/claims"
                                         << "Ctrl+N"
                                         << "/members/new";
        QTest::newRow("search on the members list") << "/members"
                                                    << "Ctrl+F"
                                                    << "/members";
        QTest::newRow("search from another screen") << "/facilities"
                                                    << "Ctrl+F"
                                                    << "/members";
        QTest::newRow("record payment") << "/members"
                                        << "Ctrl+Shift+P"
                                        << "/contributions";
        QTest::newRow("refresh elsewhere does nothing") << "/claims"
                                                        << "F5"
                                                        << "/claims";
    }
    void shortcutsAct()
    {
        QFETCH(QString, from);
        QFETCH(QString, keys);
        QFETCH(QString, location);
        UiFixture fx;
        KAVUApp& window = fx.window();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Before sign-in, the same keys must leave the window on /login.
        QTest::keySequence(&window, QKeySequence(keys));
        QCOMPARE(window.location(), QStringLiteral("/login"));

        signInAs(fx, "admin", kAdminPass);
        window.go(from);
        QTest::keySequence(&window, QKeySequence(keys));
        QCOMPARE(window.location(), location);
        // Ctrl+F must also put the keyboard in the members search box.
        if (keys == QLatin1String("Ctrl+F")) {
            QWidget* focus = QApplication::focusWidget();
            QVERIFY(focus);
            QCOMPARE(focus->objectName(), QStringLiteral("search"));
        }
        if (keys == QLatin1String("Ctrl+Shift+P")) {
            QDialog* dialog = nullptr;
            // The payment dialog may open after the move, so the test polls for up to 3 s for a
            // visible child dialog named paymentDialog.
            QVERIFY(QTest::qWaitFor(
                [&] {
                    for (auto* d : window.findChildren<QDialog*>())
                        if (d->isVisible() && d->objectName() == "paymentDialog")
                            dialog = d;
                    return dialog != nullptr;
                },
                3000));
            // Escape closes it, except while it saves.
            auto* save = dialog->findChild<BusyButton*>();
            // While the save button is busy, Escape must leave the dialog open; once it is no
            // longer busy, Escape closes the dialog.
            save->setBusy(true);
            QTest::keyClick(dialog, Qt::Key_Escape);
            QVERIFY(dialog->isVisible());
            save->setBusy(false);
            QTest::keyClick(dialog, Qt::Key_Escape);
            QVERIFY(!dialog->isVisible());
        }
    }

    void f5RefreshesTheDashboardAndTooltipsNameTheKeys()
    {
        UiFixture fx;
        KAVUApp& window = fx.window();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        signInAs(fx, "admin", kAdminPass);
        // signInAs leaves the window on the dashboard, whose screen holds the refresh button.
        auto* refresh = window.shell()->screen()->findChild<QPushButton*>("refresh");
        QVERIFY(refresh);
        QCOMPARE(refresh->toolTip(), QStringLiteral("Refresh (F5)"));
        QSignalSpy pressed(refresh, &QPushButton::clicked);
        // F5 is sent to the window, not to the button, and the spy must count exactly one click.
        QTest::keyClick(&window, Qt::Key_F5);
        QCOMPARE(pressed.size(), 1);

        window.go("/members");
        // Each tooltip gives the action's label followed by its key in brackets.
        QCOMPARE(fx.find<QPushButton>("registerMember")->toolTip(),
                 QStringLiteral("Register Member (Ctrl+N)"));
        QCOMPARE(fx.find<QLineEdit>("search")->toolTip(), QStringLiteral("Search (Ctrl+F)"));
        window.go("/contributions");
        QCOMPARE(fx.find<QPushButton>("recordPayment")->toolTip(),
                 QStringLiteral("Record Payment (Ctrl+Shift+P)"));
    }
};

// QTEST_MAIN creates the QApplication that these widget tests need and runs every private slot,
// with each _data slot supplying the rows for its test.
QTEST_MAIN(TstShell)
#include "tst_shell.moc"
