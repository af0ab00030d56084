/*
 * Implements the main window: it picks an opening geometry, saves it to the preferences on close,
 * and swaps pages in a stacked widget as the location changes. go() matches the location against
 * the route table. Standalone routes become the only page and drop the shell; all other routes are
 * built into an AppShell, created when first needed, that stays as a page. Screens get a navigator
 * and a notifier that both call back into this window, so a screen's own handler can trigger go().
 */
#include "ui/shell/kavu_app.h"

#include "ui/components/focus_ring.h"
#include <QApplication>

#include "core/app_state.h"
#include "ui/shell/app_shell.h"
#include "ui/shell/feature_routes.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QStackedWidget>

namespace kavu {

namespace {
const QString kGeometryKey = QStringLiteral("window/geometry");
// The title bar and borders the window system adds around the window.
constexpr QSize kFrameAllowance{16, 40};
}  // namespace

KAVUApp::Placement KAVUApp::placementFor(const QRect& available)
{
    // With the 1280x800 preferred size, needed is 1296x840. A 1920x1040 free area fits and gets a
    // window centred on it, while 1366x728 is too short and returns the whole area, maximised.
    const QSize needed = kPreferredSize + kFrameAllowance;
    if (needed.width() > available.width() || needed.height() > available.height())
        return {available, true};
    QRect geometry(QPoint(0, 0), kPreferredSize);
    geometry.moveCenter(available.center());
    return {geometry, false};
}

KAVUApp::KAVUApp(AppState& state, QWidget* parent) : KAVUApp(state, applicationRoutes(), parent) {}

KAVUApp::KAVUApp(AppState& state, RouteTable routes, QWidget* parent)
    : QMainWindow(parent), m_state(state), m_routes(std::move(routes)),
      m_updateCheckDelayMs(AppShell::kUpdateCheckDelayMs)
{
    setWindowTitle(QString::fromLatin1(kTitle));
    restorePlacement();
    // The static flag makes the install happen at most once per process however many windows are
    // built; without a running application it is left for a later window.
    static bool ringed = false;
    if (!ringed && qApp) {
        FocusRing::install(*qApp);
        ringed = true;
    }
    m_pages = new QStackedWidget(this);
    setCentralWidget(m_pages);
    go(QStringLiteral("/login"));
}

void KAVUApp::restorePlacement()
{
    const QByteArray saved = m_state.preferences()->value(kGeometryKey).toByteArray();
    // A missing key, or saved bytes that restoreGeometry rejects, falls back to the computed
    // placement.
    if (!saved.isEmpty() && restoreGeometry(saved))
        return;
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const Placement placement =
        placementFor(screen ? screen->availableGeometry() : QRect(QPoint(0, 0), kPreferredSize));
    setGeometry(placement.geometry);
    if (placement.maximised)
        setWindowState(windowState() | Qt::WindowMaximized);
}

void KAVUApp::closeEvent(QCloseEvent* event)
{
    const std::shared_ptr<QSettings> preferences = m_state.preferences();
    preferences->setValue(kGeometryKey, saveGeometry());
    preferences->sync();
    QMainWindow::closeEvent(event);
}

AppShell* KAVUApp::shell() const
{
    return m_shell;
}

QWidget* KAVUApp::currentPage() const
{
    return m_pages->currentWidget();
}

void KAVUApp::showPage(QWidget* page)
{
    QWidget* old = m_pages->currentWidget();
    if (old == page)
        return;
    if (m_pages->indexOf(page) < 0)
        m_pages->addWidget(page);
    m_pages->setCurrentWidget(page);
    // The shell is never removed here; go() removes it itself when leaving for a standalone page.
    if (old && old != m_shell) {
        m_pages->removeWidget(old);
        old->deleteLater();  // the page may be the one whose handler called go()
    }
}

void KAVUApp::go(const QString& location)
{
    m_location = location;
    const RouteMatch match = m_routes.match(location);
    if (match.route && match.route->standalone) {
        // Leaving the shell discards it; the next sign-in builds a fresh one.
        showPage(createScreen(match));
        if (m_shell) {
            m_pages->removeWidget(m_shell);
            m_shell->deleteLater();
            m_shell = nullptr;
        }
        return;
    }
    if (!m_shell)
        m_shell = new AppShell(m_state, m_routes, navigator(), m_updateCheckDelayMs);
    m_shell->setScreen(location, createScreen(match));
    showPage(m_shell);
}

Navigator KAVUApp::navigator()
{
    return [this](const QString& path) { go(path); };
}

QWidget* KAVUApp::createScreen(const RouteMatch& match)
{
    if (!match.route)
        return placeholderPage(kPageNotFoundTitle);
    // Notices go to the current shell; while a standalone page is showing there is none, and they
    // are dropped.
    const Notify notify = [this](const Notice& notice) {
        if (m_shell)
            m_shell->showInfo(notice);
    };
    return match.route->factory(ScreenContext{m_state, navigator(), notify, match});
}

}  // namespace kavu
