#pragma once

#include "ui/components/list_row_delegate.h"

namespace kavu {

// Where a row's buttons are drawn inside their cell.
QRect claimViewButtonRect(const QRect& cell);
QRect claimOkButtonRect(const QRect& cell);
QRect bereavementApproveButtonRect(const QRect& cell);

// Draws the cells of the claims and bereavement tables (ClaimsTableModel):
// the green reference, the approved amount grey or green, the status pill, the
// six-month wait mark, the beneficiary over its relation and the row buttons.
// Every cell is clipped to its rectangle and its text elided.
class ClaimsDelegate : public ListRowDelegate {
public:
    using ListRowDelegate::ListRowDelegate;

protected:
    void paintCell(const Cell& cell) const override;
};

}  // namespace kavu
