#pragma once

#include "core/auth/user_role.h"

#include "core/auth/password.h"
#include "core/auth/user_admin.h"
#include "core/controller_state.h"
#include "core/database/records.h"
#include "core/observable.h"

#include <QCoro/QCoroTask>
#include <QObject>

namespace kavu {

class DbWorker;

// The user administration and the change of one's own password. Adding,
// editing, suspending, activating and resetting are an administrator's: the
// signed-in role is read when the call is made, whatever the screen offered,
// and a refused call writes nothing. Changing one's own password is open to
// everyone and acts on the signed-in account's row id, never on an account
// found by its full name (two accounts may share one).
//
// Passwords are hashed on a pool thread, never on the caller's. No message
// carries a password. Failures are rethrown after the state records them.
class UserAdminNotifier : public QObject {
    Q_OBJECT
public:
    // The sign-in holders must outlive the notifier.
    UserAdminNotifier(DbWorker& db, const Observable<QString>& currentUserRole,
                      const Observable<qint64>& currentUserId, Argon2Params hashParams,
                      QObject* parent = nullptr);

    Observable<ControllerState>& state() { return m_state; }

    // The new account as stored. "Username already taken. Choose another."
    // when an account has the username.
    QCoro::Task<User> addUser(NewUserDetails details);
    // The account after its full name and role were written.
    QCoro::Task<User> editUser(qint64 id, QString fullName, QString role);
    // Makes the account the opposite of `displayed` (active or suspended), as
    // the card's button promised; pressing it twice for the same card changes
    // nothing more.
    QCoro::Task<User> toggleUserActive(User displayed);
    // Stores the hash of `newPassword` for the account; the old one is not asked for.
    QCoro::Task<> resetPassword(qint64 id, QString newPassword);
    // Checks `currentPassword` against the signed-in account's stored password,
    // then stores the hash of `newPassword`.
    QCoro::Task<> changeOwnPassword(QString currentPassword, QString newPassword,
                                    QString confirmation);

private:
    void begin(bool adminOnly);
    void fail();

    DbWorker& m_db;
    const Observable<QString>& m_role;
    const Observable<qint64>& m_userId;
    Argon2Params m_hashParams;
    Observable<ControllerState> m_state;
};

}  // namespace kavu
