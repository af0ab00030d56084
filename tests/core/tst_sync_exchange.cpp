// The exchange with the backup server: the rows that go up, the rows that
// come down, and the runs of SyncNotifier against the real server process.
#include "core/app_error.h"
#include "core/app_state.h"
#include "core/claims/claim_queries.h"
#include "core/clock.h"
#include "core/database/db_worker.h"
#include "core/database/records.h"
#include "core/database/sync_bookkeeping.h"
#include "core/error_text.h"
#include "core/members/member_queries.h"
#include "core/scheme_config/scheme_config.h"
#include "core/sync/credential_store.h"
#include "core/sync/headless_sync.h"
#include "core/sync/sync_config.h"
#include "core/sync/sync_conflicts.h"
#include "core/sync/sync_exchange.h"
#include "core/sync/sync_notifier.h"
#include "core/sync/sync_queries.h"
#include "db_fixture.h"
#include "member_row.h"
#include "http_test_server.h"
#include "sync_fixture.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QSslConfiguration>
#include <QTextStream>
#include <QtEndian>

using namespace kavu;
using namespace kavu::test;

namespace {

// Runs a task to its end and returns the text of the exception it threw, or an empty string when
// it finished normally. The restore tests compare that text with QString() for success and with
// prefixes such as "Exception: Stopped." for failure.
QString failureOf(QCoro::Task<> task)
{
    // The task is moved into a wrapping coroutine that returns text, because waitFor hands back a
    // value and cannot rethrow into a try block here. The catch turns any exception type into its
    // message through errorText.
    auto wrapped = [](QCoro::Task<> t) -> QCoro::Task<QString> {
        try {
            co_await t;
        } catch (...) {
            co_return errorText(std::current_exception());
        }
        co_return QString();
    }(std::move(task));
    // waitFor runs the event loop until the wrapper finishes, so replies and queued work the task
    // depends on are still delivered while the test waits.
    return QCoro::waitFor(wrapped);
}

// Builds one facilities row in the shape a pull delivers: every column by name, with created_at
// and updated_at set to the given second and synced_at null. Tests change single keys of it to
// make bad rows or clashing codes.
QJsonObject facilityRow(qint64 id, const QString& code, const QString& name, qint64 updatedAt)
{
    return QJsonObject{{"id", id},
                       {"facility_code", code},
                       {"name", name},
                       {"district", "Kabarole"},
                       {"address", QJsonValue::Null},
                       {"phone", QJsonValue::Null},
                       {"facility_type", "HOSPITAL"},
                       {"is_active", 1},
                       {"created_at", updatedAt},
                       {"updated_at", updatedAt},
                       {"synced_at", QJsonValue::Null}};
}

// Wraps rows as a pull page for one table, which is the object form applyPulledRecords receives: a
// table name mapped to an array of rows.
QJsonObject pullOf(const QString& table, const QJsonArray& rows)
{
    return QJsonObject{{table, rows}};
}

}  // namespace

// Each private slot is one test. A slot ending in _data supplies that test's rows through
// addColumn and newRow, and the test reads them with QFETCH.
class TstSyncExchange : public QObject {
    Q_OBJECT
private slots:
    // ---- the database side ----------------------------------------------------------
    void pulledRowAgainstLocalRow_data()
    {
        // offset is added to the local row's stamp to date the pulled copy, and pulledWins says
        // which name must survive.
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<bool>("pulledWins");
        // An offset of -1 makes the pulled row one second older than the local one, so the local
        // name stays and nothing is stored. Offsets of 0 and 60 give an equal and a newer stamp,
        // and both replace it.
        QTest::newRow("older keeps the local row") << qint64(-1) << false;
        QTest::newRow("equal replaces it") << qint64(0) << true;
        QTest::newRow("newer replaces it") << qint64(60) << true;
    }
    void pulledRowAgainstLocalRow()
    {
        QFETCH(qint64, offset);
        QFETCH(bool, pulledWins);
        DbFixture f;
        auto db = f.openDb();
        const qint64 id = db->insert(ChangeSet(Facility::table())
                                         .set(QStringLiteral("facility_code"), "FAC-900")
                                         .set(QStringLiteral("name"), "Local name")
                                         .set(QStringLiteral("district"), "Kasese")
                                         .set(QStringLiteral("facility_type"), "CLINIC"));
        // The test takes the fixture's current second as the stamp of the row just inserted, so
        // local + offset dates the pulled copy against it. With offset 60, the pulled row is a
        // minute ahead of this machine's clock.
        const qint64 local = f.nowSecs();
        const ApplyReport report = applyPulledRecords(
            *db, pullOf("facilities", {facilityRow(id, "FAC-900", "Pulled name", local + offset)}));
        const QString name =
            f.inspect()->scalar("SELECT name FROM facilities WHERE id = ?", {id}).toString();
        QCOMPARE(name, pulledWins ? QStringLiteral("Pulled name") : QStringLiteral("Local name"));
        // report.stored counts only rows actually written: 1 when the pulled version wins, and 0
        // when the older copy is ignored.
        QCOMPARE(report.stored, pulledWins ? 1 : 0);
        // The future-dated case, offset 60, is left out of these checks.
        if (pulledWins && offset <= 0) {
            // Stored as confirmed: it does not go back up. (A row stamped later
            // than this machine's clock waits until the clock passes it: marking
            // it confirmed in the future would hide the next local edit.)
            QCOMPARE(f.inspect()
                         ->scalar("SELECT synced_at FROM facilities WHERE id = ?", {id})
                         .toLongLong(),
                     f.nowSecs());
            // The condition matches the pending-row test used throughout this file: a row waits to
            // go up when synced_at is null or behind updated_at.
            QCOMPARE(f.count("facilities WHERE id = " + QString::number(id) +
                             " AND (synced_at IS NULL OR updated_at > synced_at)"),
                     qint64(0));
        }
    }

    // Every row below but the good ones is skipped; the good ones are stored.
    void badRowsAreSkippedAndTheRestApplies_data()
    {
        QTest::addColumn<QJsonObject>("bad");
        // Every bad row starts from this valid row with id 901 and differs in one key, so any
        // rejection is due to that key alone.
        const QJsonObject good = facilityRow(901, "FAC-901", "Bad", 1700000000);
        // Copies the good row and sets one key. insert replaces an existing key or adds a new one,
        // as it does for "owner".
        auto with = [&](const char* key, const QJsonValue& value) {
            QJsonObject row = good;
            row.insert(QLatin1String(key), value);
            return row;
        };
        // Removing id, rather than setting it to null, tests a row with no id key at all.
        QJsonObject noId = good;
        noId.remove("id");
        QTest::newRow("text id") << with("id", "901");
        QTest::newRow("fractional id") << with("id", 901.5);
        QTest::newRow("no id") << noId;
        QTest::newRow("unknown key") << with("owner", "x");
        // A key shaped like SQL must not reach the statement text. The last check in the test body
        // looks for its value 'x' or '1' landing in the name column.
        QTest::newRow("key that is SQL") << with("name\" = 1; --", "x");
        QTest::newRow("null where none is allowed") << with("name", QJsonValue::Null);
        // The string is one character past kMaxPulledTextLength, so the limit itself is what
        // rejects it.
        QTest::newRow("huge string") << with("name", QString(kMaxPulledTextLength + 1, 'x'));
        QTest::newRow("nested object") << with("address", QJsonObject{{"a", 1}});
        QTest::newRow("nested array") << with("address", QJsonArray{1, 2});
        QTest::newRow("text in a number column") << with("is_active", "1");
        // is_active is 1 in the good row; 2 is a number of the right type but outside the allowed
        // 0 or 1.
        QTest::newRow("boolean out of range") << with("is_active", 2);
        // FAC-800 is the code the first good row in the same page takes, so this row clashes with
        // a row stored earlier in the same call.
        QTest::newRow("code already taken") << with("facility_code", "FAC-800");
    }
    void badRowsAreSkippedAndTheRestApplies()
    {
        QFETCH(QJsonObject, bad);
        DbFixture f;
        auto db = f.openDb();
        const qint64 before = f.count("facilities");
        // The page puts the bad row between two good ones, so a rejection must neither stop the
        // rows after it nor undo the row before it. An unknown table and a users table ride along
        // and must be ignored.
        QJsonObject records{
            {"facilities", QJsonArray{facilityRow(800, "FAC-800", "First", 1700000000), bad,
                                      facilityRow(802, "FAC-802", "Last", 1700000000)}},
            {"unknown_table", QJsonArray{QJsonObject{{"id", 1}}}},
            // Accounts never come from the server, whatever it sends.
            {"users", QJsonArray{QJsonObject{{"id", 1}, {"username", "intruder"}}}}};
        const ApplyReport report = applyPulledRecords(*db, records);
        // Exactly two rows are stored: 800 and 802. The bad row, the unknown table's row and the
        // users row add nothing.
        QCOMPARE(report.stored, 2);
        QCOMPARE(f.count("facilities"), before + 2);
        // Every bad variant keeps id 901 except "no id", so no row with that id may exist.
        QCOMPARE(f.count("facilities WHERE id = 901"), qint64(0));
        QCOMPARE(f.count("users WHERE username = 'intruder'"), qint64(0));
        QCOMPARE(f.count("facilities WHERE name = 'x' OR name = '1'"), qint64(0));
    }

    void aPageThatIsNotAListAppliesNothing_data()
    {
        // Each case mixes a valid facilities array with a malformed part. This shows that the
        // malformed part spoils the whole page, not just its own table.
        QTest::addColumn<QJsonObject>("records");
        const QJsonArray good{facilityRow(800, "FAC-800", "First", 1700000000)};
        QTest::newRow("a table's rows are an object")
            << QJsonObject{{"facilities", good}, {"members", QJsonObject{{"id", 1}}}};
        QTest::newRow("a table's rows are text")
            << QJsonObject{{"facilities", good}, {"claims", "none"}};
        // A valid row is followed by the number 5 in the same array.
        QTest::newRow("a row is not an object")
            << QJsonObject{{"facilities", QJsonArray{good.first(), 5}}};
    }
    void aPageThatIsNotAListAppliesNothing()
    {
        QFETCH(QJsonObject, records);
        DbFixture f;
        auto db = f.openDb();
        const qint64 before = f.count("facilities");
        // Unlike a bad row, which is skipped, a page of the wrong shape throws AppError. The
        // facilities count then shows that even the valid rows in it were not kept.
        QVERIFY_THROWS_EXCEPTION(AppError, applyPulledRecords(*db, records));
        QCOMPARE(f.count("facilities"), before);
        // The connection is usable afterwards: no transaction was left open.
        QCOMPARE(applyPulledRecords(
                     *db, pullOf("facilities", {facilityRow(810, "FAC-810", "Later", 1700000000)}))
                     .stored,
                 1);
    }

    // The whole page lands in one transaction, and open lists hear of it once, after it.
    void watchersAreToldOnceAfterTheCommit()
    {
        // Desktop comes from the sync fixture; its worker runs the database work whose results are
        // watched here.
        Desktop d;
        int deliveries = 0;
        qint64 seen = 0;
        // watch is given the table it depends on, a query to run, and a callback for each result.
        // deliveries counts how many results the callback receives.
        auto handle = d.worker->watch<qint64>(
            {QStringLiteral("facilities")},
            [](AppDatabase& db) {
                return db.scalar("SELECT COUNT(*) FROM facilities").toLongLong();
            },
            [&](const qint64& count) {
                ++deliveries;
                seen = count;
            });
        // The first delivery is the initial result, made before any change; its count becomes the
        // baseline.
        QVERIFY(QTest::qWaitFor([&] { return deliveries == 1; }));
        const qint64 before = seen;
        QJsonArray rows;
        // Fifty rows with ids 1000 to 1049 and codes FAC-1000 to FAC-1049, all in one page.
        for (int i = 0; i < 50; ++i)
            rows.append(facilityRow(1000 + i, QStringLiteral("FAC-%1").arg(1000 + i), "Pulled",
                                    1700000000));
        const QJsonObject records = pullOf("facilities", rows);
        // The page is applied on the worker, the same place the watched query runs.
        d.onDb([records](AppDatabase& db) { return applyPulledRecords(db, records).stored; });
        // Fifty inserts in one page must produce one more delivery, not fifty, so the wait ends at
        // exactly two.
        QVERIFY(QTest::qWaitFor([&] { return deliveries == 2; }));
        // Work handed over later runs after every delivery of earlier work.
        d.onDb([](AppDatabase& db) { return db.scalar("SELECT 1").toInt(); });
        // processEvents gives any delivery still queued a chance to run before deliveries is
        // checked again.
        QCoreApplication::processEvents();
        QCOMPARE(deliveries, 2);
        // The single delivery carries the count after all fifty rows, not a count from midway
        // through the page.
        QCOMPARE(seen, before + 50);
    }

    void pushedRowsKeepTheColumnOrder()
    {
        DbFixture f;
        auto db = f.openDb();
        // The name holds a double quote, a backslash and a newline. The pushed body must escape
        // each of them for the text to parse back unchanged.
        db->insert(ChangeSet(Facility::table())
                       .set(QStringLiteral("facility_code"), "FAC-950")
                       .set(QStringLiteral("name"), "Quote \" and \\ and\nline")
                       .set(QStringLiteral("district"), "Kasese")
                       .set(QStringLiteral("facility_type"), "CLINIC"));
        const UnsyncedRecords records = getUnsyncedRecords(*db, QStringLiteral("dev-1"));
        const QByteArray body = buildPushBody(QStringLiteral("dev-1"), records);
        // The body is checked as text, not only parsed, because the order of its top-level keys is
        // part of what is tested.
        QVERIFY(body.startsWith("{\"device_id\":\"dev-1\",\"records\":{"));
        const QJsonDocument doc = QJsonDocument::fromJson(body);
        QVERIFY(doc.isObject());
        // Parsing the whole body also checks the escaping: an unescaped quote or newline would
        // make fromJson fail and leave this array empty.
        const QJsonArray facilities = doc["records"]["facilities"].toArray();
        QVERIFY(!facilities.isEmpty());
        // The row's text as sent: its keys in the table's order, origin_device last.
        const qsizetype at = body.indexOf("FAC-950");
        const qsizetype start = body.lastIndexOf('{', at);
        const QByteArray row = body.mid(start, body.indexOf('}', at) - start + 1);
        QStringList keys;
        // Captures each lowercase key followed by a colon. The escaped quote in the name is
        // followed by a space, so it is not read as the start of a key.
        static const QRegularExpression key(QStringLiteral("\"([a-z_]+)\":"));
        for (auto it = key.globalMatch(QString::fromUtf8(row)); it.hasNext();)
            keys << it.next().captured(1);
        // The expected order is the table's own column list, then origin_device, which push rows
        // carry beyond those columns.
        QStringList expected = Facility::table().columnNames();
        expected << QStringLiteral("origin_device");
        QCOMPARE(keys, expected);
        bool found = false;
        // The name is compared after parsing, so the escapes must decode back to the original
        // quote, backslash and newline.
        for (const QJsonValue& v : facilities)
            found = found || v["name"].toString() == QStringLiteral("Quote \" and \\ and\nline");
        QVERIFY(found);
        // Tables travel in their fixed order; users never do.
        QStringList tables;
        for (const auto& t : records)
            tables << t.table;
        QVERIFY(!tables.contains(QStringLiteral("users")));
        // Each table's position in syncTables() must be strictly greater than the one before. This
        // proves the push keeps that fixed order and lists no table twice.
        qsizetype last = -1;
        for (const QString& t : tables) {
            QVERIFY(syncTables().indexOf(t) > last);
            last = syncTables().indexOf(t);
        }
    }

    void watermarkFormat_data()
    {
        QTest::addColumn<qint64>("micros");
        QTest::addColumn<QString>("text");
        // base is 2026-03-05 10:00:07 in microseconds (milliseconds times 1000); each row adds a
        // fractional part to it.
        const qint64 base =
            QDateTime(QDate(2026, 3, 5), QTime(10, 0, 7)).toMSecsSinceEpoch() * 1000;
        // The fraction prints as three digits when the microseconds make whole milliseconds, and
        // as six otherwise. For example, +42000 prints .042, +42005 prints .042005, and +7 prints
        // .000007.
        QTest::newRow("whole second") << base << "2026-03-05T10:00:07.000";
        QTest::newRow("milliseconds") << base + 42000 << "2026-03-05T10:00:07.042";
        QTest::newRow("microseconds") << base + 42005 << "2026-03-05T10:00:07.042005";
        QTest::newRow("microseconds only") << base + 7 << "2026-03-05T10:00:07.000007";
    }
    void watermarkFormat()
    {
        QFETCH(qint64, micros);
        QFETCH(QString, text);
        QCOMPARE(formatWatermark(micros), text);
        // A settings file with no watermark in it makes readWatermark fall back to the fixed
        // starting value checked next.
        QSettings prefs(QTemporaryDir().path() + "/none.ini", QSettings::IniFormat);
        QCOMPARE(readWatermark(prefs), QStringLiteral("2000-01-01T00:00:00Z"));
    }

    // The pulled configuration replaces the stored one and goes back up with the next push.
    // A pulled configuration replaces an older one and keeps its own stamp,
    // so it is not sent back; a value that is not text is not stored.
    void schemeSettingsPullRule()
    {
        DbFixture f;
        auto db = f.openDb();
        // A configuration is stored first, so the pull has something to replace.
        saveSchemeConfig(*db, kSchemeConfigKey, QStringLiteral("{\"stored\":\"here\"}"));
        const QString pulled = SchemeConfig::defaults().toJson();
        // The pulled row is stamped 100 seconds after the fixture's now, which makes it newer than
        // the stored one.
        const qint64 later = f.nowSecs() + 100;
        const ApplyReport report = applyPulledRecords(
            *db, pullOf("scheme_settings", {QJsonObject{{"key", kSchemeConfigKey},
                                                        {"value", pulled},
                                                        {"updated_at", later},
                                                        {"synced_at", QJsonValue::Null}}}));
        // schemeConfigStored reports this table separately from the row count.
        QVERIFY(report.schemeConfigStored);
        QCOMPARE(getSchemeConfig(*db), std::optional<QString>(pulled));
        // The stored stamp is the pulled one, not the time the row was applied.
        QCOMPARE(
            f.inspect()
                ->scalar("SELECT updated_at FROM scheme_settings WHERE key = ?", {kSchemeConfigKey})
                .toLongLong(),
            later);
        bool waiting = false;
        // No unsynced table named scheme_settings means the pulled configuration counts as
        // confirmed and will not be sent back.
        for (const auto& t : getUnsyncedRecords(*db, "dev"))
            waiting = waiting || t.table == QStringLiteral("scheme_settings");
        QVERIFY(!waiting);
        // Here the value is a JSON object, not text, and the row has no updated_at. Nothing is
        // stored, and the configuration from the earlier pull stays.
        const ApplyReport bad = applyPulledRecords(
            *db, pullOf("scheme_settings",
                        {QJsonObject{{"key", kSchemeConfigKey}, {"value", QJsonObject{}}}}));
        QCOMPARE(bad.stored, 0);
        QCOMPARE(getSchemeConfig(*db), std::optional<QString>(pulled));
    }

    // ---- several desktops: nothing dropped, nothing overwritten unseen ----------------
    void pulledRowsAgainstLocalChanges_data()
    {
        // localSent says whether the local edit was already sent and confirmed; conflicts is how
        // many open conflicts are expected.
        QTest::addColumn<bool>("localSent");
        QTest::addColumn<qint64>("pulledUpdatedAt");
        QTest::addColumn<QString>("expectedName");
        QTest::addColumn<int>("conflicts");
        // Every case starts from a base row stamped 1700000000 and a local edit stamped
        // 1700000100. The pulled stamp is later than, equal to, or older than that edit.
        QTest::newRow("unsent local edit, later pulled row")
            << false << qint64(1800000000) << "Pulled" << 1;
        // An equal stamp goes to the pulled row, as in pulledRowAgainstLocalRow, and the unsent
        // edit it replaces is listed.
        QTest::newRow("unsent local edit, equal time")
            << false << qint64(1700000100) << "Pulled" << 1;
        // A local edit whose synced_at equals its updated_at has already gone up, so replacing it
        // loses nothing and lists nothing.
        QTest::newRow("sent local row, later pulled row")
            << true << qint64(1800000000) << "Pulled" << 0;
        // An older pulled row loses to the edit, so nothing is overwritten and nothing is listed.
        QTest::newRow("unsent local edit, older pulled row")
            << false << qint64(1600000000) << "Local" << 0;
    }
    void pulledRowsAgainstLocalChanges()
    {
        QFETCH(bool, localSent);
        QFETCH(qint64, pulledUpdatedAt);
        QFETCH(QString, expectedName);
        QFETCH(int, conflicts);
        DbFixture f;
        auto db = f.openDb();
        // The base row is brought in as a pull so that it starts confirmed, before the raw update
        // makes the local edit.
        applyPulledRecords(*db,
                           pullOf("facilities", {facilityRow(800, "FAC-800", "Base", 1700000000)}));
        // The edit is written directly in SQL so its stamps are exact. synced_at NULL makes it
        // unsent; 1700000100 makes it already sent.
        db->execRaw(QStringLiteral("UPDATE facilities SET name = 'Local', updated_at = 1700000100, "
                                   "synced_at = %1 WHERE id = 800")
                        .arg(localSent ? QStringLiteral("1700000100") : QStringLiteral("NULL")));
        const QJsonObject records =
            pullOf("facilities", {facilityRow(800, "FAC-800", "Pulled", pulledUpdatedAt)});
        // The same page twice (a server re-sending its overlap) lists a conflict once.
        applyPulledRecords(*db, records);
        applyPulledRecords(*db, records);
        QCOMPARE(f.inspect()->scalar("SELECT name FROM facilities WHERE id = 800").toString(),
                 expectedName);
        // The conflict keeps both versions: local holds the edit that was replaced, and remote
        // holds the row that replaced it.
        const auto open = openConflicts(*db);
        QCOMPARE(int(open.size()), conflicts);
        if (conflicts) {
            QCOMPARE(open[0].kind, QStringLiteral("overwritten"));
            QCOMPARE(open[0].local.value("name").toString(), QStringLiteral("Local"));
            QCOMPARE(open[0].remote.value("name").toString(), QStringLiteral("Pulled"));
        }
    }

    // A pulled row is applied whole or not at all: when it overwrites an
    // unsent local version but its code belongs to another row here, the
    // update is refused, so no "overwritten" entry may stay behind; the
    // clash is what is listed.
    void aRowThatFailsLeavesNothingOfItself()
    {
        DbFixture f;
        auto db = f.openDb();
        // Two confirmed rows are set up: 800 with FAC-800 and 801 with FAC-801.
        applyPulledRecords(*db,
                           pullOf("facilities", {facilityRow(800, "FAC-800", "Base", 1700000000),
                                                 facilityRow(801, "FAC-801", "Other", 1700000000)}));
        // Row 800 gets an unsent local edit, so a newer pull of it would otherwise be listed as
        // overwritten.
        db->execRaw("UPDATE facilities SET name = 'Local', updated_at = 1700000100, synced_at = "
                    "NULL WHERE id = 800");
        // The pulled version of 800 is newer, but it carries FAC-801, the code that row 801
        // already holds here.
        const ApplyReport report = applyPulledRecords(
            *db, pullOf("facilities", {facilityRow(800, "FAC-801", "Pulled", 1800000000)}));
        // Nothing is stored and the local edit stays. The one open conflict is the clash, with no
        // overwritten entry beside it.
        QCOMPARE(report.stored, 0);
        QCOMPARE(f.inspect()->scalar("SELECT name FROM facilities WHERE id = 800").toString(),
                 QStringLiteral("Local"));
        const auto open = openConflicts(*db);
        QCOMPARE(open.size(), size_t(1));
        QCOMPARE(open[0].kind, QStringLiteral("number_clash"));
    }

    // A pulled row whose business number a local row already has is listed,
    // not dropped; settling it keeps both rows with different numbers.
    void numberClashesAreListedAndSettled_data()
    {
        // keepMine chooses which desktop's row keeps the code FAC-800; the other row gets a new
        // code.
        QTest::addColumn<bool>("keepMine");
        QTest::newRow("keep this desktop's number") << true;
        QTest::newRow("keep the other desktop's number") << false;
    }
    void numberClashesAreListedAndSettled()
    {
        QFETCH(bool, keepMine);
        DbFixture f;
        auto db = f.openDb();
        // Row 810 holds FAC-800 here.
        applyPulledRecords(*db,
                           pullOf("facilities", {facilityRow(810, "FAC-800", "Mine", 1700000000)}));
        // Row 820 from elsewhere has the same code. It is not stored but held in a number_clash
        // conflict whose rowId is the pulled row's id.
        const ApplyReport report = applyPulledRecords(
            *db, pullOf("facilities", {facilityRow(820, "FAC-800", "Theirs", 1700000000)}));
        QCOMPARE(report.stored, 0);
        QCOMPARE(report.conflicts, 1);
        auto open = openConflicts(*db);
        QCOMPARE(open.size(), size_t(1));
        QCOMPARE(open[0].kind, QStringLiteral("number_clash"));
        QCOMPARE(open[0].rowId, qint64(820));

        // Resolving the conflict must add exactly one audit entry.
        const qint64 auditBefore = f.count("audit_logs");
        resolveConflict(*db, open[0].id, keepMine ? KeepVersion::thisDesktop : KeepVersion::other,
                        QStringLiteral("Officer"));
        // Reads a row's facility_code by id, after the resolution has been applied.
        auto code = [&](qint64 id) {
            return f.inspect()
                ->scalar("SELECT facility_code FROM facilities WHERE id = ?", {id})
                .toString();
        };
        // With keepMine, 810 keeps FAC-800 and 820 is stored under a fresh code. Otherwise 820
        // takes FAC-800 and 810 is renumbered. Either way, both rows exist afterwards.
        QCOMPARE(code(keepMine ? 810 : 820), QStringLiteral("FAC-800"));
        const QString fresh = code(keepMine ? 820 : 810);
        QVERIFY(!fresh.isEmpty() && fresh != QStringLiteral("FAC-800"));
        // The renumbered row goes up again with its new number, and the
        // audit trail names both numbers.
        QCOMPARE(f.count(QStringLiteral("facilities WHERE facility_code = '%1' AND (synced_at IS "
                                        "NULL OR updated_at > synced_at)")
                             .arg(fresh)),
                 qint64(1));
        QCOMPARE(f.count("audit_logs"), auditBefore + 1);
        QVERIFY(f.inspect()
                    ->scalar("SELECT description FROM audit_logs ORDER BY rowid DESC LIMIT 1")
                    .toString()
                    .contains(fresh));
        // Resolving closes the conflict. Resolving the same id again throws AppError instead of
        // acting twice.
        QVERIFY(openConflicts(*db).empty());
        QVERIFY_THROWS_EXCEPTION(AppError, resolveConflict(*db, open[0].id, KeepVersion::other,
                                                           QStringLiteral("Officer")));
    }

    // A row that clashed twice, in an older and a newer version: settling
    // either stores the newer one, and settles both.
    void settlingAClashTakesTheNewestVersion()
    {
        DbFixture f;
        auto db = f.openDb();
        // Row 810 holds FAC-800. Row 820 then arrives twice with that code, stamped 1700000100
        // ("Old") and 1700000200 ("New"), and each arrival is listed as its own clash.
        applyPulledRecords(*db,
                           pullOf("facilities", {facilityRow(810, "FAC-800", "Mine", 1700000000)}));
        applyPulledRecords(*db,
                           pullOf("facilities", {facilityRow(820, "FAC-800", "Old", 1700000100)}));
        applyPulledRecords(*db,
                           pullOf("facilities", {facilityRow(820, "FAC-800", "New", 1700000200)}));
        const auto open = openConflicts(*db);
        QCOMPARE(open.size(), size_t(2));
        // Only the first listed conflict is resolved, yet the newer version is stored and the
        // second entry closes too.
        resolveConflict(*db, open[0].id, KeepVersion::thisDesktop, QStringLiteral("Officer"));
        QCOMPARE(f.inspect()->scalar("SELECT name FROM facilities WHERE id = 820").toString(),
                 QStringLiteral("New"));
        QVERIFY(openConflicts(*db).empty());
    }

    // A delete made elsewhere removes the row here and keeps it removed; a
    // local change to it is listed, and can be kept as a new row.
    void tombstonesDeleteAndStayDeleted()
    {
        DbFixture f;
        auto db = f.openDb();
        // One member with two dependants: one will be deleted elsewhere without being touched
        // here, and the other is edited here before the delete arrives.
        const QString memberId = registerMember(
            *db, memberDetails("Parent", {{"Gone", "CHILD"}, {"Edited here", "CHILD"}}));
        const qint64 member = getMemberByMemberId(*db, memberId)->id;
        const auto kids = getDependantsForMember(*db, member);
        const qint64 gone = kids[0].id;
        const qint64 edited = kids[1].id;
        const QString base = QStringLiteral("dependants WHERE id = %1");
        // Every dependant is marked as sent, so before the edit below neither counts as a local
        // change.
        db->execRaw("UPDATE dependants SET synced_at = updated_at");
        // The row that will be deleted is captured column by column in pull form. It is replayed
        // after the delete as a stale copy.
        const QJsonObject goneRow = [&] {
            SqliteStatement st(f.inspect()->handle(), "SELECT * FROM dependants WHERE id = ?");
            st.bindAll({gone});
            st.step();
            QJsonObject row;
            for (int i = 0; i < st.columnCount(); ++i)
                row.insert(st.columnName(i), QJsonValue::fromVariant(st.value(i)));
            return row;
        }();
        // The second dependant gets a newer stamp and synced_at NULL, making it an unsent local
        // change.
        db->execRaw(
            "UPDATE dependants SET updated_at = updated_at + 10, synced_at = NULL WHERE id = ?",
            {edited});
        PulledPage page;
        // Both deletes carry the same time. The third entry has a text id and must be skipped, so
        // deleted counts only the two real rows.
        page.tombstones = QJsonObject{
            {"dependants", QJsonArray{QJsonObject{{"id", gone}, {"deleted_at", 1700000500}},
                                      QJsonObject{{"id", edited}, {"deleted_at", 1700000500}},
                                      QJsonObject{{"id", "not a number"}}}}};
        const ApplyReport report = applyPulledPage(*db, page);
        // The edited row is deleted too; its local change survives only in the conflict checked
        // below.
        QCOMPARE(report.deleted, 2);
        QCOMPARE(f.count(base.arg(gone)) + f.count(base.arg(edited)), qint64(0));
        // An older version pulled later does not bring it back.
        applyPulledRecords(*db, pullOf("dependants", {goneRow}));
        QCOMPARE(f.count(base.arg(gone)), qint64(0));
        // The deletes came from the server: nothing to send back.
        QVERIFY(getUnsyncedTombstones(*db).empty());

        const auto open = openConflicts(*db);
        QCOMPARE(open.size(), size_t(1));
        QCOMPARE(open[0].kind, QStringLiteral("deleted"));
        QCOMPARE(open[0].rowId, edited);
        // Keeping this desktop's version brings the edited dependant back as a new row, with the
        // same name but a different id.
        resolveConflict(*db, open[0].id, KeepVersion::thisDesktop, QStringLiteral("Officer"));
        QCOMPARE(f.count(QStringLiteral("dependants WHERE full_name = 'Edited here' AND id <> %1")
                             .arg(edited)),
                 qint64(1));
    }

    // A child that arrives before its parent waits for it, then lands.
    void aChildWaitsForItsParent()
    {
        // A separate database creates the rows, so they arrive here with ids and stamps made
        // elsewhere.
        DbFixture source;
        QJsonObject member, dependant, claim;
        {
            auto db = source.openDb();
            // Registers a member with one dependant, then files a claim for that member.
            const QString memberId = registerMember(*db, [] {
                MemberDetails d;
                d.fullName = QStringLiteral("Parent");
                d.district = QStringLiteral("Kabarole");
                d.tier = QStringLiteral("PLUS_2");
                d.beneficiaryName = QStringLiteral("Kato");
                d.coverStartDate = QDateTime(QDate(2026, 3, 15), QTime(0, 0));
                d.dependants = {{QStringLiteral("Child"), QStringLiteral("CHILD")}};
                return d;
            }());
            submitClaim(*db, QStringLiteral("OPD"), getMemberByMemberId(*db, memberId)->id,
                        db->now(), QStringLiteral("Officer"), 20000, qint64(1));
            // The rows are taken from a real push body, so they hold exactly the keys a push
            // sends.
            const QJsonObject body =
                QJsonDocument::fromJson(buildPushBody("x", getUnsyncedRecords(*db, "x")))
                    .object()["records"]
                    .toObject();
            member = body["members"].toArray().first().toObject();
            dependant = body["dependants"].toArray().first().toObject();
            claim = body["claims"].toArray().first().toObject();
            // origin_device is removed because push rows carry it beyond the table's columns, and
            // a pulled row with an unknown key is skipped, as badRowsAreSkippedAndTheRestApplies
            // shows.
            member.remove("origin_device");
            dependant.remove("origin_device");
            claim.remove("origin_device");
            // It names a dependant deleted since: a dependant can go, so the
            // claim does not wait for it.
            claim.insert("dependant_id", 987654);
        }
        DbFixture f;
        auto db = f.openDb();
        // The target database is emptied of members and dependants, so the parent is truly absent.
        db->execRaw("DELETE FROM members");
        db->execRaw("DELETE FROM dependants");
        // The dependant arrives alone: it is not stored but counted as waiting.
        const ApplyReport first = applyPulledRecords(*db, pullOf("dependants", {dependant}));
        QCOMPARE(first.waiting, 1);
        QCOMPARE(f.count("dependants"), qint64(0));
        // Once its member arrives, both are stored in the same call, so stored counts the member
        // plus the dependant that waited.
        const ApplyReport second = applyPulledRecords(*db, pullOf("members", {member}));
        QCOMPARE(second.stored, 2);
        QCOMPARE(f.count("dependants"), qint64(1));
        // foreign_key_check returns a row for each broken reference; having no first row means
        // every stored reference resolves.
        SqliteStatement check(f.inspect()->handle(), "PRAGMA foreign_key_check");
        QVERIFY(!check.step());
        // The claim's member is present, and its missing dependant does not hold it back.
        const ApplyReport third = applyPulledRecords(*db, pullOf("claims", {claim}));
        QCOMPARE(third.stored, 1);
        QCOMPARE(third.waiting, 0);
    }

    // The server's cursor is kept with the rows; one that goes back is
    // reported, the page still applies, and the next pull asks for everything
    // (rows numbered again below the old cursor were never sent).
    void theCursorIsKeptAndABackwardOneReported()
    {
        DbFixture f;
        auto db = f.openDb();
        // A fresh database has no cursor.
        QVERIFY(!readPullCursor(*db));
        PulledPage page;
        // An empty page carrying only cursor 50 stores it without a fault.
        page.cursor = 50;
        QVERIFY(applyPulledPage(*db, page).faults.isEmpty());
        QCOMPARE(readPullCursor(*db), std::optional<qint64>(50));
        // This page says it asked from 50 but carries cursor 20, which is lower than what was
        // asked; that is the backward move.
        page.cursor = 20;
        page.askedSince = 50;
        page.records =
            pullOf("facilities", {facilityRow(800, "FAC-800", "Still applied", 1700000000)});
        const ApplyReport report = applyPulledPage(*db, page);
        QCOMPARE(report.faults.size(), 1);
        QCOMPARE(report.stored, 1);
        // The stored cursor drops to 0 rather than 20, so the next pull starts from the beginning.
        QCOMPARE(readPullCursor(*db), std::optional<qint64>(0));
    }

    // A pulled row numbered in this desktop's own id block was not made here:
    // another desktop uses the same number. It is kept (nothing is lost),
    // and reported; the desktop's next id goes past it.
    void aRowInTheOwnBlockIsReported()
    {
        DbFixture f;
        auto db = f.openDb();
        // Makes this desktop number 7, confirmed, so its own ids lie in the block starting at 7 *
        // kIdBlockSize.
        setDeviceNumber(*db, 7, true);
        // Forty ids into desktop 7's block: an id this desktop could have made itself.
        const qint64 foreign = 7 * kIdBlockSize + 40;
        const ApplyReport report = applyPulledRecords(
            *db, pullOf("facilities", {facilityRow(foreign, "FAC-777", "Elsewhere", 1700000000)}));
        QCOMPARE(report.stored, 1);
        QCOMPARE(report.faults.size(), 1);
        // The next id made here must not reuse the foreign id, so it lands above it.
        const qint64 next = db->insert(ChangeSet(Facility::table())
                                           .set(QStringLiteral("facility_code"), "FAC-778")
                                           .set(QStringLiteral("name"), "Made here")
                                           .set(QStringLiteral("district"), "Kasese")
                                           .set(QStringLiteral("facility_type"), "CLINIC"));
        QVERIFY(next > foreign);
    }

    // A row edited after it was read for a push stays waiting; synced_at is
    // never below the updated_at that was sent.
    void onlyUnchangedRowsAreMarked()
    {
        DbFixture f;
        auto db = f.openDb();
        // Two fresh rows, both waiting to go up.
        const qint64 a = db->insert(ChangeSet(Facility::table())
                                        .set(QStringLiteral("facility_code"), "FAC-900")
                                        .set(QStringLiteral("name"), "A")
                                        .set(QStringLiteral("district"), "Kasese")
                                        .set(QStringLiteral("facility_type"), "CLINIC"));
        const qint64 b = db->insert(ChangeSet(Facility::table())
                                        .set(QStringLiteral("facility_code"), "FAC-901")
                                        .set(QStringLiteral("name"), "B")
                                        .set(QStringLiteral("district"), "Kasese")
                                        .set(QStringLiteral("facility_type"), "CLINIC"));
        // Row a is stamped 30 seconds ahead of the fixture clock. If marking used the current time
        // as synced_at, a would stay below its own updated_at and look unsent.
        db->execRaw("UPDATE facilities SET updated_at = ? WHERE id = ?", {f.nowSecs() + 30, a});
        // The push is read here, before b is edited, so the versions recorded for the push are the
        // old ones.
        const UnsyncedRecords records = getUnsyncedRecords(*db, "dev");
        // b changes after the read, so its sent version no longer matches what is stored.
        db->updateWhere(ChangeSet(Facility::table())
                            .set(QStringLiteral("name"), "B edited")
                            .set(QStringLiteral("updated_at"), f.clock->now()),
                        QStringLiteral("id = ?"), {b});
        // Both ids are confirmed, but sentVersionsOf passes the versions that were read, and only
        // rows still at those versions are marked.
        markAsSynced(*db, {{QStringLiteral("facilities"), QVariantList{a, b}}},
                     sentVersionsOf(records));
        // a's synced_at reaches at least its future stamp, so it no longer waits.
        QCOMPARE(
            f.count(QStringLiteral("facilities WHERE id = %1 AND synced_at >= updated_at").arg(a)),
            qint64(1));
        // b still waits: the edit made after the read must go up in a later push.
        QCOMPARE(f.count(QStringLiteral("facilities WHERE id = %1 AND (synced_at IS NULL OR "
                                        "updated_at > synced_at)")
                             .arg(b)),
                 qint64(1));
    }

    // ---- against the real server -----------------------------------------------------
    void stateTableAgainstTheServer()
    {
        // BackupServer runs the real server process over a fresh data directory.
        QTemporaryDir data;
        BackupServer server(data.path());
        QVERIFY(server.start());
        Desktop d;
        d.connect(server.baseUrl());
        d.addFacility("FAC-700", "Sent up");
        // The new facility counts as pending before the first sync.
        QVERIFY(d.notifier->state().get().pendingCount > 0);

        // sync runs one SyncNotifier round and returns the state it ends in.
        SyncState state = d.sync();
        QCOMPARE(state.status, SyncStatus::connected);
        QCOMPARE(state.pendingCount, 0);
        // lastSyncAt equals the fixture clock's now, not the wall clock.
        QCOMPARE(state.lastSyncAt, std::optional<QDateTime>(d.db.clock->now()));
        QVERIFY(!state.lastError);
        QVERIFY(!d.watermark().isEmpty());

        // Wrong key: the server refuses, the run ends in error with its text.
        Desktop refused;
        // The same server, but with a key it does not accept.
        refused.connect(server.baseUrl(), QStringLiteral("wrong"));
        refused.addFacility("FAC-701", "Never sent");
        state = refused.sync();
        QCOMPARE(state.status, SyncStatus::error);
        // The push's 401 status appears in the error text, and the rows stay pending.
        QCOMPARE(state.lastError, std::optional<QString>("Exception: Push failed: 401"));
        QVERIFY(state.pendingCount > 0);

        // Server gone: offline, the error and last sync kept.
        const int port = server.port();
        // With the server stopped, the run is offline rather than error, and lastSyncAt keeps the
        // value the successful run set.
        server.stop();
        d.addFacility("FAC-702", "Waits");
        const auto lastSync = d.notifier->state().get().lastSyncAt;
        state = d.sync();
        QCOMPARE(state.status, SyncStatus::offline);
        QCOMPARE(state.lastSyncAt, lastSync);
        // The pending count is 1 because only FAC-702 waits; FAC-700 went up in the first run.
        QCOMPARE(state.pendingCount, 1);
        Q_UNUSED(port);
    }

    void pushThenPullBetweenTwoDesktopsAndRestore()
    {
        QTemporaryDir data;
        BackupServer server(data.path());
        QVERIFY(server.start());
        Desktop a, b;
        a.connect(server.baseUrl());
        b.connect(server.baseUrl());
        // A creates a row and pushes it; B's sync then pulls it under the same id.
        const qint64 id = a.addFacility("FAC-500", "From A");
        QCOMPARE(a.sync().status, SyncStatus::connected);
        QCOMPARE(b.sync().status, SyncStatus::connected);
        QCOMPARE(b.facilityName(id), QStringLiteral("From A"));
        // Pulled rows are stored as confirmed: B has nothing new to send.
        QCOMPARE(b.notifier->state().get().pendingCount, 0);
        // After a pull the watermark has moved on. The default that readWatermark returned earlier
        // ends in 'Z', while formatWatermark's output has no zone letter, so the next check shows
        // the watermark was written in that form.
        QVERIFY(b.watermark() != QLatin1String(kFirstWatermark));
        QVERIFY(!b.watermark().endsWith('Z'));

        // An empty third desktop restores everything.
        Desktop c;
        c.connect(server.baseUrl());
        // fullRestore is awaited through failureOf, so an empty result means it threw nothing.
        QCOMPARE(failureOf(c.notifier->fullRestore()), QString());
        QCOMPARE(c.facilityName(id), QStringLiteral("From A"));
        const SyncState state = c.notifier->state().get();
        QCOMPARE(state.status, SyncStatus::connected);
        QCOMPARE(state.pendingCount, 0);
        QVERIFY(!c.watermark().isEmpty());
    }

    // Pulls and the full download come in pages from a server that pages,
    // with rows done and in all for the person waiting; a restore stopped
    // midway keeps what it applied and the next one goes on from there; a
    // server without pages gets one request, as before.
    void pagesProgressAndStop()
    {
        QTemporaryDir data;
        BackupServer server(data.path());
        QVERIFY(server.start());
        Desktop a, b;
        a.connect(server.baseUrl());
        b.connect(server.baseUrl());
        // 700 rows, inserted in one transaction on A's worker.
        constexpr int kRows = 700;
        a.onDb([](AppDatabase& db) {
            auto tx = db.transaction();
            for (int n = 0; n < kRows; ++n)
                db.insert(ChangeSet(Facility::table())
                              .set(QStringLiteral("facility_code"), QStringLiteral("FAC-9%1").arg(n, 4, 10, QLatin1Char('0')))
                              .set(QStringLiteral("name"), QStringLiteral("Clinic %1").arg(n))
                              .set(QStringLiteral("district"), QStringLiteral("Kasese"))
                              .set(QStringLiteral("facility_type"), QStringLiteral("CLINIC")));
            tx->commit();
        });
        const qint64 all = a.db.count("facilities");
        QVector<std::tuple<QString, qint64, qint64>> seen;
        // Records every transferProgress signal as what, done and total.
        auto watch = [&seen](Desktop& d) {
            QObject::connect(d.exchange, &SyncExchange::transferProgress, d.exchange,
                             [&seen](const QString& what, qint64 done, qint64 total) {
                                 seen.append({what, done, total});
                             });
        };
        watch(a);
        // Pages of 300 rows split the 700 new rows into three pushes of 300, 300 and 100, giving
        // one progress signal each.
        a.exchange->setPushPageRows(300);
        QCOMPARE(a.sync().status, SyncStatus::connected);
        QCOMPARE(seen.size(), 3);
        QCOMPARE(std::get<0>(seen.first()), QStringLiteral("Sending"));
        // The last signal reports done equal to total.
        QCOMPARE(std::get<1>(seen.last()), std::get<2>(seen.last()));  // all of it sent
        // Once the sync ends, the notifier's state no longer carries a transfer.
        QVERIFY(!a.notifier->state().get().transfer);

        seen.clear();
        watch(b);
        // Pages of 200 need four pulls for 700 rows. The test only asks for three or more signals,
        // each labelled Receiving and never past its total.
        b.exchange->setPullPageRows(200);
        QCOMPARE(b.sync().status, SyncStatus::connected);
        QCOMPARE(b.db.count("facilities"), all);
        QVERIFY(seen.size() >= 3);
        for (const auto& [what, done, total] : seen) {
            QCOMPARE(what, QStringLiteral("Receiving"));
            QVERIFY(done <= total);
            QVERIFY(total >= kRows);
        }

        // A restore stopped after its first page, then resumed.
        Desktop c;
        c.connect(server.baseUrl());
        c.exchange->setPullPageRows(200);
        bool stopped = false;
        // The first progress signal of the restore asks the notifier to stop. The check inside
        // confirms that a transfer is shown whenever progress is reported.
        QObject::connect(c.exchange, &SyncExchange::transferProgress, c.exchange, [&] {
            QVERIFY(c.notifier->state().get().transfer.has_value());
            if (!stopped)
                c.notifier->stopTransfer();
            stopped = true;
        });
        const QString failure = failureOf(c.notifier->fullRestore());
        // A stopped restore ends in an exception whose text starts with "Exception: Stopped.";
        // QVERIFY2 prints the actual text if it does not.
        QVERIFY2(failure.startsWith(QStringLiteral("Exception: Stopped.")), qPrintable(failure));
        const qint64 partly = c.db.count("facilities");
        // Some rows were applied but not all, so the pages before the stop were kept.
        QVERIFY(partly > 0 && partly < all);
        // A resume point is left for the next restore to continue from.
        QVERIFY(c.onDb([](AppDatabase& db) { return fullDownloadResumePoint(db).has_value(); }));
        QVERIFY(!c.notifier->state().get().transfer);
        // The second restore finishes without error and leaves neither a resume point nor a
        // pending need for a full download.
        QCOMPARE(failureOf(c.notifier->fullRestore()), QString());
        QCOMPARE(c.db.count("facilities"), all);
        QVERIFY(!c.onDb([](AppDatabase& db) {
            return fullDownloadResumePoint(db).has_value() || fullDownloadNeeded(db);
        }));

        // A server of the earlier form has no pages: the whole download at once.
        server.stop();
        // The same data is served with --wire-form 1, the earlier form without pages, and a fresh
        // desktop still restores every row.
        QVERIFY(server.start({QStringLiteral("--wire-form"), QStringLiteral("1")}));
        Desktop old;
        old.connect(server.baseUrl());
        QCOMPARE(failureOf(old.notifier->fullRestore()), QString());
        QCOMPARE(old.db.count("facilities"), all);
    }

    // A server put back from a backup copy lacks what desktops sent after
    // the copy; its new epoch makes each desktop send everything again and
    // confirm its number, and leases start above every number they held.
    void aServerPutBackFromACopy()
    {
        // A data directory for the server; the copy is written into it too.
        QTemporaryDir data;
        BackupServer server(data.path());
        QVERIFY(server.start());
        Desktop a;
        a.connect(server.baseUrl());
        QList<qint64> ids;
        // Three rows with codes FAC-611 to FAC-613 are pushed before the copy is made.
        for (int n = 1; n <= 3; ++n)
            ids << a.addFacility(QStringLiteral("FAC-61%1").arg(n), QStringLiteral("Before %1").arg(n));
        QCOMPARE(a.sync().status, SyncStatus::connected);

        const QString copy = data.filePath(QStringLiteral("copy.sqlite"));
        QProcess backup;
        // The server binary is run once with --backup-to to write a copy of its store, and it must
        // exit with 0 within 30 seconds.
        backup.start(QStringLiteral(KAVU_BACKUP_SERVER_PATH),
                     {QStringLiteral("--data"), data.path(), QStringLiteral("--backup-to"), copy});
        QVERIFY(backup.waitForFinished(30000));
        QCOMPARE(backup.exitCode(), 0);

        // After the copy: more rows, an edit, and a desktop that registers.
        ids << a.addFacility(QStringLiteral("FAC-614"), QStringLiteral("After 4"));
        // The first row is renamed with a stamp 60 seconds ahead, so the edit is newer than the
        // copy's version of that row.
        a.onDb([id = ids.first()](AppDatabase& db) {
            db.updateWhere(ChangeSet(Facility::table())
                               .set(QStringLiteral("name"), QStringLiteral("Edited after"))
                               .set(QStringLiteral("updated_at"), db.now().addSecs(60)),
                           QStringLiteral("id = ?"), {id});
        });
        QCOMPARE(a.sync().status, SyncStatus::connected);
        // C registers only after the copy, so the restored store will not know it.
        Desktop c;
        c.connect(server.baseUrl());
        ids << c.addFacility(QStringLiteral("FAC-615"), QStringLiteral("From C"));
        QCOMPARE(c.sync().status, SyncStatus::connected);
        // Reads the desktop's number from deviceNumber.
        auto numberOf = [](Desktop& d) {
            return d.onDb([](AppDatabase& db) { return deviceNumber(db)->number; });
        };
        // The highest number each desktop holds in the FAC- series. The larger of the two is the
        // floor that a new desktop's leases must pass.
        auto highestLeased = [](Desktop& d) {
            return d.onDb([](AppDatabase& db) { return highestLeasedNumber(db, QStringLiteral("FAC-")); });
        };
        const qint64 numberA = numberOf(a), numberC = numberOf(c);
        QVERIFY(numberA != numberC);
        const qint64 heldFac = std::max(highestLeased(a), highestLeased(c));
        QVERIFY(heldFac > 0);

        server.stop();
        // The live store and its -wal and -shm files are removed before the copy takes its place,
        // so nothing of the later state survives beside it.
        const QString store = data.filePath(QStringLiteral("kavu-backup.sqlite"));
        for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QFile::remove(store + suffix);
        QVERIFY(QFile::copy(copy, store));
        QVERIFY(server.start());
        // Both desktops reconnect to the restarted server.
        a.connect(server.baseUrl());
        c.connect(server.baseUrl());

        // C syncs first: the restored store never knew it, yet it keeps its number.
        QCOMPARE(c.sync().status, SyncStatus::connected);
        QCOMPARE(a.sync().status, SyncStatus::connected);
        QCOMPARE(numberOf(a), numberA);
        QCOMPARE(numberOf(c), numberC);
        // After both runs, neither desktop is still resending everything or waiting for a full
        // download.
        for (Desktop* d : {&a, &c})
            QVERIFY(!d->onDb([](AppDatabase& db) { return resendingEverything(db) || fullDownloadNeeded(db); }));
        // Each has the other's rows, and nothing waits.
        QCOMPARE(c.facilityName(ids.first()), QStringLiteral("Edited after"));
        QCOMPARE(a.facilityName(ids.last()), QStringLiteral("From C"));
        QCOMPARE(a.notifier->state().get().pendingCount, 0);

        // A new desktop restores everything, and numbers nothing twice.
        Desktop e;
        e.connect(server.baseUrl());
        // E restores from the rebuilt store and must find all five rows, with the edit in place.
        QCOMPARE(failureOf(e.notifier->fullRestore()), QString());
        for (const qint64 id : ids)
            QVERIFY2(!e.facilityName(id).isEmpty(), qPrintable(QString::number(id)));
        QCOMPARE(e.facilityName(ids.first()), QStringLiteral("Edited after"));
        QCOMPARE(e.sync().status, SyncStatus::connected);
        QVERIFY(numberOf(e) != numberA && numberOf(e) != numberC);
        // The lowest next_number E holds in the FAC- series must be above every number A or C
        // held, so E never hands out a number already used.
        const qint64 firstOfE = e.onDb([](AppDatabase& db) {
            return db.scalar(QStringLiteral("SELECT min(next_number) FROM sync.number_leases WHERE series = 'FAC-'")).toLongLong();
        });
        QVERIFY2(firstOfE > heldFac, qPrintable(QStringLiteral("%1 after %2").arg(firstOfE).arg(heldFac)));
    }

    // Push bodies go compressed only to a server that says it takes them.
    void compressedPushes_data()
    {
        // invitation is the header the server adds to every answer; compressed says whether the
        // push must then arrive deflated.
        QTest::addColumn<QByteArray>("invitation");
        QTest::addColumn<bool>("compressed");
        // Only a server that lists deflate gets a compressed push; gzip alone does not count.
        QTest::newRow("invited") << QByteArray("Accept-Encoding: gzip, deflate\r\n") << true;
        QTest::newRow("gzip only") << QByteArray("Accept-Encoding: gzip\r\n") << false;
        QTest::newRow("not invited") << QByteArray() << false;
    }
    void compressedPushes()
    {
        QFETCH(QByteArray, invitation);
        QFETCH(bool, compressed);
        QByteArray coding;
        QJsonObject pushed;
        HttpTestServer server;
        // Every answer carries the invitation. Device and lease paths answer 404, which lets the
        // run go on with the desktop's own number, as olderServersAgainstRealRefusals shows.
        server.respond = [&](const HttpRequest& request) {
            HttpResponse answer{200, "{}"};
            answer.headers = invitation;
            if (request.path.startsWith("/api/sync/device") ||
                request.path.startsWith("/api/sync/lease")) {
                answer.status = 404;
            } else if (request.path.startsWith("/api/sync/push")) {
                // The push's Content-Encoding header is kept for the check after the sync.
                coding = request.header("content-encoding");
                QByteArray body = request.body;
                if (coding == "deflate") {
                    // qUncompress reads the length first, then the zlib stream.
                    QByteArray sized(4, '\0');
                    // The prefix states 10 MiB, enough room for the decoded body of twenty rows.
                    qToBigEndian<quint32>(quint32(10 * 1024 * 1024), sized.data());
                    body = qUncompress(sized + body);
                }
                pushed = QJsonDocument::fromJson(body).object();
                // The answer confirms no rows; the test only looks at what was sent.
                answer.body = "{\"synced\":{}}";
            } else if (request.path.startsWith("/api/sync/pull")) {
                answer.body = "{\"records\":{}}";
            }
            return answer;
        };
        Desktop d;
        d.connect(server.baseUrl());
        // Twenty rows with codes FAC-800 to FAC-819.
        for (int n = 0; n < 20; ++n)
            d.addFacility(QStringLiteral("FAC-8%1").arg(n, 2, 10, QLatin1Char('0')),
                          QStringLiteral("Clinic %1").arg(n));
        QCOMPARE(d.sync().status, SyncStatus::connected);
        QCOMPARE(coding, compressed ? QByteArray("deflate") : QByteArray());
        // The decoded body must hold at least the twenty facilities made here.
        QVERIFY(pushed.value("records").toObject().value("facilities").toArray().size() >= 20);
    }

    // A server with a certificate from the office's own CA: the desktop
    // checks it as it checks any, so until the CA is trusted nothing goes up;
    // trusted (added here to the default configuration, where the machine's
    // store would put it), push, pull and restore go over HTTPS. The chain
    // has an intermediate that only the server sends.
    void pushPullAndRestoreOverHttps()
    {
        QTemporaryDir dir;
        TlsCertificates certs;
        // certs.make builds the certificates in a tls folder; if it fails, certs.failure is
        // printed.
        QVERIFY2(certs.make(dir.filePath(QStringLiteral("tls"))), qPrintable(certs.failure));
        BackupServer server(dir.filePath(QStringLiteral("data")));
        // The server is started with those certificates, so its address is https.
        server.useTls(&certs);
        QVERIFY(server.start());
        QVERIFY(server.baseUrl().startsWith(QLatin1String("https://127.0.0.1:")));

        Desktop stranger;
        stranger.connect(server.baseUrl());
        stranger.addFacility("FAC-800", "Kept back");
        const SyncState refused = stranger.sync();
        // While the CA is not trusted, the connection fails its check; the run reports offline and
        // keeps the row pending.
        QCOMPARE(refused.status, SyncStatus::offline);
        QVERIFY(refused.pendingCount > 0);

        // The default configuration is saved, and the guard puts it back when the test ends, so
        // later tests run without the test CA.
        const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
        const auto untrust = qScopeGuard([&] { QSslConfiguration::setDefaultConfiguration(before); });
        QSslConfiguration trusted = before;
        // Only the root CA is added, so the intermediate must come from the server.
        QVERIFY(trusted.addCaCertificates(certs.rootCa));
        QSslConfiguration::setDefaultConfiguration(trusted);

        Desktop a, b, c;
        a.connect(server.baseUrl());
        b.connect(server.baseUrl());
        c.connect(server.baseUrl());
        const qint64 id = a.addFacility("FAC-801", "Over TLS");
        QCOMPARE(a.sync().status, SyncStatus::connected);
        QCOMPARE(a.notifier->state().get().pendingCount, 0);
        QCOMPARE(b.sync().status, SyncStatus::connected);
        QCOMPARE(b.facilityName(id), QStringLiteral("Over TLS"));
        // Counts FAC-800 on a desktop, the row the untrusted desktop held back.
        const auto keptBack = [&](Desktop& d) {
            return d.db.inspect()
                ->scalar(QStringLiteral(
                    "SELECT COUNT(*) FROM facilities WHERE facility_code = 'FAC-800'"))
                .toInt();
        };
        // B has not seen that row, because it never left the stranger.
        QCOMPARE(keptBack(b), 0);
        // restore is the fixture's full restore, here over HTTPS.
        QVERIFY(c.restore());
        QCOMPARE(c.facilityName(id), QStringLiteral("Over TLS"));
        QCOMPARE(c.notifier->state().get().status, SyncStatus::connected);
        // What the untrusted desktop kept goes up once its machine trusts the
        // CA and the program starts again.
        stranger.reopen([] {});
        // After reopen, the stranger runs under the default configuration that now trusts the CA,
        // and its held-back row goes up.
        QCOMPARE(stranger.sync().status, SyncStatus::connected);
        QCOMPARE(stranger.notifier->state().get().pendingCount, 0);
        QCOMPARE(b.sync().status, SyncStatus::connected);
        // B's next pull brings the row the stranger just pushed.
        QCOMPARE(keptBack(b), 1);
    }

    void restoreWithoutSettingsChangesNothing()
    {
        Desktop d;
        // The notifier is built without connect, so no server or key is configured.
        d.notifier = std::make_unique<SyncNotifier>(*d.worker, d.prefs, d.keys);
        QCOMPARE(failureOf(d.notifier->fullRestore()),
                 QStringLiteral("Exception: Sync not configured."));
        // The failed restore leaves the state at never, not error.
        QCOMPARE(d.notifier->state().get().status, SyncStatus::never);
    }

    // ---- servers a real one cannot be made to be (tests/http_test_server.h) ------------
    // Many waiting rows go up in pages, each marked by its own answer: a
    // page refused midway leaves only the rows not yet confirmed waiting,
    // and the next run sends those alone.
    void pushesGoInPages()
    {
        // pushes counts push requests across both runs; failAt names the one to refuse.
        int pushes = 0;
        int failAt = 2;  // the second page of the first run is refused
        qsizetype rowsSent = 0;
        HttpTestServer server;
        // The fake server answers health with 200, device and lease with 404, and other non-push
        // paths with an empty pull. It confirms every row each accepted push carries.
        server.respond = [&](const HttpRequest& request) {
            if (request.path.startsWith("/api/health"))
                return HttpResponse{200, "{}"};
            if (request.path.startsWith("/api/sync/device") ||
                request.path.startsWith("/api/sync/lease"))
                return HttpResponse{404, "{}"};
            if (!request.path.startsWith("/api/sync/push"))
                return HttpResponse{200, "{\"records\":{}}"};
            if (++pushes == failAt)
                return HttpResponse{500, "{\"error\":\"down\"}"};
            const QJsonObject records =
                QJsonDocument::fromJson(request.body).object().value("records").toObject();
            QJsonObject synced;
            for (auto it = records.begin(); it != records.end(); ++it) {
                QJsonArray keys;
                // scheme_settings rows are keyed by key and the others by id; the server returns
                // those keys as confirmed.
                for (const QJsonValue& row : it.value().toArray())
                    keys.append(row.toObject().value(it.key() == "scheme_settings" ? "key" : "id"));
                rowsSent += keys.size();
                synced.insert(it.key(), keys);
            }
            return HttpResponse{
                200, QJsonDocument(QJsonObject{{"synced", synced}}).toJson(QJsonDocument::Compact)};
        };
        Desktop d;
        d.connect(server.baseUrl());
        // Pages of four rows.
        d.exchange->setPushPageRows(4);
        // Nine rows with codes FAC-700 to FAC-708.
        for (int n = 0; n < 9; ++n)
            d.addFacility(QStringLiteral("FAC-7%1").arg(n, 2, 10, QLatin1Char('0')),
                          QStringLiteral("Clinic %1").arg(n));
        const qint64 waitingBefore =
            d.onDb([](AppDatabase& db) { return qint64(countUnsyncedRecords(db)); });
        // At least nine rows are pending, and other waiting rows may add to the count.
        QVERIFY(waitingBefore >= 9);
        // Counts the rows that getUnsyncedRecords would send now.
        auto stillWaiting = [&] {
            qint64 rows = 0;
            for (const auto& table : d.onDb([](AppDatabase& db) { return getUnsyncedRecords(db, "x"); }))
                rows += qint64(table.rows.size());
            return rows;
        };
        const qint64 allRows = stillWaiting();
        const SyncState failed = d.sync();
        QCOMPARE(failed.status, SyncStatus::error);
        // The first run sends one page, which is confirmed, and stops at the refused second page.
        QCOMPARE(failed.lastError.value_or(QString()), QStringLiteral("Exception: Push failed: 500"));
        QCOMPARE(pushes, 2);
        QCOMPARE(rowsSent, qsizetype(4));  // the first page, confirmed
        // Only the four confirmed rows stop waiting.
        QCOMPARE(stillWaiting(), allRows - 4);
        // failAt 0 can never match, since pushes is incremented before the comparison, so every
        // later push is accepted.
        failAt = 0;
        rowsSent = 0;
        QCOMPARE(d.sync().status, SyncStatus::connected);
        QCOMPARE(rowsSent, qsizetype(allRows - 4));
        // The remaining rows go in pages of four, rounded up. For example, with nine rows in all,
        // five remain and need (5 + 3) / 4 = 2 pushes, so pushes reaches 4.
        QCOMPARE(pushes, 2 + int((allRows - 4 + 3) / 4));
        QCOMPARE(stillWaiting(), qint64(0));
    }

    // Only "no such path", "no such method" and "not implemented" from the
    // device endpoint mean a server of the earlier form: the run goes on with
    // the desktop's own number. A refused key, a rate limit or a server
    // fault are what they say, and nothing is pushed.
    void olderServersAgainstRealRefusals_data()
    {
        // status is the answer to the device and lease calls; goesOn says whether the run still
        // pushes.
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("goesOn");
        QTest::newRow("404") << 404 << true;
        QTest::newRow("405") << 405 << true;
        QTest::newRow("501") << 501 << true;
        QTest::newRow("401") << 401 << false;
        QTest::newRow("429") << 429 << false;
        QTest::newRow("400") << 400 << false;
        QTest::newRow("500") << 500 << false;
        QTest::newRow("503") << 503 << false;
    }
    void olderServersAgainstRealRefusals()
    {
        QFETCH(int, status);
        QFETCH(bool, goesOn);
        HttpTestServer server;
        server.respond = [&](const HttpRequest& request) {
            if (request.path.startsWith("/api/health"))
                return HttpResponse{200, "{}"};
            // Only the device and lease paths vary; push and pull always succeed.
            if (request.path.startsWith("/api/sync/device") ||
                request.path.startsWith("/api/sync/lease"))
                return HttpResponse{status, "{\"error\":\"no\"}"};
            if (request.path.startsWith("/api/sync/push"))
                return HttpResponse{200, "{\"synced\":{}}"};
            return HttpResponse{200, "{\"records\":{}}"};
        };
        Desktop d;
        d.connect(server.baseUrl());
        d.addFacility(QStringLiteral("FAC-700"), QStringLiteral("Waiting"));
        const SyncState state = d.sync();
        QCOMPARE(state.status, goesOn ? SyncStatus::connected : SyncStatus::error);
        bool pushed = false;
        for (const HttpRequest& r : server.requests)
            pushed = pushed || r.path.startsWith("/api/sync/push");
        // A push reaches the server only when the device answer is taken to mean an older server.
        QCOMPARE(pushed, goesOn);
        // The error text carries the device call's status under the push failure prefix.
        if (!goesOn)
            QCOMPARE(state.lastError.value_or(QString()),
                     QStringLiteral("Exception: Push failed: %1").arg(status));
        // deviceNumber's confirmed flag must equal goesOn: true where the run went on, and false
        // where it was refused.
        QCOMPARE(d.onDb([](AppDatabase& db) { return deviceNumber(db)->confirmed; }), goesOn);
    }

    void badServersLeaveNothingHalfApplied_data()
    {
        // kind picks the faulty answer: 0 is a 500, 1 is HTML, 2 is half a body, 3 is slow, 4 is
        // headers with no body, and 5 is records as an array. An empty expected text only requires
        // some failure.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("pullFailure");
        QTest::addColumn<QString>("restoreFailure");
        QTest::newRow("500") << 0 << "Exception: Pull failed: 500"
                             << "Exception: Server returned 500";
        QTest::newRow("HTML") << 1 << "Unreadable reply from the server"
                              << "Unreadable reply from the server";
        QTest::newRow("truncated body") << 2 << ""
                                        << "";
        // The expected texts carry the limits set in the test body: 300 ms for the pull and 400 ms
        // for the restore.
        QTest::newRow("slow") << 3 << "The server did not answer within 0.3 seconds"
                              << "The server did not answer within 0.4 seconds";
        QTest::newRow("dropped mid-answer") << 4 << ""
                                            << "";
        QTest::newRow("records not an object") << 5 << "Unreadable reply from the server"
                                               << "Unreadable reply from the server";
    }
    void badServersLeaveNothingHalfApplied()
    {
        QFETCH(int, kind);
        QFETCH(QString, pullFailure);
        QFETCH(QString, restoreFailure);
        // A valid one-row page. Answers built from it must still leave the facilities table
        // unchanged when the reply fails.
        const QByteArray page =
            QJsonDocument(
                QJsonObject{{"records", pullOf("facilities",
                                               {facilityRow(600, "FAC-600", "Half", 1700000000)})}})
                .toJson(QJsonDocument::Compact);
        HttpTestServer server;
        server.respond = [&](const HttpRequest& request) {
            if (request.path.startsWith("/api/health"))
                return HttpResponse{200, "{}"};
            if (request.path.startsWith("/api/sync/push"))
                return HttpResponse{200, "{\"synced\":{}}"};
            // A server of the earlier wire form: it leases nothing.
            if (request.path.startsWith("/api/sync/device") ||
                request.path.startsWith("/api/sync/lease"))
                return HttpResponse{404, "{\"error\":\"not found\"}"};
            switch (kind) {
            case 0:
                return HttpResponse{500, "{\"error\":\"down\"}"};
            case 1:
                return HttpResponse{200, "<html><body>Gateway</body></html>"};
            case 3:
                // The slow row expects the limits set below to run out before this answer arrives.
                return HttpResponse{200, page, false, false, 5000};
            case 5:
                // Here records is an array, not an object keyed by table.
                return HttpResponse{200, "{\"records\":[1,2]}"};
            default:
                return HttpResponse{200, page};
            }
        };
        // Truncated and dropped answers: a socket that closes before the body is whole.
        QTcpServer raw;
        // A raw TCP server writes HTTP by hand, so it can close the connection before the promised
        // body is complete.
        QVERIFY(raw.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&raw, &QTcpServer::newConnection, &raw, [&] {
            while (QTcpSocket* s = raw.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, s, [s, &page, kind] {
                    const QByteArray request = s->readAll();
                    // A request may arrive over several reads. The property marks the socket once
                    // it is answered, so later reads of the same request are ignored.
                    if (s->property("answered").toBool())
                        return;  // the rest of a request body
                    s->setProperty("answered", true);
                    if (request.startsWith("POST /api/sync/device") ||
                        request.startsWith("POST /api/sync/lease")) {
                        s->write("HTTP/1.1 404 Not Found\r\nContent-Length: 2\r\nConnection: "
                                 "close\r\n\r\n{}");
                    } else if (request.startsWith("POST")) {
                        s->write(
                            "HTTP/1.1 200 OK\r\nContent-Length: 13\r\nConnection: close\r\n\r\n"
                            "{\"synced\":{}}");
                    } else if (request.startsWith("GET /api/health")) {
                        s->write(
                            "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
                    } else {
                        // The pull reply promises page.size() bytes. Kind 2 sends half of them and
                        // kind 4 sends none, and the socket closes either way.
                        s->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                 "Content-Length: " +
                                 QByteArray::number(page.size()) + "\r\n\r\n");
                        if (kind == 2)
                            s->write(page.left(page.size() / 2));
                    }
                    s->disconnectFromHost();
                });
            }
        });
        // Kinds 2 and 4 go to the raw server; all other kinds go to HttpTestServer.
        const QString base = (kind == 2 || kind == 4)
                                 ? QStringLiteral("http://127.0.0.1:%1").arg(raw.serverPort())
                                 : server.baseUrl();
        Desktop d;
        SyncTimeouts limits;
        limits.pullMs = 300;
        limits.restoreMs = 400;
        d.connect(base, kKey, limits);
        // A known watermark is set first, so the test can see that the failed pull did not move
        // it.
        d.prefs->setValue(QLatin1String(kLastPulledAtKey),
                          QStringLiteral("2026-01-01T08:00:00.000"));
        const qint64 before = d.db.count("facilities");

        // The failing pull must end in error and leave the facilities count and the watermark as
        // they were.
        const SyncState state = d.sync();
        QCOMPARE(state.status, SyncStatus::error);
        QVERIFY2(state.lastError && !state.lastError->isEmpty(), "a failure text");
        if (!pullFailure.isEmpty())
            QVERIFY2(state.lastError->startsWith(pullFailure), qPrintable(*state.lastError));
        QCOMPARE(d.db.count("facilities"), before);
        QCOMPARE(d.watermark(), QStringLiteral("2026-01-01T08:00:00.000"));

        // The restore fails too, and the notifier's lastError holds exactly the text of its
        // exception.
        const QString failure = failureOf(d.notifier->fullRestore());
        QVERIFY(!failure.isEmpty());
        if (!restoreFailure.isEmpty())
            QVERIFY2(failure.startsWith(restoreFailure), qPrintable(failure));
        QCOMPARE(d.notifier->state().get().status, SyncStatus::error);
        QCOMPARE(d.notifier->state().get().lastError, std::optional<QString>(failure));
        QCOMPARE(d.db.count("facilities"), before);
        QCOMPARE(d.watermark(), QStringLiteral("2026-01-01T08:00:00.000"));
    }

    // ---- headless ------------------------------------------------------------------
    void headlessSyncPrintsTheOutcome()
    {
        QTemporaryDir data;
        BackupServer server(data.path());
        QVERIFY(server.start());
        DbFixture f;
        // Credentials are kept in memory for the test.
        auto keys = std::make_shared<MemoryCredentialStore>();
        AppState::Config config;
        config.databasePath = f.dbPath();
        config.installationSettingsPath = f.settingsPath();
        config.preferencesPath = f.dir.path() + "/prefs.ini";
        config.credentials = keys;
        // Cheap hashing settings keep the test fast.
        config.hashParams = Argon2Params::cheapForTests();
        AppState state(config);
        QString text;
        QTextStream in(stdin), out(&text);

        // Without saved sync settings, runHeadless returns kHeadlessFailed and prints the reason.
        QCOMPARE(QCoro::waitFor(runHeadless(state, {}, in, out)), kHeadlessFailed);
        QCOMPARE(text, QStringLiteral("Sync not configured.\n"));

        // Saves the server address, the key and a fixed identifier string into the preferences and
        // credentials that state uses.
        QCoro::waitFor(
            SyncConfig{server.baseUrl(), kKey, "1c0e5b7e-5a55-4b0e-9a8e-6f3f2f1d0c9b"}.save(
                *state.preferences(), *keys));
        text.clear();
        QCOMPARE(QCoro::waitFor(runHeadless(state, {}, in, out)), kHeadlessConnected);
        QVERIFY2(text.startsWith("Status: connected\nPending: 0\nLast sync: "), qPrintable(text));
        // A conflict waiting for a person is named in the output.
        auto clash = state.databaseProvider().run([](AppDatabase& db) {
            // Two pulled rows with the same code but different ids make one number_clash conflict,
            // which the next run must report.
            applyPulledRecords(
                db, pullOf("facilities", {facilityRow(810, "FAC-810", "A", 1700000000)}));
            applyPulledRecords(
                db, pullOf("facilities", {facilityRow(820, "FAC-810", "B", 1700000000)}));
        });
        clash.waitForFinished();
        text.clear();
        QCOMPARE(QCoro::waitFor(runHeadless(state, {}, in, out)), kHeadlessConnected);
        QVERIFY2(text.contains("\nConflicts: 1 (settle them on the sync screen)\n"),
                 qPrintable(text));

        // A declined restore changes nothing.
        QString answer = QStringLiteral("no\n");
        QTextStream no(&answer);
        text.clear();
        // Restore mode with the second field false; the answers below show the run reads a
        // confirmation from the given stream.
        HeadlessRequest restore{HeadlessRequest::Mode::restore, false};
        QCOMPARE(QCoro::waitFor(runHeadless(state, restore, no, out)), kHeadlessFailed);
        // Answering "no" cancels, and the run returns the failed code.
        QVERIFY(text.endsWith("Restore cancelled.\n"));
        QString yes = QStringLiteral("yes\n");
        QTextStream confirm(&yes);
        text.clear();
        // Answering "yes" runs the restore, then prints the connected state after it.
        QCOMPARE(QCoro::waitFor(runHeadless(state, restore, confirm, out)), kHeadlessConnected);
        QVERIFY2(
            text.contains("Restore complete. All data downloaded from VPS.\nStatus: connected"),
            qPrintable(text));

        // With the server gone, the run returns kHeadlessOffline and prints the offline state
        // first.
        server.stop();
        text.clear();
        QCOMPARE(QCoro::waitFor(runHeadless(state, {}, in, out)), kHeadlessOffline);
        QVERIFY(text.startsWith("Status: offline\n"));
    }
};

// Runs the tests under a core application without a GUI, since none of them needs widgets.
QTEST_GUILESS_MAIN(TstSyncExchange)
#include "tst_sync_exchange.moc"
