/*
 * Builds the row source and the sorted list behind the accounts screen, reading through the user
 * queries and blanking every password hash before rows leave the database worker.
 */
#include "core/auth/user_list.h"

#include "core/auth/user_admin.h"
#include "core/database/app_database.h"

namespace kavu {

namespace {
std::vector<User> withoutHashes(std::vector<User> users)
{
    for (User& u : users)
        u.passwordHash.clear();
    return users;
}
}  // namespace

DbWorker::RowSource<User> userListSource()
{
    DbWorker::RowSource<User> source;
    source.table = QStringLiteral("users");
    source.count = [](AppDatabase& db) {
        return db.scalar(QStringLiteral("SELECT COUNT(*) FROM users")).toLongLong();
    };
    // A handful of accounts: one batch.
    source.readAll = [](AppDatabase& db, const std::function<void(std::vector<User> &&)>& batch) {
        batch(withoutHashes(getAllUsers(db)));
    };
    source.readRows = [](AppDatabase& db, const QList<qint64>& ids) {
        std::vector<User> rows;
        for (qint64 id : ids) {
            // Ids whose row is gone are skipped, so the result can be shorter than ids.
            if (std::optional<User> u = getUserById(db, id))
                rows.push_back(std::move(*u));
        }
        return withoutHashes(std::move(rows));
    };
    return source;
}

std::unique_ptr<UserList> makeUserList(DbWorker& db, QObject* parent)
{
    // Orders by ascending id, the same order getAllUsers returns.
    return std::make_unique<UserList>(
        db, userListSource(), [](const User& a, const User& b) { return a.id < b.id; }, parent);
}

}  // namespace kavu
