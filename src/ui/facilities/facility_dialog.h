#pragma once

#include "core/database/records.h"
#include "ui/components/form_dialog.h"

#include <optional>

class QComboBox;
class QLabel;

namespace kavu {

class AppState;
class AppTextBox;
class BusyButton;

// "Add New Facility" or "Edit Facility": the name, district, type, phone and
// address of one facility. The dialog owns its fields and its busy and error
// state; it closes once the facility is stored and stays open on a failure.
class FacilityDialog : public FormDialog {
    Q_OBJECT
public:
    // No facility: a new one is added.
    FacilityDialog(AppState& state, std::optional<Facility> facility, QWidget* parent = nullptr);

    bool isEditing() const { return m_facility.has_value(); }
    bool isSaving() const;

private:
    void buildFields();
    void buildButtons();
    void save();
    void setError(const QString& message);

    AppState& m_state;
    std::optional<Facility> m_facility;
    AppTextBox* m_name = nullptr;
    QComboBox* m_district = nullptr;
    QComboBox* m_type = nullptr;
    AppTextBox* m_phone = nullptr;
    AppTextBox* m_address = nullptr;
    BusyButton* m_saveButton = nullptr;
};

}  // namespace kavu
