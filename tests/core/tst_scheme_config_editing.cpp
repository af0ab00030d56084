// Editing the scheme configuration: what each operation stores (read back by a
// fresh notifier over the same file), who may edit, what a failed write and an
// unreadable stored text leave behind, and the scheme dialog's checks.
#include "core/auth/user_role.h"
#include "core/database/db_worker.h"
#include "core/error_text.h"
#include "core/scheme_config/scheme_config.h"
#include "core/scheme_config/scheme_config_notifier.h"
#include "core/scheme_config/scheme_validation.h"
#include "db_fixture.h"
#include "member_row.h"
#include "worker_hold.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <limits>

using namespace kavu;
using namespace kavu::test;

namespace {

using Operation = std::function<QCoro::Task<>(SchemeConfigNotifier&)>;
using Expectation = std::function<SchemeConfig(SchemeConfig)>;

// A small configuration with the cases the operations must get right: a
// condition two schemes cover in different places, an inactive scheme, a note
// listed twice, groups with and without a description.
SchemeConfig baseConfig()
{
    // Starts from a default-constructed value, so every list below is set explicitly rather than
    // taken from the defaults.
    SchemeConfig c;
    // Malaria and Typhoid are covered by both OPD and IPD in opposite orders, so a rename or
    // remove must reach each list in place. Dental is inactive and covers nothing.
    c.schemes = {
        {"opd", "Outpatient", 750000.0, 1500000.0, true, {"Malaria", "Typhoid", "Asthma"}},
        {"ipd", "Inpatient", 2500000.0, 5000000.0, true, {"Typhoid", "Malaria"}},
        {"dental", "Dental", 100000.0, 200000.0, false, {}},
    };
    // Burns is listed but covered by no scheme; rows use it to add coverage and as a rename
    // source.
    c.allConditions = {"Malaria", "Typhoid", "Asthma", "Burns"};
    // The same note appears twice, so updateNote and removeNote must show whether they act on
    // every copy.
    c.importantNotes = {"Carry the card.", "Renew on time.", "Carry the card."};
    // One active group with a description and one inactive group without, giving toggles and edits
    // both directions.
    c.groups = {{"riders", "Boda Riders", QStringLiteral("Fort Portal stage"), true},
                {"tea", "Tea Estate", std::nullopt, false}};
    return c;
}

// Same layout as in the loading tests: db is declared first so the worker is destroyed before it,
// and role starts as administrator.
struct EditFixture {
    DbFixture db;
    // Tests switch this with set() after loading, to check who may edit.
    Observable<QString> role{UserRole::Admin};
    std::unique_ptr<DbWorker> worker;

    EditFixture()
    {
        worker = std::make_unique<DbWorker>(db.dbPath(), db.options());
        // Makes the worker open the file before any test reaches into it over the second
        // connection.
        worker->run([](AppDatabase& d) { d.scalar(QStringLiteral("SELECT 1")); }).waitForFinished();
    }

    std::unique_ptr<SchemeConfigNotifier> loaded()
    {
        auto n = std::make_unique<SchemeConfigNotifier>(*worker, role);
        // Waits for the load, so the state already shows the stored row or the defaults.
        QCoro::waitFor(n->load());
        return n;
    }
    // What a fresh start reads from the file.
    SchemeConfig reloaded() { return loaded()->state().get(); }

    QVariant stored(const QString& column) const
    {
        // The column name is pasted into the SQL, so only real scheme_settings column names belong
        // here.
        return db.inspect()->scalar(
            QStringLiteral("SELECT %1 FROM scheme_settings WHERE key = 'scheme_config'")
                .arg(column));
    }
    QString storedText() const { return stored(QStringLiteral("value")).toString(); }
    void storeText(const QString& text) const
    {
        // Fixes updated_at at 1 so a test can see whether the notifier rewrote the row.
        db.inspect()->exec(
            QStringLiteral("INSERT OR REPLACE INTO scheme_settings (key, value, updated_at) "
                           "VALUES ('scheme_config', ?, 1)"),
            {text});
    }
    // Lets the watchers' re-runs after a write finish before a second connection writes.
    void settle() const
    {
        // The worker runs queued jobs in turn, so once this empty job finishes, any watcher rerun
        // queued before it has finished too. Without this wait, the second connection's write
        // could meet a locked file.
        worker->run([](AppDatabase&) {}).waitForFinished();
    }

    qint64 addMember(const QString& memberId, const std::optional<QString>& group)
    {
        // The row is inserted through the worker, like application writes. group_id is null for
        // std::nullopt, and updated_at is set to 1000 seconds so a later touch shows up as a
        // different number.
        auto f = worker->run([memberId, group](AppDatabase& d) {
            return d.insert(
                memberRow(memberId)
                    .set(QStringLiteral("group_id"), group)
                    .set(QStringLiteral("updated_at"), QDateTime::fromSecsSinceEpoch(1000)));
        });
        f.waitForFinished();
        // The id returned by insert identifies the member in the queries below.
        return f.result();
    }
    QString memberGroup(qint64 id) const
    {
        const QVariant v =
            db.inspect()->scalar(QStringLiteral("SELECT group_id FROM members WHERE id = ?"), {id});
        // A null group is reported as "<null>", so it cannot compare equal to any real group id or
        // to an empty id.
        return v.isNull() ? QStringLiteral("<null>") : v.toString();
    }
    qint64 memberUpdatedAt(qint64 id) const
    {
        return db.inspect()
            ->scalar(QStringLiteral("SELECT updated_at FROM members WHERE id = ?"), {id})
            .toLongLong();
    }
};

// The failure a task ends with, or an empty text when it succeeds (QCoro::waitFor
// does not carry an exception out of the task).
QCoro::Task<QString> failureOf(QCoro::Task<> task)
{
    // Unlike the AppError-only version in the loading tests, any exception is caught here.
    // errorText turns it into the message the user would see, so permission and validation
    // refusals come back as text too.
    try {
        co_await task;
    } catch (...) {
        co_return errorText(std::current_exception());
    }
    co_return QString();
}

QString run(SchemeConfigNotifier& n, const Operation& op)
{
    // Runs the operation to completion; the result is empty on success, else the failure text.
    return QCoro::waitFor(failureOf(op(n)));
}

Scheme schemeNamed(const QString& id, const QString& name, double perPerson, double family)
{
    // Builds an active scheme that covers no conditions.
    return Scheme{id, name, perPerson, family, true, {}};
}

// One row per operation that writes, each with a change to the base configuration.
struct OperationRow {
    const char* name;
    // Each operation changes baseConfig, so every row must try a write; the failure and permission
    // tests rely on that.
    Operation op;
};

QList<OperationRow> writingOperations()
{
    return {
        {"addScheme",
         [](SchemeConfigNotifier& n) {
             return n.addScheme(schemeNamed("optical", "Optical", 200000, 400000));
         }},
        {"updateScheme",
         [](SchemeConfigNotifier& n) {
             return n.updateScheme(Scheme{"opd", "OPD", 1.0, 2.0, true, {}});
         }},
        {"toggleSchemeActive", [](SchemeConfigNotifier& n) { return n.toggleSchemeActive("opd"); }},
        {"toggleConditionInScheme",
         [](SchemeConfigNotifier& n) { return n.toggleConditionInScheme("ipd", "Burns"); }},
        {"addCondition", [](SchemeConfigNotifier& n) { return n.addCondition("Cholera"); }},
        {"updateCondition",
         [](SchemeConfigNotifier& n) { return n.updateCondition("Malaria", "Severe Malaria"); }},
        {"removeCondition", [](SchemeConfigNotifier& n) { return n.removeCondition("Typhoid"); }},
        {"addGroup",
         [](SchemeConfigNotifier& n) {
             return n.addGroup(MemberGroup{"weavers", "Weavers", std::nullopt, true});
         }},
        {"updateGroup",
         [](SchemeConfigNotifier& n) {
             return n.updateGroup(MemberGroup{"riders", "Riders", std::nullopt, true});
         }},
        {"toggleGroupActive", [](SchemeConfigNotifier& n) { return n.toggleGroupActive("tea"); }},
        {"deleteGroup", [](SchemeConfigNotifier& n) { return n.deleteGroup("riders"); }},
        {"addNote", [](SchemeConfigNotifier& n) { return n.addNote("Bring a referral."); }},
        {"updateNote",
         [](SchemeConfigNotifier& n) { return n.updateNote("Renew on time.", "Renew early."); }},
        {"removeNote", [](SchemeConfigNotifier& n) { return n.removeNote("Carry the card."); }},
        {"resetToDefaults", [](SchemeConfigNotifier& n) { return n.resetToDefaults(); }},
    };
}

}  // namespace

// Registers the std::function aliases with Qt's meta-type system, so they can be QTest columns and
// fetched with QFETCH.
Q_DECLARE_METATYPE(Operation)
Q_DECLARE_METATYPE(Expectation)

class TstSchemeConfigEditing : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each operation's effect, as shown at once, as stored and as read back.
    void operationStoresItsChange_data()
    {
        // Each row pairs an operation with the change it must make to baseConfig; the test applies
        // that change and compares the result with the state, the stored text and a fresh read.
        QTest::addColumn<Operation>("op");
        QTest::addColumn<Expectation>("expect");
        using C = SchemeConfig;

        QTest::newRow("add scheme goes last") << Operation([](SchemeConfigNotifier& n) {
            return n.addScheme(schemeNamed("optical", "Optical", 200000.5, 400000));
        }) << Expectation([](C c) {
            c.schemes << Scheme{"optical", "Optical", 200000.5, 400000.0, true, {}};
            return c;
        });
        QTest::newRow("update scheme keeps its place") << Operation([](SchemeConfigNotifier& n) {
            return n.updateScheme(
                Scheme{"ipd", "Hospital Stay", 3000000, 6000000, true, {"Typhoid"}});
        }) << Expectation([](C c) {
            // 3e6 and 6e6 are the same doubles as the integers passed to updateScheme, so only the
            // name and covered list change at index 1.
            c.schemes[1] = Scheme{"ipd", "Hospital Stay", 3e6, 6e6, true, {"Typhoid"}};
            return c;
        });
        // An update naming no listed scheme succeeds and leaves every list as it was. The test
        // below still expects updated_at to move, so the row is written.
        QTest::newRow("update of an unknown id changes nothing")
            << Operation([](SchemeConfigNotifier& n) {
                   return n.updateScheme(schemeNamed("gone", "Gone", 1, 1));
               })
            << Expectation([](C c) { return c; });
        QTest::newRow("deactivate a scheme")
            << Operation([](SchemeConfigNotifier& n) { return n.toggleSchemeActive("opd"); })
            << Expectation([](C c) {
                   c.schemes[0].isActive = false;
                   return c;
               });
        QTest::newRow("activate a scheme")
            << Operation([](SchemeConfigNotifier& n) { return n.toggleSchemeActive("dental"); })
            << Expectation([](C c) {
                   c.schemes[2].isActive = true;
                   return c;
               });
        // The condition goes to the end of IPD's list, after Typhoid and Malaria, even though
        // Asthma comes after them in allConditions.
        QTest::newRow("include a condition: appended, not in master order")
            << Operation([](SchemeConfigNotifier& n) {
                   return n.toggleConditionInScheme("ipd", "Asthma");
               })
            << Expectation([](C c) {
                   c.schemes[1].coveredConditions = {"Typhoid", "Malaria", "Asthma"};
                   return c;
               });
        // Removing Typhoid keeps the remaining two in their order.
        QTest::newRow("exclude a covered condition") << Operation([](SchemeConfigNotifier& n) {
            return n.toggleConditionInScheme("opd", "Typhoid");
        }) << Expectation([](C c) {
            c.schemes[0].coveredConditions = {"Malaria", "Asthma"};
            return c;
        });
        QTest::newRow("add condition")
            << Operation([](SchemeConfigNotifier& n) { return n.addCondition("Cholera"); })
            << Expectation([](C c) {
                   c.allConditions << "Cholera";
                   return c;
               });
        // The duplicate check is case-sensitive: "malaria" is added beside the listed "Malaria".
        QTest::newRow("add condition spelt in lower case")
            << Operation([](SchemeConfigNotifier& n) { return n.addCondition("malaria"); })
            << Expectation([](C c) {
                   c.allConditions << "malaria";
                   return c;
               });
        // The new name replaces the old one at the same index in allConditions and in both scheme
        // lists that cover it.
        QTest::newRow("rename a condition two schemes cover")
            << Operation([](SchemeConfigNotifier& n) {
                   return n.updateCondition("Malaria", "Severe Malaria");
               })
            << Expectation([](C c) {
                   c.allConditions = {"Severe Malaria", "Typhoid", "Asthma", "Burns"};
                   c.schemes[0].coveredConditions = {"Severe Malaria", "Typhoid", "Asthma"};
                   c.schemes[1].coveredConditions = {"Typhoid", "Severe Malaria"};
                   return c;
               });
        // Renaming onto an existing name leaves two equal entries. No scheme covered Burns, so the
        // schemes stay unchanged.
        QTest::newRow("rename onto a listed name keeps both entries")
            << Operation(
                   [](SchemeConfigNotifier& n) { return n.updateCondition("Burns", "Asthma"); })
            << Expectation([](C c) {
                   c.allConditions = {"Malaria", "Typhoid", "Asthma", "Asthma"};
                   return c;
               });
        // The condition leaves allConditions and both schemes that covered it; other positions
        // keep their order.
        QTest::newRow("remove a condition from the list and every scheme")
            << Operation([](SchemeConfigNotifier& n) { return n.removeCondition("Typhoid"); })
            << Expectation([](C c) {
                   c.allConditions = {"Malaria", "Asthma", "Burns"};
                   c.schemes[0].coveredConditions = {"Malaria", "Asthma"};
                   c.schemes[1].coveredConditions = {"Malaria"};
                   return c;
               });
        QTest::newRow("add group") << Operation([](SchemeConfigNotifier& n) {
            return n.addGroup(MemberGroup{"weavers", "Weavers", std::nullopt, true});
        }) << Expectation([](C c) {
            c.groups << MemberGroup{"weavers", "Weavers", std::nullopt, true};
            return c;
        });
        // Passing std::nullopt clears the description the group had.
        QTest::newRow("edit group, emptying its description")
            << Operation([](SchemeConfigNotifier& n) {
                   return n.updateGroup(MemberGroup{"riders", "Riders", std::nullopt, true});
               })
            << Expectation([](C c) {
                   c.groups[0] = MemberGroup{"riders", "Riders", std::nullopt, true};
                   return c;
               });
        QTest::newRow("reactivate a group")
            << Operation([](SchemeConfigNotifier& n) { return n.toggleGroupActive("tea"); })
            << Expectation([](C c) {
                   c.groups[1].isActive = true;
                   return c;
               });
        QTest::newRow("delete group")
            << Operation([](SchemeConfigNotifier& n) { return n.deleteGroup("riders"); })
            << Expectation([](C c) {
                   // riders is the first group, so removing the first entry matches deleting it by
                   // id.
                   c.groups.removeFirst();
                   return c;
               });
        // Notes are not checked for duplicates, unlike conditions, so a third listed note is
        // appended.
        QTest::newRow("add a note already listed")
            << Operation([](SchemeConfigNotifier& n) { return n.addNote("Renew on time."); })
            << Expectation([](C c) {
                   c.importantNotes << "Renew on time.";
                   return c;
               });
        // Every copy of the note is replaced where it stands.
        QTest::newRow("edit every copy of a note") << Operation([](SchemeConfigNotifier& n) {
            return n.updateNote("Carry the card.", "Always carry the card.");
        }) << Expectation([](C c) {
            c.importantNotes = {"Always carry the card.", "Renew on time.",
                                "Always carry the card."};
            return c;
        });
        QTest::newRow("remove every copy of a note")
            << Operation([](SchemeConfigNotifier& n) { return n.removeNote("Carry the card."); })
            << Expectation([](C c) {
                   c.importantNotes = {"Renew on time."};
                   return c;
               });
        // Schemes, conditions and notes go back to the built-ins, while the current groups stay.
        QTest::newRow("reset keeps the groups")
            << Operation([](SchemeConfigNotifier& n) { return n.resetToDefaults(); })
            << Expectation([](C c) {
                   return SchemeConfig::defaults().copyWith(with<&SchemeConfig::groups>(c.groups));
               });
    }
    void operationStoresItsChange()
    {
        QFETCH(Operation, op);
        QFETCH(Expectation, expect);
        EditFixture fx;
        // Plants the base configuration so the notifier loads it, not the defaults.
        fx.storeText(baseConfig().toJson());
        auto notifier = fx.loaded();
        QCOMPARE(notifier->state().get(), baseConfig());
        // Moves the clock 60 seconds, so the updated_at written by the operation differs from the
        // planted 1.
        fx.db.clock->advanceSecs(60);

        QCOMPARE(run(*notifier, op), QString());
        const SchemeConfig expected = expect(baseConfig());
        QCOMPARE(notifier->state().get(), expected);
        QCOMPARE(fx.storedText(), expected.toJson());
        QCOMPARE(fx.stored("updated_at").toLongLong(), fx.db.nowSecs());
        QCOMPARE(fx.reloaded(), expected);
        // A successful write leaves the save state idle.
        QCOMPARE(notifier->saveState().get(), ControllerState::idle());
    }

    // The stored form of what the screen builds, byte for byte: keys in order,
    // limits with a fraction, a group without description as null.
    void newItemsAreStoredInTheirForm()
    {
        EditFixture fx;
        auto notifier = fx.loaded();
        // generateSchemeId turns "Dental Care" into dental_care, the id the toggle below names.
        const Scheme dental{
            notifier->generateSchemeId("Dental Care"), "Dental Care", 500000, 1e6, true, {}};
        // The new scheme goes after the four defaults; the last of those covers nothing, which is
        // the "[]}" the check expects before it.
        QCOMPARE(run(*notifier, [&](SchemeConfigNotifier& n) { return n.addScheme(dental); }),
                 QString());
        QCOMPARE(run(*notifier,
                     [](SchemeConfigNotifier& n) {
                         return n.toggleConditionInScheme("dental_care", "Malaria");
                     }),
                 QString());
        // The group id comes from the name in the same way, giving kasese_sacco.
        const MemberGroup sacco{notifier->generateGroupId("Kasese SACCO"), "Kasese SACCO",
                                std::nullopt, true};
        QCOMPARE(run(*notifier, [&](SchemeConfigNotifier& n) { return n.addGroup(sacco); }),
                 QString());
        const QString text = fx.storedText();
        QVERIFY2(
            text.contains(R"("coveredConditions":[]},{"id":"dental_care","name":"Dental Care",)"
                          R"("perPersonLimit":500000.0,"familyLimit":1000000.0,"isActive":true,)"
                          R"("coveredConditions":["Malaria"]}],"allConditions":["Malaria",)"),
            qPrintable(text));
        // groups is the last key, and a group without description is written with an explicit
        // null.
        QVERIFY2(text.endsWith(R"("groups":[{"id":"kasese_sacco","name":"Kasese SACCO",)"
                               R"("description":null,"isActive":true}]})"),
                 qPrintable(text));
    }

    void generatedIds_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("id");
        // Ids are the name in lower case, with each character outside a to z and 0 to 9 replaced
        // by one underscore, and a numeric suffix when the id is taken.
        QTest::newRow("two words") << "Dental Care" << QStringList() << "dental_care";
        QTest::newRow("taken once")
            << "Dental Care" << QStringList{"dental_care"} << "dental_care_2";
        // The order of the taken list does not matter: with dental_care and dental_care_2 both
        // taken, the next free suffix is 3.
        QTest::newRow("taken twice")
            << "Dental Care" << QStringList{"dental_care_2", "dental_care"} << "dental_care_3";
        QTest::newRow("upper case") << "Kasese SACCO" << QStringList() << "kasese_sacco";
        // ".", " ", "'" and " " each give one underscore, so "St. Mary's Group" becomes
        // st__mary_s_group.
        QTest::newRow("one _ per character")
            << "St. Mary's Group" << QStringList() << "st__mary_s_group";
        QTest::newRow("leading digits") << "2024 Savers" << QStringList() << "2024_savers";
        QTest::newRow("ampersand between spaces")
            << "Burns & Scalds" << QStringList() << "burns___scalds";
        // The two accented letters and the space between the words each become one underscore:
        // caf___lan.
        QTest::newRow("letters outside a to z")
            << QStringLiteral("Caf\u00E9 \u00C9lan") << QStringList() << "caf___lan";
        // The emoji takes two UTF-16 units in QString but counts as one character, so the space
        // and the emoji give "__".
        QTest::newRow("an emoji is one character")
            << QStringLiteral("Mums \U0001F930") << QStringList() << "mums__";
        // An empty name gives an empty id.
        QTest::newRow("empty name") << "" << QStringList() << "";
    }
    void generatedIds()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, taken);
        QFETCH(QString, id);
        // Checks the free function first, with the taken list passed directly.
        QCOMPARE(generateItemId(name, taken), id);

        // Through the notifier: every scheme or group counts, active or not.
        EditFixture fx;
        SchemeConfig c = SchemeConfig::defaults();
        // The built-in schemes are cleared so that only the taken ids can clash.
        c.schemes.clear();
        for (const QString& t : taken) {
            // Every taken id is given to an inactive scheme and an inactive group, so inactive
            // items must still block their ids.
            c.schemes << Scheme{t, t, 1, 1, false, {}};
            c.groups << MemberGroup{t, t, std::nullopt, false};
        }
        fx.storeText(c.toJson());
        auto notifier = fx.loaded();
        QCOMPARE(notifier->generateSchemeId(name), id);
        QCOMPARE(notifier->generateGroupId(name), id);
    }

    void addingAListedConditionWritesNothing()
    {
        EditFixture fx;
        auto notifier = fx.loaded();
        // Malaria is already in the defaults, so adding it is quietly skipped: success, no change,
        // no write.
        QCOMPARE(run(*notifier, [](SchemeConfigNotifier& n) { return n.addCondition("Malaria"); }),
                 QString());
        QCOMPARE(notifier->state().get(), SchemeConfig::defaults());
        QCOMPARE(fx.db.count("scheme_settings"), 0);  // still nothing stored

        fx.storeText(baseConfig().toJson());
        notifier = fx.loaded();
        // Burns is in the base list, so the stored row is not rewritten, and updated_at stays at
        // the planted 1.
        QCOMPARE(run(*notifier, [](SchemeConfigNotifier& n) { return n.addCondition("Burns"); }),
                 QString());
        QCOMPARE(fx.stored("updated_at").toLongLong(), 1);  // not written again
        QCOMPARE(fx.storedText(), baseConfig().toJson());
    }

    void deletingAGroupClearsItsMembers()
    {
        EditFixture fx;
        fx.storeText(baseConfig().toJson());
        // Two members in riders, one in tea and one without a group, each with updated_at 1000.
        const qint64 rider1 = fx.addMember("KAVU-2026-0001", QStringLiteral("riders"));
        const qint64 rider2 = fx.addMember("KAVU-2026-0002", QStringLiteral("riders"));
        const qint64 picker = fx.addMember("KAVU-2026-0003", QStringLiteral("tea"));
        const qint64 loner = fx.addMember("KAVU-2026-0004", std::nullopt);
        auto notifier = fx.loaded();

        QCOMPARE(run(*notifier, [](SchemeConfigNotifier& n) { return n.deleteGroup("riders"); }),
                 QString());
        // Deleting the group clears group_id on its members and stamps them with the current time.
        for (const qint64 id : {rider1, rider2}) {
            QCOMPARE(fx.memberGroup(id), QStringLiteral("<null>"));
            QCOMPARE(fx.memberUpdatedAt(id), fx.db.nowSecs());
        }
        QCOMPARE(fx.memberGroup(picker), QStringLiteral("tea"));
        // Members of other groups, and members without a group, keep updated_at 1000 because they
        // are not touched.
        QCOMPARE(fx.memberUpdatedAt(picker), 1000);
        QCOMPARE(fx.memberUpdatedAt(loner), 1000);

        // The same name again gets the same id, and the members stay without a group.
        const QString id = notifier->generateGroupId("riders");
        QCOMPARE(id, QStringLiteral("riders"));
        QCOMPARE(run(*notifier,
                     [id](SchemeConfigNotifier& n) {
                         return n.addGroup(MemberGroup{id, "riders", std::nullopt, true});
                     }),
                 QString());
        // Re-adding a group with the old id does not give the old members back their group.
        QCOMPARE(fx.memberGroup(rider1), QStringLiteral("<null>"));
        // The re-added group goes to the end of the list.
        QCOMPARE(fx.reloaded().groups.last().id, QStringLiteral("riders"));
    }

    // The configuration and the members are written in one transaction.
    void deleteGroupIsWholeOrAbsent()
    {
        EditFixture fx;
        fx.storeText(baseConfig().toJson());
        const qint64 rider = fx.addMember("KAVU-2026-0001", QStringLiteral("riders"));
        auto notifier = fx.loaded();
        // Lets the worker's reads finish before the second connection creates the trigger.
        fx.settle();
        // Any update of members is aborted, so deleteGroup fails when it clears the riders.
        fx.db.inspect()->exec("CREATE TRIGGER refuse BEFORE UPDATE ON members "
                              "BEGIN SELECT RAISE(ABORT, 'members are read-only'); END");

        const QString failure =
            run(*notifier, [](SchemeConfigNotifier& n) { return n.deleteGroup("riders"); });
        QVERIFY2(failure.contains("members are read-only"), qPrintable(failure));
        // The configuration row keeps the base text too, so the configuration write was rolled
        // back together with the member update.
        QCOMPARE(fx.storedText(), baseConfig().toJson());
        QCOMPARE(fx.memberGroup(rider), QStringLiteral("riders"));
    }

    // A write that fails leaves the stored text as it was and reaches the
    // caller; the change stays on show, marked as not stored, until a later
    // write stores the whole configuration.
    void failedSaveLeavesTheStoredTextUntouched_data()
    {
        // One row per writing operation, each run against a settings row that refuses updates.
        QTest::addColumn<Operation>("op");
        for (const OperationRow& row : writingOperations())
            QTest::newRow(row.name) << row.op;
    }
    void failedSaveLeavesTheStoredTextUntouched()
    {
        QFETCH(Operation, op);
        EditFixture fx;
        fx.storeText(baseConfig().toJson());
        auto notifier = fx.loaded();
        fx.settle();
        // The planted row exists, so every save is an UPDATE, and the trigger aborts it with this
        // text.
        fx.db.inspect()->exec("CREATE TRIGGER refuse BEFORE UPDATE ON scheme_settings "
                              "BEGIN SELECT RAISE(ABORT, 'the settings are read-only'); END");

        const QString failure = run(*notifier, op);
        QVERIFY2(failure.contains("the settings are read-only"), qPrintable(failure));
        QCOMPARE(fx.storedText(), baseConfig().toJson());
        // updated_at is still the planted 1, so nothing reached the row.
        QCOMPARE(fx.stored("updated_at").toLongLong(), 1);
        const SchemeConfig shown = notifier->state().get();
        // The change is already on show even though it was not stored.
        QVERIFY(shown != baseConfig());
        // The failure is recorded in saveState with the database's error text.
        QCOMPARE(notifier->saveState().get().kind, ControllerState::Kind::Failed);
        QVERIFY(notifier->saveState().get().error.contains("the settings are read-only"));
        // A fresh start reads the untouched base configuration, not what the failed notifier
        // shows.
        QCOMPARE(fx.reloaded(), baseConfig());

        // Waits for pending watcher work before the second connection drops the trigger.
        fx.settle();
        fx.db.inspect()->exec("DROP TRIGGER refuse");
        QCOMPARE(run(*notifier, [](SchemeConfigNotifier& n) { return n.addNote("Later."); }),
                 QString());
        // The later write stores the whole shown configuration, so the earlier failed change is
        // stored along with the new note.
        const SchemeConfig both = shown.copyWith(
            with<&SchemeConfig::importantNotes>(QStringList(shown.importantNotes) << "Later."));
        QCOMPARE(fx.storedText(), both.toJson());
        // The next successful write clears the failed state.
        QCOMPARE(notifier->saveState().get(), ControllerState::idle());
    }

    void onlyAnAdministratorEdits_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<Operation>("op");
        // An empty role stands for a signed-out user; both it and Officer get every writing
        // operation.
        for (const QString& role : {UserRole::Officer, QString()}) {
            for (const OperationRow& row : writingOperations()) {
                const QString name =
                    (role.isEmpty() ? QStringLiteral("signed out") : role) + ": " + row.name;
                QTest::newRow(qPrintable(name)) << role << row.op;
            }
        }
    }
    void onlyAnAdministratorEdits()
    {
        QFETCH(QString, role);
        QFETCH(Operation, op);
        EditFixture fx;
        fx.storeText(baseConfig().toJson());
        // A member in riders makes it visible if a refused deleteGroup still clears group members.
        const qint64 rider = fx.addMember("KAVU-2026-0001", QStringLiteral("riders"));
        auto notifier = fx.loaded();
        // The role changes after the load, so loading itself is not what gets refused.
        fx.role.set(role);
        int shown = 0;
        // Counts every change signal of the shown state; a refused operation must not even show
        // its change for a moment.
        connect(&notifier->state(), &ObservableBase::changed, this, [&shown] { ++shown; });

        // The exact message is the one the user reads.
        QCOMPARE(run(*notifier, op), QStringLiteral("Only an administrator can do this."));
        QCOMPARE(shown, 0);
        QCOMPARE(notifier->state().get(), baseConfig());
        QCOMPARE(fx.storedText(), baseConfig().toJson());
        QCOMPARE(fx.stored("updated_at").toLongLong(), 1);
        QCOMPARE(fx.memberGroup(rider), QStringLiteral("riders"));
        // A refusal is not recorded as a failed save.
        QCOMPARE(notifier->saveState().get(), ControllerState::idle());
    }

    // A stored text that cannot be read (changed by hand or by a sync): the
    // defaults show with a warning, and the text stays until an edit is saved.
    void unreadableStoredTextWarnsAndStaysUntilSaved_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("not JSON") << R"({"schemes":[)";
        // Missing importantNotes makes otherwise valid JSON unreadable.
        QTest::newRow("no notes") << R"({"schemes":[],"allConditions":[]})";
        QTest::newRow("limit as text")
            << R"({"schemes":[{"id":"a","name":"A","perPersonLimit":"1","familyLimit":1}],)"
               R"("allConditions":[],"importantNotes":[]})";
    }
    void unreadableStoredTextWarnsAndStaysUntilSaved()
    {
        QFETCH(QString, stored);
        EditFixture fx;
        fx.storeText(stored);
        auto notifier = fx.loaded();
        // The defaults are shown in place of the unreadable text, and the warning carries this
        // fixed prefix followed by the reason.
        QCOMPARE(notifier->state().get(), SchemeConfig::defaults());
        const QString warning = notifier->loadWarning().get();
        QVERIFY2(warning.startsWith("The scheme configuration cannot be read: "),
                 qPrintable(warning));
        // Loading does not replace the unreadable text with the defaults.
        QCOMPARE(fx.storedText(), stored);

        // A refused edit and a duplicate condition write nothing either.
        fx.role.set(UserRole::Officer);
        // With the Officer role the note is refused with a non-empty message and nothing is
        // written.
        QVERIFY(!run(*notifier, [](SchemeConfigNotifier& n) { return n.addNote("x"); }).isEmpty());
        fx.role.set(UserRole::Admin);
        // Malaria is in the defaults now on show, so this succeeds without a write.
        QCOMPARE(run(*notifier, [](SchemeConfigNotifier& n) { return n.addCondition("Malaria"); }),
                 QString());
        QCOMPARE(fx.storedText(), stored);
        QCOMPARE(fx.stored("updated_at").toLongLong(), 1);
        // The warning stays until something is actually stored.
        QCOMPARE(notifier->loadWarning().get(), warning);

        // The first saved edit replaces the text and the warning goes.
        QCOMPARE(run(*notifier, [](SchemeConfigNotifier& n) { return n.addNote("New note."); }),
                 QString());
        // The stored text becomes the shown defaults plus the new note; the unreadable text is
        // gone.
        SchemeConfig expected = SchemeConfig::defaults();
        expected.importantNotes << "New note.";
        QCOMPARE(fx.storedText(), expected.toJson());
        QCOMPARE(notifier->loadWarning().get(), QString());
        // A fresh load now reads the new text and gives no warning either.
        QCOMPARE(fx.loaded()->loadWarning().get(), QString());
    }

    void readableOrMissingTextGivesNoWarning()
    {
        EditFixture fx;
        // A missing row is not treated as unreadable.
        QCOMPARE(fx.loaded()->loadWarning().get(), QString());  // nothing stored
        fx.storeText(baseConfig().toJson());
        QCOMPARE(fx.loaded()->loadWarning().get(), QString());
    }

    // An edit asked for while the stored configuration is still being read
    // builds on what is stored, not on the defaults shown meanwhile.
    void editDuringLoadBuildsOnTheStoredConfiguration()
    {
        EditFixture fx;
        fx.storeText(baseConfig().toJson());
        SchemeConfigNotifier notifier(*fx.worker, fx.role);
        // The read waits behind the hold, so the load is surely still under way.
        auto hold = std::make_unique<WorkerHold>(*fx.worker);
        // The load is started but not awaited; its read is queued behind the hold.
        auto loading = notifier.load();
        // loading reports true while the read is pending, and the defaults are on show meanwhile.
        QVERIFY(notifier.loading().get());
        QCOMPARE(notifier.state().get(), SchemeConfig::defaults());
        // Started while the load is pending; it must build on the stored base configuration, not
        // on the defaults it sees now.
        auto editing = notifier.addNote("Later.");
        // Releasing the hold lets the worker run the queued read and then the edit.
        hold.reset();
        // The already started edit task is moved into run only to wait for it and get its failure
        // text.
        QCOMPARE(run(notifier, [&editing](SchemeConfigNotifier&) { return std::move(editing); }),
                 QString());
        // The load finishes after the edit; loading must then be false and must not undo the edit.
        QCoro::waitFor(loading);
        QVERIFY(!notifier.loading().get());

        SchemeConfig expected = baseConfig();
        expected.importantNotes << "Later.";
        // Base plus the note, so the edit waited for the stored configuration.
        QCOMPARE(notifier.state().get(), expected);
        QCOMPARE(fx.storedText(), expected.toJson());
    }

    // A configuration saved while a load reads is not overwritten by the older
    // text the load brings back.
    void saveDuringLoadIsNotUndoneByIt()
    {
        EditFixture fx;
        fx.storeText(baseConfig().toJson());
        SchemeConfigNotifier notifier(*fx.worker, fx.role);
        // Started and not awaited, so the save below is issued while the load is still pending.
        auto loading = notifier.load();
        SchemeConfig mine = SchemeConfig::defaults();
        mine.importantNotes = {"Mine."};
        QCoro::waitFor(notifier.save(mine));
        QCoro::waitFor(loading);
        // The load's older base text does not replace the configuration saved meanwhile.
        QCOMPARE(notifier.state().get(), mine);
        QCOMPARE(fx.storedText(), mine.toJson());
    }

    void schemeLimitParsing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");  // 0: refused
        // Commas are dropped wherever they stand and spaces around are trimmed. What remains must
        // be ASCII digits with at most one point.
        QTest::newRow("commas") << "1,500,000" << 1500000.0;
        QTest::newRow("plain") << "750000" << 750000.0;
        QTest::newRow("spaces around") << "  2500 " << 2500.0;
        QTest::newRow("commas anywhere") << "15,00,000" << 1500000.0;
        QTest::newRow("fraction") << "1234.5" << 1234.5;
        QTest::newRow("trailing point") << "12." << 12.0;
        QTest::newRow("leading point") << ".5" << 0.5;
        // Up to 15 digits are accepted; the 16-digit row below is refused.
        QTest::newRow("largest") << "999,999,999,999,999" << 999999999999999.0;
        // Zero uses the refused marker, so "0" and "0.00" must give no value at all.
        QTest::newRow("zero") << "0" << 0.0;
        QTest::newRow("zero with fraction") << "0.00" << 0.0;
        // A sign of either kind is refused, as are exponents, hexadecimal, special values, inner
        // spaces and digits from other scripts.
        QTest::newRow("negative") << "-1500" << 0.0;
        QTest::newRow("plus sign") << "+1500" << 0.0;
        QTest::newRow("text") << "abc" << 0.0;
        QTest::newRow("number then text") << "1500abc" << 0.0;
        QTest::newRow("empty") << "" << 0.0;
        QTest::newRow("only commas") << ",,," << 0.0;
        QTest::newRow("only a point") << "." << 0.0;
        QTest::newRow("two points") << "1.2.3" << 0.0;
        QTest::newRow("inner space") << "1 500" << 0.0;
        QTest::newRow("NaN") << "NaN" << 0.0;
        QTest::newRow("nan") << "nan" << 0.0;
        QTest::newRow("inf") << "inf" << 0.0;
        QTest::newRow("Infinity") << "Infinity" << 0.0;
        QTest::newRow("exponent") << "1e6" << 0.0;
        QTest::newRow("beyond a double") << "1e400" << 0.0;
        QTest::newRow("hexadecimal") << "0x10" << 0.0;
        QTest::newRow("too many digits") << "1,000,000,000,000,000" << 0.0;
        QTest::newRow("400 digits") << QString(400, QLatin1Char('9')) << 0.0;
        QTest::newRow("other digits") << QStringLiteral("\u0661\u0665\u0660\u0660") << 0.0;
        QTest::newRow("full-width digits") << QStringLiteral("\uFF11\uFF15\uFF10\uFF10") << 0.0;
    }
    void schemeLimitParsing()
    {
        QFETCH(QString, text);
        QFETCH(double, value);
        const auto parsed = parseSchemeLimit(text);
        // The failure message prints the parsed value, so an accepted zero is visible in the
        // output.
        if (value == 0.0) {
            QVERIFY2(!parsed, qPrintable(QString::number(parsed.value_or(0))));
        } else {
            QVERIFY(parsed);
            QCOMPARE(*parsed, value);
        }
    }

    // The first failing check gives its sentence, in the dialog's order.
    void schemeInputChecksInOrder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("perPerson");
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("message");
        // A blank name is reported first, even though both limits are also wrong.
        QTest::newRow("everything wrong") << "   "
                                          << "0"
                                          << "x"
                                          << "Scheme name is required.";
        // The per-person limit is checked before the family limit.
        QTest::newRow("both limits wrong") << "Dental"
                                           << "-5"
                                           << "x"
                                           << "Enter a valid per person limit.";
        QTest::newRow("family wrong") << "Dental"
                                      << "500,000"
                                      << "0"
                                      << "Enter a valid family limit.";
        // A family limit below the per-person limit is accepted, and the name is trimmed.
        QTest::newRow("family below per person is taken") << " Dental "
                                                          << "500,000"
                                                          << "100"
                                                          << "";
    }
    void schemeInputChecksInOrder()
    {
        QFETCH(QString, name);
        QFETCH(QString, perPerson);
        QFETCH(QString, family);
        QFETCH(QString, message);
        // Only the last row reaches the code after validateSchemeInput; its message is empty and
        // its values are the ones compared below.
        try {
            const SchemeInput input = validateSchemeInput(name, perPerson, family);
            QCOMPARE(QString(), message);
            QCOMPARE(input.name, QStringLiteral("Dental"));
            QCOMPARE(input.perPersonLimit, 500000.0);
            QCOMPARE(input.familyLimit, 100.0);
        } catch (const ValidationError& e) {
            // Each other row must fail with exactly its expected sentence.
            QCOMPARE(e.message(), message);
        }
    }

    // The operations hold to the dialog's rules too, whoever calls them.
    void operationsRefuseWhatTheDialogRefuses()
    {
        EditFixture fx;
        auto notifier = fx.loaded();
        const double inf = std::numeric_limits<double>::infinity();
        // addScheme applies the same blank-name check as the dialog.
        QCOMPARE(
            run(*notifier,
                [](SchemeConfigNotifier& n) { return n.addScheme(schemeNamed("x", " ", 1, 1)); }),
            QStringLiteral("Scheme name is required."));
        // Infinity is refused as a per-person limit on update, with the dialog's sentence.
        QCOMPARE(run(*notifier,
                     [inf](SchemeConfigNotifier& n) {
                         return n.updateScheme(schemeNamed("opd", "OPD", inf, 1));
                     }),
                 QStringLiteral("Enter a valid per person limit."));
        // Group names are checked for blanks too, after trimming spaces.
        QCOMPARE(run(*notifier,
                     [](SchemeConfigNotifier& n) {
                         return n.addGroup(MemberGroup{"g", "  ", std::nullopt, true});
                     }),
                 QStringLiteral("Group name is required."));
        // None of the refused calls changed the state or wrote a row.
        QCOMPARE(notifier->state().get(), SchemeConfig::defaults());
        QCOMPARE(fx.db.count("scheme_settings"), 0);
    }
};

// QTEST_GUILESS_MAIN provides the QCoreApplication that waitFor and the worker's posted deliveries
// use.
QTEST_GUILESS_MAIN(TstSchemeConfigEditing)
#include "tst_scheme_config_editing.moc"
