#pragma once

#include "core/claims/claim_validation.h"
#include "core/database/records.h"

#include "ui/components/form_dialog.h"
#include <QDateTime>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace kavu {

class AppState;
class AppTextBox;
class BusyButton;
class DateField;
class ResultPanel;

// "New Bereavement Claim": look the deceased member up, check the member's
// eligibility for the fixed payout, then submit. "Submit Claim" is enabled only
// while a passing check is held; a new look-up, or editing the identifier,
// discards it. The date of death takes no part in the check and keeps it.
class BereavementClaimDialog : public FormDialog {
    Q_OBJECT
public:
    using Submitted = std::function<void(const QString& claimRef, const Member& member)>;

    BereavementClaimDialog(AppState& state, Submitted submitted, QWidget* parent = nullptr);

    std::optional<Member> member() const { return m_member; }
    std::optional<ClaimValidationResult> result() const { return m_result; }

Q_SIGNALS:
    void lookedUp();
    void checked();

private:
    // The sections of the form, top to bottom.
    void buildNotice();
    void buildMemberCard();
    QPushButton* buildButtons();

    void lookUp();
    void check();
    void submit();
    void discardResult();
    void updateButtons();
    void setError(const QString& message);

    AppState& m_state;
    Submitted m_submitted;
    AppTextBox* m_memberId = nullptr;
    QWidget* m_memberCard = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_beneficiary = nullptr;
    QLabel* m_phone = nullptr;
    DateField* m_deathDate = nullptr;
    ResultPanel* m_resultPanel = nullptr;
    QPushButton* m_check = nullptr;
    BusyButton* m_submit = nullptr;
    std::optional<Member> m_member;
    std::optional<ClaimValidationResult> m_result;
    quint64 m_generation = 0;
    QDateTime m_openedAt;
};

}  // namespace kavu
