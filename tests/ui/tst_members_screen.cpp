/*
 * Tests the members list screen, its table model and the possible-duplicates tools. The pure
 * figure helpers of MembersTableModel are checked on rows built in memory. The screen tests seed a
 * UiFixture database, sign in, send the window to /members, then drive the search box, the combo
 * boxes, the table and the buttons. Helpers in the anonymous namespace seed members relative to
 * the database clock, wait until the screen has loaded and been laid out, and read the visible
 * member IDs back from the model. Several tests leave for /dashboard and reopen the screen to show
 * that search and filter choices are held outside any one MembersScreen.
 */
#include "core/auth/sign_in.h"
#include "core/members/member_list.h"
#include "core/members/member_queries.h"
#include "core/members/members_state.h"
#include "member_row.h"
#include "screens.h"
#include "ui/components/app_text_box.h"
#include "ui/components/detail_card.h"
#include "ui/members/duplicates_screen.h"
#include "ui/members/members_screen.h"
#include "ui/members/members_table_model.h"
#include "ui/shell/app_shell.h"
#include "ui_fixture.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>

using namespace kavu;
using namespace kavu::test;

namespace {

// Seconds in one day. Cover offsets and expiry windows are written as multiples of it: 30 * kDay
// is 2,592,000 seconds.
constexpr qint64 kDay = 86400;

// Seed data for one member as addMembers writes it. coverEndsInSecs is an offset from the database
// clock and is negative for cover that has already ended.
struct Row {
    QString memberId;
    QString name;
    QString district;
    QString status;
    // paid and annual become total_paid and annual_contribution, the two figures behind the
    // balance label and the progress value.
    double paid;
    double annual;
    qint64 coverEndsInSecs;
};

// Inserts one member row per Row inside a single fx.db call. Cover always spans 365 days and ends
// coverEndsInSecs from db.now(). With 90 * kDay the start is 275 days ago and the end 90 days
// ahead, so expiry depends only on the offset and not on the real date.
void addMembers(UiFixture& fx, const QList<Row>& rows)
{
    fx.db([rows](AppDatabase& db) {
        for (const Row& r : rows) {
            db.insert(memberRow(r.memberId)
                          .set("full_name", r.name)
                          .set("district", r.district)
                          .set("status", r.status)
                          .set("total_paid", r.paid)
                          .set("annual_contribution", r.annual)
                          .set("cover_start_date", db.now().addSecs(r.coverEndsInSecs - 365 * kDay))
                          .set("cover_end_date", db.now().addSecs(r.coverEndsInSecs)));
        }
    });
}

// Returns the screen only once it has left "loading" and, if it shows a table, its first column
// has a width. It returns nullptr when the shell holds another screen type or when either 5-second
// wait runs out, so callers QVERIFY the result.
MembersScreen* openMembers(UiFixture& fx)
{
    fx.window().go("/members");
    // qobject_cast yields null if the shell is showing something other than a MembersScreen, which
    // ends the helper with nullptr.
    auto* screen = qobject_cast<MembersScreen*>(fx.window().shell()->screen());
    if (!screen || !QTest::qWaitFor([screen] { return screen->bodyState() != "loading"; }, 5000))
        return nullptr;
    // Let the new page be laid out before anything is clicked on it.
    if (!QTest::qWaitFor(
            [screen] {
                // An empty or error body has no table to lay out, so any state other than "table"
                // ends this wait at once.
                return screen->bodyState() != "table" || screen->table()->columnWidth(0) > 0;
            },
            5000))
        return nullptr;
    return screen;
}

// Member IDs in the order the model presents them after search and filters; an empty list means no
// member passed.
QStringList visibleIds(MembersScreen* screen)
{
    QStringList ids;
    for (int r = 0; r < screen->model()->rowCount(); ++r)
        ids << screen->model()->memberAt(r).memberId;
    return ids;
}

// Builds a row in memory, with no database, for the static model helpers. Only the four figure and
// cover fields are set.
MemberListRow member(double paid, double annual, const QString& status = "ACTIVE",
                     qint64 endsIn = 100 * kDay)
{
    MemberListRow m;
    m.totalPaid = paid;
    m.annualContribution = annual;
    m.status = status;
    // The fixed instant is the same one expiringSoon uses as "now", so endsIn is exactly the
    // distance to the cover end. The default puts the end 100 days out.
    m.coverEndSecs = 1'772'690'400 + endsIn;
    return m;
}

}  // namespace

// Each slot that has a _data twin runs once per newRow and reads that row's columns with QFETCH.
class TstMembersScreen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Expected due amount, balance label and progress for paid against annual. Worked: 135000 -
    // 58500 = 76500 due, shown as "-77k", and progress is 58500/135000 ≈ 0.433. A zero or negative
    // contribution counts as paid with progress 0. A negative payment is treated as nothing paid,
    // so due is 135000, not 135500.
    void rowFigures_data()
    {
        QTest::addColumn<double>("paid");
        QTest::addColumn<double>("annual");
        QTest::addColumn<double>("due");
        QTest::addColumn<QString>("balance");
        QTest::addColumn<double>("progress");
        QTest::newRow("part paid")
            << 58500.0 << 135000.0 << 76500.0 << "-77k" << 58500.0 / 135000.0;
        QTest::newRow("paid in full") << 135000.0 << 135000.0 << 0.0 << "\u2713 PAID" << 1.0;
        QTest::newRow("overpaid") << 200000.0 << 135000.0 << 0.0 << "\u2713 PAID" << 1.0;
        QTest::newRow("zero contribution") << 1000.0 << 0.0 << 0.0 << "\u2713 PAID" << 0.0;
        QTest::newRow("negative contribution") << 1000.0 << -5000.0 << 0.0 << "\u2713 PAID" << 0.0;
        // A contribution of 1e300 keeps due at 1e300 and progress at 0. Its label is listed but
        // not compared; see the guard in rowFigures.
        QTest::newRow("absurd contribution") << 1000.0 << 1e300 << 1e300 << "-1e+297k" << 0.0;
        QTest::newRow("negative payment") << -500.0 << 135000.0 << 135000.0 << "-135k" << 0.0;
    }
    void rowFigures()
    {
        QFETCH(double, paid);
        QFETCH(double, annual);
        QFETCH(double, due);
        QFETCH(QString, balance);
        QFETCH(double, progress);
        const MemberListRow m = member(paid, annual);
        QCOMPARE(MembersTableModel::balanceDue(m), due);
        // Only a contribution as huge as the absurd row skips the text check; its due and progress
        // are still compared.
        if (annual < 1e100)
            QCOMPARE(MembersTableModel::balanceText(m), balance);
        QCOMPARE(MembersTableModel::progress(m), progress);
        // Besides the exact value, progress must stay within [0, 1] for every row, overpayment and
        // negative inputs included.
        QVERIFY(MembersTableModel::progress(m) >= 0.0 && MembersTableModel::progress(m) <= 1.0);
    }

    // Offsets from the fixed "now" at which an ACTIVE member is or is not marked as expiring soon.
    // One day and 30 days plus 5 hours are marked. 31 days, 20 hours and an end already passed are
    // not. A GRACE member 10 days out is not marked.
    void expiringSoon_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<qint64>("endsIn");
        QTest::addColumn<bool>("marked");
        QTest::newRow("30 days and a few hours") << "ACTIVE" << 30 * kDay + 5 * 3600 << true;
        QTest::newRow("one day") << "ACTIVE" << kDay << true;
        QTest::newRow("31 days") << "ACTIVE" << 31 * kDay << false;
        QTest::newRow("less than a day") << "ACTIVE" << 20 * 3600LL << false;
        QTest::newRow("already ended") << "ACTIVE" << -2 * kDay << false;
        QTest::newRow("grace") << "GRACE" << 10 * kDay << false;
    }
    void expiringSoon()
    {
        QFETCH(QString, status);
        QFETCH(qint64, endsIn);
        QFETCH(bool, marked);
        // Same instant as in member(), so endsIn is measured from exactly this "now".
        const QDateTime now = QDateTime::fromSecsSinceEpoch(1'772'690'400);
        QCOMPARE(MembersTableModel::expiringSoon(member(0, 135000, status, endsIn), now), marked);
    }

    // Run against the four members seeded in filters. The query matches ID or name in any case,
    // status and district must match exactly, and all three combine.
    void filters_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("district");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("everyone") << ""
                                  << "ALL"
                                  << "ALL"
                                  << QStringList{"KAVU-2026-0001", "KAVU-2026-0002",
                                                 "KAVU-2026-0003", "KAVU-2025-0104"};
        QTest::newRow("identifier, any case")
            << "kavu-2026-00"
            << "ALL"
            << "ALL" << QStringList{"KAVU-2026-0001", "KAVU-2026-0002", "KAVU-2026-0003"};
        QTest::newRow("name, any case") << "AKIIKI"
                                        << "ALL"
                                        << "ALL" << QStringList{"KAVU-2026-0001"};
        // A lone space is kept as typed, so it matches only 0001 and 0003, whose names contain a
        // space. An empty query matches all four.
        QTest::newRow("not trimmed") << " "
                                     << "ALL"
                                     << "ALL" << QStringList{"KAVU-2026-0001", "KAVU-2026-0003"};
        QTest::newRow("status exact") << ""
                                      << "GRACE"
                                      << "ALL" << QStringList{"KAVU-2026-0002"};
        QTest::newRow("district exact") << ""
                                        << "ALL"
                                        << "Kasese" << QStringList{"KAVU-2026-0003"};
        // Member 0002 is in the Other district, so with Kabarole chosen the name query finds
        // nobody and the body switches to the empty state.
        QTest::newRow("other district only under ALL") << "nakato"
                                                       << "ALL"
                                                       << "Kabarole" << QStringList{};
        // "kavu" matches every ID, ACTIVE keeps 0001 and 0003, and Kasese leaves only 0003.
        QTest::newRow("all three") << "kavu"
                                   << "ACTIVE"
                                   << "Kasese" << QStringList{"KAVU-2026-0003"};
    }
    void filters()
    {
        QFETCH(QString, query);
        QFETCH(QString, status);
        QFETCH(QString, district);
        QFETCH(QStringList, expected);
        UiFixture fx;
        // Cover for 0001 and 0003 ends 90 days ahead; cover for 0002 and 0104 has already ended.
        // Statuses are stored as given.
        addMembers(fx,
                   {{"KAVU-2026-0001", "Akiiki Mugisa", "Kabarole", "ACTIVE", 0, 135000, 90 * kDay},
                    {"KAVU-2026-0002", "Nakato", "Other", "GRACE", 0, 135000, -5 * kDay},
                    {"KAVU-2026-0003", "Bwambale Jo", "Kasese", "ACTIVE", 0, 135000, 90 * kDay},
                    {"KAVU-2025-0104", "Kemigisa", "Bundibugyo", "LAPSED", 0, 135000, -90 * kDay}});
        // The screen needs a signed-in officer. QCoro::waitFor blocks here until the coroutine
        // finishes.
        QCoro::waitFor(handleLoginFor(fx));
        MembersScreen* screen = openMembers(fx);
        QVERIFY(screen);
        // keyClicks types the query one key at a time rather than setting the text directly.
        QTest::keyClicks(screen->findChild<AppTextBox*>("search"), query);
        screen->findChild<QComboBox*>("statusFilter")->setCurrentText(status);
        screen->findChild<QComboBox*>("districtFilter")->setCurrentText(district);
        QCOMPARE(visibleIds(screen), expected);
        // The subtitle counts every registered member, not the filtered ones, so it reads 4 in
        // every data row.
        QCOMPARE(screen->subtitle(), QStringLiteral("4 members registered"));
        QCOMPARE(screen->bodyState(),
                 expected.isEmpty() ? QStringLiteral("empty") : QStringLiteral("table"));
        if (expected.isEmpty())
            QCOMPARE(screen->emptyMessage(), QStringLiteral("No members match your search."));

        // The filters outlive the screen.
        fx.window().go("/dashboard");
        MembersScreen* again = openMembers(fx);
        QVERIFY(again);
        QCOMPARE(visibleIds(again), expected);
    }

    // Officers are given a phone number or an ID card: the search looks in
    // the chosen field, and a phone matches however its digits are grouped
    // and whatever country code or trunk zero it is written with.
    void searchByPhoneOrNationalId_data()
    {
        // Four members, of whom 0004 has no phone and 0001 to 0003 store their phones with
        // different separators and prefixes.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("trunk zero and spaces") << "Phone"
                                               << "0772 123" << QStringList{"KAVU-2026-0001"};
        // "+256772" matches both 0001 ("+256 772 …") and 0003 ("256772…"), so a plus sign makes no
        // difference.
        QTest::newRow("country code with plus")
            << "Phone"
            << "+256772" << QStringList{"KAVU-2026-0001", "KAVU-2026-0003"};
        // "256-701-555" matches 0002, stored as "0701-555 000", so the country code and the trunk
        // zero stand for each other.
        QTest::newRow("country code, dashes") << "Phone"
                                              << "256-701-555" << QStringList{"KAVU-2026-0002"};
        QTest::newRow("digits inside") << "Phone"
                                       << "999" << QStringList{"KAVU-2026-0003"};
        // Every stored phone contains a 1, so 0001 to 0003 all match. 0004 has no phone and is
        // left out.
        QTest::newRow("no phone never matches")
            << "Phone"
            << "1" << QStringList{"KAVU-2026-0001", "KAVU-2026-0002", "KAVU-2026-0003"};
        // "cm 9001" matches the stored "CM90012345ABCD": case and spaces are ignored, and a
        // leading part of the ID is enough.
        QTest::newRow("national ID, any case and spaces")
            << "National ID"
            << "cm 9001" << QStringList{"KAVU-2026-0002"};
        QTest::newRow("name search ignores phones") << "Name or ID"
                                                    << "0772" << QStringList{};
        QTest::newRow("phone search ignores names") << "Phone"
                                                    << "Akiiki" << QStringList{};
    }
    void searchByPhoneOrNationalId()
    {
        QFETCH(QString, field);
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        UiFixture fx;
        fx.db([](AppDatabase& db) {
            db.insert(memberRow("KAVU-2026-0001")
                          .set("full_name", "Akiiki Mugisa")
                          .set("phone", "+256 772 123 451"));
            db.insert(memberRow("KAVU-2026-0002")
                          .set("full_name", "Nakato")
                          .set("phone", "0701-555 000")
                          .set("national_id", "CM90012345ABCD"));
            db.insert(memberRow("KAVU-2026-0003")
                          .set("full_name", "Bwambale")
                          .set("phone", "256772999111"));
            db.insert(memberRow("KAVU-2026-0004").set("full_name", "No Phone"));
        });
        QCoro::waitFor(handleLoginFor(fx));
        MembersScreen* screen = openMembers(fx);
        QVERIFY(screen);
        auto* choice = screen->findChild<QComboBox*>("searchField");
        // The default search field is "Name or ID". It is changed before typing, and that choice
        // decides which field the query is checked against.
        QCOMPARE(choice->currentText(), QStringLiteral("Name or ID"));
        choice->setCurrentText(field);
        QTest::keyClicks(screen->findChild<AppTextBox*>("search"), query);
        QCOMPARE(visibleIds(screen), expected);
        // The choice outlives the screen, like the filters.
        fx.window().go("/dashboard");
        MembersScreen* again = openMembers(fx);
        QVERIFY(again);
        // The reopened screen shows the chosen field again and filters by it without any new
        // typing.
        QCOMPARE(again->findChild<QComboBox*>("searchField")->currentText(), field);
        QCOMPARE(visibleIds(again), expected);
    }

    // Groups of possible duplicates over the loaded list: the same national ID
    // or the same name and phone, joined where they share a member; a group
    // marked "not duplicates" (here or on another desktop, through the audit
    // trail) stays out.
    void possibleDuplicateGroups()
    {
        UiFixture fx;
        fx.db([](AppDatabase& db) {
            // 0001 and 0002 share a national ID once case and spaces are ignored. 0002 and 0003
            // share name and phone once case, extra spaces, country code and trunk zero are
            // ignored. The three therefore join into one group through 0002.
            db.insert(memberRow("KAVU-2026-0001")
                          .set("full_name", "Akiiki")
                          .set("national_id", "CM 9001"));
            db.insert(memberRow("KAVU-2026-0002")
                          .set("full_name", "Akiiki Mugisa")
                          .set("national_id", "cm9001")
                          .set("phone", "0772 123456"));
            db.insert(memberRow("KAVU-2026-0003")
                          .set("full_name", " akiiki  mugisa")
                          .set("phone", "+256772123456"));
            // 0004 and 0005 share name and phone. 0006 has the same phone but a different name, so
            // it joins no group.
            db.insert(memberRow("KAVU-2026-0004").set("full_name", "Kato").set("phone", "0700 1"));
            db.insert(memberRow("KAVU-2026-0005").set("full_name", "Kato").set("phone", "0700-1"));
            db.insert(memberRow("KAVU-2026-0006").set("full_name", "Alone").set("phone", "0700 1"));
        });
        MemberList& list = fx.state->members().membersProvider();
        // The list fills in after the fixture starts, and grouping only sees members already
        // loaded, so the test waits for all six.
        QVERIFY(QTest::qWaitFor([&] { return list.size() == 6; }));
        const auto ids = [](const DuplicateGroup& g) {
            // Collects the member IDs of one group in the order the group lists them.
            QStringList out;
            for (const DuplicateCandidate& m : g.members)
                out << m.memberId;
            return out;
        };
        // With nothing dismissed there are exactly two groups, each listing IDs in ascending
        // order.
        std::vector<DuplicateGroup> groups = duplicateGroups(list, {});
        QCOMPARE(groups.size(), size_t(2));
        QCOMPARE(ids(groups[0]),
                 (QStringList{"KAVU-2026-0001", "KAVU-2026-0002", "KAVU-2026-0003"}));
        QCOMPARE(ids(groups[1]), (QStringList{"KAVU-2026-0004", "KAVU-2026-0005"}));
        QVERIFY(groups[0].sameNationalId && groups[0].sameNameAndPhone);
        // The first group has both reasons because it joined by ID (0001–0002) and by name and
        // phone (0002–0003). The second has only name and phone.
        QVERIFY(!groups[1].sameNationalId && groups[1].sameNameAndPhone);

        // Row IDs are passed in reverse order, yet the key read back below equals groups[1].key(),
        // so the order here does not change which group is dismissed.
        const std::vector<qint64> second{groups[1].members[1].rowId, groups[1].members[0].rowId};
        fx.db([second](AppDatabase& db) {
            markNotDuplicates(db, second, {"KAVU-2026-0004", "KAVU-2026-0005"}, "Admin");
        });
        // A mark made on another desktop arrives as an audit entry like any other.
        const QString firstKey = groups[0].key();
        fx.db([firstKey](AppDatabase& db) {
            db.logAction("Admin B", kNotDuplicatesAction, "MEMBERS",
                         "Marked as not duplicates: elsewhere [ids:" + firstKey + "]");
        });
        const QSet<QString> dismissed =
            fx.db([](AppDatabase& db) { return dismissedDuplicateGroups(db); });
        // Both marks come back: the one written by markNotDuplicates and the one taken from the
        // hand-written audit entry.
        QCOMPARE(dismissed, (QSet<QString>{firstKey, groups[1].key()}));
        // With both keys dismissed, no group remains.
        QVERIFY(duplicateGroups(list, dismissed).empty());
        // Marking a single member is refused with AppError.
        QVERIFY_THROWS_EXCEPTION(AppError, fx.db([](AppDatabase& db) {
            markNotDuplicates(db, {1}, {"KAVU-2026-0001"}, "Admin");
        }));
    }

    // The administrators' view of the groups: reached from Members, each group
    // with its reason and members; "Not duplicates" takes a group out here and
    // in the audit trail; a member who joins a marked group brings it back, as
    // the group is no longer the one marked; an officer is refused.
    void theDuplicatesView()
    {
        // Two groups: 0001 with 0002 by national ID ("CM 1" and "cm1"), and 0003 with 0004 by name
        // and phone (a trailing space, "0700 1" and "+2567001").
        UiFixture fx;
        fx.db([](AppDatabase& db) {
            db.insert(
                memberRow("KAVU-2026-0001").set("full_name", "Akiiki").set("national_id", "CM 1"));
            db.insert(
                memberRow("KAVU-2026-0002").set("full_name", "Akiiki M").set("national_id", "cm1"));
            db.insert(memberRow("KAVU-2026-0003").set("full_name", "Kato").set("phone", "0700 1"));
            db.insert(
                memberRow("KAVU-2026-0004").set("full_name", "kato ").set("phone", "+2567001"));
        });
        // Signed in as admin, the possibleDuplicates button is shown on Members; the officer check
        // at the end expects it hidden.
        QVERIFY(QCoro::waitFor(handleLogin(*fx.state, "admin", kAdminPass)).signedIn);
        MembersScreen* members = openMembers(fx);
        QVERIFY(members);
        auto* open = members->findChild<QPushButton*>("possibleDuplicates");
        QVERIFY(open && open->isVisible());
        QTest::mouseClick(open, Qt::LeftButton);
        auto* screen = qobject_cast<DuplicatesScreen*>(fx.window().shell()->screen());
        QVERIFY(screen);
        // QTRY_COMPARE polls because the groups arrive after the screen is shown.
        QTRY_COMPARE(screen->bodyState(), QStringLiteral("groups"));
        QCOMPARE(screen->shownGroups(), (QList<QStringList>{{"KAVU-2026-0001", "KAVU-2026-0002"},
                                                            {"KAVU-2026-0003", "KAVU-2026-0004"}}));
        QCOMPARE(screen->subtitle(), QStringLiteral("2 groups to review"));
        QStringList titles;
        for (DetailCard* card : screen->findChildren<DetailCard*>("duplicateGroup"))
            titles << card->titleLabel()->text();
        // Each group card's title carries its number and the reason it matched.
        QCOMPARE(titles, (QStringList{"Group 1 \u00B7 Same national ID",
                                      "Group 2 \u00B7 Same name and phone"}));

        // The spy is attached before the click so that the refresh following the mark is not
        // missed.
        QSignalSpy refreshed(screen, &DuplicatesScreen::refreshed);
        // The button is looked up by one member of group 2. Marking removes that group from the
        // view and leaves exactly one NOT_DUPLICATES audit row.
        QTest::mouseClick(screen->notDuplicatesButton("KAVU-2026-0003"), Qt::LeftButton);
        QVERIFY(refreshed.wait(5000));
        QCOMPARE(screen->shownGroups(), (QList<QStringList>{{"KAVU-2026-0001", "KAVU-2026-0002"}}));
        QCOMPARE(fx.db([](AppDatabase& db) {
            return db.select<AuditLog>("WHERE action = 'NOT_DUPLICATES'").size();
        }),
                 size_t(1));

        // A third Kato arrives (registered at another desk, pulled here).
        fx.db([](AppDatabase& db) {
            // 0005 matches 0003 and 0004 by name and phone. The three-member group is not the pair
            // that was marked, so it is shown again without a new mark.
            db.insert(memberRow("KAVU-2026-0005").set("full_name", "KATO").set("phone", "0700-1"));
        });
        QTRY_COMPARE(screen->shownGroups().size(), 2);
        QCOMPARE(screen->shownGroups().at(1),
                 (QStringList{"KAVU-2026-0003", "KAVU-2026-0004", "KAVU-2026-0005"}));

        // The open button for a member navigates to its detail page, addressed by the number 2
        // rather than by the member ID string.
        QTest::mouseClick(screen->findChild<QPushButton*>("open:KAVU-2026-0002"), Qt::LeftButton);
        QCOMPARE(fx.window().location(), QStringLiteral("/members/detail/2"));

        // The officer's Members screen hides the duplicates button.
        QVERIFY(QCoro::waitFor(handleLogin(*fx.state, "officer", kOfficerPass)).signedIn);
        members = openMembers(fx);
        QVERIFY(members);
        QVERIFY(!members->findChild<QPushButton*>("possibleDuplicates")->isVisible());
        // Going to the route directly skips the hidden button. The refusal therefore has to show
        // on the duplicates screen itself, as an error state with the administrator-only message.
        fx.window().go("/members/duplicates");
        screen = qobject_cast<DuplicatesScreen*>(fx.window().shell()->screen());
        QVERIFY(screen);
        QTRY_COMPARE(screen->bodyState(), QStringLiteral("error"));
        QVERIFY(screen->findChild<QLabel*>("duplicatesError")
                    ->text()
                    .contains("Only an administrator can do this."));
    }

    // Screen readers hear a filter by its label, with the chosen entry as its value.
    void filterDropDownsAreNamedByTheirLabels()
    {
        UiFixture fx;
        QCoro::waitFor(handleLoginFor(fx));
        MembersScreen* screen = openMembers(fx);
        QVERIFY(screen);
        const QList<QComboBox*> combos = screen->findChildren<QComboBox*>();
        // Exactly three combo boxes: searchField, statusFilter and districtFilter, each looked up
        // by name elsewhere in this file.
        QCOMPARE(combos.size(), 3);
        for (QComboBox* combo : combos) {
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(combo);
            QVERIFY(iface);
            QLabel* label = nullptr;
            // Each combo's label is found through its buddy. If several labels pointed at one
            // combo, the last one found would be used.
            for (QLabel* l : screen->findChildren<QLabel*>()) {
                if (l->buddy() == combo)
                    label = l;
            }
            QVERIFY2(label, qPrintable(combo->objectName()));
            QCOMPARE(iface->text(QAccessible::Name), label->text());
            // Before any choice, the search field reads "Name or ID" and both filters read "ALL".
            QCOMPARE(iface->text(QAccessible::Value), combo->objectName() == "searchField"
                                                          ? QStringLiteral("Name or ID")
                                                          : QStringLiteral("ALL"));
            QCOMPARE(iface->role(), QAccessible::ComboBox);
        }
        // Changing the selection changes the accessible value, while the name stays the label
        // text.
        auto* district = screen->findChild<QComboBox*>("districtFilter");
        district->setCurrentText("Kasese");
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(district);
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("District:"));
        QCOMPARE(iface->text(QAccessible::Value), QStringLiteral("Kasese"));
    }

    void emptyTableAndLiveUpdates()
    {
        UiFixture fx;
        QCoro::waitFor(handleLoginFor(fx));
        MembersScreen* screen = openMembers(fx);
        QVERIFY(screen);
        // With no members at all, the empty state gives the registration hint rather than the
        // no-match message the filters test expects.
        QCOMPARE(screen->bodyState(), QStringLiteral("empty"));
        QCOMPARE(screen->emptyMessage(),
                 QStringLiteral(
                     "No members registered yet.\nClick \"Register Member\" to get started."));
        QCOMPARE(screen->subtitle(), QStringLiteral("0 members registered"));
        saveScreen(&fx.window(), "members_empty");
        // The member is inserted while the screen is open. The screen updates without being
        // reopened, hence the polling compare.
        addMembers(fx, {{"KAVU-2026-0001", "Solo", "Kasese", "PENDING", 0, 135000, 300 * kDay}});
        // The subtitle does not switch to the singular, so one member reads "1 members
        // registered".
        QTRY_COMPARE(screen->subtitle(), QStringLiteral("1 members registered"));
        QCOMPARE(screen->bodyState(), QStringLiteral("table"));
    }

    void cellsShowTheFigures()
    {
        UiFixture fx;
        addMembers(
            fx, {{"KAVU-2026-0001", "Part Payer", "Kasese", "ACTIVE", 58500, 135000, 300 * kDay},
                 {"KAVU-2026-0002", "Full Payer", "Kasese", "ACTIVE", 135000, 135000, 300 * kDay}});
        QCoro::waitFor(handleLoginFor(fx));
        MembersScreen* screen = openMembers(fx);
        QVERIFY(screen);
        const QAbstractItemModel* model = screen->table()->model();
        // The contribution cell shows the paid amount as its display text and carries the balance
        // label and the progress in custom roles.
        const QModelIndex part = model->index(0, MembersTableModel::ContributionCol);
        QCOMPARE(part.data().toString(), QStringLiteral("UGX 58,500"));
        QCOMPARE(part.data(MembersTableModel::BalanceTextRole).toString(), QStringLiteral("-77k"));
        // 58500 / 135000 ≈ 0.4333, which rounds to 43 percent.
        QCOMPARE(qRound(part.data(MembersTableModel::ProgressRole).toDouble() * 100), 43);
        const QModelIndex full = model->index(1, MembersTableModel::ContributionCol);
        QCOMPARE(full.data(MembersTableModel::BalanceTextRole).toString(),
                 QString::fromUtf8("\u2713 PAID"));
        QCOMPARE(full.data(MembersTableModel::ProgressRole).toDouble(), 1.0);
        // The header text of the cover column is upper case.
        QCOMPARE(model->headerData(MembersTableModel::CoverEndsCol, Qt::Horizontal).toString(),
                 QStringLiteral("COVER ENDS"));
    }

    void rowButtonsNavigate()
    {
        UiFixture fx;
        addMembers(fx, {{"KAVU-2026-0001", "Solo", "Kasese", "PENDING", 0, 135000, 300 * kDay}});
        QCoro::waitFor(handleLoginFor(fx));
        MembersScreen* screen = openMembers(fx);
        QVERIFY(screen);
        QTableView* table = screen->table();
        // Clicks land in the actions cell at fixed offsets from its left edge: 30 px opens the
        // detail page and 86 px the edit page. Moving the buttons in that cell changes these
        // offsets.
        const QRect cell =
            table->visualRect(table->model()->index(0, MembersTableModel::ActionsCol));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                          QPoint(cell.left() + 30, cell.center().y()));
        QCOMPARE(fx.window().location(), QStringLiteral("/members/detail/1"));
        // The detail navigation replaced the members screen, so a fresh one is opened before the
        // second click.
        MembersScreen* back = openMembers(fx);
        QVERIFY(back);
        QTableView* table2 = back->table();
        const QRect cell2 =
            table2->visualRect(table2->model()->index(0, MembersTableModel::ActionsCol));
        QTest::mouseClick(table2->viewport(), Qt::LeftButton, {},
                          QPoint(cell2.left() + 86, cell2.center().y()));
        QCOMPARE(fx.window().location(), QStringLiteral("/members/edit/1"));
    }

    void modelFollowsSingleRowsWithoutReset()
    {
        UiFixture fx;
        addMembers(fx, {{"KAVU-2026-0001", "Akiiki", "Kasese", "ACTIVE", 0, 135000, 90 * kDay},
                        {"KAVU-2026-0002", "Bwambale", "Kasese", "PENDING", 0, 135000, 90 * kDay},
                        {"KAVU-2026-0003", "Kemigisa", "Kasese", "ACTIVE", 0, 135000, 90 * kDay}});
        QCoro::waitFor(handleLoginFor(fx));
        // The status filter is set on the shared members state before the screen opens, so the
        // model starts with only the ACTIVE members.
        fx.state->members().memberStatusFilter.set("ACTIVE");
        MembersScreen* screen = openMembers(fx);
        QVERIFY(screen);
        // The tester checks each model signal against the model's contents, and the spy counts
        // resets. Every change below must arrive as an insertion, removal or data change, never as
        // a reset.
        QAbstractItemModelTester tester(screen->model(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy resets(screen->model(), &QAbstractItemModel::modelReset);
        QCOMPARE(visibleIds(screen), QStringList({"KAVU-2026-0001", "KAVU-2026-0003"}));

        // A registration that passes the filter is added at its place...
        addMembers(fx, {{"KAVU-2026-0004", "Tusiime", "Kasese", "ACTIVE", 0, 135000, 90 * kDay}});
        QTRY_COMPARE(visibleIds(screen),
                     QStringList({"KAVU-2026-0001", "KAVU-2026-0003", "KAVU-2026-0004"}));
        // ...a member who now passes appears, one who no longer passes goes,
        // one who still passes is changed in place...
        fx.db([](AppDatabase& db) {
            // 0002 turns ACTIVE and appears, 0001 turns GRACE and goes, and 0003 stays while its
            // total_paid changes.
            db.updateWhere(ChangeSet(Member::table()).set("status", "ACTIVE"), "member_id = ?",
                           {"KAVU-2026-0002"});
            db.updateWhere(ChangeSet(Member::table()).set("status", "GRACE"), "member_id = ?",
                           {"KAVU-2026-0001"});
            db.updateWhere(ChangeSet(Member::table()).set("total_paid", 58500.0), "member_id = ?",
                           {"KAVU-2026-0003"});
        });
        QTRY_COMPARE(visibleIds(screen),
                     QStringList({"KAVU-2026-0002", "KAVU-2026-0003", "KAVU-2026-0004"}));
        // Row 1 is now 0003, and it carries the new total_paid.
        QCOMPARE(screen->model()->memberAt(1).totalPaid, 58500.0);
        // ...and a deleted one leaves.
        fx.db([](AppDatabase& db) {
            db.deleteWhere(Member::table(), "member_id = ?", {"KAVU-2026-0004"});
        });
        QTRY_COMPARE(visibleIds(screen), QStringList({"KAVU-2026-0002", "KAVU-2026-0003"}));
        // The subtitle counts the three members still in the database, including the GRACE one the
        // filter hides.
        QCOMPARE(screen->subtitle(), QStringLiteral("3 members registered"));
        QCOMPARE(resets.count(), 0);
        // The status filter is set back to ALL once the checks are done.
        fx.state->members().memberStatusFilter.set("ALL");
    }

    void enterOrDoubleClickOpensTheRow()
    {
        UiFixture fx;
        addMembers(fx, {{"KAVU-2026-0001", "First", "Kasese", "PENDING", 0, 135000, 300 * kDay},
                        {"KAVU-2026-0002", "Second", "Kasese", "PENDING", 0, 135000, 300 * kDay}});
        QCoro::waitFor(handleLoginFor(fx));
        MembersScreen* screen = openMembers(fx);
        QTableView* table = screen->table();
        table->setFocus();
        // Two Down presses leave row 1 current, as the compare below requires. Return then opens
        // the second member.
        QTest::keyClick(table, Qt::Key_Down);
        QTest::keyClick(table, Qt::Key_Down);
        QCOMPARE(table->currentIndex().row(), 1);
        QTest::keyClick(table, Qt::Key_Return);
        QCOMPARE(fx.window().location(), QStringLiteral("/members/detail/2"));

        MembersScreen* again = openMembers(fx);
        QTableView* table2 = again->table();
        const QRect name =
            table2->visualRect(table2->model()->index(0, MembersTableModel::FullNameCol));
        // As a mouse does it: press, release, then the double-click.
        QTest::mouseClick(table2->viewport(), Qt::LeftButton, {}, name.center());
        QTest::mouseDClick(table2->viewport(), Qt::LeftButton, {}, name.center());
        QCOMPARE(fx.window().location(), QStringLiteral("/members/detail/1"));
    }

    void columnsFitTheirTextOrScroll_data()
    {
        // At 1366 and 1280 pixels wide every column fits without scrolling. At 1024 the columns
        // together exceed the viewport and the table scrolls.
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("1366") << 1366 << false;
        QTest::newRow("1280") << 1280 << false;
        QTest::newRow("1024") << 1024 << true;
    }
    void columnsFitTheirTextOrScroll()
    {
        QFETCH(int, windowWidth);
        QFETCH(bool, scrolls);
        UiFixture fx;
        // A five-digit serial, long district and status words, and figures of 211,500 give the
        // widest cell texts measured below.
        addMembers(fx, {{"KAVU-2026-10234", "Kemigisa Ruth", "Bunyangabo", "SUSPENDED", 135000,
                         211500, 20 * kDay},
                        {"KAVU-2026-0002", "Nakato Grace", "Bundibugyo", "ACTIVE", 211500, 211500,
                         20 * kDay}});
        QCoro::waitFor(handleLoginFor(fx));
        fx.window().resize(windowWidth, 768);
        MembersScreen* screen = openMembers(fx);
        QTableView* table = screen->table();
        // Waits until the viewport has taken the resized width, at least 200 px narrower than the
        // window, before measuring.
        QVERIFY(QTest::qWaitFor([&] { return table->viewport()->width() < windowWidth - 200; }));
        // The ID column is measured in a 13 px demi-bold font and the other text columns in 13 px
        // regular, each with 12 px of padding.
        const QFontMetrics bold = [&] {
            QFont f = table->font();
            f.setPixelSize(13);
            f.setWeight(QFont::DemiBold);
            return QFontMetrics(f);
        }();
        QFont plainFont = table->font();
        plainFont.setPixelSize(13);
        const QFontMetrics plain(plainFont);
        const QAbstractItemModel* model = table->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            auto need = [&](int col, const QFontMetrics& fm) {
                return fm.horizontalAdvance(model->index(row, col).data().toString()) + 12;
            };
            QVERIFY(table->columnWidth(MembersTableModel::MemberIdCol) >=
                    need(MembersTableModel::MemberIdCol, bold));
            QVERIFY(table->columnWidth(MembersTableModel::DistrictCol) >=
                    need(MembersTableModel::DistrictCol, plain));
            QVERIFY(table->columnWidth(MembersTableModel::TierCol) >=
                    need(MembersTableModel::TierCol, plain));
            QVERIFY(table->columnWidth(MembersTableModel::FullNameCol) >=
                    need(MembersTableModel::FullNameCol, plain));
            const QModelIndex money = model->index(row, MembersTableModel::ContributionCol);
            // The contribution cell holds the amount and the balance label side by side, so it
            // needs both widths plus an 8 px gap and 12 px of padding.
            QVERIFY(table->columnWidth(MembersTableModel::ContributionCol) >=
                    plain.horizontalAdvance(money.data().toString()) + 8 +
                        plain.horizontalAdvance(
                            money.data(MembersTableModel::BalanceTextRole).toString()) +
                        12);
        }
        int total = 0;
        // Sum of all column widths, compared against the viewport width below.
        for (int c = 0; c < model->columnCount(); ++c)
            total += table->columnWidth(c);
        // The scroll bar having range and the summed widths exceeding the viewport must both match
        // the expected case.
        QCOMPARE(table->horizontalScrollBar()->maximum() > 0, scrolls);
        QCOMPARE(total > table->viewport()->width(), scrolls);
        saveScreen(&fx.window(), QStringLiteral("members_list_%1").arg(windowWidth));
    }

    void screenshotWithThirtyMembers()
    {
        UiFixture fx;
        const QStringList names = {"Akiiki Mugisa",  "Bwambale Joseph", "Kemigisa Ruth",
                                   "Tusiime Allan",  "Nakato Grace",    "Mbabazi Joan",
                                   "Kato Brian",     "Asiimwe Doreen",  "Byaruhanga Paul",
                                   "Kobusinge Annet"};
        const QStringList statuses = {"ACTIVE", "PENDING",   "GRACE",
                                      "LAPSED", "SUSPENDED", "ACTIVE"};
        const QStringList districtsList = {"Kabarole", "Kasese", "Bundibugyo", "Bunyangabo",
                                           "Other"};
        QList<Row> rows;
        // The 30 rows cycle through the name, status and district lists. ACTIVE members have paid
        // in full; the others have paid (i * 19500) % 135000, so i = 7 gives 136500 % 135000 =
        // 1500. Every fourth row's cover ends in 12 days and the rest in 200 - i days.
        for (int i = 0; i < 30; ++i) {
            const QString status = statuses[i % statuses.size()];
            const double paid = status == "ACTIVE" ? 135000 : (i * 19500) % 135000;
            // IDs are padded to four digits: i = 0 gives KAVU-2026-0001.
            rows << Row{QStringLiteral("KAVU-2026-%1").arg(i + 1, 4, 10, QLatin1Char('0')),
                        names[i % names.size()],
                        districtsList[i % districtsList.size()],
                        status,
                        paid,
                        135000,
                        (i % 4 == 0 ? 12 : 200 - i) * kDay};
        }
        addMembers(fx, rows);
        QCoro::waitFor(handleLoginFor(fx));
        MembersScreen* screen = openMembers(fx);
        QVERIFY(screen);
        // All 30 pass the default filters, so every one is in the model.
        QCOMPARE(screen->model()->rowCount(), 30);
        // Waits until the window is exposed so that the saved image shows the painted list.
        QVERIFY(QTest::qWaitForWindowExposed(&fx.window()));
        saveScreen(&fx.window(), "members_list");
    }

private:
    // Signs the fixture in as the officer. Test slots call it before opening a screen and block on
    // it with QCoro::waitFor.
    static QCoro::Task<> handleLoginFor(UiFixture& fx);
};

QCoro::Task<> TstMembersScreen::handleLoginFor(UiFixture& fx)
{
    auto signing = handleLogin(*fx.state, "officer", kOfficerPass);
    co_await signing;
}

// Generates main for the test class. The .moc include supplies the meta-object code for the
// Q_OBJECT class declared in this .cpp.
QTEST_MAIN(TstMembersScreen)
#include "tst_members_screen.moc"
