/*
 * Shows one claim read from the database. The left column holds a status banner and cards for the
 * member, the claim, the money and any open question; the right column holds the facility and a
 * timeline; the header carries action buttons. load reads the claim, its member, its facility and
 * its query history on the database worker in a detached coroutine. It then either shows a
 * not-found or error message, or rebuilds the detail page through show. Which header buttons
 * appear depends on the current role and the claim's status, and this is recomputed on each load
 * and each role change. Every dialog opened here triggers load when it finishes, so the page then
 * shows the claim as stored.
 */
#include "ui/claims/claim_detail_screen.h"

#include "core/app_state.h"
#include "core/auth/user_role.h"
#include "core/claims/claim_queries.h"
#include "core/claims/claim_rules.h"
#include "core/database/db_worker.h"
#include "core/detach.h"
#include "core/error_text.h"
#include "core/facilities/facility_queries.h"
#include "core/format/formats.h"
#include "core/members/member_queries.h"
#include "ui/claims/claim_decision_dialogs.h"
#include "ui/claims/claim_query_dialogs.h"
#include "ui/components/app_page_header.h"
#include "ui/components/detail_card.h"
#include "ui/components/progress_ring.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/icons.h"
#include "ui/theme/metrics.h"

#include <QCoro/QCoroFuture>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kavu {

namespace {

const QColor kGreen(0x4CAF50);
const QColor kAmber(0xFFB74D);
const QColor kRed(0xEF5350);
const QColor kBlue(0x42A5F5);
const QColor kGrey(0x9AA5B4);
// The right column has a fixed width, and the left column takes the rest of the row.
constexpr int kRightColumnWidth = 280;

// Builds a "color" rule and appends any extra rules after one space; an empty extra adds nothing.
QString colourStyle(const QColor& c, const QString& extra = {})
{
    return QStringLiteral("color: %1;%2")
        .arg(c.name(), extra.isEmpty() ? QString() : QLatin1Char(' ') + extra);
}

// A filled circle in one colour that marks a timeline entry. It is 12 by 12 pixels, with the
// ellipse inset by one pixel on each side.
class Dot : public QWidget {
public:
    Dot(const QColor& colour, QWidget* parent) : QWidget(parent), m_colour(colour)
    {
        setFixedSize(12, 12);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_colour);
        p.drawEllipse(rect().adjusted(1, 1, -1, -1));
    }

private:
    QColor m_colour;
};

// The colour, icon and message that bannerFor picks for the status banner.
struct Banner {
    QColor colour;
    char32_t icon;
    QString message;
};

// Approved, Rejected and Queried each have their own banner, and any other status falls through to
// the pending one. A rejection shows its stored reason when there is one, and a fixed sentence
// otherwise.
Banner bannerFor(const Claim& c)
{
    if (c.status == ClaimStatus::Approved)
        return {kGreen, U'\u2714',
                QStringLiteral("This claim has been approved. Amount: ") +
                    formatUGXOrDash(c.amountApproved)};
    if (c.status == ClaimStatus::Rejected)
        return {kRed, U'\u2716',
                c.rejectionReason ? *c.rejectionReason
                                  : QStringLiteral("This claim was rejected.")};
    if (c.status == ClaimStatus::Queried)
        return {kAmber, U'\u2139',
                QStringLiteral("This claim has been queried and needs additional information.")};
    return {kBlue, U'\u25F7', QStringLiteral("This claim is pending review by the administrator.")};
}

// Called on the database worker. found reports whether the claim exists; when it does not, the
// returned detail is empty and is discarded by the caller. The member may be absent, and the
// facility is looked up only when the claim names one.
ClaimDetail readDetail(AppDatabase& db, qint64 id, bool* found)
{
    ClaimDetail d;
    const std::optional<Claim> claim = getClaimById(db, id);
    *found = claim.has_value();
    if (!claim)
        return d;
    d.claim = *claim;
    d.member = getMemberById(db, claim->memberId);
    if (claim->facilityId) {
        // The facility is found by scanning all facilities. If several matched, the last match
        // would be kept, and no match leaves it empty.
        for (Facility& f : getAllFacilities(db)) {
            if (f.id == *claim->facilityId)
                d.facility = std::move(f);
        }
    }
    // openQuestion and the Query card read the last entry of this history.
    d.queries = claimQueryHistory(db, id);
    return d;
}

}  // namespace

// Builds the header and a two-page stack: the loading ring at index 0 and the message label at
// index 1. It then starts the first load; each detail page is added later by show.
ClaimDetailScreen::ClaimDetailScreen(AppState& state, qint64 claimId, Navigator go, QWidget* parent)
    : QWidget(parent), m_state(state), m_claimId(claimId), m_go(std::move(go))
{
    const AppTheme theme = AppTheme::darkTheme();
    setObjectName(QStringLiteral("page"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto* back =
        AppPageHeader::backButton(QStringLiteral("Back to Claims"), QStringLiteral("backToClaims"));
    // Back always goes to the claims list, not to the previous page.
    connect(back, &QPushButton::clicked, this, [this] { m_go(QStringLiteral("/claims")); });
    m_reject = new QPushButton(QStringLiteral("Reject"));
    m_reject->setObjectName(QStringLiteral("reject"));
    m_reject->setAccessibleName(m_reject->text());
    m_reject->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: rgba(239, 83, 80, 0.15); border: 1px "
                       "solid rgba(239, 83, 80, 0.45); border-radius: 6px; padding: 7px 14px; "
                       "font-weight: 600; }")
            .arg(kRed.name()));
    connect(m_reject, &QPushButton::clicked, this, [this] { openRejectDialog(); });
    m_approve = new QPushButton(icons::glyph(U'\u2714', Qt::white, 14), QStringLiteral("Approve"));
    m_approve->setObjectName(QStringLiteral("approve"));
    m_approve->setAccessibleName(m_approve->text());
    m_approve->setProperty("primary", true);
    connect(m_approve, &QPushButton::clicked, this, [this] { openApproveDialog(); });
    // After the specified decisions: a question instead of a decision, and
    // the answer to one.
    m_query = new QPushButton(icons::glyph(U'?', kAmber, 14), QStringLiteral("Query"));
    m_query->setObjectName(QStringLiteral("query"));
    m_query->setAccessibleName(m_query->text());
    m_query->setToolTip(QStringLiteral("Ask for more information before deciding"));
    connect(m_query, &QPushButton::clicked, this, [this] { openQueryDialog(); });
    m_answer = new QPushButton(icons::glyph(U'\u21A9', theme.lightText, 14),
                               QStringLiteral("Answer Query"));
    m_answer->setObjectName(QStringLiteral("answerQuery"));
    m_answer->setAccessibleName(m_answer->text());
    m_answer->setProperty("primary", true);
    connect(m_answer, &QPushButton::clicked, this, [this] { openAnswerDialog(); });
    // All four action buttons start hidden, and only updateActions shows them, once a claim is
    // loaded and the role allows it.
    m_reject->hide();
    m_approve->hide();
    m_query->hide();
    m_answer->hide();
    m_header = new AppPageHeader(QStringLiteral("Claim Details"), QString(),
                                 {back, m_reject, m_approve, m_query, m_answer}, this);
    col->addWidget(m_header);

    // bodyState relies on the loading page being index 0. The message label is index 1, and each
    // detail page is appended after it.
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
    m_pages->addWidget(m_message);
    col->addWidget(m_pages, 1);

    // A role change only re-evaluates the header buttons; the page itself is not rebuilt.
    connect(&m_state.currentUserRoleProvider, &ObservableBase::changed, this,
            &ClaimDetailScreen::updateActions);
    load();
}

QString ClaimDetailScreen::bodyState() const
{
    // Index 0 is loading. The message page reports "missing" or "error" from the property that
    // load sets on it, and anything else is the detail page.
    if (m_pages->currentIndex() == 0)
        return QStringLiteral("loading");
    if (m_pages->currentWidget() == m_message)
        return m_message->property("missing").toBool() ? QStringLiteral("missing")
                                                       : QStringLiteral("error");
    return QStringLiteral("detail");
}

// Finds a card of the current detail page by its title text, for example "Member Details". Returns
// nullptr before any claim is shown, or when no card has that title.
QWidget* ClaimDetailScreen::card(const QString& title) const
{
    if (!m_detailPage)
        return nullptr;
    for (DetailCard* c : m_detailPage->findChildren<DetailCard*>()) {
        if (c->titleLabel()->text() == title)
            return c;
    }
    return nullptr;
}

// Collects the text of every label named timelineTitle on the current timeline card, in the order
// findChildren returns them. The list is empty before any claim is shown.
QStringList ClaimDetailScreen::timelineTitles() const
{
    QStringList titles;
    if (!m_timeline)
        return titles;
    for (QLabel* l : m_timeline->findChildren<QLabel*>(QStringLiteral("timelineTitle")))
        titles << l->text();
    return titles;
}

// Empty until a detail page has been built.
QString ClaimDetailScreen::bannerTitle() const
{
    return m_bannerTitle ? m_bannerTitle->text() : QString();
}

QString ClaimDetailScreen::bannerMessage() const
{
    return m_bannerMessage ? m_bannerMessage->text() : QString();
}

void ClaimDetailScreen::load()
{
    // The coroutine takes self as a QPointer and the id by value, because the screen can be
    // destroyed during the read.
    auto task = [](QPointer<ClaimDetailScreen> self, DbWorker& db, qint64 id) -> QCoro::Task<> {
        std::optional<ClaimDetail> detail;
        QString failure;
        try {
            // A claim that does not exist comes back as nullopt without an exception. This is how
            // "not found", with empty failure text, is told apart from a failed read.
            auto reading = db.run([id](AppDatabase& d) -> std::optional<ClaimDetail> {
                bool found = false;
                ClaimDetail result = readDetail(d, id, &found);
                return found ? std::optional<ClaimDetail>(std::move(result)) : std::nullopt;
            });
            detail = co_await reading;
        } catch (...) {
            failure = errorText(std::current_exception());
        }
        if (!self)
            co_return;
        // Both not found and a failed read drop the previous detail, so updateActions then hides
        // every action button.
        if (!detail) {
            self->m_detail.reset();
            // The property is true only for not found, and bodyState turns it into "missing"
            // rather than "error".
            self->m_message->setProperty("missing", failure.isEmpty());
            self->m_message->setText(failure.isEmpty() ? QStringLiteral("Claim not found.")
                                                       : QStringLiteral("Error: ") + failure);
            self->m_pages->setCurrentWidget(self->m_message);
            // A missing one shows only its message; a failed read keeps the page.
            self->m_header->setVisible(!failure.isEmpty());
            self->updateActions();
            // loaded is emitted on every outcome, including not found and failed reads.
            Q_EMIT self->loaded();
            co_return;
        }
        // show replaces any earlier detail page with one built from the fresh data.
        self->show(*detail);
        Q_EMIT self->loaded();
    }(QPointer<ClaimDetailScreen>(this), m_state.databaseProvider(), m_claimId);
    detach(std::move(task), "Loading the claim's details");
}

bool ClaimDetailScreen::offersDecision() const
{
    // Decisions only for an administrator, and only on a pending claim.
    return m_detail && m_state.currentUserRoleProvider.get() == UserRole::Admin &&
           claimOffersDecision(m_detail->claim.status);
}

bool ClaimDetailScreen::offersAnswer() const
{
    // Answering needs any non-empty role, not only an administrator, and a claim whose status is
    // Queried.
    return m_detail && !m_state.currentUserRoleProvider.get().isEmpty() &&
           m_detail->claim.status == ClaimStatus::Queried;
}

// The open question is the last history entry, when the claim is Queried and that entry is not an
// answer. For example, with a history of question, answer, question, it returns the second
// question's text. With question, answer it returns an empty string.
QString ClaimDetailScreen::openQuestion() const
{
    if (!m_detail || m_detail->claim.status != ClaimStatus::Queried)
        return {};
    const std::vector<ClaimQueryEntry>& q = m_detail->queries;
    if (q.empty() || q.back().isAnswer)
        return {};
    return q.back().said();
}

// Reject, Approve and Query are shown and hidden together. Answer Query is decided on its own and
// can appear for roles other than administrator.
void ClaimDetailScreen::updateActions()
{
    const bool decides = offersDecision();
    m_reject->setVisible(decides);
    m_approve->setVisible(decides);
    m_query->setVisible(decides);
    m_answer->setVisible(offersAnswer());
}

void ClaimDetailScreen::show(const ClaimDetail& detail)
{
    // The detail is stored before updateActions runs, so the buttons match this claim.
    m_detail = detail;
    const Claim& c = detail.claim;
    m_header->setTitle(c.claimRef);
    m_header->setSubtitle(c.claimType + QStringLiteral(" Claim"));
    updateActions();
    // The earlier detail page is taken out of the stack and deleted later. The timeline card lived
    // inside it, so m_timeline is cleared until buildRight sets it again.
    if (m_detailPage) {
        m_pages->removeWidget(m_detailPage);
        m_detailPage->deleteLater();
        m_timeline = nullptr;
    }
    auto* scroll = new QScrollArea(m_pages);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("page"));
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(metrics::kPagePadding, 16, metrics::kPagePadding, 24);
    row->setSpacing(20);
    // The left column stretches and the right one keeps its fixed width. Both are aligned to the
    // top, so columns of unequal height leave space below instead of stretching their cards.
    row->addWidget(buildLeft(detail), 1, Qt::AlignTop);
    row->addWidget(buildRight(detail), 0, Qt::AlignTop);
    scroll->setWidget(content);
    m_detailPage = scroll;
    m_pages->addWidget(scroll);
    // The new page goes after the loading and message pages and becomes current.
    m_pages->setCurrentWidget(scroll);
}

QWidget* ClaimDetailScreen::buildLeft(const ClaimDetail& detail)
{
    const AppTheme theme = AppTheme::darkTheme();
    const Claim& c = detail.claim;
    auto* column = new QWidget;
    auto* col = new QVBoxLayout(column);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(16);

    // 1. The status banner.
    {
        // The title is the raw status text, while the colour, icon and message come from
        // bannerFor.
        const Banner b = bannerFor(c);
        auto* banner = new QWidget(column);
        banner->setObjectName(QStringLiteral("statusBanner"));
        // Without WA_StyledBackground, a plain QWidget would not paint its stylesheet background.
        banner->setAttribute(Qt::WA_StyledBackground);
        // The selector uses the object name so that the tint applies only to the banner and not to
        // the labels inside it. The status colour's components are used with alpha 0.12 for the
        // fill and 0.45 for the border.
        banner->setStyleSheet(
            QStringLiteral("#statusBanner { background: rgba(%1, %2, %3, 0.12); border: 1px solid "
                           "rgba(%1, %2, %3, 0.45); border-radius: 10px; }")
                .arg(b.colour.red())
                .arg(b.colour.green())
                .arg(b.colour.blue()));
        auto* bannerRow = new QHBoxLayout(banner);
        bannerRow->setContentsMargins(16, 14, 16, 14);
        bannerRow->setSpacing(14);
        auto* icon = new QLabel(banner);
        icon->setPixmap(icons::glyph(b.icon, b.colour, 28).pixmap(28, 28));
        bannerRow->addWidget(icon, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        // m_bannerTitle and m_bannerMessage are reassigned on every rebuild and are read by
        // bannerTitle and bannerMessage.
        m_bannerTitle = DetailCard::text(
            c.status, colourStyle(b.colour, QStringLiteral("font-size: 16px; font-weight: 700;")),
            banner);
        m_bannerTitle->setObjectName(QStringLiteral("bannerTitle"));
        m_bannerMessage = DetailCard::text(b.message, colourStyle(theme.mutedText), banner);
        m_bannerMessage->setObjectName(QStringLiteral("bannerMessage"));
        m_bannerMessage->setWordWrap(true);
        texts->addWidget(m_bannerTitle);
        texts->addWidget(m_bannerMessage);
        bannerRow->addLayout(texts, 1);
        col->addWidget(banner);
    }

    // 2. The member; "..." in every row when it no longer exists.
    {
        auto* card = new DetailCard(QStringLiteral("Member Details"), U'\u263A', column);
        const std::optional<Member>& m = detail.member;
        const QString dots = QStringLiteral("...");
        card->addRow(QStringLiteral("Member ID"), m ? m->memberId : dots);
        card->addRow(QStringLiteral("Full Name"), m ? m->fullName : dots);
        card->addRow(QStringLiteral("District"), m ? m->district : dots);
        card->addRow(QStringLiteral("Cover Status"), m ? m->status : dots);
        // The date is replaced by dots too, so formatDate is never called without a member.
        card->addRow(QStringLiteral("Cover End Date"), m ? formatDate(m->coverEndDate) : dots);
        col->addWidget(card);
    }

    // 3. The claim.
    {
        auto* card = new DetailCard(QStringLiteral("Claim Details"), U'\u2630', column);
        card->addRow(QStringLiteral("Claim Reference"), c.claimRef);
        card->addRow(QStringLiteral("Claim Type"), c.claimType);
        // Absent optional fields show a dash, and empty notes are left out entirely.
        card->addRow(QStringLiteral("Diagnosis"),
                     c.diagnosis ? *c.diagnosis : QStringLiteral("\u2014"));
        card->addRow(QStringLiteral("Service Date"), formatDate(c.serviceDate));
        card->addRow(QStringLiteral("Date Submitted"), formatDate(c.submittedAt));
        card->addRow(QStringLiteral("Submitted By"), c.submittedBy);
        if (c.notes && !c.notes->isEmpty())
            card->addRow(QStringLiteral("Notes"), *c.notes);
        col->addWidget(card);
    }

    // 4. The money.
    {
        auto* card = new DetailCard(QStringLiteral("Financial Details"), U'\u00A4', column);
        card->addRow(QStringLiteral("Amount Claimed"), formatUGXOrDash(c.amountClaimed));
        // The approved amount is green when it is set and grey otherwise.
        card->addRow(
            QStringLiteral("Amount Approved"), formatUGXOrDash(c.amountApproved),
            colourStyle(c.amountApproved ? kGreen : kGrey, QStringLiteral("font-weight: 600;")));
        // Processed By and Processed On appear only when they are stored. The rejection reason row
        // appears only for a rejected claim that has a reason.
        if (c.processedBy)
            card->addRow(QStringLiteral("Processed By"), *c.processedBy);
        if (c.processedAt)
            card->addRow(QStringLiteral("Processed On"), formatDate(*c.processedAt));
        if (c.status == ClaimStatus::Rejected && c.rejectionReason)
            card->addRow(QStringLiteral("Rejection Reason"), *c.rejectionReason,
                         colourStyle(kRed, QStringLiteral("font-weight: 600;")));
        col->addWidget(card);
    }

    // After the specified cards: the question the claim waits on.
    if (const QString question = openQuestion(); !question.isEmpty()) {
        // A non-empty question means the history is not empty and its last entry is that question,
        // which supplies the asker and the date.
        const ClaimQueryEntry& asked = detail.queries.back();
        auto* card = new DetailCard(QStringLiteral("Query"), U'?', column);
        QLabel* text = card->addRow(QStringLiteral("Question"), question,
                                    colourStyle(kAmber, QStringLiteral("font-weight: 600;")));
        text->setWordWrap(true);
        text->setObjectName(QStringLiteral("queryQuestion"));
        card->addRow(QStringLiteral("Asked By"), asked.by);
        card->addRow(QStringLiteral("Asked On"), formatDate(asked.at));
        col->addWidget(card);
    }
    return column;
}

QWidget* ClaimDetailScreen::buildRight(const ClaimDetail& detail)
{
    const AppTheme theme = AppTheme::darkTheme();
    const Claim& c = detail.claim;
    auto* column = new QWidget;
    column->setFixedWidth(kRightColumnWidth);
    auto* col = new QVBoxLayout(column);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(16);

    // 5. The facility, active or not.
    {
        auto* card = new DetailCard(QStringLiteral("Health Facility"), U'\u2695', column);
        card->setCompact(true);
        // Without a facility, the card shows "Not applicable" in place of the rows.
        if (const std::optional<Facility>& f = detail.facility) {
            // A long name wraps in the narrow column rather than being cut.
            QLabel* name = card->addRow(QStringLiteral("Facility Name"), f->name);
            name->setWordWrap(true);
            name->setMinimumWidth(140);
            card->addRow(QStringLiteral("District"), f->district);
            card->addRow(QStringLiteral("Type"), f->facilityType);
            card->addRow(QStringLiteral("Phone"), f->phone ? *f->phone : QStringLiteral("\u2014"));
            // An inactive facility is still shown, with its status in red.
            card->addRow(
                QStringLiteral("Status"),
                f->isActive ? QStringLiteral("Active & Empaneled") : QStringLiteral("Inactive"),
                colourStyle(f->isActive ? kGreen : kRed, QStringLiteral("font-weight: 600;")));
        } else {
            auto* none =
                DetailCard::text(QStringLiteral("Not applicable"), colourStyle(kGrey), card);
            none->setObjectName(QStringLiteral("noFacility"));
            card->body()->addWidget(none);
        }
        col->addWidget(card);
    }

    // 6. The timeline.
    {
        auto* card = new DetailCard(QStringLiteral("Claim Timeline"), U'\u25F7', column);
        // Kept so that timelineTitles can read the entries. show clears it before the next page is
        // built.
        m_timeline = card;
        // Adds one timeline entry: a coloured dot, a bold title in the same colour, a muted date
        // line, and, when more is given, a wrapping text line named timelineText. The entry's
        // accessible name is its title.
        const auto item = [&](const QString& title, const QString& text, const QColor& colour,
                              const QString& more = QString()) {
            auto* line = new QWidget(card);
            auto* row = new QHBoxLayout(line);
            row->setContentsMargins(0, 2, 0, 2);
            row->setSpacing(10);
            row->addWidget(new Dot(colour, line), 0, Qt::AlignTop);
            auto* texts = new QVBoxLayout;
            texts->setSpacing(2);
            auto* t = DetailCard::text(
                title, colourStyle(colour, QStringLiteral("font-weight: 700;")), line);
            t->setObjectName(QStringLiteral("timelineTitle"));
            texts->addWidget(t);
            texts->addWidget(DetailCard::text(
                text, colourStyle(theme.mutedText, QStringLiteral("font-size: 12px;")), line));
            if (!more.isEmpty()) {
                auto* said = DetailCard::text(more, colourStyle(theme.lightText), line);
                said->setObjectName(QStringLiteral("timelineText"));
                said->setWordWrap(true);
                texts->addWidget(said);
            }
            row->addLayout(texts, 1);
            line->setAccessibleName(title);
            card->body()->addWidget(line);
        };
        // Entries run in this order: Submitted, then each history entry, then the processing
        // outcome, then Pending Review for a pending claim.
        item(QStringLiteral("Submitted"), formatDate(c.submittedAt), kGreen);
        for (const ClaimQueryEntry& e : detail.queries) {
            // The date line of a history entry joins the entry's date and its author.
            const QString when = formatDate(e.at) + QStringLiteral(" \u00B7 ") + e.by;
            if (!e.isAnswer) {
                item(QStringLiteral("Queried"), when, kAmber, e.said());
                continue;
            }
            // An answer shows its text, followed by a "Corrected:" line when corrections returns
            // any text.
            QString said = e.said();
            if (const QString corrected = e.corrections(); !corrected.isEmpty())
                said += QStringLiteral("\nCorrected: ") + corrected;
            item(QStringLiteral("Query Answered"), when, kBlue, said);
        }
        // The outcome entry appears only when a processing time is stored, and it is dated by that
        // time. Approved and Queried have their own titles, and every other status with a
        // processing time is titled Rejected.
        if (c.processedAt) {
            // A queried claim that carries a processing time says so, not "Rejected".
            if (c.status == ClaimStatus::Approved)
                item(QStringLiteral("Approved"), formatDate(*c.processedAt), kGreen);
            else if (c.status == ClaimStatus::Queried)
                item(QStringLiteral("Queried"), formatDate(*c.processedAt), kAmber);
            else
                item(QStringLiteral("Rejected"), formatDate(*c.processedAt), kRed);
        }
        // A pending claim always ends the timeline with an amber Pending Review entry.
        if (c.status == ClaimStatus::Pending)
            item(QStringLiteral("Pending Review"), QStringLiteral("Awaiting admin action"), kAmber);
        col->addWidget(card);
    }
    return column;
}

// Returns nullptr and opens nothing when decisions are not offered, so a direct call behaves like
// the hidden button.
ApproveClaimDialog* ClaimDetailScreen::openApproveDialog()
{
    if (!offersDecision())
        return nullptr;
    const Claim& c = m_detail->claim;
    // The dialog gets its own copy of the target fields, so it does not depend on m_detail, which
    // the next load replaces.
    auto* dialog = new ApproveClaimDialog(
        m_state, DecisionTarget{c.id, c.claimRef, c.claimType, c.amountClaimed},
        ApproveClaimDialog::Form::Detail, this);
    // The dialog deletes itself on close, so the pointer returned to the caller is valid only
    // until then.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Decided here or refused (decided elsewhere meanwhile): show the claim as it is now.
    connect(dialog, &QDialog::finished, this, &ClaimDetailScreen::load);
    dialog->open();
    return dialog;
}

QueryClaimDialog* ClaimDetailScreen::openQueryDialog()
{
    if (!offersDecision())
        return nullptr;
    const Claim& c = m_detail->claim;
    auto* dialog = new QueryClaimDialog(
        m_state, DecisionTarget{c.id, c.claimRef, c.claimType, c.amountClaimed}, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Any outcome reloads, so the banner, timeline and buttons show whatever the query dialog
    // stored.
    connect(dialog, &QDialog::finished, this, &ClaimDetailScreen::load);
    dialog->open();
    return dialog;
}

AnswerQueryDialog* ClaimDetailScreen::openAnswerDialog()
{
    // Gated on offersAnswer rather than offersDecision, so it is not limited to administrators.
    if (!offersAnswer())
        return nullptr;
    const Claim& c = m_detail->claim;
    // The answer dialog also gets the current diagnosis and the open question. The question is
    // empty when the last history entry is already an answer.
    auto* dialog = new AnswerQueryDialog(
        m_state, DecisionTarget{c.id, c.claimRef, c.claimType, c.amountClaimed}, c.diagnosis,
        openQuestion(), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::finished, this, &ClaimDetailScreen::load);
    dialog->open();
    return dialog;
}

RejectClaimDialog* ClaimDetailScreen::openRejectDialog()
{
    // Same gate as approve and query.
    if (!offersDecision())
        return nullptr;
    const Claim& c = m_detail->claim;
    auto* dialog = new RejectClaimDialog(
        m_state, DecisionTarget{c.id, c.claimRef, c.claimType, c.amountClaimed}, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Decided here or refused (decided elsewhere meanwhile): show the claim as it is now.
    connect(dialog, &QDialog::finished, this, &ClaimDetailScreen::load);
    dialog->open();
    return dialog;
}

}  // namespace kavu
