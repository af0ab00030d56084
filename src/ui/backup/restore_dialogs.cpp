/*
 * Implements the two restore dialogs and the helpers they share. RestoreBackupDialog reads the
 * chosen file's contents as soon as it is built; on Restore, it replaces the records through the
 * backup service under the current role. DamagedRestoreDialog first searches the backup folder on
 * the pool for the newest good copy and lets the user pick another file. It then restores that
 * copy using an administrator's username and password. Both run their service calls as detached
 * coroutines that take a QPointer to the dialog, wrap the work in settled so failures become text,
 * and check the pointer after each await before touching widgets.
 */
#include "ui/backup/restore_dialogs.h"

#include "core/app_state.h"
#include "core/backup/backup_notifier.h"
#include "core/detach.h"
#include "core/error_text.h"
#include "core/format/formats.h"
#include "core/pool.h"
#include "ui/components/app_text_box.h"
#include "ui/components/busy_button.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace kavu {

namespace {

constexpr int kWidth = 460;

QLabel* wrapped(const QString& objectName, QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setObjectName(objectName);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    return l;
}

// Pairs a count with the singular or plural word: count(1, "member", "members") gives "1 member"
// and count(0, …) gives "0 members". The number is formatted in the C locale, not the user's.
QString count(qint64 n, const char* one, const char* many)
{
    return QStringLiteral("%1 %2").arg(QLocale::c().toString(n),
                                       QLatin1String(n == 1 ? one : many));
}

// What a piece of backup work gave, or why it failed, as the dialogs show it.
template <typename T> QCoro::Task<std::pair<T, QString>> settled(QCoro::Task<T> work)
{
    // A failure yields a default-constructed T together with the error text. Callers treat an
    // empty text as success and use the value only then.
    try {
        co_return std::make_pair(co_await work, QString());
    } catch (...) {
        co_return std::make_pair(T{}, errorText(std::current_exception()));
    }
}

}  // namespace

// Each figure goes through count(), so a backup with one claim reads "1 claim" rather than "1
// claims".
QString backupSummary(const BackupContents& contents)
{
    return QStringLiteral("Backup of %1 \u2014 %2, %3, %4")
        .arg(formatDateTime(contents.takenAt), count(contents.members, "member", "members"),
             count(contents.contributions, "contribution", "contributions"),
             count(contents.claims, "claim", "claims"));
}

FileChooser systemBackupFileChooser()
{
    // The filter offers the backup naming pattern first, then any .db file, then all files. An
    // empty result means the dialog was cancelled.
    return [](QWidget* parent, const QString& startFolder) {
        return QFileDialog::getOpenFileName(
            parent, QStringLiteral("Choose a Backup"), startFolder,
            QStringLiteral("KAVU backups (kavu-*.db);;Databases (*.db);;All files (*)"));
    };
}

// ---- RestoreBackupDialog ------------------------------------------------------------

RestoreBackupDialog::RestoreBackupDialog(AppState& state, QString file, QWidget* parent)
    : FormDialog(QStringLiteral("Restore from Backup"), parent), m_state(state),
      m_file(std::move(file))
{
    setObjectName(QStringLiteral("restoreBackupDialog"));
    setMinimumWidth(kWidth);
    m_summary = wrapped(QStringLiteral("summary"), this);
    m_summary->setText(QStringLiteral("Reading %1\u2026").arg(QFileInfo(m_file).fileName()));
    column()->addWidget(m_summary);
    m_warning = wrapped(QStringLiteral("warning"), this);
    m_warning->setText(QStringLiteral(
        "The records on this desktop are replaced by this copy. The current file is saved "
        "aside first, and everyone signs in again afterwards."));
    m_warning->hide();
    column()->addWidget(m_warning);
    addErrorLine(QStringLiteral("restoreError"));
    m_cancel = makeCancelButton(this);
    m_restore = makeBusyButton(QStringLiteral("Restore"), QStringLiteral("restore"), this);
    // Restore stays disabled until read has described the file, so a file that could not be read
    // cannot be restored from this dialog.
    m_restore->setEnabled(false);
    addButtons({m_cancel, m_restore});
    chainTabs({m_cancel, m_restore});
    // The busy check drops repeated clicks. Cancel is disabled for the whole restore so the dialog
    // cannot be closed while records are being replaced; run re-enables both buttons when the
    // restore finishes.
    connect(m_restore, &QPushButton::clicked, this, [this] {
        if (m_restore->isBusy())
            return;
        m_restore->setBusy(true);
        m_cancel->setEnabled(false);
        showError({});
        detach(run(this), "Restoring a backup");
    });
    detach(read(this), "Reading a backup");
}

QString RestoreBackupDialog::summary() const
{
    return m_summary->text();
}

QCoro::Task<> RestoreBackupDialog::read(QPointer<RestoreBackupDialog> self)
{
    // m_state and m_file are read before the first await, while the dialog is known to exist.
    // Afterwards self may have been destroyed, hence the check below.
    auto reading = settled(self->m_state.backups().inspect(self->m_file));
    const auto [contents, failure] = co_await reading;
    if (!self)
        co_return;
    self->m_reading = false;
    // On failure, the summary falls back to the bare file name and Restore is hidden rather than
    // disabled. Cancel becomes Close and is then the only button.
    if (!failure.isEmpty()) {
        self->m_summary->setText(QFileInfo(self->m_file).fileName());
        self->showError(failure);
        self->m_restore->hide();
        self->m_cancel->setText(QStringLiteral("Close"));
        self->m_cancel->setFocus();
        self->adjustSize();
        co_return;
    }
    self->m_summary->setText(backupSummary(contents));
    self->m_warning->show();
    self->m_restore->setEnabled(true);
    // Replacing every record is answered on purpose: Enter alone does not restore.
    self->m_cancel->setFocus();
    self->adjustSize();
}

QCoro::Task<> RestoreBackupDialog::run(QPointer<RestoreBackupDialog> self)
{
    AppState& state = self->m_state;
    // The restore runs under the role of whoever is signed in; whether that role may restore is
    // left to the service.
    auto restoring =
        settled(state.backups().restore(state.currentUserRoleProvider.get(), self->m_file));
    const auto [outcome, failure] = co_await restoring;
    if (!self)
        co_return;
    // Both buttons are released before the result is examined, so after a failure the user can try
    // again or cancel.
    self->m_restore->setBusy(false);
    self->m_cancel->setEnabled(true);
    if (!failure.isEmpty()) {
        self->showError(failure);
        co_return;
    }
    // The outcome is stored before accept() because the handlers of the accepted signal read it
    // through outcome().
    self->m_outcome = outcome;
    self->accept();
}

// ---- DamagedRestoreDialog -----------------------------------------------------------

DamagedRestoreDialog::DamagedRestoreDialog(AppState& state, FileChooser chooser, QWidget* parent)
    : FormDialog(QStringLiteral("Restore from Backup"), parent), m_state(state),
      m_chooser(std::move(chooser))
{
    setObjectName(QStringLiteral("damagedRestoreDialog"));
    setMinimumWidth(kWidth);
    auto* intro = wrapped(QStringLiteral("intro"), this);
    intro->setText(QStringLiteral(
        "The damaged file is kept aside, not deleted. Nobody can sign in to it, so an "
        "administrator of the backup confirms the restore with that backup's username and "
        "password."));
    column()->addWidget(intro);
    m_summary = wrapped(QStringLiteral("summary"), this);
    // This text stays until the search below finishes. It then becomes either the no-backup
    // message or, through read, the summary of the copy found.
    m_summary->setText(QStringLiteral("Looking for the newest good backup\u2026"));
    column()->addWidget(m_summary);
    m_choose = new QPushButton(QStringLiteral("Choose Another File\u2026"), this);
    m_choose->setObjectName(QStringLiteral("chooseFile"));
    m_choose->setAutoDefault(false);  // Enter in the password box restores; it opens no file dialog
    column()->addWidget(m_choose, 0, Qt::AlignLeft);
    m_username = new AppTextBox(QStringLiteral("Administrator's username"), false, {}, this);
    m_username->setObjectName(QStringLiteral("username"));
    addField(QStringLiteral("Username"), m_username);
    m_password = new AppTextBox(QStringLiteral("Password"), true, {}, this);
    m_password->setObjectName(QStringLiteral("password"));
    addField(QStringLiteral("Password"), m_password);
    addErrorLine(QStringLiteral("restoreError"));
    auto* cancel = makeCancelButton(this);
    m_restore = makeBusyButton(QStringLiteral("Restore"), QStringLiteral("restore"), this);
    // Enabled only once read has accepted a file.
    m_restore->setEnabled(false);
    addButtons({cancel, m_restore});
    chainTabs({m_choose, m_username, m_password, cancel, m_restore});
    connect(m_choose, &QPushButton::clicked, this, &DamagedRestoreDialog::choose);
    connect(m_restore, &QPushButton::clicked, this, &DamagedRestoreDialog::start);

    const QString folder = m_state.backups().folder();
    detach(
        [](QPointer<DamagedRestoreDialog> self, QString folder) -> QCoro::Task<> {
            // newestGoodBackup runs on the pool, off the GUI thread; an empty optional means no
            // good copy was found.
            auto finding = runOnPool([folder] { return newestGoodBackup(folder); });
            const std::optional<QString> newest = co_await finding;
            if (!self)
                co_return;
            if (!newest) {
                // m_reading is cleared here because no read follows; when a copy is found, read
                // clears it instead.
                self->m_reading = false;
                self->m_summary->setText(
                    QStringLiteral("No good backup was found in %1. Choose a backup file.")
                        .arg(QDir::toNativeSeparators(folder)));
                co_return;
            }
            auto reading = read(self, *newest);
            co_await reading;
        }(this, folder),
        "Looking for a backup");
}

QString DamagedRestoreDialog::summary() const
{
    return m_summary->text();
}

void DamagedRestoreDialog::choose()
{
    const QString file = m_chooser ? m_chooser(this, m_state.backups().folder()) : QString();
    if (file.isEmpty())
        return;
    // A newly chosen file puts the dialog back into reading: Restore is disabled and the old error
    // cleared until read accepts the new file.
    m_reading = true;
    m_restore->setEnabled(false);
    showError({});
    detach(read(this, file), "Reading a backup");
}

QCoro::Task<> DamagedRestoreDialog::read(QPointer<DamagedRestoreDialog> self, QString file)
{
    auto reading = settled(self->m_state.backups().inspect(file));
    const auto [contents, failure] = co_await reading;
    if (!self)
        co_return;
    self->m_reading = false;
    if (!failure.isEmpty()) {
        // Clearing m_file makes start return early, so a file that failed to read cannot be
        // restored even if an earlier file had been read.
        self->m_file.clear();
        self->m_summary->setText(QFileInfo(file).fileName());
        self->showError(failure);
        self->adjustSize();
        co_return;
    }
    // Only a file whose contents were read is kept. Focus moves to the username box because the
    // credentials are asked for next.
    self->m_file = file;
    self->m_summary->setText(backupSummary(contents));
    self->m_restore->setEnabled(true);
    self->m_username->setFocus();
    self->adjustSize();
}

void DamagedRestoreDialog::start()
{
    if (m_restore->isBusy() || m_file.isEmpty())
        return;
    // The username is trimmed for this check but the password is not, so a password made only of
    // spaces still counts as given.
    if (m_username->text().trimmed().isEmpty() || m_password->text().isEmpty()) {
        showError(QStringLiteral("Enter the username and password of an administrator."));
        return;
    }
    m_restore->setBusy(true);
    showError({});
    detach(run(this), "Restoring a backup");
}

QCoro::Task<> DamagedRestoreDialog::run(QPointer<DamagedRestoreDialog> self)
{
    // The username and password are sent with the chosen file. restoreDamaged is what checks them,
    // and a refusal comes back as failure text below.
    auto restoring = settled(self->m_state.backups().restoreDamaged(
        self->m_file, self->m_username->text(), self->m_password->text()));
    const auto [outcome, failure] = co_await restoring;
    if (!self)
        co_return;
    self->m_restore->setBusy(false);
    if (!failure.isEmpty()) {
        self->showError(failure);
        co_return;
    }
    self->m_outcome = outcome;
    // Before accepting, the damage text held in AppState is set to empty, so observers of
    // databaseDamageProvider see no damage message.
    self->m_state.databaseDamageProvider.set(QString());
    self->accept();
}

}  // namespace kavu
