/*
 * Swaps a primary push button's label for a centred progress ring while its work runs, and lets a
 * dialog ask whether any such button inside it is working.
 */
#include "ui/components/busy_button.h"

#include <algorithm>

#include "ui/components/progress_ring.h"

#include <QHBoxLayout>

namespace kavu {

BusyButton::BusyButton(const QString& label, QWidget* parent)
    : QPushButton(label, parent), m_label(label)
{
    setProperty("primary", true);
    setAccessibleName(label);
    auto* row = new QHBoxLayout(this);
    row->setAlignment(Qt::AlignCenter);
    m_ring = new ProgressRing(this);
    row->addWidget(m_ring);
    m_ring->hide();
}

void BusyButton::setBusy(bool busy)
{
    m_busy = busy;
    setEnabled(!busy);
    // The label is kept in m_label so it comes back when busy ends; the empty text leaves the ring
    // alone in the button.
    setText(busy ? QString() : m_label);
    m_ring->setVisible(busy);
}

bool BusyButton::anyBusyIn(const QWidget* dialog)
{
    const QList<BusyButton*> buttons = dialog->findChildren<BusyButton*>();
    return std::any_of(buttons.begin(), buttons.end(),
                       [](const BusyButton* b) { return b->isBusy(); });
}

}  // namespace kavu
