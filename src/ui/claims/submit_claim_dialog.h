#pragma once

#include "core/claims/claim_validation.h"
#include "core/database/records.h"

#include "ui/components/form_dialog.h"

#include <QDateTime>
#include <functional>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;

namespace kavu {

class AppState;
class AppTextBox;
class BusyButton;
class DateField;
class ResultPanel;

// "Submit New Claim": look a member up, choose the claim, validate it, then
// submit it. "Submit Claim" is enabled only while a passing result is held;
// changing what was validated (the member, the type, the amount, the
// diagnosis, the facility) discards the result, so what is submitted is what
// passed. The service date takes no part in validation and keeps it.
class SubmitClaimDialog : public FormDialog {
    Q_OBJECT
public:
    // Told once a claim is stored, just before the dialog closes.
    using Submitted = std::function<void(const QString& claimRef, const Member& member,
                                         const QString& claimType)>;

    SubmitClaimDialog(AppState& state, Submitted submitted, QWidget* parent = nullptr);

    std::optional<Member> member() const { return m_member; }
    std::optional<ClaimValidationResult> result() const { return m_result; }
    bool facilitiesLoaded() const { return m_facilitiesLoaded; }
    bool isValidating() const;

Q_SIGNALS:
    // A look-up or a validation has finished (tests wait for these).
    void lookedUp();
    void validated();

private:
    // The sections of the form, top to bottom.
    QPushButton* buildMemberLookUp();
    void buildClaimFields();
    QPushButton* buildButtons();
    void connectInputs();

    void loadFacilities();
    void lookUp();
    void validate();
    void submit();
    void discardResult();
    void showResult();
    void updateButtons();
    void setError(const QString& message);
    bool isBereavement() const;
    std::optional<qint64> chosenFacility() const;

    AppState& m_state;
    Submitted m_submitted;
    AppTextBox* m_memberId = nullptr;
    QLabel* m_memberBox = nullptr;
    QComboBox* m_type = nullptr;
    AppTextBox* m_amount = nullptr;
    QWidget* m_medical = nullptr;  // diagnosis and facility
    QComboBox* m_diagnosis = nullptr;
    QComboBox* m_facility = nullptr;
    DateField* m_serviceDate = nullptr;
    ResultPanel* m_resultPanel = nullptr;
    BusyButton* m_validate = nullptr;
    BusyButton* m_submit = nullptr;
    std::optional<Member> m_member;
    std::optional<ClaimValidationResult> m_result;
    std::vector<Facility> m_facilities;
    bool m_facilitiesLoaded = false;
    quint64 m_generation = 0;  // advanced by every change that discards the result
    QDateTime m_openedAt;
};

}  // namespace kavu
