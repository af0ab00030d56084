#pragma once

#include <QLabel>

#include <functional>
#include <optional>

class QLineEdit;

namespace kavu {

// The line under an amount box that says, as the amount is typed, what will be
// stored: "= UGX 30,000", or "Not a number". `read` is the dialog's own reading
// of the box; nothing shows while the box is blank and `read` gives nothing.
class AmountEcho : public QLabel {
    Q_OBJECT
public:
    using Reader = std::function<std::optional<double>(const QString&)>;

    AmountEcho(QLineEdit* box, Reader read, QWidget* parent = nullptr);
    // An echo placed right under `box`, in the layout that holds it.
    static AmountEcho* under(QLineEdit* box, Reader read);

    // Reads the box again (after a change the box does not see).
    void refresh();

    // "UGX 30,000"; cents when there are any ("UGX 1,250,000.50").
    static QString amountText(double amount);

private:
    QLineEdit* m_box;
    Reader m_read;
};

}  // namespace kavu
