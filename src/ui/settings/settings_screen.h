#pragma once

#include "core/database/records.h"
#include "ui/shell/routes.h"

#include <QWidget>

class QVBoxLayout;

namespace kavu {

class AddUserDialog;
class BackupSection;
class ShortcutsSection;
class AppPageHeader;
class AppState;
class ChangeOwnPasswordDialog;
class ChangePasswordSection;
class EditUserDialog;
class ResetPasswordDialog;
class SystemInfoSection;
class SystemSection;
class UserManagementSection;
class UserStatusDialog;

// "/settings", open to everyone signed in: the user accounts (administrators
// only), the change of one's own password, the storage notice and the
// installation's facts. The user administration's controller checks the role
// itself; hiding the section is not what keeps an officer out.
class SettingsScreen : public QWidget {
    Q_OBJECT
public:
    SettingsScreen(AppState& state, Notify notify, QWidget* parent = nullptr);

    AppPageHeader* header() const { return m_header; }
    // Null while the signed-in role is not ADMIN.
    UserManagementSection* userSection() const { return m_users; }
    ChangePasswordSection* changePasswordSection() const { return m_changePassword; }
    SystemSection* systemSection() const { return m_system; }
    SystemInfoSection* systemInfoSection() const { return m_info; }
    BackupSection* backupSection() const { return m_backup; }
    ShortcutsSection* shortcutsSection() const { return m_shortcuts; }
    // Where a restore sends everyone: the sign-in screen.
    void setNavigator(Navigator go) { m_go = std::move(go); }

    AddUserDialog* openAddUserDialog();
    EditUserDialog* openEditUserDialog(const User& user);
    ResetPasswordDialog* openResetPasswordDialog(const User& user);
    UserStatusDialog* openStatusDialog(const User& user);
    ChangeOwnPasswordDialog* openChangeOwnPasswordDialog();

    // "Location: " and the last three parts of the database's path (its
    // Documents folder, kavu_scheme, kavu.db) with this platform's separators.
    static QString locationLine(const QString& databasePath);

private:
    void updateRole();
    void updateTabOrder();
    // Everyone signs in again: the accounts are the copy's now.
    void afterRestore();
    template <typename D> D* show(D* dialog);

    AppState& m_state;
    Notify m_notify;
    Navigator m_go;
    AppPageHeader* m_header = nullptr;
    QVBoxLayout* m_left = nullptr;
    UserManagementSection* m_users = nullptr;
    ChangePasswordSection* m_changePassword = nullptr;
    SystemSection* m_system = nullptr;
    SystemInfoSection* m_info = nullptr;
    BackupSection* m_backup = nullptr;
    ShortcutsSection* m_shortcuts = nullptr;
};

}  // namespace kavu
