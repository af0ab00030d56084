/*
 * Runs the user administration and the change of one's own password as coroutines that move
 * between the caller's thread, the database worker (m_db.run) and the thread pool (runOnPool).
 * Each operation first calls begin, which marks the state busy and, for administrator work, checks
 * the signed-in role. Every path then ends in one of two ways: the state is set idle, or fail
 * records the error and it is rethrown. Hashing and checking passwords run on the pool, while
 * reads and writes run as worker lambdas that capture copies of their inputs.
 */
#include "core/auth/user_admin_notifier.h"

#include "core/app_error.h"
#include "core/auth/user_queries.h"
#include "core/auth/user_role.h"
#include "core/database/db_worker.h"
#include "core/error_text.h"
#include "core/pool.h"

#include <QCoro/QCoroFuture>

namespace kavu {

UserAdminNotifier::UserAdminNotifier(DbWorker& db, const Observable<QString>& currentUserRole,
                                     const Observable<qint64>& currentUserId,
                                     Argon2Params hashParams, QObject* parent)
    : QObject(parent), m_db(db), m_role(currentUserRole), m_userId(currentUserId),
      m_hashParams(hashParams)
{
}

void UserAdminNotifier::begin(bool adminOnly)
{
    // Busy is set before the role check, so a refused caller still goes through the caller's catch
    // and fail, leaving the state failed rather than stuck on busy.
    m_state.set(ControllerState::busy());
    // Read when the call is made: nothing is handed to the database (or hashed)
    // for a caller who is not an administrator.
    if (adminOnly)
        requireAdmin(m_role.get());
}

void UserAdminNotifier::fail()
{
    // Called only from inside a catch block, where std::current_exception is the error being
    // handled.
    m_state.set(ControllerState::failed(errorText(std::current_exception())));
}

QCoro::Task<User> UserAdminNotifier::addUser(NewUserDetails details)
{
    try {
        begin(true);
        validateNewUser(details);
        const QString username = normaliseUsername(details.username);
        // A taken name, or one the record check refuses, is told before the
        // slow hashing; the insert checks both again inside its transaction.
        auto lookup =
            m_db.run([username](AppDatabase& db) { return getUserByUsername(db, username); });
        // Any stored account with the name counts as taken, active or suspended.
        if (co_await lookup)
            throw AppError(QStringLiteral("Username already taken. Choose another."));
        AppDatabase::checkUsername(username);

        // Copies are taken so the pool lambda owns its inputs across the await.
        const QString password = details.password;
        const Argon2Params params = m_hashParams;
        auto hashing = runOnPool([password, params] { return hashPassword(password, params); });
        const QString hash = co_await hashing;
        // Cleared before the insert's lambda copies details, so the copy handed to the database
        // worker carries no password.
        details.password.clear();
        auto inserting =
            m_db.run([details, hash](AppDatabase& db) { return insertUser(db, details, hash); });
        User stored = co_await inserting;
        m_state.set(ControllerState::idle());
        co_return stored;
    } catch (...) {
        fail();
        throw;
    }
}

QCoro::Task<User> UserAdminNotifier::editUser(qint64 id, QString fullName, QString role)
{
    try {
        begin(true);
        validateFullName(fullName);
        auto writing = m_db.run([id, fullName, role](AppDatabase& db) {
            return kavu::editUser(db, id, fullName, role);
        });
        User stored = co_await writing;
        m_state.set(ControllerState::idle());
        co_return stored;
    } catch (...) {
        fail();
        throw;
    }
}

QCoro::Task<User> UserAdminNotifier::toggleUserActive(User displayed)
{
    try {
        begin(true);
        const qint64 id = displayed.id;
        // The target comes from the displayed card, not the stored row. Two presses on a card
        // showing an active account both ask for suspended, and the second writes the same value
        // again.
        const bool active = !displayed.isActive;
        auto writing =
            m_db.run([id, active](AppDatabase& db) { return setUserActive(db, id, active); });
        User stored = co_await writing;
        m_state.set(ControllerState::idle());
        co_return stored;
    } catch (...) {
        fail();
        throw;
    }
}

QCoro::Task<> UserAdminNotifier::resetPassword(qint64 id, QString newPassword)
{
    try {
        begin(true);
        validateNewPassword(newPassword);
        // changePassword returns false when no row has the id, and that is reported as a missing
        // user.
        auto changing = changePassword(m_db, id, newPassword, m_hashParams);
        const bool changed = co_await changing;
        if (!changed)
            throw AppError(kUserNotFoundMessage);
        m_state.set(ControllerState::idle());
    } catch (...) {
        fail();
        throw;
    }
}

QCoro::Task<> UserAdminNotifier::changeOwnPassword(QString currentPassword, QString newPassword,
                                                   QString confirmation)
{
    try {
        begin(false);
        validatePasswordChange(newPassword, confirmation);
        // Read once and reused for every later step, so the same row is read, checked and written
        // even if the sign-in changes during the awaits.
        const qint64 id = m_userId.get();
        auto reading = m_db.run([id](AppDatabase& db) { return getUserById(db, id); });
        const std::optional<User> user = co_await reading;
        if (!user)
            throw AppError(kUserNotFoundMessage);

        const QString storedHash = user->passwordHash;
        auto verifying = runOnPool(
            [currentPassword, storedHash] { return verifyPassword(currentPassword, storedHash); });
        if (!co_await verifying)
            throw AppError(kWrongCurrentPasswordMessage);

        const Argon2Params params = m_hashParams;
        auto hashing =
            runOnPool([newPassword, params] { return hashPassword(newPassword, params); });
        const QString newHash = co_await hashing;
        // Stored only over the hash the current password was checked against.
        auto storing = m_db.run([id, storedHash, newHash](AppDatabase& db) {
            // An empty text means the hash was stored. If the conditional replace changed nothing
            // and the row still exists, its hash moved on since it was read, which is reported as
            // a wrong current password. If the row is gone, the account is reported missing.
            if (replacePasswordHash(db, id, storedHash, newHash))
                return QString();
            return getUserById(db, id) ? kWrongCurrentPasswordMessage : kUserNotFoundMessage;
        });
        const QString refusal = co_await storing;
        if (!refusal.isEmpty())
            throw AppError(refusal);
        m_state.set(ControllerState::idle());
    } catch (...) {
        fail();
        throw;
    }
}

}  // namespace kavu
