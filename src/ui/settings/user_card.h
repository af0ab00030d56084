#pragma once

#include "core/database/records.h"

#include <QWidget>

class QLabel;
class QToolButton;

namespace kavu {

class ElidedLabel;
class CardTag;

// One account on the settings screen: a round avatar in the role's colour
// with the name's first letter, the name, the role, "SUSPENDED" for a
// suspended account, the username after an at sign, the last sign-in, and the
// buttons "Edit user", "Suspend user" or "Activate user", and "Reset password".
// The suspend/activate button is left off the signed-in user's own card.
class UserCard : public QWidget {
    Q_OBJECT
public:
    // `isSelf`: the card shows the signed-in user's account.
    UserCard(const User& user, bool isSelf, QWidget* parent = nullptr);

    void setUser(const User& user, bool isSelf);
    const User& user() const { return m_user; }

    QToolButton* editButton() const { return m_edit; }
    QToolButton* toggleButton() const { return m_toggle; }
    QToolButton* resetButton() const { return m_reset; }
    bool showsToggle() const;
    // What the card reads out: the avatar letter, the name, the username line
    // and the last sign-in line ("" when there is none).
    QString avatarLetter() const;
    QString nameText() const;
    QString usernameText() const;
    QString lastLoginText() const;
    bool showsSuspendedTag() const;
    bool isNameElided() const;

    // The first character of the full name in upper case, or "U" when empty.
    static QString initialOf(const QString& fullName);

Q_SIGNALS:
    void editRequested(const User& user);
    void toggleRequested(const User& user);
    void resetRequested(const User& user);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    User m_user;
    QWidget* m_avatar = nullptr;
    ElidedLabel* m_name = nullptr;
    CardTag* m_role = nullptr;
    CardTag* m_suspended = nullptr;
    ElidedLabel* m_username = nullptr;
    QLabel* m_lastLogin = nullptr;
    QToolButton* m_edit = nullptr;
    QToolButton* m_toggle = nullptr;
    QToolButton* m_reset = nullptr;
};

}  // namespace kavu
