/*
 * Shows groups of members who may be the same person, as cards with a "Not duplicates" button and
 * an "Open" button for each member. On construction it reads the saved not-duplicates marks once.
 * Each regroup combines those marks with the shared member list through duplicateGroups and
 * rebuilds every card from scratch. Changes to the member list restart a single-shot timer, so a
 * run of changes leads to one regroup after 300 ms of quiet. Marking a group saves the mark
 * through the member notifier, adds it to the local set and regroups, so the group drops out
 * without the marks being read again.
 */
#include "ui/members/duplicates_screen.h"

#include "core/app_state.h"
#include "core/detach.h"
#include "core/error_text.h"
#include "core/members/member_notifier.h"
#include "core/members/members_state.h"
#include "ui/components/app_page_header.h"
#include "ui/components/body_stack.h"
#include "ui/components/detail_card.h"
#include "ui/components/empty_state.h"
#include "ui/components/status_badge.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/icons.h"
#include "ui/theme/metrics.h"

#include <QCoro/QCoroTask>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace kavu {

namespace {
const QColor kGreen(0x4CAF50);
constexpr int kSettleMs = 300;  // a sync's burst of row changes regroups once

// A group can match on both grounds; the reason names both, or only the one that applies, and it
// goes into the card's title.
QString groupReason(const DuplicateGroup& g)
{
    if (g.sameNationalId && g.sameNameAndPhone)
        return QStringLiteral("Same national ID, and same name and phone");
    return g.sameNationalId ? QStringLiteral("Same national ID")
                            : QStringLiteral("Same name and phone");
}

// Member ids in group order, used by shownGroups, by the button's accessible name and by the
// notices.
QStringList memberIdsOf(const DuplicateGroup& g)
{
    QStringList ids;
    for (const DuplicateCandidate& m : g.members)
        ids << m.memberId;
    return ids;
}
}  // namespace

DuplicatesScreen::DuplicatesScreen(AppState& state, Navigator go, Notify notify, QWidget* parent)
    : QWidget(parent), m_state(state), m_go(std::move(go)), m_notify(std::move(notify))
{
    setObjectName(QStringLiteral("page"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* back = AppPageHeader::backButton(QStringLiteral("Back to Members"),
                                           QStringLiteral("backToMembers"));
    connect(back, &QPushButton::clicked, this, [this] { m_go(QStringLiteral("/members")); });
    m_header = new AppPageHeader(QStringLiteral("Possible Duplicates"),
                                 QStringLiteral("Loading..."), {back}, this);
    col->addWidget(m_header);

    m_body = new BodyStack(QStringLiteral("duplicatesError"), this);
    auto* scroll = new QScrollArea(m_body);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_list = new QWidget(scroll);
    m_list->setObjectName(QStringLiteral("page"));
    m_cards = new QVBoxLayout(m_list);
    m_cards->setContentsMargins(metrics::kPagePadding, 16, metrics::kPagePadding, 24);
    m_cards->setSpacing(14);
    scroll->setWidget(m_list);
    // Two pages: the scrolling card list and the empty state. The loading and error views come
    // from BodyStack's showLoading and showError.
    m_body->addPage(QStringLiteral("groups"), scroll);
    m_body->addPage(QStringLiteral("empty"),
                    new EmptyState(icons::person(EmptyState::iconColour(), EmptyState::kIconSize),
                                   QStringLiteral("No possible duplicates. No two members share "
                                                  "a national ID, or a name and phone."),
                                   m_body));
    col->addWidget(m_body, 1);

    // The list changes row by row (a registration, an edit, a pull); a burst
    // of changes regroups once, after it settles.
    m_settle = new QTimer(this);
    // Each signal restarts the timer, so changes arriving 100 ms apart lead to a single regroup,
    // 300 ms after the last one.
    m_settle->setSingleShot(true);
    m_settle->setInterval(kSettleMs);
    connect(m_settle, &QTimer::timeout, this, &DuplicatesScreen::regroup);
    MemberList& members = m_state.members().membersProvider();
    for (auto signal : {&RowListBase::stateChanged, &RowListBase::wasReset})
        connect(&members, signal, m_settle, qOverload<>(&QTimer::start));
    connect(&members, &RowListBase::rowsInserted, m_settle, qOverload<>(&QTimer::start));
    connect(&members, &RowListBase::rowChanged, m_settle, qOverload<>(&QTimer::start));
    connect(&members, &RowListBase::rowRemoved, m_settle, qOverload<>(&QTimer::start));
    // Grouping waits for the marks; until they arrive, regroup shows the loading view.
    readMarks();
}

QString DuplicatesScreen::bodyState() const
{
    return m_body->state();
}

QString DuplicatesScreen::subtitle() const
{
    return m_header->subtitle();
}

QList<QStringList> DuplicatesScreen::shownGroups() const
{
    QList<QStringList> shown;
    // Mirrors the cap that regroup applies, so only groups that have cards are reported.
    const int n = std::min<int>(int(m_groups.size()), kShownGroups);
    for (int i = 0; i < n; ++i)
        shown << memberIdsOf(m_groups[size_t(i)]);
    return shown;
}

QPushButton* DuplicatesScreen::notDuplicatesButton(const QString& memberId) const
{
    // Looks the button up by the object name groupCard gives it, built from the group's first
    // member id.
    return m_list->findChild<QPushButton*>(QStringLiteral("notDuplicates:") + memberId);
}

void DuplicatesScreen::readMarks()
{
    // The screen is passed as a QPointer and checked after the await, because it may be destroyed
    // while the marks are being read.
    auto task = [](QPointer<DuplicatesScreen> self, MemberNotifier& notifier) -> QCoro::Task<> {
        QSet<QString> marks;
        QString failure;
        try {
            auto reading = notifier.dismissedDuplicateGroups();
            marks = co_await reading;
        } catch (...) {
            failure = errorText(std::current_exception());
        }
        if (!self)
            co_return;
        // A failed read clears the subtitle and shows the error, and m_dismissed stays unset.
        if (!failure.isEmpty()) {
            self->m_header->setSubtitle(QString());
            self->m_body->showError(QStringLiteral("Error: ") + failure);
            co_return;
        }
        self->m_dismissed = std::move(marks);
        self->regroup();
    }(QPointer<DuplicatesScreen>(this), m_state.members().memberNotifier());
    detach(std::move(task), "Reading the not-duplicates marks");
}

void DuplicatesScreen::regroup()
{
    const MemberList& members = m_state.members().membersProvider();
    // Groups are built only once both the marks and a complete member list are available. Until
    // then the body shows the list's error, or loading if there is none.
    if (!m_dismissed || !members.isComplete()) {
        if (members.state() == RowListBase::State::Error)
            m_body->showError(QStringLiteral("Error: ") + members.error());
        else
            m_body->showLoading();
        return;
    }
    m_groups = duplicateGroups(members, *m_dismissed);
    // Emptying the layout removes the cards, the "more" note and the old trailing stretch. Widgets
    // go through deleteLater, since regroup can run from a chain started by a button on one of
    // these cards.
    while (QLayoutItem* item = m_cards->takeAt(0)) {
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }
    const int total = int(m_groups.size());
    const int shown = std::min(total, kShownGroups);
    for (int i = 0; i < shown; ++i)
        m_cards->addWidget(groupCard(m_groups[size_t(i)], i + 1));
    // When more groups exist than kShownGroups, a note gives the shown and total counts.
    if (total > shown) {
        auto* more = DetailCard::text(
            QStringLiteral("Showing the first %1 of %2 groups. Groups marked \"Not duplicates\" "
                           "make room for the next.")
                .arg(shown)
                .arg(total),
            QStringLiteral("color: rgba(255, 255, 255, 0.6);"), m_list);
        more->setObjectName(QStringLiteral("moreGroups"));
        m_cards->addWidget(more);
    }
    m_cards->addStretch(1);
    // The subtitle counts every group, including those beyond the cap.
    m_header->setSubtitle(total == 1 ? QStringLiteral("1 group to review")
                                     : QStringLiteral("%1 groups to review").arg(total));
    m_body->showPage(total == 0 ? QStringLiteral("empty") : QStringLiteral("groups"));
    // refreshed is emitted only after a full rebuild, not on the loading or error paths.
    Q_EMIT refreshed();
}

QWidget* DuplicatesScreen::groupCard(const DuplicateGroup& group, int number)
{
    const AppTheme theme = AppTheme::darkTheme();
    auto* card =
        new DetailCard(QStringLiteral("Group %1 \u00B7 %2").arg(number).arg(groupReason(group)),
                       U'\u2687', m_list);
    card->setObjectName(QStringLiteral("duplicateGroup"));
    auto* notDuplicates = new QPushButton(QStringLiteral("Not duplicates"), card);
    notDuplicates->setObjectName(QStringLiteral("notDuplicates:") + group.members.front().memberId);
    notDuplicates->setAccessibleName(notDuplicates->text() + QStringLiteral(": ") +
                                     memberIdsOf(group).join(QStringLiteral(", ")));
    notDuplicates->setToolTip(
        QStringLiteral("These members are different people; stop listing them together"));
    // The click keeps its own copy, because `group` refers into m_groups, which the next regroup
    // replaces.
    const DuplicateGroup copy = group;
    connect(notDuplicates, &QPushButton::clicked, this,
            [this, copy, notDuplicates] { markNotDuplicates(copy, notDuplicates); });
    card->setAction(notDuplicates);
    for (const DuplicateCandidate& m : group.members) {
        auto* line = new QWidget(card);
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 2, 0, 2);
        row->setSpacing(12);
        auto* id = DetailCard::text(
            m.memberId, QStringLiteral("color: %1; font-weight: 700;").arg(kGreen.name()), line);
        id->setMinimumWidth(130);
        row->addWidget(id);
        auto* name = DetailCard::text(
            m.fullName, QStringLiteral("color: %1;").arg(theme.lightText.name()), line);
        name->setToolTip(m.fullName);
        row->addWidget(name, 1);
        row->addWidget(new MemberStatusBadge(m.status, line));
        auto* open = new QPushButton(QStringLiteral("Open"), line);
        open->setObjectName(QStringLiteral("open:") + m.memberId);
        open->setAccessibleName(QStringLiteral("Open ") + m.memberId);
        const qint64 rowId = m.rowId;
        // Only the row id is captured, and Open navigates to that member's detail route.
        connect(open, &QPushButton::clicked, this,
                [this, rowId] { m_go(QStringLiteral("/members/detail/%1").arg(rowId)); });
        row->addWidget(open);
        line->setAccessibleName(m.memberId + QStringLiteral(" ") + m.fullName);
        card->body()->addWidget(line);
    }
    return card;
}

void DuplicatesScreen::markNotDuplicates(const DuplicateGroup& group, QPushButton* button)
{
    // The button stays disabled until the save ends, so the same group is not sent twice at once.
    button->setEnabled(false);
    // The button is also held as a QPointer, because a regroup meanwhile deletes it with its card.
    // `by` carries the current user's name with the mark.
    auto task = [](QPointer<DuplicatesScreen> self, QPointer<QPushButton> button,
                   MemberNotifier& notifier, DuplicateGroup group,
                   QString by) -> QCoro::Task<> {
        QString failure;
        try {
            auto marking = notifier.markNotDuplicates(group, by);
            co_await marking;
        } catch (...) {
            failure = errorText(std::current_exception());
        }
        if (!self)
            co_return;
        const QString ids = memberIdsOf(group).join(QStringLiteral(", "));
        if (!failure.isEmpty()) {
            // On failure, the button is enabled again if its card still exists, and an error
            // notice stays for 10000 ms; the group remains listed.
            if (button)
                button->setEnabled(true);
            if (self->m_notify)
                self->m_notify(
                    Notice{QStringLiteral("Not saved"), failure, 10000, InfoBar::Severity::Error});
            co_return;
        }
        // On success, the group's key joins the local marks, so the regroup drops the group
        // without reading the marks again.
        if (self->m_dismissed)
            self->m_dismissed->insert(group.key());
        self->regroup();
        if (self->m_notify)
            self->m_notify(Notice{QStringLiteral("Not duplicates"),
                                  QStringLiteral("Marked as different people: ") + ids, 4000});
    }(QPointer<DuplicatesScreen>(this), QPointer<QPushButton>(button),
                               m_state.members().memberNotifier(), group,
                               m_state.currentUserNameProvider.get());
    detach(std::move(task), "Marking members as not duplicates");
}

}  // namespace kavu
