#pragma once

#include "ui/backup/restore_dialogs.h"
#include "ui/settings/settings_widgets.h"

class QCheckBox;
class QPushButton;

namespace kavu {

class AppState;
class BusyButton;

// Asks for a folder: the system's folder dialog in the application, a fixed
// answer in tests.
using FolderChooser = std::function<QString(QWidget* parent, const QString& startFolder)>;

// "Backups": when the last good backup was made, "Back Up Now" (anyone signed
// in), and for administrators the folder, the automatic daily backup and the
// restore from a backup file.
class BackupSection : public SettingsCard {
    Q_OBJECT
public:
    explicit BackupSection(AppState& state, QWidget* parent = nullptr);

    QString lastBackupText() const;
    QString folderText() const;
    QString resultText() const;
    QString errorText() const;
    BusyButton* backupButton() const { return m_backupNow; }
    QCheckBox* dailyBox() const { return m_daily; }
    QPushButton* folderButton() const { return m_chooseFolder; }
    QPushButton* restoreButton() const { return m_restore; }
    // The controls in screen order, for the screen's tab chain.
    QList<QWidget*> focusOrder() const;

    void setFileChooser(FileChooser chooser) { m_fileChooser = std::move(chooser); }
    void setFolderChooser(FolderChooser chooser) { m_folderChooser = std::move(chooser); }

    // Opens the restore dialog for a file the chooser gives (null when none).
    RestoreBackupDialog* openRestoreDialog();

Q_SIGNALS:
    void restored(const RestoreOutcome& outcome);

private:
    void updateRole();
    void updateStatus();
    void backUp();
    void chooseFolder();
    void setError(const QString& text);

    AppState& m_state;
    ElidedLabel* m_last = nullptr;
    ElidedLabel* m_folder = nullptr;
    QLabel* m_result = nullptr;
    QLabel* m_error = nullptr;
    QCheckBox* m_daily = nullptr;
    BusyButton* m_backupNow = nullptr;
    QPushButton* m_chooseFolder = nullptr;
    QPushButton* m_restore = nullptr;
    FileChooser m_fileChooser;
    FolderChooser m_folderChooser;
};

}  // namespace kavu
