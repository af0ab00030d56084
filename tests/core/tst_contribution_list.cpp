// The payments list: newest first, kept up to date row by row.
#include "core/app_state.h"
#include "core/contributions/contribution_list.h"
#include "core/contributions/contribution_notifier.h"
#include "core/contributions/contribution_queries.h"
#include "core/contributions/contributions_state.h"
#include "db_fixture.h"
#include "member_row.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>

using namespace kavu;
using namespace kavu::test;

namespace {

// Name recorded as recordedBy on every payment these tests make through recordPayment, so rows can
// be checked against it.
const QString kOfficer = QStringLiteral("Scheme Officer");

// A February 2026 date-time at hour h, so day(10, 8) is 10 February 2026 at 08:00.
QDateTime day(int d, int h = 9)
{
    return QDateTime(QDate(2026, 2, d), QTime(h, 0));
}

// Payments written directly, `count` of them from February `from` on, one a day.
void addPayments(AppDatabase& db, int count, int from = 1)
{
    // All the inserts share one transaction and become visible together at the commit below.
    auto tx = db.transaction();
    for (int i = 0; i < count; ++i) {
        // Row i is paid on 1 January 08:00 plus from + i days, and its receipt number pads the
        // same from + i to five digits. With from = 1, RCP-2026-00001 is paid on 2 January and
        // RCP-2026-00040 on 10 February 08:00. Later numbers always carry later dates.
        db.insert(ChangeSet(Contribution::table())
                      .set("member_id", qint64(1))
                      .set("amount", 1000.0)
                      .set("paid_at", QDateTime(QDate(2026, 1, 1), QTime(8, 0)).addDays(from + i))
                      .set("receipt_number",
                           QStringLiteral("RCP-2026-%1").arg(from + i, 5, 10, QLatin1Char('0')))
                      .set("period_covered", "2026-2027")
                      .set("cover_from", db.now())
                      .set("cover_to", db.now())
                      .set("recorded_by", "Earlier"));
    }
    tx->commit();
}

// Everything the list was told, in order, as short words.
struct Recorder {
    // One entry per signal, appended in the order the list emits them.
    QStringList events;
    explicit Recorder(RowListBase& list)
    {
        // The size is read when the signal fires, so "reset 200" means the list held 200 rows at
        // that moment.
        QObject::connect(&list, &RowListBase::wasReset,
                         [this, &list] { events << QStringLiteral("reset %1").arg(list.size()); });
        QObject::connect(&list, &RowListBase::rowsInserted, [this](int first, int count) {
            events << QStringLiteral("insert %1+%2").arg(first).arg(count);
        });
        QObject::connect(&list, &RowListBase::rowChanged,
                         [this](int row) { events << QStringLiteral("change %1").arg(row); });
        QObject::connect(&list, &RowListBase::rowRemoved,
                         [this](int row) { events << QStringLiteral("remove %1").arg(row); });
    }
};

// Blocks until the worker's job has finished. A void future yields nothing; any other future
// yields its result.
template <typename T> T await(QFuture<T> f)
{
    f.waitForFinished();
    if constexpr (!std::is_void_v<T>)
        return f.result();
}

// Lets the worker finish and its deliveries arrive.
void settle(DbWorker& worker)
{
    // The first empty job returns once earlier jobs on the worker are done, and their deliveries
    // are then sent. The second round covers work queued in reaction to those deliveries, such as
    // a following batch.
    await(worker.run([](AppDatabase&) {}));
    QCoreApplication::sendPostedEvents();
    await(worker.run([](AppDatabase&) {}));
    QCoreApplication::sendPostedEvents();
}

// Records a bank payment for member row 1 on the worker's connection and waits for the
// InstalmentResult.
InstalmentResult pay(DbWorker& worker, double amount, const QDateTime& paidAt)
{
    return await(worker.run([amount, paidAt](AppDatabase& db) {
        return recordPayment(db, 1, amount, paidAt, PaymentMethod::Bank, std::nullopt, kOfficer);
    }));
}

}  // namespace

class TstContributionList : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void newestFirstThenRowByRow()
    {
        DbFixture fx;
        {
            auto db = fx.openDb();
            // The only member, so it is row id 1, which every payment here refers to.
            db->insert(memberRow("KAVU-2026-0001"));
            // The 450 payments exist before the application opens, so the list's first load has to
            // bring all of them.
            addPayments(*db, 450);
        }
        AppState::Config config;
        config.databasePath = fx.dbPath();
        config.installationSettingsPath = fx.settingsPath();
        // Cheap hashing parameters keep AppState's construction fast in a test.
        config.hashParams = Argon2Params::cheapForTests();
        AppState state(config);
        // The application clock is pinned to the fixture's clock so recorded times are
        // predictable.
        state.clock()->setFixed(fx.clock->now());
        DbWorker& worker = state.databaseProvider();
        ContributionList& list = state.contributions().contributionsProvider();
        // Asking again gives the same object, so the recorder and the later checks watch the list
        // the application holds.
        QCOMPARE(&state.contributions().contributionsProvider(), &list);  // one list for the run
        // Connected before the first settle so the initial load's signals are captured.
        Recorder seen(list);
        settle(worker);
        // A small first batch the screen can show at once, then the rest.
        QCOMPARE(seen.events, QStringList({"reset 200", "insert 200+250"}));
        // 200 rows from the reset plus 250 from the insert make the whole 450.
        QVERIFY(list.isComplete());
        QCOMPARE(list.totalCount(), 450);
        // Newest paid_at first: RCP-2026-00450 has the latest date, 1 January plus 450 days.
        QCOMPARE(list.at(0).receiptNumber, QStringLiteral("RCP-2026-00450"));
        QCOMPARE(list.at(449).receiptNumber, QStringLiteral("RCP-2026-00001"));
        QVERIFY(std::is_sorted(list.rows().begin(), list.rows().end(), &contributionListBefore));
        // The incrementally kept list must equal a fresh read of the same query straight from the
        // file.
        QCOMPARE(list.rows(), getContributionListRows(*fx.openDb()));

        // A new payment goes on top; one dated earlier lands at its place; one
        // on the same second as another goes above it (the later recorded).
        seen.events.clear();
        // A 2027 date lies after every seeded payment, so this payment belongs at index 0.
        const QDateTime newest = QDateTime(QDate(2027, 6, 1), QTime(8, 0));
        const InstalmentResult top = pay(worker, 500, newest);
        settle(worker);
        // Same second as RCP-2026-00040 (1 January 08:00 plus 40 days). After the top insert that
        // row sits at index 1 + (450 − 40) = 411, so the later recorded payment takes 411 and
        // pushes it to 412.
        const InstalmentResult middle = pay(worker, 500, day(10, 8));  // beside RCP-2026-00040
        settle(worker);
        const InstalmentResult tie = pay(worker, 500, newest);
        settle(worker);
        // The tie insert at 0 shifts the others down by one, which explains the indexes checked
        // next: middle 412, RCP-2026-00040 413.
        QCOMPARE(seen.events, QStringList({"insert 0+1", "insert 411+1", "insert 0+1"}));
        QCOMPARE(list.size(), 453);
        QCOMPARE(list.totalCount(), 453);
        QCOMPARE(list.at(0).receiptNumber, tie.receiptNumber);
        QCOMPARE(list.at(1).receiptNumber, top.receiptNumber);
        QCOMPARE(list.at(412).receiptNumber, middle.receiptNumber);
        QCOMPARE(list.at(413).receiptNumber, QStringLiteral("RCP-2026-00040"));

        const ContributionListRow shown = list.at(0);
        QCOMPARE(shown.memberRowId, 1);
        QCOMPARE(shown.amount, 500.0);
        // 1500 is the three 500 payments recorded through recordPayment; the rows written directly
        // by addPayments did not pass through it.
        QCOMPARE(shown.balanceAfter, 1500.0);
        QCOMPARE(shown.paymentMethod, QStringLiteral("BANK"));
        QCOMPARE(shown.paidAtSecs, newest.toSecsSinceEpoch());
        QCOMPARE(shown.recordedBy, kOfficer);
        // The period runs from the paid year to the next, here 2027–2028. The cover dates are the
        // member's, not derived from the paid date.
        QCOMPARE(shown.periodCovered, QStringLiteral("2027-2028"));
        QCOMPARE(shown.coverFromSecs, QDateTime(QDate(2026, 1, 1), QTime(0, 0)).toSecsSinceEpoch());
        QCOMPARE(shown.coverToSecs, QDateTime(QDate(2027, 1, 1), QTime(0, 0)).toSecsSinceEpoch());
        QVERIFY(!shown.activatedCover);

        // A corrected amount changes the row in place; a corrected date moves it
        // (here below every other payment).
        seen.events.clear();
        // A plain SQL update on the worker, with no call into the list; the list must notice it by
        // itself.
        await(worker.run([id = shown.id](AppDatabase& db) {
            db.updateWhere(ChangeSet(Contribution::table()).set("amount", 700.0), "id = ?", {id});
        }));
        settle(worker);
        // 1 January 2026 07:00 is before every seeded date (the earliest is 2 January 08:00), so
        // this row moves to the end.
        await(worker.run([id = top.contribution.id](AppDatabase& db) {
            db.updateWhere(ChangeSet(Contribution::table())
                               .set("paid_at", QDateTime(QDate(2026, 1, 1), QTime(7, 0))),
                           "id = ?", {id});
        }));
        settle(worker);
        // The amount edit keeps row 0 in place. The moved row is removed at 1 and then inserted at
        // 452, the last index of 453 rows.
        QCOMPARE(seen.events, QStringList({"change 0", "remove 1", "insert 452+1"}));
        QCOMPARE(list.at(0).amount, 700.0);
        QCOMPARE(list.at(452).receiptNumber, top.receiptNumber);
        QVERIFY(std::is_sorted(list.rows().begin(), list.rows().end(), &contributionListBefore));
        QCOMPARE(list.rows(), getContributionListRows(*fx.openDb()));
    }

    // The figures over the list follow the application's clock.
    void figuresOverTheList()
    {
        DbFixture fx;
        {
            auto db = fx.openDb();
            // Annual due of 3000, so the running total reaches it on the second payment recorded
            // below (1000 + 2000), which activates the cover. The 4000 payment afterwards does
            // not.
            db->insert(memberRow("KAVU-2026-0001").set("annual_contribution", 3000.0));
            recordPayment(*db, 1, 1000, day(27), PaymentMethod::Cash, std::nullopt, kOfficer);
            recordPayment(*db, 1, 2000, QDateTime(QDate(2026, 3, 1), QTime(0, 0)),
                          PaymentMethod::Cash, std::nullopt, kOfficer);
            recordPayment(*db, 1, 4000, QDateTime(QDate(2025, 12, 31), QTime(23, 59)),
                          PaymentMethod::Cash, std::nullopt, kOfficer);
        }
        DbWorker worker(fx.dbPath(), fx.options());
        // A list built directly on a worker, without an AppState, to show the figures depend only
        // on the rows and the given time.
        auto list = makeContributionList(worker);
        settle(worker);
        QVERIFY(list->isComplete());
        QCOMPARE(contributionFigures(list->rows(), fx.clock->now()),
                 (ContributionFigures{3000, 1, 1}));
        // In February 2026 the year sum is the two 2026 payments, 1000 + 2000. It includes 1
        // March, after the clock, because the whole calendar year counts. The month count is only
        // 27 February.
        fx.clock->setFixed(QDateTime(QDate(2026, 2, 2), QTime(8, 0)));
        QCOMPARE(contributionFigures(list->rows(), fx.clock->now()),
                 (ContributionFigures{3000, 1, 1}));
        // In December 2025 the year sum is just the 4000 paid on 31 December 2025, which is also
        // the one payment that month. The single activation still counts, though it fell in 2026.
        fx.clock->setFixed(QDateTime(QDate(2025, 12, 5), QTime(8, 0)));
        QCOMPARE(contributionFigures(list->rows(), fx.clock->now()),
                 (ContributionFigures{4000, 1, 1}));
    }
};

QTEST_GUILESS_MAIN(TstContributionList)
#include "tst_contribution_list.moc"
