#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

namespace kavu {

class AppState;
class AppTextBox;
class BusyButton;

// What a decision dialog needs of the claim it decides.
struct DecisionTarget {
    qint64 id = 0;
    QString claimRef;
    QString claimType;
    double amountClaimed = 0;
};

// "Approve Claim": the amount to approve, prefilled with the claimed amount.
// Text that does not read as a number approves the claimed amount; a negative
// or not finite amount is refused in the dialog. An amount above the claim is
// taken, with a warning line while it is typed. The decision is made by the
// claims controller, which refuses anyone but an administrator and a claim
// that is no longer pending; its refusal is shown and the dialog stays open.
class ApproveClaimDialog : public QDialog {
    Q_OBJECT
public:
    // Escape closes the dialog, except while it saves.
    void reject() override;
    // The claim detail screen's form also names the type and the claimed
    // amount and adds a hint; the list's form is the short one.
    enum class Form { List, Detail };

    ApproveClaimDialog(AppState& state, DecisionTarget claim, Form form, QWidget* parent = nullptr);

    QString errorMessage() const;
    bool warningShown() const;

private:
    void approve();
    void updateWarning();
    void setError(const QString& message);

    AppState& m_state;
    DecisionTarget m_claim;
    QString m_processedBy;
    AppTextBox* m_amount = nullptr;
    QLabel* m_warning = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_cancel = nullptr;
    BusyButton* m_approve = nullptr;
};

// "Reject Claim": a reason is required; it is sent without surrounding spaces.
class RejectClaimDialog : public QDialog {
    Q_OBJECT
public:
    // Escape closes the dialog, except while it saves.
    void reject() override;
    RejectClaimDialog(AppState& state, DecisionTarget claim, QWidget* parent = nullptr);

    QString errorMessage() const;

private:
    void reject_();
    void setError(const QString& message);

    AppState& m_state;
    DecisionTarget m_claim;
    QString m_processedBy;
    AppTextBox* m_reason = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_cancel = nullptr;
    BusyButton* m_rejectButton = nullptr;
};

}  // namespace kavu
