#pragma once

#include "core/contributions/contribution_queries.h"
#include "core/database/records.h"
#include "ui/components/print_preview.h"

#include "ui/components/form_dialog.h"

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QVBoxLayout;

namespace kavu {

class AppState;
class AppTextBox;
class BusyButton;
class ElidedLabel;
class DateField;
class ThinProgressBar;

// The receipt of a stored payment, as the print step needs it.
ReceiptInputs receiptInputsFor(const Contribution& payment, const Member& member);

// "Record Contribution Payment": look a member up by identifier, record one
// payment, and for a member whose cover has ended start the renewal first.
// The dialog owns its fields and its busy and error state.
class PaymentDialog : public FormDialog {
    Q_OBJECT
public:
    // Told once a payment is stored, just before the dialog closes.
    using Recorded = std::function<void(const InstalmentResult&, const Member&)>;

    PaymentDialog(AppState& state, Recorded recorded, QWidget* parent = nullptr);

    std::optional<Member> member() const { return m_member; }
    // Fills in the member ID and looks the member up, as Enter there does.
    void lookUpMember(const QString& memberId);
    QString amountText() const;

private:
    void buildMemberCard();
    void buildPaymentFields();
    void lookUp();
    void showMember();
    void startRenewal();
    void save();
    void setError(const QString& message);

    AppState& m_state;
    Recorded m_recorded;
    AppTextBox* m_memberId = nullptr;
    QWidget* m_card = nullptr;
    ElidedLabel* m_name = nullptr;
    QLabel* m_line = nullptr;
    QLabel* m_paid = nullptr;
    QLabel* m_balance = nullptr;
    ThinProgressBar* m_bar = nullptr;
    QLabel* m_note = nullptr;
    QPushButton* m_renew = nullptr;
    AppTextBox* m_amount = nullptr;
    QComboBox* m_method = nullptr;
    DateField* m_date = nullptr;
    AppTextBox* m_notes = nullptr;
    BusyButton* m_saveButton = nullptr;
    std::optional<Member> m_member;
    double m_balanceDue = 0;
};

}  // namespace kavu
