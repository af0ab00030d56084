/*
 * Validates and writes user accounts. The validate functions throw ValidationError with a sentence
 * fit to show. Each write function runs inside a transaction and reads the row back before
 * committing. An edit or deactivation that would leave no other active administrator is refused by
 * counting the others inside the same transaction. A password hash is replaced only while the
 * stored hash still equals the expected one.
 */
#include "core/auth/user_admin.h"

#include "core/app_error.h"
#include "core/auth/user_queries.h"
#include "core/auth/user_role.h"
#include "core/database/app_database.h"

namespace kavu {

namespace {

// Every write uses this to read the row again, so an id with no row stops the write with
// kUserNotFoundMessage before its commit.
User storedUser(AppDatabase& db, qint64 id)
{
    std::optional<User> user = getUserById(db, id);
    if (!user)
        throw AppError(kUserNotFoundMessage);
    return std::move(*user);
}

// Refuses a write that would leave no active administrator besides `id`.
// Called inside the write's transaction: the file is locked for writing from
// its start, so two desktops (or two clicks) cannot both see a second
// administrator that only one of them leaves in place.
void requireAnotherActiveAdministrator(AppDatabase& db, qint64 id)
{
    // Example: with administrators 3 and 7 both active, changing 7 counts one other and passes.
    // With only 7 active, the count is 0 and the write is refused.
    const qint64 others =
        db.scalar(QStringLiteral("SELECT COUNT(*) FROM users WHERE role = ? AND is_active = 1 "
                                 "AND id <> ?"),
                  {UserRole::Admin, id})
            .toLongLong();
    if (others == 0)
        throw AppError(kLastAdministratorMessage);
}

bool isActiveAdministrator(const User& user)
{
    return user.isActive && user.role == UserRole::Admin;
}

}  // namespace

QString normaliseUsername(const QString& typed)
{
    return typed.trimmed().toLower();
}

void validateFullName(const QString& fullName)
{
    if (fullName.trimmed().isEmpty())
        throw ValidationError::rule(QStringLiteral("fullName"),
                                    QStringLiteral("Full name is required."));
}

void validateNewPassword(const QString& password)
{
    // size() counts UTF-16 units, so three characters outside the Basic Multilingual Plane already
    // reach the minimum of 6.
    if (password.size() < kMinPasswordLength)
        throw ValidationError::rule(QStringLiteral("password"),
                                    QStringLiteral("Password must be at least 6 characters."));
}

void validateRole(const QString& role)
{
    if (role != UserRole::Admin && role != UserRole::Officer)
        throw ValidationError::rule(QStringLiteral("role"),
                                    QStringLiteral("Choose a role: ADMIN or OFFICER."));
}

void validateNewUser(const NewUserDetails& details)
{
    validateFullName(details.fullName);
    // A username of spaces only normalises to empty and is refused here, as insertUser does again.
    if (normaliseUsername(details.username).isEmpty())
        throw ValidationError::rule(QStringLiteral("username"),
                                    QStringLiteral("Username is required."));
    validateNewPassword(details.password);
    validateRole(details.role);
}

void validatePasswordChange(const QString& newPassword, const QString& confirmation)
{
    if (newPassword != confirmation)
        throw ValidationError::rule(QStringLiteral("confirmation"),
                                    QStringLiteral("New passwords do not match."));
    validateNewPassword(newPassword);
}

std::vector<User> getAllUsers(AppDatabase& db)
{
    return db.select<User>(QStringLiteral("ORDER BY id"));
}

std::optional<User> getUserById(AppDatabase& db, qint64 id)
{
    return db.selectOne<User>(QStringLiteral("WHERE id = ?"), {id});
}

User insertUser(AppDatabase& db, const NewUserDetails& details, const QString& passwordHash)
{
    // Only the hash arrives here, so the password length cannot be checked. validateNewUser covers
    // it wherever the plain text is at hand.
    validateFullName(details.fullName);
    validateRole(details.role);
    const QString username = normaliseUsername(details.username);
    if (username.isEmpty())
        throw ValidationError::rule(QStringLiteral("username"),
                                    QStringLiteral("Username is required."));
    auto tx = db.transaction();
    // The duplicate check runs after the transaction opens, so two inserts of the same name cannot
    // both pass it.
    if (getUserByUsername(db, username))
        throw AppError(QStringLiteral("Username already taken. Choose another."));
    const qint64 id = db.insert(ChangeSet(User::table())
                                    .set(QStringLiteral("username"), username)
                                    .set(QStringLiteral("password_hash"), passwordHash)
                                    .set(QStringLiteral("role"), details.role)
                                    .set(QStringLiteral("full_name"), details.fullName.trimmed()));
    User stored = storedUser(db, id);
    tx->commit();
    return stored;
}

User editUser(AppDatabase& db, qint64 id, const QString& fullName, const QString& role)
{
    validateFullName(fullName);
    auto tx = db.transaction();
    const User before = storedUser(db, id);
    // A role this version does not know (written elsewhere) may stay as it is;
    // it cannot be chosen anew.
    if (role != before.role)
        validateRole(role);
    // Only demoting an active administrator needs another one. Promoting someone, or editing an
    // inactive administrator, skips the count.
    if (isActiveAdministrator(before) && role != UserRole::Admin)
        requireAnotherActiveAdministrator(db, id);
    db.updateWhere(ChangeSet(User::table())
                       .set(QStringLiteral("full_name"), fullName.trimmed())
                       .set(QStringLiteral("role"), role),
                   QStringLiteral("id = ?"), {id});
    User stored = storedUser(db, id);
    tx->commit();
    return stored;
}

User setUserActive(AppDatabase& db, qint64 id, bool active)
{
    auto tx = db.transaction();
    const User before = storedUser(db, id);
    // Activating never needs the count, and neither does deactivating an officer or an
    // administrator who is already inactive.
    if (!active && isActiveAdministrator(before))
        requireAnotherActiveAdministrator(db, id);
    db.updateWhere(ChangeSet(User::table())
                       .set(QStringLiteral("is_active"), active),
                   QStringLiteral("id = ?"), {id});
    User stored = storedUser(db, id);
    tx->commit();
    return stored;
}

bool replacePasswordHash(AppDatabase& db, qint64 id, const QString& expectedHash,
                         const QString& newHash)
{
    // The hash is swapped only if it is unchanged. The result is false when the row is gone or its
    // hash no longer equals expectedHash, and nothing is written then.
    return db.updateWhere(ChangeSet(User::table())
                              .set(QStringLiteral("password_hash"), newHash)
                              .set(QStringLiteral("updated_at"), db.now()),
                          QStringLiteral("id = ? AND password_hash = ?"), {id, expectedHash}) > 0;
}

SystemCounts systemCounts(AppDatabase& db)
{
    return {db.scalar(QStringLiteral("SELECT COUNT(*) FROM members")).toLongLong(),
            db.scalar(QStringLiteral("SELECT COUNT(*) FROM users")).toLongLong()};
}

}  // namespace kavu
