#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class QLabel;

namespace kavu {
class ElidedLabel;
}
class QPushButton;

namespace kavu {

// The band at the top of every main screen: a large title, a grey subtitle below
// it, the screen's actions in a row at the right, and a thin divider along the
// bottom. The header takes ownership of the action widgets.
class AppPageHeader : public QWidget {
    Q_OBJECT
public:
    AppPageHeader(const QString& title, const QString& subtitle,
                  const QList<QWidget*>& actions = {}, QWidget* parent = nullptr);

    QString title() const;
    QString subtitle() const;
    void setTitle(const QString& title);
    void setSubtitle(const QString& subtitle);
    QList<QWidget*> actions() const { return m_actions; }

    // The green "+" action that adds to what the screen lists ("Register
    // Member"), named by its text for screen readers.
    static QPushButton* addButton(const QString& text, const QString& objectName);
    // The "←" action back to a list ("Back to Claims"), named by its text.
    static QPushButton* backButton(const QString& text, const QString& objectName);

    static constexpr int kActionSpacing = 8;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ElidedLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QList<QWidget*> m_actions;
};

}  // namespace kavu
