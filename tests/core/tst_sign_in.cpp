// Sign-in's failure texts: whatever fails on the way, the user reads the
// failure's own text after "Login failed: ".
#include "core/app_state.h"
#include "core/auth/sign_in.h"
#include "core/auth/user_role.h"
#include "core/sync/credential_store.h"
#include "db_fixture.h"

#include <QCoro/QCoroTask>

using namespace kavu;
using namespace kavu::test;

class TstSignIn : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void failedRehashShowsItsOwnText()
    {
        DbFixture fx;
        {
            auto db = fx.openDb();
            db->insert(ChangeSet(User::table())
                           .set("username", "kato")
                           .set("password_hash",
                                "plain-pass")  // an old file's plain text: re-hashed at sign-in
                           .set("role", UserRole::Officer)
                           .set("full_name", "Kato Brian"));
        }
        AppState::Config config;
        config.databasePath = fx.dbPath();
        config.installationSettingsPath = fx.settingsPath();
        config.preferencesPath = fx.dir.path() + "/prefs.ini";
        config.credentials = std::make_shared<MemoryCredentialStore>();
        // Less memory than Argon2 accepts: the hashing on the pool thread fails.
        config.hashParams = Argon2Params{1, 1, 1};
        AppState state(config);

        const SignInResult result = QCoro::waitFor(handleLogin(state, "kato", "plain-pass"));
        QVERIFY(!result.signedIn);
        QCOMPARE(result.error,
                 QStringLiteral("Login failed: Password hashing failed: Memory cost is too small"));
        QVERIFY(!state.isLoggedInProvider.get());
        QCOMPARE(state.currentUserRoleProvider.get(), QString());
        QCOMPARE(fx.inspect()
                     ->scalar("SELECT password_hash FROM users WHERE username = 'kato'")
                     .toString(),
                 QStringLiteral("plain-pass"));
    }
};

QTEST_GUILESS_MAIN(TstSignIn)
#include "tst_sign_in.moc"
