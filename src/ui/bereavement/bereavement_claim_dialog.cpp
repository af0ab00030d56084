/*
 * Runs the bereavement claim form: a payout notice, a look-up of the deceased member by member
 * identifier, a date of death, an eligibility check and submission. The steps are chained. lookUp
 * sets m_member, check validates that member through the claims notifier and stores m_result, and
 * submit sends the claim only while that result is valid. updateButtons enforces this order by
 * enabling Check and Submit. Each step runs as a detached coroutine holding a QPointer to the
 * dialog, and m_generation lets a new look-up void a check still running. On success, the
 * Submitted callback receives the claim reference and the member, and the dialog is accepted.
 */
#include "ui/bereavement/bereavement_claim_dialog.h"

#include "core/app_state.h"
#include "core/claims/claim_rules.h"
#include "core/claims/claims_notifier.h"
#include "core/claims/claims_state.h"
#include "core/database/db_worker.h"
#include "core/detach.h"
#include "core/error_text.h"
#include "core/members/member_queries.h"
#include "ui/components/app_text_box.h"
#include "ui/components/busy_button.h"
#include "ui/components/date_field.h"
#include "ui/components/detail_card.h"
#include "ui/components/form_field.h"
#include "ui/components/result_panel.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/icons.h"

#include <QCoro/QCoroFuture>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace kavu {

namespace {
constexpr int kMaxWidth = 480;
const QColor kGreen(0x4CAF50);
const QColor kRed(0xEF5350);
}  // namespace

// m_openedAt is read once from the application clock. It supplies the default date of death and
// the time of day given to the submitted claim.
BereavementClaimDialog::BereavementClaimDialog(AppState& state, Submitted submitted,
                                               QWidget* parent)
    : FormDialog(QStringLiteral("New Bereavement Claim"), parent), m_state(state),
      m_submitted(std::move(submitted)), m_openedAt(state.clock()->now())
{
    setObjectName(QStringLiteral("bereavementClaimDialog"));
    setMaximumWidth(kMaxWidth);
    setMinimumWidth(440);
    buildNotice();
    // 2. The deceased member.
    m_memberId = new AppTextBox(QStringLiteral("KAVU-2026-XXXX"), false, {}, this);
    m_memberId->setObjectName(QStringLiteral("memberId"));
    QPushButton* lookUp = addLookUp(QStringLiteral("Deceased Member ID *"), m_memberId);
    // Both the button and Return in the identifier box start a look-up.
    connect(lookUp, &QPushButton::clicked, this, &BereavementClaimDialog::lookUp);
    connect(m_memberId, &QLineEdit::returnPressed, this, &BereavementClaimDialog::lookUp);
    keepEnter(m_memberId);
    buildMemberCard();
    // 4. The date of death.
    m_deathDate = new DateField(QString(), QStringLiteral("Date of Death"), this);
    m_deathDate->setObjectName(QStringLiteral("dateOfDeath"));
    m_deathDate->setDate(m_openedAt.date());
    // A date picked from the field's picker is written back into the field.
    connect(m_deathDate, &DateField::datePicked, this,
            [this](const QDate& d) { m_deathDate->setDate(d); });
    addField(QStringLiteral("Date of Death *"), m_deathDate);
    // 5. The check's result, 6. the error line.
    m_resultPanel = new ResultPanel(QStringLiteral("eligibilityResult"), this);
    column()->addWidget(m_resultPanel);
    addErrorLine(QStringLiteral("formError"));
    QPushButton* cancel = buildButtons();
    // The member is what the last look-up found: typing in the identifier box
    // changes nothing until the next look-up.
    chainTabs({m_memberId, lookUp, m_deathDate, cancel, m_check, m_submit});
    // Check and Submit both start disabled because no member has been found yet.
    updateButtons();
}

void BereavementClaimDialog::buildNotice()
{
    // 1. What is paid, and to whom.
    auto* notice = new QWidget(this);
    notice->setObjectName(QStringLiteral("payoutNotice"));
    notice->setAttribute(Qt::WA_StyledBackground);
    notice->setStyleSheet(QStringLiteral("#payoutNotice { background: rgba(239, 83, 80, 0.12); "
                                         "border: 1px solid rgba(239, 83, 80, 0.45); "
                                         "border-radius: 8px; }"));
    auto* noticeRow = new QHBoxLayout(notice);
    noticeRow->setContentsMargins(12, 10, 12, 10);
    auto* warnIcon = new QLabel(notice);
    warnIcon->setPixmap(icons::glyph(U'\u26A0', kRed, 18).pixmap(18, 18));
    noticeRow->addWidget(warnIcon, 0, Qt::AlignTop);
    auto* noticeText = DetailCard::text(
        QStringLiteral("Bereavement payout is UGX 500,000. Member must have been enrolled for at "
                       "least 6 months."),
        QStringLiteral("color: %1;").arg(AppTheme::darkTheme().lightText.name()), notice);
    noticeText->setWordWrap(true);
    noticeRow->addWidget(noticeText, 1);
    column()->addWidget(notice);
}

void BereavementClaimDialog::buildMemberCard()
{
    // 3. The member found, with the beneficiary who is paid.
    m_memberCard = new QWidget(this);
    m_memberCard->setObjectName(QStringLiteral("memberCard"));
    m_memberCard->setAttribute(Qt::WA_StyledBackground);
    m_memberCard->setStyleSheet(
        QStringLiteral("#memberCard { background: rgba(76, 175, 80, 0.12); border: 1px solid "
                       "rgba(76, 175, 80, 0.45); border-radius: 8px; }"));
    auto* cardCol = new QVBoxLayout(m_memberCard);
    cardCol->setContentsMargins(metrics::kBoxPadding);
    cardCol->setSpacing(metrics::kResultSpacing);
    const QString light = QStringLiteral("color: %1;").arg(AppTheme::darkTheme().lightText.name());
    m_name =
        DetailCard::text(QString(), light + QStringLiteral(" font-weight: 700;"), m_memberCard);
    m_name->setObjectName(QStringLiteral("memberName"));
    m_beneficiary = DetailCard::text(QString(), light, m_memberCard);
    m_beneficiary->setObjectName(QStringLiteral("beneficiaryLine"));
    m_phone = DetailCard::text(QString(), light, m_memberCard);
    m_phone->setObjectName(QStringLiteral("phoneLine"));
    auto* divider = new QFrame(m_memberCard);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: rgba(76, 175, 80, 0.45);"));
    auto* payout = DetailCard::text(
        QStringLiteral("Payout Amount: UGX 500,000"),
        QStringLiteral("color: %1; font-weight: 700;").arg(kGreen.name()), m_memberCard);
    cardCol->addWidget(m_name);
    cardCol->addWidget(m_beneficiary);
    cardCol->addWidget(m_phone);
    cardCol->addWidget(divider);
    cardCol->addWidget(payout);
    // The card stays hidden until a look-up finds a member; lookUp shows or hides it according to
    // the result.
    m_memberCard->hide();
    column()->addWidget(m_memberCard);
}

QPushButton* BereavementClaimDialog::buildButtons()
{
    QPushButton* cancel = makeCancelButton(this);
    m_check = new QPushButton(QStringLiteral("Check Eligibility"), this);
    m_check->setObjectName(QStringLiteral("checkEligibility"));
    m_check->setAccessibleName(m_check->text());
    // Auto-default is off, so Check does not become the dialog's default button when it takes
    // focus.
    m_check->setAutoDefault(false);
    connect(m_check, &QPushButton::clicked, this, &BereavementClaimDialog::check);
    m_submit = makeBusyButton(QStringLiteral("Submit Claim"), QStringLiteral("submitClaim"), this);
    connect(m_submit, &QPushButton::clicked, this, &BereavementClaimDialog::submit);
    addButtons({cancel, m_check, m_submit});
    return cancel;
}

void BereavementClaimDialog::setError(const QString& message)
{
    showError(message);
}

void BereavementClaimDialog::updateButtons()
{
    // Check needs a found member. Submit additionally needs a valid check result and is held off
    // while a submission is running.
    m_check->setEnabled(m_member.has_value());
    m_submit->setEnabled(!m_submit->isBusy() && m_member && m_result && m_result->isValid);
}

void BereavementClaimDialog::discardResult()
{
    ++m_generation;  // a check still running answers for a member no longer shown
    m_result.reset();
    // Hiding the panel and refreshing the buttons disables Submit until the member is checked
    // again.
    m_resultPanel->hide();
    updateButtons();
}

void BereavementClaimDialog::lookUp()
{
    // Leading and trailing spaces are trimmed, so they do not stop a match.
    const QString id = m_memberId->text().trimmed();
    // The old check is dropped at once, while the search runs; the old member stays set until the
    // search answers.
    discardResult();
    // The coroutine is a captureless lambda whose arguments are copied into its frame. Captures
    // would be lost when the temporary lambda object is destroyed after the first suspension.
    auto task = [](QPointer<BereavementClaimDialog> self, DbWorker& db,
                   QString id) -> QCoro::Task<> {
        std::optional<Member> found;
        QString failure;
        try {
            auto reading = db.run([id](AppDatabase& d) { return getMemberByMemberId(d, id); });
            found = co_await reading;
        } catch (...) {
            failure = errorText(std::current_exception());
        }
        if (!self)
            co_return;
        // A failed or empty search leaves m_member empty, which disables Check and Submit.
        self->m_member = found;
        // The result is discarded again after the await. A check started for the previous member
        // while the search ran carries an older generation, so its answer is dropped.
        self->discardResult();
        if (found) {
            const QString notSet = QStringLiteral("Not set");
            self->m_name->setText(found->fullName);
            // A missing name or phone reads "Not set"; a name A with relation B gives
            // "Beneficiary: A (B)".
            self->m_beneficiary->setText(
                QStringLiteral("Beneficiary: ") + found->beneficiaryName.value_or(notSet) +
                QStringLiteral(" (") + found->beneficiaryRelation.value_or(QString()) +
                QStringLiteral(")"));
            self->m_phone->setText(QStringLiteral("Phone: ") +
                                   found->beneficiaryPhone.value_or(notSet));
            self->setError(QString());
        } else {
            // An exception's text takes precedence, so a failed search is shown differently from a
            // plain "Member not found.".
            self->setError(failure.isEmpty() ? QStringLiteral("Member not found.") : failure);
        }
        self->m_memberCard->setVisible(found.has_value());
        self->adjustSize();
        // lookedUp is emitted after each completed look-up, found or not, as long as the dialog
        // still exists.
        Q_EMIT self->lookedUp();
    }(QPointer<BereavementClaimDialog>(this), m_state.databaseProvider(), id);
    detach(std::move(task), "Looking up a member");
}

void BereavementClaimDialog::check()
{
    if (!m_member)
        return;
    // The generation is copied now, and the answer is ignored if m_generation has moved on.
    // Example: a check starts at generation 3, then a new look-up bumps it to 4 at once and to 5
    // when it answers, so the result tagged 3 is dropped.
    const quint64 generation = m_generation;
    auto task = [](QPointer<BereavementClaimDialog> self, ClaimsNotifier& notifier, qint64 member,
                   quint64 generation) -> QCoro::Task<> {
        std::optional<ClaimValidationResult> result;
        QString failure;
        try {
            // Validation is asked for the bereavement type and the fixed kBereavementPayout, with
            // both optional arguments left empty.
            auto checking = notifier.validateClaim(member, ClaimType::Bereavement,
                                                   kBereavementPayout, std::nullopt, std::nullopt);
            result = co_await checking;
        } catch (...) {
            failure = errorText(std::current_exception());
        }
        if (!self || self->m_generation != generation)
            co_return;
        // No result means validation threw: the error line shows why, and checked is still
        // emitted.
        if (!result) {
            self->setError(failure);
            Q_EMIT self->checked();
            co_return;
        }
        self->m_result = result;
        QList<ResultPanel::Line> lines;
        // Each validation error becomes a bullet line in the failure colour; with an empty error
        // list only the heading is shown.
        for (const QString& e : result->errors)
            lines.append({QStringLiteral("\u2022 ") + e, StatusColours::Failure});
        self->m_resultPanel->showResult(
            result->isValid,
            result->isValid ? QStringLiteral("\u2713 Eligible for bereavement payout")
                            : QStringLiteral("\u2717 Not eligible"),
            lines);
        self->updateButtons();
        self->adjustSize();
        Q_EMIT self->checked();
    }(QPointer<BereavementClaimDialog>(this), m_state.claims().claimsNotifier(), m_member->id,
                                       generation);
    detach(std::move(task), "Checking bereavement eligibility");
}

void BereavementClaimDialog::submit()
{
    // Guards against a second click while submitting and against a member that has not passed a
    // check.
    if (m_submit->isBusy() || !m_member || !m_result || !m_result->isValid)
        return;
    m_submit->setBusy(true);
    // The date comes from the field, falling back to the day the dialog opened; the time always
    // comes from m_openedAt. Example: a death date of 3 March in a dialog opened at 14:05 is
    // submitted as 3 March, 14:05.
    const QDate day = m_deathDate->date().value_or(m_openedAt.date());
    // The member is passed by value, so a look-up made during submission changes neither what is
    // sent nor what the callback receives. by is the name of the user signed in when Submit was
    // clicked.
    auto task = [](QPointer<BereavementClaimDialog> self, ClaimsNotifier& notifier, Member member,
                   QDateTime died, QString by) -> QCoro::Task<> {
        QString ref;
        QString failure;
        try {
            auto submitting = notifier.submitClaim(ClaimType::Bereavement, member.id, died, by,
                                                   kBereavementPayout);
            ref = co_await submitting;
        } catch (...) {
            failure = errorText(std::current_exception());
        }
        if (!self)
            co_return;
        // Busy is cleared first so that a failed submission can be retried.
        self->m_submit->setBusy(false);
        if (!failure.isEmpty()) {
            self->setError(failure);
            self->updateButtons();
            co_return;
        }
        // The callback is optional; when set, it receives the reference returned by submitClaim
        // and the member that was submitted.
        if (self->m_submitted)
            self->m_submitted(ref, member);
        self->accept();
    }(QPointer<BereavementClaimDialog>(this), m_state.claims().claimsNotifier(), *m_member,
                                               QDateTime(day, m_openedAt.time()),
                                               m_state.currentUserNameProvider.get());
    detach(std::move(task), "Submitting a bereavement claim");
}

}  // namespace kavu
