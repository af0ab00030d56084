#pragma once

#include <QColor>
#include <QWidget>

namespace kavu {

// A thin rounded bar filled to a fraction, in one colour over a faint track:
// the payment progress of the member screens and the payment dialog.
class ThinProgressBar : public QWidget {
    Q_OBJECT
public:
    explicit ThinProgressBar(QWidget* parent = nullptr);
    void setValue(double fraction, const QColor& colour);
    double value() const { return m_fraction; }
    QColor colour() const { return m_colour; }
    QSize sizeHint() const override { return {120, 6}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_fraction = 0;
    QColor m_colour;
};

}  // namespace kavu
