/*
 * Runs a sign-in as a coroutine. The user row is read on the database worker and the password is
 * checked on a pool thread. Only after both succeed are the sign-in observables on AppState set. A
 * plain-text stored password is replaced by a hash on its first successful use, and the last-login
 * time is stamped. Every failure, a damaged database included, becomes a SignInResult message.
 */
#include "core/auth/sign_in.h"

#include "core/app_state.h"
#include "core/auth/password.h"
#include "core/auth/user_queries.h"
#include "core/database/db_worker.h"
#include "core/error_text.h"
#include "core/pool.h"

#include <QCoro/QCoroFuture>

namespace kavu {

QCoro::Task<SignInResult> handleLogin(AppState& state, QString username, QString password)
{
    // This is the same normalisation as normaliseUsername, so " Admin " finds the row stored as
    // "admin".
    username = username.trimmed().toLower();
    if (username.isEmpty() || password.isEmpty())
        co_return SignInResult{false, QStringLiteral("Please enter your username and password.")};

    try {
        DbWorker& db = state.databaseProvider();
        auto lookup = db.run([username](AppDatabase& d) { return getUserByUsername(d, username); });
        const std::optional<User> user = co_await lookup;
        if (!user)
            co_return SignInResult{false,
                                   QStringLiteral("Username not found. Check and try again.")};
        if (!user->isActive)
            co_return SignInResult{
                false,
                QStringLiteral("Your account has been deactivated. Contact the administrator.")};

        const QString stored = user->passwordHash;
        // The values are captured by copy for the pool thread. The coroutine stays suspended while
        // Argon2 runs, instead of blocking the calling thread.
        auto verifying = runOnPool([password, stored] { return verifyPassword(password, stored); });
        const bool match = co_await verifying;
        if (!match)
            co_return SignInResult{false, QStringLiteral("Incorrect password. Please try again.")};

        if (!isPasswordHash(
                stored)) {  // an old file's plain text: only the hash is kept from now on
            auto rehashing = changePassword(db, user->id, password, state.hashParams());
            co_await rehashing;
        }
        const qint64 id = user->id;
        auto stamping = db.run([id](AppDatabase& d) { return updateLastLogin(d, id); });
        co_await stamping;

        // The login flag is set last, so anything reacting to it already reads the new id, role
        // and name.
        state.currentUserIdProvider.set(user->id);
        state.currentUserRoleProvider.set(user->role);
        state.currentUserNameProvider.set(user->fullName);
        state.isLoggedInProvider.set(true);
        co_return SignInResult{true, {}};
    } catch (const DamagedDatabaseError& e) {
        // The sign-in screen says so in words and offers the restore.
        state.databaseDamageProvider.set(e.message());
        co_return SignInResult{false, QStringLiteral("Login failed: ") + e.message()};
    } catch (...) {
        // Whatever failed (the file, a write, the hashing on the pool thread), the
        // user reads the failure's own text.
        co_return SignInResult{false, QStringLiteral("Login failed: ") +
                                          errorText(std::current_exception())};
    }
}

}  // namespace kavu
