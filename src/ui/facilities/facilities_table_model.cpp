/*
 * Presents the facility list as a flat table model. Rows come straight from the list, columns are
 * fixed by the Column enum, and the actions column is present only while setShowActions(true) is
 * in effect. setSource forwards the list's reset, insert, remove and change signals to the
 * matching model notifications, so views follow the list without copying its rows.
 */
#include "ui/facilities/facilities_table_model.h"

namespace kavu {

FacilitiesTableModel::FacilitiesTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void FacilitiesTableModel::setSource(const FacilityList* facilities)
{
    // Switching sources first breaks every connection to the old list, so its later signals cannot
    // reach this model. A null source leaves the model empty and unconnected.
    if (m_facilities)
        disconnect(m_facilities, nullptr, this, nullptr);
    beginResetModel();
    m_facilities = facilities;
    endResetModel();
    if (!m_facilities)
        return;
    // The list is unfiltered: its changes are the model's, one for one.
    connect(m_facilities, &RowListBase::aboutToReset, this, [this] { beginResetModel(); });
    connect(m_facilities, &RowListBase::wasReset, this, [this] { endResetModel(); });
    connect(m_facilities, &RowListBase::rowsAboutToBeInserted, this,
            [this](int first, int count) { beginInsertRows({}, first, first + count - 1); });
    connect(m_facilities, &RowListBase::rowsInserted, this, [this] { endInsertRows(); });
    connect(m_facilities, &RowListBase::rowAboutToBeRemoved, this,
            [this](int row) { beginRemoveRows({}, row, row); });
    connect(m_facilities, &RowListBase::rowRemoved, this, [this] { endRemoveRows(); });
    // A changed row is refreshed from column 0 through the last column present, which includes the
    // actions column only while it is shown.
    connect(m_facilities, &RowListBase::rowChanged, this,
            [this](int row) { Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1)); });
}

void FacilitiesTableModel::setShowActions(bool show)
{
    if (show == m_showActions)
        return;
    if (show) {
        // The flag changes between begin and end, so columnCount moves from 6 to 7 (ActionsCol is
        // 6) exactly as Qt expects.
        beginInsertColumns({}, ActionsCol, ActionsCol);
        m_showActions = true;
        endInsertColumns();
    } else {
        beginRemoveColumns({}, ActionsCol, ActionsCol);
        m_showActions = false;
        endRemoveColumns();
    }
}

int FacilitiesTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() || !m_facilities ? 0 : m_facilities->size();
}

int FacilitiesTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : (m_showActions ? ActionsCol + 1 : ActionsCol);
}

QVariant FacilitiesTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= columnCount())
        return {};
    // Indexed by Column. The actions column's heading is empty, and the columnCount check above
    // keeps it out of reach while that column is hidden.
    static const char* const headings[] = {"Code",  "Facility Name", "District", "Type",
                                           "Phone", "Status",        ""};
    return QString::fromLatin1(headings[section]);
}

QVariant FacilitiesTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    const Facility& f = facilityAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        switch (index.column()) {
        case CodeCol:
            return f.facilityCode;
        case NameCol:
            return f.name;
        case DistrictCol:
            return f.district;
        case TypeCol:
            return f.facilityType;
        case PhoneCol:
            // A missing phone shows as a dash in both the display text and the accessible text.
            return f.phone.value_or(QStringLiteral("\u2014"));
        case StatusCol:
            return f.isActive ? QStringLiteral("ACTIVE") : QStringLiteral("SUSPENDED");
        case ActionsCol:
            // The delegate paints the buttons, so the actions cell has no display text; screen
            // readers get the two button names instead.
            return role == Qt::AccessibleTextRole
                       ? QVariant(f.isActive ? QStringLiteral("Edit, Deactivate")
                                             : QStringLiteral("Edit, Reactivate"))
                       : QVariant();
        default:
            return {};
        }
    case ActiveRole:
        return f.isActive;
    case RowIdRole:
        return f.id;
    default:
        return {};
    }
}

}  // namespace kavu
