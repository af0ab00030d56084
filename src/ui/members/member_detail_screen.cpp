/*
 * Builds the member details page. It reads one member with dependants, payments and claims on the
 * database worker, then lays out a scrolling two-column page of cards, and offers printing,
 * payment recording and cover renewal. The constructor sets up the header buttons, an error bar
 * and a stacked body whose first page is a loading ring and whose second is a message label.
 * load() fills the body, and show() replaces the detail page on every reload. Each asynchronous
 * step is a detached coroutine holding a QPointer to the screen. A renewal or a recorded payment
 * ends by calling load() again so the page shows what is stored.
 */
#include "ui/members/member_detail_screen.h"

#include "ui/contributions/contributions_screen.h"
#include "ui/contributions/payment_dialog.h"

#include "core/app_state.h"
#include "core/claims/claim_queries.h"
#include "core/claims/claim_rules.h"
#include "core/contributions/contribution_notifier.h"
#include "core/contributions/contribution_queries.h"
#include "core/contributions/contributions_state.h"
#include "core/contributions/renewal.h"
#include "core/database/db_worker.h"
#include "core/detach.h"
#include "core/error_text.h"
#include "core/facilities/facility_queries.h"
#include "core/format/formats.h"
#include "core/members/cover_lifecycle.h"
#include "core/members/member_queries.h"
#include "core/members/member_vocabulary.h"
#include "core/scheme_config/scheme_config_notifier.h"
#include "ui/components/app_page_header.h"
#include "ui/components/detail_card.h"
#include "ui/components/flow_layout.h"
#include "ui/components/info_bar.h"
#include "ui/components/print_preview.h"
#include "ui/components/progress_ring.h"
#include "ui/components/status_badge.h"
#include "ui/components/thin_progress_bar.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/icons.h"
#include "ui/theme/metrics.h"

#include <QCoro/QCoroFuture>
#include <QHBoxLayout>
#include <QLabel>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kavu {

namespace {

// Status colours used across the page: green for paid, active, activated or approved; amber for
// partly paid, pending or renewal notes; red for ended cover or rejected claims; blue for the
// relationship tags.
const QColor kGreen(0x4CAF50);
const QColor kAmber(0xFFB74D);
const QColor kRed(0xEF5350);
const QColor kBlue(0x42A5F5);
// Fixed width of the benefits and conditions column. The left column gets stretch 1 in show(), so
// it takes whatever width remains.
constexpr int kRightColumnWidth = 280;

// Builds a style sheet fragment from the colour's name, adding the extra rules after one space.
// With "font-weight: 600;" it gives "color: #rrggbb; font-weight: 600;", and with no extra it
// gives just "color: #rrggbb;".
QString colourStyle(const QColor& c, const QString& extra = {})
{
    return QStringLiteral("color: %1;%2")
        .arg(c.name(), extra.isEmpty() ? QString() : QLatin1Char(' ') + extra);
}

// Only an absent value becomes "Not provided"; a present but empty string is shown as it is.
QString orNotProvided(const std::optional<QString>& value)
{
    return value ? *value : QStringLiteral("Not provided");
}

// A pill in the member-status colours, matched on the text as stored.
class StatusPill : public QWidget {
public:
    // The pill look decides the size from the status text, plus two pixels each way. The status
    // text doubles as the accessible name.
    StatusPill(const QString& status, QWidget* parent) : QWidget(parent), m_status(status)
    {
        setFixedSize(PillLook::memberStatus().size(status) + QSize(2, 2));
        setAccessibleName(status);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        paintStatusPill(p, rect(), m_status, memberStatusColourExact(m_status),
                        PillLook::memberStatus());
    }

private:
    QString m_status;
};

// A small round mark before a history line.
class Dot : public QWidget {
public:
    Dot(const QColor& colour, QWidget* parent) : QWidget(parent), m_colour(colour)
    {
        // Fixed at 10 by 10, so the dot keeps its size however tall the history line grows.
        setFixedSize(10, 10);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_colour);
        // Inset by one pixel on every side so the antialiased edge of the circle stays inside the
        // widget.
        p.drawEllipse(rect().adjusted(1, 1, -1, -1));
    }

private:
    QColor m_colour;
};

// One line of a history: a dot, a reference over a detail line, and at the
// right an amount over a note.
QWidget* historyLine(const QColor& dot, const QString& reference, const QString& detail,
                     const QString& amount, const QString& note, const QColor& noteColour)
{
    // Every child label is parented to the line, and the layouts are installed on it, so the
    // caller owns one widget that holds everything.
    const AppTheme theme = AppTheme::darkTheme();
    auto* line = new QWidget;
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 4, 0, 4);
    // Top alignment keeps the dot beside the reference line when the detail below it wraps onto
    // several lines.
    row->addWidget(new Dot(dot, line), 0, Qt::AlignTop);
    auto* left = new QVBoxLayout;
    left->setSpacing(2);
    left->addWidget(DetailCard::text(
        reference, colourStyle(kGreen, QStringLiteral("font-weight: 600;")), line));
    auto* sub = DetailCard::text(
        detail, colourStyle(theme.mutedText, QStringLiteral("font-size: 12px;")), line);
    sub->setWordWrap(true);
    left->addWidget(sub);
    // Stretch 1 on the left column pushes the amount and note against the right edge at their
    // natural width.
    row->addLayout(left, 1);
    auto* right = new QVBoxLayout;
    right->setSpacing(2);
    auto* money = DetailCard::text(
        amount, colourStyle(theme.lightText, QStringLiteral("font-weight: 600;")), line);
    money->setAlignment(Qt::AlignRight);
    right->addWidget(money);
    // The note row is left out entirely when empty, for example for a payment that did not
    // activate cover.
    if (!note.isEmpty()) {
        auto* n = DetailCard::text(
            note, colourStyle(noteColour, QStringLiteral("font-size: 11px;")), line);
        n->setAlignment(Qt::AlignRight);
        right->addWidget(n);
    }
    row->addLayout(right);
    // The reference is the accessible name, so each line can be told apart by its receipt or claim
    // reference.
    line->setAccessibleName(reference);
    return line;
}

// Comparison is exact and case-sensitive, so any status other than "APPROVED" or "REJECTED", such
// as a pending one, is shown in amber.
QColor claimColour(const QString& status)
{
    if (status == QLatin1String("APPROVED"))
        return kGreen;
    if (status == QLatin1String("REJECTED"))
        return kRed;
    return kAmber;
}

}  // namespace

MemberDetailScreen::MemberDetailScreen(AppState& state, qint64 memberRowId,
                                       std::function<void(const QString&)> go, Notify notify,
                                       QWidget* parent)
    : QWidget(parent), m_state(state), m_rowId(memberRowId), m_go(std::move(go)),
      m_notify(std::move(notify))
{
    const AppTheme theme = AppTheme::darkTheme();
    setObjectName(QStringLiteral("page"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    // Back always returns to the members list, whatever state the page is in.
    auto* back =
        new QPushButton(icons::glyph(U'\u2190', theme.lightText, 16), QStringLiteral("Back"));
    back->setObjectName(QStringLiteral("back"));
    connect(back, &QPushButton::clicked, this, [this] { m_go(QStringLiteral("/members")); });
    auto* edit =
        new QPushButton(icons::glyph(U'\u270E', theme.lightText, 16), QStringLiteral("Edit"));
    edit->setObjectName(QStringLiteral("edit"));
    // The edit route carries the database row id, not the member's displayed identifier.
    connect(edit, &QPushButton::clicked, this,
            [this] { m_go(QStringLiteral("/members/edit/%1").arg(m_rowId)); });
    auto* print =
        new QPushButton(icons::printer(Qt::white, 16), QStringLiteral("Print Welcome Card"));
    print->setObjectName(QStringLiteral("printWelcomeCard"));
    print->setProperty("primary", true);
    connect(print, &QPushButton::clicked, this, &MemberDetailScreen::printWelcomeCard);
    // After the specified buttons.
    auto* statement =
        new QPushButton(icons::printer(theme.lightText, 16), QStringLiteral("Print Statement"));
    statement->setObjectName(QStringLiteral("printStatement"));
    connect(statement, &QPushButton::clicked, this, &MemberDetailScreen::printStatement);
    // The four header buttons are kept together so show() can enable them all at once after a
    // successful read.
    m_actions = {back, edit, print, statement};
    for (QPushButton* b : m_actions) {
        b->setAccessibleName(b->text());
        b->setEnabled(false);  // until the member is read
    }
    // Back is enabled again at once, so the user can leave while the read is pending or after it
    // fails.
    back->setEnabled(true);
    m_header = new AppPageHeader(QStringLiteral("Member Details"), QString(),
                                 {back, edit, print, statement}, this);
    col->addWidget(m_header);

    m_error = new InfoBar(this);
    m_error->setObjectName(QStringLiteral("detailError"));
    auto* errorHolder = new QHBoxLayout;
    errorHolder->setContentsMargins(metrics::kPagePadding, 12, metrics::kPagePadding, 0);
    errorHolder->addWidget(m_error);
    col->addLayout(errorHolder);

    // The loading ring must stay at index 0, because bodyState() reports "loading" from the
    // current index alone.
    m_pages = new QStackedWidget(this);
    auto* loading = new QWidget(m_pages);
    auto* loadingCol = new QVBoxLayout(loading);
    loadingCol->addWidget(new ProgressRing(loading, 32, theme.accent), 0, Qt::AlignCenter);
    m_pages->addWidget(loading);
    m_message = DetailCard::text(
        QString(), colourStyle(theme.lightText, QStringLiteral("font-size: 15px; padding: 24px;")),
        m_pages);
    m_message->setObjectName(QStringLiteral("detailMessage"));
    m_message->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_message->setWordWrap(true);
    // A single label serves both the missing and the error states; its "missing" property, set in
    // load(), tells them apart.
    m_pages->addWidget(m_message);
    col->addWidget(m_pages, 1);
    // The read starts straight away. The page stays on the loading ring until the coroutine calls
    // show() or fills the message, and either way it emits loaded().
    load();
}

QString MemberDetailScreen::bodyState() const
{
    // The detail page is only ever added after these two pages, so any other current widget means
    // the detail is showing.
    if (m_pages->currentIndex() == 0)
        return QStringLiteral("loading");
    if (m_pages->currentWidget() == m_message)
        return m_message->property("missing").toBool() ? QStringLiteral("missing")
                                                       : QStringLiteral("error");
    return QStringLiteral("detail");
}

QWidget* MemberDetailScreen::card(const QString& title) const
{
    // Searches every DetailCard below the screen and returns the first whose title matches
    // exactly. Titles that carry counts, such as "Dependants (2)", must be given in full; returns
    // nullptr when none matches.
    for (DetailCard* c : findChildren<DetailCard*>()) {
        if (c->titleLabel()->text() == title)
            return c;
    }
    return nullptr;
}

void MemberDetailScreen::showError(const QString& message)
{
    // The bar gets no title, only the message, at error severity.
    m_error->show(QString(), message, InfoBar::Severity::Error);
}

void MemberDetailScreen::load()
{
    // The coroutine lambda captures nothing and takes everything as parameters. The values then
    // live in the coroutine frame rather than in the temporary lambda object, which is gone once
    // the call returns.
    auto task = [](QPointer<MemberDetailScreen> self, DbWorker& db, SchemeConfigNotifier& config,
                   qint64 id) -> QCoro::Task<> {
        std::optional<MemberDetail> detail;
        QString failure;
        try {
            // loadMemberDetail runs inside the database worker's run(), and its result is awaited
            // here. An empty optional means no member has this row id.
            auto reading = db.run([id](AppDatabase& d) { return loadMemberDetail(d, id); });
            detail = co_await reading;
            // The group's name is read once, when the page is built: from the
            // stored configuration, not the defaults that stand in until it lands.
            // A page already closed builds nothing (and the application may be
            // gone with its configuration).
            if (!self)
                co_return;
            // Waiting for the first configuration load lets addPersonalCard find the member's
            // group among the stored groups.
            co_await config.firstLoad();
        } catch (...) {
            // Any exception, from the read or from the configuration wait, becomes display text.
            // If only the configuration wait throws, detail is already set, the page is still
            // shown and the text goes unused.
            failure = errorText(std::current_exception());
        }
        // Checked again after the catch, because the screen may have closed during either await.
        if (!self)
            co_return;
        if (!detail) {
            // A missing member and a failed read are both said, never an endless ring.
            self->m_message->setProperty("missing", failure.isEmpty());
            self->m_message->setText(failure.isEmpty() ? QStringLiteral("Member not found.")
                                                       : QStringLiteral("Error: ") + failure);
            self->m_pages->setCurrentWidget(self->m_message);
            // A missing one shows only its message; a failed read keeps the page.
            self->m_header->setVisible(!failure.isEmpty());
            // loaded is emitted on every outcome, so anything waiting on the read is never left
            // hanging.
            Q_EMIT self->loaded();
            co_return;
        }
        self->show(*detail);
        Q_EMIT self->loaded();
    }(QPointer<MemberDetailScreen>(this), m_state.databaseProvider(),
                              m_state.schemeConfigProvider(), m_rowId);
    detach(std::move(task), "Loading the member's details");
}

void MemberDetailScreen::show(const MemberDetail& detail)
{
    // The copy is kept so openPaymentDialog can look the member up later without another read.
    m_detail = detail;
    const Member& m = detail.member;
    m_header->setTitle(m.fullName);
    m_header->setSubtitle(m.memberId);
    for (QPushButton* b : m_actions)
        b->setEnabled(true);

    // The figures are computed once from the application clock and shared by both columns, so they
    // agree with each other.
    const MemberDetailFigures f = memberDetailFigures(m, m_state.clock()->now());
    // On a reload the previous page is taken out of the stack, and deleteLater defers its
    // destruction to the event loop. A fresh page is then built from the new detail.
    if (m_detailPage) {
        m_pages->removeWidget(m_detailPage);
        m_detailPage->deleteLater();
    }
    auto* scroll = new QScrollArea(m_pages);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("page"));
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(metrics::kPagePadding, 16, metrics::kPagePadding, 24);
    row->setSpacing(20);
    // The left column stretches; the right keeps its fixed width. Both align to the top so a short
    // column does not centre.
    row->addWidget(buildLeft(detail, f), 1, Qt::AlignTop);
    row->addWidget(buildRight(f), 0, Qt::AlignTop);
    scroll->setWidget(content);
    m_detailPage = scroll;
    m_pages->addWidget(scroll);
    m_pages->setCurrentWidget(scroll);
}

QWidget* MemberDetailScreen::buildLeft(const MemberDetail& detail, const MemberDetailFigures& f)
{
    auto* column = new QWidget;
    auto* col = new QVBoxLayout(column);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(16);

    // The cards are added in this fixed order; the dependants card adds nothing when there are no
    // dependants.
    addStatusCard(col, column, detail, f);
    addPersonalCard(col, column, detail);
    addCoverCard(col, column, detail, f);
    addDependantsCard(col, column, detail);
    addBeneficiaryCard(col, column, detail);
    addPaymentsCard(col, column, detail);
    addClaimsCard(col, column, detail);
    return column;
}

void MemberDetailScreen::addStatusCard(QVBoxLayout* col, QWidget* column,
                                       const MemberDetail& detail, const MemberDetailFigures& f)
{
    // Membership status and payment progress.
    const AppTheme theme = AppTheme::darkTheme();
    const Member& m = detail.member;
    auto* card = new DetailCard(QStringLiteral("Membership Status"), U'\u2714', column);
    auto* statusRow = new QHBoxLayout;
    statusRow->addWidget(new StatusPill(m.status, card), 0, Qt::AlignVCenter);
    auto* message = DetailCard::text(statusMessage(m.status), colourStyle(theme.lightText), card);
    message->setWordWrap(true);
    statusRow->addWidget(message, 1);
    card->body()->addLayout(statusRow);
    auto* progressRow = new QHBoxLayout;
    progressRow->addWidget(DetailCard::text(QStringLiteral("Contribution Progress"),
                                            colourStyle(theme.mutedText), card));
    progressRow->addStretch(1);
    // A member not fully paid sees both amounts, for example totalPaid 200000 against tierAmount
    // 500000 gives formatUGX(200000) + " of " + formatUGX(500000).
    auto* paid = DetailCard::text(
        f.fullyPaid ? QStringLiteral("Fully Paid")
                    : formatUGX(m.totalPaid) + QStringLiteral(" of ") + formatUGX(f.tierAmount),
        colourStyle(f.fullyPaid ? kGreen : kAmber, QStringLiteral("font-weight: 600;")), card);
    paid->setObjectName(QStringLiteral("contributionProgress"));
    progressRow->addWidget(paid);
    card->body()->addLayout(progressRow);
    auto* bar = new ThinProgressBar(card);
    bar->setObjectName(QStringLiteral("progressBar"));
    // The bar takes the same green or amber rule as the text above it.
    bar->setValue(f.progress, f.fullyPaid ? kGreen : kAmber);
    card->body()->addWidget(bar);
    // A member whose cover has ended is offered the next cover year here too.
    if (const std::optional<RenewalPlan> plan = renewalPlanFor(m, m_state.clock()->now())) {
        auto* renewRow = new QHBoxLayout;
        auto* note =
            DetailCard::text(QStringLiteral("A renewal starts a new cover year: %1 to %2.")
                                 .arg(formatDate(plan->coverStart), formatDate(plan->coverEnd)),
                             colourStyle(kAmber), card);
        note->setWordWrap(true);
        renewRow->addWidget(note, 1);
        auto* renew = new QPushButton(QStringLiteral("Start Renewal"), card);
        renew->setObjectName(QStringLiteral("startRenewal"));
        renew->setAccessibleName(renew->text());
        // The lambda holds the raw button pointer. The button belongs to this card, and the whole
        // page is rebuilt on the reload that follows a renewal.
        connect(renew, &QPushButton::clicked, this, [this, renew] {
            renew->setEnabled(false);  // one renewal per click; the page reloads after it
            startRenewal();
        });
        renewRow->addWidget(renew);
        card->body()->addLayout(renewRow);
    }
    // The balance line appears only while something is still owed.
    if (!f.fullyPaid) {
        auto* balance = DetailCard::text(
            QStringLiteral("Balance remaining: ") + formatUGX(f.balance),
            colourStyle(theme.mutedText, QStringLiteral("font-size: 12px;")), card);
        balance->setObjectName(QStringLiteral("balanceRemaining"));
        card->body()->addWidget(balance);
    }
    col->addWidget(card);
}

void MemberDetailScreen::addPersonalCard(QVBoxLayout* col, QWidget* column,
                                         const MemberDetail& detail)
{
    // Personal information.
    const Member& m = detail.member;
    auto* card = new DetailCard(QStringLiteral("Personal Information"), U'\u263A', column);
    card->addRow(QStringLiteral("Full Name"), m.fullName);
    card->addRow(QStringLiteral("Member ID"), m.memberId);
    card->addRow(QStringLiteral("National ID (NIN)"), orNotProvided(m.nationalId));
    card->addRow(QStringLiteral("Phone"), orNotProvided(m.phone));
    card->addRow(QStringLiteral("District"), m.district);
    card->addRow(QStringLiteral("Village / Sub-county"), orNotProvided(m.village));
    card->addRow(QStringLiteral("Enrolled On"), formatDate(m.enrolledAt));
    card->addRow(QStringLiteral("Cover Tier"), tierLabel(m.tier));
    // A group row is added only when the member has a non-empty group id that matches a configured
    // group. An id missing from the configuration adds no row at all.
    if (m.groupId && !m.groupId->isEmpty()) {
        for (const MemberGroup& g : m_state.schemeConfigProvider().state().get().groups) {
            if (g.id == *m.groupId) {
                card->addRow(QStringLiteral("Group / SACCO"), g.name);
                break;
            }
        }
    }
    col->addWidget(card);
}

void MemberDetailScreen::addCoverCard(QVBoxLayout* col, QWidget* column, const MemberDetail& detail,
                                      const MemberDetailFigures& f)
{
    // Cover period with its waiting periods.
    const Member& m = detail.member;
    auto* card = new DetailCard(QStringLiteral("Cover Period"), U'\u25F7', column);
    card->addRow(QStringLiteral("Cover Start Date"), formatDate(m.coverStartDate));
    // The end date turns red once the figures say cover has ended, green otherwise.
    auto* end = card->addRow(
        QStringLiteral("Cover End Date"), formatDate(m.coverEndDate),
        colourStyle(f.coverEnded ? kRed : kGreen, QStringLiteral("font-weight: 600;")));
    end->setObjectName(QStringLiteral("coverEnd"));
    card->addRow(QStringLiteral("Grace Period Ends"), formatDate(f.graceEnds));
    card->addDivider();
    // Shared wording for both waiting-period notes, chosen by whether that period is cleared.
    const auto waiting = [](bool cleared) {
        return cleared ? QStringLiteral("(Cleared)")
                       : QStringLiteral("(Waiting period not yet cleared)");
    };
    card->addRow(QStringLiteral("Illness Claims Active From"), formatDate(f.illnessClaimsFrom));
    // The notes are named so each can be found apart from the other.
    card->addNote(waiting(f.illnessCleared))->setObjectName(QStringLiteral("illnessNote"));
    card->addRow(QStringLiteral("Bereavement Cover From"), formatDate(f.bereavementCoverFrom));
    card->addNote(waiting(f.bereavementCleared))->setObjectName(QStringLiteral("bereavementNote"));
    col->addWidget(card);
}

void MemberDetailScreen::addDependantsCard(QVBoxLayout* col, QWidget* column,
                                           const MemberDetail& detail)
{
    // Dependants, only when there are some.
    const AppTheme theme = AppTheme::darkTheme();
    // With no dependants, no card is added, not even an empty one.
    if (!detail.dependants.empty()) {
        auto* card = new DetailCard(QStringLiteral("Dependants (%1)").arg(detail.dependants.size()),
                                    U'\u2665', column);
        int n = 0;
        for (const Dependant& d : detail.dependants) {
            auto* line = new QHBoxLayout;
            // Numbering starts at 1 because n is incremented before use: the first dependant is
            // "1", the second "2".
            auto* number =
                DetailCard::text(QString::number(++n),
                                 QStringLiteral("color: white; background: %1; border-radius: 11px;"
                                                " font-size: 11px; font-weight: 700;")
                                     .arg(kGreen.name()),
                                 card);
            // A 22 by 22 label with an 11-pixel border radius draws as a circle around the number.
            number->setFixedSize(22, 22);
            number->setAlignment(Qt::AlignCenter);
            line->addWidget(number);
            line->addWidget(DetailCard::text(d.fullName, colourStyle(theme.lightText), card), 1);
            auto* tag = DetailCard::text(
                d.relationship,
                QStringLiteral("color: %1; background: rgba(66, 165, 245, 0.15);"
                               " border-radius: 4px; padding: 2px 6px; font-size: 11px;")
                    .arg(kBlue.name()),
                card);
            line->addWidget(tag);
            card->body()->addLayout(line);
        }
        col->addWidget(card);
    }
}

void MemberDetailScreen::addBeneficiaryCard(QVBoxLayout* col, QWidget* column,
                                            const MemberDetail& detail)
{
    // Beneficiary.
    const Member& m = detail.member;
    auto* card = new DetailCard(QStringLiteral("Bereavement Beneficiary"), U'\u2661', column);
    card->addRow(QStringLiteral("Beneficiary Name"), orNotProvided(m.beneficiaryName));
    card->addRow(QStringLiteral("Relationship"), orNotProvided(m.beneficiaryRelation));
    card->addRow(QStringLiteral("Phone Number"), orNotProvided(m.beneficiaryPhone));
    // The payout row shows the same amount for every member, whatever their tier or records.
    card->addRow(QStringLiteral("Payout Amount"), QStringLiteral("UGX 500,000"));
    col->addWidget(card);
}

void MemberDetailScreen::addPaymentsCard(QVBoxLayout* col, QWidget* column,
                                         const MemberDetail& detail)
{
    // Payments, newest first.
    const AppTheme theme = AppTheme::darkTheme();
    // The count in the title is the number of payments read, including zero.
    auto* card =
        new DetailCard(QStringLiteral("Contribution History (%1)").arg(detail.contributions.size()),
                       U'\u00A4', column);
    // After the card's specified content, at its heading: the header's row of
    // actions has no room left at 1024 pixels.
    auto* pay = new QPushButton(icons::glyph(U'\u00A4', theme.lightText, 14),
                                QStringLiteral("Record Payment"), card);
    pay->setObjectName(QStringLiteral("recordPayment"));
    pay->setAccessibleName(pay->text());
    connect(pay, &QPushButton::clicked, this, [this] { openPaymentDialog(); });
    // setAction places the button in the card's heading instead of its body.
    card->setAction(pay);
    if (detail.contributions.empty())
        card->body()->addWidget(DetailCard::text(QStringLiteral("No payments recorded yet."),
                                                 colourStyle(theme.mutedText), card));
    // A payment that activated cover gets a green dot and a "Cover activated" note; any other gets
    // an amber dot and no note.
    for (const Contribution& c : detail.contributions) {
        card->body()->addWidget(historyLine(
            c.activatedCover ? kGreen : kAmber, c.receiptNumber,
            formatDate(c.paidAt) + QStringLiteral(" - ") + c.paymentMethod, formatUGX(c.amount),
            c.activatedCover ? QStringLiteral("Cover activated") : QString(), kGreen));
    }
    col->addWidget(card);
}

void MemberDetailScreen::addClaimsCard(QVBoxLayout* col, QWidget* column,
                                       const MemberDetail& detail)
{
    // Claims, in table order.
    const AppTheme theme = AppTheme::darkTheme();
    auto* card = new DetailCard(QStringLiteral("Claims History (%1)").arg(detail.claims.size()),
                                U'\u271A', column);
    if (detail.claims.empty())
        card->body()->addWidget(DetailCard::text(QStringLiteral("No claims submitted yet."),
                                                 colourStyle(theme.mutedText), card));
    for (const Claim& c : detail.claims) {
        const QColor colour = claimColour(c.status);
        // A claim whose diagnosis is absent or empty is labelled "Bereavement". For example,
        // claimType "OPD" with diagnosis "Malaria" gives the detail "OPD - Malaria".
        const QString what =
            c.diagnosis && !c.diagnosis->isEmpty() ? *c.diagnosis : QStringLiteral("Bereavement");
        // The status text is the note, drawn in the same colour as the dot, so both follow
        // claimColour.
        card->body()->addWidget(historyLine(colour, c.claimRef,
                                            c.claimType + QStringLiteral(" - ") + what,
                                            formatUGX(c.amountClaimed), c.status, colour));
    }
    col->addWidget(card);
}

QWidget* MemberDetailScreen::buildRight(const MemberDetailFigures& f)
{
    const AppTheme theme = AppTheme::darkTheme();
    auto* column = new QWidget;
    column->setFixedWidth(kRightColumnWidth);
    auto* col = new QVBoxLayout(column);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(16);

    auto* benefits = new DetailCard(QStringLiteral("Scheme Benefits"), U'\u2605', column);
    benefits->setCompact(true);
    // The annual contribution comes from the member's figures, so it follows the member's tier;
    // the rows below do not.
    benefits->addRow(QStringLiteral("Annual Contribution"), formatUGX(f.tierAmount),
                     colourStyle(kGreen, QStringLiteral("font-weight: 700;")));
    benefits->addDivider();
    // Fixed label and amount pairs, shown the same for every member and in this order.
    const std::pair<const char*, const char*> fixed[] = {
        {"OPD (per person)", "UGX 750,000"},
        {"OPD (family)", "UGX 1,500,000"},
        {"IPD (per person)", "UGX 2,500,000"},
        {"IPD (family)", "UGX 5,000,000"},
        {"Antenatal", "UGX 300,000"},
        {"Bereavement (member)", "UGX 500,000"},
        {"Bereavement (family)", "UGX 1,000,000"},
    };
    for (const auto& [label, amount] : fixed)
        benefits->addRow(QString::fromUtf8(label), QString::fromUtf8(amount));
    col->addWidget(benefits);

    // The count in the title follows the shared list of covered condition names.
    const QStringList& names = coveredConditionNames();
    auto* conditions = new DetailCard(QStringLiteral("Covered Conditions (%1)").arg(names.size()),
                                      U'\u2695', column);
    auto* chips = new QWidget(conditions);
    // The flow layout wraps the chips into rows within the column's fixed width.
    auto* flow = new FlowLayout(chips, 6);
    for (const QString& name : names) {
        auto* chip = DetailCard::text(
            name,
            QStringLiteral("color: %1; background: rgba(76, 175, 80, 0.15);"
                           " border-radius: 4px; padding: 2px 6px; font-size: 11px;")
                .arg(kGreen.name()),
            chips);
        flow->addWidget(chip);
    }
    conditions->body()->addWidget(chips);
    col->addWidget(conditions);
    Q_UNUSED(theme);
    return column;
}

void MemberDetailScreen::startRenewal()
{
    // Any earlier error is cleared before a new attempt.
    m_error->hide();
    // Takes its inputs as parameters for the same reason as load(). The current user's name is
    // read now, when the click happens, and passed to renewCover with the row id.
    auto task = [](QPointer<MemberDetailScreen> self, ContributionNotifier& notifier, qint64 id,
                   QString by) -> QCoro::Task<> {
        QString failure;
        try {
            auto renewing = notifier.renewCover(id, by);
            co_await renewing;
        } catch (...) {
            failure = errorText(std::current_exception());
        }
        if (!self)
            co_return;
        // On failure the error is shown and the button is enabled again. It is found by object
        // name because the coroutine holds no pointer to it, and findChild returns the first
        // match.
        if (!failure.isEmpty()) {
            self->showError(failure);
            if (auto* renew = self->findChild<QPushButton*>(QStringLiteral("startRenewal")))
                renew->setEnabled(true);
            co_return;
        }
        // The reload rebuilds the whole page. The renewal button goes away if renewalPlanFor no
        // longer offers a plan.
        self->load();  // the page shows the new cover year
    }(QPointer<MemberDetailScreen>(this), m_state.contributions().contributionNotifier(), m_rowId,
                               m_state.currentUserNameProvider.get());
    detach(std::move(task), "Starting a renewal");
}

WelcomeCardInputs welcomeCardInputsFor(const Member& m, const std::vector<Dependant>& dependants,
                                       const std::vector<Facility>& facilities, const QDate& today)
{
    // The claim and bereavement start dates are worked out from the stored cover start here, not
    // taken from the page's figures.
    const CoverDates dates = coverDatesFor(m.coverStartDate);
    WelcomeCardInputs in;
    in.memberId = m.memberId;
    in.fullName = m.fullName;
    in.nationalId = orNotProvided(m.nationalId);
    in.district = m.district;
    // An absent village becomes an empty string, while an absent national ID shows "Not provided".
    in.village = m.village.value_or(QString());
    in.tier = m.tier;
    in.coverStart = formatDate(m.coverStartDate);
    in.coverEnd = formatDate(m.coverEndDate);
    in.illnessClaimsFrom = formatDate(dates.illnessClaimsFrom);
    in.bereavementCoverFrom = formatDate(dates.bereavementCoverFrom);
    // The annual contribution shown follows the tier, while the statement uses the member's stored
    // annualContribution.
    in.annualContribution = formatUGX(tierAnnualContribution(m.tier));
    in.beneficiaryName = orNotProvided(m.beneficiaryName);
    in.beneficiaryPhone = orNotProvided(m.beneficiaryPhone);
    in.beneficiaryRelationship = orNotProvided(m.beneficiaryRelation);
    for (const Dependant& d : dependants)
        in.dependants << d.fullName + QStringLiteral(" (") + d.relationship + QLatin1Char(')');
    // Only active facilities are listed; each reads as "name (district)".
    for (const Facility& f : facilities) {
        if (f.isActive)
            in.facilities << f.name + QStringLiteral(" (") + f.district + QLatin1Char(')');
    }
    in.generatedOn = today;
    return in;
}

StatementInputs statementInputsFor(const Member& m, const std::vector<Contribution>& contributions,
                                   const std::vector<Claim>& claims, const QDate& today)
{
    StatementInputs in;
    in.memberId = m.memberId;
    in.fullName = m.fullName;
    in.nationalId = m.nationalId.value_or(QString());
    in.phone = m.phone.value_or(QString());
    in.district = m.district;
    in.tier = m.tier;
    in.status = m.status;
    in.coverStart = formatDate(m.coverStartDate);
    in.coverEnd = formatDate(m.coverEndDate);
    in.annualContribution = formatUGX(m.annualContribution);
    // Pointers let the payments be sorted without copying or reordering the caller's vector. They
    // stay valid because contributions outlives this function's use of them.
    std::vector<const Contribution*> payments;
    for (const Contribution& c : contributions)
        payments.push_back(&c);
    // Oldest first, with equal dates ordered by id: two payments on the same day with ids 7 and 4
    // print as 4 then 7.
    std::stable_sort(payments.begin(), payments.end(),
                     [](const Contribution* a, const Contribution* b) {
                         return a->paidAt < b->paidAt || (a->paidAt == b->paidAt && a->id < b->id);
                     });
    // paid sums exactly the payments listed, so the printed total matches the rows.
    double paid = 0;
    for (const Contribution* c : payments) {
        paid += c->amount;
        in.payments << StatementPayment{formatDate(c->paidAt), c->receiptNumber,
                                        formatUGX(c->amount), formatUGX(c->balanceAfter)};
    }
    double claimed = 0, approved = 0;
    for (const Claim& c : claims) {
        claimed += c.amountClaimed;
        // A claim with no approved amount adds 0 to the approved total and prints "-".
        approved += c.amountApproved.value_or(0);
        in.claims << StatementClaim{c.claimRef, c.claimType, formatDate(c.serviceDate), c.status,
                                    c.amountApproved ? formatUGX(*c.amountApproved)
                                                     : QStringLiteral("-")};
    }
    in.totalPaid = formatUGX(paid);
    // The balance comes from the member's stored totals, not from the sum above, and never goes
    // below zero. An annual 500000 against a totalPaid of 600000 prints as formatUGX(0).
    in.balanceDue = formatUGX(std::max(0.0, m.annualContribution - m.totalPaid));
    in.totalClaimed = formatUGX(claimed);
    in.totalApproved = formatUGX(approved);
    in.generatedOn = today;
    return in;
}

void MemberDetailScreen::printWelcomeCard()
{
    printAfresh(Document::WelcomeCard);
}

PaymentDialog* MemberDetailScreen::openPaymentDialog()
{
    // Before the first successful read there is no member to pay for, so no dialog opens and
    // nullptr is returned.
    if (!m_detail)
        return nullptr;
    auto* dialog = new PaymentDialog(
        m_state,
        [this](const InstalmentResult& result, const Member& member) {
            // The notice is built only when a notifier was given, but the page reloads after every
            // recorded payment.
            if (m_notify)
                m_notify(ContributionsScreen::paymentNotice(result, member, this, m_runDialog,
                                                            m_notify));
            load();  // the payment, the balance and the cover as they are now
        },
        this);
    // The dialog deletes itself when closed, so the returned pointer must not be kept past that.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    // The dialog is opened first and then looked up by the member's displayed identifier, not the
    // row id.
    dialog->lookUpMember(m_detail->member.memberId);
    return dialog;
}

void MemberDetailScreen::printStatement()
{
    printAfresh(Document::Statement);
}

void MemberDetailScreen::printAfresh(Document document)
{
    // Any earlier error is cleared before each print attempt.
    m_error->hide();
    auto task = [](QPointer<MemberDetailScreen> self, DbWorker& db, qint64 id,
                   Document document) -> QCoro::Task<> {
        // Read afresh: a document prints what is stored now.
        using Read =
            std::tuple<std::optional<Member>, std::vector<Dependant>, std::vector<Facility>,
                       std::vector<Contribution>, std::vector<Claim>>;
        std::optional<Read> read;
        QString failure;
        try {
            // All five reads run in one worker call, so the document is built from stored data
            // rather than from the copy the page shows.
            auto reading = db.run([id](AppDatabase& d) {
                return Read{getMemberById(d, id), getDependantsForMember(d, id),
                            getActiveFacilities(d), getContributionsForMember(d, id),
                            getClaimsForMember(d, id)};
            });
            read = co_await reading;
        } catch (...) {
            failure = errorText(std::current_exception());
        }
        if (!self)
            co_return;
        // A read that succeeds but finds no member is reported like a failure, in the error bar.
        if (read && !std::get<0>(*read))
            failure = QStringLiteral("Member not found.");
        if (!failure.isEmpty()) {
            self->showError(failure);
            co_return;
        }
        // member is known to hold a value here, since an empty one was turned into a failure
        // above.
        const auto& [member, dependants, facilities, contributions, claims] = *read;
        // The generated-on date comes from the application clock, the same one the page's figures
        // use.
        const QDate today = self->m_state.clock()->now().date();
        // A failure while building or printing the document is shown in the same error bar as a
        // failed read.
        try {
            if (document == Document::WelcomeCard) {
                printMemberWelcomeCard(self,
                                       welcomeCardInputsFor(*member, dependants, facilities, today),
                                       self->m_runDialog);
            } else {
                const StatementInputs inputs =
                    statementInputsFor(*member, contributions, claims, today);
                printDocument(
                    self, QStringLiteral("Member Statement"),
                    [inputs](QPagedPaintDevice& device) { paintMemberStatement(device, inputs); },
                    self->m_runDialog);
            }
        } catch (...) {
            if (self)
                self->showError(errorText(std::current_exception()));
        }
    }(QPointer<MemberDetailScreen>(this), m_state.databaseProvider(), m_rowId, document);
    detach(std::move(task), "Printing a member's document");
}

}  // namespace kavu
