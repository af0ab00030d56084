#pragma once

#include <QMainWindow>
#include <QPointer>

#include <functional>

class QStackedWidget;

namespace kavu {

class AppState;
class AppShell;
struct RouteMatch;

// The root of the user interface: the main window. Its content follows the
// location: "/login" stands alone, every other path is shown inside the shell.
// Moving replaces the location; there is no history.
class KAVUApp : public QMainWindow {
    Q_OBJECT
public:
    static constexpr const char* kTitle = "KAVU Scheme Management";

    explicit KAVUApp(AppState& state, QWidget* parent = nullptr);

    void go(const QString& location);
    QString location() const { return m_location; }
    AppShell* shell() const;
    QWidget* currentPage() const;

private:
    QWidget* createScreen(const RouteMatch& route);
    // What screens call to move: replaces the location.
    std::function<void(const QString&)> navigator();
    void showPage(QWidget* page);

    AppState& m_state;
    QString m_location;
    QStackedWidget* m_pages = nullptr;
    QPointer<AppShell> m_shell;
    QPointer<QWidget> m_login;
};

}  // namespace kavu
