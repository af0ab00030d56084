#pragma once

#include "core/observable.h"
#include "core/sync/sync_config.h"
#include "core/sync/sync_conflicts.h"
#include "core/sync/sync_state.h"
#include "ui/shell/routes.h"

#include <QCoro/QCoroTask>
#include <QProgressBar>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QDialog;
class QLabel;
class QProgressBar;
class QVBoxLayout;
class QNetworkAccessManager;

namespace kavu {

class AppState;
class AppTextBox;
class ConflictList;
class DetailCard;
class ProgressRing;
class StatusBanner;
class SyncNotifier;

// A button that, while its work runs, cannot be pressed and shows a small
// progress ring beside a busy label ("Syncing...").
class RingButton : public QPushButton {
    Q_OBJECT
public:
    RingButton(const QString& label, const QString& busyLabel, QWidget* parent = nullptr);
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    // What the button shows: its label, or the busy label while busy.
    QString shownText() const;

private:
    QString escapedLabel() const;

    QString m_label;
    QLabel* m_busyText = nullptr;
    ProgressRing* m_ring = nullptr;
    bool m_busy = false;
};

// "/sync": connects this machine to the backup server. The banner, the pending
// count and the machine card follow the sync controller live; the actions keep
// their busy flags and their one error or success text while the screen is shown.
class SyncSetupScreen : public QWidget {
    Q_OBJECT
public:
    // The full download behind "Download All Data from VPS"; a failure it
    // throws is shown after "Restore failed: ".
    using Restore = std::function<QCoro::Task<>()>;

    static constexpr int kTestTimeoutMs = 10 * 1000;

    SyncSetupScreen(AppState& state, Navigator go, Restore restore, QWidget* parent = nullptr);

    AppTextBox* urlBox() const { return m_url; }
    AppTextBox* keyBox() const { return m_key; }
    RingButton* syncNowButton() const { return m_syncNow; }
    QPushButton* backButton() const { return m_back; }
    RingButton* testButton() const { return m_test; }
    RingButton* saveButton() const { return m_save; }
    RingButton* restoreButton() const { return m_restore; }
    QPushButton* stopTransferButton() const { return m_stopTransfer; }
    QLabel* transferText() const { return m_transferText; }
    StatusBanner* banner() const { return m_banner; }
    DetailCard* restoreCard() const { return m_restoreCard; }
    DetailCard* machineCard() const { return m_machineCard; }
    DetailCard* conflictCard() const { return m_conflictCard; }
    ConflictList* conflictList() const { return m_conflictList; }
    // The texts under the boxes; empty when not shown.
    QString errorText() const;
    QString successText() const;
    // The values of the "This Machine" card, by label ("Device ID", "Pending").
    QString machineValue(const QString& label) const;

    // The address and key as they would be used, or the message that refuses them.
    struct Entry {
        QString baseUrl;  // trimmed, one trailing "/" removed
        QString apiKey;   // trimmed
        QString problem;  // set when the entry cannot be used
    };
    static Entry readEntry(const QString& url, const QString& key, const QString& emptyMessage);

    // The actions, as the buttons run them.
    void testConnection();
    void save();
    void syncNow();
    // Asks before the full download; the dialog runs it on "Restore".
    QDialog* openRestoreConfirmation();

    // For tests: a shorter limit than the shipped 10 seconds.
    void setTestTimeout(int ms) { m_testTimeoutMs = ms; }

private:
    // The screen's parts: the header, then the cards of the left and right columns.
    void buildHeader(QVBoxLayout* col);
    void buildServerCard(QWidget* content, QVBoxLayout* left);
    void buildRestoreCard(QWidget* content, QVBoxLayout* left);
    void buildConflictCard(QWidget* content, QVBoxLayout* left);
    void buildInfoCards(QWidget* content, QVBoxLayout* right);
    void refresh();
    void showTransfer(const std::optional<TransferProgress>& transfer);
    void setMessage(const QString& error, const QString& success);
    void setError(const QString& error);
    void runRestore();
    void showConflicts();
    void keepVersion(qint64 conflictId, KeepVersion keep);
    QCoro::Task<> testTask(Entry entry);

    SyncNotifier& m_sync;
    const Observable<QString>& m_userName;
    Navigator m_go;
    Restore m_runRestore;
    QNetworkAccessManager* m_network = nullptr;
    int m_testTimeoutMs = kTestTimeoutMs;
    bool m_filled = false;  // the boxes had their chance to show the stored settings

    StatusBanner* m_banner = nullptr;
    AppTextBox* m_url = nullptr;
    AppTextBox* m_key = nullptr;
    RingButton* m_syncNow = nullptr;
    QPushButton* m_back = nullptr;
    RingButton* m_test = nullptr;
    RingButton* m_save = nullptr;
    RingButton* m_restore = nullptr;
    QProgressBar* m_transferBar = nullptr;
    QLabel* m_transferText = nullptr;
    QPushButton* m_stopTransfer = nullptr;
    QWidget* m_errorBox = nullptr;
    QLabel* m_errorText = nullptr;
    QWidget* m_successBox = nullptr;
    QLabel* m_successText = nullptr;
    DetailCard* m_restoreCard = nullptr;
    DetailCard* m_machineCard = nullptr;
    DetailCard* m_conflictCard = nullptr;
    ConflictList* m_conflictList = nullptr;
    QLabel* m_deviceId = nullptr;
    QLabel* m_lastSync = nullptr;
    QLabel* m_pending = nullptr;
    QLabel* m_version = nullptr;
};

}  // namespace kavu
