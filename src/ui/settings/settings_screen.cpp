/*
 * Builds the settings page: a header above one scroll area that holds a wide left column of cards
 * and a fixed right column with the installation's facts. The user accounts card exists only while
 * the signed-in role is Admin. updateRole creates or deletes it whenever the role provider
 * changes, and updateTabOrder then rebuilds the keyboard chain. Section signals go to the
 * open…Dialog methods, each of which creates a window-modal dialog that deletes itself on close. A
 * restore reloads the scheme configuration, signs out and navigates to /login.
 */
#include "ui/settings/settings_screen.h"

#include "core/app_state.h"
#include "core/auth/user_role.h"
#include "core/detach.h"
#include "core/scheme_config/scheme_config_notifier.h"
#include "ui/backup/backup_section.h"
#include "ui/components/app_page_header.h"
#include "ui/settings/settings_sections.h"
#include "ui/settings/user_card.h"
#include "ui/settings/user_dialogs.h"
#include "ui/theme/metrics.h"

#include <QDir>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace kavu {

namespace {
constexpr int kGap = 16;
}

QString SettingsScreen::locationLine(const QString& databasePath)
{
    // Empty segments are dropped, so doubled or leading separators do not count as parts.
    QStringList parts =
        QDir::fromNativeSeparators(databasePath).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // A path of fewer than three parts, such as "/data.db", shows the default three parts instead.
    if (parts.size() < 3)
        parts = {QStringLiteral("Documents"), QStringLiteral("kavu_scheme"),
                 QStringLiteral("kavu.db")};
    // On a Unix-like system, "/home/a/x/y/z.db" gives "Location: x/y/z.db". Only the last three
    // parts are kept, and they are joined with the native separator.
    return QStringLiteral("Location: ") +
           QDir::toNativeSeparators(parts.mid(parts.size() - 3).join(QLatin1Char('/')));
}

SettingsScreen::SettingsScreen(AppState& state, Notify notify, QWidget* parent)
    : QWidget(parent), m_state(state), m_notify(std::move(notify))
{
    setObjectName(QStringLiteral("page"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    m_header =
        new AppPageHeader(QStringLiteral("Settings"),
                          QStringLiteral("System configuration and user management"), {}, this);
    col->addWidget(m_header);

    // The two columns scroll as one page.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("settingsScroll"));
    // Resizable so the content widget follows the viewport's size; only vertical scrolling is
    // offered.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("page"));
    auto* columns = new QHBoxLayout(content);
    columns->setContentsMargins(metrics::kPagePadding, 20, metrics::kPagePadding, 24);
    columns->setSpacing(kGap);
    m_left = new QVBoxLayout;
    m_left->setSpacing(kGap);
    m_changePassword = new ChangePasswordSection(m_state, content);
    connect(m_changePassword, &ChangePasswordSection::changeRequested, this,
            &SettingsScreen::openChangeOwnPasswordDialog);
    m_left->addWidget(m_changePassword);
    m_system = new SystemSection(locationLine(m_state.databasePath()), content);
    m_left->addWidget(m_system);
    m_backup = new BackupSection(m_state, content);
    connect(m_backup, &BackupSection::restored, this, &SettingsScreen::afterRestore);
    m_left->addWidget(m_backup);
    m_shortcuts = new ShortcutsSection(content);
    m_left->addWidget(m_shortcuts);
    m_left->addStretch(1);
    // Stretch 1 against 0 gives the left column all spare width, while the right column keeps the
    // info card's fixed width.
    columns->addLayout(m_left, 1);
    auto* right = new QVBoxLayout;
    m_info = new SystemInfoSection(m_state, content);
    right->addWidget(m_info);
    right->addStretch(1);
    columns->addLayout(right, 0);
    scroll->setWidget(content);
    col->addWidget(scroll, 1);

    connect(&m_state.currentUserRoleProvider, &ObservableBase::changed, this,
            &SettingsScreen::updateRole);
    // Run once now so the accounts card and the tab chain match the role at construction.
    updateRole();
}

void SettingsScreen::updateRole()
{
    const bool admin = m_state.currentUserRoleProvider.get() == UserRole::Admin;
    if (admin && !m_users) {
        // Parented to the same content widget as the other left-column cards. Index 0 puts it
        // above Change My Password.
        m_users = new UserManagementSection(m_state, m_changePassword->parentWidget());
        connect(m_users, &UserManagementSection::addRequested, this,
                &SettingsScreen::openAddUserDialog);
        connect(m_users, &UserManagementSection::editRequested, this,
                &SettingsScreen::openEditUserDialog);
        connect(m_users, &UserManagementSection::toggleRequested, this,
                &SettingsScreen::openStatusDialog);
        connect(m_users, &UserManagementSection::resetRequested, this,
                &SettingsScreen::openResetPasswordDialog);
        // Cards that come or go change the set of focusable buttons, so the chain is rebuilt.
        connect(m_users, &UserManagementSection::cardsChanged, this,
                &SettingsScreen::updateTabOrder);
        m_left->insertWidget(0, m_users);
    } else if (!admin && m_users) {
        // Deleting the section takes its cards with it and removes it from the column.
        delete m_users;
        m_users = nullptr;
    }
    updateTabOrder();
}

void SettingsScreen::updateTabOrder()
{
    // Top to bottom, left to right within a card: cards that streamed in
    // later would otherwise be reached after the sections below them.
    QList<QWidget*> order;
    if (m_users)
        order = m_users->focusOrder();
    // The change button is always present, so the chain has at least one widget; each adjacent
    // pair is then linked in turn.
    order << m_changePassword->changeButton();
    order << m_backup->focusOrder();
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

void SettingsScreen::afterRestore()
{
    // Accounts, roles and the scheme's configuration are the copy's now; the
    // sign-in screen says what was restored.
    detach(m_state.schemeConfigProvider().load(), "Reloading the restored scheme configuration");
    // The scheme reload runs detached and is not awaited, so sign-out and navigation follow at
    // once. Without a navigator the screen stays where it is.
    m_state.signOut();
    if (m_go)
        m_go(QStringLiteral("/login"));
}

template <typename D> D* SettingsScreen::show(D* dialog)
{
    // The dialog frees itself once closed. open() shows it window-modal and returns at once, so
    // the returned pointer is good only while the dialog is open.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    return dialog;
}

AddUserDialog* SettingsScreen::openAddUserDialog()
{
    return show(new AddUserDialog(m_state, this));
}

EditUserDialog* SettingsScreen::openEditUserDialog(const User& user)
{
    return show(new EditUserDialog(m_state, user, this));
}

ResetPasswordDialog* SettingsScreen::openResetPasswordDialog(const User& user)
{
    auto* dialog = new ResetPasswordDialog(m_state, user, this);
    // The notifier and the name are copied into the lambda, so it does not depend on the
    // referenced User. Using the screen as context drops the connection if the screen is destroyed
    // first.
    connect(dialog, &QDialog::accepted, this, [notify = m_notify, name = user.fullName] {
        if (notify)
            notify(Notice{QStringLiteral("Password reset for ") + name, QString()});
    });
    return show(dialog);
}

UserStatusDialog* SettingsScreen::openStatusDialog(const User& user)
{
    return show(new UserStatusDialog(m_state, user, this));
}

ChangeOwnPasswordDialog* SettingsScreen::openChangeOwnPasswordDialog()
{
    auto* dialog = new ChangeOwnPasswordDialog(m_state, this);
    connect(dialog, &QDialog::accepted, this, [notify = m_notify] {
        if (notify)
            notify(Notice{QStringLiteral("Password changed successfully"), QString()});
    });
    return show(dialog);
}

}  // namespace kavu
