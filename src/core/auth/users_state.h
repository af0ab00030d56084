#pragma once

#include "core/auth/password.h"
#include "core/observable.h"

#include <QString>
#include <memory>

namespace kavu {

class DbWorker;
class UserAdminNotifier;
struct User;
template <typename Row> class RowList;
using UserList = RowList<User>;

// The user accounts' holder and controller. AppState makes it on first read
// and keeps it for the whole run.
class UsersState {
public:
    UsersState(DbWorker& db, const Observable<QString>& currentUserRole,
               const Observable<qint64>& currentUserId, Argon2Params hashParams);
    ~UsersState();
    UsersState(const UsersState&) = delete;
    UsersState& operator=(const UsersState&) = delete;

    // Every account in row-id order, watched from its first read.
    UserList& usersStreamProvider();
    UserAdminNotifier& userAdminNotifier();

private:
    DbWorker& m_db;
    const Observable<QString>& m_role;
    const Observable<qint64>& m_userId;
    Argon2Params m_hashParams;
    std::unique_ptr<UserList> m_users;
    std::unique_ptr<UserAdminNotifier> m_notifier;
};

}  // namespace kavu
