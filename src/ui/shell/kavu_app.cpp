#include "ui/shell/kavu_app.h"

#include "ui/auth/login_screen.h"
#include "ui/components/app_page_header.h"
#include "ui/members/member_form_screen.h"
#include "ui/members/members_screen.h"
#include "ui/shell/app_shell.h"
#include "ui/shell/routes.h"

#include <QStackedWidget>
#include <QVBoxLayout>

namespace kavu {

namespace {
// The page of a screen that is not built yet: its title, nothing more.
QWidget* placeholderPage(const QString& title)
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("page"));
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(new AppPageHeader(title, QString()));
    col->addStretch(1);
    return page;
}
}  // namespace

KAVUApp::KAVUApp(AppState& state, QWidget* parent) : QMainWindow(parent), m_state(state)
{
    setWindowTitle(QString::fromLatin1(kTitle));
    resize(1280, 800);
    m_pages = new QStackedWidget(this);
    setCentralWidget(m_pages);
    go(QStringLiteral("/login"));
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
    if (old && old != m_shell) {
        m_pages->removeWidget(old);
        old->deleteLater();  // the page may be the one whose handler called go()
    }
}

void KAVUApp::go(const QString& location)
{
    m_location = location;
    const RouteMatch route = matchRoute(location);
    if (route.screen == Screen::Login) {
        // Leaving the shell discards it; the next sign-in builds a fresh one.
        auto* login = new LoginScreen(m_state, navigator());
        showPage(login);
        if (m_shell) {
            m_pages->removeWidget(m_shell);
            m_shell->deleteLater();
            m_shell = nullptr;
        }
        return;
    }
    if (!m_shell)
        m_shell = new AppShell(m_state, navigator());
    m_shell->setScreen(location, createScreen(route));
    showPage(m_shell);
}

std::function<void(const QString&)> KAVUApp::navigator()
{
    return [this](const QString& path) { go(path); };
}

QWidget* KAVUApp::createScreen(const RouteMatch& route)
{
    const auto navigate = navigator();
    switch (route.screen) {
    case Screen::Members:
        return new MembersScreen(m_state, navigate);
    case Screen::MemberNew:
    case Screen::MemberEdit: {
        // An edit path whose id is not a number opens the form as for a new member.
        auto notify = [this](const QString& title, const QString& message, int ms) {
            if (m_shell)
                m_shell->showInfo(title, message, ms);
        };
        return new MemberFormScreen(m_state, route.screen == Screen::MemberEdit ? route.id : std::nullopt, navigate,
                                    notify);
    }
    default:
        return placeholderPage(screenTitle(route.screen));
    }
}

}  // namespace kavu
