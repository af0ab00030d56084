/*
 * Builds the window shown after sign-in: an update notice band across the top, a fixed-width
 * navigation pane on the left, and the page area whose screen setScreen swaps. Pane items and
 * shortcuts move through leaveTo, which asks before leaving a screen with unsaved changes and then
 * calls the navigator m_go. The highlight is always recomputed from m_location through the route
 * table. Changes in AppState's observables drive refreshUser, refreshSync and refreshNotice, each
 * called once at construction to match the current values. A one-shot timer runs the update check
 * after a delay, and a floating info bar shows timed notices.
 */
#include "ui/shell/app_shell.h"
#include "ui/shell/shortcuts.h"

#include "core/app_state.h"
#include "core/auth/user_role.h"
#include "core/detach.h"
#include "core/sync/sync_notifier.h"
#include "ui/components/info_bar.h"
#include "ui/components/leave_guard.h"
#include "ui/sync/status_banner.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/icons.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

namespace kavu {

namespace {

// The default for m_openUrl, which openDownload calls once a URL has passed its checks.
bool openInBrowser(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

// The route pattern whose pane item gets the cloud icon and the pending-count badge.
const QString kSyncPath = QStringLiteral("/sync");

// A pane item. Every way of activating it (a click, Space, Enter, a screen
// reader's Toggle action) flips its checked state, so the shell navigates on
// `toggled`, and sets the highlight back from the location with signals blocked.
class NavItem : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    // A push button outside a dialog ignores Enter; a pane item takes it like Space.
    void keyPressEvent(QKeyEvent* event) override
    {
        // Auto-repeats are ignored, so holding the key does not navigate again and again. click()
        // flips the checked state, which emits toggled, which calls leaveTo.
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
            !event->isAutoRepeat()) {
            event->accept();
            click();
            return;
        }
        QPushButton::keyPressEvent(event);
    }
};

}  // namespace

AppShell::AppShell(AppState& state, RouteTable routes, Navigator go, int updateCheckDelayMs,
                   QWidget* parent)
    : QWidget(parent), m_state(state), m_routes(std::move(routes)), m_go(std::move(go)),
      m_openUrl(openInBrowser)
{
    // A Yes/No box with No as the default button; only Yes confirms leaving.
    m_confirmLeave = [this](const QString& question) {
        return QMessageBox::question(this, QStringLiteral("Unsaved changes"), question,
                                     QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
    };

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // The notice goes in first, so it spans the full width above both the pane and the page.
    outer->addWidget(buildNotice());

    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    row->addWidget(buildPane());
    auto* bodyHolder = new QWidget(this);
    bodyHolder->setObjectName(QStringLiteral("page"));
    m_body = new QVBoxLayout(bodyHolder);
    m_body->setContentsMargins(0, 0, 0, 0);
    // Stretch 1 gives the page all width the fixed pane leaves.
    row->addWidget(bodyHolder, 1);
    outer->addLayout(row, 1);

    // Both a role change and a name change rebuild the sign-out label and the visibility of
    // admin-only items.
    connect(&m_state.currentUserRoleProvider, &ObservableBase::changed, this,
            &AppShell::refreshUser);
    connect(&m_state.currentUserNameProvider, &ObservableBase::changed, this,
            &AppShell::refreshUser);
    connect(&m_state.updateInfoProvider, &ObservableBase::changed, this, &AppShell::refreshNotice);
    // Reading the sync holder creates the controller on the first sign-in of the run.
    connect(&m_state.syncProvider().state(), &ObservableBase::changed, this,
            &AppShell::refreshSync);
    // Called once so the widgets match the current values before any change arrives.
    refreshUser();
    refreshSync();
    refreshNotice();

    installShortcuts();

    // The info bar is a child in no layout, so it floats over the page; placeInfoBar positions it.
    m_infoBar = new InfoBar(this);
    m_infoBar->setObjectName(QStringLiteral("infoBar"));
    m_infoBar->hide();
    m_infoTimer = new QTimer(this);
    m_infoTimer->setSingleShot(true);
    // Each showInfo restarts this single-shot timer, and its timeout hides the bar.
    connect(m_infoTimer, &QTimer::timeout, m_infoBar, &QWidget::hide);

    m_updateTimer = new QTimer(this);
    m_updateTimer->setSingleShot(true);
    connect(m_updateTimer, &QTimer::timeout, this, &AppShell::runUpdateCheck);
    // The interval stays readable through updateCheckDelay, and isActive through
    // isUpdateCheckPending.
    m_updateTimer->start(updateCheckDelayMs);
}

int AppShell::updateCheckDelay() const
{
    return m_updateTimer->interval();
}

bool AppShell::isUpdateCheckPending() const
{
    return m_updateTimer->isActive();
}

QWidget* AppShell::buildNotice()
{
    // The update notice: white on green, across the whole width.
    m_notice = new QWidget(this);
    m_notice->setObjectName(QStringLiteral("updateNotice"));
    // Without this, a plain QWidget does not paint the stylesheet's background colour.
    m_notice->setAttribute(Qt::WA_StyledBackground);
    m_notice->setStyleSheet(QStringLiteral(
        "#updateNotice { background: #4CAF50; } #updateNotice QLabel { color: white; }"
        "#download { background: white; color: #4CAF50; font-weight: 700; border: none;"
        " border-radius: 4px; padding: 4px 12px; }"
        "#closeNotice { background: transparent; color: white; border: none;"
        " font-size: 16px; padding: 2px 8px; }"));
    auto* noticeRow = new QHBoxLayout(m_notice);
    noticeRow->setContentsMargins(16, 6, 8, 6);
    auto* noticeIcon = new QLabel(m_notice);
    noticeIcon->setPixmap(icons::glyph(U'\u2B06', Qt::white, 18).pixmap(18, 18));
    noticeRow->addWidget(noticeIcon, 0, Qt::AlignTop);
    m_noticeText = new QLabel(m_notice);
    m_noticeText->setObjectName(QStringLiteral("noticeText"));
    m_noticeText->setTextFormat(Qt::PlainText);  // server-supplied text is never read as markup
    // Release notes of any length wrap inside the band instead of widening the
    // window past the screen; the band grows a line at a time.
    m_noticeText->setWordWrap(true);
    // An Ignored horizontal policy drops the label's width hint. Long text cannot then demand a
    // wider window, and word wrap works within the width it is given.
    m_noticeText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    noticeRow->addWidget(m_noticeText, 1);
    m_download = new QPushButton(QStringLiteral("Download Now"), m_notice);
    m_download->setObjectName(QStringLiteral("download"));
    m_download->setAccessibleName(m_download->text());
    connect(m_download, &QPushButton::clicked, this, &AppShell::openDownload);
    noticeRow->addWidget(m_download, 0, Qt::AlignTop);
    auto* close = new QPushButton(QStringLiteral("\u00D7"), m_notice);
    close->setObjectName(QStringLiteral("closeNotice"));
    close->setAccessibleName(QStringLiteral("Close"));
    close->setToolTip(QStringLiteral("Close"));
    // Clearing the provider fires its change signal, and refreshNotice then hides the band.
    connect(close, &QPushButton::clicked, this,
            [this] { m_state.updateInfoProvider.set(std::nullopt); });
    noticeRow->addWidget(close, 0, Qt::AlignTop);
    return m_notice;
}

void AppShell::showInfo(const QString& title, const QString& message, int ms)
{
    showInfo(Notice{title, message, ms});
}

void AppShell::showInfo(const Notice& notice)
{
    m_infoBar->setAction(notice.actionLabel, notice.action);
    m_infoBar->show(notice.title, notice.message, notice.severity);
    // raise() keeps the floating bar above the page's widgets.
    m_infoBar->raise();
    placeInfoBar();
    m_infoTimer->start(notice.ms);
}

void AppShell::placeInfoBar()
{
    // At a width of 1280 the bar is 520 wide at x 380; at 400 it is 360 wide at x 20. It sits 20
    // pixels above the bottom edge.
    const int width = std::min(520, this->width() - 40);
    const int height = m_infoBar->sizeHint().height();
    m_infoBar->setGeometry((this->width() - width) / 2, this->height() - height - 20, width,
                           height);
}

void AppShell::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The floating bar is repositioned by hand whenever the shell resizes.
    placeInfoBar();
}

QWidget* AppShell::buildPane()
{
    const AppTheme theme = AppTheme::darkTheme();
    auto* pane = new QWidget(this);
    pane->setObjectName(QStringLiteral("pane"));
    pane->setAttribute(Qt::WA_StyledBackground);
    pane->setFixedWidth(260);  // leaves the list tables room for whole identifiers at 1280 pixels
    pane->setStyleSheet(
        QStringLiteral(
            "#pane { background: %1; border-right: 1px solid #23263A; }"
            "#pane QPushButton { background: transparent; color: %2; border: none; border-radius: "
            "6px;"
            " text-align: left; padding: 9px 12px; font-size: 14px; }"
            "#pane QPushButton:hover { background: rgba(255, 255, 255, 0.06); }"
            "#pane QPushButton:checked { background: rgba(76, 175, 80, 0.18); color: white;"
            " border-left: 3px solid %3; font-weight: 600; }"
            "#pendingBadge { background: #42A5F5; color: white; border-radius: 9px; padding: 0 6px;"
            " font-size: 11px; font-weight: 700; }")
            .arg(theme.paneBackground.name(), theme.lightText.name(), theme.paneSelection.name()));
    auto* col = new QVBoxLayout(pane);
    col->setContentsMargins(12, 16, 12, 12);
    col->setSpacing(2);

    // Header: the logo square and the product name.
    auto* header = new QHBoxLayout;
    auto* logo = new QLabel(QStringLiteral("K"), pane);
    logo->setFixedSize(40, 40);
    logo->setAlignment(Qt::AlignCenter);
    logo->setStyleSheet(
        QStringLiteral("background: %1; color: white; border-radius: 9px; font-size: 20px; "
                       "font-weight: 700;")
            .arg(theme.accent.name()));
    header->setSpacing(12);
    header->addWidget(logo);
    auto* names = new QVBoxLayout;
    names->setSpacing(0);
    auto* name = new QLabel(QStringLiteral("KAVU Scheme"), pane);
    name->setStyleSheet(QStringLiteral("color: %1; font-size: 16px; font-weight: 700;")
                            .arg(theme.lightText.name()));
    auto* sub = new QLabel(QStringLiteral("Management System"), pane);
    sub->setStyleSheet(QStringLiteral("color: #7C8DB5; font-size: 12px;"));
    names->addWidget(name);
    names->addWidget(sub);
    header->addLayout(names, 1);
    col->addLayout(header);
    col->addSpacing(18);

    // Main routes first; the stretch then pushes the footer routes to the bottom of the pane.
    for (const Route* route : m_routes.paneRoutes(PaneSection::Main))
        addItem(col, *route);
    col->addStretch(1);

    for (const Route* route : m_routes.paneRoutes(PaneSection::Footer)) {
        QPushButton* button = addItem(col, *route);
        if (route->pattern == kSyncPath)
            m_syncItem = button;
    }
    if (m_syncItem) {
        // The number of rows waiting to be sent, at the item's right-hand end.
        auto* badgeRow = new QHBoxLayout(m_syncItem);
        badgeRow->setContentsMargins(0, 0, 10, 0);
        badgeRow->addStretch(1);
        m_pendingBadge = new QLabel(m_syncItem);
        m_pendingBadge->setObjectName(QStringLiteral("pendingBadge"));
        m_pendingBadge->setFixedHeight(18);
        m_pendingBadge->setMinimumWidth(18);
        m_pendingBadge->setAlignment(Qt::AlignCenter);
        badgeRow->addWidget(m_pendingBadge, 0, Qt::AlignVCenter);
    }

    auto* separator = new QFrame(pane);
    separator->setObjectName(QStringLiteral("separator"));
    separator->setFrameShape(QFrame::HLine);
    separator->setStyleSheet(QStringLiteral("color: #23263A;"));
    col->addWidget(separator);

    // The label names the user and role; long names wrap rather than being cut off.
    m_signOut = new QPushButton(pane);
    m_signOut->setObjectName(QStringLiteral("signOut"));
    m_signOut->setCursor(Qt::PointingHandCursor);
    auto* signOutRow = new QHBoxLayout(m_signOut);
    signOutRow->setContentsMargins(12, 8, 8, 8);
    signOutRow->setSpacing(10);
    auto* signOutIcon = new QLabel(m_signOut);
    signOutIcon->setPixmap(paneGlyph(U'\u21E4').pixmap(20, 20));
    signOutRow->addWidget(signOutIcon, 0, Qt::AlignTop);
    m_signOutText = new QLabel(m_signOut);
    m_signOutText->setObjectName(QStringLiteral("signOutText"));
    m_signOutText->setWordWrap(true);
    m_signOutText->setTextFormat(Qt::PlainText);
    // Clicks on the label pass through to the button underneath.
    m_signOutText->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_signOutText->setStyleSheet(
        QStringLiteral("color: %1; font-size: 14px;").arg(theme.lightText.name()));
    signOutRow->addWidget(m_signOutText, 1);
    connect(m_signOut, &QPushButton::clicked, this, [this] {
        // Sign-out runs before navigating to the login route.
        m_state.signOut();
        m_go(QStringLiteral("/login"));
    });
    col->addWidget(m_signOut);
    return pane;
}

QPushButton* AppShell::addItem(QVBoxLayout* layout, const Route& route)
{
    const QString label = route.pane->label;
    auto* button =
        new NavItem(route.pane->icon, QStringLiteral("  ") + label, layout->parentWidget());
    button->setObjectName(QStringLiteral("nav:") + label);
    button->setAccessibleName(label);
    button->setCheckable(true);
    button->setIconSize(QSize(20, 20));
    button->setCursor(Qt::PointingHandCursor);
    // The lambda ignores the new checked value: both checking and unchecking lead to leaveTo.
    connect(button, &QAbstractButton::toggled, this,
            [this, path = route.pattern] { leaveTo(path); });
    layout->addWidget(button);
    // The route and button pairs feed refreshHighlight and the admin-only visibility in
    // refreshUser.
    m_items.append({&route, button});
    return button;
}

void AppShell::leaveTo(const QString& path)
{
    // Only a screen that is a LeaveGuard can hold navigation back; any other screen is left
    // without asking.
    const auto* guard = dynamic_cast<const LeaveGuard*>(m_screen.data());
    if (guard && guard->hasUnsavedChanges() &&
        !m_confirmLeave(QStringLiteral("Discard changes?"))) {
        refreshHighlight();  // stays: the item that was pressed is not the current one
        return;
    }
    // If navigating destroys the shell, `self` becomes null and the highlight is skipped.
    const QPointer<AppShell> self(this);
    m_go(path);
    if (self)
        refreshHighlight();  // also after pressing the current item, which unchecked it
}

void AppShell::setScreen(const QString& location, QWidget* screen)
{
    m_location = location;
    if (m_screen) {
        m_screen->hide();
        // The old screen is hidden at once and deleted later by the event loop.
        m_screen->deleteLater();
    }
    m_screen = screen;
    m_body->addWidget(screen);
    screen->show();  // a child added to a shown parent stays hidden until told
    refreshHighlight();
    // The keyboard starts on the page, not on the navigation pane.
    QTimer::singleShot(0, screen, [screen] { focusFirstControl(screen); });
}

void AppShell::focusFirstControl(QWidget* screen)
{
    // The search box of a list, else the first field of a form, else the
    // page's first control, in the page's own tab order.
    if (auto* search = screen->findChild<QLineEdit*>(QStringLiteral("search"));
        search && search->isVisible()) {
        search->setFocus(Qt::OtherFocusReason);
        return;
    }
    QWidget* firstControl = nullptr;
    QWidget* w = screen;
    // Walks the focus chain from the screen for at most 500 steps, stopping on null or on
    // returning to the screen. It skips widgets outside the screen, hidden, disabled or
    // unreachable by Tab. The first line edit or combo box wins; otherwise the first other control
    // found gets the focus.
    for (int steps = 0; steps < 500; ++steps) {
        w = w->nextInFocusChain();
        if (!w || w == screen)
            break;
        if (!screen->isAncestorOf(w) || !w->isVisible() || !w->isEnabled() ||
            !(w->focusPolicy() & Qt::TabFocus))
            continue;
        if (qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w)) {
            w->setFocus(Qt::OtherFocusReason);
            return;
        }
        if (!firstControl)
            firstControl = w;
    }
    if (firstControl)
        firstControl->setFocus(Qt::OtherFocusReason);
}

void AppShell::refreshUser()
{
    // Admin-only items are shown only when the role equals UserRole::Admin.
    const bool admin = m_state.currentUserRoleProvider.get() == UserRole::Admin;
    for (const Item& item : std::as_const(m_items)) {
        if (item.route->adminOnly)
            item.button->setVisible(admin);
    }
    const QString text =
        QStringLiteral("Sign Out  (%1 - %2)")
            .arg(m_state.currentUserNameProvider.get(), m_state.currentUserRoleProvider.get());
    m_signOutText->setText(text);
    m_signOut->setAccessibleName(text);
    // The button's own size hint ignores the wrapped label inside it, so its minimum height is
    // taken from its layout.
    m_signOut->setMinimumHeight(m_signOut->layout()->sizeHint().height());
}

void AppShell::refreshSync()
{
    // Without a sync item in the footer there is no icon or badge to update.
    if (!m_syncItem)
        return;
    const SyncState& sync = m_state.syncProvider().state().get();
    m_syncItem->setIcon(icons::cloud(syncStatusColour(sync.status)));
    m_syncItem->setProperty("statusColour", syncStatusColour(sync.status));
    m_pendingBadge->setText(QString::number(sync.pendingCount));
    // The badge shows only for one or more waiting rows: a count of 3 reads "3", and 0 hides it.
    m_pendingBadge->setVisible(sync.pendingCount >= 1);
}

void AppShell::refreshNotice()
{
    const std::optional<VersionInfo>& info = m_state.updateInfoProvider.get();
    m_notice->setVisible(info.has_value());
    if (!info)
        return;
    // The band reads "Update available: v", the version, a dash, and then the release notes or a
    // fallback sentence.
    m_noticeText->setText(QStringLiteral("Update available: v") + info->version +
                          QStringLiteral("  \u2014  ") +
                          info->releaseNotes.value_or(QStringLiteral("New version available.")));
    // Download Now shows only when the info carries a download URL.
    m_download->setVisible(info->downloadUrl.has_value());
}

void AppShell::refreshHighlight()
{
    const Route* current = m_routes.highlighted(m_location);
    for (const Item& item : std::as_const(m_items)) {
        // The blocker stops setChecked from emitting toggled, which would otherwise call leaveTo
        // again.
        const QSignalBlocker quiet(item.button);  // setting the highlight is not a press
        item.button->setChecked(item.route == current);
    }
}

void AppShell::runUpdateCheck()
{
    // The lambda is invoked on the spot and returns a running task. The QPointer lets it return
    // early if the shell was destroyed during the check.
    auto check = [](QPointer<AppShell> self, AppState& state) -> QCoro::Task<> {
        auto checking = state.syncProvider().checkForUpdate();
        const std::optional<VersionInfo> info = co_await checking;
        if (!self)
            co_return;
        // The notice is set only when the reported version is newer; updateCheckFinished is
        // emitted whether or not an update was found.
        if (info && SyncNotifier::isNewerVersion(info->version))
            state.updateInfoProvider.set(info);
        Q_EMIT self->updateCheckFinished();
    }(QPointer<AppShell>(this), m_state);
    // The user never hears of a failed check; the log does.
    detach(std::move(check), "Update check");
}

void AppShell::openDownload()
{
    const std::optional<VersionInfo>& info = m_state.updateInfoProvider.get();
    if (!info || !info->downloadUrl)
        return;
    // Read as a browser would: blanks around it dropped, spaces inside encoded.
    const QUrl url(info->downloadUrl->trimmed(), QUrl::TolerantMode);
    // The address comes from the server: only web addresses go to the browser,
    // never file:, javascript: or a scheme that starts another program.
    const QString scheme = url.scheme().toLower();
    // A URL that is invalid, has a scheme other than http or https, or has no host is silently
    // dropped.
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty())
        return;
    m_openUrl(url);
}

void AppShell::installShortcuts()
{
    // On the shell, which exists only while someone is signed in; a dialog
    // on show is a window of its own, so they do not reach past it.
    const auto add = [this](const QKeySequence& keys, const char* name, auto action) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setObjectName(QLatin1String(name));
        // WindowShortcut fires only while the shell's window is active.
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, action);
    };
    add(kFindShortcut, "findShortcut", [this] {
        auto* box = m_screen ? m_screen->findChild<QLineEdit*>(QStringLiteral("search")) : nullptr;
        if (!box) {
            // Only the members list has a search box: from elsewhere, it opens
            // (asking first when the screen has unsaved changes).
            leaveTo(QStringLiteral("/members"));
            // The search runs again after the leave attempt. If the person chose to stay, the
            // screen has no search box and nothing is focused.
            box = m_screen ? m_screen->findChild<QLineEdit*>(QStringLiteral("search")) : nullptr;
        }
        if (box) {
            box->setFocus(Qt::ShortcutFocusReason);
            box->selectAll();
        }
    });
    add(kRegisterShortcut, "registerShortcut", [this] { leaveTo(QStringLiteral("/members/new")); });
    // m_location is checked again after leaveTo, since the leave may have been declined. Only on
    // the contributions screen is its record-payment button clicked.
    add(kPaymentShortcut, "paymentShortcut", [this] {
        if (m_location != QLatin1String("/contributions"))
            leaveTo(QStringLiteral("/contributions"));
        if (m_location != QLatin1String("/contributions"))
            return;  // the person chose to stay
        if (auto* button = m_screen
                               ? m_screen->findChild<QPushButton*>(QStringLiteral("recordPayment"))
                               : nullptr)
            button->click();
    });
    add(kRefreshShortcut, "refreshShortcut", [this] {
        // Refresh works only on the dashboard; anywhere else the shortcut does nothing.
        if (m_location != QLatin1String("/dashboard"))
            return;
        if (auto* button = m_screen->findChild<QPushButton*>(QStringLiteral("refresh")))
            button->click();
    });
}

}  // namespace kavu
