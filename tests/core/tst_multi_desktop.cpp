// Three office desktops, A, B and C, each with its own database file, working
// offline and syncing through one real backup server process. After every
// scenario each desktop pushes and pulls twice, and then:
// - every table that travels is the same on every desktop;
// - every row made anywhere is there, or is on a conflict list;
// - PRAGMA foreign_key_check finds nothing;
// - the audit trail holds one entry per audited action taken.
#include "core/app_error.h"
#include "core/claims/claim_queries.h"
#include "core/contributions/contribution_queries.h"
#include "core/database/local_backup.h"
#include "core/database/sync_bookkeeping.h"
#include "core/members/member_list.h"
#include "core/members/member_queries.h"
#include "core/scheme_config/scheme_config.h"
#include "core/sync/sync_conflicts.h"
#include "db_fixture.h"
#include "member_row.h"
#include "sync_fixture.h"

#include <QJsonArray>
#include <QRandomGenerator>

#include <functional>

using namespace kavu;
using namespace kavu::test;

namespace {

const QStringList kTravelling = {QStringLiteral("members"),       QStringLiteral("dependants"),
                                 QStringLiteral("contributions"), QStringLiteral("facilities"),
                                 QStringLiteral("claims"),        QStringLiteral("audit_logs")};

QList<NewDependant> children(const QStringList& names)
{
    QList<NewDependant> list;
    for (const QString& name : names)
        list.append({name, QStringLiteral("CHILD")});
    return list;
}

// The office: the server, three desktops and what the test did to them.
struct Office {
    QTemporaryDir data;
    BackupServer server{data.path() + QStringLiteral("/server")};
    std::vector<std::unique_ptr<Desktop>> desks;
    // The rows the test made, by table and id, and the ones it deleted on purpose.
    QSet<QPair<QString, qint64>> made;
    QSet<QPair<QString, qint64>> removed;
    qint64 auditedActions = 0;
    qint64 auditBefore = 0;

    bool start(const QStringList& serverOptions = {})
    {
        if (!server.start(serverOptions))
            return false;
        for (int i = 0; i < 3; ++i) {
            auto desk = std::make_unique<Desktop>(QStringLiteral("desk-%1").arg(QChar('A' + i)));
            desk->connect(server.baseUrl());
            // Fixed device numbers (the server confirms them), so a seed repeats a run exactly.
            desk->onDb([i](AppDatabase& db) { setDeviceNumber(db, 101 + i, false); });
            auditBefore += desk->db.count(QStringLiteral("audit_logs"));
            desks.push_back(std::move(desk));
        }
        // Each desktop is set up while the server can be reached (its device
        // number confirmed, numbers leased); the scenarios then work offline.
        for (auto& desk : desks) {
            if (desk->sync().status != SyncStatus::connected)
                return false;
        }
        return true;
    }
    Desktop& operator[](int i) { return *desks[size_t(i)]; }

    // ---- actions, each on one desktop -------------------------------------------------
    qint64 addMember(int desk, const QString& name, const QStringList& dependants = {})
    {
        Desktop& d = (*this)[desk];
        d.db.clock->advanceSecs(7);
        const auto ids = d.onDb([name, dependants](AppDatabase& db) {
            const QString memberId = registerMember(db, memberDetails(name, children(dependants)));
            const qint64 id = getMemberByMemberId(db, memberId)->id;
            QList<qint64> all{id};
            for (const Dependant& dep : getDependantsForMember(db, id))
                all << dep.id;
            return all;
        });
        made.insert({QStringLiteral("members"), ids.first()});
        for (qsizetype i = 1; i < ids.size(); ++i)
            made.insert({QStringLiteral("dependants"), ids[i]});
        ++auditedActions;
        return ids.first();
    }
    void pay(int desk, qint64 member, double amount)
    {
        Desktop& d = (*this)[desk];
        d.db.clock->advanceSecs(5);
        const qint64 id = d.onDb([member, amount](AppDatabase& db) {
            recordPayment(db, member, amount, db.now(), QStringLiteral("CASH"), std::nullopt,
                          QStringLiteral("Officer"));
            return getContributionsForMember(db, member).front().id;
        });
        made.insert({QStringLiteral("contributions"), id});
        ++auditedActions;
    }
    void claim(int desk, qint64 member)
    {
        Desktop& d = (*this)[desk];
        d.db.clock->advanceSecs(3);
        const qint64 id = d.onDb([member](AppDatabase& db) {
            submitClaim(db, QStringLiteral("OPD"), member, db.now(), QStringLiteral("Officer"),
                        20000, qint64(1), QStringLiteral("Malaria"));
            return getClaimsForMember(db, member).back().id;
        });
        made.insert({QStringLiteral("claims"), id});
        ++auditedActions;
    }
    // Sets a member's dependants to `names`; keeps the ones that stay.
    void setDependants(int desk, qint64 member, const QStringList& names)
    {
        Desktop& d = (*this)[desk];
        d.db.clock->advanceSecs(11);
        const auto [before, after] = d.onDb([member, names](AppDatabase& db) {
            QSet<qint64> b, a;
            for (const Dependant& dep : getDependantsForMember(db, member))
                b.insert(dep.id);
            MemberDetails details =
                memberDetails(getMemberById(db, member)->fullName, children(names));
            saveMemberEdit(db, member, details);
            for (const Dependant& dep : getDependantsForMember(db, member))
                a.insert(dep.id);
            return std::make_pair(b, a);
        });
        for (qint64 id : before - after)
            removed.insert({QStringLiteral("dependants"), id});
        for (qint64 id : after - before)
            made.insert({QStringLiteral("dependants"), id});
    }
    // Edits the member as the member form would, starting from what this
    // desktop holds: only what `change` touches differs.
    void editMember(int desk, qint64 member, const std::function<void(MemberDetails&)>& change,
                    int seconds = 13)
    {
        Desktop& d = (*this)[desk];
        d.db.clock->advanceSecs(seconds);
        d.onDb([member, change](AppDatabase& db) {
            MemberDetails details =
                detailsOf(*getMemberById(db, member), getDependantsForMember(db, member));
            change(details);
            saveMemberEdit(db, member, details);
        });
    }
    void rename(int desk, qint64 member, const QString& name, const QString& village = {})
    {
        editMember(desk, member, [&](MemberDetails& details) {
            details.fullName = name;
            if (!village.isEmpty())
                details.village = village;
        });
    }
    void setPhone(int desk, qint64 member, const QString& phone)
    {
        editMember(desk, member, [&](MemberDetails& details) { details.phone = phone; });
    }
    void saveConfig(int desk, const QString& value)
    {
        Desktop& d = (*this)[desk];
        d.db.clock->advanceSecs(17);
        d.onDb([value](AppDatabase& db) {
            saveSchemeConfig(db, QString::fromLatin1(kSchemeConfigKey), value);
        });
    }

    QVariant memberValue(int desk, qint64 member, const QString& column)
    {
        return (*this)[desk].db.inspect()->scalar(
            QStringLiteral("SELECT %1 FROM members WHERE id = ?").arg(column), {member});
    }
    std::vector<SyncConflict> conflictsOf(int desk)
    {
        return (*this)[desk].onDb([](AppDatabase& db) { return openConflicts(db); });
    }
    // Versions the server keeps because they lost, whose row holds `text`.
    qint64 serverLosers(const QString& text)
    {
        SqliteConnection c;
        c.open(data.path() + QStringLiteral("/server/kavu-backup.sqlite"));
        return c
            .scalar(QStringLiteral("SELECT COUNT(*) FROM sync_losers WHERE instr(body, ?) > 0"),
                    {text})
            .toLongLong();
    }

    SyncStatus sync(int desk) { return (*this)[desk].sync().status; }

    QList<qint64> memberIds(int desk)
    {
        QList<qint64> ids;
        auto c = (*this)[desk].db.inspect();
        SqliteStatement st(c->handle(), QStringLiteral("SELECT id FROM members ORDER BY id"));
        while (st.step())
            ids << st.int64(0);
        return ids;
    }

    // Every desktop pushes and pulls twice; every run must end connected.
    void settle()
    {
        for (int round = 0; round < 2; ++round) {
            for (int i = 0; i < int(desks.size()); ++i) {
                const SyncState state = desks[size_t(i)]->sync();
                QVERIFY2(state.status == SyncStatus::connected,
                         qPrintable(QStringLiteral("desk %1: %2")
                                        .arg(i)
                                        .arg(state.lastError.value_or(QString()))));
            }
        }
    }

    // ---- the checks after every scenario ---------------------------------------------
    // Whether some row of `table` on desktop `desk` holds `text`.
    bool holds(int desk, const QString& table, const QString& text)
    {
        return tableRows((*this)[desk], table).join(QLatin1Char(' ')).contains(text);
    }

    static QStringList tableRows(Desktop& d, const QString& table)
    {
        const TableDef& def = *findTable(table);
        QStringList columns;
        for (const ColumnDef& c : def.columns) {
            if (c.name != QLatin1String("synced_at"))
                columns << quoteIdentifier(c.name);
        }
        auto c = d.db.inspect();
        SqliteStatement st(c->handle(), QStringLiteral("SELECT %1 FROM %2 ORDER BY %3")
                                            .arg(columns.join(QLatin1Char(',')), table,
                                                 quoteIdentifier(def.primaryKey)));
        QStringList rows;
        while (st.step()) {
            QStringList cells;
            for (int i = 0; i < columns.size(); ++i)
                cells << st.value(i).toString();
            rows << cells.join(QLatin1Char('|'));
        }
        return rows;
    }
    QSet<QPair<QString, qint64>> conflicted()
    {
        QSet<QPair<QString, qint64>> rows;
        for (auto& desk : desks) {
            auto c = desk->db.inspect();
            c->exec(QStringLiteral("ATTACH DATABASE ? AS sync"), {sideFilePath(desk->db.dbPath())});
            SqliteStatement st(c->handle(),
                               QStringLiteral("SELECT table_name, row_id FROM sync.conflicts"));
            while (st.step())
                rows.insert({st.text(0), st.int64(1)});
        }
        return rows;
    }
    // Number clashes wait for a person; here one desktop at a time settles
    // its list by keeping its own number, and the office syncs again.
    void settleClashes()
    {
        for (int pass = 0; pass < 20; ++pass) {
            bool any = false;
            for (auto& desk : desks) {
                const auto open = desk->onDb([](AppDatabase& db) { return openConflicts(db); });
                for (const SyncConflict& c : open) {
                    if (c.kind != QLatin1String("number_clash"))
                        continue;
                    any = true;
                    desk->onDb([id = c.id](AppDatabase& db) {
                        try {
                            resolveConflict(db, id, KeepVersion::thisDesktop,
                                            QStringLiteral("Officer"));
                        } catch (const AppError&) {
                            // Settled meanwhile: settling an earlier clash
                            // brought the row it waited for.
                        }
                    });
                }
                if (any) {
                    settle();
                    break;
                }
            }
            if (!any)
                return;
        }
    }

    void verify()
    {
        settle();
        settleClashes();
        if (QTest::currentTestFailed())
            return;
        for (const QString& table : kTravelling) {
            const QStringList first = tableRows((*this)[0], table);
            for (int i = 1; i < int(desks.size()); ++i) {
                const QStringList other = tableRows((*this)[i], table);
                if (other != first) {
                    QStringList diff;
                    for (const QString& r : first)
                        if (!other.contains(r))
                            diff << QStringLiteral("only on A: ") + r;
                    for (const QString& r : other)
                        if (!first.contains(r))
                            diff << QStringLiteral("only on %1: ").arg(QChar('A' + i)) + r;
                    for (qsizetype k = 0; diff.isEmpty() && k < first.size(); ++k) {
                        if (k >= other.size() || first[k] != other[k])
                            diff << QStringLiteral("row %1 on A: ").arg(k) + first[k]
                                 << QStringLiteral("row %1 on %2: ").arg(k).arg(QChar('A' + i)) +
                                        other.value(k);
                    }
                    QSet<QString> differing;
                    for (const QString& line : diff)
                        differing.insert(line.section(QLatin1String(": "), 1).section('|', 0, 0));
                    for (auto& desk : desks) {
                        auto c = desk->db.inspect();
                        c->exec(QStringLiteral("ATTACH DATABASE ? AS sync"),
                                {sideFilePath(desk->db.dbPath())});
                        SqliteStatement st(c->handle(),
                                           QStringLiteral("SELECT kind, table_name, row_id, "
                                                          "resolution, local_row, remote_row FROM "
                                                          "sync.conflicts"));
                        while (st.step())
                            if (differing.contains(st.text(2)))
                                diff << QStringLiteral("%1: %2 %3 %4 (%5) local %6 remote %7")
                                            .arg(desk->deviceId, st.text(0), st.text(1), st.text(2),
                                                 st.text(3), st.text(4).mid(0, 400),
                                                 st.text(5).mid(0, 400));
                    }
                    QFAIL(qPrintable(table +
                                     QStringLiteral(" differs (%1 rows on A, %2 on %3):\n")
                                         .arg(first.size())
                                         .arg(other.size())
                                         .arg(QChar('A' + i)) +
                                     diff.mid(0, 40).join(QLatin1Char('\n'))));
                }
            }
        }
        const auto listed = conflicted();
        for (const auto& row : made) {
            if (removed.contains(row) || listed.contains(row))
                continue;
            const qint64 here =
                (*this)[0]
                    .db.inspect()
                    ->scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE id = ?").arg(row.first),
                             {row.second})
                    .toLongLong();
            QVERIFY2(here == 1,
                     qPrintable(QStringLiteral("%1 %2 is lost").arg(row.first).arg(row.second)));
        }
        for (const auto& row : removed) {
            const qint64 here =
                (*this)[0]
                    .db.inspect()
                    ->scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE id = ?").arg(row.first),
                             {row.second})
                    .toLongLong();
            QVERIFY2(here == 0 || listed.contains(row),
                     qPrintable(QStringLiteral("%1 %2 came back").arg(row.first).arg(row.second)));
        }
        for (auto& desk : desks) {
            auto c = desk->db.inspect();
            SqliteStatement st(c->handle(), QStringLiteral("PRAGMA foreign_key_check"));
            QVERIFY2(
                !st.step(),
                qPrintable(QStringLiteral("a reference points nowhere in %1").arg(st.text(0))));
        }
        // Payments add up: every member's total is what its cover year's
        // receipts add to, on every desktop.
        for (auto& desk : desks) {
            auto c = desk->db.inspect();
            SqliteStatement st(
                c->handle(),
                QStringLiteral("SELECT m.member_id, m.total_paid, (SELECT coalesce(sum(amount), 0) "
                               "FROM contributions WHERE member_id = m.id AND cover_from IS "
                               "m.cover_start_date) FROM members AS m"));
            while (st.step())
                QVERIFY2(st.real(1) == st.real(2),
                         qPrintable(QStringLiteral("%1 on %2: total %3, payments %4")
                                        .arg(st.text(0), desk->deviceId)
                                        .arg(st.real(1))
                                        .arg(st.real(2))));
        }
        const qint64 audited =
            (*this)[0]
                .db.inspect()
                ->scalar(QStringLiteral("SELECT COUNT(*) FROM audit_logs WHERE module <> 'sync'"))
                .toLongLong();
        QCOMPARE(audited, auditBefore + auditedActions);
    }
};

}  // namespace

class TstMultiDesktop : public QObject {
    Q_OBJECT
private slots:
    // 1 and 2: every desktop registers members with dependants, takes
    // payments and submits claims offline; then they sync in every order.
    void offlineWorkInEveryOrder_data()
    {
        QTest::addColumn<QList<int>>("order");
        QTest::addColumn<bool>("withClaims");
        const QList<QList<int>> orders = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2},
                                          {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
        for (const auto& o : orders) {
            const QByteArray name =
                QByteArray::number(o[0]) + QByteArray::number(o[1]) + QByteArray::number(o[2]);
            QTest::newRow("members " + name) << o << false;
            QTest::newRow("receipts and claims " + name) << o << true;
        }
    }
    void offlineWorkInEveryOrder()
    {
        QFETCH(QList<int>, order);
        QFETCH(bool, withClaims);
        Office office;
        QVERIFY(office.start());
        for (int desk = 0; desk < 3; ++desk) {
            for (int n = 0; n < 2; ++n) {
                const qint64 member = office.addMember(
                    desk, QStringLiteral("Member %1-%2").arg(desk).arg(n),
                    {QStringLiteral("Child %1").arg(n), QStringLiteral("Second %1").arg(n)});
                if (withClaims) {
                    office.pay(desk, member, 50000);
                    office.claim(desk, member);
                }
            }
        }
        for (int desk : order)
            QCOMPARE(office.sync(desk), SyncStatus::connected);
        office.verify();
        // The business numbers stayed unique across the office.
        const QStringList ids = Office::tableRows(office[0], QStringLiteral("members"));
        QCOMPARE(ids.size(), 6);
    }

    // 3: a desktop offline for two days pushes last.
    void aDesktopOfflineForTwoDaysPushesLast()
    {
        Office office;
        QVERIFY(office.start());
        const qint64 shared =
            office.addMember(0, QStringLiteral("Shared"), {QStringLiteral("Kid")});
        office.settle();
        office[2].db.clock->advanceSecs(-2 * 24 * 3600);  // C's work is two days old
        office.rename(2, shared, QStringLiteral("Old Name On C"));
        office.addMember(2, QStringLiteral("Made on C"));
        office[0].db.clock->advanceSecs(60);
        office.rename(0, shared, QStringLiteral("New Name On A"));
        QCOMPARE(office.sync(0), SyncStatus::connected);
        QCOMPARE(office.sync(1), SyncStatus::connected);
        QCOMPARE(office.sync(2), SyncStatus::connected);
        office.verify();
        // The newer edit wins everywhere.
        QVERIFY(office.holds(1, QStringLiteral("members"), QStringLiteral("New Name On A")));
    }

    // 5: clocks ten minutes apart, a desktop at UTC+3 against the server's own
    // cursor, and work across a day boundary; nothing is skipped.
    void clocksAndZonesDoNotSkipRows()
    {
        Office office;
        QVERIFY(office.start());
        office[0].db.clock->advanceSecs(10 * 60);
        office[1].db.clock->advanceSecs(-10 * 60);
        office[2].db.clock->setFixed(QDateTime(QDate(2026, 3, 5), QTime(23, 59, 50)));
        for (int round = 0; round < 3; ++round) {
            for (int desk = 0; desk < 3; ++desk) {
                office.addMember(desk, QStringLiteral("Round %1 desk %2").arg(round).arg(desk));
                QCOMPARE(office.sync(desk), SyncStatus::connected);
            }
        }
        office.verify();
    }

    // 7: an edit made after the rows were read for a push and before the
    // server's answer is marked is not lost: the row stays waiting. The push
    // goes to the real server; the edit lands between its sending and its marking.
    void anEditDuringAPushStaysWaiting()
    {
        Office office;
        QVERIFY(office.start());
        const qint64 member = office.addMember(0, QStringLiteral("Before"));
        Desktop& a = office[0];
        const auto records =
            a.onDb([](AppDatabase& db) { return getUnsyncedRecords(db, "desk-A"); });
        const QJsonObject reply =
            office.server.post(QStringLiteral("/api/sync/push"), buildPushBody("desk-A", records));
        QVERIFY(!reply.isEmpty());
        office.rename(0, member, QStringLiteral("Edited during the push"));
        a.onDb([synced = syncedFromReply(reply), sent = sentVersionsOf(records)](AppDatabase& db) {
            markAsSynced(db, synced, sent);
        });
        const qint64 waiting =
            a.db.inspect()
                ->scalar(QStringLiteral("SELECT COUNT(*) FROM members WHERE id = ? AND (synced_at "
                                        "IS NULL OR updated_at > synced_at)"),
                         {member})
                .toLongLong();
        QCOMPARE(waiting, 1);
        office.verify();
        QVERIFY(
            office.holds(2, QStringLiteral("members"), QStringLiteral("Edited during the push")));
    }

    // 6: the server stores a push but its answer never arrives (the desktop
    // is stopped before it marks anything). The next run sends the same rows
    // again; storing them twice changes nothing.
    void anAnswerLostAfterTheServerStored()
    {
        Office office;
        QVERIFY(office.start());
        const qint64 member =
            office.addMember(1, QStringLiteral("Sent twice"), {QStringLiteral("Kid")});
        office.pay(1, member, 3000);
        const auto push = office[1].onDb([](AppDatabase& db) { return collectPush(db, "desk-B"); });
        QVERIFY(!office.server
                     .post(QStringLiteral("/api/sync/push"),
                           buildPushBody("desk-B", push.records, push.tombstones, push.changes,
                                         push.base.value_or(0)))
                     .isEmpty());
        office.verify();
    }

    // 8 and 9: one member edited on three desktops, and a stale edit pushed
    // late. Edits of different columns both survive; of the same column the
    // later wins everywhere, and the desktop whose edit lost lists it.
    void concurrentAndStaleEdits()
    {
        Office office;
        QVERIFY(office.start());
        const qint64 member = office.addMember(0, QStringLiteral("Original"));
        office.settle();
        office.rename(1, member, QStringLiteral("Original"), QStringLiteral("Village on B"));
        office[2].db.clock->advanceSecs(-3600);  // C's edit is an hour older
        office.rename(2, member, QStringLiteral("Stale name on C"));
        office[0].db.clock->advanceSecs(120);
        office.rename(0, member, QStringLiteral("Name on A"));
        QCOMPARE(office.sync(0), SyncStatus::connected);
        QCOMPARE(office.sync(1), SyncStatus::connected);
        QCOMPARE(office.sync(2), SyncStatus::connected);
        office.verify();
        const QString row = Office::tableRows(office[2], QStringLiteral("members")).join(' ');
        QVERIFY(row.contains(QStringLiteral("Name on A")));
        QVERIFY(row.contains(QStringLiteral("Village on B")));
        QVERIFY(!row.contains(QStringLiteral("Stale name on C")));
        QVERIFY(office.conflictsOf(0).empty());
        QVERIFY(office.conflictsOf(1).empty());
        // C's name lost to A's later one: C lists it, and the server keeps it.
        const auto conflicts = office.conflictsOf(2);
        QCOMPARE(conflicts.size(), size_t(1));
        QCOMPARE(conflicts[0].kind, QStringLiteral("overwritten"));
        QCOMPARE(conflicts[0].local.value("full_name").toString(),
                 QStringLiteral("Stale name on C"));
        QVERIFY(office.serverLosers(QStringLiteral("Stale name on C")) > 0);
    }

    // 16: the phone changed on A and a payment recorded on B, for the same
    // member, offline: both are kept everywhere, and nothing is listed.
    void anEditAndAPaymentOnTwoDesks_data()
    {
        QTest::addColumn<bool>("aFirst");
        QTest::newRow("A syncs first") << true;
        QTest::newRow("B syncs first") << false;
    }
    void anEditAndAPaymentOnTwoDesks()
    {
        QFETCH(bool, aFirst);
        Office office;
        QVERIFY(office.start());
        const qint64 member = office.addMember(0, QStringLiteral("Two desks"));
        office.settle();
        office.setPhone(0, member, QStringLiteral("0772 123456"));
        office.pay(1, member, 50000);
        QCOMPARE(office.sync(aFirst ? 0 : 1), SyncStatus::connected);
        QCOMPARE(office.sync(aFirst ? 1 : 0), SyncStatus::connected);
        office.verify();
        for (int desk = 0; desk < 3; ++desk) {
            QCOMPARE(office.memberValue(desk, member, "phone").toString(),
                     QStringLiteral("0772 123456"));
            QCOMPARE(office.memberValue(desk, member, "total_paid").toDouble(), 50000.0);
            for (const SyncConflict& c : office.conflictsOf(desk))
                QFAIL(qPrintable(QStringLiteral("desk %1 lists %2 %3: %4 / %5")
                                     .arg(desk)
                                     .arg(c.kind, c.table,
                                          QString::fromUtf8(QJsonDocument(c.local).toJson(
                                              QJsonDocument::Compact)),
                                          QString::fromUtf8(QJsonDocument(c.remote).toJson(
                                              QJsonDocument::Compact)))));
        }
    }

    // 17: the same column changed on A and on B: one value everywhere, the
    // other listed on the desktop that lost it and kept on the server, in
    // both orders.
    void theSameColumnOnTwoDesks_data()
    {
        QTest::addColumn<bool>("loserFirst");
        QTest::newRow("the losing desk syncs first") << true;
        QTest::newRow("the winning desk syncs first") << false;
    }
    void theSameColumnOnTwoDesks()
    {
        QFETCH(bool, loserFirst);
        Office office;
        QVERIFY(office.start());
        const qint64 member = office.addMember(0, QStringLiteral("Phone twice"));
        office.settle();
        office.setPhone(0, member, QStringLiteral("0700 from A"));
        office[1].db.clock->advanceSecs(300);  // B's edit is the later one
        office.setPhone(1, member, QStringLiteral("0700 from B"));
        QCOMPARE(office.sync(loserFirst ? 0 : 1), SyncStatus::connected);
        QCOMPARE(office.sync(loserFirst ? 1 : 0), SyncStatus::connected);
        office.verify();
        for (int desk = 0; desk < 3; ++desk)
            QCOMPARE(office.memberValue(desk, member, "phone").toString(),
                     QStringLiteral("0700 from B"));
        const auto lost = office.conflictsOf(0);
        QCOMPARE(lost.size(), size_t(1));
        QCOMPARE(lost[0].local.value("phone").toString(), QStringLiteral("0700 from A"));
        QCOMPARE(lost[0].remote.value("phone").toString(), QStringLiteral("0700 from B"));
        QVERIFY(office.conflictsOf(1).empty());
        QVERIFY(office.serverLosers(QStringLiteral("0700 from A")) > 0);
    }

    // A question asked on one desk is answered on another and read on a
    // third; a "not duplicates" mark made on one desk dismisses the group on
    // the others. Both travel as audit entries tagged with row ids, which
    // mean the same row on every desk.
    void queriesAndMarksTravel()
    {
        Office office;
        QVERIFY(office.start());
        const qint64 member = office.addMember(0, QStringLiteral("Asked about"));
        const qint64 twin = office.addMember(1, QStringLiteral("Asked about"));
        office.claim(0, member);
        office.settle();
        const qint64 claim = office[0].onDb([member](AppDatabase& db) {
            const qint64 id = getClaimsForMember(db, member).back().id;
            queryClaim(db, id, QStringLiteral("Admin A"), QStringLiteral("Which ward?"));
            return id;
        });
        ++office.auditedActions;
        QCOMPARE(office.sync(0), SyncStatus::connected);
        QCOMPARE(office.sync(1), SyncStatus::connected);
        QCOMPARE(
            office[1].onDb([claim](AppDatabase& db) { return getClaimById(db, claim)->status; }),
            QStringLiteral("QUERIED"));
        office[1].onDb([claim](AppDatabase& db) {
            answerClaimQuery(db, claim, QStringLiteral("Officer B"), QStringLiteral("Ward 3"),
                             {15000.0, std::nullopt});
        });
        ++office.auditedActions;
        const std::vector<qint64> pair{member, twin};
        office[1].onDb([pair](AppDatabase& db) {
            markNotDuplicates(db, pair, {QStringLiteral("one"), QStringLiteral("two")},
                              QStringLiteral("Admin B"));
        });
        ++office.auditedActions;
        office.settle();
        office.verify();
        for (int desk = 0; desk < 3; ++desk) {
            const auto [c, history, marks] = office[desk].onDb([claim](AppDatabase& db) {
                return std::make_tuple(*getClaimById(db, claim), claimQueryHistory(db, claim),
                                       dismissedDuplicateGroups(db));
            });
            QCOMPARE(c.status, QStringLiteral("PENDING"));
            QCOMPARE(c.amountClaimed, 15000.0);
            QCOMPARE(history.size(), size_t(2));
            QCOMPARE(history[0].by, QStringLiteral("Admin A"));
            QCOMPARE(history[1].by, QStringLiteral("Officer B"));
            QVERIFY(marks.contains(QStringLiteral("%1,%2").arg(pair[0]).arg(pair[1])));
        }
    }

    // 18: two partial payments on two desks complete the year: the total is
    // their sum and the member is active on every desktop. Paid in full at
    // both desks, the total is both payments and is listed as an overpayment.
    void paymentsOnTwoDesksAddUp_data()
    {
        QTest::addColumn<bool>("aFirst");
        QTest::addColumn<bool>("twiceInFull");
        QTest::newRow("partial, A first") << true << false;
        QTest::newRow("partial, B first") << false << false;
        QTest::newRow("twice in full, A first") << true << true;
        QTest::newRow("twice in full, B first") << false << true;
    }
    void paymentsOnTwoDesksAddUp()
    {
        QFETCH(bool, aFirst);
        QFETCH(bool, twiceInFull);
        Office office;
        QVERIFY(office.start());
        const qint64 member = office.addMember(2, QStringLiteral("Paid at two desks"));
        office.settle();
        const double annual = office.memberValue(0, member, "annual_contribution").toDouble();
        office.pay(0, member, twiceInFull ? annual : annual - 40000);
        office.pay(1, member, twiceInFull ? annual : 40000);
        QCOMPARE(office.sync(aFirst ? 0 : 1), SyncStatus::connected);
        QCOMPARE(office.sync(aFirst ? 1 : 0), SyncStatus::connected);
        office.verify();
        bool listed = false;
        for (int desk = 0; desk < 3; ++desk) {
            QCOMPARE(office.memberValue(desk, member, "total_paid").toDouble(),
                     twiceInFull ? 2 * annual : annual);
            QCOMPARE(office.memberValue(desk, member, "status").toString(),
                     QStringLiteral("ACTIVE"));
            QCOMPARE(office.memberValue(desk, member, "cover_activated").toLongLong(), qint64(1));
            for (const SyncConflict& c : office.conflictsOf(desk)) {
                QCOMPARE(c.kind, QStringLiteral("overpayment"));
                QCOMPARE(c.local.value("receipts").toArray().size(), 2);
                listed = true;
            }
        }
        QCOMPARE(listed, twiceInFull);
    }

    // 19: the configuration edited on two desktops, then ten rounds of sync:
    // one value everywhere that stays put, and one conflict listed.
    void theConfigurationEditedOnTwoDesks()
    {
        Office office;
        QVERIFY(office.start());
        office.saveConfig(0, QStringLiteral("{\"edited\":\"on A\"}"));
        office.settle();
        office.saveConfig(0, QStringLiteral("{\"edited\":\"again on A\"}"));
        office[1].db.clock->advanceSecs(120);
        office.saveConfig(1, QStringLiteral("{\"edited\":\"on B\"}"));
        auto configRows = [&] {
            QStringList rows;
            for (int desk = 0; desk < 3; ++desk)
                rows
                    << Office::tableRows(office[desk], QStringLiteral("scheme_settings")).join(' ');
            return rows;
        };
        QStringList before;
        for (int round = 0; round < 10; ++round) {
            for (int desk = 0; desk < 3; ++desk)
                QCOMPARE(office.sync(desk), SyncStatus::connected);
            // Every desktop has pushed and pulled once by the end of the
            // first round, and has seen the others' pushes by the second.
            const QStringList rows = configRows();
            if (round >= 1) {
                QCOMPARE(rows[1], rows[0]);
                QCOMPARE(rows[2], rows[0]);
            }
            if (round >= 2)
                QCOMPARE(rows, before);  // no bounce
            before = rows;
        }
        QVERIFY(before[0].contains(QStringLiteral("on B")));
        const auto lost = office.conflictsOf(0);
        QCOMPARE(lost.size(), size_t(1));
        QCOMPARE(lost[0].table, QStringLiteral("scheme_settings"));
        QVERIFY(office.conflictsOf(1).empty());
        QVERIFY(office.conflictsOf(2).empty());
        office.verify();
    }

    // 20: a delete of a member sent by a faulty desktop is refused by name,
    // the rest of its push is stored, and the member stays everywhere.
    void aMemberDeleteIsRefused()
    {
        Office office;
        QVERIFY(office.start());
        const qint64 member = office.addMember(0, QStringLiteral("Must stay"));
        office.settle();
        const QJsonObject answer = office.server.post(
            QStringLiteral("/api/sync/push"),
            QStringLiteral(
                "{\"device_id\":\"faulty\",\"records\":{\"facilities\":[{\"id\":"
                "999000000001,\"facility_code\":\"FAC-900\",\"name\":\"Still "
                "stored\",\"district\":\"Kasese\",\"facility_type\":\"CLINIC\","
                "\"is_active\":1,\"created_at\":1,\"updated_at\":1,\"synced_at\":null}]},"
                "\"tombstones\":{\"members\":[{\"id\":%1,\"deleted_at\":1}]}}")
                .arg(member)
                .toUtf8());
        QCOMPARE(answer.value("refused_tombstones")["members"].toArray(), QJsonArray{member});
        office.settle();
        for (int desk = 0; desk < 3; ++desk) {
            QCOMPARE(office.memberValue(desk, member, "full_name").toString(),
                     QStringLiteral("Must stay"));
            QVERIFY(
                office.holds(desk, QStringLiteral("facilities"), QStringLiteral("Still stored")));
        }
    }

    // 21: a desktop's main file put back from a copy made before its last
    // runs gets back every row, its own included.
    void aCopyPutBackGetsEverythingBack()
    {
        Office office;
        QVERIFY(office.start());
        Desktop& a = office[0];
        office.addMember(0, QStringLiteral("Before the copy"));
        QCOMPARE(office.sync(0), SyncStatus::connected);
        const QString copy = a.db.dir.path() + QStringLiteral("/kavu-copy.db");
        a.reopen([&] { QVERIFY(QFile::copy(a.db.dbPath(), copy)); });
        const qint64 after = office.addMember(0, QStringLiteral("After the copy"));
        office.pay(0, after, 7000);
        office.setPhone(0, after, QStringLiteral("0700 after"));
        QCOMPARE(office.sync(0), SyncStatus::connected);
        a.reopen([&] {
            QVERIFY(QFile::remove(a.db.dbPath()));
            QVERIFY(QFile::copy(copy, a.db.dbPath()));
        });
        QCOMPARE(office.memberValue(0, after, "full_name"), QVariant());
        office.verify();
        QCOMPARE(office.memberValue(0, after, "phone").toString(), QStringLiteral("0700 after"));
        QCOMPARE(office.memberValue(0, after, "total_paid").toDouble(), 7000.0);
    }

    // A local backup put back on a synced desktop: the copy's id counters and
    // number leases are older than what the desktop sent since, yet nothing it
    // sent is overwritten, and what it makes after the restore gets new ids
    // and numbers on every desktop.
    void aLocalBackupRestoredOnASyncedDesktop()
    {
        Office office;
        QVERIFY(office.start());
        Desktop& a = office[0];
        const qint64 before = office.addMember(0, QStringLiteral("Before the backup"));
        office.settle();
        const BackupCopy copy = makeBackupCopy(
            a.db.dbPath(), a.db.dir.filePath(QStringLiteral("usb")), a.db.clock->now());
        const qint64 after = office.addMember(0, QStringLiteral("After the backup"));
        office.pay(0, after, 7000);
        office.rename(0, before, QStringLiteral("Renamed after the backup"));
        QCOMPARE(office.sync(0), SyncStatus::connected);

        a.onDb([path = copy.path](AppDatabase& db) { restoreFromBackup(db, path); });
        QCOMPARE(office.memberValue(0, after, "full_name"), QVariant());
        QVERIFY(a.onDb([](AppDatabase& db) { return deviceNumber(db)->number; }) != 101);
        // Made offline before the next run: the old block and numbers would clash.
        const qint64 fresh = office.addMember(0, QStringLiteral("After the restore"));
        office.pay(0, fresh, 3000);
        QVERIFY(fresh != after);
        office.addMember(1, QStringLiteral("On B meanwhile"));
        office.verify();

        for (int desk = 0; desk < 3; ++desk) {
            // The number made offline after the restore clashed with the one
            // sent before it, and the clash was settled by a person (settleClashes):
            // no member number is held twice.
            QCOMPARE(office[desk]
                         .db.inspect()
                         ->scalar(QStringLiteral("SELECT count(DISTINCT member_id) = count(*) "
                                                 "FROM members"))
                         .toLongLong(),
                     1);
            QVERIFY(office.memberValue(desk, fresh, "member_id") !=
                    office.memberValue(desk, after, "member_id"));
            QCOMPARE(office.memberValue(desk, after, "total_paid").toDouble(), 7000.0);
            QCOMPARE(office.memberValue(desk, fresh, "total_paid").toDouble(), 3000.0);
            QCOMPARE(office.memberValue(desk, before, "full_name").toString(),
                     QStringLiteral("Renamed after the backup"));
            QCOMPARE(
                office.holds(desk, QStringLiteral("members"), QStringLiteral("On B meanwhile")),
                true);
        }
    }

    // 22: the program and a scheduled headless run on the same desktop pull
    // at once, with pushes landing meanwhile: no run reports a cursor that
    // went back.
    void theProgramAndAHeadlessRunAtOnce()
    {
        Office office;
        QVERIFY(office.start());
        Desktop& a = office[0];
        DbWorker headlessDb(a.db.dbPath(), a.db.options());
        auto keys = std::make_shared<MemoryCredentialStore>();
        auto prefs = std::make_shared<QSettings>(a.prefsPath, QSettings::IniFormat);
        QCoro::waitFor(SyncConfig{office.server.baseUrl(), kKey, a.deviceId}.save(*prefs, *keys));
        SyncNotifier headless(headlessDb, prefs, keys);
        headless.setClock(a.db.clock);
        auto* exchange = new SyncExchange(headlessDb, prefs, a.db.clock, &headless);
        exchange->attachTo(headless);
        QCoro::waitFor(headless.init());
        for (int round = 0; round < 4; ++round) {
            office.addMember(1, QStringLiteral("From B %1").arg(round));
            office.addMember(0, QStringLiteral("From A %1").arg(round));
            auto b = office[1].notifier->syncNow();
            auto app = a.notifier->syncNow();
            auto scheduled = headless.syncNow();
            QCoro::waitFor(b);
            QCoro::waitFor(app);
            QCoro::waitFor(scheduled);
            for (const SyncState& state : {a.notifier->state().get(), headless.state().get()})
                QVERIFY2(state.status == SyncStatus::connected,
                         qPrintable(state.lastError.value_or(QString())));
        }
        headlessDb.close();
        office.verify();
    }

    // 10 and 11: a member's dependants edited three times on one desktop
    // while another edits the member; removed dependants do not come back,
    // also not on a third desktop that restores everything.
    void dependantsTravelAndDeletesStay()
    {
        Office office;
        QVERIFY(office.start());
        const qint64 member = office.addMember(0, QStringLiteral("Parent"),
                                               {QStringLiteral("One"), QStringLiteral("Two")});
        office.settle();
        office.setDependants(0, member, {QStringLiteral("One"), QStringLiteral("Three")});
        office.setDependants(0, member, {QStringLiteral("Three")});
        office.setDependants(0, member, {QStringLiteral("Three"), QStringLiteral("Four")});
        office.rename(1, member, QStringLiteral("Parent renamed on B"));
        office.verify();
        const QStringList dependants = Office::tableRows(office[1], QStringLiteral("dependants"));
        QCOMPARE(dependants.size(), 2);

        Desktop fresh(QStringLiteral("desk-D"));
        fresh.connect(office.server.baseUrl());
        QVERIFY(fresh.restore());
        QCOMPARE(Office::tableRows(fresh, QStringLiteral("dependants")), dependants);
    }

    // 13: a restore on a new desktop, then every desktop creates rows.
    void restoreThenCreateEverywhere()
    {
        Office office;
        QVERIFY(office.start());
        office.addMember(0, QStringLiteral("First"), {QStringLiteral("Kid")});
        office.settle();
        Desktop& c = office[2];
        QVERIFY(c.restore());
        for (int desk = 0; desk < 3; ++desk)
            office.pay(desk, office.addMember(desk, QStringLiteral("After restore %1").arg(desk)),
                       1000);
        office.verify();
    }

    // 14: random work on the three desktops with random syncs. The seed is
    // printed; KAVU_SYNC_SEED repeats a run and KAVU_SYNC_OPERATIONS sets its length.
    void randomisedRun()
    {
        const quint32 seed = qEnvironmentVariableIsSet("KAVU_SYNC_SEED")
                                 ? quint32(qEnvironmentVariableIntValue("KAVU_SYNC_SEED"))
                                 : QRandomGenerator::global()->generate();
        const int operations = qEnvironmentVariableIsSet("KAVU_SYNC_OPERATIONS")
                                   ? qEnvironmentVariableIntValue("KAVU_SYNC_OPERATIONS")
                                   : 10000;
        qInfo("randomised run: seed %u, %d operations", seed, operations);
        QRandomGenerator random(seed);
        Office office;
        QVERIFY(office.start());
        for (int op = 0; op < operations; ++op) {
            const int desk = int(random.bounded(3));
            const int kind = int(random.bounded(100));
            // A desktop works on the members it has: its own and those it pulled.
            const QList<qint64> members = office.memberIds(desk);
            try {
                if (members.isEmpty() || kind < 15) {
                    office.addMember(desk, QStringLiteral("R%1").arg(op),
                                     {QStringLiteral("K%1").arg(op)});
                } else if (kind < 40) {
                    office.pay(desk, members[random.bounded(members.size())], 1000);
                } else if (kind < 55) {
                    office.claim(desk, members[random.bounded(members.size())]);
                } else if (kind < 65) {
                    office.rename(desk, members[random.bounded(members.size())],
                                  QStringLiteral("N%1").arg(op));
                } else if (kind < 75) {
                    office.setPhone(desk, members[random.bounded(members.size())],
                                    QStringLiteral("07%1").arg(op));
                } else if (kind < 97) {
                    QStringList names;
                    for (int k = int(random.bounded(3)); k > 0; --k)
                        names << QStringLiteral("D%1-%2").arg(op).arg(k);
                    office.setDependants(desk, members[random.bounded(members.size())], names);
                } else {
                    office.sync(desk);
                }
            } catch (const std::exception& e) {
                QFAIL(qPrintable(QStringLiteral("seed %1, operation %2 (kind %3 on desk %4): %5")
                                     .arg(seed)
                                     .arg(op)
                                     .arg(kind)
                                     .arg(desk)
                                     .arg(QString::fromUtf8(e.what()))));
            }
            if (QTest::currentTestFailed())
                QFAIL(qPrintable(QStringLiteral("seed %1, operation %2").arg(seed).arg(op)));
        }
        try {
            office.verify();
        } catch (const std::exception& e) {
            QFAIL(qPrintable(QStringLiteral("seed %1, at the end: %2").arg(seed).arg(e.what())));
        }
        if (QTest::currentTestFailed())
            qWarning("randomised run failed with seed %u", seed);
    }

    // 4: desktops push and pull at the same time: one desktop's push lands
    // while another's pull is on its way. The cursor is the server's, so the
    // row that arrived meanwhile comes with the next pull.
    void pushesLandDuringPulls()
    {
        Office office;
        QVERIFY(office.start());
        for (int round = 0; round < 4; ++round) {
            for (int desk = 0; desk < 3; ++desk)
                office.addMember(desk, QStringLiteral("Busy %1-%2").arg(round).arg(desk),
                                 {QStringLiteral("Kid")});
            // All three runs are in flight together on the one event loop.
            auto a = office[0].notifier->syncNow();
            auto b = office[1].notifier->syncNow();
            auto c = office[2].notifier->syncNow();
            QCoro::waitFor(a);
            QCoro::waitFor(b);
            QCoro::waitFor(c);
            for (int desk = 0; desk < 3; ++desk)
                QCOMPARE(office[desk].notifier->state().get().status, SyncStatus::connected);
        }
        office.verify();
    }

    // 12: a pull page that fails halfway (the disk fills, the program is
    // killed) leaves nothing of itself and keeps the cursor where it was; the
    // next run takes the page again whole. SQLite ends the transaction from
    // inside through a trigger, as it does when the disk is full.
    void aPullPageThatFailsHalfwayLeavesNothing()
    {
        Office office;
        QVERIFY(office.start());
        for (int n = 0; n < 3; ++n)
            office.pay(0, office.addMember(0, QStringLiteral("Payer %1").arg(n)), 1000);
        QCOMPARE(office.sync(0), SyncStatus::connected);
        Desktop& b = office[1];
        const auto cursorBefore = b.onDb([](AppDatabase& db) { return readPullCursor(db); });
        const qint64 membersBefore = b.db.count(QStringLiteral("members"));
        b.db.inspect()->exec(
            QStringLiteral("CREATE TRIGGER full_disk BEFORE INSERT ON contributions BEGIN SELECT "
                           "RAISE(ROLLBACK, 'database or disk is full'); END"));
        const SyncState failed = b.sync();
        QCOMPARE(failed.status, SyncStatus::error);
        QVERIFY2(failed.lastError && failed.lastError->contains(QStringLiteral("disk is full")),
                 qPrintable(failed.lastError.value_or(QString())));
        QCOMPARE(b.db.count(QStringLiteral("members")), membersBefore);
        QCOMPARE(b.onDb([](AppDatabase& db) { return readPullCursor(db); }), cursorBefore);
        b.db.inspect()->exec(QStringLiteral("DROP TRIGGER full_disk"));
        office.verify();
    }

    // 15: every desktop against a server of the previous wire form.
    void againstAServerOfThePreviousForm()
    {
        Office office;
        QVERIFY(office.start({QStringLiteral("--wire-form"), QStringLiteral("1")}));
        for (int desk = 0; desk < 3; ++desk) {
            const qint64 member = office.addMember(desk, QStringLiteral("Old %1").arg(desk),
                                                   {QStringLiteral("Kid %1").arg(desk)});
            office.pay(desk, member, 2000);
        }
        office.verify();
    }
};

QTEST_GUILESS_MAIN(TstMultiDesktop)
#include "tst_multi_desktop.moc"
