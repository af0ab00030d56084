/*
 * Builds the dashboard page: a header with today's date and a Refresh button, then a body that
 * switches between loading, error and a scrolling page of figures. The figures come from the
 * shared stats holder: each time it signals a change, updateBody reads its state and, once data is
 * there, showFigures builds both rows of stat cards again and swaps them in place of the rows on
 * show. The third row, with notifications and recent members, is made once and only has its
 * contents replaced. The recent members are read on the database worker by a coroutine that checks
 * the screen still exists before filling the card.
 */
#include "ui/dashboard/dashboard_screen.h"
#include "ui/shell/shortcuts.h"

#include "core/app_state.h"
#include "core/dashboard/dashboard_state.h"
#include "core/dashboard/dashboard_stats.h"
#include "core/detach.h"
#include "core/format/formats.h"
#include "ui/components/app_page_header.h"
#include "ui/components/body_stack.h"
#include "ui/components/columns_layout.h"
#include "ui/components/section_header.h"
#include "ui/components/stat_card.h"
#include "ui/dashboard/dashboard_cards.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/icons.h"
#include "ui/theme/metrics.h"

#include <QCoro/QCoroFuture>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kavu {

namespace {

// One spacing for both the gap between rows and the gap between cards in a row, so the grid looks
// even.
constexpr int kGap = 16;

// A count in its colour once there is at least one, else in the standard colour.
std::optional<QColor> colourWhenAny(qint64 count, const QColor& colour)
{
    // For example, a count of 0 gives nullopt and the card keeps its standard value colour, while
    // 3 gives the passed colour.
    return count >= 1 ? std::optional<QColor>(colour) : std::nullopt;
}

// The small green chip with today's date.
QWidget* dateChip(const QDate& today, QLabel*& text)
{
    // The label is handed back through `text` so the screen can expose it. The accessible
    // description is copied from it once, when the chip is built.
    const QColor green = StatusColours::Success;
    auto* chip = new QWidget;
    chip->setObjectName(QStringLiteral("dateChip"));
    chip->setAttribute(Qt::WA_StyledBackground);
    chip->setStyleSheet(QStringLiteral("QWidget#dateChip { background: rgba(76, 175, 80, 38); "
                                       "border: 1px solid rgba(76, 175, 80, 90); "
                                       "border-radius: 6px; }"));
    auto* row = new QHBoxLayout(chip);
    row->setContentsMargins(10, 5, 12, 5);
    row->setSpacing(6);
    auto* icon = new QLabel(chip);
    icon->setPixmap(icons::calendar(green, 16).pixmap(16, 16));
    row->addWidget(icon);
    text = new QLabel(formatDate(today), chip);
    text->setObjectName(QStringLiteral("dateChipText"));
    text->setTextFormat(Qt::PlainText);
    text->setFont(TextStyle{13, 600, {}}.font());
    text->setStyleSheet(
        QStringLiteral("QLabel#dateChipText { color: %1; background: transparent; }")
            .arg(green.name()));
    row->addWidget(text);
    chip->setAccessibleName(QStringLiteral("Today"));
    chip->setAccessibleDescription(text->text());
    return chip;
}

}  // namespace

// m_stats is bound in the initialiser list because it is a reference to the holder owned by the
// dashboard state, and it must be set before the body reads it.
DashboardScreen::DashboardScreen(AppState& state, Navigator go, QWidget* parent)
    : QWidget(parent), m_state(state), m_go(std::move(go)),
      m_stats(state.dashboard().dashboardStatsProvider())
{
    const AppTheme theme = AppTheme::darkTheme();
    setObjectName(QStringLiteral("page"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    // The clock is read only here, so the chip keeps the date the screen was made on.
    QWidget* chip = dateChip(m_state.clock()->now().date(), m_dateText);
    m_refresh =
        new QPushButton(icons::glyph(U'\u21BB', theme.lightText, 16), QStringLiteral("Refresh"));
    m_refresh->setObjectName(QStringLiteral("refresh"));
    m_refresh->setAccessibleName(m_refresh->text());
    m_refresh->setToolTip(withShortcut(m_refresh->text(), kRefreshShortcut));
    connect(m_refresh, &QPushButton::clicked, this, &DashboardScreen::refresh);
    m_header = new AppPageHeader(QStringLiteral("Dashboard"), QString(), {chip, m_refresh}, this);
    col->addWidget(m_header);

    // Pages are added to the body by name; "figures" is added below and shown by updateBody once
    // data arrives.
    m_body = new BodyStack(QStringLiteral("dashboardError"), this);

    // The figures scroll as one page; their rows wrap on narrow windows.
    auto* scroll = new QScrollArea(m_body);
    scroll->setObjectName(QStringLiteral("dashboardScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // With no horizontal scrolling, every row must fit the viewport width.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("page"));
    m_content = new QVBoxLayout(content);
    m_content->setContentsMargins(metrics::kPagePadding, 20, metrics::kPagePadding, 24);
    m_content->setSpacing(kGap);
    // Empty placeholder rows hold the first two slots in the layout, so showFigures always has a
    // widget to replace, on the first computation too.
    m_firstRow = new QWidget(content);
    m_secondRow = new QWidget(content);
    m_content->addWidget(m_firstRow);
    m_content->addWidget(m_secondRow);
    // Notifications beside the recent members, two fifths to three.
    auto* third = new QWidget(content);
    auto* thirdRow = new ColumnsLayout({2, 1}, third, kGap);
    m_notifications = new NotificationsPanel(third);
    m_recent = new RecentMembersCard(m_go, third);
    thirdRow->addWeighted(m_notifications, 2);
    thirdRow->addWeighted(m_recent, 3);
    m_content->addWidget(third);
    // The stretch keeps the rows at the top when the page is shorter than the viewport.
    m_content->addStretch(1);
    scroll->setWidget(content);
    m_body->addPage(QStringLiteral("figures"), scroll);
    col->addWidget(m_body, 1);

    connect(&m_state.currentUserNameProvider, &ObservableBase::changed, this,
            &DashboardScreen::updateUser);
    connect(&m_stats, &ObservableBase::changed, this, &DashboardScreen::updateBody);
    // Both connections are made before these first calls, so a change the holder signals after its
    // first computation still reaches updateBody.
    updateUser();
    updateBody();  // the first read of the holder starts its first computation
    loadRecentMembers();
}

void DashboardScreen::updateUser()
{
    // Runs again on every change of the user name, so the subtitle follows a new sign-in.
    m_header->setSubtitle(QStringLiteral("Welcome back, ") + m_state.currentUserNameProvider.get());
}

void DashboardScreen::refresh()
{
    // The figures are redrawn only through the holder's changed signal, not directly here. Two
    // quick refreshes start two member reads, and whichever finishes last fills the card.
    m_stats.refresh();
    loadRecentMembers();
}

QString DashboardScreen::bodyState() const
{
    return m_body->state();
}

QString DashboardScreen::errorText() const
{
    return m_body->errorText();
}

void DashboardScreen::updateBody()
{
    const AsyncValue<DashboardStats>& value = m_stats.get();
    // Error shows the holder's message after a fixed prefix. Data builds the new rows before the
    // page is shown, so the page never appears with the previous computation's cards.
    switch (value.state) {
    case AsyncValue<DashboardStats>::State::Loading:
        m_body->showLoading();
        break;
    case AsyncValue<DashboardStats>::State::Error:
        m_body->showError(QStringLiteral("Error loading stats: ") + value.error);
        break;
    case AsyncValue<DashboardStats>::State::Data:
        showFigures(value.value);
        m_body->showPage(QStringLiteral("figures"));
        break;
    }
}

void DashboardScreen::showFigures(const DashboardStats& s)
{
    const QColor green = StatusColours::Success;
    const QColor blue = StatusColours::Information;
    const QColor amber = StatusColours::Warning;
    const QColor red = StatusColours::Failure;
    // Each tap closure holds its own copy of the navigator and path, so it does not reach back
    // through `this`.
    const auto go = [this](const char* path) {
        return [go = m_go, path = QString::fromLatin1(path)] { go(path); };
    };
    const auto count = [](qint64 n) { return QString::number(n); };

    // The two rows of figures are made again for each computation: a card's
    // colours follow its value.
    auto* first = new QWidget;
    auto* firstRow = new ColumnsLayout({4, 2}, first, kGap);
    QList<StatCard*> cards = {
        new StatCard({.label = QStringLiteral("Active Members"),
                      .value = count(s.activeMembers),
                      .subtitle = QStringLiteral("Cover active & paid"),
                      .icon = icons::people(green, 22),
                      .accent = green,
                      .onTap = go("/members")}),
        new StatCard({.label = QStringLiteral("Pending Cover"),
                      .value = count(s.pendingMembers),
                      .subtitle = QStringLiteral("Awaiting full payment"),
                      .icon = icons::hourglass(blue, 22),
                      .accent = blue,
                      .valueColour = colourWhenAny(s.pendingMembers, blue)}),
        new StatCard({.label = QStringLiteral("In Grace Period"),
                      .value = count(s.graceMembers),
                      .subtitle = QStringLiteral("Cover expired \u2014 30 day window"),
                      .icon = icons::glyph(U'\u26A0', amber, 22),
                      .accent = amber,
                      .valueColour = colourWhenAny(s.graceMembers, amber)}),
        new StatCard({.label = QStringLiteral("Lapsed"),
                      .value = count(s.lapsedMembers),
                      .subtitle = QStringLiteral("Grace period passed"),
                      .icon = icons::glyph(U'\u2298', red, 22),
                      .accent = red,
                      .valueColour = colourWhenAny(s.lapsedMembers, red)}),
    };
    for (StatCard* card : cards)
        firstRow->addWidget(card);

    auto* second = new QWidget;
    auto* secondRow = new ColumnsLayout({4, 2}, second, kGap);
    const QList<StatCard*> money = {
        new StatCard({.label = QStringLiteral("Contributions (YTD)"),
                      .value = formatUGXMillions(s.totalContributions),
                      .subtitle = QStringLiteral("Total collected this year"),
                      .icon = icons::glyph(U'\u00A4', blue, 22),
                      .accent = blue,
                      .onTap = go("/contributions")}),
        new StatCard({.label = QStringLiteral("Claims Paid (YTD)"),
                      .value = formatUGXMillions(s.totalClaimsPaid),
                      .subtitle = QStringLiteral("Approved & disbursed"),
                      .icon = icons::glyph(U'\u2714', red, 22),
                      .accent = red}),
        new StatCard({.label = QStringLiteral("Pending Claims"),
                      .value = count(s.pendingClaims),
                      .subtitle = QStringLiteral("Awaiting admin approval"),
                      .icon = icons::document(amber, 22),
                      .accent = amber,
                      .valueColour = colourWhenAny(s.pendingClaims, amber),
                      .onTap = go("/claims")}),
    };
    for (StatCard* card : money)
        secondRow->addWidget(card);
    // The reserve card sits after the three money cards. It is not a StatCard, so it stays out of
    // `cards` and out of the tab chain below.
    secondRow->addWidget(new ReserveCard(reserveOf(s)));
    // `cards` now holds all seven stat cards in screen order, which is the order the tab chain
    // follows.
    cards += money;

    // replaceWidget keeps each new row in the old row's slot. Deleting the old row afterwards also
    // deletes its cards. The members are updated so the next call and statCards find the new rows.
    m_content->replaceWidget(m_firstRow, first);
    m_content->replaceWidget(m_secondRow, second);
    delete m_firstRow;
    delete m_secondRow;
    m_firstRow = first;
    m_secondRow = second;
    // The alerts come from the same computation as the cards, so the two never disagree.
    m_notifications->setAlerts(dashboardAlerts(s));

    // Tab order follows the screen: Refresh, the cards that lead somewhere, View All.
    QWidget* previous = m_refresh;
    // Only tappable cards join the chain. Cards without a destination are skipped, and the chain
    // ends on the recent members' header button.
    for (StatCard* card : std::as_const(cards)) {
        if (!card->isTappable())
            continue;
        setTabOrder(previous, card);
        previous = card;
    }
    setTabOrder(previous, m_recent->header()->actionButton());
}

QList<StatCard*> DashboardScreen::statCards() const
{
    // While loading or showing an error, the last rows still exist but are hidden, so nothing is
    // returned rather than stale cards.
    if (m_body->state() != QStringLiteral("figures"))
        return {};
    // Only direct children are searched, and only StatCards match, so the reserve card in the
    // second row is left out.
    QList<StatCard*> cards = m_firstRow->findChildren<StatCard*>(Qt::FindDirectChildrenOnly);
    cards += m_secondRow->findChildren<StatCard*>(Qt::FindDirectChildrenOnly);
    return cards;
}

StatCard* DashboardScreen::statCard(const QString& label) const
{
    // Returns the first card whose label matches; null when none does or the figures are not on
    // show.
    for (StatCard* card : statCards()) {
        if (card->label() == label)
            return card;
    }
    return nullptr;
}

ReserveCard* DashboardScreen::reserveCard() const
{
    // The reserve card is looked up in the current second row, because it is made again with each
    // computation.
    return m_body->state() == QStringLiteral("figures")
               ? m_secondRow->findChild<ReserveCard*>(QString(), Qt::FindDirectChildrenOnly)
               : nullptr;
}

void DashboardScreen::loadRecentMembers()
{
    // The screen pointer and the database are parameters, not captures. Parameters are copied into
    // the coroutine frame, while a temporary lambda's captures would be gone after the first
    // suspension.
    auto task = [](QPointer<DashboardScreen> self, DbWorker& db) -> QCoro::Task<> {
        std::vector<Member> members;
        try {
            // At most five members are asked for, and the read runs on the database worker, not
            // the UI thread.
            auto reading = db.run([](AppDatabase& d) { return recentMembers(d, 5); });
            members = co_await reading;
        } catch (...) {
            members.clear();  // a failed read shows the card as if there were none
        }
        // The screen may be destroyed while the read is pending. The QPointer is then null, and
        // returning here keeps the task off the deleted card.
        if (!self)
            co_return;
        self->m_recent->setMembers(members);
    }(QPointer<DashboardScreen>(this), m_state.databaseProvider());
    // The task is handed to detach with a label instead of being awaited, so neither the
    // constructor nor refresh waits for the read.
    detach(std::move(task), "Reading the recent members");
}

}  // namespace kavu
