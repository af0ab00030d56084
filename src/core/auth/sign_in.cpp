#include "core/auth/sign_in.h"

#include "core/app_state.h"
#include "core/auth/password.h"
#include "core/auth/user_queries.h"
#include "core/database/db_worker.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace kavu {

QCoro::Task<SignInResult> handleLogin(AppState& state, QString username, QString password)
{
    username = username.trimmed().toLower();
    if (username.isEmpty() || password.isEmpty())
        co_return SignInResult{false, QStringLiteral("Please enter your username and password.")};

    try {
        DbWorker& db = state.databaseProvider();
        const std::optional<User> user =
            co_await db.run([username](AppDatabase& d) { return getUserByUsername(d, username); });
        if (!user)
            co_return SignInResult{false, QStringLiteral("Username not found. Check and try again.")};
        if (!user->isActive)
            co_return SignInResult{false, QStringLiteral("Your account has been deactivated. Contact the administrator.")};

        const QString stored = user->passwordHash;
        const bool match = co_await QtConcurrent::run([password, stored] { return verifyPassword(password, stored); });
        if (!match)
            co_return SignInResult{false, QStringLiteral("Incorrect password. Please try again.")};

        if (!isPasswordHash(stored))  // an old file's plain text: only the hash is kept from now on
            co_await changePassword(db, user->id, password, state.hashParams());
        const qint64 id = user->id;
        co_await db.run([id](AppDatabase& d) { return updateLastLogin(d, id); });

        state.currentUserIdProvider.set(user->id);
        state.currentUserRoleProvider.set(user->role);
        state.currentUserNameProvider.set(user->fullName);
        state.isLoggedInProvider.set(true);
        co_return SignInResult{true, {}};
    } catch (const std::exception& e) {
        co_return SignInResult{false, QStringLiteral("Login failed: ") + QString::fromUtf8(e.what())};
    }
}

}  // namespace kavu
