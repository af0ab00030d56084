/*
 * Two form dialogs for the question-and-answer exchange on a claim. QueryClaimDialog sends a
 * question, and AnswerQueryDialog sends a reply that may also correct the amount or the diagnosis.
 * Each dialog records the signed-in user's name when it opens and checks its input on the spot. It
 * then passes a lambda that calls the claims notifier to FormDialog::submit, with a busy button
 * that blocks repeat sends. While the corrected amount is typed, the answer dialog re-runs the
 * correction check and shows its first warning.
 */
#include "ui/claims/claim_query_dialogs.h"

#include "core/app_error.h"
#include "core/app_state.h"
#include "core/claims/claim_rules.h"
#include "core/claims/claim_validation.h"
#include "core/claims/claims_notifier.h"
#include "core/claims/claims_state.h"
#include "core/format/formats.h"
#include "ui/components/amount_echo.h"
#include "ui/components/app_combo_box.h"
#include "ui/components/app_text_box.h"
#include "ui/components/busy_button.h"
#include "ui/components/detail_card.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kavu {

namespace {
const QColor kAmber(0xFFB74D);
const QString kNoChange = QStringLiteral("No change");

// The heading line of both dialogs, in the form "Claim: <ref> (<type>, <amount formatted as
// UGX>)".
QLabel* claimLine(const DecisionTarget& claim, QWidget* parent)
{
    auto* line = DetailCard::text(
        QStringLiteral("Claim: ") + claim.claimRef + QStringLiteral(" (") + claim.claimType +
            QStringLiteral(", ") + formatUGX(claim.amountClaimed) + QStringLiteral(")"),
        QStringLiteral("font-weight: 700;"), parent);
    line->setObjectName(QStringLiteral("claimLine"));
    return line;
}
}  // namespace

QueryClaimDialog::QueryClaimDialog(AppState& state, DecisionTarget claim, QWidget* parent)
    : FormDialog(QStringLiteral("Query Claim"), parent), m_state(state), m_claim(std::move(claim)),
      m_queriedBy(state.currentUserNameProvider.get())
{
    setObjectName(QStringLiteral("queryClaimDialog"));
    setMinimumWidth(440);
    column()->addWidget(claimLine(m_claim, this));
    auto* hint = DetailCard::text(
        QStringLiteral("The claim waits as QUERIED until an officer answers; it is not decided."),
        QStringLiteral("color: rgba(255, 255, 255, 0.6);"), this);
    hint->setWordWrap(true);
    column()->addWidget(hint);
    m_question = new AppTextBox(QStringLiteral("e.g. Please attach the lab report for the test"),
                                false, {}, this);
    m_question->setObjectName(QStringLiteral("question"));
    addField(QStringLiteral("Question *"), m_question);
    addErrorLine(QStringLiteral("queryError"));
    QPushButton* cancel = makeCancelButton(this);
    m_send = makeBusyButton(QStringLiteral("Send Query"), QStringLiteral("sendQuery"), this);
    connect(m_send, &QPushButton::clicked, this, &QueryClaimDialog::send);
    addButtons({cancel, m_send});
    chainTabs({m_question, cancel, m_send});
    m_question->setFocus();
}

void QueryClaimDialog::send()
{
    // A click that arrives while a send is still running returns without sending a second time.
    if (m_send->isBusy())
        return;
    // Trimming makes a question of only spaces count as empty.
    const QString question = m_question->text().trimmed();
    if (question.isEmpty()) {
        showError(QStringLiteral("Please enter a question."));
        return;
    }
    // The notifier is captured by reference, while the id, name and question are captured by
    // value. The call therefore uses the values as they stood at the click, and the notifier must
    // outlive the submit.
    submit(
        m_send,
        [&notifier = m_state.claims().claimsNotifier(), id = m_claim.id, by = m_queriedBy,
         question]() { return notifier.queryClaim(id, by, question); },
        "Querying a claim");
}

AnswerQueryDialog::AnswerQueryDialog(AppState& state, DecisionTarget claim,
                                     std::optional<QString> diagnosis, QString question,
                                     QWidget* parent)
    : FormDialog(QStringLiteral("Answer Query"), parent), m_state(state), m_claim(std::move(claim)),
      m_answeredBy(state.currentUserNameProvider.get())
{
    setObjectName(QStringLiteral("answerQueryDialog"));
    setMinimumWidth(460);
    column()->addWidget(claimLine(m_claim, this));
    // With no question text, no question line is shown.
    if (!question.isEmpty()) {
        auto* asked = DetailCard::text(QStringLiteral("Question: ") + question,
                                       QStringLiteral("color: %1;").arg(kAmber.name()), this);
        asked->setObjectName(QStringLiteral("questionLine"));
        asked->setWordWrap(true);
        column()->addWidget(asked);
    }
    m_answer = new AppTextBox(QStringLiteral("e.g. Lab report received from the facility"), false,
                              {}, this);
    m_answer->setObjectName(QStringLiteral("answer"));
    addField(QStringLiteral("Answer *"), m_answer);
    // The tab order grows as fields are added. A bereavement claim tabs only through answer,
    // cancel and send.
    QList<QWidget*> tabs{m_answer};
    // A bereavement pays a fixed amount and names no diagnosis.
    if (m_claim.claimType != ClaimType::Bereavement) {
        // Every edit re-runs updateWarning. Leaving the box empty keeps the amount shown in the
        // placeholder, because send then sets no amount.
        m_amount = new AppTextBox(
            QStringLiteral("Leave empty to keep ") + formatUGX(m_claim.amountClaimed), false,
            [this](const QString&) { updateWarning(); }, this);
        m_amount->setObjectName(QStringLiteral("correctedAmount"));
        addField(QStringLiteral("Corrected Amount (UGX)"), m_amount);
        AmountEcho::under(m_amount, &readClaimAmountText);
        m_warning =
            DetailCard::text(QString(), QStringLiteral("color: %1;").arg(kAmber.name()), this);
        m_warning->setObjectName(QStringLiteral("amountWarning"));
        m_warning->setWordWrap(true);
        m_warning->hide();
        column()->addWidget(m_warning);
        m_diagnosis = new AppComboBox(this);
        m_diagnosis->setObjectName(QStringLiteral("correctedDiagnosis"));
        // Index 0 is the "No change" entry, with the current diagnosis in parentheses when there
        // is one. Send treats index 0 as no diagnosis correction, so the covered condition names
        // start at index 1.
        m_diagnosis->addItem(
            kNoChange +
            (diagnosis ? QStringLiteral(" (") + *diagnosis + QStringLiteral(")") : QString()));
        m_diagnosis->addItems(coveredConditionNames());
        addField(QStringLiteral("Corrected Diagnosis"), m_diagnosis);
        tabs << m_amount << m_diagnosis;
    }
    addErrorLine(QStringLiteral("answerError"));
    QPushButton* cancel = makeCancelButton(this);
    m_send = makeBusyButton(QStringLiteral("Send Answer"), QStringLiteral("sendAnswer"), this);
    connect(m_send, &QPushButton::clicked, this, &AnswerQueryDialog::send);
    addButtons({cancel, m_send});
    tabs << cancel << m_send;
    chainTabs(tabs);
    m_answer->setFocus();
}

QString AnswerQueryDialog::warningText() const
{
    // Empty when the warning is hidden, and also in the bereavement form, where no warning label
    // exists.
    return m_warning && m_warning->isVisibleTo(this) ? m_warning->text() : QString();
}

void AnswerQueryDialog::updateWarning()
{
    // The warning label, amount box and diagnosis list exist only for non-bereavement claims.
    if (!m_warning)
        return;
    QString warning;
    try {
        const QString text = m_amount->text().trimmed();
        if (!text.isEmpty()) {
            const ClaimValidationResult checked =
                checkClaimCorrection(m_claim.claimType, {parseClaimAmount(text), std::nullopt});
            // Only a correction that passes the check shows a warning, and only its first one;
            // errors are left for send.
            if (checked.isValid && !checked.warnings.isEmpty())
                warning = checked.warnings.first();
        }
    } catch (const AppError&) {
        // Not a finite number: the error shows when the answer is sent.
    }
    m_warning->setText(warning);
    // Hidden while empty, so no blank line takes space in the form.
    m_warning->setVisible(!warning.isEmpty());
}

void AnswerQueryDialog::send()
{
    if (m_send->isBusy())
        return;
    const QString answer = m_answer->text().trimmed();
    if (answer.isEmpty()) {
        showError(QStringLiteral("Please enter an answer."));
        return;
    }
    ClaimCorrection correction;
    try {
        // With no amount box, or an empty one, the amount stays unset in the correction.
        if (m_amount && !m_amount->text().trimmed().isEmpty())
            correction.amountClaimed = parseClaimAmount(m_amount->text());
        if (m_diagnosis && m_diagnosis->currentIndex() > 0)
            correction.diagnosis = m_diagnosis->currentText();
        // The check runs even when nothing is corrected. Only its first error is shown.
        const ClaimValidationResult checked = checkClaimCorrection(m_claim.claimType, correction);
        if (!checked.isValid) {
            showError(checked.errors.first());
            return;
        }
    } catch (const AppError& e) {
        // A failed amount parse lands here, so its message becomes the form error and nothing is
        // sent.
        showError(e.message());
        return;
    }
    // The correction is captured by value along with the answer, so later edits in the form cannot
    // change what is sent.
    submit(
        m_send,
        [&notifier = m_state.claims().claimsNotifier(), id = m_claim.id, by = m_answeredBy, answer,
         correction]() { return notifier.answerClaimQuery(id, by, answer, correction); },
        "Answering a claim query");
}

}  // namespace kavu
