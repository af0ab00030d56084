/*
 * Builds the settings card for backups and keeps it in step with the backup service held by
 * AppState. The constructor lays out the status labels, the daily check box, three buttons, and a
 * result line and an error line. It then subscribes to the backup status and to the current role,
 * so updateStatus and updateRole redraw whenever either changes. Back Up Now runs backUpAndShow as
 * a detached coroutine and reports through a callback. Change Folder and the daily box call the
 * service directly and show any AppError in the error line, while Restore opens a
 * RestoreBackupDialog and re-emits its outcome as the restored signal once the dialog is accepted.
 */
#include "ui/backup/backup_section.h"

#include "core/app_state.h"
#include "core/auth/user_role.h"
#include "core/backup/backup_notifier.h"
#include "core/detach.h"
#include "core/error_text.h"
#include "core/format/formats.h"
#include "ui/components/busy_button.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/icons.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace kavu {

namespace {

// Runs one backup and turns its result into two texts: done holds the success message and failure
// the error text, and only one of them is filled. The QPointer is checked after the await because
// show captures the section's this; if the section was destroyed while copying, nothing is shown.
QCoro::Task<> backUpAndShow(QPointer<BackupSection> self, AppState& state,
                            std::function<void(const QString&, const QString&)> show)
{
    QString done, failure;
    try {
        auto copying = state.backups().backupNow();
        const BackupCopy copy = co_await copying;
        // Only the file name is shown, not its folder, followed by the size as byteSizeText
        // formats it.
        done = QStringLiteral("Backup saved: %1 (%2)")
                   .arg(QFileInfo(copy.path).fileName(), byteSizeText(copy.size));
    } catch (...) {
        // Any exception, not only AppError, is caught here and turned into text, so a failed copy
        // is reported through the failure text.
        failure = errorText(std::current_exception());
    }
    if (self)
        show(done, failure);
}

}  // namespace

BackupSection::BackupSection(AppState& state, QWidget* parent)
    : SettingsCard(QStringLiteral("Backups"),
                   icons::glyph(U'\u21BB', AppTheme::darkTheme().accent, 20), parent),
      m_state(state), m_fileChooser(systemBackupFileChooser())
{
    const AppTheme theme = AppTheme::darkTheme();
    setObjectName(QStringLiteral("backupSection"));
    // The default asks the system's folder dialog, and tests replace it through setFolderChooser.
    // An empty answer means the dialog was cancelled.
    m_folderChooser = [](QWidget* parent, const QString& start) {
        return QFileDialog::getExistingDirectory(parent, QStringLiteral("Choose the Backup Folder"),
                                                 start);
    };
    m_last = new ElidedLabel(QString(), this);
    m_last->setObjectName(QStringLiteral("lastBackup"));
    m_last->setStyleSheet(QStringLiteral("color: %1;").arg(theme.lightText.name()));
    body()->addWidget(m_last);
    m_folder = new ElidedLabel(QString(), this);
    m_folder->setObjectName(QStringLiteral("backupFolder"));
    m_folder->setStyleSheet(QStringLiteral("color: %1;").arg(theme.mutedText.name()));
    body()->addWidget(m_folder);

    m_daily = new QCheckBox(QStringLiteral("Back up automatically every day"), this);
    m_daily->setObjectName(QStringLiteral("dailyBackup"));
    m_daily->setAccessibleName(m_daily->text());
    m_daily->setToolTip(QStringLiteral(
        "At the first start of each day, or after signing out, a copy is made in the "
        "background."));
    body()->addWidget(m_daily);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_backupNow = new BusyButton(QStringLiteral("Back Up Now"), this);
    m_backupNow->setObjectName(QStringLiteral("backUpNow"));
    m_chooseFolder = new QPushButton(QStringLiteral("Change Folder\u2026"), this);
    m_chooseFolder->setObjectName(QStringLiteral("changeFolder"));
    m_restore = new QPushButton(QStringLiteral("Restore from Backup\u2026"), this);
    m_restore->setObjectName(QStringLiteral("restoreBackup"));
    // The busy button is cast so all three share one list type; each button gets its text as its
    // accessible name, plus a hand cursor.
    for (QPushButton* b : {static_cast<QPushButton*>(m_backupNow), m_chooseFolder, m_restore}) {
        b->setAccessibleName(b->text());
        b->setCursor(Qt::PointingHandCursor);
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    body()->addLayout(buttons);

    m_result = new QLabel(this);
    m_result->setObjectName(QStringLiteral("backupResult"));
    m_result->setTextFormat(Qt::PlainText);
    m_result->setWordWrap(true);
    m_result->setStyleSheet(QStringLiteral("color: %1;").arg(StatusColours::Success.name()));
    m_result->hide();
    body()->addWidget(m_result);
    m_error = settings::errorLine(QStringLiteral("backupError"), this);
    body()->addWidget(m_error);

    connect(m_backupNow, &QPushButton::clicked, this, &BackupSection::backUp);
    connect(m_chooseFolder, &QPushButton::clicked, this, &BackupSection::chooseFolder);
    connect(m_restore, &QPushButton::clicked, this, [this] { openRestoreDialog(); });
    // The daily setting is written under the current role. If the service refuses with an
    // AppError, its message goes to the error line; on success any earlier error is cleared.
    connect(m_daily, &QCheckBox::toggled, this, [this](bool on) {
        try {
            m_state.backups().setDailyEnabled(m_state.currentUserRoleProvider.get(), on);
            setError({});
        } catch (const AppError& e) {
            setError(e.message());
        }
    });
    // A status change, including the busy flag of a backup in progress, redraws the labels and the
    // button. A role change shows or hides the administrator controls.
    connect(&m_state.backups().status(), &ObservableBase::changed, this,
            &BackupSection::updateStatus);
    connect(&m_state.currentUserRoleProvider, &ObservableBase::changed, this,
            &BackupSection::updateRole);
    // Both are called once by hand so the card is right before any change is signalled. refresh is
    // detached, so the constructor does not wait for the log to be read.
    updateRole();
    updateStatus();
    detach(m_state.backups().refresh(), "Reading the backup log");
}

void BackupSection::updateRole()
{
    const bool admin = m_state.currentUserRoleProvider.get() == UserRole::Admin;
    m_daily->setVisible(admin);
    m_chooseFolder->setVisible(admin);
    m_restore->setVisible(admin);
    // Blocking signals keeps setChecked from firing toggled, which would call setDailyEnabled and
    // write back the value just read.
    const QSignalBlocker quiet(m_daily);
    m_daily->setChecked(m_state.backups().dailyEnabled());
}

void BackupSection::updateStatus()
{
    const BackupStatus& s = m_state.backups().status().get();
    // A lastGood that tests false means no backup yet, and selects the fallback sentence.
    m_last->setText(s.lastGood ? QStringLiteral("Last good backup: ") + formatDateTime(s.lastGood)
                               : QStringLiteral("No backup has been made on this desktop yet."));
    const QString folder = QDir::toNativeSeparators(m_state.backups().folder());
    m_folder->setText(QStringLiteral("Folder: ") + folder);
    m_backupNow->setBusy(s.busy);
    // A failure is shown only when one is recorded. An empty lastFailure leaves the error line as
    // it was, so an error from another action is not wiped by a status change.
    if (!s.lastFailure.isEmpty())
        setError(QStringLiteral("The last backup failed: ") + s.lastFailure);
}

QString BackupSection::lastBackupText() const
{
    return m_last->fullText();
}

QString BackupSection::folderText() const
{
    return m_folder->fullText();
}

QString BackupSection::resultText() const
{
    // A hidden label reports empty text, so callers see only what the user can see.
    return m_result->isHidden() ? QString() : m_result->text();
}

QString BackupSection::errorText() const
{
    return m_error->isHidden() ? QString() : m_error->text();
}

QList<QWidget*> BackupSection::focusOrder() const
{
    QList<QWidget*> order;
    for (QWidget* w : {static_cast<QWidget*>(m_daily), static_cast<QWidget*>(m_backupNow),
                       static_cast<QWidget*>(m_chooseFolder), static_cast<QWidget*>(m_restore)}) {
        // isHidden is tested rather than isVisible because it reflects only the explicit hiding
        // done by updateRole, so the order is right even before the card is on screen. For a
        // non-administrator the list holds only Back Up Now.
        if (!w->isHidden())
            order << w;
    }
    return order;
}

void BackupSection::setError(const QString& text)
{
    m_error->setText(text);
    // The result line and the error line exclude each other: showing an error hides any earlier
    // success text, and empty text hides the error line.
    m_error->setVisible(!text.isEmpty());
    if (!text.isEmpty())
        m_result->hide();
}

void BackupSection::backUp()
{
    // A click while a backup runs is ignored. The busy state comes from the service's status
    // through updateStatus.
    if (m_backupNow->isBusy())
        return;
    setError({});
    m_result->hide();
    // The callback captures this, but backUpAndShow calls it only while its QPointer to this
    // section is still alive.
    detach(backUpAndShow(this, m_state,
                         [this](const QString& done, const QString& failure) {
                             if (!failure.isEmpty()) {
                                 setError(failure);
                                 return;
                             }
                             m_result->setText(done);
                             m_result->show();
                         }),
           "Backing up");
}

void BackupSection::chooseFolder()
{
    const QString chosen =
        m_folderChooser ? m_folderChooser(this, m_state.backups().folder()) : QString();
    // An empty answer, from a cancelled dialog or from having no chooser, leaves everything
    // unchanged.
    if (chosen.isEmpty())
        return;
    try {
        m_state.backups().setFolder(m_state.currentUserRoleProvider.get(), chosen);
        setError({});
    } catch (const AppError& e) {
        setError(e.message());
    }
    // The card is redrawn whether or not setFolder succeeded, so the folder line shows what the
    // service now holds.
    updateStatus();
}

RestoreBackupDialog* BackupSection::openRestoreDialog()
{
    const QString file =
        m_fileChooser ? m_fileChooser(this, m_state.backups().folder()) : QString();
    if (file.isEmpty())
        return nullptr;
    auto* dialog = new RestoreBackupDialog(m_state, file, this);
    // The dialog deletes itself when closed, so outcome is read inside the accepted handler while
    // the dialog still exists. open() returns at once, and the pointer is returned so callers and
    // tests can drive the dialog.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this,
            [this, dialog] { Q_EMIT restored(dialog->outcome()); });
    dialog->open();
    return dialog;
}

}  // namespace kavu
