#pragma once

#include "ui/shell/routes.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;
class QTimer;
class QVBoxLayout;

namespace kavu {

class AppState;
class InfoBar;

// The frame around every screen but sign-in: the navigation pane on the left,
// the current screen on the right, and the update notice across the top. The
// pane's items, their order and the highlight come from the route table.
class AppShell : public QWidget {
    Q_OBJECT
public:
    static constexpr int kUpdateCheckDelayMs = 3000;
    // Asks whether to go on; true goes on.
    using Confirm = std::function<bool(const QString& question)>;

    AppShell(AppState& state, RouteTable routes, Navigator go,
             int updateCheckDelayMs = kUpdateCheckDelayMs, QWidget* parent = nullptr);

    // Shows `screen` (taking ownership) for `location`, replacing the previous one.
    // Puts the keyboard on `screen`'s search box, first field or first control.
    static void focusFirstControl(QWidget* screen);
    void setScreen(const QString& location, QWidget* screen);
    QWidget* screen() const { return m_screen; }

    // A success bar along the bottom of the window that closes itself after `ms`.
    // It belongs to the shell so it outlives the screen that asked for it.
    void showInfo(const QString& title, const QString& message, int ms);
    void showInfo(const Notice& notice);
    InfoBar* infoBar() const { return m_infoBar; }

    // Opening an address in the browser; replaceable where no browser exists.
    void setUrlOpener(std::function<bool(const QUrl&)> opener) { m_openUrl = std::move(opener); }
    // The question before the pane leaves a screen with unsaved changes; a
    // message box unless replaced.
    void setLeaveConfirmation(Confirm confirm) { m_confirmLeave = std::move(confirm); }

    // The update check waits this long after the shell is made, then runs once.
    int updateCheckDelay() const;
    bool isUpdateCheckPending() const;

Q_SIGNALS:
    // The check that runs after the shell appears has had its answer.
    void updateCheckFinished();

private:
    struct Item {
        const Route* route;
        QPushButton* button;
    };

    QWidget* buildNotice();
    void installShortcuts();
    QWidget* buildPane();
    QPushButton* addItem(QVBoxLayout* layout, const Route& route);
    // Where a pane item leads: asks first when the screen holds unsaved input.
    void leaveTo(const QString& path);
    void refreshUser();
    void refreshSync();
    void refreshNotice();
    void refreshHighlight();
    void runUpdateCheck();
    void openDownload();
    void placeInfoBar();
    void resizeEvent(QResizeEvent* event) override;

    AppState& m_state;
    RouteTable m_routes;
    Navigator m_go;
    std::function<bool(const QUrl&)> m_openUrl;
    Confirm m_confirmLeave;
    QString m_location;
    QList<Item> m_items;
    QPushButton* m_syncItem = nullptr;
    QLabel* m_pendingBadge = nullptr;
    QPushButton* m_signOut = nullptr;
    QLabel* m_signOutText = nullptr;
    QWidget* m_notice = nullptr;
    QLabel* m_noticeText = nullptr;
    QPushButton* m_download = nullptr;
    QVBoxLayout* m_body = nullptr;
    QPointer<QWidget> m_screen;
    InfoBar* m_infoBar = nullptr;
    QTimer* m_infoTimer = nullptr;
    QTimer* m_updateTimer = nullptr;
};

}  // namespace kavu
