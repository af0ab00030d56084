#pragma once

#include "ui/components/list_table_view.h"

#include "core/database/records.h"
#include "ui/shell/routes.h"
#include <QRect>

#include <QWidget>

class QLabel;
class QMenu;
class QPushButton;

namespace kavu {

class FacilityNotifier;

class AppPageHeader;
class AppState;
class BodyStack;
class FacilitiesTableModel;
class FacilityDialog;
class ListTableView;

// "/facilities": the register of empaneled facilities. Everyone signed in sees
// it; an administrator also adds facilities, edits them and switches them
// between active and inactive (the controller refuses anyone else anyway).
class FacilitiesScreen : public QWidget {
    Q_OBJECT
public:
    // `notify` shows the bar after a facility is deactivated or reactivated.
    explicit FacilitiesScreen(AppState& state, Notify notify = {}, QWidget* parent = nullptr);

    FacilitiesTableModel* model() const { return m_model; }
    ListTableView* table() const { return m_table; }
    QPushButton* addButton() const { return m_add; }
    // "loading", "error", "table" or "empty".
    QString bodyState() const;
    QString errorText() const;
    // Where a row's buttons are drawn, in the table viewport's coordinates;
    // empty when the row has no buttons.
    QRect editButtonRect(int row) const;
    QRect toggleButtonRect(int row) const;

    // The dialog for a new facility (row < 0) or for a row's facility.
    FacilityDialog* openFacilityDialog(int row = -1);
    // Switches a row's facility to the opposite of what the row shows.
    void toggleRow(int row);
    // The row buttons as a menu, for the keyboard (the Menu key) and a right
    // click: "Edit" and "Deactivate" or "Reactivate". Null without the actions.
    QMenu* rowMenu(int row);

private:
    void updateBody();
    void updateRole();

    // Deactivates or reactivates `displayed` and says so with "Undo", which
    // does the same to the facility as it then stands.
    static void toggleAndOfferUndo(FacilityNotifier& notifier, Facility displayed, Notify notify);

    AppState& m_state;
    Notify m_notify;
    AppPageHeader* m_header = nullptr;
    QPushButton* m_add = nullptr;
    BodyStack* m_body = nullptr;
    ListTableView* m_table = nullptr;
    QLabel* m_empty = nullptr;
    FacilitiesTableModel* m_model = nullptr;
};

}  // namespace kavu
