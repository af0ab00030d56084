#pragma once

#include <QUrl>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace kavu {

class AppState;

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
};

}  // namespace kavu
