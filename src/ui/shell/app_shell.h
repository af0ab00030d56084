#pragma once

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
// the current screen on the right, and the update notice across the top.
class AppShell : public QWidget {
    Q_OBJECT
public:
    static constexpr int kUpdateCheckDelayMs = 3000;

    AppShell(AppState& state, std::function<void(const QString&)> go, QWidget* parent = nullptr);

    // Shows `screen` (taking ownership) for `location`, replacing the previous one.
    void setScreen(const QString& location, QWidget* screen);
    QWidget* screen() const { return m_screen; }

    // A success bar along the bottom of the window that closes itself after `ms`.
    // It belongs to the shell so it outlives the screen that asked for it.
    void showInfo(const QString& title, const QString& message, int ms);
    InfoBar* infoBar() const { return m_infoBar; }

Q_SIGNALS:
    // The check that runs after the shell appears has had its answer.
    void updateCheckFinished();

public:
    // Opening an address in the browser; replaceable where no browser exists.
    void setUrlOpener(std::function<bool(const QUrl&)> opener) { m_openUrl = std::move(opener); }

private:
    struct Item {
        QString label;
        QString path;
        bool adminOnly = false;
        QPushButton* button = nullptr;
    };

    QWidget* buildPane();
    QPushButton* addItem(QVBoxLayout* layout, const QString& label, const QIcon& icon, const QString& path,
                         bool adminOnly = false);
    void refreshUser();
    void refreshSync();
    void refreshNotice();
    void refreshHighlight();
    void runUpdateCheck();
    void openDownload();
    void placeInfoBar();
    void resizeEvent(QResizeEvent* event) override;

    AppState& m_state;
    std::function<void(const QString&)> m_go;
    std::function<bool(const QUrl&)> m_openUrl;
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
    QWidget* m_screen = nullptr;
    InfoBar* m_infoBar = nullptr;
    QTimer* m_infoTimer = nullptr;
};

}  // namespace kavu
