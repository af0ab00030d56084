#pragma once

#include "core/database/records.h"
#include "ui/settings/settings_widgets.h"

#include <QList>

class QPushButton;
class QVBoxLayout;

namespace kavu {

class AppState;
class BodyStack;
class UserCard;

// "User Accounts", for administrators: one card per account, in table order,
// following the users table row by row; a progress ring while the first read
// runs and "Error: " with the failure when it fails.
class UserManagementSection : public SettingsCard {
    Q_OBJECT
public:
    explicit UserManagementSection(AppState& state, QWidget* parent = nullptr);

    QPushButton* addButton() const { return m_add; }
    const QList<UserCard*>& cards() const { return m_cards; }
    UserCard* cardFor(qint64 userId) const;
    // "loading", "error" or "list".
    QString bodyState() const;
    QString errorText() const;
    // The card buttons in screen order, for the screen's tab chain.
    QList<QWidget*> focusOrder() const;

Q_SIGNALS:
    void addRequested();
    void editRequested(const User& user);
    void toggleRequested(const User& user);
    void resetRequested(const User& user);
    // Cards came or went: the tab chain needs to follow.
    void cardsChanged();

private:
    bool isSelf(const User& user) const;
    UserCard* makeCard(const User& user);
    void rebuild();
    void insertRows(int first, int count);
    void changeRow(int row);
    void removeRow(int row);
    void refreshSelf();
    void updateBody();

    AppState& m_state;
    QPushButton* m_add = nullptr;
    BodyStack* m_body = nullptr;
    QWidget* m_list = nullptr;
    QVBoxLayout* m_listColumn = nullptr;
    QList<UserCard*> m_cards;
};

// "Change My Password": who is signed in, and the button that opens the dialog.
class ChangePasswordSection : public SettingsCard {
    Q_OBJECT
public:
    explicit ChangePasswordSection(AppState& state, QWidget* parent = nullptr);

    QPushButton* changeButton() const { return m_change; }
    QString signedInText() const;

Q_SIGNALS:
    void changeRequested();

private:
    AppState& m_state;
    ElidedLabel* m_name = nullptr;
    QPushButton* m_change = nullptr;
};

// "System": where the records are kept.
class SystemSection : public SettingsCard {
    Q_OBJECT
public:
    SystemSection(const QString& locationLine, QWidget* parent = nullptr);
    QStringList lines() const;

private:
    QList<QLabel*> m_lines;
};

// "System Info": the version, the organisation, the database, the developer
// and the numbers of members and users, counted once when it is made.
class SystemInfoSection : public SettingsCard {
    Q_OBJECT
public:
    static constexpr int kWidth = 260;

    explicit SystemInfoSection(AppState& state, QWidget* parent = nullptr);

    // Label and value of each row, in order.
    QList<std::pair<QString, QString>> rows() const;
    bool countsRead() const { return m_countsRead; }

private:
    QLabel* addRow(const QString& label, const QString& value);

    QList<std::pair<QLabel*, QLabel*>> m_rows;
    QLabel* m_members = nullptr;
    QLabel* m_users = nullptr;
    bool m_countsRead = false;
};

// "Keyboard shortcuts": each shortcut of the signed-in application and what it does.
class ShortcutsSection : public SettingsCard {
    Q_OBJECT
public:
    explicit ShortcutsSection(QWidget* parent = nullptr);

    // "Ctrl+N: Register Member", in order.
    QStringList lines() const;

private:
    QList<std::pair<QLabel*, QLabel*>> m_rows;
};

}  // namespace kavu
