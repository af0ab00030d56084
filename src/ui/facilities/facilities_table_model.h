#pragma once

#include "core/facilities/facility_list.h"

#include <QAbstractTableModel>

namespace kavu {

// The facility register's rows, over the application's facility list, in
// table order. The last column holds the row buttons and is there only while
// the actions are shown (to administrators).
class FacilitiesTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { CodeCol, NameCol, DistrictCol, TypeCol, PhoneCol, StatusCol, ActionsCol };
    enum Role { ActiveRole = Qt::UserRole + 1, RowIdRole };

    explicit FacilitiesTableModel(QObject* parent = nullptr);

    // Follows `facilities` (which must outlive this model).
    void setSource(const FacilityList* facilities);
    void setShowActions(bool show);
    bool showsActions() const { return m_showActions; }

    const Facility& facilityAt(int row) const { return m_facilities->at(row); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    const FacilityList* m_facilities = nullptr;
    bool m_showActions = false;
};

}  // namespace kavu
