#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>

class QAction;
class QLabel;
class QPushButton;

#include "ui/backup/restore_dialogs.h"

namespace kavu {

class AppState;
class AppTextBox;
class BusyButton;
class InfoBar;

// The first screen: the scheme's panel on the left, the sign-in card on the right.
class LoginScreen : public QWidget {
    Q_OBJECT
public:
    LoginScreen(AppState& state, std::function<void(const QString&)> go, QWidget* parent = nullptr);

    bool isRunning() const { return m_running; }
    QString errorMessage() const;

    // Shown while the database file is damaged: what is wrong, and the restore.
    QString damageMessage() const;
    QPushButton* restoreButton() const { return m_restoreDamaged; }
    // What the last restore did, until someone signs in.
    QString restoredMessage() const;
    void setBackupFileChooser(FileChooser chooser) { m_chooser = std::move(chooser); }
    DamagedRestoreDialog* openDamagedRestoreDialog();

private:
    QWidget* buildBrandPanel();
    QWidget* buildCard();
    void startSignIn();
    static QCoro::Task<> runSignIn(QPointer<LoginScreen> self, QString username, QString password);
    void setRunning(bool running);
    void setError(const QString& message);
    void setPasswordHidden(bool hidden);
    void updateDamage();
    void updateRestored();

    AppState& m_state;
    std::function<void(const QString&)> m_go;
    AppTextBox* m_username = nullptr;
    AppTextBox* m_password = nullptr;
    QAction* m_eye = nullptr;
    InfoBar* m_error = nullptr;
    BusyButton* m_signIn = nullptr;
    InfoBar* m_damage = nullptr;
    QPushButton* m_restoreDamaged = nullptr;
    InfoBar* m_restored = nullptr;
    FileChooser m_chooser;
    bool m_running = false;
    bool m_passwordHidden = true;
};

}  // namespace kavu
