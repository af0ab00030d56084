/*
 * Builds the payment dialog and runs its three asynchronous steps: looking a member up, starting a
 * renewal, and recording a payment. Each step runs in a coroutine that holds the dialog only
 * through a QPointer, so a result that returns after the dialog is destroyed is dropped. A
 * successful look-up fills m_member, and showMember then sets the balance due and prefills the
 * amount. save refuses to run until m_member is set. A renewal clears m_member and looks the
 * member up again, so the new year's balance replaces the old one. A stored payment goes to the
 * Recorded callback, and then the dialog accepts.
 */
#include "ui/contributions/payment_dialog.h"

#include "core/app_error.h"
#include "core/app_state.h"
#include "core/contributions/contribution_notifier.h"
#include "core/contributions/contribution_validation.h"
#include "core/contributions/contributions_state.h"
#include "core/contributions/renewal.h"
#include "core/database/db_worker.h"
#include "core/detach.h"
#include "core/error_text.h"
#include "core/format/formats.h"
#include "core/members/cover_lifecycle.h"
#include "core/members/member_queries.h"
#include "ui/components/amount_echo.h"
#include "ui/components/app_combo_box.h"
#include "ui/components/app_text_box.h"
#include "ui/components/busy_button.h"
#include "ui/components/date_field.h"
#include "ui/components/detail_card.h"
#include "ui/components/elided_label.h"
#include "ui/components/form_field.h"
#include "ui/components/info_bar.h"
#include "ui/components/thin_progress_bar.h"
#include "ui/theme/app_theme.h"

#include <QCoro/QCoroFuture>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace kavu {

namespace {
const QColor kGreen(0x4CAF50);
const QColor kAmber(0xFFB74D);
constexpr int kMaxWidth = 540;
}  // namespace

// Formats the amount and the three dates into display text here. All other fields are copied as
// stored, either from the payment or from the member's identifier, name and tier.
ReceiptInputs receiptInputsFor(const Contribution& payment, const Member& member)
{
    ReceiptInputs in;
    in.amount = formatUGX(payment.amount);
    in.coverFrom = formatDate(payment.coverFrom);
    in.coverTo = formatDate(payment.coverTo);
    in.datePaid = formatDate(payment.paidAt);
    in.memberId = member.memberId;
    in.memberName = member.fullName;
    in.paymentMethod = payment.paymentMethod;
    in.periodCovered = payment.periodCovered;
    in.receiptNumber = payment.receiptNumber;
    in.recordedBy = payment.recordedBy;
    in.tier = member.tier;
    return in;
}

// The form is laid out in the order the numbered comments follow: the identifier and its look-up
// button, the member card, the error band, the payment fields, then the buttons.
PaymentDialog::PaymentDialog(AppState& state, Recorded recorded, QWidget* parent)
    : FormDialog(QStringLiteral("Record Contribution Payment"), parent), m_state(state),
      m_recorded(std::move(recorded))
{
    setObjectName(QStringLiteral("paymentDialog"));
    setMaximumWidth(kMaxWidth);
    setMinimumWidth(460);
    // 1. The member, looked up by identifier.
    m_memberId = new AppTextBox(QStringLiteral("e.g. KAVU-2026-0001"), false, {}, this);
    m_memberId->setObjectName(QStringLiteral("memberId"));
    QPushButton* lookUp = addLookUp(QStringLiteral("Member ID *"), m_memberId);
    connect(lookUp, &QPushButton::clicked, this, &PaymentDialog::lookUp);
    // Enter in the identifier looks up; elsewhere nothing is saved by accident.
    connect(m_memberId, &QLineEdit::returnPressed, this, &PaymentDialog::lookUp);
    keepEnter(m_memberId);
    buildMemberCard();
    // 3. The error band.
    addErrorLine(QStringLiteral("paymentError"), ErrorLook::Box);
    buildPaymentFields();
    // 7. Buttons.
    QPushButton* cancel = makeCancelButton(this);
    m_saveButton =
        makeBusyButton(QStringLiteral("Save Payment"), QStringLiteral("savePayment"), this);
    connect(m_saveButton, &QPushButton::clicked, this, &PaymentDialog::save);
    addButtons({cancel, m_saveButton});
    // This must come after buildMemberCard and buildPaymentFields, because m_renew, m_amount,
    // m_method, m_date and m_notes stay null until those calls create them.
    chainTabs(
        {m_memberId, lookUp, m_renew, m_amount, m_method, m_date, m_notes, cancel, m_saveButton});
}

// The card's labels start empty and the card starts hidden. Only showMember fills them and shows
// the card.
void PaymentDialog::buildMemberCard()
{
    // 2. The member found: what is paid of the year, and a renewal when one is open.
    const AppTheme theme = AppTheme::darkTheme();
    m_card = new QWidget(this);
    m_card->setObjectName(QStringLiteral("memberCard"));
    m_card->setAttribute(Qt::WA_StyledBackground);
    m_card->setStyleSheet(
        QStringLiteral("#memberCard { background: rgba(76, 175, 80, 0.12); border: 1px "
                       "solid rgba(76, 175, 80, 0.45); border-radius: 8px; }"));
    auto* cardCol = new QVBoxLayout(m_card);
    cardCol->setContentsMargins(metrics::kBoxPadding);
    cardCol->setSpacing(6);
    const QString light = QStringLiteral("color: %1;").arg(theme.lightText.name());
    // A long name ends in "…" (whole in the tooltip) within the dialog's width.
    m_name = new ElidedLabel(QString(), m_card);
    m_name->setStyleSheet(light + QStringLiteral(" font-weight: 700; font-size: 15px;"));
    m_name->setObjectName(QStringLiteral("memberName"));
    m_line = DetailCard::text(
        QString(), QStringLiteral("color: %1; font-size: 12px;").arg(theme.mutedText.name()),
        m_card);
    m_line->setObjectName(QStringLiteral("memberLine"));
    cardCol->addWidget(m_name);
    cardCol->addWidget(m_line);
    auto* money = new QHBoxLayout;
    m_paid = DetailCard::text(QString(), light, m_card);
    m_paid->setObjectName(QStringLiteral("paidLine"));
    m_balance = DetailCard::text(QString(), QString(), m_card);
    m_balance->setObjectName(QStringLiteral("balanceLine"));
    money->addWidget(m_paid, 1);
    money->addWidget(m_balance);
    cardCol->addLayout(money);
    m_bar = new ThinProgressBar(m_card);
    cardCol->addWidget(m_bar);
    m_note = DetailCard::text(QString(), QStringLiteral("color: %1;").arg(kAmber.name()), m_card);
    m_note->setObjectName(QStringLiteral("coverNote"));
    m_note->setWordWrap(true);
    cardCol->addWidget(m_note);
    m_renew = new QPushButton(QStringLiteral("Start Renewal"), m_card);
    m_renew->setObjectName(QStringLiteral("startRenewal"));
    m_renew->setAccessibleName(m_renew->text());
    // Push buttons in a dialog are auto-default by default. Without this, Enter could press "Start
    // Renewal" and start a renewal by accident.
    m_renew->setAutoDefault(false);
    connect(m_renew, &QPushButton::clicked, this, &PaymentDialog::startRenewal);
    cardCol->addWidget(m_renew, 0, Qt::AlignLeft);
    m_card->hide();
    column()->addWidget(m_card);
}

void PaymentDialog::buildPaymentFields()
{
    // 4-6. Amount, method, date, notes.
    m_amount = new AppTextBox(QStringLiteral("Enter amount"), false, {}, this);
    m_amount->setObjectName(QStringLiteral("amount"));
    m_method = new AppComboBox(this);
    m_method->setObjectName(QStringLiteral("method"));
    m_method->addItems(paymentMethods());
    // Clearing the choice falls back to cash.
    connect(m_method, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (i < 0)
            m_method->setCurrentIndex(0);
    });
    addFieldPair(QStringLiteral("Amount Paying (UGX) *"), m_amount,
                 QStringLiteral("Payment Method *"), m_method);
    AmountEcho::under(m_amount, &readPaymentAmountText);
    m_date = new DateField(QString(), QStringLiteral("Date Paid"), this);
    m_date->setObjectName(QStringLiteral("datePaid"));
    // Today comes from the application clock, the same source save uses for the time of day. The
    // same date is also the latest one the field accepts.
    m_date->setDate(m_state.clock()->now().date());
    m_date->setMaximumDate(m_state.clock()->now().date());  // a payment is not recorded ahead
    addField(QStringLiteral("Date Paid *"), m_date);
    m_notes = new AppTextBox(QStringLiteral("Any additional notes..."), false, {}, this);
    m_notes->setObjectName(QStringLiteral("notes"));
    addField(QStringLiteral("Notes (optional)"), m_notes);
}

// The look-up is asynchronous, so focus moves to the amount before the member appears. The amount
// text is filled only once the look-up returns.
void PaymentDialog::lookUpMember(const QString& memberId)
{
    m_memberId->setText(memberId);
    lookUp();
    m_amount->setFocus();
}

QString PaymentDialog::amountText() const
{
    return m_amount->text();
}

// adjustSize makes the dialog grow or shrink with the error band. After a successful look-up, the
// message passed here is empty.
void PaymentDialog::setError(const QString& message)
{
    showError(message);
    adjustSize();
}

// Trims the identifier and reads the member on the database worker. A read that throws and a read
// that finds no one both leave `found` empty. The message is then the exception's text, or the
// not-found line when there is none. m_member is overwritten in either case, so save stays blocked
// until a later look-up succeeds.
void PaymentDialog::lookUp()
{
    const QString id = m_memberId->text().trimmed();
    // The lambda is called at once and takes its inputs as parameters, which are copied into the
    // coroutine frame. Captures would live in the temporary lambda object, which is gone once
    // lookUp returns.
    auto task = [](QPointer<PaymentDialog> self, DbWorker& db, QString id) -> QCoro::Task<> {
        std::optional<Member> found;
        QString failure;
        try {
            auto reading = db.run([id](AppDatabase& d) { return getMemberByMemberId(d, id); });
            found = co_await reading;
        } catch (...) {
            failure = errorText(std::current_exception());
        }
        // The dialog may have been closed while the read was pending. The QPointer is then null,
        // and nothing of the dialog is touched.
        if (!self)
            co_return;
        self->m_member = found;
        if (!found) {
            // A failed look-up forgets the member found before.
            self->m_card->hide();
            self->setError(
                failure.isEmpty()
                    ? QStringLiteral("Member not found. Check the member ID and try again.")
                    : failure);
            co_return;
        }
        self->showMember();
        self->setError(QString());
    }(QPointer<PaymentDialog>(this), m_state.databaseProvider(), id);
    detach(std::move(task), "Looking up a member");
}

// Precondition: m_member holds a member. Every card label, the renewal button and the amount field
// are refreshed from that member and the current clock.
void PaymentDialog::showMember()
{
    const Member& m = *m_member;
    const double annual = m.annualContribution;
    m_balanceDue = balanceDue(m.totalPaid, annual);
    m_name->setText(m.fullName);
    m_name->setAccessibleName(m.fullName);
    QString tier = m.tier;
    tier.replace(QLatin1Char('_'), QLatin1Char(' '));
    m_line->setText(m.memberId + QStringLiteral(" \u00B7 ") + m.district +
                    QStringLiteral(" \u00B7 ") + tier);
    m_paid->setText(QStringLiteral("Paid: ") + formatUGX(m.totalPaid) + QStringLiteral(" of ") +
                    formatUGX(annual));
    const bool owing = m_balanceDue > 0;
    m_balance->setText(owing ? QStringLiteral("Balance: ") + formatUGX(m_balanceDue)
                             : QStringLiteral("FULLY PAID"));
    m_balance->setStyleSheet(
        QStringLiteral("color: %1; font-weight: 700;").arg((owing ? kAmber : kGreen).name()));
    // This is the share of the year paid. For example, 100,000 paid of 200,000 gives 0.5. An
    // annual contribution of 0 gives 0.0, which avoids dividing by zero.
    m_bar->setValue(annual > 0 ? m.totalPaid / annual : 0.0, owing ? kAmber : kGreen);
    QString note;
    if (m.status == MemberStatus::Grace)
        note = QStringLiteral("Member is in grace period. Full payment will renew their cover.");
    else if (m.status == MemberStatus::Lapsed)
        note = QStringLiteral("Member cover has lapsed. Full payment will reinstate their cover.");
    // A member whose cover has ended is renewed first; the dialog says which year it starts.
    const std::optional<RenewalPlan> plan = renewalPlanFor(m, m_state.clock()->now());
    // For example, a member in grace with an open renewal gets two lines: the grace note, then the
    // renewal line. A member of any other status with no plan gets no text, and the label is
    // hidden.
    if (plan) {
        note += (note.isEmpty() ? QString() : QStringLiteral("\n")) +
                QStringLiteral("A renewal starts a new cover year: %1 to %2.")
                    .arg(formatDate(plan->coverStart), formatDate(plan->coverEnd));
    }
    m_note->setText(note);
    m_note->setVisible(!note.isEmpty());
    m_renew->setVisible(plan.has_value());
    // Re-enabled here because startRenewal disables the button. After a successful renewal, this
    // code is reached again through lookUp.
    m_renew->setEnabled(true);
    // Plain whole number, no separators: what the officer edits.
    m_amount->setText(QString::number(m_balanceDue, 'f', 0));
    m_card->show();
    adjustSize();
}

// Does nothing without a looked-up member. The button stays disabled while the renewal runs, so a
// second click cannot start a second one. On failure it is re-enabled and the error is shown. On
// success, lookUp reads the identifier box again and refreshes the card.
void PaymentDialog::startRenewal()
{
    if (!m_member)
        return;
    m_renew->setEnabled(false);
    // m_member->id is the member's row id, not the identifier typed into the box.
    auto task = [](QPointer<PaymentDialog> self, ContributionNotifier& notifier, qint64 rowId,
                   QString by) -> QCoro::Task<> {
        QString failure;
        try {
            auto renewing = notifier.renewCover(rowId, by);
            co_await renewing;
        } catch (...) {
            failure = errorText(std::current_exception());
        }
        if (!self)
            co_return;
        if (!failure.isEmpty()) {
            self->m_renew->setEnabled(true);
            self->setError(failure);
            co_return;
        }
        // Until the look-up below shows the new year, the old balance must not be saved against.
        self->m_member.reset();
        // The balance due is now what the new year still needs.
        self->lookUp();
    }(QPointer<PaymentDialog>(this), m_state.contributions().contributionNotifier(), m_member->id,
                               m_state.currentUserNameProvider.get());
    detach(std::move(task), "Starting a renewal");
}

// The checks run in order: a save already in flight, then no member, then the amount checked
// against the balance due. Each failed check shows a message and returns before any database work.
// Only AppError is caught from the amount check, and its message goes to the error band.
void PaymentDialog::save()
{
    if (m_saveButton->isBusy())
        return;
    if (!m_member) {
        setError(QStringLiteral("Look up a valid member first."));
        return;
    }
    double amount = 0;
    try {
        amount = validatePaymentAmount(m_amount->text(), m_balanceDue);
    } catch (const AppError& e) {
        setError(e.message());
        return;
    }
    const QString notes = m_notes->text().trimmed();
    // An empty date field falls back to today.
    const QDate day = m_date->date().value_or(m_state.clock()->now().date());
    // The payment date is the day chosen; the time of recording keeps payments of one day in order.
    const QDateTime paidAt(day, m_state.clock()->now().time());
    // The busy state is cleared only when the coroutine returns with the dialog still alive. The
    // isBusy check at the top stops a second click from recording the payment twice.
    m_saveButton->setBusy(true);
    // The member is passed by value, so later changes to m_member cannot alter the payment in
    // flight. Notes that are blank after trimming are sent as nullopt.
    auto task = [](QPointer<PaymentDialog> self, ContributionNotifier& notifier, Member member,
                   double amount, QDateTime paidAt, QString method, std::optional<QString> notes,
                   QString by) -> QCoro::Task<> {
        std::optional<InstalmentResult> result;
        QString failure;
        try {
            auto recording = notifier.recordPayment(member.id, amount, paidAt, method, notes, by);
            result = co_await recording;
        } catch (...) {
            failure = errorText(std::current_exception());
        }
        // If the dialog was destroyed first, the payment is still stored, but m_recorded is not
        // called.
        if (!self)
            co_return;
        self->m_saveButton->setBusy(false);
        if (!result) {
            self->setError(failure);  // the dialog stays open with all its fields
            co_return;
        }
        // The callback receives the result and the member as they were when Save was pressed.
        // accept then closes the dialog.
        if (self->m_recorded)
            self->m_recorded(*result, member);
        self->accept();
    }(QPointer<PaymentDialog>(this), m_state.contributions().contributionNotifier(), *m_member,
                               amount, paidAt, m_method->currentText(),
                               notes.isEmpty() ? std::nullopt : std::optional<QString>(notes),
                               m_state.currentUserNameProvider.get());
    detach(std::move(task), "Recording a payment");
}

}  // namespace kavu
