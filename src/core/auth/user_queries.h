#pragma once

#include "core/auth/password.h"
#include "core/database/records.h"

#include <QCoro/QCoroTask>
#include <optional>

namespace kavu {

class AppDatabase;
class DbWorker;

// The user whose username equals `username` exactly. Usernames are kept unique
// by the user administration; two matches are a fault and fail loudly.
std::optional<User> getUserByUsername(AppDatabase& db, const QString& username);

// last_login_at and updated_at become now. Returns whether a row changed.
bool updateLastLogin(AppDatabase& db, qint64 userId);

// Stores an already computed password hash; updated_at becomes now.
bool storePasswordHash(AppDatabase& db, qint64 userId, const QString& passwordHash);

// Hashes `newPassword` on a pool thread (Argon2 is slow by design), then stores
// it. Returns whether a row changed.
QCoro::Task<bool> changePassword(DbWorker& db, qint64 userId, QString newPassword,
                                 Argon2Params params);

}  // namespace kavu
