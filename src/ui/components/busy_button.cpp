#include "ui/components/busy_button.h"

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
    setText(busy ? QString() : m_label);
    m_ring->setVisible(busy);
}

}  // namespace kavu
