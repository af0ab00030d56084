/*
 * Implements the modal forms for managing accounts: add a user, edit one, reset a password, change
 * one's own password, and suspend or activate a user. UserDialog builds the shared frame: width
 * limits, an error area, a Cancel button, and a busy primary button whose click calls the
 * subclass's save. Each save first validates locally; a thrown AppError shows its message and
 * stops there. Otherwise runSave clears the error, shows the busy state and detaches a task that
 * awaits a call on the user-admin notifier. finishSave then clears the busy state and either shows
 * the failure and keeps the dialog open, or accepts it. Subclass constructors add their fields,
 * then call addButtons, then chainTabs.
 */
#include "ui/settings/user_dialogs.h"

#include "core/app_error.h"
#include "core/app_state.h"
#include "core/auth/user_admin.h"
#include "core/auth/user_admin_notifier.h"
#include "core/auth/user_role.h"
#include "core/auth/users_state.h"
#include "core/detach.h"
#include "core/error_text.h"
#include "ui/components/app_combo_box.h"
#include "ui/components/app_text_box.h"
#include "ui/components/busy_button.h"
#include "ui/components/info_bar.h"
#include "ui/settings/settings_widgets.h"
#include "ui/theme/app_theme.h"

#include <QCoro/QCoroTask>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace kavu {

namespace {

// Colours the reset-password dialog's primary button.
const QColor kAmber(0xFFB74D);
constexpr int kSentenceNameWidth = 220;  // a long name inside a sentence is cut here

// A drop-down of roles: label and code. A stored code outside the list (written
// elsewhere) is one more entry, so the dialog starts from what is stored.
// Clearing the choice falls back to the officer.
AppComboBox* makeRoleBox(const QList<std::pair<QString, QString>>& roles, const QString& current,
                         QWidget* parent)
{
    auto* box = new AppComboBox(parent);
    box->setObjectName(QStringLiteral("role"));
    for (const auto& [label, code] : roles)
        box->addItem(label, code);
    // A stored code not among the given pairs is added with the code itself as its label, so it
    // can be selected.
    if (!current.isEmpty() && box->findData(current) < 0)
        box->addItem(current, current);
    // findData returns -1 when nothing matches, and std::max turns that into the first entry. An
    // empty `current` selects the Officer entry.
    box->setCurrentIndex(
        std::max(0, box->findData(current.isEmpty() ? UserRole::Officer : current)));
    // An index of -1 means nothing is selected; the box snaps back to the Officer entry.
    QObject::connect(box, &QComboBox::currentIndexChanged, box, [box](int i) {
        if (i < 0)
            box->setCurrentIndex(box->findData(UserRole::Officer));
    });
    return box;
}

QString codeOf(const AppComboBox* box)
{
    const QString code = box->currentData().toString();
    // The empty-data fallback means codeOf never returns an empty code.
    return code.isEmpty() ? UserRole::Officer : code;
}

AppTextBox* textBox(const QString& name, const QString& placeholder, bool hidden, QWidget* parent)
{
    // The `hidden` flag goes straight to AppTextBox; every password field passes true.
    auto* box = new AppTextBox(placeholder, hidden, {}, parent);
    box->setObjectName(name);
    return box;
}

}  // namespace

// ---- the shared frame --------------------------------------------------------

UserDialog::UserDialog(AppState& state, const QString& title, int maxWidth, ErrorLook look,
                       QWidget* parent)
    : FormDialog(title, parent, metrics::kDialogSpacing, Frame::Plain, Heading::Elided),
      m_state(state), m_errorLook(look)
{
    // Together with the minimum width this pins the width to a 20-pixel band; for the add dialog
    // that is 420 to 440.
    setMaximumWidth(maxWidth);
    // As wide as allowed, less a little: room for the fields without a stretch.
    setMinimumWidth(maxWidth - 20);
}

void UserDialog::addButtons(const QString& primaryLabel, const QColor& colour)
{
    // The look was fixed at construction: Box for the add and change-own dialogs, Line for the
    // others. The close button is hidden only when the error widget is an InfoBar.
    QWidget* error = addErrorLine(QStringLiteral("userError"), m_errorLook);
    if (auto* box = qobject_cast<InfoBar*>(error))
        box->closeButton()->hide();  // it goes with the next attempt
    m_cancel = makeCancelButton(this);
    m_primary = new BusyButton(primaryLabel, this);
    m_primary->setObjectName(QStringLiteral("primary"));
    m_primary->setStyleSheet(settings::filledButtonStyle(colour));
    // Enter in any field presses it.
    m_primary->setDefault(true);
    // Clicks while a save is in flight are ignored, so one press cannot start a second save.
    connect(m_primary, &QPushButton::clicked, this, [this] {
        if (!m_primary->isBusy())
            save();
    });
    column()->addSpacing(4);
    FormDialog::addButtons({m_cancel, m_primary});
}

void UserDialog::chainTabs(const QList<QWidget*>& fields)
{
    QList<QWidget*> order = fields;
    // Cancel and the primary button must already exist, which is why subclasses call this after
    // addButtons.
    order << m_cancel << m_primary;
    FormDialog::chainTabs(order);
    // With no fields the primary button gets the focus; UserStatusDialog then moves it on to
    // Cancel.
    if (!fields.isEmpty())
        fields.first()->setFocus();
    else
        m_primary->setFocus();
}

bool UserDialog::isSaving() const
{
    return m_primary->isBusy();
}

QString UserDialog::heading() const
{
    return FormDialog::heading()->text();
}

void UserDialog::setError(const QString& message)
{
    showError(message);
    // runSave passes an empty message before each attempt; adjustSize lets the dialog grow or
    // shrink with the error text.
    adjustSize();
}

void UserDialog::setSaving(bool saving)
{
    m_primary->setBusy(saving);
}

// ---- add ----------------------------------------------------------------------

AddUserDialog::AddUserDialog(AppState& state, QWidget* parent)
    : UserDialog(state, QStringLiteral("Add New User"), 440, ErrorLook::Box, parent)
{
    setObjectName(QStringLiteral("addUserDialog"));
    m_fullName =
        textBox(QStringLiteral("fullName"), QStringLiteral("e.g. Mary Ndereva"), false, this);
    addField(QStringLiteral("Full Name *"), m_fullName);
    m_username = textBox(QStringLiteral("username"),
                         QStringLiteral("e.g. mary.ndereva (lowercase, no spaces)"), false, this);
    addField(QStringLiteral("Username *"), m_username);
    m_password =
        textBox(QStringLiteral("password"), QStringLiteral("At least 6 characters"), true, this);
    addField(QStringLiteral("Password *"), m_password);
    m_role =
        makeRoleBox({{QStringLiteral("Officer \u2014 Day to day operations"), UserRole::Officer},
                     {QStringLiteral("Admin \u2014 Full access and approvals"), UserRole::Admin}},
                    UserRole::Officer, this);
    addField(QStringLiteral("Role *"), m_role);
    addButtons(QStringLiteral("Add User"), StatusColours::Success);
    // Tab order: the four fields, then Cancel, then Add User; Full Name starts with the focus.
    chainTabs({m_fullName, m_username, m_password, m_role});
}

QString AddUserDialog::chosenRole() const
{
    return codeOf(m_role);
}

void AddUserDialog::save()
{
    NewUserDetails details{m_fullName->text(), m_username->text(), m_password->text(),
                           chosenRole()};
    try {
        // validateNewUser reports a problem by throwing an AppError. Its message is shown and
        // runSave is not reached, so the button never turns busy.
        validateNewUser(details);
    } catch (const AppError& e) {
        setError(e.message());
        return;
    }
    // Capturing by reference is sound here because runSave calls start() before save() returns;
    // `details` is moved into the call.
    runSave("Adding a user",
            [&] { return m_state.users().userAdminNotifier().addUser(std::move(details)); });
}

// ---- edit ---------------------------------------------------------------------

EditUserDialog::EditUserDialog(AppState& state, const User& user, QWidget* parent)
    : UserDialog(state, QStringLiteral("Edit: ") + user.username, 400, ErrorLook::Line, parent),
      m_userId(user.id)
{
    setObjectName(QStringLiteral("editUserDialog"));
    m_fullName = textBox(QStringLiteral("fullName"), QStringLiteral("Full name"), false, this);
    m_fullName->setText(user.fullName);
    addField(QStringLiteral("Full Name *"), m_fullName);
    m_role = makeRoleBox({{QStringLiteral("Officer"), UserRole::Officer},
                          {QStringLiteral("Admin"), UserRole::Admin}},
                         user.role, this);
    addField(QStringLiteral("Role *"), m_role);
    addButtons(QStringLiteral("Save Changes"), StatusColours::Success);
    chainTabs({m_fullName, m_role});
}

QString EditUserDialog::chosenRole() const
{
    return codeOf(m_role);
}

void EditUserDialog::save()
{
    const QString fullName = m_fullName->text();
    try {
        // Only the name is checked here; codeOf always yields a role code.
        validateFullName(fullName);
    } catch (const AppError& e) {
        setError(e.message());
        return;
    }
    runSave("Editing a user", [&] {
        return m_state.users().userAdminNotifier().editUser(m_userId, fullName, chosenRole());
    });
}

// ---- reset --------------------------------------------------------------------

ResetPasswordDialog::ResetPasswordDialog(AppState& state, const User& user, QWidget* parent)
    : UserDialog(state, QStringLiteral("Reset Password: ") + user.username, 380, ErrorLook::Line,
                 parent),
      m_userId(user.id), m_fullName(user.fullName)
{
    setObjectName(QStringLiteral("resetPasswordDialog"));
    const QString sentence = QStringLiteral("Setting a new password for %1. They will need to use "
                                            "this new password on their next login.");
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("explanation"));
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setStyleSheet(
        QStringLiteral("color: %1;").arg(AppTheme::darkTheme().mutedText.lighter(120).name()));
    // The visible sentence cuts the name to kSentenceNameWidth pixels in the label's font. The
    // accessible description holds the whole name, and explanation() returns that full version.
    m_text->setText(
        sentence.arg(settings::elided(user.fullName, m_text->font(), kSentenceNameWidth)));
    m_text->setAccessibleDescription(sentence.arg(user.fullName));
    column()->addWidget(m_text);
    m_password =
        textBox(QStringLiteral("newPassword"), QStringLiteral("At least 6 characters"), true, this);
    addField(QStringLiteral("New Password *"), m_password);
    addButtons(QStringLiteral("Reset Password"), kAmber);
    chainTabs({m_password});
}

QString ResetPasswordDialog::explanation() const
{
    return m_text->accessibleDescription();
}

void ResetPasswordDialog::save()
{
    const QString password = m_password->text();
    try {
        validateNewPassword(password);
    } catch (const AppError& e) {
        setError(e.message());
        return;
    }
    runSave("Resetting a password",
            [&] { return m_state.users().userAdminNotifier().resetPassword(m_userId, password); });
}

// ---- change own ---------------------------------------------------------------

ChangeOwnPasswordDialog::ChangeOwnPasswordDialog(AppState& state, QWidget* parent)
    : UserDialog(state, QStringLiteral("Change My Password"), 380, ErrorLook::Box, parent)
{
    setObjectName(QStringLiteral("changeOwnPasswordDialog"));
    m_current = textBox(QStringLiteral("currentPassword"), QStringLiteral("Enter current password"),
                        true, this);
    addField(QStringLiteral("Current Password *"), m_current);
    m_new =
        textBox(QStringLiteral("newPassword"), QStringLiteral("At least 6 characters"), true, this);
    addField(QStringLiteral("New Password *"), m_new);
    m_confirm = textBox(QStringLiteral("confirmPassword"), QStringLiteral("Repeat new password"),
                        true, this);
    addField(QStringLiteral("Confirm New Password *"), m_confirm);
    addButtons(QStringLiteral("Update Password"), StatusColours::Success);
    chainTabs({m_current, m_new, m_confirm});
}

void ChangeOwnPasswordDialog::save()
{
    const QString current = m_current->text();
    const QString fresh = m_new->text();
    const QString confirmation = m_confirm->text();
    try {
        // Only the new password and its confirmation are checked locally. The current password
        // goes unchecked to changeOwnPassword.
        validatePasswordChange(fresh, confirmation);
    } catch (const AppError& e) {
        setError(e.message());
        return;
    }
    runSave("Changing a password", [&] {
        return m_state.users().userAdminNotifier().changeOwnPassword(current, fresh, confirmation);
    });
}

// ---- suspend / activate -------------------------------------------------------

UserStatusDialog::UserStatusDialog(AppState& state, const User& user, QWidget* parent)
    : UserDialog(state,
                 (user.isActive ? QStringLiteral("Suspend") : QStringLiteral("Activate")) +
                     QStringLiteral(" User"),
                 400, ErrorLook::Line, parent),
      m_user(user)
{
    setObjectName(QStringLiteral("userStatusDialog"));
    // The verb, title and button colour all follow the user's state when the dialog opened: an
    // active user is offered suspension.
    const QString verb = user.isActive ? QStringLiteral("suspend") : QStringLiteral("activate");
    const QString sentence = QStringLiteral("Are you sure you want to ") + verb + QLatin1Char(' ');
    m_question = new QLabel(this);
    m_question->setObjectName(QStringLiteral("question"));
    m_question->setTextFormat(Qt::PlainText);
    m_question->setWordWrap(true);
    // As in the reset dialog, the shown question cuts the name, and question() returns the full
    // one from the accessible description.
    m_question->setText(sentence +
                        settings::elided(user.fullName, m_question->font(), kSentenceNameWidth) +
                        QLatin1Char('?'));
    m_question->setAccessibleDescription(sentence + user.fullName + QLatin1Char('?'));
    column()->addWidget(m_question);
    addButtons(user.isActive ? QStringLiteral("Suspend") : QStringLiteral("Activate"),
               user.isActive ? StatusColours::Failure : StatusColours::Success);
    // An empty list gives the primary button the focus; the next two lines take the default away
    // and move the focus to Cancel.
    chainTabs({});
    // The question is answered on purpose: Enter alone does not suspend.
    primaryButton()->setDefault(false);
    cancelButton()->setFocus();
}

QString UserStatusDialog::question() const
{
    return m_question->accessibleDescription();
}

void UserStatusDialog::save()
{
    // There is no local check; toggleUserActive receives the User as it was when the dialog was
    // built.
    runSave("Changing whether a user is active",
            [&] { return m_state.users().userAdminNotifier().toggleUserActive(m_user); });
}

}  // namespace kavu

namespace kavu {

QCoro::Task<> UserDialog::finishSave(QPointer<UserDialog> self, QCoro::Task<> work)
{
    QString failure;
    try {
        co_await work;
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    // `self` becomes null if the dialog was destroyed while the work was running, and it is then
    // not touched.
    if (!self)
        co_return;
    // The busy state is cleared on both outcomes, so a failed attempt leaves the button usable
    // again.
    self->setSaving(false);
    if (!failure.isEmpty()) {
        self->setError(failure);  // the fields stay as typed
        co_return;
    }
    self->accept();  // the list follows the table by itself
}

}  // namespace kavu
