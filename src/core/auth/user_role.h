#pragma once

#include "core/app_error.h"

#include <QString>

namespace kavu {

// The two kinds of account, as the users table and the sign-in state hold them.
namespace UserRole {
inline const QString Admin = QStringLiteral("ADMIN");
inline const QString Officer = QStringLiteral("OFFICER");
}  // namespace UserRole

// What a controller says when someone other than an administrator asks for an
// administrator's operation; the screens hide those, the controllers refuse them.
inline const QString kAdminOnlyMessage = QStringLiteral("Only an administrator can do this.");

inline void requireAdmin(const QString& role)
{
    if (role != UserRole::Admin)
        throw AppError(kAdminOnlyMessage);
}

}  // namespace kavu
