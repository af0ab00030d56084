#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace kavu {

// A section's title at the left and, at the right, a green text button
// ("View all", "Add") that runs the given action on a click, Space or Enter.
// Without an action label there is no button.
class SectionHeader : public QWidget {
    Q_OBJECT
public:
    SectionHeader(const QString& title, const QString& actionLabel, std::function<void()> action,
                  QWidget* parent = nullptr);

    QString title() const;
    QString actionLabel() const;
    QPushButton* actionButton() const { return m_button; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* m_title = nullptr;
    QPushButton* m_button = nullptr;
};

}  // namespace kavu
