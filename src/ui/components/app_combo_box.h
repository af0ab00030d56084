#pragma once

#include <QComboBox>

namespace kavu {

// The drop-down list of every form and filter. Screen readers name it after
// its label (its accessible name, or else the label whose buddy it is) and
// read the chosen entry as its value. Qt's own interface names a drop-down
// after its chosen entry on Linux ("ALL", "Kabarole"), which leaves a listener
// guessing what the list is for.
class AppComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit AppComboBox(QWidget* parent = nullptr);
};

}  // namespace kavu
