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
#include "ui/components/detail_card.h"
#include "ui/components/form_field.h"
#include "ui/components/info_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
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
    if (!current.isEmpty() && !items.contains(current))
        box->addItem(current);
    box->setCurrentText(current.isEmpty() ? fallback : current);
    QObject::connect(box, &QComboBox::currentIndexChanged, box, [box, fallback](int i) {
        if (i < 0)
            box->setCurrentText(fallback);
    });
    return box;
}
}  // namespace

FacilityDialog::FacilityDialog(AppState& state, std::optional<Facility> facility, QWidget* parent)
    : QDialog(parent), m_state(state), m_facility(std::move(facility))
{
    const QString title =
        isEditing() ? QStringLiteral("Edit Facility") : QStringLiteral("Add New Facility");
    setObjectName(QStringLiteral("facilityDialog"));
    setWindowTitle(title);
    setMaximumWidth(kMaxWidth);
    setMinimumWidth(420);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(24, 20, 24, 20);
    col->setSpacing(12);
    auto* heading =
        DetailCard::text(title, QStringLiteral("font-size: 18px; font-weight: 700;"), this);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    col->addWidget(heading);

    m_name = new AppTextBox(QStringLiteral("e.g. Kabarole District Hospital"), false, {}, this);
    m_name->setObjectName(QStringLiteral("facilityName"));
    col->addWidget(formField(QStringLiteral("Facility Name *"), m_name, this));

    m_district = dropDown(districts(), m_facility ? m_facility->district : QString(),
                          kDefaultDistrict, this);
    m_district->setObjectName(QStringLiteral("district"));
    m_type = dropDown(facilityTypes(), m_facility ? m_facility->facilityType : QString(),
                      kDefaultFacilityType, this);
    m_type->setObjectName(QStringLiteral("facilityType"));
    auto* pair = new QHBoxLayout;
    pair->setSpacing(12);
    pair->addWidget(formField(QStringLiteral("District *"), m_district, this), 1);
    pair->addWidget(formField(QStringLiteral("Type *"), m_type, this), 1);
    col->addLayout(pair);

    m_phone = new AppTextBox(QStringLiteral("07XX XXX XXX"), false, {}, this);
    m_phone->setObjectName(QStringLiteral("phone"));
    col->addWidget(formField(QStringLiteral("Phone Number"), m_phone, this));
    m_address = new AppTextBox(QStringLiteral("Physical address"), false, {}, this);
    m_address->setObjectName(QStringLiteral("address"));
    col->addWidget(formField(QStringLiteral("Address"), m_address, this));

    m_error = new InfoBar(this);
    m_error->setObjectName(QStringLiteral("facilityError"));
    col->addWidget(m_error);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setAccessibleName(cancel->text());
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_saveButton = new BusyButton(
        isEditing() ? QStringLiteral("Save Changes") : QStringLiteral("Add Facility"), this);
    m_saveButton->setObjectName(QStringLiteral("saveFacility"));
    m_saveButton->setProperty("primary", true);
    m_saveButton->setAccessibleName(m_saveButton->text());
    m_saveButton->setAutoDefault(false);
    connect(m_saveButton, &QPushButton::clicked, this, &FacilityDialog::save);
    buttons->addWidget(cancel);
    buttons->addWidget(m_saveButton);
    col->addLayout(buttons);

    if (m_facility) {
        m_name->setText(m_facility->name);
        m_phone->setText(m_facility->phone.value_or(QString()));
        m_address->setText(m_facility->address.value_or(QString()));
    }
    const QList<QWidget*> order = {m_name,    m_district, m_type,      m_phone,
                                   m_address, cancel,     m_saveButton};
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
    m_name->setFocus();
}

QString FacilityDialog::errorMessage() const
{
    return m_error->isVisibleTo(this) ? m_error->message() : QString();
}

bool FacilityDialog::isSaving() const
{
    return m_saveButton->isBusy();
}

void FacilityDialog::setError(const QString& message)
{
    if (message.isEmpty())
        m_error->hide();
    else
        m_error->show(QString(), message, InfoBar::Severity::Error);
    adjustSize();
}

void FacilityDialog::save()
{
    if (m_saveButton->isBusy())
        return;
    const FacilityDetails details{m_name->text(), m_district->currentText(), m_type->currentText(),
                                  m_phone->text(), m_address->text()};
    try {
        validateFacilityDetails(details, m_facility ? m_facility->district : QString());
    } catch (const AppError& e) {
        setError(e.message());
        return;
    }
    setError(QString());
    m_saveButton->setBusy(true);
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
        if (!self)
            co_return;
        self->m_saveButton->setBusy(false);
        if (!failure.isEmpty()) {
            self->setError(failure);  // the dialog stays open with its fields
            co_return;
        }
        self->accept();  // the table follows the register by itself
    }(QPointer<FacilityDialog>(this), m_state.facilities().facilityNotifier(),
                                            m_facility ? std::optional<qint64>(m_facility->id)
                                                       : std::nullopt,
                                            details);
    detach(std::move(task), "Saving a facility");
}

}  // namespace kavu
