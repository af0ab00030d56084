/*
 * Reads and writes single user rows on an AppDatabase, and provides a coroutine that hashes a new
 * password on the pool before storing it through the database worker. The write helpers report
 * whether updateWhere touched at least one row, so an unknown id gives false rather than an error.
 */
#include "core/auth/user_queries.h"

#include "core/app_error.h"
#include "core/database/db_worker.h"
#include "core/pool.h"

#include <QCoro/QCoroFuture>

namespace kavu {

std::optional<User> getUserByUsername(AppDatabase& db, const QString& username)
{
    // LIMIT 2 is enough to tell one match from several without reading further rows.
    auto users = db.select<User>(QStringLiteral("WHERE username = ? LIMIT 2"), {username});
    if (users.size() > 1)
        throw AppError(QStringLiteral("More than one account has the username %1.").arg(username));
    if (users.empty())
        return std::nullopt;
    return users.front();
}

bool updateLastLogin(AppDatabase& db, qint64 userId)
{
    // One timestamp serves both columns, so last_login_at and updated_at stay equal.
    const QDateTime now = db.now();
    return db.updateWhere(ChangeSet(User::table())
                              .set(QStringLiteral("last_login_at"), now)
                              .set(QStringLiteral("updated_at"), now),
                          QStringLiteral("id = ?"), {userId}) > 0;
}

bool storePasswordHash(AppDatabase& db, qint64 userId, const QString& passwordHash)
{
    return db.updateWhere(ChangeSet(User::table())
                              .set(QStringLiteral("password_hash"), passwordHash)
                              .set(QStringLiteral("updated_at"), db.now()),
                          QStringLiteral("id = ?"), {userId}) > 0;
}

QCoro::Task<bool> changePassword(DbWorker& db, qint64 userId, QString newPassword,
                                 Argon2Params params)
{
    auto hashing = runOnPool([newPassword, params] { return hashPassword(newPassword, params); });
    const QString hash = co_await hashing;
    auto storing =
        db.run([userId, hash](AppDatabase& d) { return storePasswordHash(d, userId, hash); });
    // False when no row has userId; the hash has been computed by then all the same.
    co_return co_await storing;
}

}  // namespace kavu
