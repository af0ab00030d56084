#include "core/sync/sync_conflicts.h"

#include "core/app_error.h"
#include "core/database/app_database.h"
#include "core/database/change_tracking.h"
#include "core/database/records.h"
#include "core/database/sequence_numbers.h"
#include "core/database/sync_bookkeeping.h"
#include "core/facilities/facility_queries.h"
#include "core/scheme_config/scheme_config.h"
#include "core/sync/sync_queries.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace kavu {

namespace {

QJsonObject parsed(const QVariant& text)
{
    return text.isNull() ? QJsonObject()
                         : QJsonDocument::fromJson(text.toString().toUtf8()).object();
}

// The updated_at of a local change made here by raw SQL, as the write forms
// stamp it: after the stored time and after the last acknowledgement, so the
// row counts as changed and goes up.
const QString kLocalChangeStamp =
    QStringLiteral("max(?, updated_at + 1, coalesce(synced_at, 0) + 1)");

// The next free number of the series `value` belongs to ("RCP-2026-00003" → "RCP-2026-00021").
QString nextNumberLike(AppDatabase& db, const BusinessNumber& number, const QString& value)
{
    const QString prefix = value.left(value.lastIndexOf(QLatin1Char('-')) + 1);
    const NextNumber next = nextBusinessNumber(db, *number.sequence, prefix);
    return sequenceText(prefix, next.number, number.digits);
}

// Writes a row version as a local change: its values from the JSON form (only
// the table's own columns), stamped so that it goes up with the next push.
void writeAsLocalChange(AppDatabase& db, const TableDef& table, const QJsonObject& row,
                        bool asNewRow)
{
    ChangeSet changes(table);
    for (const ColumnDef& column : table.columns) {
        if (column.name == QLatin1String("synced_at") ||
            (asNewRow && column.name == QLatin1String("id")) || !row.contains(column.name))
            continue;
        if (column.name == QLatin1String("updated_at"))
            continue;
        changes.setStored(column.name, row.value(column.name).toVariant());
    }
    changes.setStored(QStringLiteral("updated_at"), db.now().toSecsSinceEpoch());
    if (asNewRow)
        db.insert(changes);
    else
        db.replace(changes);
}

}  // namespace

BusinessNumber businessNumberOf(const QString& table)
{
    if (table == QLatin1String("members"))
        return {QStringLiteral("member_id"), &memberIdSequence(), 4};
    if (table == QLatin1String("contributions"))
        return {QStringLiteral("receipt_number"), &receiptNumberSequence(), 5};
    if (table == QLatin1String("claims"))
        return {QStringLiteral("claim_ref"), &claimRefSequence(), 5};
    if (table == QLatin1String("facilities"))
        return {QStringLiteral("facility_code"), &facilityCodeSequence(), 3};
    return {};
}

std::vector<SyncConflict> openConflicts(AppDatabase& db)
{
    std::vector<SyncConflict> result;
    SqliteStatement st(db.connection().handle(),
                       QStringLiteral("SELECT id, table_name, row_id, kind, local_row, remote_row, "
                                      "detected_at FROM sync.conflicts WHERE resolved_at IS NULL "
                                      "ORDER BY id"));
    while (st.step())
        result.push_back({st.int64(0), st.text(1), st.int64(2), st.text(3), parsed(st.value(4)),
                          parsed(st.value(5)), st.int64(6)});
    return result;
}

QString resolveConflict(AppDatabase& db, qint64 conflictId, KeepVersion keep,
                        const QString& userName)
{
    auto transaction = db.transaction();
    SqliteStatement st(db.connection().handle(),
                       QStringLiteral("SELECT table_name, row_id, kind, local_row, remote_row FROM "
                                      "sync.conflicts WHERE id = ? AND resolved_at IS NULL"));
    st.bind(1, conflictId);
    if (!st.step())
        throw AppError(QStringLiteral("This conflict has been settled already."));
    const QString tableName = st.text(0);
    const qint64 rowId = st.int64(1);
    const QString kind = st.text(2);
    const QJsonObject local = parsed(st.value(3));
    const QJsonObject remote = parsed(st.value(4));
    st.reset();
    const TableDef* table = findTable(tableName);
    if (!table || !syncTables().contains(tableName))
        throw AppError(QStringLiteral("This conflict names a table that does not travel."));

    const bool mine = keep == KeepVersion::thisDesktop;
    QString description;
    QList<qint64> sameRow{conflictId};  // the conflicts this choice settles
    if (kind == QLatin1String("overwritten")) {
        // The row may have been deleted since (a delete beats any edit):
        // keeping this version then stores it again as a new row.
        const QVariant key = local.value(table->primaryKey).toVariant();
        const bool gone = db.scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = ?")
                                        .arg(quoteIdentifier(tableName),
                                             quoteIdentifier(table->primaryKey)),
                                    {key})
                              .toLongLong() == 0;
        if (mine) {
            if (tableName == SchemeSetting::table().name)
                saveSchemeConfig(db, key.toString(),
                                 local.value(QLatin1String("value")).toString());
            else
                writeAsLocalChange(db, *table, local, gone);
        }
        description =
            QStringLiteral("Kept %1 version of %2 row %3 after a sync conflict")
                .arg(mine ? QStringLiteral("this desktop's") : QStringLiteral("the other"),
                     tableName, key.toString());
    } else if (kind == QLatin1String("overpayment")) {
        // Both payments are real and printed on receipts: nothing is undone
        // here, the person who looked at it says so.
        QStringList receipts;
        for (const QJsonValue& r : local.value(QLatin1String("receipts")).toArray())
            receipts << r.toObject().value(QLatin1String("receipt_number")).toString();
        description = QStringLiteral("Reviewed the overpayment of %1 (receipts %2)")
                          .arg(local.value(QLatin1String("member_id")).toString(),
                               receipts.join(QStringLiteral(", ")));
    } else if (kind == QLatin1String("deleted")) {
        qint64 newId = 0;
        if (mine) {
            writeAsLocalChange(db, *table, local, true);
            newId = db.connection().lastInsertRowId();
        }
        description =
            mine ? QStringLiteral("Restored %1 row %2 deleted on another desktop as row %3")
                       .arg(tableName)
                       .arg(rowId)
                       .arg(newId)
                 : QStringLiteral("Accepted the deletion of %1 row %2 on another desktop")
                       .arg(tableName)
                       .arg(rowId);
    } else if (kind == QLatin1String("number_clash")) {
        const BusinessNumber number = businessNumberOf(tableName);
        if (!number.sequence)
            throw AppError(QStringLiteral("This table has no number to settle a clash by."));
        // The same row may have clashed more than once, each time in a newer
        // version; settling takes the newest, or a later change made on the
        // other desktop would be lost to an older copy.
        QJsonObject pulled = remote;
        {
            SqliteStatement others(db.connection().handle(),
                                   QStringLiteral("SELECT id, remote_row FROM sync.conflicts WHERE "
                                                  "table_name = ? AND row_id = ? AND kind = "
                                                  "'number_clash' AND resolved_at IS NULL"));
            others.bindAll({tableName, rowId});
            while (others.step()) {
                sameRow << others.int64(0);
                const QJsonObject version = parsed(others.value(1));
                if (version.value(QLatin1String("updated_at")).toInteger() >
                    pulled.value(QLatin1String("updated_at")).toInteger())
                    pulled = version;
            }
        }
        const QString clashing = pulled.value(number.column).toString();
        const QString fresh = nextNumberLike(db, number, clashing);
        if (mine) {
            // The other desktop's row takes the next number; it goes back up
            // with it, so every desktop ends with the same two numbers.
            pulled.insert(number.column, fresh);
            applyPulledRecords(db, QJsonObject{{tableName, QJsonArray{pulled}}});
            db.execRaw(QStringLiteral("UPDATE %1 SET updated_at = %2 WHERE id = ?")
                           .arg(quoteIdentifier(tableName), kLocalChangeStamp),
                       {db.now().toSecsSinceEpoch(), rowId});
            // Only its number is this desktop's change: the rest of the row is
            // the other desktop's, and must not go up as if written here.
            recordLocalChange(db, tableName, QString::number(rowId), number.column);
        } else {
            const qint64 localId = local.value(QLatin1String("id")).toInteger();
            db.execRaw(QStringLiteral("UPDATE %1 SET %2 = ?, updated_at = %3 WHERE id = ?")
                           .arg(quoteIdentifier(tableName), quoteIdentifier(number.column),
                                kLocalChangeStamp),
                       {fresh, db.now().toSecsSinceEpoch(), localId});
            applyPulledRecords(db, QJsonObject{{tableName, QJsonArray{pulled}}});
        }
        db.markChanged(tableName);
        description = QStringLiteral("Renumbered %1 %2 to %3 after a clash with another desktop")
                          .arg(mine ? QStringLiteral("the other desktop's")
                                    : QStringLiteral("this desktop's"),
                               clashing, fresh);
    } else {
        throw AppError(QStringLiteral("This conflict is of a kind this version cannot settle."));
    }
    db.execRaw(
        QStringLiteral("UPDATE sync.conflicts SET resolved_at = ?, resolution = ? WHERE id = ?"),
        {db.now().toSecsSinceEpoch(),
         mine ? QStringLiteral("this_desktop") : QStringLiteral("other"), conflictId});
    for (const qint64 other : sameRow) {
        if (other != conflictId)
            db.execRaw(QStringLiteral("UPDATE sync.conflicts SET resolved_at = ?, resolution = ? "
                                      "WHERE id = ? AND resolved_at IS NULL"),
                       {db.now().toSecsSinceEpoch(), QStringLiteral("superseded"), other});
    }
    db.markChanged(QStringLiteral("sync_conflicts"));
    db.logAction(userName, QStringLiteral("SYNC_CONFLICT"), QStringLiteral("sync"), description);
    transaction->commit();
    return tableName;
}

}  // namespace kavu
