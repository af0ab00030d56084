#pragma once

#include <QString>

namespace kavu {

// The two kinds of account, as the users table and the sign-in state hold them.
namespace UserRole {
inline const QString Admin = QStringLiteral("ADMIN");
inline const QString Officer = QStringLiteral("OFFICER");
}  // namespace UserRole

}  // namespace kavu
