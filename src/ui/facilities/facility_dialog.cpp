/*
 * Builds the add or edit dialog for one facility on top of FormDialog, with text boxes for name,
 * phone and address and drop-downs for district and type. When editing, the fields start from the
 * given facility. save validates the fields, marks the save button busy and runs the add or update
 * as a detached coroutine. That coroutine then clears the busy state and either shows the failure
 * in the error box or accepts the dialog.
 */
#include "ui/facilities/facility_dialog.h"

#include "core/app_error.h"
#include "core/app_state.h"
#include "core/detach.h"
#include "core/error_text.h"
#include "core/facilities/facilities_state.h"
#include "core/facilities/facility_notifier.h"
#include "core/facilities/facility_validation.h"
#include "core/members/member_vocabulary.h"
#include "ui/components/app_combo_box.h"
#include "ui/components/app_text_box.h"
#include "ui/components/busy_button.h"
#include "ui/components/info_bar.h"

#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace kavu {

namespace {
constexpr int kMaxWidth = 480;

// A drop-down of `items` showing `current`; a value outside the list (a row
// written elsewhere) is shown as one more entry, so that the dialog starts
// from what is stored. Clearing the choice falls back to `fallback`.
AppComboBox* dropDown(const QStringList& items, const QString& current, const QString& fallback,
                      QWidget* parent)
{
    auto* box = new AppComboBox(parent);
    box->addItems(items);
    // A stored value missing from the list is appended, so setCurrentText below can select it
    // instead of leaving the box on another item.
    if (!current.isEmpty() && !items.contains(current))
        box->addItem(current);
    box->setCurrentText(current.isEmpty() ? fallback : current);
    // Index -1 means nothing is selected; the box then returns to the fallback.
    QObject::connect(box, &QComboBox::currentIndexChanged, box, [box, fallback](int i) {
        if (i < 0)
            box->setCurrentText(fallback);
    });
    return box;
}
}  // namespace

// The title depends on whether a facility was given. The fields, the error line and the buttons
// are added in that order.
FacilityDialog::FacilityDialog(AppState& state, std::optional<Facility> facility, QWidget* parent)
    : FormDialog(facility ? QStringLiteral("Edit Facility") : QStringLiteral("Add New Facility"),
                 parent),
      m_state(state), m_facility(std::move(facility))
{
    setObjectName(QStringLiteral("facilityDialog"));
    setMaximumWidth(kMaxWidth);
    setMinimumWidth(420);
    buildFields();
    addErrorLine(QStringLiteral("facilityError"), ErrorLook::Box);
    buildButtons();
    m_name->setFocus();
}

void FacilityDialog::buildFields()
{
    m_name = new AppTextBox(QStringLiteral("e.g. Kabarole District Hospital"), false, {}, this);
    m_name->setObjectName(QStringLiteral("facilityName"));
    addField(QStringLiteral("Facility Name *"), m_name);

    // For a new facility the current value is empty, so the drop-downs start on kDefaultDistrict
    // and kDefaultFacilityType.
    m_district = dropDown(districts(), m_facility ? m_facility->district : QString(),
                          kDefaultDistrict, this);
    m_district->setObjectName(QStringLiteral("district"));
    m_type = dropDown(facilityTypes(), m_facility ? m_facility->facilityType : QString(),
                      kDefaultFacilityType, this);
    m_type->setObjectName(QStringLiteral("facilityType"));
    addFieldPair(QStringLiteral("District *"), m_district, QStringLiteral("Type *"), m_type);

    m_phone = new AppTextBox(QStringLiteral("07XX XXX XXX"), false, {}, this);
    m_phone->setObjectName(QStringLiteral("phone"));
    addField(QStringLiteral("Phone Number"), m_phone);
    m_address = new AppTextBox(QStringLiteral("Physical address"), false, {}, this);
    m_address->setObjectName(QStringLiteral("address"));
    addField(QStringLiteral("Address"), m_address);

    if (m_facility) {
        m_name->setText(m_facility->name);
        // An absent phone or address shows as an empty box.
        m_phone->setText(m_facility->phone.value_or(QString()));
        m_address->setText(m_facility->address.value_or(QString()));
    }
}

void FacilityDialog::buildButtons()
{
    QPushButton* cancel = makeCancelButton(this);
    m_saveButton = makeBusyButton(isEditing() ? QStringLiteral("Save Changes")
                                              : QStringLiteral("Add Facility"),
                                  QStringLiteral("saveFacility"), this);
    connect(m_saveButton, &QPushButton::clicked, this, &FacilityDialog::save);
    addButtons({cancel, m_saveButton});
    // Tab moves through the fields in form order, then to Cancel and Save.
    chainTabs({m_name, m_district, m_type, m_phone, m_address, cancel, m_saveButton});
}

bool FacilityDialog::isSaving() const
{
    return m_saveButton->isBusy();
}

void FacilityDialog::setError(const QString& message)
{
    showError(message);
    // Resizing lets the dialog grow for an error box and shrink back once the error is cleared.
    adjustSize();
}

void FacilityDialog::save()
{
    // A click while a save is still running is ignored.
    if (m_saveButton->isBusy())
        return;
    const FacilityDetails details{m_name->text(), m_district->currentText(), m_type->currentText(),
                                  m_phone->text(), m_address->text()};
    try {
        // A validation failure is shown in the dialog and stops the save before anything is sent.
        // When editing, the stored district is passed along with the details.
        validateFacilityDetails(details, m_facility ? m_facility->district : QString());
    } catch (const AppError& e) {
        setError(e.message());
        return;
    }
    // Any earlier error is cleared, and the button is marked busy before the task starts, so the
    // task's own setBusy(false) comes after it.
    setError(QString());
    m_saveButton->setBusy(true);
    // The dialog is passed as a QPointer so the task can tell, after the await, whether the dialog
    // was deleted meanwhile. The id is present only when editing, and it selects updateFacility
    // over addFacility.
    auto task = [](QPointer<FacilityDialog> self, FacilityNotifier& notifier,
                   std::optional<qint64> id,
                   FacilityDetails details) -> QCoro::Task<> {
        QString failure;
        try {
            if (id) {
                auto saving = notifier.updateFacility(*id, details);
                co_await saving;
            } else {
                auto adding = notifier.addFacility(details);
                co_await adding;
            }
        } catch (...) {
            failure = errorText(std::current_exception());
        }
        // If the dialog is gone, the result is dropped, and a failure shows nowhere.
        if (!self)
            co_return;
        self->m_saveButton->setBusy(false);
        if (!failure.isEmpty()) {
            self->setError(failure);  // the dialog stays open with its fields
            co_return;
        }
        // accept closes the dialog; FacilitiesScreen opens it with WA_DeleteOnClose, so it is then
        // deleted. The table updates from the list's own signals.
        self->accept();  // the table follows the register by itself
    }(QPointer<FacilityDialog>(this), m_state.facilities().facilityNotifier(),
                                            m_facility ? std::optional<qint64>(m_facility->id)
                                                       : std::nullopt,
                                            details);
    detach(std::move(task), "Saving a facility");
}

}  // namespace kavu
