/*
 * Tests the scheme configuration value and the notifier that loads and saves it through the
 * database worker. The pure cases check the built-in defaults, the active-item views and group
 * lookup, and the exact compact JSON that toJson writes, including how limits are spelt. The
 * stored-row cases go through NotifierFixture. It holds a worker over the fixture's file and a
 * second connection that reads and writes the single scheme_settings row keyed 'scheme_config'
 * directly. A test can therefore plant text, load it, save, and compare what lands in the row.
 * Loads and saves are coroutines, run to completion with QCoro::waitFor.
 */
#include "core/auth/user_role.h"
#include "core/database/db_worker.h"
#include "core/scheme_config/scheme_config.h"
#include "core/scheme_config/scheme_config_notifier.h"
#include "db_fixture.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QJsonDocument>

#include <limits>

using namespace kavu;
using namespace kavu::test;

namespace {

// A worker over the fixture's file, as the application runs it, plus direct
// access to the stored row through a second connection.
struct NotifierFixture {
    // Declared before worker, so members are destroyed in reverse order and the worker goes first
    // while the file it uses still exists.
    DbFixture db;
    // Starts as administrator and is handed to every notifier the fixture builds, so saves are
    // allowed.
    Observable<QString> role{UserRole::Admin};
    // Held by pointer so it can be built in the constructor body, after db has made the path and
    // options it needs.
    std::unique_ptr<DbWorker> worker;

    NotifierFixture()
    {
        worker = std::make_unique<DbWorker>(db.dbPath(), db.options());
        // The file exists (created and seeded) before the tests reach into it.
        worker->run([](AppDatabase& d) { d.scalar(QStringLiteral("SELECT 1")); }).waitForFinished();
    }

    // The notifier comes back with its load finished, so its state already reflects the stored
    // row, or the defaults when there is none. A fresh one stands for a fresh start reading back
    // what earlier saves wrote.
    std::unique_ptr<SchemeConfigNotifier> loadedNotifier() const
    {
        auto n = std::make_unique<SchemeConfigNotifier>(*worker, role);
        QCoro::waitFor(n->load());
        return n;
    }

    // The column name is pasted into the SQL text rather than bound, so only real scheme_settings
    // column names belong here. The read goes through the second connection, not the worker.
    QVariant stored(const QString& column) const
    {
        return db.inspect()->scalar(
            QStringLiteral("SELECT %1 FROM scheme_settings WHERE key = 'scheme_config'")
                .arg(column));
    }
    // Writes text as the stored value with updated_at 1, replacing any row already there. A later
    // updated_at of 1 then shows that the notifier did not write the row again.
    void storeText(const QString& text) const
    {
        db.inspect()->exec(
            QStringLiteral("INSERT OR REPLACE INTO scheme_settings (key, value, updated_at) "
                           "VALUES ('scheme_config', ?, 1)"),
            {text});
    }
};

// A configuration that differs from the defaults in every list.
SchemeConfig customConfig()
{
    // Every list is replaced: one scheme with a fractional limit of 800000.5 and turned inactive,
    // one condition, one note and one group. Comparing against the defaults then catches any list
    // that falls back.
    const SchemeConfig d = SchemeConfig::defaults();
    return d.copyWith(
        with<&SchemeConfig::schemes>({d.schemes[0].copyWith(with<&Scheme::perPersonLimit>(800000.5),
                                                            with<&Scheme::isActive>(false))}),
        with<&SchemeConfig::allConditions>({"Malaria"}),
        with<&SchemeConfig::importantNotes>({"Bring the member card."}),
        with<&SchemeConfig::groups>({{"g1", "Boda riders", std::nullopt, true}}));
}

// The message of the AppError a task ends with, or an empty text when it succeeds.
// QCoro::waitFor cannot carry an exception out of the task, so it is caught here.
QCoro::Task<QString> failureOf(QCoro::Task<> task)
{
    try {
        co_await task;
    } catch (const AppError& e) {
        // Only AppError is turned into its message; any other exception still leaves the task and
        // fails the test.
        co_return e.message();
    }
    // Empty text stands for success, and callers either compare against it or search in it.
    co_return QString();
}

}  // namespace

// QtTest runs each private slot as a case; a slot ending in _data supplies rows to the slot of the
// same name without the suffix.
class TstSchemeConfig : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void defaultsHoldTheBuiltInSchemes()
    {
        const SchemeConfig d = SchemeConfig::defaults();

        QStringList schemes;
        for (const Scheme& s : d.schemes) {
            // Each scheme is flattened to id|name|limits with one decimal, so the four built-ins
            // compare as one list. For example, the first becomes opd|Outpatient Treatment
            // (OPD)|750000.0|1500000.0.
            schemes << QStringLiteral("%1|%2|%3|%4")
                           .arg(s.id, s.name)
                           .arg(s.perPersonLimit, 0, 'f', 1)
                           .arg(s.familyLimit, 0, 'f', 1);
            QVERIFY(s.isActive);
            // Each covered list follows the order of allConditions.
            qsizetype last = -1;
            for (const QString& c : s.coveredConditions) {
                const qsizetype at = d.allConditions.indexOf(c);
                QVERIFY2(at > last, qPrintable(s.id + ": " + c));
                last = at;
            }
        }
        QCOMPARE(schemes, QStringList({"opd|Outpatient Treatment (OPD)|750000.0|1500000.0",
                                       "ipd|Hospitalisation (IPD)|2500000.0|5000000.0",
                                       "antenatal|Antenatal Care|300000.0|300000.0",
                                       "bereavement|Bereavement Payout|500000.0|1000000.0"}));
        // Every default scheme is active, so the active view is the whole list in the same order.
        QCOMPARE(d.activeSchemes(), d.schemes);

        QCOMPARE(d.allConditions.size(), 28);
        // A set of the same size as the list proves the 28 built-in conditions hold no duplicate.
        QCOMPARE(QSet<QString>(d.allConditions.begin(), d.allConditions.end()).size(), 28);
        QCOMPARE(d.allConditions.first(), QStringLiteral("Malaria"));
        QCOMPARE(d.allConditions.last(), QStringLiteral("Tineasis"));

        const QStringList& opd = d.schemes[0].coveredConditions;
        const QStringList& ipd = d.schemes[1].coveredConditions;
        QCOMPARE(opd.size(), 23);
        QCOMPARE(opd.first(), QStringLiteral("Malaria"));
        QCOMPARE(opd.last(), QStringLiteral("Tineasis"));
        QCOMPARE(ipd.size(), 16);
        QCOMPARE(ipd.first(), QStringLiteral("Malaria"));
        QCOMPARE(ipd.last(), QStringLiteral("Pelvic Inflammatory Disease"));
        // Pneumonia and Urinary Tract Infection are each covered by only one of OPD and IPD, so
        // the two lists are not nested one in the other.
        QVERIFY(ipd.contains("Pneumonia") && !opd.contains("Pneumonia"));
        QVERIFY(opd.contains("Urinary Tract Infection") &&
                !ipd.contains("Urinary Tract Infection"));
        QCOMPARE(d.schemes[2].coveredConditions, QStringList{"Antenatal Screening"});
        QVERIFY(d.schemes[3].coveredConditions.isEmpty());

        QCOMPARE(d.importantNotes.size(), 6);
        QCOMPARE(d.importantNotes.first(),
                 QStringLiteral("Treatment must be received at an KAVU-approved facility."));
        QCOMPARE(d.importantNotes.last(),
                 QStringLiteral("Excluded: fertility treatment, hereditary conditions, organ "
                                "transplants, nutritional supplements."));
        // The defaults carry no groups; resetToDefaults in the editing tests keeps existing groups
        // instead of taking this empty list.
        QVERIFY(d.groups.isEmpty());
    }

    void activeViewsAndGroupLookup()
    {
        const SchemeConfig d = SchemeConfig::defaults();
        const Scheme ipdOff = d.schemes[1].copyWith(with<&Scheme::isActive>(false));
        // Turning the flag back gives a scheme equal to the original, which shows that copyWith
        // touched only the named field.
        QCOMPARE(ipdOff.copyWith(with<&Scheme::isActive>(true)),
                 d.schemes[1]);  // nothing else changed

        const MemberGroup riders{"g1", "Boda riders", QStringLiteral("Fort Portal stage"), true};
        const MemberGroup closed = MemberGroup{"g2", "Tea estate", std::nullopt, true}.copyWith(
            with<&MemberGroup::isActive>(false));
        const MemberGroup teachers{"g3", "Teachers", std::nullopt, true};
        const SchemeConfig c =
            d.copyWith(with<&SchemeConfig::schemes>({d.schemes[0], ipdOff, d.schemes[2]}),
                       with<&SchemeConfig::groups>({riders, closed, teachers}));

        // activeSchemes drops the inactive IPD and keeps the remaining schemes in their list
        // order.
        QCOMPARE(c.activeSchemes(), (QList<Scheme>{d.schemes[0], d.schemes[2]}));
        QCOMPARE(c.activeGroups(), (QList<MemberGroup>{riders, teachers}));
        QVERIFY(c.groupById("g2"));
        QCOMPARE(*c.groupById("g2"), closed);  // inactive groups are still found
        QVERIFY(!c.groupById("g9"));
        QCOMPARE(c.allConditions, d.allConditions);

        // Changing only the name leaves the optional description as it was.
        QCOMPARE(riders.copyWith(with<&MemberGroup::name>("Riders")).description,
                 riders.description);
        // Passing std::nullopt through with<> clears the description; it is not read as "leave
        // unchanged".
        QVERIFY(!riders.copyWith(with<&MemberGroup::description>(std::nullopt)).description);
    }

    // Pins the exact stored text: keys in a fixed order (schemes, allConditions, importantNotes,
    // groups, and inside a scheme id, name, perPersonLimit, familyLimit, isActive,
    // coveredConditions), limits with a fraction, and no whitespace.
    void defaultsStoredForm()
    {
        const QString text = SchemeConfig::defaults().toJson();
        QVERIFY2(
            text.startsWith(R"j({"schemes":[{"id":"opd","name":"Outpatient Treatment (OPD)",)j"
                            R"("perPersonLimit":750000.0,"familyLimit":1500000.0,"isActive":true,)"
                            R"("coveredConditions":["Malaria","Typhoid","Hypertension",)"),
            qPrintable(text.left(200)));
        QVERIFY(text.contains(
            R"j({"id":"ipd","name":"Hospitalisation (IPD)","perPersonLimit":2500000.0,)j"
            R"("familyLimit":5000000.0,"isActive":true,"coveredConditions":["Malaria",)"));
        // The last default scheme covers nothing, so its empty list closes the schemes array right
        // before allConditions.
        QVERIFY(text.contains(R"("coveredConditions":[]}],"allConditions":["Malaria",)"));
        QVERIFY(text.contains(R"("Tineasis"],"importantNotes":["Treatment must be received)"));
        QVERIFY(text.endsWith(R"(nutritional supplements."],"groups":[]})"));
        QVERIFY(!text.contains('\n'));
        // The compact text reads back to a configuration equal to the defaults.
        QCOMPARE(SchemeConfig::fromJsonText(text), SchemeConfig::defaults());
    }

    void limitsAreWrittenShortestWithAFraction_data()
    {
        QTest::addColumn<double>("limit");
        QTest::addColumn<QString>("written");
        // Each limit is written as the shortest text that reads back to the same double, with ".0"
        // appended when that text is a whole number.
        QTest::newRow("whole") << 750000.0 << "750000.0";
        QTest::newRow("whole, ties the exponent form") << 5000000.0 << "5000000.0";
        QTest::newRow("zero") << 0.0 << "0.0";
        QTest::newRow("tenth") << 0.1 << "0.1";
        QTest::newRow("half") << 1234.5 << "1234.5";
        // 0.1 + 0.2 is not the double nearest 0.3, so 17 significant digits are needed to read it
        // back exactly.
        QTest::newRow("sum with rounding") << (0.1 + 0.2) << "0.30000000000000004";
        QTest::newRow("large with fraction") << 123456789012.25 << "123456789012.25";
        // From 1e21 upward the shortest form uses an exponent, and no ".0" is appended to it.
        QTest::newRow("beyond plain digits") << 1e21 << "1e+21";
    }
    void limitsAreWrittenShortestWithAFraction()
    {
        QFETCH(double, limit);
        QFETCH(QString, written);
        // familyLimit is 1.0, so perPersonLimit is always followed by a comma. The check below
        // includes that comma, so a written form longer than expected cannot pass as a prefix
        // match.
        const Scheme s{"x", "X", limit, 1.0, true, {}};
        const QString text = s.toJson();
        QVERIFY2(text.contains(R"("perPersonLimit":)" + written + ','), qPrintable(text));
        // Reads the text back through QJsonDocument, not through the project's own parser, so the
        // written digits must be standard JSON.
        const Scheme back = Scheme::fromJson(QJsonDocument::fromJson(text.toUtf8()).object());
        QCOMPARE(back.perPersonLimit, limit);
        QCOMPARE(back, s);
    }

    // Lenient reading through the stored row: what loads, and what the next save writes.
    void storedTextLoadsAndSavesBackInStoredForm_data()
    {
        // Each row pairs text planted in the row with the exact text the configuration is written
        // as after loading it.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("written");
        // Every empty configuration is written in this form, with all four lists present in the
        // fixed key order.
        const QString empty =
            R"({"schemes":[],"allConditions":[],"importantNotes":[],"groups":[]})";
        // A missing groups key is read as an empty list.
        QTest::newRow("no groups")
            << R"({"schemes":[],"allConditions":[],"importantNotes":[]})" << empty;
        // A null groups key is read as empty too. The key order of the input does not matter,
        // because output always uses the fixed order.
        QTest::newRow("null groups")
            << R"({"importantNotes":[],"groups":null,"allConditions":[],"schemes":[]})" << empty;
        // Whole-number limits gain ".0". Unknown keys such as note and version are dropped. A
        // missing isActive reads as true, and a missing coveredConditions as empty.
        QTest::newRow("scheme with whole limits and no flags")
            << R"({ "schemes": [ {"name": "OPD", "id": "opd", "perPersonLimit": 750000, "familyLimit": 1500000,
                  "note": "ignored"} ], "allConditions": ["Malaria"], "importantNotes": ["n"], "version": 3 })"
            << R"({"schemes":[{"id":"opd","name":"OPD","perPersonLimit":750000.0,"familyLimit":1500000.0,)"
               R"("isActive":true,"coveredConditions":[]}],"allConditions":["Malaria"],"importantNotes":["n"],)"
               R"("groups":[]})";
        // An exponent such as 2.5e6 is accepted on reading and written out plainly. Null flags
        // take the same defaults as missing ones.
        QTest::newRow("scheme with null flags")
            << R"({"schemes":[{"id":"ipd","name":"IPD","perPersonLimit":2.5e6,"familyLimit":5000000.0,)"
               R"("isActive":null,"coveredConditions":null}],"allConditions":[],"importantNotes":[]})"
            << R"({"schemes":[{"id":"ipd","name":"IPD","perPersonLimit":2500000.0,"familyLimit":5000000.0,)"
               R"("isActive":true,"coveredConditions":[]}],"allConditions":[],"importantNotes":[],"groups":[]})";
        // A stored false is kept, and a familyLimit of 3 is written back as 3.0.
        QTest::newRow("inactive scheme")
            << R"({"schemes":[{"id":"a","name":"A","perPersonLimit":1.5,"familyLimit":3,"isActive":false,)"
               R"("coveredConditions":["Malaria","Typhoid"]}],"allConditions":[],"importantNotes":[]})"
            << R"({"schemes":[{"id":"a","name":"A","perPersonLimit":1.5,"familyLimit":3.0,"isActive":false,)"
               R"("coveredConditions":["Malaria","Typhoid"]}],"allConditions":[],"importantNotes":[],"groups":[]})";
        // A group without description gets an explicit null, and one without isActive becomes
        // active.
        QTest::newRow("groups with and without description")
            << R"({"schemes":[],"allConditions":[],"importantNotes":[],"groups":[{"id":"g1","name":"Riders"},)"
               R"({"id":"g2","name":"Tea","description":null,"isActive":false},)"
               R"({"id":"g3","name":"Teachers","description":"Kasese","isActive":true}]})"
            << R"({"schemes":[],"allConditions":[],"importantNotes":[],"groups":[)"
               R"({"id":"g1","name":"Riders","description":null,"isActive":true},)"
               R"({"id":"g2","name":"Tea","description":null,"isActive":false},)"
               R"({"id":"g3","name":"Teachers","description":"Kasese","isActive":true}]})";
    }
    void storedTextLoadsAndSavesBackInStoredForm()
    {
        QFETCH(QString, stored);
        QFETCH(QString, written);
        NotifierFixture fx;
        fx.storeText(stored);
        auto notifier = fx.loadedNotifier();
        const SchemeConfig loaded = notifier->state().get();
        // Every row differs from the defaults, so a silent fallback to the defaults cannot pass as
        // a successful read.
        QVERIFY(loaded != SchemeConfig::defaults());
        QCOMPARE(loaded.toJson(), written);
        // The written form is itself readable and gives back the same configuration.
        QCOMPARE(SchemeConfig::fromJsonText(written), loaded);

        // Saving the loaded configuration rewrites the row in the written form, so the lenient
        // input does not survive a save.
        QCoro::waitFor(notifier->save(loaded));
        QCOMPARE(fx.stored("value").toString(), written);
    }

    void emptyTableKeepsDefaultsAndWritesNothing()
    {
        NotifierFixture fx;
        SchemeConfigNotifier notifier(*fx.worker, fx.role);
        QCOMPARE(notifier.state().get(), SchemeConfig::defaults());  // before any load
        QCoro::waitFor(notifier.load());
        QCOMPARE(notifier.state().get(), SchemeConfig::defaults());
        // Loading from an empty table shows the defaults but does not store them; the row appears
        // only on a save.
        QCOMPARE(fx.db.count("scheme_settings"), 0);
    }

    void unreadableTextFallsBackToDefaults_data()
    {
        QTest::addColumn<QString>("stored");
        // Wraps the given fields as the only scheme of an otherwise valid configuration, so the
        // row tests the scheme reader alone.
        const auto scheme = [](const char* fields) {
            return QStringLiteral(R"({"schemes":[{%1}],"allConditions":[],"importantNotes":[]})")
                .arg(fields);
        };
        // Wraps the given fields as the only group of an otherwise valid configuration.
        const auto group = [](const char* fields) {
            return QStringLiteral(
                       R"({"schemes":[],"allConditions":[],"importantNotes":[],"groups":[{%1}]})")
                .arg(fields);
        };
        QTest::newRow("not JSON") << R"({"schemes":[)";
        QTest::newRow("empty text") << "";
        QTest::newRow("a list") << "[]";
        // schemes, allConditions and importantNotes are required: missing or null fails. A missing
        // or null groups key is read as empty instead.
        QTest::newRow("no importantNotes") << R"({"schemes":[],"allConditions":[]})";
        QTest::newRow("no schemes") << R"({"allConditions":[],"importantNotes":[]})";
        QTest::newRow("null allConditions")
            << R"({"schemes":[],"allConditions":null,"importantNotes":[]})";
        QTest::newRow("notes as text")
            << R"({"schemes":[],"allConditions":[],"importantNotes":"none"})";
        // A single wrong-typed element rejects the whole text; it is not skipped.
        QTest::newRow("number among conditions")
            << R"({"schemes":[],"allConditions":["Malaria",3],"importantNotes":[]})";
        QTest::newRow("scheme not an object")
            << R"({"schemes":["opd"],"allConditions":[],"importantNotes":[]})";
        QTest::newRow("numeric id")
            << scheme(R"("id":1,"name":"A","perPersonLimit":1,"familyLimit":1)");
        QTest::newRow("no name") << scheme(R"("id":"a","perPersonLimit":1,"familyLimit":1)");
        QTest::newRow("limit as text")
            << scheme(R"("id":"a","name":"A","perPersonLimit":"750000","familyLimit":1)");
        QTest::newRow("no family limit") << scheme(R"("id":"a","name":"A","perPersonLimit":1)");
        QTest::newRow("isActive as text")
            << scheme(R"("id":"a","name":"A","perPersonLimit":1,"familyLimit":1,"isActive":"yes")");
        QTest::newRow("null among covered") << scheme(
            R"("id":"a","name":"A","perPersonLimit":1,"familyLimit":1,"coveredConditions":[null])");
        QTest::newRow("groups as object")
            << R"({"schemes":[],"allConditions":[],"importantNotes":[],"groups":{}})";
        QTest::newRow("group without name") << group(R"("id":"g1")");
        QTest::newRow("numeric description") << group(R"("id":"g1","name":"G","description":5)");
    }
    void unreadableTextFallsBackToDefaults()
    {
        QFETCH(QString, stored);
        // The parser throws AppError for each row; the notifier must turn that into a fallback
        // rather than pass it on.
        QVERIFY_THROWS_EXCEPTION(AppError, SchemeConfig::fromJsonText(stored));

        NotifierFixture fx;
        SchemeConfigNotifier notifier(*fx.worker, fx.role);
        QCoro::waitFor(notifier.save(customConfig()));  // a state that is not the defaults
        // The row saved just before is replaced, so the load reads only the unreadable text.
        fx.storeText(stored);
        QCoro::waitFor(notifier.load());
        // The earlier custom state is dropped for the defaults, not kept.
        QCOMPARE(notifier.state().get(), SchemeConfig::defaults());
        QCOMPARE(fx.stored("value").toString(), stored);  // left as it was
        // updated_at is still the 1 that storeText wrote, so loading never rewrote the row.
        QCOMPARE(fx.stored("updated_at").toLongLong(), 1);
        QCOMPARE(fx.db.count("scheme_settings"), 1);
    }

    void saveWritesOneRowAndKeepsSyncedAt()
    {
        NotifierFixture fx;
        QStringList seen;
        // The watch query reruns whenever scheme_settings changes and reports the stored text, or
        // "-" while there is no row. Each delivery is appended to seen.
        auto handle = fx.worker->watch<QString>(
            {"scheme_settings"},
            [](AppDatabase& db) { return getSchemeConfig(db).value_or(QStringLiteral("-")); },
            [&seen](const QString& value) { seen << value; });
        auto notifier = fx.loadedNotifier();
        // Deliveries arrive as posted events on this thread; this hands over the first result,
        // "-", before any save.
        QCoreApplication::sendPostedEvents();

        const SchemeConfig first = customConfig();
        QCoro::waitFor(notifier->save(first));
        QCOMPARE(notifier->state().get(), first);
        QCOMPARE(fx.stored("value").toString(), first.toJson());
        // updated_at is the fixture clock's current second at the time of the save.
        QCOMPARE(fx.stored("updated_at").toLongLong(), fx.db.nowSecs());
        // The first save inserts the row, leaving synced_at null.
        QVERIFY(fx.stored("synced_at").isNull());

        // The watchers' re-run after the save must be over before a second
        // connection writes, or its read meets a locked file.
        fx.worker->run([](AppDatabase&) {}).waitForFinished();
        // Marks the row as synced over the second connection, so the next save can show whether it
        // keeps that column.
        fx.db.inspect()->exec("UPDATE scheme_settings SET synced_at = 1700000000");
        // Moves the clock 90 seconds so the second save's updated_at differs from the first's.
        fx.db.clock->advanceSecs(90);
        const SchemeConfig second =
            first.copyWith(with<&SchemeConfig::importantNotes>({"Renew before the end date."}));
        QCoro::waitFor(notifier->save(second));
        // Watchers re-run after the write's own result; a no-op behind them
        // makes sure their deliveries have been posted.
        fx.worker->run([](AppDatabase&) {}).waitForFinished();
        QCoreApplication::sendPostedEvents();
        // The second save replaces the row for the same key; it does not add one.
        QCOMPARE(fx.db.count("scheme_settings"), 1);
        QCOMPARE(fx.stored("value").toString(), second.toJson());
        QCOMPARE(fx.stored("updated_at").toLongLong(), fx.db.nowSecs());
        // The save rewrote value and updated_at but left synced_at as it was.
        QCOMPARE(fx.stored("synced_at").toLongLong(), 1700000000);

        // Watchers of the table hear of each save, although it is not a typed write.
        QCOMPARE(seen, QStringList({"-", first.toJson(), second.toJson()}));
        // A fresh notifier loads the second configuration from the row.
        QCOMPARE(fx.loadedNotifier()->state().get(), second);
    }

    void saveFailureReachesTheCaller_data()
    {
        QTest::addColumn<bool>("refuseWrites");
        QTest::addColumn<double>("limit");
        // The trigger added below aborts the update, so the write itself fails.
        QTest::newRow("the row cannot be written") << true << 900000.0;
        // JSON has no number for infinity, so toJson refuses this configuration before any write,
        // with a message mentioning "finite".
        QTest::newRow("a limit JSON cannot hold")
            << false << std::numeric_limits<double>::infinity();
    }
    void saveFailureReachesTheCaller()
    {
        QFETCH(bool, refuseWrites);
        QFETCH(double, limit);
        NotifierFixture fx;
        SchemeConfigNotifier notifier(*fx.worker, fx.role);
        const SchemeConfig before = customConfig();
        QCoro::waitFor(notifier.save(before));
        // The row already exists from the first save, so the next save is an UPDATE, and this
        // trigger aborts it with the text 'read-only'.
        if (refuseWrites)
            fx.db.inspect()->exec("CREATE TRIGGER refuse BEFORE UPDATE ON scheme_settings "
                                  "BEGIN SELECT RAISE(ABORT, 'read-only'); END");

        const Scheme opd = before.schemes[0].copyWith(with<&Scheme::familyLimit>(limit));
        const SchemeConfig next = before.copyWith(with<&SchemeConfig::schemes>({opd}));
        // The failure comes back as text, because waitFor cannot carry the exception out.
        const QString error = QCoro::waitFor(failureOf(notifier.save(next)));
        QVERIFY2(error.contains(refuseWrites ? "read-only" : "finite"), qPrintable(error));
        // A failed write leaves the change on show; a configuration that cannot
        // be written at all is refused before it is shown.
        QCOMPARE(notifier.state().get(), refuseWrites ? next : before);
        // Either way, the row still holds the configuration from the first save.
        QCOMPARE(fx.stored("value").toString(), before.toJson());
    }

    void textRoundTripsExactly()
    {
        // Covers quotes, backslashes next to letters that form escapes, raw control characters,
        // several non-Latin scripts, and emoji with a skin-tone modifier and a joiner-free pair.
        const QStringList texts = {
            R"(He said "cover me")",
            R"(C:\records\new \n not a newline)",
            "two\nlines\tand a tab, a bell \a and \x01",
            "Малярия / मलेरिया / ወባ / 疟疾",
            "Mother and baby 🤰🏾👶 — stethoscope 🩺",
        };
        SchemeConfig config =
            SchemeConfig::defaults().copyWith(with<&SchemeConfig::importantNotes>(texts));
        // The same texts appear as a scheme name and as that scheme's covered conditions, so the
        // nested lists go through escaping too.
        config.schemes[0] = config.schemes[0].copyWith(with<&Scheme::name>(texts[0]),
                                                       with<&Scheme::coveredConditions>(texts));
        config.allConditions << texts;
        // The texts also stand as a group id, name and description. The first group is inactive
        // and the second has no description.
        config.groups = {{texts[1], texts[4], texts[3], false},
                         {"g2", texts[2], std::nullopt, true}};

        NotifierFixture fx;
        SchemeConfigNotifier writer(*fx.worker, fx.role);
        QCoro::waitFor(writer.save(config));
        const QString stored = fx.stored("value").toString();
        // The control characters in texts[2] (newline, tab, bell, \x01) and any others below 0x20
        // must appear only as escapes in the stored text.
        for (ushort control = 0; control < 0x20; ++control)
            QVERIFY2(!stored.contains(QChar(control)), "control characters are escaped");
        QJsonParseError error;
        QJsonDocument::fromJson(stored.toUtf8(), &error);
        // The escaped text is still valid JSON for Qt's own parser.
        QCOMPARE(error.error, QJsonParseError::NoError);

        // A fresh load over the same file gives every text back unchanged.
        QCOMPARE(fx.loadedNotifier()->state().get(), config);
    }
};

// QTEST_GUILESS_MAIN provides the QCoreApplication whose event loop delivers posted watcher
// results and drives waitFor.
QTEST_GUILESS_MAIN(TstSchemeConfig)
#include "tst_scheme_config.moc"
