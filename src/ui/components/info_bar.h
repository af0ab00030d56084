#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QToolButton;

namespace kavu {

// The bar that reports the outcome of a save: an icon, a bold title, a message
// and a close button. Its colour follows the severity. A bar made without text
// stays hidden until show(title, message, severity).
class InfoBar : public QWidget {
    Q_OBJECT
public:
    enum class Severity { Success, Information, Warning, Error };
    Q_ENUM(Severity)

    explicit InfoBar(QWidget* parent = nullptr);
    InfoBar(const QString& title, const QString& message, Severity severity = Severity::Information,
            QWidget* parent = nullptr);

    using QWidget::show;
    // Sets the text and the severity, and shows the bar.
    void show(const QString& title, const QString& message, Severity severity);

    QString title() const;
    QString message() const;
    Severity severity() const { return m_severity; }
    QColor colour() const;
    QToolButton* closeButton() const { return m_close; }
    // A button before the close button ("Print Receipt"); pressing it closes
    // the bar, then runs `action`. An empty label removes the button.
    void setAction(const QString& label, std::function<void()> action);
    QPushButton* actionButton() const { return m_action; }

    static QColor colourOf(Severity severity);

Q_SIGNALS:
    // The user closed the bar.
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void build();
    void setContent(const QString& title, const QString& message, Severity severity);

    Severity m_severity = Severity::Information;
    QWidget* m_icon = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_message = nullptr;
    QToolButton* m_close = nullptr;
    QPushButton* m_action = nullptr;
    std::function<void()> m_run;
};

}  // namespace kavu
