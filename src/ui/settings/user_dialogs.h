#pragma once

#include <QPointer>

#include <QCoro/QCoroTask>

#include "core/detach.h"

#include "core/database/records.h"

#include "ui/components/form_dialog.h"
#include <QString>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace kavu {

class AppComboBox;
class AppState;
class AppTextBox;
class BusyButton;
class ElidedLabel;
class InfoBar;

// What the user dialogs share: a heading, a busy primary button and the error
// text. Each dialog owns its fields and its saving and error state; it closes
// once its work is stored and stays open, usable again, on a failure.
class UserDialog : public FormDialog {
    Q_OBJECT
public:
    bool isSaving() const;
    QString heading() const;
    BusyButton* primaryButton() const { return m_primary; }
    QPushButton* cancelButton() const { return m_cancel; }

protected:
    UserDialog(AppState& state, const QString& title, int maxWidth, ErrorLook look,
               QWidget* parent);
    // The error line and the buttons row, with the primary button in
    // `colour`; call once, last.
    void addButtons(const QString& primaryLabel, const QColor& colour);
    void setError(const QString& message);
    void setSaving(bool saving);
    // The save button's work: the error cleared and saving shown, then
    // `start()` (a controller call) awaited. Its failure is shown here and the
    // dialog can be used again; success closes the dialog.
    template <typename Start> void runSave(const char* what, Start start)
    {
        setError(QString());
        setSaving(true);
        detach(finishSave(QPointer<UserDialog>(this), awaitDone(start())), what);
    }
    // The fields in this order, then Cancel and the primary button; the first has the focus.
    void chainTabs(const QList<QWidget*>& fields);

    AppState& m_state;

private:
    virtual void save() = 0;
    template <typename T> static QCoro::Task<> awaitDone(QCoro::Task<T> work) { co_await work; }
    static QCoro::Task<> finishSave(QPointer<UserDialog> self, QCoro::Task<> work);

    ErrorLook m_errorLook;
    QPushButton* m_cancel = nullptr;
    BusyButton* m_primary = nullptr;
};

// "Add New User": full name, username, password and role.
class AddUserDialog : public UserDialog {
    Q_OBJECT
public:
    explicit AddUserDialog(AppState& state, QWidget* parent = nullptr);

    AppTextBox* fullNameBox() const { return m_fullName; }
    AppTextBox* usernameBox() const { return m_username; }
    AppTextBox* passwordBox() const { return m_password; }
    AppComboBox* roleBox() const { return m_role; }
    QString chosenRole() const;

private:
    void save() override;

    AppTextBox* m_fullName = nullptr;
    AppTextBox* m_username = nullptr;
    AppTextBox* m_password = nullptr;
    AppComboBox* m_role = nullptr;
};

// "Edit: <username>": the full name and the role; the username stays.
class EditUserDialog : public UserDialog {
    Q_OBJECT
public:
    EditUserDialog(AppState& state, const User& user, QWidget* parent = nullptr);

    AppTextBox* fullNameBox() const { return m_fullName; }
    AppComboBox* roleBox() const { return m_role; }
    QString chosenRole() const;

private:
    void save() override;

    qint64 m_userId;
    AppTextBox* m_fullName = nullptr;
    AppComboBox* m_role = nullptr;
};

// "Reset Password: <username>": an administrator sets a new password without
// the old one.
class ResetPasswordDialog : public UserDialog {
    Q_OBJECT
public:
    ResetPasswordDialog(AppState& state, const User& user, QWidget* parent = nullptr);

    AppTextBox* passwordBox() const { return m_password; }
    QString explanation() const;
    const QString& fullName() const { return m_fullName; }

private:
    void save() override;

    qint64 m_userId;
    QString m_fullName;
    QLabel* m_text = nullptr;
    AppTextBox* m_password = nullptr;
};

// "Change My Password": the signed-in user's current password and the new
// one twice.
class ChangeOwnPasswordDialog : public UserDialog {
    Q_OBJECT
public:
    explicit ChangeOwnPasswordDialog(AppState& state, QWidget* parent = nullptr);

    AppTextBox* currentBox() const { return m_current; }
    AppTextBox* newBox() const { return m_new; }
    AppTextBox* confirmBox() const { return m_confirm; }

private:
    void save() override;

    AppTextBox* m_current = nullptr;
    AppTextBox* m_new = nullptr;
    AppTextBox* m_confirm = nullptr;
};

// "Suspend User" or "Activate User": the question, then the change itself.
// A refusal (the last administrator, say) is shown here and the dialog stays.
class UserStatusDialog : public UserDialog {
    Q_OBJECT
public:
    UserStatusDialog(AppState& state, const User& user, QWidget* parent = nullptr);

    QString question() const;
    bool suspends() const { return m_user.isActive; }

private:
    void save() override;

    User m_user;
    QLabel* m_question = nullptr;
};

}  // namespace kavu
