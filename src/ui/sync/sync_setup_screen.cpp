/*
 * Builds the sync screen: a header with Sync Now and Back, a status banner, the server form, the
 * restore card with its transfer progress, the conflict list, and two fixed-width info cards. When
 * the SyncNotifier's state, finished runs or conflicts change, refresh or showConflicts re-reads
 * everything from it. Each action marks its button busy, clears the messages and hands a coroutine
 * to detach. That coroutine holds a QPointer and touches no widget if the screen is gone.
 * RingButton is the busy-aware button these actions share, and readEntry checks the typed URL and
 * key.
 */
#include "ui/sync/sync_setup_screen.h"

#include "core/app_state.h"
#include "core/app_version.h"
#include "core/detach.h"
#include "core/error_text.h"
#include "core/format/formats.h"
#include "core/sync/sync_notifier.h"
#include "ui/components/app_page_header.h"
#include "ui/components/app_text_box.h"
#include "ui/components/detail_card.h"
#include "ui/components/form_field.h"
#include "ui/components/progress_ring.h"
#include "ui/settings/settings_widgets.h"
#include "ui/sync/conflict_list.h"
#include "ui/sync/status_banner.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/icons.h"
#include "ui/theme/metrics.h"

#include <QCoro/QCoroNetworkReply>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace kavu {

namespace {

// Both right-hand cards are fixed to this width, so the right column does not grow with the
// window.
constexpr int kRightColumnWidth = 280;
const QColor kRestoreBlue = StatusColours::Information;

const QString kRestoreText = QStringLiteral(
    "Use when setting up a new machine or recovering from hardware failure. Downloads all data "
    "from VPS and populates this machine. After restore, machine joins the normal hourly sync "
    "cycle.");
const QString kConfirmText = QStringLiteral(
    "This downloads ALL data from the VPS and populates this machine. Use this when setting up a "
    "new machine or recovering from hardware failure. This may take a minute. Continue?");

// Plain text, so server errors and typed values are shown as written and never read as markup.
QLabel* plain(const QString& text, const QString& style, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setStyleSheet(style);
    return l;
}

// A tinted box with an icon and a word-wrapped text: the error and success
// messages, and the restore card's explanation.
QWidget* messageBox(const QString& objectName, const QColor& colour, const QIcon& icon,
                    QLabel** textOut, QWidget* parent)
{
    // The text label is handed back through textOut, so the caller can change the message later
    // without searching the box for it.
    auto* box = new QWidget(parent);
    box->setObjectName(objectName);
    box->setAttribute(Qt::WA_StyledBackground);
    // The fill is the colour at 12% opacity and the border at 50%. HexArgb keeps the alpha in the
    // stylesheet colours, which the default name() would drop.
    QColor fill = colour;
    fill.setAlphaF(0.12f);
    QColor edge = colour;
    edge.setAlphaF(0.5f);
    box->setStyleSheet(
        QStringLiteral("#%1 { background: %2; border: 1px solid %3; "
                       "border-radius: 8px; }")
            .arg(objectName, fill.name(QColor::HexArgb), edge.name(QColor::HexArgb)));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    auto* iconLabel = new QLabel(box);
    iconLabel->setPixmap(icon.pixmap(18, 18));
    row->addWidget(iconLabel, 0, Qt::AlignTop);
    auto* text = plain(QString(),
                       QStringLiteral("color: %1; font-size: 13px; background: transparent;")
                           .arg(colour.lighter(115).name()),
                       box);
    // Selectable, so a person can copy an error text out of the box.
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(text, 1);
    *textOut = text;
    return box;
}

// One numbered line of "How Sync Works": the number in a small green circle.
QWidget* numberedItem(int number, const QString& text, QWidget* parent)
{
    const AppTheme theme = AppTheme::darkTheme();
    auto* line = new QWidget(parent);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    // A 22-pixel square with an 11-pixel corner radius draws as a circle around the number.
    auto* circle = new QLabel(QString::number(number), line);
    circle->setFixedSize(22, 22);
    circle->setAlignment(Qt::AlignCenter);
    circle->setStyleSheet(QStringLiteral("background: %1; color: white; border-radius: 11px; "
                                         "font-size: 11px; font-weight: 700;")
                              .arg(StatusColours::Success.name()));
    row->addWidget(circle, 0, Qt::AlignTop);
    auto* label = plain(
        text, QStringLiteral("color: %1; font-size: 13px;").arg(theme.lightText.name()), line);
    // The accessible name reads the number and the text together, e.g. "2. It pulls …", because
    // the circle is a separate label.
    label->setAccessibleName(QString::number(number) + QStringLiteral(". ") + text);
    row->addWidget(label, 1);
    return line;
}

// Any Unicode space counts, tabs and line breaks included.
bool hasWhitespace(const QString& s)
{
    return std::any_of(s.begin(), s.end(), [](QChar c) { return c.isSpace(); });
}

}  // namespace

// The label is kept so it can come back after work ends. The ring and the busy text sit in a
// layout inside the button and stay hidden until setBusy(true).
RingButton::RingButton(const QString& label, const QString& busyLabel, QWidget* parent)
    : QPushButton(parent), m_label(label)
{
    setText(escapedLabel());
    setAccessibleName(label);
    // A button on a screen, not in a dialog: Enter in a text box never presses it.
    setAutoDefault(false);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(8);
    row->setAlignment(Qt::AlignCenter);
    m_ring = new ProgressRing(this, 14);
    m_busyText = new QLabel(busyLabel, this);
    // Clicks pass through the busy text to the button underneath.
    m_busyText->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_busyText->setStyleSheet(QStringLiteral("background: transparent; color: rgba(255, 255, "
                                             "255, 0.7); font-weight: 600;"));
    row->addWidget(m_ring);
    row->addWidget(m_busyText);
    m_ring->hide();
    m_busyText->hide();
    // Wide enough for either text, so the header does not jump.
    setMinimumWidth(
        std::max(sizeHint().width(), fontMetrics().horizontalAdvance(busyLabel) + 14 + 8 + 40));
}

// While busy, the button is disabled and its own text is cleared, so only the ring and the busy
// text show. When work ends, the escaped label comes back.
void RingButton::setBusy(bool busy)
{
    m_busy = busy;
    setEnabled(!busy);
    setText(busy ? QString() : escapedLabel());
    m_ring->setVisible(busy);
    m_busyText->setVisible(busy);
    setAccessibleDescription(busy ? m_busyText->text() : QString());
}

// What a person sees right now: the busy text during work, otherwise the label without the doubled
// ampersands.
QString RingButton::shownText() const
{
    return m_busy ? m_busyText->text() : m_label;
}

QString RingButton::escapedLabel() const
{
    // "&" would otherwise mark a shortcut letter and vanish from the label.
    return QString(m_label).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// Trims both values, then runs the checks in order. The first check that fails sets problem and
// returns. An Entry whose problem is empty is ready to use, with no trailing slash on its URL.
SyncSetupScreen::Entry SyncSetupScreen::readEntry(const QString& url, const QString& key,
                                                  const QString& emptyMessage)
{
    Entry entry;
    entry.baseUrl = url.trimmed();
    entry.apiKey = key.trimmed();
    if (entry.baseUrl.isEmpty() || entry.apiKey.isEmpty()) {
        entry.problem = emptyMessage;
        return entry;
    }
    const QString lower = entry.baseUrl.toLower();
    if (!lower.startsWith(QLatin1String("http://")) &&
        !lower.startsWith(QLatin1String("https://"))) {
        entry.problem = QStringLiteral("The server URL must start with http:// or https://.");
        return entry;
    }
    // Only one trailing slash is removed before parsing.
    if (entry.baseUrl.endsWith(QLatin1Char('/')))
        entry.baseUrl.chop(1);
    const QUrl parsed(entry.baseUrl, QUrl::StrictMode);
    if (hasWhitespace(entry.baseUrl) || !parsed.isValid() || parsed.host().isEmpty()) {
        entry.problem = QStringLiteral(
            "The server URL must name the server after http:// or https://, with no spaces.");
        return entry;
    }
    // A key with spaces inside still comes back trimmed, together with the URL, but with problem
    // set.
    if (hasWhitespace(entry.apiKey))
        entry.problem = QStringLiteral("The API key cannot contain spaces.");
    return entry;
}

// m_sync is bound to the state's sync controller and m_userName to its current-user provider. The
// network manager is a child of the screen, so it is deleted with it.
SyncSetupScreen::SyncSetupScreen(AppState& state, Navigator go, Restore restore, QWidget* parent)
    : QWidget(parent), m_sync(state.syncProvider()), m_userName(state.currentUserNameProvider),
      m_go(std::move(go)), m_runRestore(std::move(restore)),
      m_network(new QNetworkAccessManager(this))
{
    setObjectName(QStringLiteral("page"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    buildHeader(col);

    // The cards scroll in two columns: the work on the left, what to know on the right.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("syncScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("syncContent"));
    auto* columns = new QHBoxLayout(content);
    columns->setContentsMargins(metrics::kPagePadding, 20, metrics::kPagePadding, 24);
    columns->setSpacing(20);
    auto* left = new QVBoxLayout;
    left->setSpacing(16);
    auto* right = new QVBoxLayout;
    right->setSpacing(16);
    columns->addLayout(left, 1);
    columns->addLayout(right, 0);

    m_banner = new StatusBanner(content);
    left->addWidget(m_banner);

    buildServerCard(content, left);
    buildRestoreCard(content, left);
    buildConflictCard(content, left);
    buildInfoCards(content, right);
    scroll->setWidget(content);
    col->addWidget(scroll, 1);

    // The order a keyboard user meets things in: header, boxes, actions, cards.
    QWidget::setTabOrder(m_syncNow, m_back);
    QWidget::setTabOrder(m_back, m_url);
    QWidget::setTabOrder(m_url, m_key);
    QWidget::setTabOrder(m_key, m_test);
    QWidget::setTabOrder(m_test, m_save);
    QWidget::setTabOrder(m_save, m_restore);
    QWidget::setTabOrder(m_restore, m_stopTransfer);

    // Both message boxes start out hidden.
    setMessage(QString(), QString());
    // Every state change re-reads the whole state in refresh, not just the part that changed.
    connect(&m_sync.state(), &ObservableBase::changed, this, &SyncSetupScreen::refresh);
    // Settings can appear without a state change: a save elsewhere whose run
    // had nothing to exchange, or the controller's first load finishing late.
    connect(&m_sync, &SyncNotifier::runFinished, this, &SyncSetupScreen::refresh);
    connect(&m_sync.conflicts(), &ObservableBase::changed, this, &SyncSetupScreen::showConflicts);
    // Called once here so the screen shows the current state and conflicts without waiting for the
    // first change.
    refresh();
    showConflicts();
}

// Creates the URL and key boxes, the error and success boxes, and the Test and Save buttons.
// m_errorText and m_successText are filled in through messageBox's out parameter.
void SyncSetupScreen::buildServerCard(QWidget* content, QVBoxLayout* left)
{
    // The server's address and key.
    const AppTheme theme = AppTheme::darkTheme();
    auto* config = new DetailCard(QStringLiteral("Server Configuration"), U'\u2699', content);
    const QString muted = QStringLiteral("color: %1; font-size: 11px;").arg(theme.mutedText.name());
    m_url =
        new AppTextBox(QStringLiteral("http://203.0.113.10:8080 or https://sync.yourdomain.com"),
                       false, {}, config);
    m_url->setObjectName(QStringLiteral("serverUrl"));
    auto* urlField = formField(QStringLiteral("VPS Server URL *"), m_url, config);
    config->body()->addWidget(urlField);
    config->body()->addWidget(
        plain(QStringLiteral("Do not include a trailing slash."), muted, config));
    m_key = new AppTextBox(QStringLiteral("Paste BACKUP_API_KEY from your .env file"), true, {},
                           config);
    m_key->setObjectName(QStringLiteral("apiKey"));
    config->body()->addWidget(formField(QStringLiteral("API Key *"), m_key, config));
    m_errorBox =
        messageBox(QStringLiteral("syncError"), StatusColours::Failure,
                   icons::glyph(U'\u26A0', StatusColours::Failure, 18), &m_errorText, config);
    m_successBox =
        messageBox(QStringLiteral("syncSuccess"), StatusColours::Success,
                   icons::glyph(U'\u2714', StatusColours::Success, 18), &m_successText, config);
    config->body()->addWidget(m_errorBox);
    config->body()->addWidget(m_successBox);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    m_test =
        new RingButton(QStringLiteral("Test Connection"), QStringLiteral("Testing..."), config);
    m_test->setObjectName(QStringLiteral("testConnection"));
    connect(m_test, &QPushButton::clicked, this, &SyncSetupScreen::testConnection);
    // RingButton doubles the "&" in this label, so it shows as an ampersand instead of marking a
    // shortcut letter.
    m_save =
        new RingButton(QStringLiteral("Save & Enable Sync"), QStringLiteral("Saving..."), config);
    m_save->setObjectName(QStringLiteral("saveSync"));
    m_save->setStyleSheet(settings::filledButtonStyle(StatusColours::Success));
    connect(m_save, &QPushButton::clicked, this, &SyncSetupScreen::save);
    buttons->addWidget(m_test);
    buttons->addWidget(m_save);
    buttons->addStretch(1);
    config->body()->addSpacing(4);
    config->body()->addLayout(buttons);
    left->addWidget(config);
}

void SyncSetupScreen::buildRestoreCard(QWidget* content, QVBoxLayout* left)
{
    // The full download, for a new machine.
    m_restoreCard = new DetailCard(QStringLiteral("Restore from VPS"), U'\u21E9', content);
    QLabel* restoreText = nullptr;
    auto* restoreBox =
        messageBox(QStringLiteral("restoreInfo"), kRestoreBlue,
                   icons::glyph(U'\u2139', kRestoreBlue, 18), &restoreText, m_restoreCard);
    restoreText->setText(kRestoreText);
    m_restoreCard->body()->addWidget(restoreBox);
    m_restore = new RingButton(QStringLiteral("Download All Data from VPS"),
                               QStringLiteral("Restoring..."), m_restoreCard);
    m_restore->setObjectName(QStringLiteral("restoreButton"));
    m_restore->setStyleSheet(settings::filledButtonStyle(kRestoreBlue));
    // A click only opens the question. runRestore starts when the dialog is accepted.
    connect(m_restore, &QPushButton::clicked, this, [this] { openRestoreConfirmation(); });
    m_restoreCard->body()->addWidget(m_restore, 0, Qt::AlignLeft);
    // A restore or a large office's first sync moves page after page: rows
    // done and to go, and a way to stop after the page under way (the next
    // sync or restore goes on from there).
    m_transferBar = new QProgressBar(m_restoreCard);
    m_transferBar->setObjectName(QStringLiteral("transferBar"));
    m_transferBar->setTextVisible(false);
    m_transferBar->setFixedHeight(8);
    m_transferBar->setStyleSheet(
        QStringLiteral("QProgressBar { background: rgba(127, 127, 127, 0.25); border: none; "
                       "border-radius: 4px; } QProgressBar::chunk { background: %1; "
                       "border-radius: 4px; }")
            .arg(kRestoreBlue.name()));
    m_transferText = new QLabel(m_restoreCard);
    m_transferText->setObjectName(QStringLiteral("transferText"));
    m_stopTransfer = new QPushButton(QStringLiteral("Stop"), m_restoreCard);
    m_stopTransfer->setObjectName(QStringLiteral("stopTransferButton"));
    m_stopTransfer->setAccessibleDescription(
        QStringLiteral("Stops after the page under way; the next sync goes on from there."));
    // Stop is disabled and relabelled at once. showTransfer restores "Stop" and enables it again
    // once no transfer is under way.
    connect(m_stopTransfer, &QPushButton::clicked, this, [this] {
        m_stopTransfer->setEnabled(false);
        m_stopTransfer->setText(QStringLiteral("Stopping..."));
        m_sync.stopTransfer();
    });
    m_restoreCard->body()->addWidget(m_transferBar);
    m_restoreCard->body()->addWidget(m_transferText);
    m_restoreCard->body()->addWidget(m_stopTransfer, 0, Qt::AlignLeft);
    left->addWidget(m_restoreCard);
}

void SyncSetupScreen::buildConflictCard(QWidget* content, QVBoxLayout* left)
{
    // Rows two desktops disagree on, for a person to settle; shown only when there are some.
    m_conflictCard = new DetailCard(QStringLiteral("Sync Conflicts"), U'\u26A0', content);
    // The list's Keep callback goes to keepVersion, which settles one conflict at a time.
    m_conflictList = new ConflictList(
        [this](qint64 id, KeepVersion keep) { keepVersion(id, keep); }, m_conflictCard);
    m_conflictCard->body()->addWidget(m_conflictList);
    left->addWidget(m_conflictCard);
    // The stretch keeps the cards packed at the top, including when the conflict card is hidden.
    left->addStretch(1);
}

void SyncSetupScreen::buildInfoCards(QWidget* content, QVBoxLayout* right)
{
    // How it works, and who this machine is.
    auto* how = new DetailCard(QStringLiteral("How Sync Works"), U'\u2139', content);
    const QStringList steps = {
        QStringLiteral("Every hour this machine pushes new records to the VPS automatically."),
        QStringLiteral("It pulls any records from the other desktop that you don't have yet."),
        QStringLiteral(
            "If internet is down the app works normally and syncs when connection returns."),
        QStringLiteral("Both machines stay in sync within 1 hour of each other at all times."),
        QStringLiteral("If a machine is stolen or broken, restore from VPS on a new machine."),
    };
    // The steps are numbered from 1.
    for (int i = 0; i < steps.size(); ++i)
        how->body()->addWidget(numberedItem(i + 1, steps[i], how));
    how->setFixedWidth(kRightColumnWidth);
    right->addWidget(how);

    m_machineCard = new DetailCard(QStringLiteral("This Machine"), U'\u2616', content);
    m_machineCard->setCompact(true);
    // addRow returns the value label. It is kept here so refresh and machineValue can reach it.
    m_deviceId = m_machineCard->addRow(QStringLiteral("Device ID"), QString());
    m_lastSync = m_machineCard->addRow(QStringLiteral("Last Sync"), QString());
    m_pending = m_machineCard->addRow(QStringLiteral("Pending"), QString());
    // The version stays the same for the whole run, so it is set once here and refresh never
    // touches it.
    m_version =
        m_machineCard->addRow(QStringLiteral("App Version"), QString::fromLatin1(kAppVersion));
    m_machineCard->setFixedWidth(kRightColumnWidth);
    right->addWidget(m_machineCard);
    right->addStretch(1);
}

void SyncSetupScreen::buildHeader(QVBoxLayout* col)
{
    // The title with "Sync Now" and "Back".
    m_syncNow = new RingButton(QStringLiteral("Sync Now"), QStringLiteral("Syncing..."));
    m_syncNow->setObjectName(QStringLiteral("syncNow"));
    m_syncNow->setProperty("primary", true);
    m_syncNow->setIcon(icons::glyph(U'\u21BB', Qt::white, 16));
    connect(m_syncNow, &QPushButton::clicked, this, &SyncSetupScreen::syncNow);
    m_back = new QPushButton(QStringLiteral("Back"));
    m_back->setObjectName(QStringLiteral("back"));
    m_back->setAccessibleName(QStringLiteral("Back"));
    m_back->setAutoDefault(false);
    // With no navigator, Back does nothing.
    connect(m_back, &QPushButton::clicked, this, [this] {
        if (m_go)
            m_go(QStringLiteral("/settings"));
    });
    col->addWidget(new AppPageHeader(QStringLiteral("VPS Sync"),
                                     QStringLiteral("Connect this machine to the backup server"),
                                     {m_syncNow, m_back}, this));
}

// The count in the title follows every change, and the card is hidden while there are no
// conflicts.
void SyncSetupScreen::showConflicts()
{
    const auto& conflicts = m_sync.conflicts().get();
    m_conflictList->setConflicts(conflicts);
    m_conflictCard->titleLabel()->setText(
        QStringLiteral("Sync Conflicts (%1)").arg(conflicts.size()));
    m_conflictCard->setVisible(!conflicts.empty());
}

// Every conflict button is disabled and any old error is cleared before the controller is asked.
// The coroutine then re-enables the buttons and shows the failure text, which is empty on success
// and so hides the error line.
void SyncSetupScreen::keepVersion(qint64 conflictId, KeepVersion keep)
{
    m_conflictList->setBusy(true);
    m_conflictList->setError(QString());
    // The coroutine lambda takes its inputs as parameters, not captures, so they live in the
    // coroutine frame after this function returns.
    auto task = [](QPointer<SyncSetupScreen> self, SyncNotifier& sync, qint64 id, KeepVersion keep,
                   QString user) -> QCoro::Task<> {
        QString failure;
        try {
            auto settling = sync.keepVersion(id, keep, user);
            co_await settling;
        } catch (...) {
            // Any exception, of whatever type, becomes the text shown under the list.
            failure = kavu::errorText(std::current_exception());
        }
        // If the screen was destroyed meanwhile, the QPointer is null and no widget is touched.
        if (!self)
            co_return;
        self->m_conflictList->setBusy(false);
        self->m_conflictList->setError(failure);
    };
    // The user name is read now, when the choice is made, not when the settling ends.
    detach(task(this, m_sync, conflictId, keep, m_userName.get()), "Settle conflict");
}

// Re-reads the state and the settings. It fills the boxes once, shows or hides the parts that need
// settings, and rewrites the machine values and the transfer progress.
void SyncSetupScreen::refresh()
{
    const SyncState state = m_sync.state().get();
    const auto& config = m_sync.config();
    // The boxes start with the stored settings, unless the user got there first.
    if (config && !m_filled && m_url->text().isEmpty() && m_key->text().isEmpty()) {
        m_url->setText(config->baseUrl);
        m_key->setText(config->apiKey);
    }
    // Once any settings have been seen, m_filled stays true, so a later refresh never overwrites
    // what a person has typed or cleared.
    m_filled = m_filled || config.has_value();
    m_banner->setState(state);
    // Sync Now, the restore card and the machine card need saved settings. Without them only the
    // form and the information show.
    m_syncNow->setVisible(config.has_value());
    m_restoreCard->setVisible(config.has_value());
    m_machineCard->setVisible(config.has_value());
    const auto setValue = [](QLabel* label, const QString& value) {
        label->setText(value);
        label->setAccessibleDescription(value);
    };
    // Only the first 8 characters of the device id are shown.
    setValue(m_deviceId, config ? config->deviceId.left(8) : QString());
    setValue(m_lastSync,
             state.lastSyncAt ? formatDateTime(state.lastSyncAt) : QStringLiteral("Never"));
    setValue(m_pending, QString::number(state.pendingCount) + QStringLiteral(" records"));
    showTransfer(state.transfer);
}

void SyncSetupScreen::showTransfer(const std::optional<TransferProgress>& transfer)
{
    m_transferBar->setVisible(transfer.has_value());
    m_transferText->setVisible(transfer.has_value());
    m_stopTransfer->setVisible(transfer.has_value());
    // With no transfer, the Stop button is reset for the next one and nothing else is drawn.
    if (!transfer) {
        m_stopTransfer->setEnabled(true);
        m_stopTransfer->setText(QStringLiteral("Stop"));
        return;
    }
    // The English locale groups digits the same way on every system, e.g. 12,345.
    const QLocale english(QLocale::English);
    // total is raised to at least done, so the count still to go never turns negative. Done 120 of
    // a total of 100 shows "120 of 120 rows, 0 to go".
    const qint64 total = std::max(transfer->total, transfer->done);
    const QString text =
        QStringLiteral("%1: %2 of %3 rows, %4 to go")
            .arg(transfer->what, english.toString(transfer->done), english.toString(total),
                 english.toString(total - transfer->done));
    m_transferText->setText(text);
    m_transferText->setAccessibleName(text);
    // The bar counts in thousandths: a row count may pass what an int holds.
    m_transferBar->setRange(0, 1000);
    // Done 250 of a total of 1,000 gives 250 thousandths, a quarter of the bar. A total of 0
    // leaves the bar empty.
    m_transferBar->setValue(total > 0 ? int(transfer->done * 1000 / total) : 0);
    m_transferBar->setAccessibleName(text);
}

// Sets both boxes together, and an empty text hides its box, so passing two empty strings clears
// both.
void SyncSetupScreen::setMessage(const QString& error, const QString& success)
{
    setError(error);
    m_successText->setText(success);
    m_successBox->setVisible(!success.isEmpty());
    m_successBox->setAccessibleName(success);
}

void SyncSetupScreen::setError(const QString& error)
{
    // The key never appears in a message, whatever a failure's text holds.
    QString shown = error;
    // The key is matched as typed now, trimmed, and every occurrence in the text is masked. This
    // step is skipped while the key box is empty.
    const QString key = m_key->text().trimmed();
    if (!key.isEmpty())
        shown.replace(key, QStringLiteral("••••"));
    m_errorText->setText(shown);
    m_errorBox->setVisible(!shown.isEmpty());
    m_errorBox->setAccessibleName(shown);
}

QString SyncSetupScreen::errorText() const
{
    // isVisibleTo(this) checks the box's own visibility within the screen, so the text is reported
    // even when the screen itself is not shown.
    return m_errorBox->isVisibleTo(this) ? m_errorText->text() : QString();
}

QString SyncSetupScreen::successText() const
{
    return m_successBox->isVisibleTo(this) ? m_successText->text() : QString();
}

// Reads a machine-card value by its row label. Any other label gives an empty string.
QString SyncSetupScreen::machineValue(const QString& label) const
{
    if (label == QLatin1String("Device ID"))
        return m_deviceId->text();
    if (label == QLatin1String("Last Sync"))
        return m_lastSync->text();
    if (label == QLatin1String("Pending"))
        return m_pending->text();
    if (label == QLatin1String("App Version"))
        return m_version->text();
    return {};
}

void SyncSetupScreen::testConnection()
{
    // A second press while a test runs does nothing.
    if (m_test->isBusy())
        return;
    const Entry entry = readEntry(m_url->text(), m_key->text(),
                                  QStringLiteral("Enter both the server URL and API key."));
    if (!entry.problem.isEmpty()) {
        setError(entry.problem);  // a refused entry sets the error only
        return;
    }
    m_test->setBusy(true);
    setMessage(QString(), QString());
    detach(testTask(entry), "Test Connection");
}

QCoro::Task<> SyncSetupScreen::testTask(Entry entry)
{
    QPointer<SyncSetupScreen> self(this);
    // The health address is the checked base URL, which has no trailing slash, followed by
    // /api/health.
    QNetworkRequest request(QUrl(entry.baseUrl + QStringLiteral("/api/health")));
    request.setRawHeader("X-API-Key", entry.apiKey.toUtf8());
    request.setRawHeader("Accept", "application/json");
    // m_testTimeoutMs sets both the limit on silence here and the limit on the whole request
    // below.
    request.setTransferTimeout(m_testTimeoutMs);
    QNetworkReply* reply = m_network->get(request);
    // The transfer limit only counts silence; a server that trickles must stop too.
    QTimer::singleShot(m_testTimeoutMs, reply, [reply] { reply->abort(); });
    // Resumes once the reply has finished, aborted replies included. The abort timer has the reply
    // as its context, so it is dropped together with the reply.
    co_await reply;
    // Deletion waits for the event loop, so the reply's status can still be read below.
    reply->deleteLater();
    if (!self)
        co_return;
    // An aborted or unreachable request has no HTTP status and falls to the last branch. A 401
    // reply reads "Server returned error 401. Check URL and API key."
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    m_test->setBusy(false);
    if (status.isValid() && status.toInt() == 200)
        setMessage(QString(), QStringLiteral("Connection successful. Server is reachable."));
    else if (status.isValid() && status.toInt() > 0)
        setMessage(QStringLiteral("Server returned error ") + QString::number(status.toInt()) +
                       QStringLiteral(". Check URL and API key."),
                   QString());
    else
        setMessage(QStringLiteral("Could not reach server. Check the URL and internet connection."),
                   QString());
}

void SyncSetupScreen::save()
{
    if (m_save->isBusy())
        return;
    const Entry entry =
        readEntry(m_url->text(), m_key->text(), QStringLiteral("Both fields are required."));
    if (!entry.problem.isEmpty()) {
        setError(entry.problem);  // a refused entry sets the error only
        return;
    }
    m_save->setBusy(true);
    setMessage(QString(), QString());
    auto task = [](QPointer<SyncSetupScreen> self, SyncNotifier& sync, QString typedUrl,
                   QString key) -> QCoro::Task<> {
        QString failure;
        try {
            // The controller trims and removes the one trailing "/" itself.
            auto configuring = sync.configure(typedUrl, key);
            co_await configuring;
        } catch (...) {
            failure = kavu::errorText(std::current_exception());
        }
        if (!self)
            co_return;
        self->m_save->setBusy(false);
        if (failure.isEmpty())
            self->setMessage(
                QString(),
                QStringLiteral("Sync configured. First sync running in the background."));
        else
            self->setMessage(failure, QString());
        // refresh runs after either outcome, so the form, the banner and the parts that need
        // settings follow what the controller now holds.
        self->refresh();
    };
    // The URL is passed as typed and the key as trimmed by readEntry.
    detach(task(this, m_sync, m_url->text(), entry.apiKey), "Save & Enable Sync");
}

void SyncSetupScreen::syncNow()
{
    // A second press while a run is under way does nothing.
    if (m_syncNow->isBusy())
        return;
    m_syncNow->setBusy(true);
    setMessage(QString(), QString());
    auto task = [](QPointer<SyncSetupScreen> self, SyncNotifier& sync) -> QCoro::Task<> {
        try {
            auto running = sync.syncNow();
            co_await running;
        } catch (...) {
            // The banner shows how the run ended.
        }
        if (!self)
            co_return;
        // Whatever the run's outcome, the button is released and the success box shows. The banner
        // carries the result.
        self->m_syncNow->setBusy(false);
        self->setMessage(QString(), QStringLiteral("Sync complete."));
    };
    detach(task(this, m_sync), "Sync Now");
}

// Returns the dialog so a caller can answer it, or null while a restore is running. The dialog
// deletes itself when it closes.
QDialog* SyncSetupScreen::openRestoreConfirmation()
{
    if (m_restore->isBusy())
        return nullptr;
    const AppTheme theme = AppTheme::darkTheme();
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("restoreConfirmation"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Restore from VPS"));
    dialog->setModal(true);
    dialog->setFixedWidth(440);
    auto* col = new QVBoxLayout(dialog);
    col->setContentsMargins(metrics::kDialogMargins);
    col->setSpacing(14);
    auto* title = plain(
        QStringLiteral("Restore from VPS"),
        QStringLiteral("color: %1; font-size: 18px; font-weight: 700;").arg(theme.lightText.name()),
        dialog);
    col->addWidget(title);
    auto* text =
        plain(kConfirmText,
              QStringLiteral("color: %1; font-size: 13px;").arg(theme.lightText.name()), dialog);
    text->setObjectName(QStringLiteral("confirmText"));
    col->addWidget(text);
    dialog->setAccessibleDescription(kConfirmText);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setAccessibleName(QStringLiteral("Cancel"));
    auto* confirm = new QPushButton(QStringLiteral("Restore"), dialog);
    confirm->setObjectName(QStringLiteral("confirmRestore"));
    confirm->setAccessibleName(QStringLiteral("Restore"));
    confirm->setStyleSheet(settings::filledButtonStyle(kRestoreBlue));
    // The question is answered on purpose: Enter alone does not start a download.
    confirm->setAutoDefault(false);
    // Cancel is the default button, so Enter declines the restore.
    cancel->setDefault(true);
    row->addWidget(cancel);
    row->addWidget(confirm);
    col->addLayout(row);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(confirm, &QPushButton::clicked, dialog, &QDialog::accept);
    // Only acceptance starts the restore. Cancelling or closing the dialog does nothing further.
    connect(dialog, &QDialog::accepted, this, &SyncSetupScreen::runRestore);
    dialog->open();
    // Focus starts on Cancel, so the keyboard does not land on Restore.
    cancel->setFocus();
    return dialog;
}

void SyncSetupScreen::runRestore()
{
    // Does nothing while a restore runs or when the screen was given no restore action.
    if (m_restore->isBusy() || !m_runRestore)
        return;
    m_restore->setBusy(true);
    setMessage(QString(), QString());
    // The Restore function object is copied into the coroutine frame, so it stays alive until the
    // download ends.
    auto task = [](QPointer<SyncSetupScreen> self, Restore restore) -> QCoro::Task<> {
        QString failure;
        try {
            auto restoring = restore();
            co_await restoring;
        } catch (...) {
            failure = kavu::errorText(std::current_exception());
        }
        if (!self)
            co_return;
        self->m_restore->setBusy(false);
        if (failure.isEmpty())
            self->setMessage(QString(),
                             QStringLiteral("Restore complete. All data downloaded from VPS."));
        else
            self->setMessage(QStringLiteral("Restore failed: ") + failure, QString());
    };
    detach(task(this, m_runRestore), "Restore from VPS");
}

}  // namespace kavu
