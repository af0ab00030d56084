#pragma once

#include <QPushButton>

namespace kavu {

class ProgressRing;

// A primary button that, while its work runs, cannot be pressed and shows a
// small progress ring in place of its label.
class BusyButton : public QPushButton {
    Q_OBJECT
public:
    explicit BusyButton(const QString& label, QWidget* parent = nullptr);

    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    // Whether some busy button inside `dialog` is working: a dialog that is
    // saving does not close on Escape, which would hide how the save ends.
    static bool anyBusyIn(const QWidget* dialog);

private:
    QString m_label;
    ProgressRing* m_ring;
    bool m_busy = false;
};

}  // namespace kavu
