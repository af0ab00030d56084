// The user administration: the username and password rules, adding, editing,
// suspending and resetting accounts, who may do it, the last active
// administrator, and changing one's own password by the signed-in row id.
#include "core/app_state.h"
#include "core/auth/password.h"
#include "core/auth/sign_in.h"
#include "core/auth/user_admin.h"
#include "core/auth/user_admin_notifier.h"
#include "core/auth/user_list.h"
#include "core/auth/user_queries.h"
#include "core/auth/user_role.h"
#include "core/auth/users_state.h"
#include "core/database/db_worker.h"
#include "core/sync/credential_store.h"
#include "db_fixture.h"

#include <QCoro/QCoroTask>

using namespace kavu;
using namespace kavu::test;

namespace {

// Sentence the add operation ends with when the normalised username is already stored; tests
// compare it verbatim, so any change to the wording must be made here too.
const QString kTaken = QStringLiteral("Username already taken. Choose another.");
const QString kShort = QStringLiteral("Password must be at least 6 characters.");

// The message a task ends with, or an empty text when it succeeds.
template <typename T> QCoro::Task<QString> failureOf(QCoro::Task<T> task)
{
    // Only exceptions derived from std::exception are turned into their text; anything else passes
    // through and fails the test. A task that finishes normally gives an empty QString, which is
    // why callers compare against QString() to mean success.
    try {
        co_await task;
    } catch (const std::exception& e) {
        co_return QString::fromUtf8(e.what());
    }
    co_return QString();
}

// The application's state over a seeded file in a temporary folder (cheap
// hashing), signed in through the real sign-in operation.
struct AdminFixture {
    // Declared before state, so it is constructed first and destroyed last; the AppState is gone
    // before the temporary folder and seeded file are removed.
    DbFixture db;
    std::unique_ptr<AppState> state;

    AdminFixture()
    {
        db.openDb();  // seeded: admin (System Administrator) and officer (Scheme Officer)
        AppState::Config config;
        config.databasePath = db.dbPath();
        config.installationSettingsPath = db.settingsPath();
        config.preferencesPath = db.dir.path() + "/prefs.ini";
        // A fresh in-memory credential store per fixture, so nothing stored by one test is seen by
        // another.
        config.credentials = std::make_shared<MemoryCredentialStore>();
        // Cheap parameters keep each sign-in and each hash fast; insertAccount hashes with the
        // same parameters.
        config.hashParams = Argon2Params::cheapForTests();
        state = std::make_unique<AppState>(config);
        // Pinning the application clock to the fixture's clock makes stored timestamps comparable,
        // e.g. createdAt equals db.clock->now() in the username test.
        state->clock()->setFixed(db.clock->now());
    }

    UserAdminNotifier& notifier() { return state->users().userAdminNotifier(); }

    bool signIn(const QString& username, const QString& password)
    {
        // Blocks until the real sign-in operation finishes and keeps only its signedIn flag; tests
        // call it again and again to switch who is signed in.
        return QCoro::waitFor(handleLogin(*state, username, password)).signedIn;
    }

    template <typename F> auto run(F work)
    {
        // The work runs inside the database provider and the caller blocks on the future, so the
        // lambdas capture their inputs by value rather than by reference.
        auto future = state->databaseProvider().run(work);
        future.waitForFinished();
        return future.result();
    }

    User user(qint64 id)
    {
        // A missing row becomes a default-constructed User, so comparisons against a deleted
        // account fail instead of dereferencing an empty optional.
        return run([id](AppDatabase& d) { return getUserById(d, id).value_or(User{}); });
    }

    qint64 idOf(const QString& username)
    {
        // Precondition: the username must already be stored, because the optional is dereferenced
        // without a check.
        return run([username](AppDatabase& d) { return getUserByUsername(d, username)->id; });
    }

    // An account written directly, with its password hashed here.
    qint64 insertAccount(const QString& username, const QString& password, const QString& role,
                         const QString& fullName, bool active = true)
    {
        // Hashed before the work is handed over, so the lambda only captures the finished text.
        const QString hash = hashPassword(password, Argon2Params::cheapForTests());
        return run([=](AppDatabase& d) {
            // Writes the row directly, skipping validation and the administrator checks; this is
            // how tests store roles such as SUPERVISOR or accounts that start suspended.
            return d.insert(ChangeSet(User::table())
                                .set("username", username)
                                .set("password_hash", hash)
                                .set("role", role)
                                .set("full_name", fullName)
                                .set("is_active", active));
        });
    }

    // Every column of every account, read from the file by a second connection.
    QList<QVariantList> rows()
    {
        run([](AppDatabase&) { return 0; });  // whatever was handed over is written
        auto c = db.inspect();
        // Ordered by id so two snapshots line up row for row; in most tests index 0 is admin, 1 is
        // officer and 2 is the first account added.
        SqliteStatement st(c->handle(), "SELECT * FROM users ORDER BY id");
        QList<QVariantList> out;
        while (st.step()) {
            QVariantList row;
            // Every column, timestamps and hash included, so any write at all makes two snapshots
            // differ.
            for (int i = 0; i < st.columnCount(); ++i)
                row << st.value(i);
            out << row;
        }
        return out;
    }

    QString add(const QString& fullName, const QString& username, const QString& password,
                const QString& role = UserRole::Officer)
    {
        // The braced list is in the same field order as the one given to validateNewUser: full
        // name, username, password, role.
        return QCoro::waitFor(failureOf(notifier().addUser({fullName, username, password, role})));
    }
};

}  // namespace

// Each private slot is one test; a slot named with _data supplies the rows its partner fetches
// with QFETCH.
class TstUserAdmin : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The dialogs check before they save and the operations again, with the
    // same sentences, in the order the add dialog shows its fields.
    void rulesInOrder_data()
    {
        QTest::addColumn<QString>("fullName");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("error");
        // With every field empty only the first rule fires, so the checks stop at the first
        // failure in field order.
        QTest::newRow("everything missing") << ""
                                            << ""
                                            << ""
                                            << "Full name is required.";
        // Blanks alone count as missing, so the full name is trimmed before it is checked.
        QTest::newRow("blank name, bad rest") << "   "
                                              << ""
                                              << "1"
                                              << "Full name is required.";
        // A tab among blanks also counts as missing; the short password "1" would fail too, which
        // shows the username is checked before the password.
        QTest::newRow("blank username, short password") << "Mary"
                                                        << " \t "
                                                        << "1"
                                                        << "Username is required.";
        // Five characters, one short of the six-character minimum.
        QTest::newRow("five characters") << "Mary"
                                         << "mary"
                                         << "12345" << kShort;
        // Four characters with the blanks counted, still under six, so the blanks do not rescue
        // it.
        QTest::newRow("five characters with blanks") << "Mary"
                                                     << "mary"
                                                     << " 12 " << kShort;
    }
    void rulesInOrder()
    {
        QFETCH(QString, fullName);
        QFETCH(QString, username);
        QFETCH(QString, password);
        QFETCH(QString, error);
        // Reaching QFAIL means the input was accepted when the row expects a refusal.
        try {
            validateNewUser({fullName, username, password, UserRole::Officer});
            QFAIL("accepted");
        } catch (const ValidationError& e) {
            QCOMPARE(e.message(), error);
        }
        // The same input then goes through the signed-in operation; snapshots before and after
        // show that a refused add writes nothing.
        AdminFixture fx;
        QVERIFY(fx.signIn("admin", kAdminPassword));
        const auto before = fx.rows();
        QCOMPARE(fx.add(fullName, username, password), error);
        QCOMPARE(fx.rows(), before);
    }

    void ownPasswordRulesInOrder_data()
    {
        QTest::addColumn<QString>("newPassword");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<QString>("error");
        // Different texts are told before their length.
        QTest::newRow("three letters differ") << "abc"
                                              << "abd"
                                              << "New passwords do not match.";
        // Equal texts pass the match check and then fail on length, since three is under six.
        QTest::newRow("same three letters") << "abc"
                                            << "abc" << kShort;
        // The match is case-sensitive: "Secret1" and "secret1" differ.
        QTest::newRow("case counts") << "Secret1"
                                     << "secret1"
                                     << "New passwords do not match.";
        // Neither text is trimmed before comparing, so a trailing blank makes them differ.
        QTest::newRow("trailing blank counts") << "secret1"
                                               << "secret1 "
                                               << "New passwords do not match.";
        // Six blanks are accepted: the length counts blanks, and an empty expected error means no
        // exception was thrown.
        QTest::newRow("six blanks") << "      "
                                    << "      "
                                    << "";
    }
    void ownPasswordRulesInOrder()
    {
        QFETCH(QString, newPassword);
        QFETCH(QString, confirmation);
        QFETCH(QString, error);
        // Stays empty when validation passes, matching the rows that expect no error.
        QString got;
        try {
            validatePasswordChange(newPassword, confirmation);
        } catch (const ValidationError& e) {
            got = e.message();
        }
        QCOMPARE(got, error);
    }

    void usernameTrimmedLowerCasedAndUnique()
    {
        AdminFixture fx;
        QVERIFY(fx.signIn("admin", kAdminPassword));
        // "  Mary.NDEREVA " is trimmed and lowercased to "mary.ndereva", and the full name is
        // trimmed to "Mary Ndereva".
        QCOMPARE(fx.add("  Mary Ndereva  ", "  Mary.NDEREVA ", "mary-pass"), QString());
        const User mary = fx.user(fx.idOf("mary.ndereva"));
        QCOMPARE(mary.fullName, QStringLiteral("Mary Ndereva"));
        // The role comes from add's default argument, Officer.
        QCOMPARE(mary.role, UserRole::Officer);
        QVERIFY(mary.isActive);
        // Never signed in, so there is no last sign-in time yet.
        QCOMPARE(mary.lastLoginAt, std::nullopt);
        // The creation time is taken from the pinned clock.
        QCOMPARE(mary.createdAt, fx.db.clock->now());
        QVERIFY(isPasswordHash(mary.passwordHash));
        QVERIFY(verifyPassword("mary-pass", mary.passwordHash));

        // The same name in other capitals, with blanks, is taken; nothing is written.
        const auto before = fx.rows();
        // "MARY.Ndereva  " normalises to the stored "mary.ndereva", so it counts as taken.
        QCOMPARE(fx.add("Mary Two", "MARY.Ndereva  ", "other-pass"), kTaken);
        // "ADMIN" collides with the seeded "admin"; a different role does not make the name free.
        QCOMPARE(fx.add("Admin Two", "ADMIN", "other-pass", UserRole::Admin), kTaken);
        QCOMPARE(fx.rows(), before);
        // Inner blanks and punctuation are accepted as they are.
        QCOMPARE(fx.add("Odd", " O'Brien  Jr. ", "odd-pass"), QString());
        QCOMPARE(fx.user(fx.idOf("o'brien  jr.")).fullName, QStringLiteral("Odd"));
    }

    // The record check counts the stored (trimmed) username.
    void usernameLength_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("error");
        // This record check prefixes its message with the field name, unlike the dialog sentences
        // checked above.
        QTest::newRow("2") << 2 << "username: Must at least be 3 characters long.";
        QTest::newRow("3") << 3 << "";
        QTest::newRow("50") << 50 << "";
        QTest::newRow("51") << 51 << "username: Must at most be 50 characters long.";
    }
    void usernameLength()
    {
        QFETCH(int, length);
        QFETCH(QString, error);
        AdminFixture fx;
        QVERIFY(fx.signIn("admin", kAdminPassword));
        // The typed text adds two blanks on each side and capitals, e.g. length 50 is typed as 54
        // characters but stored as 50 and accepted.
        const QString name = QString(length, QLatin1Char('k'));
        QCOMPARE(fx.add("Kato", "  " + name.toUpper() + "  ", "kato-pass"), error);
        // Two accounts are seeded, so an accepted add leaves three and a refused one leaves two.
        QCOMPARE(fx.db.count("users"), error.isEmpty() ? 3 : 2);
        if (error.isEmpty())
            QVERIFY(fx.signIn(name, "kato-pass"));

        // The operation underneath refuses it too, before any SQL.
        if (!error.isEmpty()) {
            auto db = fx.db.makeDb();
            try {
                // The name is passed already normalised with a placeholder hash and no password,
                // and the expected message is still the username rule.
                insertUser(*db, {"Kato", name, {}, UserRole::Officer}, "hash");
                QFAIL("inserted");
            } catch (const ValidationError& e) {
                QCOMPARE(e.message(), error);
            }
        }
    }

    void passwordLength_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("five") << "12345" << false;
        QTest::newRow("six") << "123456" << true;
        // Blanks count toward the six characters, so six blanks pass.
        QTest::newRow("six blanks") << "      " << true;
        // A trailing blank is kept and counted: "12345 " is six characters and passes.
        QTest::newRow("five and a blank") << "12345 " << true;
    }
    void passwordLength()
    {
        QFETCH(QString, password);
        QFETCH(bool, accepted);
        AdminFixture fx;
        QVERIFY(fx.signIn("admin", kAdminPassword));
        QCOMPARE(fx.add("Kato", "kato", password), accepted ? QString() : kShort);
        QCOMPARE(fx.db.count("users"), accepted ? 3 : 2);
        // Resetting keeps the same rule.
        const qint64 officer = fx.idOf("officer");
        // Resetting another account's password applies the same minimum length as adding one.
        const QString reset =
            QCoro::waitFor(failureOf(fx.notifier().resetPassword(officer, password)));
        QCOMPARE(reset, accepted ? QString() : kShort);
        // When the reset is refused the officer keeps the old password, so signing in with the
        // refused one fails.
        QCOMPARE(fx.signIn("officer", password), accepted);
        // The kato account exists only when the add was accepted.
        QCOMPARE(fx.signIn("kato", password), accepted);
    }

    void editChangesOnlyNameAndRole()
    {
        AdminFixture fx;
        QVERIFY(fx.signIn("admin", kAdminPassword));
        QCOMPARE(fx.add("Kato Brian", "kato", "kato-pass"), QString());
        const qint64 id = fx.idOf("kato");
        QVERIFY(fx.signIn("kato", "kato-pass"));  // sets last_login_at
        // Signing admin back in is needed because editing is refused to anyone but an
        // administrator.
        QVERIFY(fx.signIn("admin", kAdminPassword));
        const User before = fx.user(id);
        const auto others = fx.rows();

        // Moving the clock 90 seconds forward means any timestamp the edit wrote would differ from
        // the snapshot taken before it.
        fx.state->clock()->setFixed(fx.state->clock()->now().addSecs(90));
        const User edited = QCoro::waitFor(fx.notifier().editUser(
            id, QStringLiteral("  Kato \"KB\" <b>Brian</b> "), UserRole::Admin));
        // The returned User must equal what is now stored.
        QCOMPARE(edited, fx.user(id));
        User expected = before;
        expected.fullName = QStringLiteral("Kato \"KB\" <b>Brian</b>");
        expected.role = UserRole::Admin;
        // Nothing else changes, updated_at included: user accounts never travel
        // to the backup server, so nothing waits on it.
        QCOMPARE(fx.user(id), expected);
        // Every other account is untouched.
        auto now = fx.rows();
        // Index 2 is kato, the third row in id order after admin and officer; it is dropped from
        // both snapshots so only the others are compared.
        now.removeAt(2);
        auto then = others;
        then.removeAt(2);
        QCOMPARE(now, then);

        const auto afterEdit = fx.rows();
        QCOMPARE(QCoro::waitFor(failureOf(fx.notifier().editUser(id, "  ", UserRole::Officer))),
                 QStringLiteral("Full name is required."));
        // kato is now stored as ADMIN, so SUPERVISOR would be a change of role and is refused.
        QCOMPARE(QCoro::waitFor(failureOf(fx.notifier().editUser(id, "X", "SUPERVISOR"))),
                 QStringLiteral("Choose a role: ADMIN or OFFICER."));
        // No account has id 999.
        QCOMPARE(QCoro::waitFor(failureOf(fx.notifier().editUser(999, "X", UserRole::Officer))),
                 kUserNotFoundMessage);
        QCOMPARE(fx.rows(), afterEdit);
    }

    // A role written elsewhere that this version does not offer may stay.
    void editKeepsAnUnknownStoredRole()
    {
        AdminFixture fx;
        QVERIFY(fx.signIn("admin", kAdminPassword));
        const qint64 id = fx.insertAccount("sup", "sup-pass", "SUPERVISOR", "Sup");
        // A stored unknown role sent back unchanged is accepted while the name changes.
        QCOMPARE(QCoro::waitFor(fx.notifier().editUser(id, "Sup Renamed", "SUPERVISOR")).role,
                 QStringLiteral("SUPERVISOR"));
        // Moving such an account to an offered role is allowed.
        QCOMPARE(QCoro::waitFor(fx.notifier().editUser(id, "Sup", UserRole::Officer)).role,
                 UserRole::Officer);
    }

    void suspendAndActivate()
    {
        AdminFixture fx;
        QVERIFY(fx.signIn("admin", kAdminPassword));
        const qint64 id = fx.idOf("officer");
        // A snapshot of the account as a screen would show it; toggling works from the User passed
        // in.
        const User shown = fx.user(id);
        const auto before = fx.rows();
        // The clock moves 60 seconds, yet the expected row differs only in isActive, so suspension
        // writes no timestamp.
        fx.state->clock()->setFixed(fx.state->clock()->now().addSecs(60));
        // The new state is the opposite of the isActive in the User passed in, not of the stored
        // row.
        const User off = QCoro::waitFor(fx.notifier().toggleUserActive(shown));
        QVERIFY(!off.isActive);
        // The same card pressed twice leaves it suspended.
        QVERIFY(!QCoro::waitFor(fx.notifier().toggleUserActive(shown)).isActive);
        User expected = shown;
        expected.isActive = false;
        QCOMPARE(fx.user(id), expected);
        // The first row, admin, is untouched.
        QCOMPARE(fx.rows().first(), before.first());
        // A suspended account cannot sign in, whatever the password.
        QVERIFY(!fx.signIn("officer", kOfficerPassword));
        // Signing admin in again makes sure an administrator is signed in for the next toggle.
        QVERIFY(fx.signIn("admin", kAdminPassword));
        // off carries isActive false, so toggling it activates the account.
        QVERIFY(QCoro::waitFor(fx.notifier().toggleUserActive(off)).isActive);
        QVERIFY(fx.signIn("officer", kOfficerPassword));
    }

    void lastActiveAdministratorIsKept()
    {
        AdminFixture fx;
        QVERIFY(fx.signIn("admin", kAdminPassword));
        UserAdminNotifier& n = fx.notifier();
        const qint64 admin = fx.idOf("admin");
        const auto before = fx.rows();
        // Audit row count taken before any administration, compared at the end.
        const qint64 auditEntries = fx.db.count("audit_logs");
        // Suspending the only active administrator is refused.
        QCOMPARE(QCoro::waitFor(failureOf(n.toggleUserActive(fx.user(admin)))),
                 kLastAdministratorMessage);
        // Demoting the only active administrator to officer is refused too.
        QCOMPARE(
            QCoro::waitFor(failureOf(n.editUser(admin, "System Administrator", UserRole::Officer))),
            kLastAdministratorMessage);
        QCOMPARE(fx.rows(), before);
        // The notifier's state keeps the message of the last failure.
        QCOMPARE(n.state().get(), ControllerState::failed(kLastAdministratorMessage));
        // An administrator who is suspended does not count.
        const qint64 dormant =
            fx.insertAccount("dormant", "dormant-pass", UserRole::Admin, "Dormant Admin", false);
        // The suspended administrator does not count, so admin is still the last active one.
        QCOMPARE(QCoro::waitFor(failureOf(n.toggleUserActive(fx.user(admin)))),
                 kLastAdministratorMessage);
        // Renaming the last administrator, or keeping the role, is fine.
        QCOMPARE(QCoro::waitFor(n.editUser(admin, "Chief Admin", UserRole::Admin)).fullName,
                 QStringLiteral("Chief Admin"));
        // Demoting a suspended administrator is fine too.
        QCOMPARE(QCoro::waitFor(n.editUser(dormant, "Dormant", UserRole::Officer)).role,
                 UserRole::Officer);

        // With a second active administrator, either may go.
        QCOMPARE(fx.add("Second Admin", "second", "second-pass", UserRole::Admin), QString());
        const qint64 second = fx.idOf("second");
        // A second active administrator exists now, so admin may be suspended.
        QVERIFY(!QCoro::waitFor(n.toggleUserActive(fx.user(admin))).isActive);
        // Now the second is the last one.
        QCOMPARE(QCoro::waitFor(failureOf(n.editUser(second, "Second", UserRole::Officer))),
                 kLastAdministratorMessage);
        QCOMPARE(QCoro::waitFor(failureOf(n.toggleUserActive(fx.user(second)))),
                 kLastAdministratorMessage);
        // Reactivating admin makes second demotable again.
        QVERIFY(QCoro::waitFor(n.toggleUserActive(fx.user(admin))).isActive);
        QCOMPARE(QCoro::waitFor(n.editUser(second, "Second", UserRole::Officer)).role,
                 UserRole::Officer);
        // Resetting another account's password is not subject to the last-administrator rule here;
        // second is already an officer.
        QCOMPARE(QCoro::waitFor(failureOf(n.resetPassword(second, "second-new"))), QString());
        // The user administration keeps no audit trail of its own.
        QCOMPARE(fx.db.count("audit_logs"), auditEntries);
    }

    // Two suspensions handed over together (two clicks, two cards) cannot both
    // pass the check: each is checked and written in one piece of work.
    void concurrentSuspensionsLeaveOneAdministrator()
    {
        AdminFixture fx;
        QVERIFY(fx.signIn("admin", kAdminPassword));
        QCOMPARE(fx.add("Second Admin", "second", "second-pass", UserRole::Admin), QString());
        UserAdminNotifier& n = fx.notifier();
        const User admin = fx.user(fx.idOf("admin"));
        const User other = fx.user(fx.idOf("second"));
        // Both are handed to the database before either has run.
        auto first = n.toggleUserActive(admin);
        auto second = n.toggleUserActive(other);
        // The test expects the first task handed over to succeed and the second to be refused.
        const QStringList outcomes = {QCoro::waitFor(failureOf(std::move(first))),
                                      QCoro::waitFor(failureOf(std::move(second)))};
        QCOMPARE(outcomes, QStringList({QString(), kLastAdministratorMessage}));
        // Counted straight from the table: exactly one administrator stays active.
        QCOMPARE(fx.run([](AppDatabase& d) {
            return d
                .scalar("SELECT COUNT(*) FROM users WHERE role = 'ADMIN' AND "
                        "is_active = 1")
                .toLongLong();
        }),
                 qint64(1));
    }

    void onlyAnAdministratorAdministers_data()
    {
        QTest::addColumn<QString>("username");  // empty: signed out
        QTest::addColumn<QString>("password");
        QTest::newRow("officer") << "officer" << kOfficerPassword;
        // An empty username means the test never signs in.
        QTest::newRow("signed out") << ""
                                    << "";
    }
    void onlyAnAdministratorAdministers()
    {
        QFETCH(QString, username);
        QFETCH(QString, password);
        AdminFixture fx;
        if (!username.isEmpty())
            QVERIFY(fx.signIn(username, password));
        UserAdminNotifier& n = fx.notifier();
        const User admin = fx.user(fx.idOf("admin"));
        const auto before = fx.rows();
        // Each of the four operations is refused with the same message, and the snapshot
        // comparison below shows nothing was written.
        QCOMPARE(fx.add("Sneaky", "sneaky", "sneaky-pass", UserRole::Admin), kAdminOnlyMessage);
        QCOMPARE(QCoro::waitFor(failureOf(n.editUser(2, "Scheme Officer", UserRole::Admin))),
                 kAdminOnlyMessage);
        QCOMPARE(QCoro::waitFor(failureOf(n.toggleUserActive(admin))), kAdminOnlyMessage);
        QCOMPARE(QCoro::waitFor(failureOf(n.resetPassword(admin.id, "taken-over"))),
                 kAdminOnlyMessage);
        // The notifier state records the refusal.
        QCOMPARE(n.state().get(), ControllerState::failed(kAdminOnlyMessage));
        QCOMPARE(fx.rows(), before);
        // The refused reset left the admin password intact.
        QVERIFY(fx.signIn("admin", kAdminPassword));
    }

    // Changing one's own password is everyone's, officers included.
    void officerChangesOwnPassword()
    {
        AdminFixture fx;
        QVERIFY(fx.signIn("officer", kOfficerPassword));
        // The admin's password is not the officer's current one, so the change is refused.
        QCOMPARE(QCoro::waitFor(failureOf(
                     fx.notifier().changeOwnPassword(kAdminPassword, "new-pass", "new-pass"))),
                 kWrongCurrentPasswordMessage);
        QCOMPARE(QCoro::waitFor(failureOf(
                     fx.notifier().changeOwnPassword(kOfficerPassword, "new-pass", "new-pass"))),
                 QString());
        // After the change the old password no longer signs in.
        QVERIFY(!fx.signIn("officer", kOfficerPassword));
        QVERIFY(fx.signIn("officer", "new-pass"));
        // The new password may equal the current one.
        QCOMPARE(QCoro::waitFor(failureOf(
                     fx.notifier().changeOwnPassword("new-pass", "new-pass", "new-pass"))),
                 QString());
        QVERIFY(fx.signIn("officer", "new-pass"));
    }

    // Two accounts share the signed-in user's full name: the signed-in one is
    // checked and changed, the other keeps its password.
    void changeOwnPasswordActsOnTheSignedInAccount()
    {
        AdminFixture fx;
        const qint64 first = fx.insertAccount("grace1", "first-pass", UserRole::Officer, "Grace A");
        const qint64 second =
            fx.insertAccount("grace2", "second-pass", UserRole::Officer, "Grace A");
        QVERIFY(fx.signIn("grace2", "second-pass"));
        // After sign-in the current user id holds grace2's row id, not a name.
        QCOMPARE(fx.state->currentUserIdProvider.get(), second);
        const User firstBefore = fx.user(first);
        UserAdminNotifier& n = fx.notifier();

        // The first account's password is not the signed-in user's.
        QCOMPARE(
            QCoro::waitFor(failureOf(n.changeOwnPassword("first-pass", "brand-new", "brand-new"))),
            kWrongCurrentPasswordMessage);
        QCOMPARE(
            QCoro::waitFor(failureOf(n.changeOwnPassword("second-pass", "brand-new", "brand-new"))),
            QString());
        // grace1's row is unchanged, hash included.
        QCOMPARE(fx.user(first), firstBefore);
        QVERIFY(verifyPassword("brand-new", fx.user(second).passwordHash));
        QVERIFY(fx.signIn("grace2", "brand-new"));
        QVERIFY(fx.signIn("grace1", "first-pass"));

        // Signed out, or the row gone: no account to change.
        fx.state->signOut();
        // Signed out there is no current row id, so the change reports user not found.
        QCOMPARE(QCoro::waitFor(failureOf(n.changeOwnPassword("first-pass", "other-1", "other-1"))),
                 kUserNotFoundMessage);
        QVERIFY(fx.signIn("grace1", "first-pass"));
        // Deletes grace1's row while it is signed in.
        fx.run([first](AppDatabase& d) { return d.deleteWhere(User::table(), "id = ?", {first}); });
        QCOMPARE(QCoro::waitFor(failureOf(n.changeOwnPassword("first-pass", "other-1", "other-1"))),
                 kUserNotFoundMessage);
    }

    // A password changed meanwhile (a reset on another desktop) is not
    // overwritten by a change checked against the old one.
    void changeOwnPasswordStoresOnlyOverTheCheckedHash()
    {
        AdminFixture fx;
        const qint64 id = fx.idOf("officer");
        const QString checked = fx.user(id).passwordHash;
        const QString other = hashPassword("reset-by-admin", Argon2Params::cheapForTests());
        // Stores the other hash with no check, as a reset elsewhere would.
        fx.run([id, other](AppDatabase& d) { return storePasswordHash(d, id, other); });
        // The replacement only writes when the stored hash still equals the one checked; here it
        // no longer does, so it returns false and writes nothing.
        QVERIFY(!fx.run([id, checked](AppDatabase& d) {
            return replacePasswordHash(d, id, checked, "new-hash");
        }));
        QCOMPARE(fx.user(id).passwordHash, other);
        // Given the hash now stored, the replacement succeeds.
        QVERIFY(fx.run(
            [id, other](AppDatabase& d) { return replacePasswordHash(d, id, other, "new-hash"); }));
    }

    void resetLetsTheUserSignInWithTheNewPassword()
    {
        AdminFixture fx;
        QVERIFY(fx.signIn("admin", kAdminPassword));
        const qint64 officer = fx.idOf("officer");
        // Has an inner blank and a trailing blank, used to show passwords are not trimmed.
        const QString password = QStringLiteral("n3w secret ");
        QCOMPARE(QCoro::waitFor(failureOf(fx.notifier().resetPassword(officer, password))),
                 QString());
        const QString stored = fx.user(officer).passwordHash;
        QVERIFY(isPasswordHash(stored));
        // The stored value is a hash and does not contain the password text.
        QVERIFY(!stored.contains(password.trimmed()));
        QVERIFY(!fx.signIn("officer", kOfficerPassword));
        // The trimmed text fails, so the trailing blank is part of the password.
        QVERIFY(!fx.signIn("officer", password.trimmed()));
        QVERIFY(fx.signIn("officer", password));
        // Admin signs in again before the next reset, which only an administrator may make.
        QVERIFY(fx.signIn("admin", kAdminPassword));
        QCOMPARE(QCoro::waitFor(failureOf(fx.notifier().resetPassword(999, "whatever"))),
                 kUserNotFoundMessage);
    }

    // The list the screen shows: every account in row-id order, following
    // writes row by row, without password hashes.
    void listFollowsWrites()
    {
        AdminFixture fx;
        QVERIFY(fx.signIn("admin", kAdminPassword));
        UserList& list = fx.state->users().usersStreamProvider();
        // Waits up to 5000 ms for the list's first load to finish.
        QVERIFY(QTest::qWaitFor([&] { return list.isComplete(); }, 5000));
        QCOMPARE(list.size(), 2);
        QCOMPARE(list.at(0).username, QStringLiteral("admin"));
        QCOMPARE(list.at(1).username, QStringLiteral("officer"));
        // The list never carries password hashes.
        QCOMPARE(list.at(0).passwordHash, QString());

        QCOMPARE(fx.add("Zed", "zed", "zed-pass"), QString());
        // The list grows on its own after the add writes a row.
        QVERIFY(QTest::qWaitFor([&] { return list.size() == 3; }, 5000));
        QCOMPARE(list.at(2).fullName, QStringLiteral("Zed"));
        QCOMPARE(list.at(2).passwordHash, QString());
        // Toggling straight from a list row works like any other snapshot.
        QVERIFY(QCoro::waitFor(fx.notifier().toggleUserActive(list.at(1))).isActive == false);
        QVERIFY(QTest::qWaitFor([&] { return !list.at(1).isActive; }, 5000));
        QCOMPARE(list.at(1).passwordHash, QString());
    }

    void countsComeFromSqlite()
    {
        AdminFixture fx;
        // Both counts come from SQLite: the first follows the members table, the second the users
        // table; two accounts are seeded.
        QCOMPARE(fx.run([](AppDatabase& d) { return systemCounts(d); }), (SystemCounts{0, 2}));
        fx.run([](AppDatabase& d) {
            // Three members; %1 becomes i padded to four digits, e.g. 1 becomes 0001, so the three
            // ids differ.
            for (int i = 1; i <= 3; ++i)
                d.insert(ChangeSet(Member::table())
                             .set("member_id",
                                  QStringLiteral("KAVU-2026-%1").arg(i, 4, 10, QLatin1Char('0')))
                             .set("full_name", "M")
                             .set("district", "Kasese")
                             .set("tier", "MEMBER_ONLY")
                             .set("cover_start_date", d.now())
                             .set("cover_end_date", d.now()));
            // The work must return something for run's future, so it returns 0.
            return 0;
        });
        // A suspended account still counts, giving three users.
        fx.insertAccount("extra", "extra-pass", UserRole::Officer, "Extra", false);
        QCOMPARE(fx.run([](AppDatabase& d) { return systemCounts(d); }), (SystemCounts{3, 3}));
    }

    void normaliseUsername_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::newRow("capitals and blanks") << "  Mary.N "
                                             << "mary.n";
        QTest::newRow("tabs and newlines") << "\tKATO\n"
                                           << "kato";
        QTest::newRow("inner blank kept") << " A B "
                                          << "a b";
        // Accented capitals are lowercased too, not only ASCII letters.
        QTest::newRow("accented capitals") << "ÉLISE"
                                           << "élise";
    }
    void normaliseUsername()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        // The kavu:: qualification is needed because this slot has the same name; unqualified, the
        // call would find the member slot instead.
        QCOMPARE(kavu::normaliseUsername(typed), stored);
    }
};

// Runs every slot with a non-GUI application object, which supplies the event loop that qWaitFor
// and the coroutines need.
QTEST_GUILESS_MAIN(TstUserAdmin)
#include "tst_user_admin.moc"
