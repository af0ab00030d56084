/*
 * Creates the account list and the administration controller lazily on first request and keeps
 * each for the holder's lifetime; both share the same database worker and sign-in observables.
 */
#include "core/auth/users_state.h"

#include "core/auth/user_admin_notifier.h"
#include "core/auth/user_list.h"

namespace kavu {

UsersState::UsersState(DbWorker& db, const Observable<QString>& currentUserRole,
                       const Observable<qint64>& currentUserId, Argon2Params hashParams)
    : m_db(db), m_role(currentUserRole), m_userId(currentUserId), m_hashParams(hashParams)
{
}

// Defined here, where RowList and UserAdminNotifier are complete types, as the unique_ptr members
// need in order to delete them.
UsersState::~UsersState() = default;

UserList& UsersState::usersStreamProvider()
{
    if (!m_users)
        m_users = makeUserList(m_db);
    return *m_users;
}

UserAdminNotifier& UsersState::userAdminNotifier()
{
    if (!m_notifier)
        m_notifier = std::make_unique<UserAdminNotifier>(m_db, m_role, m_userId, m_hashParams);
    return *m_notifier;
}

}  // namespace kavu
