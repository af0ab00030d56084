/*
 * Implements the two decision dialogs for a claim: approve with an amount, and reject with a
 * reason. Each builds its form in the constructor and checks its input when its button is pressed.
 * It then marks the button busy, disables Cancel and sends the decision to the claims notifier in
 * a detached coroutine. The coroutine holds the dialog through a QPointer, so a dialog destroyed
 * in the meantime is left alone. Otherwise it re-enables the buttons and then either shows the
 * failure and stays open, or accepts. Both dialogs override reject so that nothing can close them
 * while their busy button is set.
 */
#include "ui/claims/claim_decision_dialogs.h"

#include "core/app_state.h"
#include "core/claims/claim_validation.h"
#include "core/claims/claims_notifier.h"
#include "core/claims/claims_state.h"
#include "core/detach.h"
#include "core/error_text.h"
#include "core/format/formats.h"
#include "ui/components/amount_echo.h"
#include "ui/components/app_text_box.h"
#include "ui/components/busy_button.h"
#include "ui/components/detail_card.h"
#include "ui/components/form_field.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/metrics.h"

#include <QCoro/QCoroTask>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace kavu {

namespace {
const QColor kGreen(0x4CAF50);
const QColor kAmber(0xFFB74D);
const QColor kRed(0xEF5350);

// The red error line starts hidden. setError shows it only for a non-empty message, and
// errorMessage reads it only while it is visible.
QLabel* errorLine(QWidget* parent)
{
    auto* l = DetailCard::text(QString(), QStringLiteral("color: %1;").arg(kRed.name()), parent);
    l->setObjectName(QStringLiteral("decisionError"));
    l->setWordWrap(true);
    l->hide();
    return l;
}

// Stylesheet for a filled action button in the given colour, with a dimmed look while the button
// is disabled.
QString buttonColour(const QColor& c)
{
    return QStringLiteral("QPushButton { background: %1; color: white; border: none; "
                          "border-radius: 6px; padding: 8px 16px; font-weight: 600; }"
                          "QPushButton:disabled { background: rgba(255, 255, 255, 0.12); "
                          "color: rgba(255, 255, 255, 0.45); }")
        .arg(c.name());
}

// Cancel is not auto-default, so Enter in a text box reaches the dialog's default button. Because
// reject is virtual, its click runs the dialog's own reject override.
QPushButton* cancelButton(QDialog* dialog)
{
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setAccessibleName(cancel->text());
    cancel->setAutoDefault(false);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return cancel;
}
}  // namespace

// The processing user's name is read once here, so the decision records whoever was current when
// the dialog opened.
ApproveClaimDialog::ApproveClaimDialog(AppState& state, DecisionTarget claim, Form form,
                                       QWidget* parent)
    : QDialog(parent), m_state(state), m_claim(std::move(claim)),
      m_processedBy(state.currentUserNameProvider.get())
{
    const AppTheme theme = AppTheme::darkTheme();
    setObjectName(QStringLiteral("approveClaimDialog"));
    setWindowTitle(QStringLiteral("Approve Claim"));
    setMinimumWidth(400);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(metrics::kDialogMargins);
    col->setSpacing(10);
    col->addWidget(DetailCard::text(QStringLiteral("Approve Claim"),
                                    QStringLiteral("font-size: 18px; font-weight: 700;"), this));
    auto* ref = DetailCard::text(QStringLiteral("Claim: ") + m_claim.claimRef,
                                 QStringLiteral("font-weight: 700;"), this);
    ref->setObjectName(QStringLiteral("claimLine"));
    col->addWidget(ref);
    if (form == Form::Detail) {
        auto* type = DetailCard::text(
            QStringLiteral("Type: ") + m_claim.claimType + QStringLiteral(" \u00B7 Claimed: UGX ") +
                formatPlainAmount(m_claim.amountClaimed),
            QStringLiteral("color: %1;").arg(theme.mutedText.name()), this);
        type->setObjectName(QStringLiteral("typeLine"));
        col->addWidget(type);
    }
    m_amount = new AppTextBox(QStringLiteral("Enter approved amount"), false, {}, this);
    m_amount->setObjectName(QStringLiteral("approvedAmount"));
    // The box starts with the claimed amount, so pressing Approve without changes approves exactly
    // what was claimed.
    m_amount->setText(formatPlainAmount(m_claim.amountClaimed));
    col->addSpacing(6);
    col->addWidget(fieldLabel(QStringLiteral("Amount to Approve (UGX)"), m_amount, this));
    col->addWidget(m_amount);
    // An empty box approves the claimed amount; the line says so.
    AmountEcho::under(m_amount, [claimed = m_claim.amountClaimed](const QString& text) {
        return text.trimmed().isEmpty() ? std::optional<double>(claimed)
                                        : readApprovedAmountText(text);
    });
    // The amber warning is separate from the red error: it only informs and never blocks approval.
    m_warning = DetailCard::text(QString(), QStringLiteral("color: %1;").arg(kAmber.name()), this);
    m_warning->setObjectName(QStringLiteral("aboveClaimWarning"));
    m_warning->setWordWrap(true);
    m_warning->hide();
    col->addWidget(m_warning);
    if (form == Form::Detail) {
        auto* hint = DetailCard::text(
            QStringLiteral("You can approve a lower amount if applicable."),
            QStringLiteral("color: %1; font-size: 12px;").arg(theme.mutedText.lighter(120).name()),
            this);
        hint->setObjectName(QStringLiteral("approveHint"));
        col->addWidget(hint);
    }
    m_error = errorLine(this);
    col->addWidget(m_error);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = cancelButton(this);
    m_approve = new BusyButton(QStringLiteral("Approve"), this);
    m_approve->setObjectName(QStringLiteral("approve"));
    m_approve->setDefault(true);  // Enter in the amount approves
    m_approve->setStyleSheet(buttonColour(kGreen));
    connect(m_approve, &QPushButton::clicked, this, &ApproveClaimDialog::approve);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_approve);
    col->addSpacing(6);
    col->addLayout(buttons);
    // This is connected after the box was filled, so the prefilled text never triggers it, and the
    // hidden warning matches an amount equal to the claim.
    connect(m_amount, &QLineEdit::textChanged, this, &ApproveClaimDialog::updateWarning);
    QWidget::setTabOrder(m_amount, m_cancel);
    QWidget::setTabOrder(m_cancel, m_approve);
    m_amount->setFocus();
}

QString ApproveClaimDialog::errorMessage() const
{
    return m_error->isVisibleTo(this) ? m_error->text() : QString();
}

bool ApproveClaimDialog::warningShown() const
{
    return m_warning->isVisibleTo(this);
}

void ApproveClaimDialog::setError(const QString& message)
{
    m_error->setText(message);
    m_error->setVisible(!message.isEmpty());
}

void ApproveClaimDialog::updateWarning()
{
    // Starts from the claimed amount, so text that parseApprovedAmount refuses leaves the warning
    // hidden. For example, with 200000 claimed, 250000 shows the warning and 150000 hides it.
    double amount = m_claim.amountClaimed;
    try {
        amount = parseApprovedAmount(m_amount->text(), m_claim.amountClaimed);
    } catch (...) {
        // Refused when pressed; no warning for it meanwhile.
    }
    const bool above = amount > m_claim.amountClaimed;
    m_warning->setText(above ? QStringLiteral("\u26A0 This is more than the amount claimed (UGX ") +
                                   formatPlainAmount(m_claim.amountClaimed) + QStringLiteral(").")
                             : QString());
    m_warning->setVisible(above);
}

void ApproveClaimDialog::approve()
{
    // A second press while the request runs is ignored.
    if (m_approve->isBusy())
        return;
    double amount = 0;
    try {
        // Uses the same parsing as the warning, but here a thrown error becomes the red message
        // and nothing is sent.
        amount = parseApprovedAmount(m_amount->text(), m_claim.amountClaimed);
    } catch (...) {
        setError(errorText(std::current_exception()));
        return;
    }
    // Clears any earlier message. The busy state and the disabled Cancel then block both buttons,
    // and the reject override blocks Escape, until the coroutine ends.
    setError(QString());
    m_approve->setBusy(true);
    m_cancel->setEnabled(false);
    // The id, the name and the amount are copied into the coroutine's parameters, and the dialog
    // is reached only through the QPointer.
    auto task = [](QPointer<ApproveClaimDialog> self, ClaimsNotifier& notifier, qint64 id,
                   QString by, double amount) -> QCoro::Task<> {
        QString failure;
        try {
            auto approving = notifier.approveClaim(id, by, amount);
            co_await approving;
        } catch (...) {
            failure = errorText(std::current_exception());
        }
        // If the dialog was destroyed while the request ran, the result is dropped.
        if (!self)
            co_return;
        self->m_approve->setBusy(false);
        self->m_cancel->setEnabled(true);
        if (!failure.isEmpty()) {
            self->setError(failure);  // refused or failed: the dialog stays open
            co_return;
        }
        // Success closes the dialog as accepted. The claim detail screen reloads on finished
        // whatever the outcome.
        self->accept();
    }(QPointer<ApproveClaimDialog>(this), m_state.claims().claimsNotifier(), m_claim.id,
                                              m_processedBy, amount);
    // The task is handed to detach with a label, and approve returns before the decision is
    // written.
    detach(std::move(task), "Approving a claim");
}

// As in the approve dialog, the processing name is fixed when the dialog is built.
RejectClaimDialog::RejectClaimDialog(AppState& state, DecisionTarget claim, QWidget* parent)
    : QDialog(parent), m_state(state), m_claim(std::move(claim)),
      m_processedBy(state.currentUserNameProvider.get())
{
    setObjectName(QStringLiteral("rejectClaimDialog"));
    setWindowTitle(QStringLiteral("Reject Claim"));
    setMinimumWidth(420);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(metrics::kDialogMargins);
    col->setSpacing(10);
    col->addWidget(DetailCard::text(QStringLiteral("Reject Claim"),
                                    QStringLiteral("font-size: 18px; font-weight: 700;"), this));
    auto* ref = DetailCard::text(QStringLiteral("Claim: ") + m_claim.claimRef,
                                 QStringLiteral("font-weight: 700;"), this);
    ref->setObjectName(QStringLiteral("claimLine"));
    col->addWidget(ref);
    // The placeholder is only a hint: any text that is not blank is accepted as the reason.
    m_reason =
        new AppTextBox(QStringLiteral("e.g. Facility not empaneled, waiting period not cleared..."),
                       false, {}, this);
    m_reason->setObjectName(QStringLiteral("reason"));
    col->addSpacing(6);
    col->addWidget(fieldLabel(QStringLiteral("Reason for Rejection *"), m_reason, this));
    col->addWidget(m_reason);
    m_error = errorLine(this);
    col->addWidget(m_error);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = cancelButton(this);
    m_rejectButton = new BusyButton(QStringLiteral("Reject Claim"), this);
    m_rejectButton->setObjectName(QStringLiteral("rejectClaim"));
    m_rejectButton->setDefault(true);  // Enter in the reason rejects
    m_rejectButton->setStyleSheet(buttonColour(kRed));
    // The slot is reject_, because reject itself is the overridden close path that is guarded
    // while busy.
    connect(m_rejectButton, &QPushButton::clicked, this, &RejectClaimDialog::reject_);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_rejectButton);
    col->addSpacing(6);
    col->addLayout(buttons);
    QWidget::setTabOrder(m_reason, m_cancel);
    QWidget::setTabOrder(m_cancel, m_rejectButton);
    m_reason->setFocus();
}

QString RejectClaimDialog::errorMessage() const
{
    return m_error->isVisibleTo(this) ? m_error->text() : QString();
}

void RejectClaimDialog::setError(const QString& message)
{
    m_error->setText(message);
    m_error->setVisible(!message.isEmpty());
}

void RejectClaimDialog::reject_()
{
    if (m_rejectButton->isBusy())
        return;
    // Surrounding spaces are stripped both for the emptiness check and for the text that is sent,
    // so a reason of only spaces is refused with "Please enter a reason."
    const QString reason = m_reason->text().trimmed();
    if (reason.isEmpty()) {
        setError(QStringLiteral("Please enter a reason."));
        return;
    }
    setError(QString());
    // From here the flow matches approve: a busy button, a disabled Cancel, and a detached
    // coroutine that either shows the failure or accepts.
    m_rejectButton->setBusy(true);
    m_cancel->setEnabled(false);
    auto task = [](QPointer<RejectClaimDialog> self, ClaimsNotifier& notifier, qint64 id,
                   QString by, QString reason) -> QCoro::Task<> {
        QString failure;
        try {
            auto rejecting = notifier.rejectClaim(id, by, reason);
            co_await rejecting;
        } catch (...) {
            failure = errorText(std::current_exception());
        }
        // Leaves a destroyed dialog untouched.
        if (!self)
            co_return;
        self->m_rejectButton->setBusy(false);
        self->m_cancel->setEnabled(true);
        if (!failure.isEmpty()) {
            self->setError(failure);
            co_return;
        }
        self->accept();
    }(QPointer<RejectClaimDialog>(this), m_state.claims().claimsNotifier(), m_claim.id,
                                               m_processedBy, reason);
    detach(std::move(task), "Rejecting a claim");
}

void ApproveClaimDialog::reject()
{
    // While BusyButton::anyBusyIn reports a busy button in this dialog, Escape and Cancel do
    // nothing, so the dialog cannot close while its request runs.
    if (!BusyButton::anyBusyIn(this))
        QDialog::reject();
}

void RejectClaimDialog::reject()
{
    // Same guard as in the approve dialog.
    if (!BusyButton::anyBusyIn(this))
        QDialog::reject();
}

}  // namespace kavu
