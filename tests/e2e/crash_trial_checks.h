#pragma once

// What the crash trials share between the worker, which repeats one operation
// until it is killed, and the driver, which kills it and looks at the files
// at the next start: how a trial database is opened, what a pulled page holds,
// and the checks that every operation is whole or absent.
#include "core/app_error.h"
#include "core/clock.h"
#include "core/database/app_database.h"
#include "core/database/sqlite.h"
#include "core/database/sync_bookkeeping.h"
#include "core/members/member_queries.h"
#include "core/sync/pull_applier.h"
#include "core/sync/sync_wire.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include "member_row.h"

#include <memory>

namespace kavu::crash {

// The operations a worker repeats.
inline const QString kRegister = QStringLiteral("register");
inline const QString kPayment = QStringLiteral("payment");
inline const QString kPull = QStringLiteral("pull");
inline const QString kRestore = QStringLiteral("restore");

// The worker's lines: one when its loop starts, one per completed operation.
inline constexpr const char* kReadyLine = "ready";
inline constexpr const char* kDonePrefix = "done";

// Every start of a trial database reads the same pinned time, so identifiers
// and receipts all fall in one year's series.
inline std::shared_ptr<Clock> trialClock()
{
    auto clock = std::make_shared<Clock>();
    clock->setFixed(QDateTime(QDate(2026, 3, 5), QTime(10, 0, 0)));
    return clock;
}

inline DatabaseOptions trialOptions(const QString& settingsPath)
{
    DatabaseOptions o;
    o.clock = trialClock();
    o.installationSettingsPath = settingsPath;
    o.hashParams = Argon2Params::cheapForTests();
    return o;
}

inline QByteArray installationSettingsText()
{
    return "initialAdminPassword=crash-admin\ninitialOfficerPassword=crash-officer\n";
}

// Every member of a trial, registered or pulled, has two dependants named
// after it, so a dependant written for the wrong member shows.
inline QString dependantName(const QString& memberName, int which)
{
    return QStringLiteral("%1 child %2").arg(memberName).arg(which);
}

// Registers `name` on PLUS_2 cover with its two dependants; returns the identifier.
inline QString registerTrialMember(AppDatabase& db, const QString& name)
{
    return registerMember(db, test::memberDetails(name, {{dependantName(name, 1), {}},
                                                         {dependantName(name, 2), {}}}));
}

// ---- pulled pages ----------------------------------------------------------------------
// Rows pulled from another desktop carry ids in that desktop's block; page p
// holds the members kPulledBase + p * kPageStride + i and their dependants
// at kDependantOffset + 2i and + 2i + 1, and its cursor is p.
inline constexpr qint64 kPulledBase = 7 * kIdBlockSize;
inline constexpr qint64 kPageStride = 1000;
inline constexpr qint64 kDependantOffset = 100;
inline constexpr int kPageMembers = 50;

// Page `page` as the server's answer would carry it, read back from its text
// as a pull reads it.
inline PulledPage pulledPage(qint64 page)
{
    const qint64 at = trialClock()->nowSecs() - 86400;
    QJsonArray members, dependants;
    for (int i = 0; i < kPageMembers; ++i) {
        const qint64 id = kPulledBase + page * kPageStride + i;
        const QString name = QStringLiteral("Pulled %1-%2").arg(page).arg(i);
        members.append(QJsonObject{
            {"id", id},
            {"member_id",
             QStringLiteral("KAVU-2025-%1").arg(page * kPageMembers + i, 7, 10, QLatin1Char('0'))},
            {"full_name", name},
            {"district", "Kasese"},
            {"tier", "PLUS_2"},
            {"status", "PENDING"},
            {"enrolled_at", at},
            {"cover_start_date", at},
            {"cover_end_date", at + 365 * 86400},
            {"total_paid", 0.0},
            {"annual_contribution", 135000.0},
            {"cover_activated", 0},
            {"created_at", at},
            {"updated_at", at}});
        for (int d = 0; d < 2; ++d)
            dependants.append(
                QJsonObject{{"id", kPulledBase + page * kPageStride + kDependantOffset + 2 * i + d},
                            {"member_id", id},
                            {"full_name", dependantName(name, d + 1)},
                            {"relationship", "CHILD"},
                            {"created_at", at},
                            {"updated_at", at}});
    }
    const QJsonObject reply{
        {"records", QJsonObject{{"members", members}, {"dependants", dependants}}},
        {"cursor", page},
        {"more", true}};
    PulledPage pulled =
        pulledPageFrom(parseReplyObject(QJsonDocument(reply).toJson(QJsonDocument::Compact)));
    pulled.askedSince = page - 1;
    pulled.settlePayments = true;
    return pulled;
}

// The pull cursor the side file holds; 0 before the first page.
inline qint64 storedCursor(SqliteConnection& c)
{
    return c
        .scalar(QStringLiteral("SELECT CAST(value AS INTEGER) FROM sync.state WHERE key = "
                               "'pull_cursor'"))
        .toLongLong();
}

// ---- figures of a database ----------------------------------------------------------------
inline qint64 count(SqliteConnection& c, const QString& sql, const QVariantList& binds = {})
{
    return c.scalar(sql, binds).toLongLong();
}

// Members registered on this desktop (not pulled).
inline qint64 registeredMembers(SqliteConnection& c)
{
    return count(c, QStringLiteral("SELECT count(*) FROM members WHERE id < ?"), {kPulledBase});
}

inline qint64 payments(SqliteConnection& c)
{
    return count(c, QStringLiteral("SELECT count(*) FROM contributions"));
}

// Every row of the main file's tables (the restore log apart, which a
// restore writes) and of the side file's, in one digest: a restore leaves
// the file exactly as the copy it put back.
inline QByteArray contentDigest(SqliteConnection& c)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString& schema : {QStringLiteral("main"), QStringLiteral("sync")}) {
        QStringList tables;
        {
            SqliteStatement st(c.handle(),
                               QStringLiteral("SELECT name FROM %1.sqlite_master WHERE type = "
                                              "'table' AND name NOT IN ('backup_logs', "
                                              "'sqlite_sequence') ORDER BY name")
                                   .arg(schema));
            while (st.step())
                tables << st.text(0);
        }
        for (const QString& table : tables) {
            hash.addData(QStringLiteral("%1.%2\n").arg(schema, table).toUtf8());
            SqliteStatement st(c.handle(), QStringLiteral("SELECT * FROM %1.%2 ORDER BY rowid")
                                               .arg(schema, quoteIdentifier(table)));
            while (st.step()) {
                for (int i = 0; i < st.columnCount(); ++i)
                    hash.addData((st.value(i).toString() + QLatin1Char('\x1f')).toUtf8());
                hash.addData(QByteArrayView("\n"));
            }
        }
    }
    return hash.result();
}

// ---- the checks -------------------------------------------------------------------------
// The rows a query names, as "a, b, c" (at most a few), for a readable problem.
inline QString sample(SqliteConnection& c, const QString& sql, const QVariantList& binds = {})
{
    SqliteStatement st(c.handle(), sql + QStringLiteral(" LIMIT 4"));
    st.bindAll(binds);
    QStringList found;
    while (st.step()) {
        QStringList cells;
        for (int i = 0; i < st.columnCount(); ++i)
            cells << st.value(i).toString();
        found << cells.join(QLatin1Char('/'));
    }
    return found.join(QStringLiteral(", "));
}

// Adds `what` with the offending rows when `sql` finds any.
inline void expectNone(QStringList& problems, SqliteConnection& c, const QString& what,
                       const QString& sql, const QVariantList& binds = {})
{
    const QString found = sample(c, sql, binds);
    if (!found.isEmpty())
        problems << QStringLiteral("%1: %2").arg(what, found);
}

inline void expectEqual(QStringList& problems, const QString& what, qint64 actual, qint64 expected)
{
    if (actual != expected)
        problems << QStringLiteral("%1: %2, expected %3").arg(what).arg(actual).arg(expected);
}

// The file itself: SQLite finds nothing wrong with either file.
inline void checkFiles(QStringList& problems, SqliteConnection& c)
{
    for (const QString& schema : {QStringLiteral("main"), QStringLiteral("sync")}) {
        SqliteStatement st(c.handle(), QStringLiteral("PRAGMA %1.integrity_check").arg(schema));
        QStringList lines;
        while (st.step())
            lines << st.text(0);
        if (lines != QStringList{QStringLiteral("ok")})
            problems << QStringLiteral("integrity_check of %1: %2")
                            .arg(schema, lines.mid(0, 4).join(QStringLiteral("; ")));
        expectNone(problems, c, QStringLiteral("foreign_key_check of %1").arg(schema),
                   QStringLiteral("SELECT \"table\", rowid, parent FROM "
                                  "pragma_foreign_key_check(NULL, '%1')")
                       .arg(schema));
    }
}

// A member's two dependants, registered or pulled.
inline void checkDependants(QStringList& problems, SqliteConnection& c)
{
    expectNone(problems, c, QStringLiteral("members without their two dependants"),
               QStringLiteral(
                   "SELECT m.member_id, count(d.id), count(DISTINCT d.full_name) FROM members m "
                   "LEFT JOIN dependants d ON d.member_id = m.id AND d.full_name IN "
                   "(m.full_name || ' child 1', m.full_name || ' child 2') GROUP BY m.id "
                   "HAVING count(d.id) != 2 OR count(DISTINCT d.full_name) != 2"));
    expectNone(problems, c, QStringLiteral("dependants that are not their member's"),
               QStringLiteral("SELECT d.id, d.full_name FROM dependants d LEFT JOIN members m ON "
                              "m.id = d.member_id WHERE m.id IS NULL OR d.full_name NOT IN "
                              "(m.full_name || ' child 1', m.full_name || ' child 2')"));
}

// A series of business numbers ("KAVU-2026-", "RCP-2026-") in `column` of
// `table` runs 1 ... n without a gap: a number is taken in the transaction of
// the row that uses it, so a write rolled back gives it back.
inline void checkSeries(QStringList& problems, SqliteConnection& c, const QString& table,
                        const QString& column, const QString& prefix)
{
    SqliteStatement st(
        c.handle(),
        QStringLiteral("SELECT count(*), coalesce(min(n), 0), coalesce(max(n), 0) FROM (SELECT "
                       "CAST(substr(%1, ?) AS INTEGER) AS n FROM %2 WHERE %1 LIKE ? || '%')")
            .arg(quoteIdentifier(column), quoteIdentifier(table)));
    st.bindAll({prefix.size() + 1, prefix});
    st.step();
    const qint64 n = st.int64(0), low = st.int64(1), high = st.int64(2);
    if (n > 0 && (low != 1 || high != n))
        problems << QStringLiteral("the numbers %1... run %2 to %3 for %4 rows")
                        .arg(prefix)
                        .arg(low)
                        .arg(high)
                        .arg(n);
}

// A registration: the member with its identifier, its dependants and its audit entry.
inline void checkRegistrations(QStringList& problems, SqliteConnection& c)
{
    const QString suffix = QStringLiteral(" (PENDING \u2014 awaiting contribution)");
    expectNone(problems, c, QStringLiteral("registered members without one audit entry"),
               QStringLiteral("SELECT m.member_id, (SELECT count(*) FROM audit_logs a WHERE "
                              "a.action = 'CREATE' AND a.module = 'MEMBERS' AND a.description = "
                              "'Registered new member: ' || m.member_id || ' - ' || m.full_name "
                              "|| ?) AS n FROM members m WHERE m.id < ? AND n != 1"),
               {suffix, kPulledBase});
    expectEqual(problems, QStringLiteral("registration audit entries"),
                count(c, QStringLiteral("SELECT count(*) FROM audit_logs WHERE action = "
                                        "'CREATE' AND module = 'MEMBERS'")),
                registeredMembers(c));
    checkSeries(problems, c, QStringLiteral("members"), QStringLiteral("member_id"),
                QStringLiteral("KAVU-2026-"));
}

// A payment: its receipt, its audit entry, the member's total and cover, and
// the increment the side file keeps for the server.
inline void checkPayments(QStringList& problems, SqliteConnection& c)
{
    expectNone(problems, c, QStringLiteral("payments without one audit entry"),
               QStringLiteral(
                   "SELECT c.receipt_number, (SELECT count(*) FROM audit_logs a WHERE a.action = "
                   "'PAYMENT' AND a.module = 'CONTRIBUTIONS' AND a.description = CASE WHEN "
                   "c.activated_cover THEN 'Payment ' || c.receipt_number || ' completed - cover "
                   "ACTIVATED for ' || m.member_id ELSE 'Instalment ' || c.receipt_number || ' "
                   "recorded (' || m.member_id || ')' END) AS n FROM contributions c JOIN members "
                   "m ON m.id = c.member_id WHERE n != 1"));
    expectEqual(problems, QStringLiteral("payment audit entries"),
                count(c, QStringLiteral("SELECT count(*) FROM audit_logs WHERE action = "
                                        "'PAYMENT' AND module = 'CONTRIBUTIONS'")),
                payments(c));
    checkSeries(problems, c, QStringLiteral("contributions"), QStringLiteral("receipt_number"),
                QStringLiteral("RCP-2026-"));
    expectNone(problems, c, QStringLiteral("members whose total is not the sum of their payments"),
               QStringLiteral("SELECT m.member_id, m.total_paid, s.paid FROM members m JOIN "
                              "(SELECT m2.id, coalesce(sum(c.amount), 0) AS paid FROM members m2 "
                              "LEFT JOIN contributions c ON c.member_id = m2.id GROUP BY m2.id) s "
                              "ON s.id = m.id WHERE abs(m.total_paid - s.paid) > 0.001"));
    expectNone(problems, c, QStringLiteral("payments whose balances do not follow the one before"),
               QStringLiteral("SELECT receipt_number, balance_before, prev FROM (SELECT "
                              "receipt_number, amount, balance_before, balance_after, "
                              "lag(balance_after, 1, 0.0) OVER (PARTITION BY member_id ORDER BY "
                              "id) AS prev FROM contributions) WHERE abs(balance_before - prev) > "
                              "0.001 OR abs(balance_after - balance_before - amount) > 0.001"));
    expectNone(problems, c, QStringLiteral("members whose cover does not match their payments"),
               QStringLiteral("SELECT m.member_id, m.cover_activated, m.status FROM members m "
                              "WHERE m.cover_activated != EXISTS (SELECT 1 FROM contributions c "
                              "WHERE c.member_id = m.id AND c.activated_cover) OR "
                              "(m.cover_activated AND m.status != 'ACTIVE') OR (SELECT count(*) "
                              "FROM contributions c WHERE c.member_id = m.id AND "
                              "c.activated_cover) > 1"));
    expectNone(problems, c, QStringLiteral("payments without their increment in the side file"),
               QStringLiteral("SELECT c.receipt_number FROM contributions c WHERE NOT EXISTS "
                              "(SELECT 1 FROM sync.increments i WHERE i.table_name = 'members' "
                              "AND i.row_key = CAST(c.member_id AS TEXT) AND i.column_name = "
                              "'total_paid' AND i.increment_key = CAST(c.id AS TEXT) AND "
                              "abs(i.delta - c.amount) < 0.001)"));
    expectEqual(problems, QStringLiteral("increments in the side file"),
                count(c, QStringLiteral("SELECT count(*) FROM sync.increments")), payments(c));
}

// Pulled pages: pages 1 ... cursor whole, none beyond, nothing left waiting.
inline void checkPulledPages(QStringList& problems, SqliteConnection& c)
{
    const qint64 cursor = storedCursor(c);
    SqliteStatement st(
        c.handle(),
        QStringLiteral("SELECT count(*), count(DISTINCT (id - ?1) / ?2), coalesce(min((id - ?1) "
                       "/ ?2), 0), coalesce(max((id - ?1) / ?2), 0) FROM members WHERE id >= ?1"));
    st.bindAll({kPulledBase, kPageStride});
    st.step();
    if (st.int64(0) != cursor * kPageMembers || st.int64(1) != cursor ||
        (cursor > 0 && (st.int64(2) != 1 || st.int64(3) != cursor)))
        problems << QStringLiteral("pulled members: %1 rows on %2 pages (%3 to %4) with the "
                                   "cursor at %5")
                        .arg(st.int64(0))
                        .arg(st.int64(1))
                        .arg(st.int64(2))
                        .arg(st.int64(3))
                        .arg(cursor);
    expectEqual(
        problems, QStringLiteral("pulled dependants"),
        count(c, QStringLiteral("SELECT count(*) FROM dependants WHERE id >= ?"), {kPulledBase}),
        cursor * kPageMembers * 2);
    expectEqual(problems, QStringLiteral("rows waiting for their parents"),
                count(c, QStringLiteral("SELECT count(*) FROM sync.waiting_rows")), 0);
}

// Everything a trial database must be at every start, whatever was cut short.
inline QStringList checkDatabase(SqliteConnection& c)
{
    QStringList problems;
    checkFiles(problems, c);
    if (!problems.isEmpty())
        return problems;  // the rest would read a damaged file
    checkDependants(problems, c);
    checkRegistrations(problems, c);
    checkPayments(problems, c);
    checkPulledPages(problems, c);
    return problems;
}

}  // namespace kavu::crash
