#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class QIcon;
class QLabel;

namespace kavu {

// What a list shows when it has no rows: a large faded icon over a grey
// message (object name "emptyMessage"), both centred, a little above the middle.
class EmptyState : public QWidget {
    Q_OBJECT
public:
    static constexpr int kIconSize = 72;
    // The faded colour the icon is drawn in.
    static QColor iconColour();

    EmptyState(const QIcon& icon, const QString& message, QWidget* parent = nullptr);

    QString message() const;
    void setMessage(const QString& message);

private:
    QLabel* m_message = nullptr;
};

}  // namespace kavu
