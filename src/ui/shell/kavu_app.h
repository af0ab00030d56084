#pragma once

#include "ui/shell/routes.h"

#include <QMainWindow>
#include <QPointer>

class QStackedWidget;

namespace kavu {

class AppState;
class AppShell;

// The root of the user interface: the main window. Its content follows the
// location: standalone routes ("/login") are shown on their own, every other
// path inside the shell. Moving replaces the location; there is no history.
// The window keeps its size and position in the preferences between runs.
class KAVUApp : public QMainWindow {
    Q_OBJECT
public:
    static constexpr const char* kTitle = "KAVU Scheme Management";
    static constexpr QSize kPreferredSize{1280, 800};

    // Where a window without a remembered placement opens on a screen whose
    // free area is `available`: centred at the preferred size when that fits
    // (with room for the frame), maximised when it does not.
    struct Placement {
        QRect geometry;
        bool maximised = false;
    };
    static Placement placementFor(const QRect& available);

    explicit KAVUApp(AppState& state, QWidget* parent = nullptr);
    KAVUApp(AppState& state, RouteTable routes, QWidget* parent = nullptr);

    void go(const QString& location);
    QString location() const { return m_location; }
    AppShell* shell() const;
    QWidget* currentPage() const;
    const RouteTable& routes() const { return m_routes; }

    // How long a new shell waits before its update check; for tests.
    void setUpdateCheckDelay(int ms) { m_updateCheckDelayMs = ms; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* createScreen(const RouteMatch& match);
    // What screens call to move: replaces the location.
    Navigator navigator();
    void showPage(QWidget* page);
    void restorePlacement();

    AppState& m_state;
    RouteTable m_routes;
    QString m_location;
    QStackedWidget* m_pages = nullptr;
    QPointer<AppShell> m_shell;
    int m_updateCheckDelayMs;
};

}  // namespace kavu
