// A list that follows its table row by row.
#include "core/members/member_list.h"
#include "db_fixture.h"

#include <QCoreApplication>
#include <QSignalSpy>

using namespace kavu;
using namespace kavu::test;

namespace {

// Inserts count members numbered from `from` upward inside one transaction, so each call reaches
// the list as one committed write. Ids and names are zero-padded to four digits, so i = 7 gives
// "KAVU-2026-0007" and "Member 0007".
void addMembers(AppDatabase& db, int count, int from = 1)
{
    auto tx = db.transaction();
    for (int i = from; i < from + count; ++i) {
        db.insert(
            ChangeSet(Member::table())
                .set("member_id", QStringLiteral("KAVU-2026-%1").arg(i, 4, 10, QLatin1Char('0')))
                .set("full_name", QStringLiteral("Member %1").arg(i, 4, 10, QLatin1Char('0')))
                .set("district", "Kasese")
                .set("tier", "PLUS_1")
                .set("cover_start_date", db.now())
                .set("cover_end_date", db.now()));
    }
    tx->commit();
}

// Collects the full names in the list's current order, so a test can check ordering with one
// string-list comparison.
template <typename Row> QStringList names(const RowList<Row>& list)
{
    QStringList out;
    for (const Row& r : list.rows())
        out << r.fullName;
    return out;
}

// Everything the list was told, in order, as short words.
struct Recorder {
    QStringList events;
    // Turns each list signal into a short word. A reset that leaves 200 rows logs "reset 200", and
    // 250 rows inserted at 200 log "insert 200+250". The lambdas capture list by reference, so the
    // list must outlive the Recorder's use.
    explicit Recorder(RowListBase& list)
    {
        QObject::connect(&list, &RowListBase::wasReset,
                         [this, &list] { events << QStringLiteral("reset %1").arg(list.size()); });
        QObject::connect(&list, &RowListBase::rowsInserted, [this](int first, int count) {
            events << QStringLiteral("insert %1+%2").arg(first).arg(count);
        });
        QObject::connect(&list, &RowListBase::rowChanged,
                         [this](int row) { events << QStringLiteral("change %1").arg(row); });
        QObject::connect(&list, &RowListBase::rowRemoved,
                         [this](int row) { events << QStringLiteral("remove %1").arg(row); });
        QObject::connect(&list, &RowListBase::stateChanged, [this, &list] {
            // The word is picked by the numeric value of list.state(), so these must stay in the
            // same order as the State enumerators.
            static const char* const names[] = {"loading", "streaming", "complete", "error"};
            events << QString::fromLatin1(names[int(list.state())]);
        });
    }
};

// Blocks until the job finishes and returns its result when T is not void. An exception thrown by
// the job comes out of this call, which the rollback check relies on.
template <typename T> T await(QFuture<T> f)
{
    f.waitForFinished();
    if constexpr (!std::is_void_v<T>)
        return f.result();
}

// Lets the worker finish and its deliveries arrive.
void settle(DbWorker& worker)
{
    // The first empty job waits behind everything already queued, and sendPostedEvents then
    // delivers what it posted. The second round catches work queued in response to those
    // deliveries, such as the rest of a streamed read after its first batch.
    await(worker.run([](AppDatabase&) {}));
    QCoreApplication::sendPostedEvents();
    await(worker.run([](AppDatabase&) {}));
    QCoreApplication::sendPostedEvents();
}

}  // namespace

class TstRowList : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void streamsThenFollowsSingleRows()
    {
        DbFixture fx;
        {
            // The rows are written before the worker and list exist, so they arrive through the
            // first read rather than as changes.
            addMembers(*fx.openDb(), 450);
        }
        DbWorker worker(fx.dbPath(), fx.options());
        auto list = makeMemberList(worker);
        // Nothing has been delivered before settle, so the list is still Loading; the Recorder
        // attached next sees the whole load.
        QCOMPARE(list->state(), RowListBase::State::Loading);
        Recorder seen(*list);
        settle(worker);
        // The count comes first, then a small first batch the screen can show,
        // then the rest; the list is complete only at the end.
        QCOMPARE(seen.events,
                 QStringList({"reset 200", "streaming", "insert 200+250", "complete"}));
        QCOMPARE(list->totalCount(), 450);
        QCOMPARE(list->at(0).memberId, QStringLiteral("KAVU-2026-0001"));
        QCOMPARE(list->at(449).memberId, QStringLiteral("KAVU-2026-0450"));

        seen.events.clear();
        // The new row 451 lands after the 450 already shown, hence "insert 450+1". The update of
        // id 7 is reported at row 6, and deleting id 3 removes row 2.
        await(worker.run([](AppDatabase& db) { addMembers(db, 1, 451); }));
        settle(worker);
        await(worker.run([](AppDatabase& db) {
            db.updateWhere(
                ChangeSet(Member::table()).set("status", "ACTIVE").set("total_paid", 1000.0),
                "id = ?", {7});
        }));
        settle(worker);
        await(worker.run([](AppDatabase& db) { db.deleteWhere(Member::table(), "id = ?", {3}); }));
        settle(worker);
        QCOMPARE(seen.events,
                 QStringList({"insert 450+1", "complete", "change 6", "remove 2", "complete"}));
        // 451 rows minus the deleted one give 450. Removing row 2 shifts the updated member from
        // row 6 to row 5.
        QCOMPARE(list->size(), 450);
        QCOMPARE(list->at(5).status, QStringLiteral("ACTIVE"));
        QCOMPARE(list->at(5).totalPaid, 1000.0);

        // A write that was rolled back leaves the list as it was.
        seen.events.clear();
        // The job throws after inserting inside an outer transaction that never commits. No events
        // and an unchanged size show the rolled-back row never reaches the list.
        auto failing = worker.run([](AppDatabase& db) {
            auto tx = db.transaction();
            addMembers(db, 1, 900);
            throw AppError("stopped");
        });
        QVERIFY_THROWS_EXCEPTION(AppError, await(failing));
        settle(worker);
        QCOMPARE(seen.events, QStringList());
        QCOMPARE(list->size(), 450);

        // A write of many rows reads the whole list again.
        await(worker.run(
            [](AppDatabase& db) { addMembers(db, AppDatabase::kRowReportLimit + 1, 1000); }));
        settle(worker);
        // More than kRowReportLimit rows in one write make the list read everything again. It
        // restarts with the 200-row first batch and ends complete with 450 + kRowReportLimit + 1
        // rows.
        QCOMPARE(seen.events.first(), QStringLiteral("reset 200"));
        QCOMPARE(seen.events.last(), QStringLiteral("complete"));
        QCOMPARE(list->size(), 450 + AppDatabase::kRowReportLimit + 1);
    }

    void aChangedOrderKeyMovesTheRow()
    {
        DbFixture fx;
        {
            addMembers(*fx.openDb(), 4);
        }
        DbWorker worker(fx.dbPath(), fx.options());
        // The same rows, ordered by name: a rename must move the row, not just change it.
        RowList<MemberListRow> byName(
            worker, memberListSource(), [](const MemberListRow& a, const MemberListRow& b) {
                // Ties on name fall back to id, so equal names still have one fixed order.
                return a.fullName < b.fullName || (a.fullName == b.fullName && a.id < b.id);
            });
        settle(worker);
        QCOMPARE(names(byName),
                 QStringList({"Member 0001", "Member 0002", "Member 0003", "Member 0004"}));
        Recorder seen(byName);
        // Id 1 becomes "Member 0003b", which sorts after "Member 0003", and id 4 becomes "Member
        // 0000", which sorts first. Both rows must move, and the missing "reset 4" shows this
        // happened without a full reread.
        await(worker.run([](AppDatabase& db) {
            db.updateWhere(ChangeSet(Member::table()).set("full_name", "Member 0003b"), "id = ?",
                           {1});
            db.updateWhere(ChangeSet(Member::table()).set("full_name", "Member 0000"), "id = ?",
                           {4});
        }));
        settle(worker);
        QCOMPARE(names(byName),
                 QStringList({"Member 0000", "Member 0002", "Member 0003", "Member 0003b"}));
        QVERIFY(!seen.events.contains("reset 4"));
    }

    void aFailedReadIsReportedAndTheNextWriteRecovers()
    {
        DbFixture fx;
        {
            addMembers(*fx.openDb(), 3);
        }
        DbWorker worker(fx.dbPath(), fx.options());
        auto source = memberListSource();
        // The first read fails (a file still locked by another program, say); later ones work.
        auto failures = std::make_shared<int>(1);
        // Wraps the real reader. The counter starts at 1 and is post-decremented, so only the
        // first call runs a query on a missing column before reading.
        auto read = source.readAll;
        source.readAll =
            [read, failures](AppDatabase& db,
                             const std::function<void(std::vector<MemberListRow> &&)>& batch) {
                if ((*failures)-- > 0)
                    db.scalar("SELECT no_such_column FROM members");
                read(db, batch);
            };
        RowList<MemberListRow> list(
            worker, source,
            [](const MemberListRow& a, const MemberListRow& b) { return a.id < b.id; });
        settle(worker);
        QCOMPARE(list.state(), RowListBase::State::Error);
        // The error text carries the database's message, checked here by the missing column's
        // name.
        QVERIFY2(list.error().contains("no_such_column"), qPrintable(list.error()));

        // A write of one row brings the whole list back, not just that row.
        await(worker.run([](AppDatabase& db) { addMembers(db, 1, 4); }));
        // After an error, a one-row write brings back the full table: 3 + 1 = 4 rows and Complete.
        settle(worker);
        QCOMPARE(list.state(), RowListBase::State::Complete);
        QCOMPARE(list.size(), 4);
    }
};

// Runs the slots under a QCoreApplication, which the sendPostedEvents calls in settle need.
QTEST_GUILESS_MAIN(TstRowList)
#include "tst_row_list.moc"
