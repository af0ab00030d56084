#pragma once

#include "core/database/local_backup.h"
#include "ui/components/form_dialog.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kavu {

class AppState;
class AppTextBox;
class BusyButton;

// Asks for a file to restore; the dialog's own chooser in the application,
// a fixed answer in tests (a modal file dialog would block them).
using FileChooser = std::function<QString(QWidget* parent, const QString& startFolder)>;
FileChooser systemBackupFileChooser();

// What a chosen backup holds, and the confirmation to put it in place. The
// file is read when the dialog opens; a file that cannot be restored shows
// why, and only Cancel stays. Accepted once the restore has finished.
class RestoreBackupDialog : public FormDialog {
    Q_OBJECT
public:
    RestoreBackupDialog(AppState& state, QString file, QWidget* parent = nullptr);

    // The date and counts, once read.
    QString summary() const;
    BusyButton* restoreButton() const { return m_restore; }
    bool isReading() const { return m_reading; }
    const RestoreOutcome& outcome() const { return m_outcome; }

private:
    static QCoro::Task<> read(QPointer<RestoreBackupDialog> self);
    static QCoro::Task<> run(QPointer<RestoreBackupDialog> self);

    AppState& m_state;
    QString m_file;
    QLabel* m_summary = nullptr;
    QLabel* m_warning = nullptr;
    BusyButton* m_restore = nullptr;
    QPushButton* m_cancel = nullptr;
    bool m_reading = true;
    RestoreOutcome m_outcome;
};

// Offered at sign-in when the database file is damaged: the newest good copy
// in the backup folder (or another file), put in place once an administrator
// of that copy gives a username and password. The damaged file is kept aside.
class DamagedRestoreDialog : public FormDialog {
    Q_OBJECT
public:
    DamagedRestoreDialog(AppState& state, FileChooser chooser, QWidget* parent = nullptr);

    QString summary() const;
    QString file() const { return m_file; }
    AppTextBox* usernameBox() const { return m_username; }
    AppTextBox* passwordBox() const { return m_password; }
    BusyButton* restoreButton() const { return m_restore; }
    QPushButton* chooseButton() const { return m_choose; }
    bool isReading() const { return m_reading; }
    const RestoreOutcome& outcome() const { return m_outcome; }

private:
    void choose();
    void start();
    static QCoro::Task<> read(QPointer<DamagedRestoreDialog> self, QString file);
    static QCoro::Task<> run(QPointer<DamagedRestoreDialog> self);

    AppState& m_state;
    FileChooser m_chooser;
    QString m_file;
    QLabel* m_summary = nullptr;
    AppTextBox* m_username = nullptr;
    AppTextBox* m_password = nullptr;
    QPushButton* m_choose = nullptr;
    BusyButton* m_restore = nullptr;
    bool m_reading = true;
    RestoreOutcome m_outcome;
};

// "Backup of 17 Dec 2026 14:05 — 120 members, 300 contributions, 12 claims".
QString backupSummary(const BackupContents& contents);

}  // namespace kavu
