#pragma once

#include <QMainWindow>

class QStackedWidget;

namespace kavu {

class AppState;

// The root of the user interface: the main window with the application's
// title; its page follows the current location, which starts at "/login".
class KAVUApp : public QMainWindow {
    Q_OBJECT
public:
    static constexpr const char* kTitle = "KAVU Scheme Management";

    explicit KAVUApp(AppState& state, QWidget* parent = nullptr);

    QString location() const { return m_location; }

private:
    AppState& m_state;
    QString m_location = QStringLiteral("/login");
    QStackedWidget* m_pages = nullptr;
};

}  // namespace kavu
