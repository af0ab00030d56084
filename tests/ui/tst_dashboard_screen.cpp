// The dashboard driven as its users would: the figures of a small office, the
// alerts, the recent members, Refresh against kept figures, and the cards that
// lead to other screens (mouse, keyboard and screen reader).
#include "claims_fixture.h"
#include "screens.h"
#include "ui/components/app_page_header.h"
#include "ui/components/section_header.h"
#include "ui/components/stat_card.h"
#include "ui/components/status_badge.h"
#include "ui/components/thin_progress_bar.h"
#include "ui/dashboard/dashboard_cards.h"
#include "ui/dashboard/dashboard_screen.h"
#include "ui/shell/app_shell.h"

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

using namespace kavu;
using namespace kavu::test;

namespace {

// Drives the dashboard screen through a fixture that signs a user in, opens /dashboard and waits
// until the screen has left its loading state and the recent-members card shows either rows or its
// empty message. fillOffice seeds members, payments and claims dated on both sides of the year
// boundary, so every expected figure, alert and reserve value can be traced back to particular
// rows. The tests read the stat cards, reserve card, notifications panel and recent-members card
// through the screen's accessors. Some change the database between reads to show what is kept
// until Refresh and what is read again each time the screen is built, and the navigation tests
// press cards by mouse, keyboard and accessibility action and then wait for the window's location
// to change.
const QColor kStandard(0xECEFF1);
const QColor kBlue(0x42A5F5);
const QColor kAmber(0xFFB74D);
const QColor kRed(0xEF5350);

// Builds a local date-time. The hour defaults to 9, so a call without a time falls inside the day
// rather than on its boundary.
QDateTime at(int y, int m, int d, int h = 9, int min = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min));
}

// Inserts one contribution row through the fixture's database call and returns the value of the
// insert. Every payment covers the whole of 2026 and is recorded by the officer user, so only the
// amount and the paid_at time decide whether it counts towards this year.
qint64 addPayment(UiFixture& fx, qint64 member, const QString& receipt, double amount,
                  const QDateTime& paidAt)
{
    // The lambda captures by value, so it holds its own copies of the member, receipt, amount and
    // time for as long as the fixture keeps it.
    return fx.db([=](AppDatabase& db) {
        return db.insert(ChangeSet(Contribution::table())
                             .set("member_id", member)
                             .set("amount", amount)
                             .set("paid_at", paidAt)
                             .set("receipt_number", receipt)
                             .set("period_covered", "2026")
                             .set("cover_from", at(2026, 1, 1, 0))
                             .set("cover_to", at(2027, 1, 1, 0))
                             .set("recorded_by", "Scheme Officer"));
    });
}

// A small office on 5 March 2026: two active members (one whose cover ends in
// 15 days), two pending, one in grace, two lapsed; one pending claim and one
// approved this year; payments of 1,000,000 this year. Rows from last year
// count towards nothing.
qint64 fillOffice(UiFixture& fx)
{
    // Only the first member's id is kept, because every payment and claim below hangs on it.
    // Counting by status gives 2 active, 2 pending, 1 grace and 2 lapsed.
    const qint64 first =
        addMember(fx, "KAVU-2026-0001", "ACTIVE", at(2026, 1, 10), "akiiki Mugisa");
    addMember(fx, "KAVU-2026-0002", "PENDING", at(2026, 2, 1), "Bwambale Joseph");
    addMember(fx, "KAVU-2025-0003", "GRACE", at(2025, 2, 20), "Kabugo Ruth");
    addMember(fx, "KAVU-2025-0004", "ACTIVE", at(2025, 3, 20), "Tusiime Grace");
    addMember(fx, "KAVU-2024-0005", "LAPSED", at(2024, 1, 1), "Mbabazi Ann");
    addMember(fx, "KAVU-2024-0006", "LAPSED", at(2024, 1, 1), "Sixth Member");
    addMember(fx, "KAVU-2026-0007", "PENDING", at(2026, 2, 2), "Seventh Member");

    // 600,000 and 400,000 fall in 2026 and sum to the 1,000,000 of contributions this year.
    addPayment(fx, first, "RCP-2026-00001", 600000, at(2026, 1, 15));
    // Midnight on 1 January is the first instant of the year, so this payment has to count.
    addPayment(fx, first, "RCP-2026-00002", 400000, at(2026, 1, 1, 0, 0));
    // A minute before the year starts: this payment must be left out of the yearly total.
    addPayment(fx, first, "RCP-2025-00009", 300000, at(2025, 12, 31, 23, 59));

    addClaim(fx, claimRow("CLM-2026-00001", first, "OPD", "PENDING", 50000, at(2026, 2, 3)));
    // Submitted in December but processed in January. Because it is expected to count towards
    // claims paid this year, processed_at and not the submission date decides the year, and
    // amount_approved (544,000) is the sum that counts, not the 600,000 claimed.
    addClaim(fx, claimRow("CLM-2026-00002", first, "IPD", "APPROVED", 600000, at(2025, 12, 20))
                     .set("amount_approved", 544000.0)
                     .set("processed_at", at(2026, 1, 5)));
    // Approved and processed in 2025, so it adds nothing to this year's paid claims.
    addClaim(fx, claimRow("CLM-2025-00003", first, "IPD", "APPROVED", 100000, at(2025, 11, 2))
                     .set("amount_approved", 100000.0)
                     .set("processed_at", at(2025, 12, 20)));
    return first;
}

DashboardScreen* waitForFigures(UiFixture& fx)
{
    // Returns nullptr when the shell's current screen is not a dashboard, or when it is still
    // "loading" after 10 seconds. Callers wrap the result in QVERIFY, so either case fails the
    // test at that point.
    auto* screen = qobject_cast<DashboardScreen*>(fx.window().shell()->screen());
    if (!screen || !QTest::qWaitFor([screen] { return screen->bodyState() != "loading"; }, 10000))
        return nullptr;
    return screen;
}

// Signs in, goes to the dashboard as sign-in does, and waits for the figures
// and the recent members.
DashboardScreen* openDashboard(UiFixture& fx, const QString& user)
{
    // The window is built before signIn is called.
    fx.window();
    if (!signIn(fx, user))
        return nullptr;
    // Navigating by path after sign-in matches what sign-in itself does, so the test meets the
    // same screen a user would.
    fx.window().go("/dashboard");
    auto* screen = waitForFigures(fx);
    if (!screen)
        return nullptr;
    RecentMembersCard* recent = screen->recentMembersCard();
    // The recent members load apart from the figures, so both have to be waited for. An empty card
    // counts as loaded only once it shows its message.
    if (!QTest::qWaitFor(
            [recent] { return !recent->rows().isEmpty() || recent->showsEmptyMessage(); }, 10000))
        return nullptr;
    return screen;
}

// Returns the stat cards' values in screen order, which is the order the QStringList comparisons
// below rely on.
QStringList values(DashboardScreen* screen)
{
    QStringList out;
    for (StatCard* card : screen->statCards())
        out << card->value();
    return out;
}

// Reads from each alert box the label with the given object name, following the panel's order.
QStringList alertTexts(DashboardScreen* screen, const char* part)
{
    QStringList out;
    for (QWidget* box : screen->notificationsPanel()->alertBoxes())
        out << box->findChild<QLabel*>(QString::fromLatin1(part))->text();
    return out;
}

// As wide as its content needs and as tall as its content needs at that width.
bool fitsItsContent(QWidget* w)
{
    // A widget whose height depends on its width is measured at its current width; any other
    // widget is measured against its minimum size hint.
    const int height =
        w->hasHeightForWidth() ? w->heightForWidth(w->width()) : w->minimumSizeHint().height();
    return w->width() >= w->minimumSizeHint().width() && w->height() >= height;
}

QAccessibleInterface* accessible(QWidget* w)
{
    return QAccessible::queryAccessibleInterface(w);
}

}  // namespace

class TstDashboardScreen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Uses the seeded office with the admin user, whose display name appears in the greeting.
    void showsTheOfficeAtAGlance()
    {
        UiFixture fx;
        fillOffice(fx);
        DashboardScreen* screen = openDashboard(fx, "admin");
        QVERIFY(screen);
        QCOMPARE(screen->bodyState(), QStringLiteral("figures"));
        QCOMPARE(screen->header()->title(), QStringLiteral("Dashboard"));
        QCOMPARE(screen->header()->subtitle(),
                 QStringLiteral("Welcome back, System Administrator"));
        // The date chip shows the fixture clock's date, 5 March 2026, not the time the test
        // machine is running.
        QCOMPARE(screen->dateChipText()->text(), QStringLiteral("5 Mar 2026"));

        // Labels, values and subtitles in screen order; the three rows of last
        // year (a payment at 23:59 on 31 December, a claim approved in
        // December) count for nothing, the payment at midnight on 1 January does.
        QStringList labels, subtitles;
        for (StatCard* card : screen->statCards()) {
            labels << card->label();
            subtitles << card->subtitle();
        }
        QCOMPARE(labels,
                 (QStringList{"Active Members", "Pending Cover", "In Grace Period", "Lapsed",
                              "Contributions (YTD)", "Claims Paid (YTD)", "Pending Claims"}));
        QCOMPARE(subtitles, (QStringList{"Cover active & paid", "Awaiting full payment",
                                         "Cover expired \u2014 30 day window",
                                         "Grace period passed", "Total collected this year",
                                         "Approved & disbursed", "Awaiting admin approval"}));
        // Money is shown in millions to one decimal place: 1,000,000 gives 1.0M and 544,000 gives
        // 0.5M.
        QCOMPARE(values(screen), (QStringList{"2", "2", "1", "2", "UGX 1.0M", "UGX 0.5M", "1"}));

        // Counts of 1 or more take their colour, except the active members.
        QCOMPARE(screen->statCard("Active Members")->valueColour(), kStandard);
        QCOMPARE(screen->statCard("Pending Cover")->valueColour(), kBlue);
        QCOMPARE(screen->statCard("In Grace Period")->valueColour(), kAmber);
        QCOMPARE(screen->statCard("Lapsed")->valueColour(), kRed);
        QCOMPARE(screen->statCard("Contributions (YTD)")->valueColour(), kStandard);
        QCOMPARE(screen->statCard("Claims Paid (YTD)")->valueColour(), kStandard);
        QCOMPARE(screen->statCard("Pending Claims")->valueColour(), kAmber);
        // The accent is set apart from the value colour: this card keeps a standard value and a
        // red accent.
        QCOMPARE(screen->statCard("Claims Paid (YTD)")->accent(), kRed);

        // 1,000,000 in, 544,000 paid out: 456,000 kept, 46 % of the income.
        ReserveCard* reserve = screen->reserveCard();
        QVERIFY(reserve);
        // Balance is 1,000,000 − 544,000 = 456,000. The retained share 0.456 rounds to 46 %, while
        // the bar takes the unrounded 0.456.
        QCOMPARE(reserve->balanceText(), QStringLiteral("UGX 456,000"));
        QCOMPARE(reserve->retainedText(), QStringLiteral("46% retained"));
        QCOMPARE(reserve->bar()->value(), 0.456);
        QCOMPARE(reserve->findChild<QLabel*>("reserveTitle")->text(),
                 QStringLiteral("Reserve Balance"));
        // The title, then the balance under it.
        QVERIFY(reserve->findChild<QLabel*>("reserveTitle")->geometry().bottom() <=
                reserve->findChild<QWidget*>("reserveBalance")->geometry().top());

        // Alerts in the panel's order, singular and plural, two of them urgent.
        QCOMPARE(alertTexts(screen, "alertTitle"),
                 (QStringList{"1 claim awaiting approval", "1 member in grace period",
                              "1 member cover expiring soon", "2 members awaiting full payment",
                              "2 lapsed members"}));
        // Only the first detail line is checked; it belongs to the pending-claim alert.
        QCOMPARE(alertTexts(screen, "alertDetail").at(0),
                 QStringLiteral("Admin action required \u2014 review and approve or reject"));
        // A box is marked urgent when it holds a child named urgentTag. The pending claim and the
        // grace member are the two urgent ones, and urgentText counts them.
        QStringList urgent;
        for (QWidget* box : screen->notificationsPanel()->alertBoxes())
            urgent << (box->findChild<TagPill*>("urgentTag") ? "URGENT" : "");
        QCOMPARE(urgent, (QStringList{"URGENT", "URGENT", "", "", ""}));
        QCOMPARE(screen->notificationsPanel()->urgentText(), QStringLiteral("2 urgent"));
        // The first alert, which is urgent, draws its title in the red of the Lapsed card's value.
        QCOMPARE(screen->notificationsPanel()
                     ->alertBoxes()
                     .at(0)
                     ->findChild<QLabel*>("alertTitle")
                     ->palette()
                     .color(QPalette::WindowText),
                 kRed);

        // The first five members in registration order, initials upper-cased.
        RecentMembersCard* recent = screen->recentMembersCard();
        QCOMPARE(recent->header()->title(), QStringLiteral("Recent Members"));
        QCOMPARE(recent->header()->actionLabel(), QStringLiteral("View All"));
        const QList<QWidget*> rows = recent->rows();
        // Seven members exist, so the card shows five of them. The fifth row is the fifth member
        // added, even though that member registered earliest, so order follows insertion and not
        // registration date.
        QCOMPARE(rows.size(), 5);
        QCOMPARE(rows.at(0)->findChild<QLabel*>("memberName")->text(),
                 QStringLiteral("akiiki Mugisa"));
        QCOMPARE(rows.at(0)->findChild<QLabel*>("memberInfo")->text(),
                 QStringLiteral("KAVU-2026-0001 \u00B7 Kabarole"));
        QCOMPARE(rows.at(0)->findChild<StatusBadgeSmall*>()->text(), QStringLiteral("ACTIVE"));
        QCOMPARE(rows.at(4)->findChild<QLabel*>("memberName")->text(),
                 QStringLiteral("Mbabazi Ann"));
        // A lower-case first letter comes out upper-cased, and an empty name falls back to a
        // question mark.
        QCOMPARE(RecentMembersCard::initialOf("akiiki Mugisa"), QStringLiteral("A"));
        QCOMPARE(RecentMembersCard::initialOf(""), QStringLiteral("?"));

        // Nothing is cut at 1366 by 768: every row fits the width, and the
        // page scrolls down rather than sideways.
        fx.window().resize(1366, 768);
        saveScreen(&fx.window(), "dashboard_admin");
        auto* scroll = screen->findChild<QScrollArea*>("dashboardScroll");
        QVERIFY(scroll->widget()->width() <= scroll->viewport()->width());
        for (StatCard* card : screen->statCards())
            QVERIFY2(fitsItsContent(card), qPrintable(card->label()));
        QVERIFY(fitsItsContent(reserve));
        // Four cards stand in one row at this width.
        QCOMPARE(screen->statCard("Lapsed")->y(), screen->statCard("Active Members")->y());
        // Scrolls to the bottom so the second saved image shows the lower cards.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        saveScreen(&fx.window(), "dashboard_admin_scrolled");
    }

    void anEmptyOfficeIsAllClear()
    {
        UiFixture fx;
        // Without fillOffice the database holds no members, payments or claims.
        DashboardScreen* screen = openDashboard(fx, "admin");
        QVERIFY(screen);
        // Money cards still show one decimal at zero, and no count card takes its colour at 0.
        QCOMPARE(values(screen), (QStringList{"0", "0", "0", "0", "UGX 0.0M", "UGX 0.0M", "0"}));
        for (StatCard* card : screen->statCards())
            QCOMPARE(card->valueColour(), kStandard);
        // With no income the share is taken as 0 %, and no division by zero income happens.
        QCOMPARE(screen->reserveCard()->balanceText(), QStringLiteral("UGX 0"));
        QCOMPARE(screen->reserveCard()->retainedText(), QStringLiteral("0% retained"));
        // With no alerts the urgent text is empty and the all-clear label is shown instead.
        QVERIFY(screen->notificationsPanel()->alertBoxes().isEmpty());
        QCOMPARE(screen->notificationsPanel()->urgentText(), QString());
        auto* clear = screen->notificationsPanel()->findChild<QLabel*>("allClearText");
        QVERIFY(clear && clear->isVisibleTo(screen));
        QCOMPARE(clear->text(), QStringLiteral("All clear \u2014 no alerts"));
        QVERIFY(screen->recentMembersCard()->rows().isEmpty());
        QVERIFY(screen->recentMembersCard()->showsEmptyMessage());
        QCOMPARE(screen->recentMembersCard()->findChild<QLabel*>("noMembers")->text(),
                 QStringLiteral("No members registered yet."));
    }

    // Rows check rounding to the nearest percent on each side of .5 (0.456 to 46, 0.454 to 45),
    // plus both ends of the range.
    void reserveShareIsRoundedAndClamped_data()
    {
        QTest::addColumn<double>("share");
        QTest::addColumn<QString>("text");
        QTest::newRow("0.456") << 0.456 << "46% retained";
        QTest::newRow("0.454") << 0.454 << "45% retained";
        QTest::newRow("whole") << 1.0 << "100% retained";
        QTest::newRow("none") << 0.0 << "0% retained";
    }
    void reserveShareIsRoundedAndClamped()
    {
        QFETCH(double, share);
        QFETCH(QString, text);
        // Tests the static formatter alone, with no screen built.
        QCOMPARE(ReserveCard::retainedLabel(share), text);
    }

    void claimsAboveIncomeShowANegativeBalance()
    {
        UiFixture fx;
        // Income of 100,000 against an approved claim of 150,000 gives a balance of −50,000.
        const qint64 m = addMember(fx, "KAVU-2026-0001", "ACTIVE", at(2026, 1, 10));
        addPayment(fx, m, "RCP-2026-00001", 100000, at(2026, 1, 15));
        addClaim(fx, claimRow("CLM-2026-00001", m, "IPD", "APPROVED", 150000, at(2026, 2, 1))
                         .set("amount_approved", 150000.0)
                         .set("processed_at", at(2026, 2, 2)));
        DashboardScreen* screen = openDashboard(fx, "admin");
        QVERIFY(screen);
        QCOMPARE(screen->reserveCard()->balanceText(), QStringLiteral("UGX -50,000"));
        // A negative balance is shown as it is, while the share and the bar stop at 0 and never go
        // below.
        QCOMPARE(screen->reserveCard()->retainedText(), QStringLiteral("0% retained"));
        QCOMPARE(screen->reserveCard()->bar()->value(), 0.0);
    }

    // The figures are kept while the user is elsewhere and come again only
    // on Refresh; the recent members are read whenever the screen is made.
    void figuresAreKeptUntilRefresh()
    {
        UiFixture fx;
        fillOffice(fx);
        DashboardScreen* screen = openDashboard(fx, "admin");
        QVERIFY(screen);
        QCOMPARE(screen->statCard("Pending Cover")->value(), QStringLiteral("2"));
        QCOMPARE(screen->statCard("Pending Claims")->value(), QStringLiteral("1"));

        // Leaves the dashboard, then adds a pending member and deletes an active one, changing two
        // figures while the screen is gone.
        fx.window().go("/members");
        addMember(fx, "KAVU-2026-0008", "PENDING", at(2026, 3, 1), "Eighth Member");
        fx.db([](AppDatabase& db) {
            // Raw SQL goes straight to the table, so the dashboard has no way to learn of this
            // change.
            db.execRaw("DELETE FROM members WHERE member_id = 'KAVU-2026-0001'");
        });
        fx.window().go("/dashboard");
        // Fetched again because navigation may have built a new screen object; the earlier pointer
        // is not used after this point.
        screen = qobject_cast<DashboardScreen*>(fx.window().shell()->screen());
        QVERIFY(screen);
        // Shown at once, without a computation.
        QCOMPARE(screen->bodyState(), QStringLiteral("figures"));
        QCOMPARE(screen->statCard("Pending Cover")->value(), QStringLiteral("2"));
        QCOMPARE(screen->statCard("Active Members")->value(), QStringLiteral("2"));
        // The recent members are read again: the first one is gone.
        QVERIFY(QTest::qWaitFor(
            [screen] {
                const QList<QWidget*> rows = screen->recentMembersCard()->rows();
                return !rows.isEmpty() && rows.at(0)->findChild<QLabel*>("memberName")->text() ==
                                              QLatin1String("Bwambale Joseph");
            },
            10000));
        // Still the kept figures after the events have settled.
        QCoreApplication::processEvents();
        QCOMPARE(screen->statCard("Pending Cover")->value(), QStringLiteral("2"));

        // Refresh recomputes: pending goes from 2 to 3 and active from 2 to 1, and the fourth
        // alert follows the new pending count.
        QTest::mouseClick(screen->refreshButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor(
            [screen] {
                return screen->bodyState() == "figures" &&
                       screen->statCard("Pending Cover")->value() == QLatin1String("3");
            },
            10000));
        QCOMPARE(screen->statCard("Active Members")->value(), QStringLiteral("1"));
        QCOMPARE(screen->statCard("Pending Cover")->valueColour(), kBlue);
        QCOMPARE(alertTexts(screen, "alertTitle").at(3),
                 QStringLiteral("3 members awaiting full payment"));
    }

    // Refresh runs the cover maintenance first, so a cover that ended while the
    // figures were kept moves the member into grace.
    void refreshMovesEndedCoversIntoGrace()
    {
        UiFixture fx;
        // Registered 10 March 2025, so the cover ends five days after the clock's date of 5 March
        // and triggers the expiring-soon alert.
        addMember(fx, "KAVU-2025-0001", "ACTIVE", at(2025, 3, 10));  // ends 10 March 2026
        DashboardScreen* screen = openDashboard(fx, "admin");
        QVERIFY(screen);
        QCOMPARE(values(screen).mid(0, 3), (QStringList{"1", "0", "0"}));
        QCOMPARE(alertTexts(screen, "alertTitle"), QStringList{"1 member cover expiring soon"});

        // Moves the fixture clock on seven days to 12 March, two days past the end of the cover.
        fx.state->clock()->advanceSecs(7 * 24 * 3600);
        screen->refreshButton()->click();
        QVERIFY(QTest::qWaitFor(
            [screen] {
                // Waiting on the grace count, and not only on the state, keeps the test from
                // accepting the figures that were kept from before.
                return screen->bodyState() == "figures" &&
                       screen->statCard("In Grace Period")->value() == QLatin1String("1");
            },
            10000));
        QCOMPARE(screen->statCard("Active Members")->value(), QStringLiteral("0"));
        // The grace alert is urgent, so the member moving into grace gives one urgent alert.
        QCOMPARE(screen->notificationsPanel()->urgentText(), QStringLiteral("1 urgent"));
    }

    void aFailedComputationSaysSoAndRefreshTriesAgain()
    {
        UiFixture fx;
        fillOffice(fx);
        // A real failure of the database: a table the figures read is missing.
        fx.db([](AppDatabase& db) { db.execRaw("ALTER TABLE claims RENAME TO claims_away"); });
        DashboardScreen* screen = openDashboard(fx, "admin");
        QVERIFY(screen);
        QCOMPARE(screen->bodyState(), QStringLiteral("error"));
        // The error text starts with a fixed prefix and holds the database message, which names
        // the missing table.
        QVERIFY2(screen->errorText().startsWith("Error loading stats: "),
                 qPrintable(screen->errorText()));
        QVERIFY2(screen->errorText().contains("claims"), qPrintable(screen->errorText()));
        // No stat cards are built while the screen shows the error.
        QVERIFY(screen->statCards().isEmpty());

        // Puts the table back before Refresh, so the second computation succeeds and shows the
        // seeded pending claim.
        fx.db([](AppDatabase& db) { db.execRaw("ALTER TABLE claims_away RENAME TO claims"); });
        screen->refreshButton()->click();
        QVERIFY(QTest::qWaitFor([screen] { return screen->bodyState() == "figures"; }, 10000));
        QCOMPARE(screen->statCard("Pending Claims")->value(), QStringLiteral("1"));
    }

    // The recent members are read on their own: when that read fails the card
    // shows no members, and the figures are still shown.
    void aFailedMembersReadShowsNoRecentMembers()
    {
        UiFixture fx;
        fillOffice(fx);
        // A real SQLite failure in the whole-row read only: behind the table's
        // name a view whose village column cannot be computed. The figures
        // read other columns, which SQLite computes without it.
        fx.db([](AppDatabase& db) {
            QStringList columns;
            // Every column is kept under its own name except village, which is replaced by an
            // expression that SQLite rejects as malformed JSON only when that column is evaluated.
            for (const QString& c : Member::table().columnNames())
                columns << (c == QLatin1String("village") ? "json('{') AS village" : c);
            db.execRaw("ALTER TABLE members RENAME TO members_stored");
            db.execRaw("CREATE VIEW members AS SELECT " + columns.join(", ") +
                       " FROM members_stored");
        });
        // Confirms the failure happens before the screen is opened: reading the five most recent
        // members raises an exception.
        QVERIFY_THROWS_EXCEPTION(std::exception,
                                 fx.db([](AppDatabase& db) { return recentMembers(db, 5); }));
        DashboardScreen* screen = openDashboard(fx, "admin");
        QVERIFY(screen);
        // The counting queries never evaluate village, so the figures still compute; the
        // recent-members card alone falls back to its empty message.
        QCOMPARE(screen->bodyState(), QStringLiteral("figures"));
        QCOMPARE(screen->statCard("Active Members")->value(), QStringLiteral("2"));
        QVERIFY(screen->recentMembersCard()->rows().isEmpty());
        QVERIFY(screen->recentMembersCard()->showsEmptyMessage());
    }

    void cardsAndViewAllLeadToTheirScreens_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("path");
        // Four targets, each pressed four ways, make sixteen rows named "<target> by <method>".
        // Both Active Members and View All lead to /members.
        for (const auto& [target, path] :
             {std::pair{"Active Members", "/members"},
              std::pair{"Contributions (YTD)", "/contributions"},
              std::pair{"Pending Claims", "/claims"}, std::pair{"View All", "/members"}}) {
            for (const char* how : {"click", "enter", "space", "accessible"})
                QTest::addRow("%s by %s", target, how) << target << how << path;
        }
    }
    void cardsAndViewAllLeadToTheirScreens()
    {
        QFETCH(QString, target);
        QFETCH(QString, how);
        QFETCH(QString, path);
        UiFixture fx;
        // The officer user runs these rows on an empty office; the cards and View All are still on
        // screen with no data behind them.
        DashboardScreen* screen = openDashboard(fx, "officer");
        QVERIFY(screen);
        QWidget* w =
            target == "View All"
                ? static_cast<QWidget*>(screen->recentMembersCard()->header()->actionButton())
                : screen->statCard(target);
        QVERIFY(w);
        // A card that leads somewhere must take Tab focus and present itself to assistive
        // technology as a button named by its label.
        QVERIFY(w->focusPolicy() & Qt::TabFocus);
        QCOMPARE(accessible(w)->text(QAccessible::Name), target);
        QCOMPARE(accessible(w)->role(), QAccessible::Button);
        if (how == "click") {
            // The click lands near the bottom-right corner rather than in the middle, so a press
            // anywhere on the card has to navigate.
            QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() - 6, w->height() - 6));
        } else if (how == "enter" || how == "space") {
            w->setFocus();
            QTest::keyClick(w, how == "enter" ? Qt::Key_Return : Qt::Key_Space);
        } else {
            // The accessibility route has to offer a press action and run it, the same as a screen
            // reader would.
            QAccessibleActionInterface* actions = accessible(w)->actionInterface();
            QVERIFY(actions);
            QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
            actions->doAction(QAccessibleActionInterface::pressAction());
        }
        // Navigation may happen after the event returns, so the location is polled for up to two
        // seconds.
        QVERIFY(QTest::qWaitFor([&] { return fx.window().location() == path; }, 2000));
    }

    void cardsWithoutATargetDoNothing()
    {
        UiFixture fx;
        DashboardScreen* screen = openDashboard(fx, "admin");
        QVERIFY(screen);
        // These four cards lead nowhere: they must take no focus, offer no press action, and leave
        // the location at /dashboard whether clicked or pressed in code.
        for (const char* label :
             {"Pending Cover", "In Grace Period", "Lapsed", "Claims Paid (YTD)"}) {
            StatCard* card = screen->statCard(label);
            QVERIFY(card);
            QCOMPARE(card->focusPolicy(), Qt::NoFocus);
            QVERIFY(!accessible(card)->actionInterface() ||
                    !accessible(card)->actionInterface()->actionNames().contains(
                        QAccessibleActionInterface::pressAction()));
            QTest::mouseClick(card, Qt::LeftButton);
            card->press();
            QCOMPARE(fx.window().location(), QStringLiteral("/dashboard"));
        }
    }

    // Tab goes from Refresh through the cards that lead somewhere to View All.
    void tabOrderFollowsTheScreen()
    {
        UiFixture fx;
        DashboardScreen* screen = openDashboard(fx, "admin");
        QVERIFY(screen);
        QStringList order;
        // Named at, this local hides the helper function at for the rest of the method.
        QWidget* at = screen->refreshButton();
        for (int i = 0; i < 4; ++i) {
            // Walks the focus chain from Refresh and skips every widget that does not take Tab
            // focus or is hidden, recording the next four accessible names.
            at = at->nextInFocusChain();
            while (!(at->focusPolicy() & Qt::TabFocus) || !at->isVisible())
                at = at->nextInFocusChain();
            order << at->accessibleName();
        }
        QCOMPARE(order, (QStringList{"Active Members", "Contributions (YTD)", "Pending Claims",
                                     "View All"}));
    }

    void officerSeesTheDashboard()
    {
        UiFixture fx;
        fillOffice(fx);
        DashboardScreen* screen = openDashboard(fx, "officer");
        QVERIFY(screen);
        QCOMPARE(screen->header()->subtitle(), QStringLiteral("Welcome back, Scheme Officer"));
        QCOMPARE(screen->bodyState(), QStringLiteral("figures"));
        // The officer sees the same seven cards and five recent rows as the admin; only the
        // greeting differs.
        QCOMPARE(screen->statCards().size(), 7);
        QCOMPARE(screen->recentMembersCard()->rows().size(), 5);
        fx.window().resize(1366, 768);
        saveScreen(&fx.window(), "dashboard_officer");
    }

    // The narrowest window the application opens: 1280 wide with the pane.
    // Cards share the row or wrap, and never come out narrower than they need.
    void fitsA1280Window()
    {
        UiFixture fx;
        const qint64 member = fillOffice(fx);
        // A large reserve, so the widest figure is on show.
        addPayment(fx, member, "RCP-2026-00003", 98765432, at(2026, 2, 1));
        DashboardScreen* screen = openDashboard(fx, "admin");
        QVERIFY(screen);
        // The stated minimum window size; every card must fit its content and sit fully inside the
        // scroll area's content widget.
        fx.window().resize(1280, 720);
        saveScreen(&fx.window(), "dashboard_1280");
        auto* scroll = screen->findChild<QScrollArea*>("dashboardScroll");
        QVERIFY(scroll->widget()->width() <= scroll->viewport()->width());
        QList<QWidget*> cards;
        for (StatCard* card : screen->statCards())
            cards << card;
        cards << screen->reserveCard() << screen->notificationsPanel()
              << screen->recentMembersCard();
        for (QWidget* card : cards) {
            QVERIFY2(fitsItsContent(card), qPrintable(card->accessibleName()));
            // Maps the card's origin into the content widget, so the bounds check also covers
            // cards nested inside layouts.
            const QRect inContent(card->mapTo(scroll->widget(), QPoint(0, 0)), card->size());
            QVERIFY(scroll->widget()->rect().contains(inContent));
        }
        // The second row stays four across: a wide balance is drawn smaller
        // rather than cut or wrapping the row.
        QCOMPARE(screen->reserveCard()->y(), screen->statCard("Pending Claims")->y());
        const FittedText* balance = screen->reserveCard()->balance();
        QCOMPARE(balance->text(), QStringLiteral("UGX 99,221,432"));
        QVERIFY(balance->width() >= balance->minimumSizeHint().width());
        // The fitted size must fall below 24 px. A bold font at that size is then measured to show
        // that the text fits inside the label's width.
        QVERIFY(balance->fittedPixelSize() < 24);
        QFont drawn = balance->font();
        drawn.setPixelSize(balance->fittedPixelSize());
        drawn.setWeight(QFont::Bold);
        QVERIFY(QFontMetrics(drawn).horizontalAdvance(balance->text()) <= balance->width());
        // The notifications stand beside the recent members, narrower.
        QCOMPARE(screen->notificationsPanel()->y(), screen->recentMembersCard()->y());
        QVERIFY(screen->notificationsPanel()->width() < screen->recentMembersCard()->width());
    }
};

// Builds the application object the widgets need, then runs every private slot above as a test,
// with each data function feeding its rows into the matching test.
QTEST_MAIN(TstDashboardScreen)
#include "tst_dashboard_screen.moc"
