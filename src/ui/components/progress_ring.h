#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

namespace kavu {

// An indeterminate spinning ring, shown while work is under way.
class ProgressRing : public QWidget {
    Q_OBJECT
public:
    explicit ProgressRing(QWidget* parent = nullptr, int diameter = 18, QColor colour = Qt::white);
    QSize sizeHint() const override { return {m_diameter, m_diameter}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    int m_diameter;
    QColor m_colour;
    int m_angle = 0;
    QTimer m_timer;
};

}  // namespace kavu
