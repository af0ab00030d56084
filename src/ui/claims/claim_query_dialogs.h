#pragma once

#include "ui/claims/claim_decision_dialogs.h"
#include "ui/components/form_dialog.h"

#include <optional>

class QComboBox;
class QLabel;

namespace kavu {

class AppState;
class AppTextBox;
class BusyButton;

// "Query Claim": an administrator's question about a pending claim, required.
// The claims controller refuses anyone else and a claim that is no longer
// pending; its refusal shows and the dialog stays open.
class QueryClaimDialog : public FormDialog {
    Q_OBJECT
public:
    QueryClaimDialog(AppState& state, DecisionTarget claim, QWidget* parent = nullptr);

private:
    void send();

    AppState& m_state;
    DecisionTarget m_claim;
    QString m_queriedBy;
    AppTextBox* m_question = nullptr;
    BusyButton* m_send = nullptr;
};

// "Answer Query": the answer, required, and optionally a corrected claimed
// amount and diagnosis, checked as a submission checks them. A bereavement
// claim's amount is fixed and it has no diagnosis, so it offers the answer
// only.
class AnswerQueryDialog : public FormDialog {
    Q_OBJECT
public:
    AnswerQueryDialog(AppState& state, DecisionTarget claim, std::optional<QString> diagnosis,
                      QString question, QWidget* parent = nullptr);

    // The warning shown under the amount while it is typed, or empty.
    QString warningText() const;

private:
    void send();
    void updateWarning();

    AppState& m_state;
    DecisionTarget m_claim;
    QString m_answeredBy;
    AppTextBox* m_answer = nullptr;
    AppTextBox* m_amount = nullptr;
    QComboBox* m_diagnosis = nullptr;
    QLabel* m_warning = nullptr;
    BusyButton* m_send = nullptr;
};

}  // namespace kavu
