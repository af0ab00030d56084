// What a desktop records of its own changes, column by column, and how a
// pull meets them: edits of different columns on two desktops both survive,
// payments add up, and whatever one desktop loses is listed for a person.
// The server's side is in the server tests and the office test.
#include "core/contributions/contribution_queries.h"
#include "core/database/change_tracking.h"
#include "core/database/records.h"
#include "core/database/sync_bookkeeping.h"
#include "core/members/member_queries.h"
#include "core/members/cover_lifecycle.h"
#include "core/scheme_config/scheme_config.h"
#include "core/sync/sync_conflicts.h"
#include "core/sync/sync_queries.h"
#include "db_fixture.h"
#include "member_row.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace kavu;
using namespace kavu::test;

namespace {

// Sends nothing anywhere: takes what a push would send and acknowledges all
// of it, as a server that stored every row would. Returns the body.
QByteArray pushAndAcknowledge(AppDatabase& db)
{
    const PushContents push = collectPush(db, QStringLiteral("desk-A"));
    const QByteArray body = buildPushBody(QStringLiteral("desk-A"), push.records, push.tombstones,
                                          push.changes, push.base.value_or(0));
    SyncedKeys synced;
    for (const SyncTableRows& table : push.records) {
        const qsizetype key = table.columns.indexOf(
            table.table == QLatin1String("scheme_settings") ? "key" : "id");
        QVariantList keys;
        for (const QVariantList& row : table.rows)
            keys << row.value(key);
        synced.emplace_back(table.table, keys);
    }
    markAsSynced(db, synced, sentVersionsOf(push.records), push.changes, push.base.value_or(0));
    return body;
}

MemberDetails detailsOf(AppDatabase& db, qint64 id)
{
    return kavu::test::detailsOf(*getMemberById(db, id), getDependantsForMember(db, id));
}

// A member registered and saved once on the form, as stored after an edit
// (the form writes empty beneficiary texts where registration leaves none).
qint64 registered(AppDatabase& db, const QString& name)
{
    const QString memberId = registerMember(db, memberDetails(name, {}));
    const qint64 id = getMemberByMemberId(db, memberId)->id;
    saveMemberEdit(db, id, detailsOf(db, id));
    return id;
}

// The member as this desktop stores it, in the wire row form.
QJsonObject memberWireRow(SqliteConnection& c, qint64 id)
{
    SqliteStatement st(c.handle(), QStringLiteral("SELECT * FROM members WHERE id = ?"));
    st.bindAll({id});
    QJsonObject row;
    if (st.step()) {
        for (int i = 0; i < st.columnCount(); ++i)
            row.insert(st.columnName(i), QJsonValue::fromVariant(st.value(i)));
    }
    return row;
}

// A pull page holding one member row, as a run pulls it (`settle`) or as a
// restore stores it.
PulledPage memberPage(const QJsonObject& row, bool settle)
{
    PulledPage page;
    page.records = QJsonObject{{"members", QJsonArray{row}}};
    page.settlePayments = settle;
    return page;
}

bool waiting(DbFixture& f, const QString& table, qint64 id)
{
    return f.count(QStringLiteral("%1 WHERE id = %2 AND (synced_at IS NULL OR updated_at > "
                                  "synced_at)")
                       .arg(table)
                       .arg(id)) == 1;
}

}  // namespace

class TstColumnChanges : public QObject {
    Q_OBJECT
private slots:
    // An edit names the columns it changed; a payment travels as an addition
    // with its payment's key; both are settled by the acknowledgement.
    void changesTravelByColumnAndSettle()
    {
        DbFixture f;
        auto db = f.openDb();
        const qint64 id = registered(*db, QStringLiteral("Akiiki"));
        pushAndAcknowledge(*db);
        QVERIFY(readLocalChanges(*db).isEmpty());

        MemberDetails edit = detailsOf(*db, id);
        edit.phone = QStringLiteral("0772 000111");
        saveMemberEdit(*db, id, edit);
        const InstalmentResult paid = recordPayment(*db, id, 50000, db->now(),
                                                    QStringLiteral("CASH"), std::nullopt, "Officer");
        const QString key = QString::number(id);
        const RowChanges changes = readLocalChanges(*db).value("members").value(key);
        QCOMPARE(changes.columns.join(","), QStringLiteral("phone"));
        QCOMPARE(changes.increments.value("total_paid").size(), size_t(1));
        QCOMPARE(changes.increments.value("total_paid").front().first,
                 QString::number(paid.contribution.id));
        QCOMPARE(changes.increments.value("total_paid").front().second, 50000.0);

        const QByteArray body = pushAndAcknowledge(*db);
        const QJsonObject sent = QJsonDocument::fromJson(body).object();
        QCOMPARE(sent.value("base").toInteger(), qint64(0));
        QCOMPARE(sent.value("changed")["members"][key]["columns"].toArray(),
                 QJsonArray{"phone"});
        QCOMPARE(sent.value("increments")["members"][key]["total_paid"]
                     [QString::number(paid.contribution.id)]
                         .toDouble(),
                 50000.0);
        // Rows sent whole keep every column, as a server of the earlier form expects.
        QCOMPARE(sent.value("records")["members"][0]["total_paid"].toDouble(), 50000.0);
        QVERIFY(readLocalChanges(*db).isEmpty());
    }

    // A row that only took a payment names no column; one saved unchanged
    // names none either. Neither may count as changed in every column.
    void aRowWithoutChangedColumnsSaysSo()
    {
        DbFixture f;
        auto db = f.openDb();
        const qint64 paid = registered(*db, QStringLiteral("Paid"));
        const qint64 saved = registered(*db, QStringLiteral("Saved"));
        pushAndAcknowledge(*db);
        recordPayment(*db, paid, 1000, db->now(), QStringLiteral("CASH"), std::nullopt, "Officer");
        f.clock->advanceSecs(3);
        saveMemberEdit(*db, saved, detailsOf(*db, saved));
        QVERIFY(waiting(f, "members", saved));
        const QJsonObject changed =
            QJsonDocument::fromJson(pushAndAcknowledge(*db)).object().value("changed").toObject();
        for (const qint64 id : {paid, saved})
            QCOMPARE(changed["members"][QString::number(id)]["columns"].toArray(), QJsonArray());
    }

    // A side file that had no record of columns yet (an earlier version's):
    // rows already changed and waiting then go up changed in every column.
    void rowsChangedBeforeColumnsWereRecorded()
    {
        DbFixture f;
        qint64 id = 0;
        {
            auto db = f.openDb();
            id = registered(*db, QStringLiteral("Edited before"));
            pushAndAcknowledge(*db);
            db->execRaw("UPDATE members SET full_name = 'Edited by an earlier version', "
                        "updated_at = updated_at + 5 WHERE id = ?",
                        {id});
            db->execRaw("DROP TABLE sync.changed_columns");
        }
        auto db = f.openDb();
        const QJsonObject sent = QJsonDocument::fromJson(pushAndAcknowledge(*db)).object();
        QVERIFY(sent.value("records")["members"].toArray().size() == 1);
        QVERIFY(!sent.value("changed")["members"].toObject().contains(QString::number(id)));
    }

    // A total set outright (a renewal) carries the payments made before it:
    // a later payment adds nothing on its own, and no increment is sent.
    void anAbsoluteTotalCarriesThePayments()
    {
        DbFixture f;
        auto db = f.openDb();
        const qint64 id = registered(*db, QStringLiteral("Kato"));
        pushAndAcknowledge(*db);
        db->execRaw("UPDATE members SET total_paid = 10, updated_at = updated_at + 1 WHERE id = ?",
                    {id});
        recordPayment(*db, id, 500, db->now(), QStringLiteral("CASH"), std::nullopt, "Officer");
        const RowChanges changes = readLocalChanges(*db).value("members").value(QString::number(id));
        QVERIFY(changes.columns.contains("total_paid"));
        QVERIFY(changes.increments.isEmpty());
    }

    // An edit made while a push was on its way stays recorded; what the
    // push carried is settled.
    void anEditDuringThePushStaysRecorded()
    {
        DbFixture f;
        auto db = f.openDb();
        const qint64 id = registered(*db, QStringLiteral("Mugisa"));
        pushAndAcknowledge(*db);
        MemberDetails edit = detailsOf(*db, id);
        edit.phone = QStringLiteral("0700 1");
        saveMemberEdit(*db, id, edit);
        const PushContents push = collectPush(*db, "desk-A");
        f.clock->advanceSecs(5);
        edit.village = QStringLiteral("Edited meanwhile");
        saveMemberEdit(*db, id, edit);
        markAsSynced(*db, {{"members", {id}}}, sentVersionsOf(push.records), push.changes, 7);
        const RowChanges left = readLocalChanges(*db).value("members").value(QString::number(id));
        QCOMPARE(left.columns, QStringList{"village"});
        QCOMPARE(left.base, qint64(7));
        QVERIFY(waiting(f, "members", id));
    }

    // A pulled version of a row changed here keeps the columns changed here
    // (they go up next, and the server decides), takes every other column,
    // adds the payments made here that have not gone up yet, and lists nothing.
    void aPulledRowKeepsTheColumnsChangedHere()
    {
        DbFixture f;
        auto db = f.openDb();
        const qint64 id = registered(*db, QStringLiteral("Birungi"));
        pushAndAcknowledge(*db);
        QJsonObject elsewhere = memberWireRow(*f.inspect(), id);

        MemberDetails edit = detailsOf(*db, id);
        edit.phone = QStringLiteral("0772 here");
        f.clock->advanceSecs(60);
        saveMemberEdit(*db, id, edit);
        recordPayment(*db, id, 20000, db->now(), QStringLiteral("CASH"), std::nullopt, "Officer");

        // Another desk renamed the member and took 30,000, a little earlier.
        elsewhere["full_name"] = "Birungi Renamed";
        elsewhere["phone"] = "0700 there";
        elsewhere["total_paid"] = 30000.0;
        elsewhere["updated_at"] = elsewhere["updated_at"].toInteger() + 30;
        const ApplyReport report = applyPulledRecords(*db, QJsonObject{{"members", QJsonArray{elsewhere}}});
        QCOMPARE(report.stored, 1);
        const Member m = *getMemberById(*db, id);
        QCOMPARE(m.fullName, QStringLiteral("Birungi Renamed"));
        QCOMPARE(m.phone.value_or(QString()), QStringLiteral("0772 here"));
        QCOMPARE(m.totalPaid, 50000.0);
        QVERIFY(waiting(f, "members", id));
        QVERIFY(openConflicts(*db).empty());
        // Still recorded as this desktop's changes, for the next push.
        const RowChanges mine = readLocalChanges(*db).value("members").value(QString::number(id));
        QVERIFY(mine.columns.contains("phone"));
        QVERIFY(!mine.columns.contains("full_name"));
        QCOMPARE(mine.increments.value("total_paid").size(), size_t(1));
    }

    // Payments from two desks that together reach the year's contribution
    // activate the cover on the desktop that sees it, as a local change with
    // its audit entry; a restore into a new file recomputes nothing.
    void paymentsThatAddUpActivateTheCover_data()
    {
        QTest::addColumn<bool>("pull");
        QTest::newRow("a pull activates") << true;
        QTest::newRow("a restore stores as sent") << false;
    }
    void paymentsThatAddUpActivateTheCover()
    {
        QFETCH(bool, pull);
        DbFixture f;
        auto db = f.openDb();
        const qint64 id = registered(*db, QStringLiteral("Asiimwe"));
        pushAndAcknowledge(*db);
        const double annual = getMemberById(*db, id)->annualContribution;
        QJsonObject fromServer = memberWireRow(*f.inspect(), id);
        recordPayment(*db, id, annual - 40000, db->now(), QStringLiteral("CASH"), std::nullopt,
                      "Officer");
        QCOMPARE(getMemberById(*db, id)->status, MemberStatus::Pending);
        fromServer["total_paid"] = 40000.0;  // paid at another desk
        fromServer["updated_at"] = fromServer["updated_at"].toInteger() + 1;
        const PulledPage page = memberPage(fromServer, pull);
        const qint64 auditBefore = f.count("audit_logs");
        const ApplyReport report = applyPulledPage(*db, page);
        const Member m = *getMemberById(*db, id);
        QCOMPARE(m.totalPaid, annual);
        QCOMPARE(m.coverActivated, pull);
        QCOMPARE(m.status, pull ? MemberStatus::Active : MemberStatus::Pending);
        QCOMPARE(report.activated, pull ? 1 : 0);
        QCOMPARE(f.count("audit_logs"), auditBefore + (pull ? 1 : 0));
        if (pull) {
            const RowChanges mine =
                readLocalChanges(*db).value("members").value(QString::number(id));
            QVERIFY(mine.columns.contains("cover_activated"));
            QVERIFY(mine.columns.contains("status"));
        }
    }

    // A member paid in full at two desks: the total past the contribution is
    // kept as it is and listed once, with the receipts; settling it changes
    // no payment and writes an audit entry.
    void aDoublePaymentIsListedNotCapped()
    {
        DbFixture f;
        auto db = f.openDb();
        const qint64 id = registered(*db, QStringLiteral("Tumusiime"));
        const double annual = getMemberById(*db, id)->annualContribution;
        const InstalmentResult here = recordPayment(*db, id, annual, db->now(),
                                                    QStringLiteral("CASH"), std::nullopt, "Officer");
        pushAndAcknowledge(*db);
        QJsonObject fromServer = memberWireRow(*f.inspect(), id);
        fromServer["total_paid"] = 2 * annual;
        fromServer["updated_at"] = fromServer["updated_at"].toInteger() + 1;
        const PulledPage page = memberPage(fromServer, true);
        applyPulledPage(*db, page);
        applyPulledPage(*db, page);
        QCOMPARE(getMemberById(*db, id)->totalPaid, 2 * annual);
        const auto open = openConflicts(*db);
        QCOMPARE(open.size(), size_t(1));
        QCOMPARE(open[0].kind, QStringLiteral("overpayment"));
        QCOMPARE(open[0].local.value("receipts").toArray().first()["receipt_number"].toString(),
                 here.receiptNumber);
        resolveConflict(*db, open[0].id, KeepVersion::thisDesktop, "Administrator");
        QVERIFY(openConflicts(*db).empty());
        QCOMPARE(getMemberById(*db, id)->totalPaid, 2 * annual);
        QVERIFY(f.inspect()
                    ->scalar("SELECT description FROM audit_logs ORDER BY id DESC LIMIT 1")
                    .toString()
                    .contains(here.receiptNumber));
    }

    // This desktop's version that a concurrent edit replaced at the server
    // comes back named in a pull, and is listed beside the one in use.
    void aLostVersionIsListed()
    {
        DbFixture f;
        auto db = f.openDb();
        const qint64 id = registered(*db, QStringLiteral("Winner"));
        pushAndAcknowledge(*db);
        QJsonObject lost = memberWireRow(*f.inspect(), id);
        lost["full_name"] = "Mine That Lost";
        PulledPage page;
        page.lostVersions = QJsonObject{{"members", QJsonArray{lost}}};
        applyPulledPage(*db, page);
        applyPulledPage(*db, page);
        const auto open = openConflicts(*db);
        QCOMPARE(open.size(), size_t(1));
        QCOMPARE(open[0].kind, QStringLiteral("overwritten"));
        QCOMPARE(open[0].local.value("full_name").toString(), QStringLiteral("Mine That Lost"));
        QCOMPARE(open[0].remote.value("full_name").toString(), QStringLiteral("Winner"));
    }

    // Only removed dependants are deleted by a sync: a delete of a member
    // from a faulty server is not applied, and the run says so.
    void onlyDependantsAreDeleted()
    {
        DbFixture f;
        auto db = f.openDb();
        const QString memberId =
            registerMember(*db, memberDetails("Parent", {{QStringLiteral("Kid"), "CHILD"}}));
        const qint64 id = getMemberByMemberId(*db, memberId)->id;
        const qint64 kid = getDependantsForMember(*db, id).front().id;
        pushAndAcknowledge(*db);
        PulledPage page;
        page.tombstones = QJsonObject{
            {"members", QJsonArray{QJsonObject{{"id", id}, {"deleted_at", 1700000000}}}},
            {"audit_logs", QJsonArray{QJsonObject{{"id", 1}, {"deleted_at", 1700000000}}}},
            {"dependants", QJsonArray{QJsonObject{{"id", kid}, {"deleted_at", 1700000000}}}}};
        const ApplyReport report = applyPulledPage(*db, page);
        QCOMPARE(report.deleted, 1);
        QCOMPARE(f.count("members WHERE id = " + QString::number(id)), qint64(1));
        QCOMPARE(f.count("dependants WHERE id = " + QString::number(kid)), qint64(0));
        QCOMPARE(report.faults.size(), 1);
        QVERIFY(report.faults[0].contains("members"));
        QVERIFY(report.faults[0].contains("audit_logs"));
    }

    // The cursor an answer brings is compared with the one its own request
    // asked from: a lower one means the server went back; a cursor below the
    // stored one that another run moved on meanwhile is not a fault, and the
    // higher is kept.
    void theCursorAgainstItsOwnRequest_data()
    {
        QTest::addColumn<qint64>("stored");
        QTest::addColumn<qint64>("asked");
        QTest::addColumn<qint64>("answer");
        QTest::addColumn<qint64>("kept");
        QTest::addColumn<bool>("fault");
        QTest::newRow("moves on") << qint64(50) << qint64(50) << qint64(60) << qint64(60) << false;
        QTest::newRow("another run went further")
            << qint64(80) << qint64(50) << qint64(60) << qint64(80) << false;
        QTest::newRow("the server went back")
            << qint64(50) << qint64(50) << qint64(20) << qint64(0) << true;
    }
    void theCursorAgainstItsOwnRequest()
    {
        QFETCH(qint64, stored);
        QFETCH(qint64, asked);
        QFETCH(qint64, answer);
        QFETCH(qint64, kept);
        QFETCH(bool, fault);
        DbFixture f;
        auto db = f.openDb();
        PulledPage page;
        page.cursor = stored;
        applyPulledPage(*db, page);
        page.cursor = answer;
        page.askedSince = asked;
        const ApplyReport report = applyPulledPage(*db, page);
        QCOMPARE(readPullCursor(*db), std::optional<qint64>(kept));
        QCOMPARE(report.faults.size(), fault ? 1 : 0);
    }

    // A main file put back from an older copy next to its side file is
    // noticed without writing to it; so is a new main file.
    void aMainFilePutBackIsNoticed()
    {
        DbFixture f;
        {
            auto db = f.openDb();
            setDeviceNumber(*db, 12, true);
            registered(*db, QStringLiteral("Before the copy"));
            pushAndAcknowledge(*db);
            noteMainFileMarks(*db);
            QVERIFY(!mainFileWentBack(*db));
        }
        const QString copy = f.dbPath() + QStringLiteral(".copy");
        QVERIFY(QFile::copy(f.dbPath(), copy));
        {
            auto db = f.openDb();
            registered(*db, QStringLiteral("After the copy"));
            pushAndAcknowledge(*db);
            noteMainFileMarks(*db);
        }
        QVERIFY(QFile::remove(f.dbPath()));
        QVERIFY(QFile::copy(copy, f.dbPath()));
        const QByteArray before = fileDigest(f.dbPath());
        {
            auto db = f.openDb();
            QVERIFY(mainFileWentBack(*db));
            QVERIFY(!fullDownloadNeeded(*db));
        }
        QCOMPARE(fileDigest(f.dbPath()), before);
        // A new main file next to the side file of a desktop that synced.
        QVERIFY(QFile::remove(f.dbPath()));
        f.writeSettings(QStringLiteral("initialAdminPassword=%1\ninitialOfficerPassword=%2\n")
                            .arg(kAdminPassword, kOfficerPassword));
        auto db = f.openDb();
        QVERIFY(fullDownloadNeeded(*db));
        QVERIFY(!readPullCursor(*db));
    }

    // A local save of the configuration stamps past the stored time and the
    // last acknowledgement; a pulled configuration keeps its own stamp and
    // is not sent back; an older pulled one does not replace a newer one,
    // and one changed here keeps its value for the server to decide.
    void theConfigurationTravelsLikeAnyRow_data()
    {
        QTest::addColumn<qint64>("pulledOffset");
        QTest::addColumn<bool>("changedHere");
        QTest::addColumn<bool>("pulledWins");
        QTest::newRow("newer pulled") << qint64(100) << false << true;
        QTest::newRow("older pulled") << qint64(-100) << false << false;
        QTest::newRow("newer pulled, changed here") << qint64(100) << true << false;
    }
    void theConfigurationTravelsLikeAnyRow()
    {
        QFETCH(qint64, pulledOffset);
        QFETCH(bool, changedHere);
        QFETCH(bool, pulledWins);
        DbFixture f;
        auto db = f.openDb();
        const QString key = QString::fromLatin1(kSchemeConfigKey);
        saveSchemeConfig(*db, key, QStringLiteral("{\"v\":1}"));
        pushAndAcknowledge(*db);
        const qint64 stamp =
            f.inspect()->scalar("SELECT updated_at FROM scheme_settings WHERE key = ?", {key}).toLongLong();
        if (changedHere) {
            saveSchemeConfig(*db, key, QStringLiteral("{\"v\":\"here\"}"));
            QVERIFY(f.inspect()
                        ->scalar("SELECT updated_at FROM scheme_settings WHERE key = ?", {key})
                        .toLongLong() > stamp);
        }
        const ApplyReport report = applyPulledRecords(
            *db, QJsonObject{{"scheme_settings",
                              QJsonArray{QJsonObject{{"key", key},
                                                     {"value", "{\"v\":\"pulled\"}"},
                                                     {"updated_at", stamp + pulledOffset},
                                                     {"synced_at", QJsonValue::Null}}}}});
        const QString value = getSchemeConfig(*db).value_or(QString());
        QCOMPARE(value.contains("pulled"), pulledWins);
        QCOMPARE(report.schemeConfigStored, pulledWins || changedHere);
        bool sentBack = false;
        for (const auto& t : getUnsyncedRecords(*db, "dev"))
            sentBack = sentBack || t.table == QStringLiteral("scheme_settings");
        QCOMPARE(sentBack, changedHere);
        if (pulledWins)
            QCOMPARE(f.inspect()
                         ->scalar("SELECT updated_at FROM scheme_settings WHERE key = ?", {key})
                         .toLongLong(),
                     stamp + pulledOffset);
    }

    // A device number whose ids would pass 2^53 (given before ids were kept
    // below it) is replaced, and the rows never sent move into the new block.
    void aDeviceNumberTooLargeIsReplaced()
    {
        DbFixture f;
        auto db = f.openDb();
        db->execRaw("INSERT INTO sync.device (id, number, confirmed) VALUES (1, 2000000000, 1)");
        const qint64 id = registered(*db, QStringLiteral("Far away"));
        QVERIFY(id > (qint64(1) << 53));
        const qint64 number = ensureDeviceNumber(*db);
        QVERIFY(number >= 1 && number <= kMaxDeviceNumber);
        QVERIFY(!deviceNumber(*db)->confirmed);
        const qint64 highest = f.inspect()->scalar("SELECT max(id) FROM members").toLongLong();
        QVERIFY(highest < (qint64(1) << 53));
        QCOMPARE(highest / kIdBlockSize, number);
    }

    // A desktop whose block of ids is used up takes another number, and its
    // next run asks the server for it as an additional block; the rows of the
    // old block keep their ids.
    void aUsedUpBlockTakesAnother()
    {
        DbFixture f;
        auto db = f.openDb();
        setDeviceNumber(*db, 7, true);
        const qint64 last = 8 * kIdBlockSize - 1;
        db->insert(ChangeSet(Facility::table())
                       .set(QStringLiteral("id"), last)
                       .set(QStringLiteral("facility_code"), "FAC-900")
                       .set(QStringLiteral("name"), "Last of the block")
                       .set(QStringLiteral("district"), "Kasese")
                       .set(QStringLiteral("facility_type"), "CLINIC")
                       .set(QStringLiteral("synced_at"), db->now()));
        QVERIFY(!anotherBlockWanted(*db));
        const qint64 next = db->insert(ChangeSet(Facility::table())
                                           .set(QStringLiteral("facility_code"), "FAC-901")
                                           .set(QStringLiteral("name"), "First of the next")
                                           .set(QStringLiteral("district"), "Kasese")
                                           .set(QStringLiteral("facility_type"), "CLINIC"));
        const qint64 number = deviceNumber(*db)->number;
        QVERIFY(number != 7);
        QCOMPARE(next / kIdBlockSize, number);
        QVERIFY(next < (qint64(1) << 53));
        QVERIFY(anotherBlockWanted(*db));
        QCOMPARE(f.count(QStringLiteral("facilities WHERE id = %1").arg(last)), qint64(1));
        setDeviceNumber(*db, number, true);
        QVERIFY(!anotherBlockWanted(*db));
    }
};

QTEST_GUILESS_MAIN(TstColumnChanges)
#include "tst_column_changes.moc"
