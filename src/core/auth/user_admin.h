#pragma once

#include "core/database/records.h"

#include <QString>
#include <optional>
#include <vector>

namespace kavu {

class AppDatabase;

inline const QString kLastAdministratorMessage =
    QStringLiteral("At least one active administrator is required.");
inline const QString kUserNotFoundMessage = QStringLiteral("User not found");
inline const QString kWrongCurrentPasswordMessage =
    QStringLiteral("Current password is incorrect.");
inline constexpr int kMinPasswordLength = 6;

// A username as stored and looked up: the typed text without surrounding
// blanks, in lower case. Inner blanks and punctuation are kept.
QString normaliseUsername(const QString& typed);

// What the add-user dialog hands over, as typed. The password is taken exactly
// as typed; the names are trimmed (and the username lower-cased) when stored.
struct NewUserDetails {
    QString fullName;
    QString username;
    QString password;
    QString role;
};

// The rules the user dialogs and the operations share. Each throws
// ValidationError::rule with the sentence the dialog shows.
// A full name that is not only blanks: "Full name is required.".
void validateFullName(const QString& fullName);
// At least six characters, blanks counting: "Password must be at least 6 characters.".
void validateNewPassword(const QString& password);
// "ADMIN" or "OFFICER".
void validateRole(const QString& role);
// The add dialog's order: full name, username, password, then the role.
void validateNewUser(const NewUserDetails& details);
// Changing one's own password: the two new texts must be the same (compared
// exactly) before their length is looked at.
void validatePasswordChange(const QString& newPassword, const QString& confirmation);

// Every account, in row-id order.
std::vector<User> getAllUsers(AppDatabase& db);
std::optional<User> getUserById(AppDatabase& db, qint64 id);

// Inserts an active account with an already computed password hash, in one
// transaction with the check that no account has the username (a second
// desktop or a second click may have taken it meanwhile). The username is
// stored trimmed and lower-cased; the record check refuses one outside 3 to 50
// characters with its own text. Returns the account as stored.
User insertUser(AppDatabase& db, const NewUserDetails& details, const QString& passwordHash);

// Writes full_name (trimmed) and role, and advances updated_at so the change
// is sent at the next sync; no other column changes. Turning the last active
// administrator into an officer is refused with kLastAdministratorMessage, the
// check made inside the write's transaction. An unknown stored role may be
// kept as it is. kUserNotFoundMessage when the row is gone.
User editUser(AppDatabase& db, qint64 id, const QString& fullName, const QString& role);

// Writes is_active (and updated_at). Suspending the last active administrator
// is refused with kLastAdministratorMessage, checked inside the transaction.
User setUserActive(AppDatabase& db, qint64 id, bool active);

// Replaces the password hash only while it is still `expectedHash` (the one
// the current password was checked against). False when the row is gone or
// its password changed meanwhile.
bool replacePasswordHash(AppDatabase& db, qint64 id, const QString& expectedHash,
                         const QString& newHash);

// The installation figures of the settings screen, counted by SQLite.
struct SystemCounts {
    qint64 members = 0;
    qint64 users = 0;
    bool operator==(const SystemCounts&) const = default;
};
SystemCounts systemCounts(AppDatabase& db);

}  // namespace kavu
