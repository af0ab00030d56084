/*
 * Mirrors a RowListBase through m_visible, an ascending vector of the list positions that pass, so
 * table row r shows list row m_visible[r]. Resets rebuild the vector from scratch; single inserts,
 * changes and removals are mapped by visiblePosition, a binary search, into the matching row
 * insert, dataChanged or row remove. Removal spans two signals, so m_removing carries whether a
 * begin is open from onAboutToRemove to onRemoved.
 */
#include "ui/components/filtered_list_model.h"

#include "core/row_list.h"

#include <algorithm>

namespace kavu {

int FilteredListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_visible.size());
}

void FilteredListModel::follow(const RowListBase* list)
{
    // Drops every connection from the old list, so its signals stop reaching this model.
    if (m_list)
        disconnect(m_list, nullptr, this, nullptr);
    beginResetModel();
    m_list = list;
    rebuild();
    endResetModel();
    if (!m_list)
        return;
    // The list's reset is split in two, so views see the begin before the list's contents change.
    connect(m_list, &RowListBase::aboutToReset, this, [this] { beginResetModel(); });
    connect(m_list, &RowListBase::wasReset, this, [this] {
        rebuild();
        endResetModel();
    });
    connect(m_list, &RowListBase::rowsInserted, this, &FilteredListModel::onInserted);
    connect(m_list, &RowListBase::rowChanged, this, &FilteredListModel::onChanged);
    connect(m_list, &RowListBase::rowAboutToBeRemoved, this, &FilteredListModel::onAboutToRemove);
    connect(m_list, &RowListBase::rowRemoved, this, &FilteredListModel::onRemoved);
}

void FilteredListModel::refilter()
{
    beginResetModel();
    rebuild();
    endResetModel();
}

void FilteredListModel::rebuild()
{
    prepareFilter();
    m_visible.clear();
    if (!m_list)
        return;
    const int n = m_list->size();
    m_visible.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        if (passes(i))
            m_visible.push_back(i);
    }
}

int FilteredListModel::visiblePosition(int i) const
{
    // Index of the first shown position not below i: where i is, or where it would go. With
    // m_visible {1, 4, 7} and i 5 it gives 2.
    return int(std::lower_bound(m_visible.begin(), m_visible.end(), i) - m_visible.begin());
}

void FilteredListModel::shiftFrom(int first, int by)
{
    // Every shown position from `first` up moves by `by`; positions below `first` are untouched.
    for (auto it = m_visible.begin() + visiblePosition(first); it != m_visible.end(); ++it)
        *it += by;
}

void FilteredListModel::onInserted(int first, int count)
{
    // Rows already shown move down first, so the model stays consistent
    // while the view is told about the new ones.
    shiftFrom(first, count);
    // Example: shown {1, 4}, two rows inserted at 3; the shift gives {1, 6}, and if new row 4
    // passes it goes in at position 1, giving {1, 4, 6}.
    std::vector<int> added;
    for (int i = first; i < first + count; ++i) {
        if (passes(i))
            added.push_back(i);
    }
    if (added.empty())
        return;
    const int at = visiblePosition(first);
    beginInsertRows({}, at, at + int(added.size()) - 1);
    m_visible.insert(m_visible.begin() + at, added.begin(), added.end());
    endInsertRows();
}

void FilteredListModel::onChanged(int i)
{
    const int at = visiblePosition(i);
    // Shown only if the search lands on i itself; otherwise `at` is where i would be inserted.
    const bool shown = at < int(m_visible.size()) && m_visible[size_t(at)] == i;
    const bool passing = passes(i);
    if (shown && passing) {
        Q_EMIT dataChanged(index(at, 0), index(at, columnCount() - 1));
    } else if (shown) {
        beginRemoveRows({}, at, at);
        m_visible.erase(m_visible.begin() + at);
        endRemoveRows();
    } else if (passing) {
        beginInsertRows({}, at, at);
        m_visible.insert(m_visible.begin() + at, i);
        endInsertRows();
    }
}

void FilteredListModel::onAboutToRemove(int i)
{
    const int at = visiblePosition(i);
    m_removing = at < int(m_visible.size()) && m_visible[size_t(at)] == i;
    if (m_removing) {
        beginRemoveRows({}, at, at);
        // Erased now, but the remove ends only in onRemoved, after the list has dropped the row.
        m_visible.erase(m_visible.begin() + at);
    }
}

void FilteredListModel::onRemoved(int i)
{
    // Positions after the removed row move up by one; its own entry is already gone.
    shiftFrom(i + 1, -1);
    if (std::exchange(m_removing, false))
        endRemoveRows();
}

}  // namespace kavu
