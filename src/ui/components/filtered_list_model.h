#pragma once

#include <QAbstractTableModel>
#include <vector>

namespace kavu {

class RowListBase;

// A table model over a RowList that shows the rows passing a filter, in the
// list's order. It keeps a sorted vector of the list's positions it shows, so a
// change to one row inserts, changes or removes that one table row and resets
// nothing; only a new filter, or a whole new read of the list, resets. A
// subclass says which rows pass and turns a shown row into cells.
class FilteredListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override;

protected:
    // Follows `list` (which must outlive this model, or be replaced first).
    void follow(const RowListBase* list);
    // The filter changed: every row is judged again.
    void refilter();
    // The list position of table row `row`.
    int sourceRow(int row) const { return m_visible[size_t(row)]; }
    virtual bool passes(int sourceRow) const = 0;
    // Called before the rows are judged again from scratch (a new filter, a new read).
    virtual void prepareFilter() {}

private:
    void rebuild();
    int visiblePosition(int i) const;
    void shiftFrom(int first, int by);
    void onInserted(int first, int count);
    void onChanged(int i);
    void onAboutToRemove(int i);
    void onRemoved(int i);

    const RowListBase* m_list = nullptr;
    std::vector<int> m_visible;
    bool m_removing = false;
};

}  // namespace kavu
