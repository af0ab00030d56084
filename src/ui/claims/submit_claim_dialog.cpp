/*
 * Builds the claim form in a scrolled dialog: the member look-up, the type and amount, the
 * diagnosis and facility (hidden for bereavement), the service date, a result panel, an error line
 * and the buttons. Facility loading, look-up, validation and submission each run as a detached
 * coroutine. Each coroutine holds the dialog through a QPointer and touches nothing if the dialog
 * is gone when the awaited work returns. Only a held, passing validation result enables Submit.
 * discardResult drops that result and advances m_generation, so a validation still running for
 * older inputs is ignored when it returns. On success, submit calls the Submitted callback and
 * then accepts.
 */
#include "ui/claims/submit_claim_dialog.h"

#include "core/app_state.h"
#include "core/claims/claim_rules.h"
#include "core/claims/claims_notifier.h"
#include "core/claims/claims_state.h"
#include "core/database/db_worker.h"
#include "core/detach.h"
#include "core/error_text.h"
#include "core/facilities/facility_queries.h"
#include "core/members/member_queries.h"
#include "ui/components/amount_echo.h"
#include "ui/components/app_combo_box.h"
#include "ui/components/app_text_box.h"
#include "ui/components/busy_button.h"
#include "ui/components/date_field.h"
#include "ui/components/detail_card.h"
#include "ui/components/form_field.h"
#include "ui/components/result_panel.h"
#include "ui/theme/app_theme.h"

#include <QCoro/QCoroFuture>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace kavu {

namespace {
// Paired with the minimum of 500 set in the constructor, the dialog's width can vary by only 60
// pixels.
constexpr int kMaxWidth = 560;

// The member found: a box of text tinted with `colour`.
QLabel* tintedNote(const QString& text, const QColor& colour, QWidget* parent)
{
    // The colour is given to cssRgba with 0.12 for the background and 0.45 for the border. The
    // text always takes the dark theme's light colour, whatever `colour` is.
    auto* l = DetailCard::text(
        text,
        QStringLiteral("QLabel { background: %1; border: 1px solid %2; border-radius: 8px; "
                       "padding: 10px 12px; color: %3; }")
            .arg(cssRgba(colour, 0.12), cssRgba(colour, 0.45),
                 AppTheme::darkTheme().lightText.name()),
        parent);
    l->setWordWrap(true);
    return l;
}
}  // namespace

// m_openedAt is read once from the state's clock. It is the default service day, and it supplies
// the time of day sent with every claim from this dialog.
SubmitClaimDialog::SubmitClaimDialog(AppState& state, Submitted submitted, QWidget* parent)
    : FormDialog(QStringLiteral("Submit New Claim"), parent, metrics::kDialogSpacing,
                 Frame::Scrolled),
      m_state(state), m_submitted(std::move(submitted)), m_openedAt(state.clock()->now())
{
    setObjectName(QStringLiteral("submitClaimDialog"));
    setMaximumWidth(kMaxWidth);
    setMinimumWidth(500);
    // Each builder appends to column() in turn, so the order of these calls is the order of the
    // sections on screen.
    QPushButton* lookUp = buildMemberLookUp();
    buildClaimFields();
    // 5. The validation result, 6. the error line.
    m_resultPanel = new ResultPanel(QStringLiteral("validationResult"), form());
    column()->addWidget(m_resultPanel);
    addErrorLine(QStringLiteral("formError"));
    QPushButton* cancel = buildButtons();
    // The handlers connected here call discardResult, which uses m_validate and m_resultPanel, so
    // this must run after buildButtons and after the result panel exists.
    connectInputs();
    chainTabs({m_memberId, lookUp, m_type, m_amount, m_diagnosis, m_facility, m_serviceDate, cancel,
               m_validate, m_submit});
    // With no result held, this disables Submit from the start.
    updateButtons();
    fitToScreen();
    // Until the read returns, the facility list holds only its placeholder, and chosenFacility
    // gives nullopt.
    loadFacilities();
}

QPushButton* SubmitClaimDialog::buildMemberLookUp()
{
    // 1. The member: its identifier, looked up, and what was found.
    m_memberId = new AppTextBox(QStringLiteral("KAVU-2026-XXXX"), false, {}, form());
    m_memberId->setObjectName(QStringLiteral("memberId"));
    QPushButton* lookUp = addLookUp(QStringLiteral("Member ID *"), m_memberId);
    connect(lookUp, &QPushButton::clicked, this, &SubmitClaimDialog::lookUp);
    // Pressing Enter in the identifier box starts the same look-up as the button.
    connect(m_memberId, &QLineEdit::returnPressed, this, &SubmitClaimDialog::lookUp);
    keepEnter(m_memberId);
    // Starts empty and hidden; only a look-up that finds a member fills it and shows it.
    m_memberBox = tintedNote(QString(), StatusColours::Success, form());
    m_memberBox->setObjectName(QStringLiteral("memberFound"));
    m_memberBox->hide();
    column()->addWidget(m_memberBox);
    return lookUp;
}

void SubmitClaimDialog::buildClaimFields()
{
    // 2. Type and amount.
    m_type = new AppComboBox(form());
    m_type->setObjectName(QStringLiteral("claimType"));
    m_type->addItems(claimTypes());
    m_amount = new AppTextBox(QStringLiteral("e.g. 45000"), false, {}, form());
    m_amount->setObjectName(QStringLiteral("amount"));
    addFieldPair(QStringLiteral("Claim Type *"), m_type, QStringLiteral("Amount (UGX) *"),
                 m_amount);
    // The echo reads the box through readClaimAmountText, while validate and submit parse the box
    // with parseClaimAmount.
    AmountEcho::under(m_amount, &readClaimAmountText);

    // 3. Diagnosis and facility, for the medical types.
    m_medical = new QWidget(form());
    auto* medicalCol = new QVBoxLayout(m_medical);
    medicalCol->setContentsMargins(0, 0, 0, 0);
    medicalCol->setSpacing(metrics::kDialogSpacing);
    m_diagnosis = new AppComboBox(m_medical);
    m_diagnosis->setObjectName(QStringLiteral("diagnosis"));
    m_diagnosis->addItems(coveredConditionNames());
    // The handler connected in connectInputs returns to this entry whenever the list's index drops
    // to -1.
    m_diagnosis->setCurrentText(QStringLiteral("Malaria"));
    medicalCol->addWidget(formField(QStringLiteral("Diagnosis *"), m_diagnosis, m_medical));
    m_facility = new AppComboBox(m_medical);
    m_facility->setObjectName(QStringLiteral("facility"));
    // Index 0 is the placeholder, so entry i of the list stands for m_facilities[i - 1].
    m_facility->addItem(QStringLiteral("Select facility..."));
    medicalCol->addWidget(formField(QStringLiteral("Health Facility *"), m_facility, m_medical));
    column()->addWidget(m_medical);

    // 4. Service date.
    m_serviceDate = new DateField(QString(), QStringLiteral("Service Date"), form());
    m_serviceDate->setObjectName(QStringLiteral("serviceDate"));
    // The date field starts on the day the dialog opened; submit falls back to that day if the
    // field gives no date.
    m_serviceDate->setDate(m_openedAt.date());
    addField(QStringLiteral("Service Date *"), m_serviceDate);
}

QPushButton* SubmitClaimDialog::buildButtons()
{
    QPushButton* cancel = makeCancelButton(this);
    m_validate = makeBusyButton(QStringLiteral("Validate"), QStringLiteral("validate"), this);
    m_validate->setProperty("primary", false);
    connect(m_validate, &QPushButton::clicked, this, &SubmitClaimDialog::validate);
    m_submit = makeBusyButton(QStringLiteral("Submit Claim"), QStringLiteral("submitClaim"), this);
    connect(m_submit, &QPushButton::clicked, this, &SubmitClaimDialog::submit);
    addButtons({cancel, m_validate, m_submit});
    // Enter submits a validated claim, and validates one that is not yet.
    setEnterButtons({m_submit, m_validate});
    return cancel;
}

void SubmitClaimDialog::connectInputs()
{
    // What validation looked at: changing it throws the result away. The
    // member is what the last look-up found; typing in the identifier box
    // changes nothing until the next look-up.
    connect(m_type, &QComboBox::currentIndexChanged, this, [this](int i) {
        // An index of -1 means no entry is chosen, for example after the list is cleared. Instead
        // of leaving no type, the box is set back to OPD, and the discard is left to the signal
        // that change raises.
        if (i < 0) {
            m_type->setCurrentText(ClaimType::Opd);
            return;
        }
        // Only bereavement hides the diagnosis and facility. The form's height changes, so the
        // dialog is fitted to the screen again.
        m_medical->setVisible(!isBereavement());
        discardResult();
        fitToScreen();
    });
    connect(m_diagnosis, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (i < 0) {
            m_diagnosis->setCurrentText(QStringLiteral("Malaria"));
            return;
        }
        discardResult();
    });
    connect(m_facility, &QComboBox::currentIndexChanged, this, [this] { discardResult(); });
    // An amount changed after validating keeps the result: what the field holds
    // when Submit is pressed is sent, and submission refuses an amount of 0 or less.
    connect(m_serviceDate, &DateField::datePicked, this,
            [this](const QDate& d) { m_serviceDate->setDate(d); });
}

bool SubmitClaimDialog::isValidating() const
{
    return m_validate->isBusy();
}

bool SubmitClaimDialog::isBereavement() const
{
    return m_type->currentText() == ClaimType::Bereavement;
}

std::optional<qint64> SubmitClaimDialog::chosenFacility() const
{
    // For example, with the placeholder and three loaded facilities, index 2 gives
    // m_facilities[1].id. Index 0 and any index past the loaded list give nullopt.
    const int i = m_facility->currentIndex();  // 0 is "Select facility..."
    if (i <= 0 || i > int(m_facilities.size()))
        return std::nullopt;
    return m_facilities[size_t(i - 1)].id;
}

void SubmitClaimDialog::setError(const QString& message)
{
    // Passing an empty message is how the other methods clear the error line.
    showError(message);
}

void SubmitClaimDialog::loadFacilities()
{
    // The lambda is a coroutine invoked at once. It gets a QPointer rather than `this`, so it can
    // tell whether the dialog outlived the database read.
    auto task = [](QPointer<SubmitClaimDialog> self, DbWorker& db) -> QCoro::Task<> {
        auto reading = db.run([](AppDatabase& d) { return getActiveFacilities(d); });
        std::vector<Facility> facilities = co_await reading;
        // The dialog was closed while the read ran, so its widgets must not be touched.
        if (!self)
            co_return;
        self->m_facilities = std::move(facilities);
        const QSignalBlocker quiet(self->m_facility);  // filling the list is no choice
        for (const Facility& f : self->m_facilities)
            self->m_facility->addItem(f.name);
        // Set only after the list is filled, so facilitiesLoaded() being true means the entries
        // are in place.
        self->m_facilitiesLoaded = true;
    }(QPointer<SubmitClaimDialog>(this), m_state.databaseProvider());
    detach(std::move(task), "Loading the active facilities");
}

void SubmitClaimDialog::lookUp()
{
    // Trimmed so that spaces around a pasted identifier do not cause a miss.
    const QString id = m_memberId->text().trimmed();
    // Dropping the result at once means no result stays usable while the member is being replaced.
    discardResult();
    auto task = [](QPointer<SubmitClaimDialog> self, DbWorker& db, QString id) -> QCoro::Task<> {
        std::optional<Member> found;
        QString failure;
        // A query failure becomes text for the error line instead of leaving the detached
        // coroutine as an exception.
        try {
            auto reading = db.run([id](AppDatabase& d) { return getMemberByMemberId(d, id); });
            found = co_await reading;
        } catch (...) {
            failure = errorText(std::current_exception());
        }
        if (!self)
            co_return;
        // m_member is replaced even when nothing was found, so a failed look-up leaves no member
        // and validate refuses to run.
        self->m_member = found;
        // This second discard also cancels any validation started with the old member while the
        // look-up was running.
        self->discardResult();
        if (found) {
            self->m_memberBox->setText(found->fullName + QStringLiteral(" \u00B7 ") +
                                       found->memberId + QStringLiteral(" \u00B7 ") +
                                       found->status);
            self->setError(QString());
        } else {
            // A clean miss gives "Member not found."; a failed query shows its own error text.
            self->setError(failure.isEmpty() ? QStringLiteral("Member not found.") : failure);
        }
        self->m_memberBox->setVisible(found.has_value());
        self->fitToScreen();
        // Emitted whether or not a member was found.
        Q_EMIT self->lookedUp();
    }(QPointer<SubmitClaimDialog>(this), m_state.databaseProvider(), id);
    detach(std::move(task), "Looking up a member");
}

void SubmitClaimDialog::discardResult()
{
    // A validation still running answers for inputs that no longer stand.
    ++m_generation;
    // Freeing the button here lets a new validation start at once; the one still running is
    // ignored through the generation check.
    if (m_validate->isBusy())
        m_validate->setBusy(false);
    m_result.reset();
    m_resultPanel->hide();
    updateButtons();
}

void SubmitClaimDialog::updateButtons()
{
    // Submit is enabled only when it is not already submitting and the held result passed.
    m_submit->setEnabled(!m_submit->isBusy() && m_result && m_result->isValid);
}

void SubmitClaimDialog::validate()
{
    // Ignores a second request while one is running, for example from the Enter key.
    if (m_validate->isBusy())
        return;
    if (!m_member) {
        setError(QStringLiteral("Look up a member first."));
        return;
    }
    double amount = 0;
    // An amount that cannot be parsed is reported, and no validation is started.
    try {
        amount = parseClaimAmount(m_amount->text());
    } catch (...) {
        setError(errorText(std::current_exception()));
        return;
    }
    setError(QString());
    m_validate->setBusy(true);
    const bool bereavement = isBereavement();
    // Captured now and compared on return: any discard in between makes the answer stale.
    const quint64 generation = m_generation;
    auto task =
        [](QPointer<SubmitClaimDialog> self, ClaimsNotifier& notifier, qint64 member, QString type,
           double amount, std::optional<qint64> facility, std::optional<QString> diagnosis,
           quint64 generation) -> QCoro::Task<> {
        std::optional<ClaimValidationResult> result;
        QString failure;
        try {
            auto checking = notifier.validateClaim(member, type, amount, facility, diagnosis);
            result = co_await checking;
        } catch (...) {
            failure = errorText(std::current_exception());
        }
        // Stale answers are dropped without touching the button, which discardResult has already
        // freed.
        if (!self || self->m_generation != generation)
            co_return;
        self->m_validate->setBusy(false);
        // No result means the call threw, so its error text is shown instead of a result panel.
        if (!result) {
            self->setError(failure);
        } else {
            self->m_result = result;
            self->showResult();
        }
        self->updateButtons();
        Q_EMIT self->validated();
    }(QPointer<SubmitClaimDialog>(this), m_state.claims().claimsNotifier(), m_member->id,
                               m_type->currentText(), amount, chosenFacility(),
                               bereavement ? std::nullopt
                                           : std::optional<QString>(m_diagnosis->currentText()),
                               generation);
    detach(std::move(task), "Validating a claim");
}

void SubmitClaimDialog::showResult()
{
    const bool valid = m_result->isValid;
    QList<ResultPanel::Line> lines;
    // For example, one error and one warning give two lines: the error first, marked with a bullet
    // in the failure colour, then the warning, marked with the warning sign.
    for (const QString& e : m_result->errors)
        lines.append({QStringLiteral("\u2022 ") + e, StatusColours::Failure});
    for (const QString& w : m_result->warnings)
        lines.append({QStringLiteral("\u26A0 ") + w, StatusColours::Warning});
    m_resultPanel->showResult(valid,
                              valid ? QStringLiteral("\u2714  Claim passed all validations")
                                    : QStringLiteral("\u2716  Validation failed"),
                              lines);
    fitToScreen();
}

void SubmitClaimDialog::submit()
{
    if (m_submit->isBusy())
        return;
    // The checks are made again here because Enter also reaches this method, not only the enabled
    // button.
    if (!m_result || !m_result->isValid || !m_member) {
        setError(QStringLiteral("Please validate the claim first."));
        return;
    }
    double amount = 0;
    try {
        amount = parseClaimAmount(m_amount->text());
    } catch (...) {
        amount = 0;  // not finite: refused as any amount that is not above zero
    }
    // Written as !(amount > 0) so that NaN is refused along with 0 and negative amounts.
    if (!(amount > 0)) {
        setError(QStringLiteral("Enter a valid amount."));
        return;
    }
    setError(QString());
    m_submit->setBusy(true);
    const bool bereavement = isBereavement();
    // An empty date field falls back to the day the dialog opened.
    const QDate day = m_serviceDate->date().value_or(m_openedAt.date());
    // The member is copied, so the claim goes out for the member that was validated even if a
    // later look-up replaces m_member.
    const Member member = *m_member;
    // The service date sent joins the chosen day with the time of day at which the dialog opened.
    // The diagnosis is omitted for bereavement.
    auto task = [](QPointer<SubmitClaimDialog> self, ClaimsNotifier& notifier, Member member,
                   QString type, QDateTime serviceDate, QString by, double amount,
                   std::optional<qint64> facility, std::optional<QString> diagnosis)
        -> QCoro::Task<> {
        QString ref;
        QString failure;
        try {
            auto submitting =
                notifier.submitClaim(type, member.id, serviceDate, by, amount, facility, diagnosis);
            ref = co_await submitting;
        } catch (...) {
            failure = errorText(std::current_exception());
        }
        if (!self)
            co_return;
        // On failure the result is still held, so updateButtons enables Submit again for another
        // try.
        self->m_submit->setBusy(false);
        if (!failure.isEmpty()) {
            self->setError(failure);  // the dialog stays open with its inputs
            self->updateButtons();
            co_return;
        }
        // The callback is optional. It runs before accept, so it is called while the dialog is
        // still open.
        if (self->m_submitted)
            self->m_submitted(ref, member, type);
        self->accept();
    }(QPointer<SubmitClaimDialog>(this), m_state.claims().claimsNotifier(), member,
        m_type->currentText(), QDateTime(day, m_openedAt.time()),
        m_state.currentUserNameProvider.get(), amount, chosenFacility(),
        bereavement ? std::nullopt : std::optional<QString>(m_diagnosis->currentText()));
    detach(std::move(task), "Submitting a claim");
}

}  // namespace kavu
