// The facility register: codes, the writes, who may make them, and the rules
// the dialog's fields keep.
#include "core/auth/user_role.h"
#include "core/database/db_worker.h"
#include "core/facilities/facility_list.h"
#include "core/facilities/facility_notifier.h"
#include "core/facilities/facility_queries.h"
#include "core/facilities/facility_validation.h"
#include "db_fixture.h"

#include <QCoro/QCoroTask>
#include <QSignalSpy>

using namespace kavu;
using namespace kavu::test;

namespace {

FacilityDetails details(const QString& name, const QString& district = "Kasese",
                        const QString& type = "CLINIC", const QString& phone = {},
                        const QString& address = {})
{
    return {name, district, type, phone, address};
}

// Makes the register hold exactly these codes.
void setCodes(AppDatabase& db, const QStringList& codes)
{
    db.deleteWhere(Facility::table(), "1 = 1");
    for (const QString& code : codes) {
        db.insert(ChangeSet(Facility::table())
                      .set("facility_code", code)
                      .set("name", "Facility " + code)
                      .set("district", "Kasese")
                      .set("facility_type", "CLINIC"));
    }
}

// The message of the AppError a task ends with, or an empty text when it succeeds.
template <typename T> QCoro::Task<QString> failureOf(QCoro::Task<T> task)
{
    try {
        co_await task;
    } catch (const AppError& e) {
        co_return e.message();
    }
    co_return QString();
}

// Runs work on the database thread and waits for it (tests only).
template <typename F> auto onWorker(DbWorker& worker, F work)
{
    auto future = worker.run(work);
    future.waitForFinished();
    return future.result();
}

// Every column of every facility, to show that a refused write changed nothing.
QList<QVariantList> facilityRows(const DbFixture& fx)
{
    auto c = fx.inspect();
    SqliteStatement st(c->handle(), "SELECT * FROM facilities ORDER BY id");
    QList<QVariantList> rows;
    while (st.step()) {
        QVariantList row;
        for (int i = 0; i < st.columnCount(); ++i)
            row << st.value(i);
        rows << row;
    }
    return rows;
}

}  // namespace

class TstFacilities : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row prepares the register and gives the code generateFacilityCode must return next.
    // With seeded true, the codes are added beside the five seeded facilities. With false, they
    // replace them. The expected number is one past the largest number read from the last piece
    // after a dash, padded to at least three digits. For example, FAC-010 is the largest, so the
    // next code is FAC-011, and the gap at 7 to 9 is left unfilled.
    void codes_data()
    {
        QTest::addColumn<bool>("seeded");  // the five seeded facilities stay
        QTest::addColumn<QStringList>("codes");
        QTest::addColumn<QString>("next");
        QTest::newRow("the seeded five") << true << QStringList() << "FAC-006";
        QTest::newRow("a gap is not filled")
            << true << QStringList{"FAC-006", "FAC-010"} << "FAC-011";
        QTest::newRow("an empty register") << false << QStringList() << "FAC-006";
        QTest::newRow("only codes that are not numbers")
            << false << QStringList{"FAC-ABC", "FAC-", "FAC-12a"} << "FAC-001";
        QTest::newRow("a non-number beside numbers")
            << false << QStringList{"FAC-X9", "FAC-004"} << "FAC-005";
        // The prefix is ignored: HC-020 reads as 20, beats the seeded 5, and gives FAC-021.
        QTest::newRow("another prefix counts") << true << QStringList{"HC-020"} << "FAC-021";
        // Only the text after the last dash is read, so 2026 is skipped and 017 reads as 17,
        // giving FAC-018.
        QTest::newRow("the last piece after several dashes")
            << false << QStringList{"FAC-2026-017"} << "FAC-018";
        QTest::newRow("no dash at all reads the whole code")
            << false << QStringList{"42"} << "FAC-043";
        // Three digits is a minimum padding, not a fixed width, so 999 plus one is written
        // FAC-1000.
        QTest::newRow("999 grows to four digits") << true << QStringList{"FAC-999"} << "FAC-1000";
        QTest::newRow("leading zeros") << false << QStringList{"FAC-000123"} << "FAC-124";
        // The number does not fit when read, so it counts as 0, and the seeded FAC-005 stays the
        // largest, giving FAC-006.
        QTest::newRow("too long to read counts as 0")
            << true << QStringList{"FAC-123456789012345678901"} << "FAC-006";
        // An 18-digit code still reads, and 999999999999999999 plus one is 10^18, far above the 5
        // beside it.
        QTest::newRow("the largest number read")
            << false << QStringList{"FAC-999999999999999999", "FAC-5"} << "FAC-1000000000000000000";
        // Codes compare as numbers: FAC-0999 reads 999, which beats 100 and 99, so the next is
        // FAC-1000, not what text order would pick.
        QTest::newRow("numeric, not text, order")
            << false << QStringList{"FAC-99", "FAC-100", "FAC-0999"} << "FAC-1000";
    }

    // The seeded branch inserts directly rather than calling setCodes, because setCodes first
    // deletes every row, seeded ones included.
    void codes()
    {
        QFETCH(bool, seeded);
        QFETCH(QStringList, codes);
        QFETCH(QString, next);
        DbFixture fx;
        auto db = fx.openDb();
        if (!seeded)
            setCodes(*db, codes);
        else
            for (const QString& code : codes)
                db->insert(ChangeSet(Facility::table())
                               .set("facility_code", code)
                               .set("name", "x")
                               .set("district", "Kasese")
                               .set("facility_type", "CLINIC"));
        QCOMPARE(generateFacilityCode(*db), next);
    }

    // The first facility added after the five seeded ones takes FAC-006. Every text field is
    // trimmed at both ends while quotes, markup-like text and ampersands inside are kept. A
    // whitespace-only phone becomes absent, and both time stamps equal the fixture clock.
    void addStoresTrimmedTextAndNulls()
    {
        DbFixture fx;
        auto db = fx.openDb();
        const Facility a =
            addFacility(*db, details("  Rwimi \"HC\" <b>III</b> & Sons  ", " Kasese ",
                                     "HEALTH_CENTRE", "   ", "  Plot 4, Main St  "));
        QCOMPARE(a.facilityCode, QStringLiteral("FAC-006"));
        QCOMPARE(a.name, QStringLiteral("Rwimi \"HC\" <b>III</b> & Sons"));  // as typed
        QCOMPARE(a.district, QStringLiteral("Kasese"));
        QCOMPARE(a.facilityType, QStringLiteral("HEALTH_CENTRE"));
        QCOMPARE(a.phone, std::nullopt);
        QCOMPARE(a.address, std::optional<QString>("Plot 4, Main St"));
        QVERIFY(a.isActive);
        QCOMPARE(a.createdAt, fx.clock->now());
        QCOMPARE(a.updatedAt, fx.clock->now());
        QCOMPARE(a.syncedAt, std::nullopt);
        // This checks the stored column rather than only the returned optional, so the blank phone
        // must reach the table as SQL NULL, not empty text.
        QVERIFY(fx.inspect()
                    ->scalar("SELECT phone IS NULL FROM facilities WHERE id = ?", {a.id})
                    .toBool());

        // A phone with outer spaces keeps its inner space once trimmed, and the code moves on to
        // FAC-007.
        const Facility b = addFacility(*db, details("Second", "Other", "CLINIC", " 0772 123456 "));
        QCOMPARE(b.facilityCode, QStringLiteral("FAC-007"));
        QCOMPARE(b.phone, std::optional<QString>("0772 123456"));
        // Five seeded rows plus the two added give seven, and all of them are active.
        QCOMPARE(getAllFacilities(*db).size(), size_t(7));
        QCOMPARE(getActiveFacilities(*db).size(), size_t(7));
    }

    // Checks run in order name, district, type, and the first failure gives its field and message.
    // An empty field and message mean the input passes. District and type must match the offered
    // lists exactly, case included, so kasese, clinic and Health Centre are all refused.
    void validation_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("district");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("message");
        const QString districtMessage =
            "Choose a district: Kabarole, Bunyangabo, Bundibugyo, Kasese, Other.";
        const QString typeMessage = "Choose a facility type: HOSPITAL, HEALTH_CENTRE, CLINIC.";
        QTest::newRow("all good") << "Kasese Clinic"
                                  << "Kasese"
                                  << "CLINIC"
                                  << ""
                                  << "";
        QTest::newRow("each district: Other") << "A"
                                              << "Other"
                                              << "HOSPITAL"
                                              << ""
                                              << "";
        QTest::newRow("empty name") << ""
                                    << "Kasese"
                                    << "CLINIC"
                                    << "name"
                                    << "Facility name is required.";
        QTest::newRow("blank name") << " \t "
                                    << "Kasese"
                                    << "CLINIC"
                                    << "name"
                                    << "Facility name is required.";
        QTest::newRow("name first of several faults") << ""
                                                      << ""
                                                      << ""
                                                      << "name"
                                                      << "Facility name is required.";
        QTest::newRow("no district") << "A"
                                     << ""
                                     << "CLINIC"
                                     << "district" << districtMessage;
        QTest::newRow("unknown district") << "A"
                                          << "Fort Portal"
                                          << "CLINIC"
                                          << "district" << districtMessage;
        QTest::newRow("district in other case") << "A"
                                                << "kasese"
                                                << "CLINIC"
                                                << "district" << districtMessage;
        QTest::newRow("no type") << "A"
                                 << "Kasese"
                                 << ""
                                 << "facilityType" << typeMessage;
        QTest::newRow("type shown as words") << "A"
                                             << "Kasese"
                                             << "Health Centre"
                                             << "facilityType" << typeMessage;
        QTest::newRow("type in lower case") << "A"
                                            << "Kasese"
                                            << "clinic"
                                            << "facilityType" << typeMessage;
    }

    // The same details go straight to validateFacilityDetails, then through addFacility and
    // editFacility on seeded row 1. All three must give the same message, and a refusal must leave
    // every column of every row unchanged.
    void validation()
    {
        QFETCH(QString, name);
        QFETCH(QString, district);
        QFETCH(QString, type);
        QFETCH(QString, field);
        QFETCH(QString, message);
        const FacilityDetails d = details(name, district, type);
        QString thrownField, thrown;
        try {
            validateFacilityDetails(d);
        } catch (const ValidationError& e) {
            thrownField = e.field();
            thrown = e.message();
        }
        QCOMPARE(thrownField, field);
        QCOMPARE(thrown, message);

        // The operations refuse the same input with the same words, and write nothing.
        DbFixture fx;
        auto db = fx.openDb();
        const auto before = facilityRows(fx);
        QString added, edited;
        try {
            addFacility(*db, d);
        } catch (const AppError& e) {
            added = e.message();
        }
        try {
            editFacility(*db, 1, d);
        } catch (const AppError& e) {
            edited = e.message();
        }
        QCOMPARE(added, message);
        QCOMPARE(edited, message);
        // Valid input really does write, so the row snapshot is only compared when a refusal is
        // expected.
        if (!message.isEmpty())
            QCOMPARE(facilityRows(fx), before);
    }

    void editKeepsCodeFlagAndOtherWrites()
    {
        DbFixture fx;
        auto db = fx.openDb();
        // The clock is moved 60 seconds between the add, the deactivate and sync mark, and the
        // edit, so each stored time differs and their order can be checked.
        const Facility added = addFacility(*db, details("Old name", "Kasese", "CLINIC", "0700"));
        // Meanwhile the facility is deactivated and marked as sent (another
        // screen, a sync): the edit must not bring back what the dialog saw.
        fx.clock->setFixed(fx.clock->now().addSecs(60));
        setFacilityActive(*db, added.id, false);
        db->updateWhere(ChangeSet(Facility::table()).set("synced_at", fx.clock->now()), "id = ?",
                        {added.id});
        fx.clock->setFixed(fx.clock->now().addSecs(60));

        // The blank phone becomes absent and the padded name and address are trimmed, as in add.
        const Facility edited =
            editFacility(*db, added.id, details(" New name ", "Other", "HOSPITAL", "", " Road "));
        // The code, active flag, created time and synced time are kept from the stored row, not
        // from the dialog, while updatedAt moves to the clock's now.
        QCOMPARE(edited.facilityCode, added.facilityCode);
        QVERIFY(!edited.isActive);
        QCOMPARE(edited.name, QStringLiteral("New name"));
        QCOMPARE(edited.district, QStringLiteral("Other"));
        QCOMPARE(edited.facilityType, QStringLiteral("HOSPITAL"));
        QCOMPARE(edited.phone, std::nullopt);
        QCOMPARE(edited.address, std::optional<QString>("Road"));
        QCOMPARE(edited.createdAt, added.createdAt);
        QCOMPARE(edited.updatedAt, fx.clock->now());
        QVERIFY(edited.syncedAt && *edited.syncedAt < edited.updatedAt);  // sent at the next sync
        // The returned value must equal a fresh read by id, so what the caller gets is exactly
        // what was stored.
        QCOMPARE(*getFacilityById(*db, added.id), edited);

        QString missing;
        try {
            // An id with no row is refused with an AppError message rather than inserting.
            editFacility(*db, 999, details("X"));
        } catch (const AppError& e) {
            missing = e.message();
        }
        QCOMPARE(missing, QStringLiteral("Facility not found."));
    }

    // A row that names a district no longer offered (pulled, or older) can be
    // saved with it unchanged; moving it to another unoffered one is refused.
    void editKeepsAStoredDistrictNotOffered()
    {
        DbFixture fx;
        auto db = fx.openDb();
        const Facility added = addFacility(*db, details("Mbarara RRH", "Kasese", "HOSPITAL"));
        // execRaw writes around validation, leaving a district outside the offered list in the
        // row.
        db->execRaw(QStringLiteral("UPDATE facilities SET district = 'Mbarara' WHERE id = ?"),
                    {added.id});
        // This passes because the district equals the one already stored, even though validation
        // on its own would refuse Mbarara.
        const Facility edited =
            editFacility(*db, added.id, details("Mbarara Hospital", "Mbarara", "HOSPITAL"));
        QCOMPARE(edited.district, QStringLiteral("Mbarara"));
        QCOMPARE(edited.name, QStringLiteral("Mbarara Hospital"));
        QString refused;
        try {
            editFacility(*db, added.id, details("Mbarara Hospital", "Gulu", "HOSPITAL"));
        } catch (const ValidationError& e) {
            refused = e.field();
        }
        QCOMPARE(refused, QStringLiteral("district"));
        // The refused edit left the stored district untouched.
        QCOMPARE(getFacilityById(*db, added.id)->district, QStringLiteral("Mbarara"));
    }

    void activeFlagBothWays()
    {
        DbFixture fx;
        auto db = fx.openDb();
        // Row 2 is one of the seeded five.
        const Facility before = *getFacilityById(*db, 2);
        // Moving the clock 5 seconds makes the new updatedAt differ from the seeded one.
        fx.clock->setFixed(fx.clock->now().addSecs(5));
        Facility off = setFacilityActive(*db, 2, false);
        QVERIFY(!off.isActive);
        QCOMPARE(off.updatedAt, fx.clock->now());
        QCOMPARE(getActiveFacilities(*db).size(), size_t(4));
        QCOMPARE(getAllFacilities(*db).size(), size_t(5));
        // Nothing but the flag and the time changed.
        off.isActive = before.isActive;
        off.updatedAt = before.updatedAt;
        QCOMPARE(off, before);

        QVERIFY(setFacilityActive(*db, 2, true).isActive);
        QCOMPARE(getActiveFacilities(*db).size(), size_t(5));
        // An unknown id throws rather than returning a row.
        QVERIFY_THROWS_EXCEPTION(AppError, setFacilityActive(*db, 77, false));
    }

    // The row form of the register: replace the whole row with the given values.
    void updateFacilityReplacesTheRow()
    {
        DbFixture fx;
        auto db = fx.openDb();
        Facility f = *getFacilityById(*db, 3);
        f.name = "Renamed";
        f.phone = "0700 000000";
        // The call returns true when a row with that id was found and replaced.
        QVERIFY(updateFacility(*db, f));
        f.updatedAt = f.updatedAt.addSecs(1);  // an edit in the seed's second still moves it
        QCOMPARE(*getFacilityById(*db, 3), f);
        f.id = 404;
        // A missing id gives false instead of throwing, unlike editFacility and setFacilityActive.
        QVERIFY(!updateFacility(*db, f));
    }

    // Only an exact UserRole::Admin may write. An officer, an empty role and a lower-case spelling
    // are all refused.
    void notifierRefusesAllButAdministrators_data()
    {
        QTest::addColumn<QString>("role");
        QTest::newRow("officer") << UserRole::Officer;
        QTest::newRow("signed out") << QString();
        QTest::newRow("admin in lower case") << "admin";
    }

    void notifierRefusesAllButAdministrators()
    {
        QFETCH(QString, role);
        DbFixture fx;
        fx.openDb();
        const auto before = facilityRows(fx);
        DbWorker worker(fx.dbPath(), fx.options());
        Observable<QString> currentRole(role);
        FacilityNotifier notifier(worker, currentRole);
        // Row 1 is read through the worker, so toggleFacilityStatus has a real displayed row to
        // refuse.
        const Facility shown =
            onWorker(worker, [](AppDatabase& db) { return *getFacilityById(db, 1); });
        const QString refused = kAdminOnlyMessage;
        QCOMPARE(QCoro::waitFor(failureOf(notifier.addFacility(details("New")))), refused);
        QCOMPARE(QCoro::waitFor(failureOf(notifier.updateFacility(1, details("New")))), refused);
        QCOMPARE(QCoro::waitFor(failureOf(notifier.toggleFacilityStatus(shown))), refused);
        // After the refusals, the notifier's state holds a failure carrying the same message.
        QCOMPARE(notifier.state().get(), ControllerState::failed(refused));
        worker.close();
        // All three calls were awaited before the worker closed, so this snapshot would show any
        // write they made.
        QCOMPARE(facilityRows(fx), before);
    }

    void notifierWritesForAnAdministrator()
    {
        DbFixture fx;
        DbWorker worker(fx.dbPath(), fx.options());
        Observable<QString> currentRole(UserRole::Admin);
        FacilityNotifier notifier(worker, currentRole);
        // This records each kind the state moves through: a good call goes Busy then Idle, and a
        // refused one goes Busy then Failed.
        QList<ControllerState::Kind> seen;
        connect(&notifier.state(), &ObservableBase::changed,
                [&] { seen << notifier.state().get().kind; });

        const Facility added = QCoro::waitFor(notifier.addFacility(details("Kasese Clinic")));
        QCOMPARE(added.facilityCode, QStringLiteral("FAC-006"));
        QCOMPARE(seen, QList<ControllerState::Kind>(
                           {ControllerState::Kind::Busy, ControllerState::Kind::Idle}));

        // toggleFacilityStatus sets the flag opposite to the given row's isActive, not the stored
        // one. So added, which shows active, turns the row off each time, and off, which shows
        // inactive, turns it back on.
        const Facility off = QCoro::waitFor(notifier.toggleFacilityStatus(added));
        QVERIFY(!off.isActive);
        // The same displayed row pressed twice (a double click) leaves it off.
        QVERIFY(!QCoro::waitFor(notifier.toggleFacilityStatus(added)).isActive);
        QVERIFY(QCoro::waitFor(notifier.toggleFacilityStatus(off)).isActive);

        const Facility edited =
            QCoro::waitFor(notifier.updateFacility(added.id, details("Renamed", "Other")));
        QCOMPARE(edited.name, QStringLiteral("Renamed"));
        // updateFacility keeps the active flag left by the last toggle.
        QVERIFY(edited.isActive);

        seen.clear();
        // A blank name fails validation and a missing id fails the lookup; both reach the caller
        // as AppError messages.
        QCOMPARE(QCoro::waitFor(failureOf(notifier.updateFacility(added.id, details("  ")))),
                 QStringLiteral("Facility name is required."));
        QCOMPARE(QCoro::waitFor(failureOf(notifier.updateFacility(999, details("X")))),
                 QStringLiteral("Facility not found."));
        QCOMPARE(seen, QList<ControllerState::Kind>(
                           {ControllerState::Kind::Busy, ControllerState::Kind::Failed,
                            ControllerState::Kind::Busy, ControllerState::Kind::Failed}));

        // The role is read at each call: signing out takes the right away.
        currentRole.set(UserRole::Officer);
        QCOMPARE(QCoro::waitFor(failureOf(notifier.addFacility(details("Late")))),
                 kAdminOnlyMessage);
        worker.close();
        // Five seeded rows plus the one the administrator added; the refused Late call wrote
        // nothing.
        QCOMPARE(fx.count("facilities"), 6);
    }

    // The list the screen shows follows writes row by row, in table order.
    void listFollowsWrites()
    {
        DbFixture fx;
        DbWorker worker(fx.dbPath(), fx.options());
        auto list = makeFacilityList(worker);
        // The list loads in the background, so the test waits up to 5 seconds for its first
        // complete load of the five seeded rows.
        QVERIFY(QTest::qWaitFor([&] { return list->isComplete(); }, 5000));
        QCOMPARE(list->size(), 5);
        // The spies are made after the load, so they count only what the writes below cause.
        QSignalSpy resets(list.get(), &RowListBase::wasReset);
        QSignalSpy changed(list.get(), &RowListBase::rowChanged);
        QSignalSpy inserted(list.get(), &RowListBase::rowsInserted);

        onWorker(worker, [](AppDatabase& db) { return setFacilityActive(db, 3, false); });
        QVERIFY(QTest::qWaitFor([&] { return changed.size() == 1; }, 5000));
        // The facility with id 3 is reported at index 2, its place in table order among the seeded
        // rows.
        QCOMPARE(changed.first().first().toInt(), 2);
        QVERIFY(!list->at(2).isActive);

        onWorker(worker, [](AppDatabase& db) { return addFacility(db, details("New")); });
        QVERIFY(QTest::qWaitFor([&] { return inserted.size() == 1; }, 5000));
        QCOMPARE(list->size(), 6);
        // The new row is appended at the end, index 5, with the next code.
        QCOMPARE(list->at(5).facilityCode, QStringLiteral("FAC-006"));
        // Neither write caused a full reset; each reached the list as a single-row change or
        // insert.
        QCOMPARE(resets.size(), 0);
    }
};

// QTEST_GUILESS_MAIN creates a QCoreApplication, which gives an event loop for the worker's
// results, the coroutines and qWaitFor.
QTEST_GUILESS_MAIN(TstFacilities)
#include "tst_facilities.moc"
