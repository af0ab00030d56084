/*
 * Drives the sign-in screen through its text boxes and button, then checks the result in three
 * places: the route the window shows, the session values on the app state, and the users table.
 * One data-driven case covers refusals and successes, with the exact message expected for each
 * refusal. The other cases check that a success updates only the signed-in user, that a plain-text
 * stored password is rehashed, and that an unopenable database can be retried. They also cover the
 * busy button, the password eye and the screen's texts. Each case waits for the asynchronous
 * attempt to end before it checks anything.
 */
#include "core/app_version.h"
#include "core/auth/user_queries.h"
#include "screens.h"
#include "ui/auth/login_screen.h"
#include "ui/components/app_text_box.h"
#include "ui/components/info_bar.h"
#include "ui_fixture.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

using namespace kavu;
using namespace kavu::test;

namespace {

// Types into the sign-in card and presses the button (or Enter in the password box).
void signIn(UiFixture& fx, const QString& username, const QString& password,
            bool pressEnter = false)
{
    // Both boxes are cleared first, so a second attempt in the same fixture does not append to the
    // text left from the first.
    auto* user = fx.find<AppTextBox>("username");
    auto* pass = fx.find<AppTextBox>("password");
    user->clear();
    pass->clear();
    // Long texts are pasted; typing ten thousand keys tests nothing more.
    if (username.size() > 100)
        user->setText(username);
    else
        QTest::keyClicks(user, username);
    if (password.size() > 100)
        pass->setText(password);
    else
        QTest::keyClicks(pass, password);
    // Pressing Enter in the password box submits the same way the button does;
    // successSetsTheStateAndTouchesOnlyThatUser uses this path.
    if (pressEnter)
        QTest::keyClick(pass, Qt::Key_Return);
    else
        QTest::mouseClick(fx.find<QPushButton>("signIn"), Qt::LeftButton);
}

LoginScreen* loginScreen(UiFixture& fx)
{
    // qobject_cast returns null once the window has moved to another page, and waitForOutcome
    // takes that as a finished attempt.
    return qobject_cast<LoginScreen*>(fx.window().currentPage());
}

// Waits for the attempt to end: the app left the sign-in screen, or the button is usable again.
void waitForOutcome(UiFixture& fx)
{
    // An attempt has ended when the app has left the sign-in page, or when the page reports it is
    // no longer running; the test allows up to ten seconds for either.
    QTRY_VERIFY_WITH_TIMEOUT(!loginScreen(fx) || !loginScreen(fx)->isRunning(), 10000);
}

// Writes a user row directly and returns its id. `stored` goes into password_hash as given, so a
// caller can store a real hash, the legacy plain text, or any string it never uses to sign in.
qint64 addUser(UiFixture& fx, const QString& username, const QString& stored,
               const QString& fullName, bool active = true, const QString& role = "OFFICER")
{
    return fx.db([=](AppDatabase& db) {
        return db.insert(ChangeSet(User::table())
                             .set("username", username)
                             .set("password_hash", stored)
                             .set("role", role)
                             .set("full_name", fullName)
                             .set("is_active", active));
    });
}

}  // namespace

class TstLogin : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row pairs the typed inputs with the exact message expected. The users "gone" (inactive)
    // and "spacey" are added inside signInCases before the attempt is made.
    void signInCases_data()
    {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("error");  // empty: signs in
        const QString wrong = "Incorrect password. Please try again.";
        const QString notFound = "Username not found. Check and try again.";
        const QString inactive = "Your account has been deactivated. Contact the administrator.";
        QTest::newRow("both empty") << ""
                                    << ""
                                    << "Please enter your username and password.";
        QTest::newRow("password empty") << "admin"
                                        << ""
                                        << "Please enter your username and password.";
        // Three blanks get the same message as an empty box, so the username is trimmed before the
        // emptiness check.
        QTest::newRow("blank username")
            << "   " << kAdminPass << "Please enter your username and password.";
        QTest::newRow("unknown user") << "nobody"
                                      << "x" << notFound;
        // The inactive message comes with both the right and the wrong password, so the account
        // state is reported before the password is judged.
        QTest::newRow("inactive, right password") << "gone"
                                                  << "gone-pass" << inactive;
        QTest::newRow("inactive, wrong password") << "gone"
                                                  << "nope" << inactive;
        QTest::newRow("wrong password") << "admin"
                                        << "admin-pas" << wrong;
        // A username with surrounding blanks and capitals still signs in as admin, so it is
        // trimmed and matched without regard to case.
        QTest::newRow("capitals and blanks") << "  ADMIN " << kAdminPass << "";
        // Passwords are not trimmed. The stored one is " two words " with its blanks, so typing it
        // exactly signs in, while "two words" without the blanks is refused as wrong.
        QTest::newRow("password with blanks") << "spacey"
                                              << " two words "
                                              << "";
        QTest::newRow("password blanks trimmed") << "spacey"
                                                 << "two words" << wrong;
        // Ten-thousand-character inputs are pasted by signIn, and they get the ordinary not-found
        // and wrong-password messages.
        QTest::newRow("huge username") << QString(10000, 'a') << "x" << notFound;
        QTest::newRow("huge password") << "admin" << QString(10000, 'p') << wrong;
    }
    void signInCases()
    {
        QFETCH(QString, username);
        QFETCH(QString, password);
        QFETCH(QString, error);
        UiFixture fx;
        fx.window();
        // cheapForTests keeps each hash quick to compute; the last argument false makes "gone"
        // inactive.
        addUser(fx, "gone", hashPassword("gone-pass", Argon2Params::cheapForTests()), "Gone User",
                false);
        addUser(fx, "spacey", hashPassword(" two words ", Argon2Params::cheapForTests()),
                "Spacey User");

        signIn(fx, username, password);
        waitForOutcome(fx);
        // A row with an empty expected error must reach the dashboard with a signed-in session and
        // a non-empty user name.
        if (error.isEmpty()) {
            QCOMPARE(fx.window().location(), QStringLiteral("/dashboard"));
            QVERIFY(fx.state->isLoggedInProvider.get());
            QVERIFY(!fx.state->currentUserNameProvider.get().isEmpty());
            return;
        }
        // On refusal the message shows in the one error bar, the button is enabled again, and no
        // role is set.
        QCOMPARE(loginScreen(fx)->errorMessage(), error);
        QCOMPARE(fx.find<InfoBar>("errorBox")->severity(),
                 InfoBar::Severity::Error);  // the one error band
        QVERIFY(fx.find<QPushButton>("signIn")->isEnabled());
        QVERIFY(!fx.state->isLoggedInProvider.get());
        QCOMPARE(fx.state->currentUserRoleProvider.get(), QString());
        // The typed texts stay for correction.
        QCOMPARE(fx.find<AppTextBox>("username")->text(), username);
    }

    void successSetsTheStateAndTouchesOnlyThatUser()
    {
        UiFixture fx;
        fx.window();
        const qint64 other = addUser(fx, "clerk", "irrelevant", "Other Clerk");
        // Moving the clock on by an hour makes the sign-in time differ from the stored rows'
        // times. After that, only the signed-in user can have updatedAt equal to now and a
        // lastLoginAt value.
        fx.state->clock()->advanceSecs(3600);
        signIn(fx, "officer", kOfficerPass, /*pressEnter=*/true);
        waitForOutcome(fx);
        QCOMPARE(fx.window().location(), QStringLiteral("/dashboard"));
        QCOMPARE(fx.state->currentUserRoleProvider.get(), QStringLiteral("OFFICER"));
        QCOMPARE(fx.state->currentUserNameProvider.get(), QStringLiteral("Scheme Officer"));
        const auto users = fx.db([](AppDatabase& db) { return db.select<User>("ORDER BY id"); });
        const qint64 now = fx.state->clock()->nowSecs();
        for (const User& u : users) {
            const bool signedIn = u.username == "officer";
            QCOMPARE(u.lastLoginAt.has_value(), signedIn);
            QCOMPARE(u.updatedAt.toSecsSinceEpoch() == now, signedIn);
            if (signedIn)
                QCOMPARE(fx.state->currentUserIdProvider.get(), u.id);
            // The other user's password_hash keeps its literal text, which shows that signing in
            // does not rewrite any other row.
            if (u.id == other)
                QCOMPARE(u.passwordHash, QStringLiteral("irrelevant"));
        }
    }

    // The stored password "Old Pass 1" is plain text. Signing in accepts it and replaces it with
    // an argon2id-encoded hash, which verifyPassword then accepts.
    void plainTextPasswordIsReplacedByItsHash()
    {
        UiFixture fx;
        fx.window();
        const qint64 id = addUser(fx, "legacy", "Old Pass 1", "Legacy User");
        signIn(fx, "legacy", "Old Pass 1");
        waitForOutcome(fx);
        QCOMPARE(fx.window().location(), QStringLiteral("/dashboard"));
        const QString stored = fx.db([id](AppDatabase& db) {
            return db.selectOne<User>("WHERE id = ?", {id})->passwordHash;
        });
        QVERIFY2(stored.startsWith("$argon2id$v=19$"), qPrintable(stored));
        QVERIFY(verifyPassword("Old Pass 1", stored));

        // Signing out and in again with the same password still works.
        fx.state->signOut();
        fx.window().go("/login");
        signIn(fx, "legacy", "Old Pass 1");
        waitForOutcome(fx);
        QCOMPARE(fx.window().location(), QStringLiteral("/dashboard"));
    }

    void unopenableDatabaseReportsAndAllowsRetry()
    {
        // The fixture is handed a directory where it expects a database file, so opening the
        // database fails. The loop makes two attempts to show that the error repeats and the
        // button comes back each time.
        QTemporaryDir folder;  // a folder where the file should be
        UiFixture fx(folder.path());
        fx.window();
        for (int attempt = 0; attempt < 2; ++attempt) {
            signIn(fx, "admin", kAdminPass);
            waitForOutcome(fx);
            const QString error = loginScreen(fx)->errorMessage();
            QVERIFY2(error.startsWith("Login failed: Cannot open the database file"),
                     qPrintable(error));
            QVERIFY(fx.find<QPushButton>("signIn")->isEnabled());
        }
    }

    void buttonShowsProgressWhileRunning()
    {
        UiFixture fx;
        fx.window();
        signIn(fx, "admin", kAdminPass);
        // The check is asynchronous: right after the click the attempt is running.
        auto* button = fx.find<QPushButton>("signIn");
        // These checks come right after the click and before any wait. While the attempt runs, the
        // button is disabled and its text is cleared; its first child widget is expected to be
        // visible.
        QVERIFY(loginScreen(fx)->isRunning());
        QVERIFY(!button->isEnabled());
        QVERIFY(button->text().isEmpty());
        QVERIFY(button->findChild<QWidget*>()->isVisible());  // the progress ring
        // Waiting here lets the running attempt finish inside the fixture's lifetime.
        waitForOutcome(fx);
    }

    // The eye action switches the echo mode between Password, which shows bullets, and Normal. Its
    // text, and the accessible name of the tool button that carries it, change to name the next
    // action.
    void eyeButtonShowsAndHidesThePassword()
    {
        UiFixture fx;
        fx.window();
        auto* pass = fx.find<AppTextBox>("password");
        auto* eye = pass->findChild<QAction*>("eye");
        QCOMPARE(pass->echoMode(), QLineEdit::Password);
        QTest::keyClicks(pass, "abc");
        QCOMPARE(pass->displayText(), QString::fromUtf8("•••"));
        eye->trigger();
        QCOMPARE(pass->displayText(), QStringLiteral("abc"));
        QCOMPARE(pass->echoMode(), QLineEdit::Normal);
        QCOMPARE(eye->text(), QStringLiteral("Hide password"));
        for (QToolButton* button : pass->findChildren<QToolButton*>()) {
            if (button->defaultAction() == eye)
                QCOMPARE(button->accessibleName(), QStringLiteral("Hide password"));
        }
        eye->trigger();
        QCOMPARE(pass->echoMode(), QLineEdit::Password);
    }

    void screenTextsAndAccessibleNames()
    {
        UiFixture fx;
        // Waiting for the window to be exposed makes the labels exist and lay out before they are
        // read and captured.
        QVERIFY(QTest::qWaitForWindowExposed(&fx.window()));
        QStringList texts;
        for (QLabel* label : fx.window().findChildren<QLabel*>())
            texts << label->text();
        // Each expected text must equal a label's whole text, including the trailing blank on the
        // first one.
        for (const char* expected : {"TAMSALI BELU CARE ", "Medical & Bereavement Scheme", "Olmera",
                                     "Authorised Personnel Only", "Sign In",
                                     "Enter your credentials to continue", "Username", "Password"})
            QVERIFY2(texts.contains(QString::fromUtf8(expected)), expected);
        // The footer is built from kAppVersion, so this check follows the version constant.
        QVERIFY(texts.contains(QStringLiteral("Powered by KAVU \u00B7 v") +
                               QLatin1String(kAppVersion)));
        QCOMPARE(fx.find<AppTextBox>("username")->placeholderText(),
                 QStringLiteral("Enter username"));
        QCOMPARE(fx.find<AppTextBox>("password")->placeholderText(),
                 QStringLiteral("Enter password"));
        QCOMPARE(fx.find<AppTextBox>("username")->accessibleName(), QStringLiteral("Username"));
        QCOMPARE(fx.find<AppTextBox>("password")->accessibleName(), QStringLiteral("Password"));
        QCOMPARE(fx.find<QPushButton>("signIn")->accessibleName(), QStringLiteral("Sign In"));
        saveScreen(&fx.window(), "login");

        // A wrong password produces the error state for the second capture.
        signIn(fx, "admin", "wrong");
        waitForOutcome(fx);
        saveScreen(&fx.window(), "login_error");
    }
};

QTEST_MAIN(TstLogin)
#include "tst_login.moc"
