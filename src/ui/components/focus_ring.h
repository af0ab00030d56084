#pragma once

#include <QPointer>
#include <QWidget>

class QApplication;

namespace kavu {

// A clear ring around the control that has the keyboard focus, whatever its
// own style sheet says (many buttons here carry their own colours, which hide
// the style's focus look). It sits above the control, lets the mouse through
// and follows it as it moves; the next focused control gets a new one.
class FocusRing : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 2;
    static constexpr int kGap = 2;

    // Rings every control the focus lands on, for the life of `app`.
    static void install(QApplication& app);
    // The ring around `target`, or none.
    static FocusRing* around(const QWidget* target);

    explicit FocusRing(QWidget* target);
    QWidget* target() const { return m_target; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();
    QPointer<QWidget> m_target;
};

}  // namespace kavu
