// The settings screen driven as its users would: an administrator manages the
// accounts; every user changes their own password; everyone signs in and out
// through the real sign-in screen and the pane.
#include "core/auth/password.h"
#include "core/auth/user_admin.h"
#include "core/auth/user_queries.h"
#include "core/auth/user_role.h"
#include "core/backup/backup_notifier.h"
#include "core/database/sync_bookkeeping.h"
#include "member_row.h"
#include "screens.h"
#include "ui/auth/login_screen.h"
#include "ui/backup/backup_section.h"
#include "ui/components/app_combo_box.h"
#include "ui/components/app_page_header.h"
#include "ui/components/app_text_box.h"
#include "ui/components/busy_button.h"
#include "ui/components/info_bar.h"
#include "ui/settings/settings_screen.h"
#include "ui/settings/settings_sections.h"
#include "ui/settings/user_card.h"
#include "ui/settings/user_dialogs.h"
#include "ui/shell/app_shell.h"
#include "ui_fixture.h"

#include <QAccessible>
#include <QCheckBox>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

using namespace kavu;
using namespace kavu::test;

namespace {

// Drives the settings screen end to end through UiFixture: each test signs in through the real
// sign-in screen, moves to Settings through the pane, opens dialogs, presses their buttons and
// then checks both the widgets and the rows read straight from the database. The helpers in the
// anonymous namespace carry out each user step and wait, with QTest::qWaitFor, until its
// asynchronous work settles, so every test is a plain sequence of steps and checks. The calls must
// come in user order: signIn before openSettings, and a dialog opened before shown<> can find it.
// Refusals are checked twice, once as the dialog's error text and once as an unchanged stored row.
LoginScreen* loginScreen(UiFixture& fx)
{
    // Null whenever the window's current page is not the sign-in screen, for example once a
    // sign-in has succeeded; the helpers below use that null as the sign of having left the
    // screen.
    return qobject_cast<LoginScreen*>(fx.window().currentPage());
}

// Types into the sign-in card and presses "Sign In". Returns the message the
// card shows, or an empty text once the application has left the sign-in screen.
QString signIn(UiFixture& fx, const QString& username, const QString& password)
{
    LoginScreen* login = loginScreen(fx);
    // A non-empty text, so a caller comparing against an empty QString fails visibly instead of
    // dereferencing null.
    if (!login)
        return QStringLiteral("not on the sign-in screen");
    auto* user = login->findChild<AppTextBox*>("username");
    auto* pass = login->findChild<AppTextBox*>("password");
    // Both boxes are cleared first because the screen may still hold an earlier attempt's text;
    // without this a second attempt would append to the old username and password.
    user->clear();
    pass->clear();
    QTest::keyClicks(user, username);
    QTest::keyClicks(pass, password);
    QTest::mouseClick(login->findChild<QPushButton*>("signIn"), Qt::LeftButton);
    // The wait ends on either outcome: the screen is gone (signed in) or it has stopped running
    // (an error is shown). loginScreen is queried again on each poll because the current page can
    // change during the wait.
    if (!QTest::qWaitFor([&] { return !loginScreen(fx) || !loginScreen(fx)->isRunning(); }, 10000))
        return QStringLiteral("still signing in");
    // Only a vanished screen yields the empty text; if the screen stayed, its error message is
    // what the tests compare against.
    return loginScreen(fx) ? loginScreen(fx)->errorMessage() : QString();
}

bool signOut(UiFixture& fx)
{
    // The shell's own item: a discarded shell may linger until it is deleted.
    AppShell* shell = fx.window().shell();
    // With no shell, as on the sign-in screen, there is no item to press and the helper reports
    // failure.
    auto* item = shell ? shell->findChild<QPushButton*>("signOut") : nullptr;
    if (!item)
        return false;
    QTest::mouseClick(item, Qt::LeftButton);
    // Succeeds only if the sign-in screen becomes the current page within five seconds.
    return QTest::qWaitFor([&] { return loginScreen(fx) != nullptr; }, 5000);
}

// Goes to the screen through the pane's "Settings" item; for an administrator,
// waits until the accounts are read.
SettingsScreen* openSettings(UiFixture& fx)
{
    AppShell* shell = fx.window().shell();
    auto* item = shell ? shell->findChild<QPushButton*>("nav:Settings") : nullptr;
    if (!item)
        return nullptr;
    QTest::mouseClick(item, Qt::LeftButton);
    // Read straight after the click with no wait, so the switch to the settings screen must happen
    // inside the click; any other current screen gives null.
    auto* screen = qobject_cast<SettingsScreen*>(fx.window().shell()->screen());
    if (!screen)
        return nullptr;
    // Only an administrator's screen has a user section (the officer test checks it is null), so
    // only then is the wait for the account list made; "list" is the loaded state, as against the
    // "error" state seen in the unreadable-users test.
    if (screen->userSection() &&
        !QTest::qWaitFor([screen] { return screen->userSection()->bodyState() == "list"; }, 5000))
        return nullptr;
    // Every role waits for the system info counts, so tests can compare the totals without racing
    // the read.
    if (!QTest::qWaitFor([screen] { return screen->systemInfoSection()->countsRead(); }, 5000))
        return nullptr;
    return screen;
}

// The dialog of this kind on show (a closed one may linger until deleted).
template <typename D> D* shown(QWidget* screen)
{
    // findChildren also returns closed dialogs that are not yet deleted; visibility picks the one
    // on show, and the first visible one wins if there are several.
    for (D* d : screen->findChildren<D*>()) {
        if (d->isVisible())
            return d;
    }
    return nullptr;
}

// Presses the dialog's primary button and waits until it closed or stopped saving.
bool press(UserDialog* dialog)
{
    // The QPointer turns null if the dialog is deleted after accepting, so the wait below never
    // touches a freed object.
    QPointer<UserDialog> d(dialog);
    QTest::mouseClick(dialog->primaryButton(), Qt::LeftButton);
    // Three ways out: deleted, hidden (accepted) or no longer saving while still shown (refused,
    // with an error message). Callers tell these apart with closed() or errorMessage().
    return QTest::qWaitFor([&] { return !d || !d->isVisible() || !d->isSaving(); }, 10000);
}

bool closed(UserDialog* dialog)
{
    QPointer<UserDialog> d(dialog);
    // False if the dialog is still visible after five seconds, for example when a refusal left it
    // open.
    return QTest::qWaitFor([&] { return !d || !d->isVisible(); }, 5000);
}

void retype(AppTextBox* box, const QString& text)
{
    box->clear();
    // Clearing first replaces the text; keyClicks alone would append to what the box already
    // holds.
    QTest::keyClicks(box, text);
}

// Text with characters QTest::keyClicks cannot type goes in as one edit.
void paste(AppTextBox* box, const QString& text)
{
    box->clear();
    // insert puts the whole string in at once, as used for the emoji-bearing and 200-character
    // texts below.
    box->insert(text);
}

qint64 userCount(UiFixture& fx)
{
    // Counts rows straight from the database, not from the screen, so a test can prove that a
    // refused request wrote nothing.
    return fx.db(
        [](AppDatabase& d) { return d.scalar("SELECT COUNT(*) FROM users").toLongLong(); });
}

qint64 insertAccount(UiFixture& fx, const QString& username, const QString& role,
                     const QString& fullName)
{
    // Every inserted account gets the same password; no test signs in as one of them.
    const QString hash = hashPassword("some-pass", Argon2Params::cheapForTests());
    return fx.db([=](AppDatabase& d) {
        // Written straight into the users table rather than through the screen; the returned row
        // id is what the tests pass to cardFor.
        return d.insert(ChangeSet(User::table())
                            .set("username", username)
                            .set("password_hash", hash)
                            .set("role", role)
                            .set("full_name", fullName));
    });
}

User stored(UiFixture& fx, qint64 id)
{
    // A missing id yields a default User, so a comparison fails instead of crashing.
    return fx.db([id](AppDatabase& d) { return getUserById(d, id).value_or(User{}); });
}

// The accessible names met when walking the tab chain from `start`.
QStringList tabChain(QWidget* start, int count)
{
    // The starting widget's name is always the first entry, without the focus checks applied to
    // the rest.
    QStringList names{start->accessibleName()};
    QWidget* at = start;
    while (names.size() < count) {
        // nextInFocusChain visits every widget in the chain, including ones Tab cannot reach;
        // those are filtered out below.
        at = at->nextInFocusChain();
        // Stops after one full loop, so fewer than count names come back when the chain holds
        // fewer reachable widgets, instead of looping for ever.
        if (at == start)
            break;
        // Counts only what Tab would reach: Tab-focusable, visible and enabled widgets. A hidden
        // toggle button on a card is therefore skipped.
        if ((at->focusPolicy() & Qt::TabFocus) && at->isVisible() && at->isEnabled())
            names << at->accessibleName();
    }
    return names;
}

}  // namespace

// Each private slot is one QtTest case; every case builds its own local UiFixture and signs in
// itself.
class TstSettingsScreen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The whole round: an administrator adds an account, its owner signs in,
    // changes the password through the dialog and signs in with the new one.
    void addedUserSignsInAndChangesOwnPassword()
    {
        UiFixture fx;
        // An empty text means the application has left the sign-in screen.
        QCOMPARE(signIn(fx, "admin", kAdminPass), QString());
        SettingsScreen* screen = openSettings(fx);
        QVERIFY(screen);
        QCOMPARE(screen->header()->title(), QStringLiteral("Settings"));
        QCOMPARE(screen->header()->subtitle(),
                 QStringLiteral("System configuration and user management"));
        UserManagementSection* users = screen->userSection();
        QVERIFY(users);
        QCOMPARE(users->title(), QStringLiteral("User Accounts"));
        // The two accounts the fixture starts with: the administrator and the officer.
        QCOMPARE(users->cards().size(), 2);

        QTest::mouseClick(users->addButton(), Qt::LeftButton);
        QPointer<AddUserDialog> add = shown<AddUserDialog>(screen);
        QVERIFY(add);
        QCOMPARE(add->windowTitle(), QStringLiteral("Add New User"));
        QCOMPARE(add->heading(), QStringLiteral("Add New User"));
        QCOMPARE(add->primaryButton()->text(), QStringLiteral("Add User"));
        // The officer role is preselected in a new account dialog.
        QCOMPARE(add->roleBox()->currentText(),
                 QStringLiteral("Officer \u2014 Day to day operations"));
        QCOMPARE(add->chosenRole(), UserRole::Officer);
        QCOMPARE(add->fullNameBox()->accessibleName(), QStringLiteral("Full Name *"));
        QCOMPARE(add->roleBox()->accessibleName(), QStringLiteral("Role *"));
        QVERIFY(add->passwordBox()->isObscured());
        // Outer spaces and mixed case are typed on purpose; the card checks below expect the name
        // trimmed and the username trimmed and lower-cased.
        QTest::keyClicks(add->fullNameBox(), "  Mary Ndereva ");
        QTest::keyClicks(add->usernameBox(), "  Mary.NDEREVA ");
        QTest::keyClicks(add->passwordBox(), "mary pass");
        // press returns once saving stops; closed() then confirms the dialog was accepted rather
        // than left open with an error.
        QVERIFY(press(add));
        QVERIFY(closed(add));
        // QTRY because the list is read again after the dialog closes; the new card comes last, at
        // index 2.
        QTRY_COMPARE(users->cards().size(), 3);
        const UserCard* mary = users->cards().at(2);
        QCOMPARE(mary->nameText(), QStringLiteral("Mary Ndereva"));
        QCOMPARE(mary->usernameText(), QStringLiteral("@mary.ndereva"));
        QCOMPARE(mary->avatarLetter(), QStringLiteral("M"));
        // An account that has never signed in shows no last-login line at all.
        QCOMPARE(mary->lastLoginText(), QString());  // never signed in
        QVERIFY(mary->showsToggle());
        QVERIFY(!mary->showsSuspendedTag());

        QVERIFY(signOut(fx));
        // A different case and a leading space still sign in, so the sign-in must match the
        // stored, trimmed, lower-cased username.
        QCOMPARE(signIn(fx, " MARY.Ndereva", "mary pass"), QString());
        screen = openSettings(fx);
        QVERIFY(screen);
        // An officer's screen has no user section.
        QVERIFY(!screen->userSection());  // an officer
        QCOMPARE(screen->changePasswordSection()->signedInText(),
                 QStringLiteral("Logged in as: Mary Ndereva"));

        QTest::mouseClick(screen->changePasswordSection()->changeButton(), Qt::LeftButton);
        QPointer<ChangeOwnPasswordDialog> change = shown<ChangeOwnPasswordDialog>(screen);
        QVERIFY(change);
        QCOMPARE(change->windowTitle(), QStringLiteral("Change My Password"));
        QCOMPARE(change->primaryButton()->text(), QStringLiteral("Update Password"));
        for (AppTextBox* box : {change->currentBox(), change->newBox(), change->confirmBox()})
            QVERIFY(box->isObscured());
        // A wrong current password first: the dialog must refuse and stay open.
        QTest::keyClicks(change->currentBox(), "wrong-pass");
        QTest::keyClicks(change->newBox(), "mary-new-1");
        QTest::keyClicks(change->confirmBox(), "mary-new-1");
        QVERIFY(press(change));
        QCOMPARE(change->errorMessage(), QStringLiteral("Current password is incorrect."));
        // After a refusal the primary button is enabled again, so the user can correct and retry
        // in the same dialog.
        QVERIFY(change->primaryButton()->isEnabled());  // usable again
        retype(change->currentBox(), "mary pass");
        QVERIFY(press(change));
        QVERIFY(closed(change));
        InfoBar* bar = fx.window().shell()->infoBar();
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->title(), QStringLiteral("Password changed successfully"));
        QCOMPARE(bar->severity(), InfoBar::Severity::Success);
        saveScreen(fx.window().shell(), "settings_password_changed");
        QTest::mouseClick(bar->closeButton(), Qt::LeftButton);
        QVERIFY(!bar->isVisible());

        QVERIFY(signOut(fx));
        // The old password no longer works once the change is saved.
        QCOMPARE(signIn(fx, "mary.ndereva", "mary pass"),
                 QStringLiteral("Incorrect password. Please try again."));
        QCOMPARE(signIn(fx, "mary.ndereva", "mary-new-1"), QString());
        // A successful sign-in lands on the dashboard.
        QCOMPARE(fx.window().location(), QStringLiteral("/dashboard"));
    }

    void officerSeesNoUserAccounts()
    {
        UiFixture fx;
        QCOMPARE(signIn(fx, "officer", kOfficerPass), QString());
        // A fixed window size keeps the width check below from depending on the default window
        // size.
        fx.window().resize(1366, 768);
        SettingsScreen* screen = openSettings(fx);
        QVERIFY(screen);
        QVERIFY(!screen->userSection());
        QStringList titles;
        for (const SettingsCard* card : screen->findChildren<SettingsCard*>())
            titles << card->title();
        // Sorted so the comparison does not depend on the order in which the cards were created.
        titles.sort();
        QCOMPARE(titles, (QStringList{"Backups", "Change My Password", "Keyboard shortcuts",
                                      "System", "System Info"}));
        QCOMPARE(
            screen->shortcutsSection()->lines(),
            (QStringList{"Ctrl+F: Search members (the current screen's search box)",
                         "Ctrl+N: Register Member", "Ctrl+Shift+P: Record Payment",
                         "F5: Refresh the dashboard", "Esc: Close a dialog (not while it saves)"}));
        QCOMPARE(screen->changePasswordSection()->signedInText(),
                 QStringLiteral("Logged in as: Scheme Officer"));
        // The location line uses native separators, so the expected text is built the same way on
        // every platform.
        QCOMPARE(screen->systemSection()->lines(),
                 (QStringList{"VPS backup is available in a future update. Your data is "
                              "currently stored locally.",
                              "Location: " +
                                  QDir::toNativeSeparators("Documents/kavu_scheme/kavu.db")}));
        using Row = std::pair<QString, QString>;
        // The totals come from the count read that openSettings waited for: no members yet and the
        // fixture's two users.
        QCOMPARE(screen->systemInfoSection()->rows(), (QList<Row>{{"App Version", "v1.0.0"},
                                                                  {"Organisation", "KAVU"},
                                                                  {"Database", "SQLite (local)"},
                                                                  {"Developed by", "MAROKI"},
                                                                  {"Total Members", "0"},
                                                                  {"Total Users", "2"}}));
        QCOMPARE(screen->systemInfoSection()->width(), 260);
        saveScreen(fx.window().shell(), "settings_officer");

        // Past the hidden section, the controller still says no; nothing is written.
        AddUserDialog* add = screen->openAddUserDialog();
        QTest::keyClicks(add->fullNameBox(), "Sneaky");
        QTest::keyClicks(add->usernameBox(), "sneaky");
        QTest::keyClicks(add->passwordBox(), "sneaky-pass");
        QVERIFY(press(add));
        QCOMPARE(add->errorMessage(), QStringLiteral("Only an administrator can do this."));
        // Still two users: the refused add wrote no row.
        QCOMPARE(userCount(fx), 2);
        // Snapshot of the officer's row, compared after the reset attempt to show it touched no
        // other account either.
        const User officer = stored(fx, 2);
        ResetPasswordDialog* reset = screen->openResetPasswordDialog(stored(fx, 1));
        QTest::keyClicks(reset->passwordBox(), "taken-over");
        QVERIFY(press(reset));
        QCOMPARE(reset->errorMessage(), QStringLiteral("Only an administrator can do this."));
        // The administrator's stored hash still verifies the original password, so the refused
        // reset changed nothing.
        QVERIFY(verifyPassword(kAdminPass, stored(fx, 1).passwordHash));
        QCOMPARE(stored(fx, 2), officer);
    }

    void locationLine_data()
    {
        QTest::addColumn<QString>("path");
        // Each row gives a database path and the tail expected in the location line.
        QTest::addColumn<QString>("tail");  // with '/' between its parts
        // Only the last three parts of the path are kept.
        QTest::newRow("linux") << "/home/ann/Documents/kavu_scheme/kavu.db"
                               << "Documents/kavu_scheme/kavu.db";
        // A localised documents folder keeps its own name; the line does not assume the English
        // folder name.
        QTest::newRow("localised folder") << "/home/ann/Dokumente/kavu_scheme/kavu.db"
                                          << "Dokumente/kavu_scheme/kavu.db";
        // An empty path and a path with too few parts both fall back to the default tail.
        QTest::newRow("no documents folder") << ""
                                             << "Documents/kavu_scheme/kavu.db";
        QTest::newRow("too short") << "/kavu.db"
                                   << "Documents/kavu_scheme/kavu.db";
    }
    void locationLine()
    {
        QFETCH(QString, path);
        QFETCH(QString, tail);
        // The expected tail goes through toNativeSeparators, the same as the line under test.
        QCOMPARE(SettingsScreen::locationLine(path),
                 QStringLiteral("Location: ") + QDir::toNativeSeparators(tail));
    }

    // Own card: no suspend button; every other card has one, administrators'
    // included, except an account sharing the signed-in user's full name.
    void cardsButtonsAndTabOrder()
    {
        UiFixture fx;
        // This officer shares the signed-in administrator's full name, which, as the comment above
        // says, hides its suspend button.
        const qint64 twin = insertAccount(fx, "twin", UserRole::Officer, "System Administrator");
        // A second administrator, whose card must still offer the suspend button.
        const qint64 second = insertAccount(fx, "second", UserRole::Admin, "Second Admin");
        QCOMPARE(signIn(fx, "admin", kAdminPass), QString());
        fx.window().resize(1366, 768);
        SettingsScreen* screen = openSettings(fx);
        QVERIFY(screen);
        UserManagementSection* users = screen->userSection();
        // Four cards: the fixture's two accounts plus the two inserted above.
        QCOMPARE(users->cards().size(), 4);
        const UserCard* own = users->cardFor(1);
        QVERIFY(!own->showsToggle());
        // Only the signed-in account has a last-login line; the officer's card, never signed in,
        // has none.
        QCOMPARE(own->lastLoginText(), QStringLiteral("Last login: 5 Mar 2026 10:00"));
        QVERIFY(users->cardFor(2)->showsToggle());
        QCOMPARE(users->cardFor(2)->lastLoginText(), QString());
        // No toggle here even though this is an officer, because of the shared full name.
        QVERIFY(!users->cardFor(twin)->showsToggle());
        QVERIFY(users->cardFor(second)->showsToggle());
        for (const UserCard* card : users->cards()) {
            for (const QToolButton* b :
                 {card->editButton(), card->toggleButton(), card->resetButton()})
                QCOMPARE(b->accessibleName(), b->toolTip());
            QCOMPARE(card->editButton()->toolTip(), QStringLiteral("Edit user"));
            QCOMPARE(card->resetButton()->toolTip(), QStringLiteral("Reset password"));
        }
        QCOMPARE(users->cardFor(second)->toggleButton()->toolTip(), QStringLiteral("Suspend user"));
        saveScreen(fx.window().shell(), "settings_admin");

        // Twelve names: "Add User"; then the own card and the twin card give two each (no
        // suspend), the officer and second-administrator cards three each: 1 + 2 + 3 + 2 + 3 = 11,
        // with "Change My Password" as the twelfth.
        QCOMPARE(
            tabChain(users->addButton(), 12),
            (QStringList{"Add User", "Edit user", "Reset password", "Edit user", "Suspend user",
                         "Reset password", "Edit user", "Reset password", "Edit user",
                         "Suspend user", "Reset password", "Change My Password"}));
        // A card that arrives later still comes before "Change My Password".
        AddUserDialog* add = screen->openAddUserDialog();
        QTest::keyClicks(add->fullNameBox(), "Late Comer");
        QTest::keyClicks(add->usernameBox(), "late");
        QTest::keyClicks(add->passwordBox(), "late-pass");
        QVERIFY(press(add));
        QTRY_COMPARE(users->cards().size(), 5);
        // Waiting for visibility matters because tabChain skips hidden widgets, so an unshown new
        // card would drop out of the chain.
        QTRY_VERIFY(users->cards().at(4)->isVisible());  // shown once its parent's layout runs
        // From the fourth card's reset button: the new card's edit, suspend and reset, then
        // "Change My Password", five names in all.
        QCOMPARE(tabChain(users->cards().at(3)->resetButton(), 5),
                 (QStringList{"Reset password", "Edit user", "Suspend user", "Reset password",
                              "Change My Password"}));

        // At 1280 pixels, with the pane, nothing is squeezed sideways.
        fx.window().resize(1280, 800);
        // Lets the resize lay the screen out again before anything is measured.
        QCoreApplication::processEvents();
        auto* scroll = screen->findChild<QScrollArea*>("settingsScroll");
        // The content's minimum width fits inside the viewport, so nothing needs horizontal
        // scrolling.
        QVERIFY(scroll->widget()->minimumSizeHint().width() <= scroll->viewport()->width());
    }

    void suspendAndActivateAfterConfirmation()
    {
        UiFixture fx;
        QCOMPARE(signIn(fx, "admin", kAdminPass), QString());
        SettingsScreen* screen = openSettings(fx);
        QVERIFY(screen);
        UserCard* officer = screen->userSection()->cardFor(2);
        // Snapshot used to prove that Cancel leaves the row as it was.
        const User before = stored(fx, 2);

        QTest::mouseClick(officer->toggleButton(), Qt::LeftButton);
        QPointer<UserStatusDialog> ask = shown<UserStatusDialog>(screen);
        QVERIFY(ask);
        QCOMPARE(ask->windowTitle(), QStringLiteral("Suspend User"));
        QCOMPARE(ask->question(),
                 QStringLiteral("Are you sure you want to suspend Scheme Officer?"));
        QCOMPARE(ask->primaryButton()->text(), QStringLiteral("Suspend"));
        QCOMPARE(ask->cancelButton()->text(), QStringLiteral("Cancel"));
        // Cancel must close the question without writing anything.
        QTest::mouseClick(ask->cancelButton(), Qt::LeftButton);
        QVERIFY(closed(ask));
        QCOMPARE(stored(fx, 2), before);

        QTest::mouseClick(officer->toggleButton(), Qt::LeftButton);
        ask = shown<UserStatusDialog>(screen);
        QVERIFY(ask);
        // The primary button is "Suspend" this time, so pressing it suspends the account.
        QVERIFY(press(ask));
        QVERIFY(closed(ask));
        // QTRY because the card updates after the save; its toggle then offers the opposite
        // action.
        QTRY_VERIFY(officer->showsSuspendedTag());
        QCOMPARE(officer->toggleButton()->toolTip(), QStringLiteral("Activate user"));
        // The stored row is inactive, not just the card.
        QVERIFY(!stored(fx, 2).isActive);
        saveScreen(fx.window().shell(), "settings_suspended");

        QTest::mouseClick(officer->toggleButton(), Qt::LeftButton);
        ask = shown<UserStatusDialog>(screen);
        QVERIFY(ask);
        QCOMPARE(ask->windowTitle(), QStringLiteral("Activate User"));
        QCOMPARE(ask->question(),
                 QStringLiteral("Are you sure you want to activate Scheme Officer?"));
        QCOMPARE(ask->primaryButton()->text(), QStringLiteral("Activate"));
        QVERIFY(press(ask));
        QVERIFY(closed(ask));
        QTRY_VERIFY(!officer->showsSuspendedTag());
        QVERIFY(stored(fx, 2).isActive);
    }

    // The edit dialog starts from the stored row; the last administrator
    // cannot be made an officer, and the refusal is shown in the dialog.
    void editNameAndRole()
    {
        UiFixture fx;
        QCOMPARE(signIn(fx, "admin", kAdminPass), QString());
        SettingsScreen* screen = openSettings(fx);
        QVERIFY(screen);
        UserCard* own = screen->userSection()->cardFor(1);
        QTest::mouseClick(own->editButton(), Qt::LeftButton);
        QPointer<EditUserDialog> edit = shown<EditUserDialog>(screen);
        QVERIFY(edit);
        QCOMPARE(edit->windowTitle(), QStringLiteral("Edit: admin"));
        QCOMPARE(edit->fullNameBox()->text(), QStringLiteral("System Administrator"));
        QCOMPARE(edit->roleBox()->currentText(), QStringLiteral("Admin"));
        QCOMPARE(edit->primaryButton()->text(), QStringLiteral("Save Changes"));
        const User before = stored(fx, 1);
        // Making the only administrator an officer must be refused.
        edit->roleBox()->setCurrentIndex(edit->roleBox()->findText("Officer"));
        QVERIFY(press(edit));
        // The refusal stays in the dialog as its error message, and the stored row is unchanged.
        QCOMPARE(edit->errorMessage(),
                 QStringLiteral("At least one active administrator is required."));
        QCOMPARE(stored(fx, 1), before);
        // Index -1 leaves no entry selected; chosenRole then falls back to the officer role.
        edit->roleBox()->setCurrentIndex(-1);  // cleared: the officer
        QCOMPARE(edit->chosenRole(), UserRole::Officer);
        edit->roleBox()->setCurrentIndex(edit->roleBox()->findText("Admin"));
        // A name of spaces only counts as empty and is refused.
        retype(edit->fullNameBox(), "   ");
        QVERIFY(press(edit));
        QCOMPARE(edit->errorMessage(), QStringLiteral("Full name is required."));
        // Markup is kept as literal text; only the outer spaces are trimmed.
        retype(edit->fullNameBox(), " Chief <i>Admin</i> ");
        QVERIFY(press(edit));
        QVERIFY(closed(edit));
        QTRY_COMPARE(own->nameText(), QStringLiteral("Chief <i>Admin</i>"));
        QCOMPARE(stored(fx, 1).fullName, QStringLiteral("Chief <i>Admin</i>"));
        // The row changed; the sign-in keeps the name it started with, and the
        // card is still one's own (by row id).
        QCOMPARE(fx.state->currentUserNameProvider.get(), QStringLiteral("System Administrator"));
        // The card is still treated as one's own (no toggle) even though its name changed, because
        // it is matched by row id.
        QVERIFY(!own->showsToggle());
    }

    void resetPasswordShowsTheSuccessBar()
    {
        UiFixture fx;
        QCOMPARE(signIn(fx, "admin", kAdminPass), QString());
        SettingsScreen* screen = openSettings(fx);
        QVERIFY(screen);
        QTest::mouseClick(screen->userSection()->cardFor(2)->resetButton(), Qt::LeftButton);
        QPointer<ResetPasswordDialog> reset = shown<ResetPasswordDialog>(screen);
        QVERIFY(reset);
        QCOMPARE(reset->windowTitle(), QStringLiteral("Reset Password: officer"));
        QCOMPARE(reset->explanation(),
                 QStringLiteral("Setting a new password for Scheme Officer. They will need to use "
                                "this new password on their next login."));
        QCOMPARE(reset->primaryButton()->text(), QStringLiteral("Reset Password"));
        QVERIFY(reset->passwordBox()->isObscured());
        QCOMPARE(reset->passwordBox()->accessibleName(), QStringLiteral("New Password *"));
        // Five characters, one short of the six-character minimum.
        QTest::keyClicks(reset->passwordBox(), "12345");
        QVERIFY(press(reset));
        QCOMPARE(reset->errorMessage(), QStringLiteral("Password must be at least 6 characters."));
        retype(reset->passwordBox(), "fresh pass");
        QVERIFY(press(reset));
        QVERIFY(closed(reset));
        InfoBar* bar = fx.window().shell()->infoBar();
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->title(), QStringLiteral("Password reset for Scheme Officer"));
        // A title alone: no empty message line under it.
        QVERIFY(!bar->findChild<QLabel*>("infoBarMessage")->isVisible());
        // Neither the bar nor the stored column holds the password.
        QVERIFY(!bar->title().contains("fresh") && !bar->message().contains("fresh"));
        const QString hash = stored(fx, 2).passwordHash;
        // The stored column holds a password hash, not the typed text.
        QVERIFY(isPasswordHash(hash));
        QVERIFY(!hash.contains("fresh"));
        QTest::mouseClick(bar->closeButton(), Qt::LeftButton);
        QVERIFY(!bar->isVisible());

        QVERIFY(signOut(fx));
        // The officer's old password is refused after the reset.
        QCOMPARE(signIn(fx, "officer", kOfficerPass),
                 QStringLiteral("Incorrect password. Please try again."));
        QCOMPARE(signIn(fx, "officer", "fresh pass"), QString());
    }

    // Names with quotes, markup, emoji and 200 characters are shown as typed,
    // cut short where the card is narrow; refusals write nothing.
    void unusualInputIsShownAsTyped()
    {
        UiFixture fx;
        QCOMPARE(signIn(fx, "admin", kAdminPass), QString());
        fx.window().resize(1366, 768);
        SettingsScreen* screen = openSettings(fx);
        QVERIFY(screen);
        UserManagementSection* users = screen->userSection();
        AddUserDialog* add = screen->openAddUserDialog();

        // Pressed with every box empty: the full name is the first rule reported.
        QVERIFY(press(add));
        QCOMPARE(add->errorMessage(), QStringLiteral("Full name is required."));
        const QString prefix = QStringLiteral("N\u00E1kato \"Nana\" <b>Bold</b> \U0001F600 ");
        // Padded with 'x' to exactly 200 UTF-16 units; the emoji counts as two of them, so the
        // name is 200 units, not 200 visible characters.
        const QString longName = prefix + QString(200 - prefix.size(), QLatin1Char('x'));
        QCOMPARE(longName.size(), 200);
        paste(add->fullNameBox(), longName);
        // A username of spaces only counts as empty.
        QTest::keyClicks(add->usernameBox(), "   ");
        QVERIFY(press(add));
        QCOMPARE(add->errorMessage(), QStringLiteral("Username is required."));
        paste(add->usernameBox(), QString(200, QLatin1Char('a')));
        // Five characters: the password rule is reported before the username's length.
        QTest::keyClicks(add->passwordBox(), "12345");
        QVERIFY(press(add));
        QCOMPARE(add->errorMessage(), QStringLiteral("Password must be at least 6 characters."));
        // keyClicks appends, making "123456", six characters, which passes the password rule; the
        // 200-character username is reported next.
        QTest::keyClicks(add->passwordBox(), "6");
        QVERIFY(press(add));
        // The username's length limit of 50 is reported with the field name in front.
        QCOMPARE(add->errorMessage(),
                 QStringLiteral("username: Must at most be 50 characters long."));
        QVERIFY(add->isVisible());
        // Even with the long name and an error shown, the dialog's layout needs no more than its
        // maximum width.
        QVERIFY(add->layout()->minimumSize().width() <= add->maximumWidth());
        saveScreen(add, "add_user_dialog_error");
        // Trimmed and lower-cased, this matches the existing administrator's username and is
        // refused.
        retype(add->usernameBox(), "ADMIN ");
        QVERIFY(press(add));
        QCOMPARE(add->errorMessage(), QStringLiteral("Username already taken. Choose another."));
        // None of the refusals above wrote a row.
        QCOMPARE(userCount(fx), 2);

        // A quote and markup are accepted in a username.
        retype(add->usernameBox(), "o'neil<b>");
        QVERIFY(press(add));
        QVERIFY(closed(add));
        QTRY_COMPARE(users->cards().size(), 3);
        UserCard* card = users->cards().at(2);
        QCOMPARE(card->nameText(), longName);
        QCOMPARE(card->usernameText(), QStringLiteral("@o'neil<b>"));
        QCOMPARE(card->avatarLetter(), QStringLiteral("N"));
        QVERIFY(card->isNameElided());
        for (const QLabel* label : card->findChildren<QLabel*>())
            QCOMPARE(label->textFormat(), Qt::PlainText);
        // The card's right edge stays inside the section, so the long name does not widen it.
        QVERIFY(card->mapTo(users, QPoint(card->width(), 0)).x() <= users->width());
        saveScreen(fx.window().shell(), "settings_long_name");

        // The dialogs for that account stay within their widths.
        const User user = card->user();
        // Each dialog is opened directly for the long-named account and checked in turn.
        for (UserDialog* dialog : QList<UserDialog*>{screen->openEditUserDialog(user),
                                                     screen->openResetPasswordDialog(user),
                                                     screen->openStatusDialog(user)}) {
            QVERIFY2(dialog->layout()->minimumSize().width() <= dialog->maximumWidth(),
                     qPrintable(dialog->objectName()));
            saveScreen(dialog, dialog->objectName() + "_long_name");
            // Rejected before the next one opens, so only one dialog is on show at a time.
            dialog->reject();
        }

        // A name that starts with an emoji keeps it whole on the avatar.
        const qint64 smiley = insertAccount(fx, "smiley", UserRole::Officer, "\U0001F600 Smiley");
        // QTRY: the test expects the card for a directly inserted row to appear without reopening
        // the screen.
        QTRY_VERIFY(users->cardFor(smiley));
        // The avatar shows the whole emoji, not half of its surrogate pair.
        QCOMPARE(users->cardFor(smiley)->avatarLetter(), QStringLiteral("\U0001F600"));
        // An empty name gives "U".
        QCOMPARE(UserCard::initialOf(QString()), QStringLiteral("U"));
        // A lower-case accented first letter is upper-cased.
        QCOMPARE(UserCard::initialOf(QStringLiteral("\u00E9lise")), QStringLiteral("\u00C9"));
    }

    // The list cannot be read: the section says why.
    void unreadableUsersShowTheError()
    {
        UiFixture fx;
        QCOMPARE(signIn(fx, "admin", kAdminPass), QString());
        // A date-time column holding text cannot be read into the record, as
        // a damaged file might hold it (written as raw SQL, past the write forms).
        fx.db([](AppDatabase& d) {
            // Written as raw SQL so the bad value reaches the table.
            d.execRaw("UPDATE users SET created_at = 'not a time' WHERE id = 2");
            return 0;
        });
        SettingsScreen* screen = nullptr;
        // Clicked directly instead of through openSettings, which waits for the "list" state and
        // would return null here.
        QTest::mouseClick(fx.window().shell()->findChild<QPushButton*>("nav:Settings"),
                          Qt::LeftButton);
        screen = qobject_cast<SettingsScreen*>(fx.window().shell()->screen());
        QVERIFY(screen);
        // The section must reach its error state, with text that starts with "Error: ".
        QTRY_COMPARE(screen->userSection()->bodyState(), QStringLiteral("error"));
        QVERIFY(screen->userSection()->errorText().startsWith("Error: "));
    }

    // ---- backups ------------------------------------------------------------------
    // Anyone signed in makes a copy; only administrators see the folder, the
    // daily switch and the restore, and the controller refuses the others.
    void backUpNowForEveryoneRestoreForAdministrators()
    {
        UiFixture fx;
        fx.window();
        QCOMPARE(signIn(fx, "officer", kOfficerPass), QString());
        SettingsScreen* screen = openSettings(fx);
        QVERIFY(screen);
        BackupSection* card = screen->backupSection();
        // Nothing has been copied yet; the table check below confirms there are no backup logs.
        QCOMPARE(card->lastBackupText(), "No backup has been made on this desktop yet.");
        QVERIFY(card->folderButton()->isHidden());
        QVERIFY(card->restoreButton()->isHidden());
        QVERIFY(card->dailyBox()->isHidden());
        QCOMPARE(fx.db([](AppDatabase& d) {
            return d.scalar("SELECT count(*) FROM backup_logs").toLongLong();
        }),
                 0);

        // Through the accessibility tree, as a screen reader presses it.
        QAccessibleInterface* button = QAccessible::queryAccessibleInterface(card->backupButton());
        QCOMPARE(button->text(QAccessible::Name), "Back Up Now");
        // Pressed through the accessibility action, not a mouse click, as a screen reader would
        // press it.
        button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QVERIFY(QTest::qWaitFor(
            [&] { return !card->resultText().isEmpty() || !card->errorText().isEmpty(); }, 10000));
        QVERIFY(!card->backupButton()->isBusy());
        // The file name is built from the fixture clock's time.
        QVERIFY2(card->resultText().startsWith("Backup saved: kavu-2026-03-05-100000.db ("),
                 qPrintable(card->resultText() + card->errorText()));
        QCOMPARE(card->lastBackupText(), "Last good backup: 5 Mar 2026 10:00");
        const QString copy =
            fx.dir.path() + "/Documents/kavu_scheme/backups/kavu-2026-03-05-100000.db";
        QVERIFY(QFileInfo::exists(copy));
        // A side file sits next to the copy.
        QVERIFY(QFileInfo::exists(sideFilePath(copy)));
        QCOMPARE(fx.db([](AppDatabase& d) {
                       return d
                           .scalar("SELECT backup_type || ' ' || status || ' ' || notes FROM "
                                   "backup_logs")
                           .toString();
                   }).section(' ', 0, 2),
                 "manual success Size:");

        // Awaited inside: QCoro's waitFor does not come back from a task that throws.
        const auto restoring = [&]() -> QCoro::Task<QString> {
            // The exception is caught inside the coroutine and turned into text, because
            // QCoro::waitFor does not come back from a task that throws.
            try {
                auto restore = fx.state->backups().restore(UserRole::Officer, copy);
                co_await restore;
            } catch (const AppError& e) {
                co_return e.message();
            }
            co_return QString();
        };
        // The officer's restore is refused with the administrator-only message.
        QCOMPARE(QCoro::waitFor(restoring()), kAdminOnlyMessage);
        // Each officer request must throw; QFAIL marks one that was carried out.
        for (auto refused : std::initializer_list<std::function<void()>>{
                 [&] { fx.state->backups().setDailyEnabled(UserRole::Officer, true); },
                 [&] { fx.state->backups().setFolder(UserRole::Officer, fx.dir.path()); }}) {
            try {
                refused();
                QFAIL("an officer's request was carried out");
            } catch (const AppError& e) {
                QCOMPARE(e.message(), kAdminOnlyMessage);
            }
        }
        // The daily switch is still off after the refused request.
        QVERIFY(!fx.state->backups().dailyEnabled());
    }

    // The restore from Settings: the chosen copy's date and counts, then the
    // copy in place and everyone back at the sign-in screen, which says what
    // was restored. A file that is not a backup only shows why.
    void aRestoreFromSettingsSignsEveryoneOut()
    {
        UiFixture fx;
        fx.window();
        QCOMPARE(signIn(fx, "admin", kAdminPass), QString());
        SettingsScreen* screen = openSettings(fx);
        QVERIFY(screen);
        BackupSection* card = screen->backupSection();
        // The copy is made before the member row is inserted, so restoring it brings the member
        // count back to 0.
        const BackupCopy copy = QCoro::waitFor(fx.state->backups().backupNow());
        fx.db([](AppDatabase& d) { d.insert(memberRow("KAVU-2026-0001")); });

        const QString text = fx.dir.path() + "/notes.db";
        QFile notes(text);
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("not a database");
        notes.close();
        // The file chooser is replaced so the dialog gets this path without a file dialog on
        // screen.
        card->setFileChooser([&](QWidget*, const QString&) { return text; });
        QPointer<RestoreBackupDialog> refused = card->openRestoreDialog();
        QVERIFY(refused);
        // The dialog reads the chosen file in the background; the checks wait until that is done.
        QVERIFY(QTest::qWaitFor([&] { return !refused->isReading(); }, 5000));
        QVERIFY(refused->errorMessage().contains("is not a KAVU database"));
        // For a file that is not a backup, only the reason is shown and there is no restore
        // button.
        QVERIFY(refused->restoreButton()->isHidden());
        refused->reject();

        card->setFileChooser([&](QWidget*, const QString& start) {
            // The copy is returned only if the chooser starts in the backups folder, so the test
            // also checks where the chooser opens; any other start gives an empty path.
            return start == fx.state->backups().folder() ? copy.path : QString();
        });
        QPointer<RestoreBackupDialog> dialog = card->openRestoreDialog();
        QVERIFY(QTest::qWaitFor([&] { return !dialog->isReading(); }, 5000));
        QCOMPARE(dialog->summary(),
                 "Backup of 5 Mar 2026 10:00 \u2014 0 members, 0 contributions, 0 claims");
        // Not the default button, so pressing Return cannot start a restore.
        QVERIFY(!dialog->restoreButton()->isDefault());
        QTest::mouseClick(dialog->restoreButton(), Qt::LeftButton);
        // After the restore the window goes back to the sign-in screen.
        QVERIFY(QTest::qWaitFor([&] { return loginScreen(fx) != nullptr; }, 10000));
        QVERIFY2(loginScreen(fx)->restoredMessage().startsWith(
                     "The backup of 5 Mar 2026 10:00 was restored (0 members"),
                 qPrintable(loginScreen(fx)->restoredMessage()));
        QCOMPARE(fx.db([](AppDatabase& d) {
            return d.scalar("SELECT count(*) FROM members").toLongLong();
        }),
                 0);
        QCOMPARE(signIn(fx, "admin", kAdminPass), QString());
        // Once someone signs in, the restored notice is empty.
        QCOMPARE(fx.state->backups().restoredNotice().get(), QString());
    }

    // Switched on by an administrator, the daily copy is made in the
    // background after sign-out, once a day.
    void theDailyBackupRunsAfterSignOutOnceADay()
    {
        UiFixture fx;
        fx.window();
        QCOMPARE(signIn(fx, "admin", kAdminPass), QString());
        SettingsScreen* screen = openSettings(fx);
        QVERIFY(screen);
        QCheckBox* daily = screen->backupSection()->dailyBox();
        QVERIFY(!daily->isChecked());
        QAccessibleInterface* box = QAccessible::queryAccessibleInterface(daily);
        QCOMPARE(box->text(QAccessible::Name), "Back up automatically every day");
        // Switched through the accessibility action, as a screen reader would toggle it.
        box->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QVERIFY(fx.state->backups().dailyEnabled());
        const QDir folder(fx.state->backups().folder());
        const auto copies = [&] {
            return folder.entryList({"kavu-2026-*.db"}, QDir::Files)
                .filter(QRegularExpression("\\d\\.db$"));
        };
        // Two days of two sign-outs each: only the first sign-out of a day makes a copy, so after
        // day d there are d + 1 copies.
        for (int day = 0; day < 2; ++day) {
            for (int round = 0; round < 2; ++round) {
                QVERIFY(signOut(fx));
                QVERIFY(QTest::qWaitFor([&] { return copies().size() == day + 1; }, 10000));
                // The extra 100 ms and the recheck catch a second copy that arrives late on the
                // same day.
                QTest::qWait(100);
                QCOMPARE(copies().size(), day + 1);
                QCOMPARE(signIn(fx, "admin", kAdminPass), QString());
            }
            // Moves the fixed clock one day on, so the next sign-out is on a new day.
            fx.state->clock()->setFixed(fx.state->clock()->now().addDays(1));
        }
        // Two successful automatic copies, one per day.
        QCOMPARE(fx.db([](AppDatabase& d) {
            return d
                .scalar("SELECT count(*) FROM backup_logs WHERE backup_type = "
                        "'automatic' AND status = 'success'")
                .toLongLong();
        }),
                 2);
    }

    // A database SQLite cannot read: the sign-in screen says so and restores
    // the newest good copy for an administrator of that copy.
    void aDamagedFileIsRestoredFromTheSignInScreen()
    {
        UiFixture fx;
        // The good copy is made before the file is damaged.
        const BackupCopy copy = QCoro::waitFor(fx.state->backups().backupNow());
        const QString path = fx.state->databasePath();
        fx.db([](AppDatabase& d) { d.reopen(); });
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            // Overwrites the first 100 bytes, the size of SQLite's file header, so SQLite can no
            // longer read the file.
            file.write(QByteArray(100, 'x'));
        }
        fx.window();
        // Signing in fails, and the sign-in screen then shows the damage and the restore button.
        QVERIFY(signIn(fx, "admin", kAdminPass).startsWith("Login failed: "));
        LoginScreen* login = loginScreen(fx);
        QVERIFY(login->damageMessage().contains("cannot be read"));
        QVERIFY(login->restoreButton()->isVisible());
        QTest::mouseClick(login->restoreButton(), Qt::LeftButton);
        auto* dialog = shown<DamagedRestoreDialog>(login);
        QVERIFY(dialog);
        QVERIFY(QTest::qWaitFor([&] { return !dialog->isReading(); }, 5000));
        // The dialog offers the copy made above.
        QCOMPARE(dialog->file(), copy.path);
        QVERIFY(dialog->summary().startsWith("Backup of 5 Mar 2026 10:00"));

        QTest::keyClicks(dialog->usernameBox(), "officer");
        QTest::keyClicks(dialog->passwordBox(), kOfficerPass);
        // Return in the password box submits the dialog.
        QTest::keyClick(dialog->passwordBox(), Qt::Key_Return);
        QVERIFY(QTest::qWaitFor([&] { return !dialog->restoreButton()->isBusy(); }, 10000));
        // An officer's credentials are refused: the restore needs an active administrator of the
        // copy.
        QVERIFY(dialog->errorMessage().contains("not that of an active administrator"));
        dialog->usernameBox()->clear();
        dialog->passwordBox()->clear();
        QTest::keyClicks(dialog->usernameBox(), "admin");
        QTest::keyClicks(dialog->passwordBox(), kAdminPass);
        // The QPointer guards the wait below in case the dialog is deleted after a successful
        // restore.
        QPointer<DamagedRestoreDialog> open(dialog);
        QTest::mouseClick(dialog->restoreButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !open || !open->isVisible(); }, 10000));
        QCOMPARE(login->damageMessage(), QString());
        QVERIFY(!login->restoreButton()->isVisible());
        // The message names the file the damaged database was set aside as.
        QVERIFY(login->restoredMessage().contains("kavu-damaged-2026-03-05-100000.db"));
        // Signing in works again on the restored database.
        QCOMPARE(signIn(fx, "admin", kAdminPass), QString());
    }
};

// Builds the application object QtTest needs and runs every private slot in turn.
QTEST_MAIN(TstSettingsScreen)
#include "tst_settings_screen.moc"
