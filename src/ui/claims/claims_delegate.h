#pragma once

#include <QStyledItemDelegate>
#include <functional>

namespace kavu {

// Where a row's buttons are drawn inside their cell.
QRect claimViewButtonRect(const QRect& cell);
QRect claimOkButtonRect(const QRect& cell);
QRect bereavementApproveButtonRect(const QRect& cell);

// Draws the cells of the claims and bereavement tables (ClaimsTableModel):
// the green reference, the approved amount grey or green, the status pill, the
// six-month wait mark, the beneficiary over its relation and the row buttons.
// Every cell is clipped to its rectangle and its text elided.
class ClaimsDelegate : public QStyledItemDelegate {
public:
    std::function<int()> hoveredRow;
    std::function<void(qint64 claimId)> onView;
    std::function<void(int row)> onDecide;  // "OK" in the claims table, "Approve" in bereavement

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
};

}  // namespace kavu
