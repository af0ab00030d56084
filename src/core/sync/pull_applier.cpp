#include "core/sync/pull_applier.h"

#include "core/app_error.h"
#include "core/database/app_database.h"
#include "core/database/change_tracking.h"
#include "core/database/records.h"
#include "core/database/sqlite.h"
#include "core/database/sync_bookkeeping.h"
#include "core/scheme_config/scheme_config.h"
#include "core/sync/push_queries.h"
#include "core/sync/sync_conflicts.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <sqlite3.h>

#include <cmath>
#include <memory>
#include <optional>
#include <type_traits>
#include <unordered_map>

namespace kavu {

namespace {

const QString kSyncedAt = QStringLiteral("synced_at");
const QString kUpdatedAt = QStringLiteral("updated_at");
const QString kSchemeSettings = QStringLiteral("scheme_settings");
const QString kMembers = QStringLiteral("members");
const QString kTotalPaid = QStringLiteral("total_paid");

// The one table whose rows a sync deletes: a member edit removes dependants.
// Members, payments, claims and audit entries are never deleted, so a delete
// of one from the server is a fault and must not erase it on every desktop.
const QString kDeletableTable = QStringLiteral("dependants");

QString compactText(const QJsonObject& row)
{
    return QString::fromUtf8(QJsonDocument(row).toJson(QJsonDocument::Compact));
}

// Whether two versions of a row differ in anything but their sync stamp.
bool differs(const QJsonObject& local, const QJsonObject& pulled)
{
    for (auto it = pulled.begin(); it != pulled.end(); ++it) {
        if (it.key() == kSyncedAt)
            continue;
        const QJsonValue mine = local.value(it.key());
        if (mine.isDouble() && it.value().isDouble() ? mine.toDouble() != it.value().toDouble()
                                                     : mine != it.value())
            return true;
    }
    return false;
}

// The stored form of a pulled value for `column`, or nothing when the value
// does not belong there (wrong type, NULL where none is allowed, too long,
// a nested object or array).
std::optional<QVariant> storedValue(const ColumnDef& column, const QJsonValue& value,
                                    qsizetype maxText)
{
    switch (value.type()) {
    case QJsonValue::Null:
        if (!column.nullable)
            return std::nullopt;
        return QVariant();
    case QJsonValue::Double: {
        const QVariant number = value.toVariant();  // qlonglong for a whole number in the text
        const bool whole = number.typeId() == QMetaType::LongLong;
        switch (column.kind) {
        case ValueKind::Int:
        case ValueKind::DateTime:
            if (!whole)
                return std::nullopt;
            return QVariant(number.toLongLong());
        case ValueKind::Bool:
            if (!whole || (number.toLongLong() != 0 && number.toLongLong() != 1))
                return std::nullopt;
            return QVariant(number.toLongLong());
        case ValueKind::Real: {
            const double d = value.toDouble();
            if (!std::isfinite(d))
                return std::nullopt;
            return QVariant(d);
        }
        case ValueKind::Text:
            return std::nullopt;
        }
        return std::nullopt;
    }
    case QJsonValue::String:
        if (column.kind != ValueKind::Text || value.toString().size() > maxText)
            return std::nullopt;
        return QVariant(value.toString());
    default:  // booleans (the wire form writes 0 or 1), objects, arrays
        return std::nullopt;
    }
}

enum class Op : quint8 { lookup, insert, update, exists, total };

// Statements are cached by table, operation and the set of columns given,
// so a page whose rows all carry the same columns prepares few statements.
struct StatementKey {
    qint64 table = 0;
    Op op = Op::lookup;
    quint64 columns = 0;
    bool operator==(const StatementKey&) const = default;
};
size_t qHash(const StatementKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.table, int(key.op), key.columns);
}

// Applies one pull or restore inside the caller's transaction.
class PullApplier {
public:
    PullApplier(AppDatabase& db, bool settlePayments = false, bool fullDownload = false)
        : m_db(db), m_handle(db.connection().handle()), m_now(db.now().toSecsSinceEpoch()),
          m_settlePayments(settlePayments)
    {
        m_ownBlockReported = fullDownload;
        SqliteStatement tombstones(
            m_handle, QStringLiteral("SELECT table_name, row_id FROM sync.tombstones"));
        while (tombstones.step())
            m_tombstoned[tombstones.text(0)].insert(tombstones.int64(1));
        if (const auto device = deviceNumber(db); device && device->confirmed)
            m_ownNumber = device->number;
        m_openClashes =
            db.scalar(
                  QStringLiteral("SELECT COUNT(*) FROM sync.conflicts WHERE resolved_at IS NULL "
                                 "AND (kind = 'number_clash' OR remote_row IS NULL)"))
                .toLongLong() > 0;
    }

    void applyTable(const TableDef& table, const QJsonArray& rows)
    {
        for (const QJsonValue& row : rows) {
            const QJsonObject object = row.toObject();
            count(table, guarded([&] { return applyRow(table, object); }), object);
        }
    }

    // Deletes made on other desktops. A row deleted here stays deleted: the
    // tombstone is kept (marked as already sent) so a later pull or restore
    // of an older version does not bring it back.
    void applyTombstones(const QJsonObject& tombstones)
    {
        QStringList refused;
        for (auto it = tombstones.begin(); it != tombstones.end(); ++it) {
            if (it.key() != kDeletableTable && !it.value().toArray().isEmpty())
                refused << it.key().left(40);
        }
        if (!refused.isEmpty())
            m_report.faults << QStringLiteral("The server sent deletions of %1 rows; only removed "
                                              "dependants are deleted by a sync, so they were "
                                              "not applied.")
                                   .arg(refused.join(QStringLiteral(", ")));
        const TableDef& table = *findTable(kDeletableTable);
        for (const QJsonValue& entry : tombstones.value(kDeletableTable).toArray()) {
            const QJsonObject t = entry.toObject();
            const QVariant id = t.value(QLatin1String("id")).toVariant();
            const QVariant at = t.value(QLatin1String("deleted_at")).toVariant();
            if (id.typeId() != QMetaType::LongLong) {
                ++m_report.skipped;
                continue;
            }
            guarded([&] {
                auto whole = m_db.transaction();
                deleteByTombstone(table, id.toLongLong(),
                                  at.typeId() == QMetaType::LongLong ? at.toLongLong() : m_now);
                whole->commit();
                return true;
            });
        }
    }

    // Rows held by earlier pages (or earlier in this one) whose parents may
    // have come since: tried once more each, parents' tables first.
    void applyWaitingRows()
    {
        struct Held {
            QString table;
            qint64 id;
            QByteArray body;
        };
        std::vector<Held> held;
        {
            SqliteStatement st(m_handle, QStringLiteral("SELECT table_name, row_id, body FROM "
                                                        "sync.waiting_rows ORDER BY row_id"));
            while (st.step())
                held.push_back({st.text(0), st.int64(1), st.text(2).toUtf8()});
        }
        std::stable_sort(held.begin(), held.end(), [](const Held& a, const Held& b) {
            return syncTables().indexOf(a.table) < syncTables().indexOf(b.table);
        });
        for (const Held& h : held) {
            const TableDef* table = findTable(h.table);
            const QJsonObject row = QJsonDocument::fromJson(h.body).object();
            const Outcome outcome =
                table && table->name != kSchemeSettings && syncTables().contains(h.table)
                    ? guarded([&] { return applyRow(*table, row); })
                    : Outcome::skipped;
            if (outcome == Outcome::held)
                continue;  // still waiting; applyRow kept it
            m_db.connection().exec(
                QStringLiteral("DELETE FROM sync.waiting_rows WHERE table_name = ? AND row_id = ?"),
                {h.table, h.id});
            --m_report.waiting;  // it was counted by the page that held it, or not at all
            m_report.waiting = std::max(m_report.waiting, 0);
            if (table)
                count(*table, outcome, row);
        }
    }

    // This desktop's versions that a concurrent write on another desktop
    // replaced at the server: listed beside the version now in use.
    void applyLostVersions(const QJsonObject& lost)
    {
        for (const QString& name : syncTables()) {
            const TableDef& table = *findTable(name);
            const TablePlan& p = plan(table);
            for (const QJsonValue& entry : lost.value(name).toArray()) {
                const QJsonObject version = entry.toObject();
                const QJsonValue key = version.value(table.primaryKey);
                if (p.keyIsText ? !key.isString() : !key.isDouble())
                    continue;
                const QJsonObject current =
                    readRow(table, table.primaryKey, key.toVariant());
                if (!current.isEmpty() && differs(current, version))
                    recordConflict(table, p.keyIsText ? 0 : key.toInteger(),
                                   QStringLiteral("overwritten"), version, current);
            }
        }
    }

    // Keeps the server's cursor with the rows it covers. An answer below the
    // cursor its request asked from (a server restored from an older copy) is
    // reported, and the next pull asks for everything: rows numbered again
    // below the old cursor were never sent, and applying a row twice changes
    // nothing. Otherwise the higher of the stored and the new cursor is kept:
    // the application and a headless run may pull at once.
    void storeCursor(std::optional<qint64> cursor, std::optional<qint64> askedSince)
    {
        if (!cursor)
            return;
        qint64 keep = *cursor;
        if (askedSince && *cursor < *askedSince) {
            m_report.faults << QStringLiteral("The server's cursor went back from %1 to %2; "
                                              "everything is asked for again.")
                                   .arg(*askedSince)
                                   .arg(*cursor);
            keep = 0;
        } else if (const auto previous = readPullCursor(m_db)) {
            keep = std::max(keep, *previous);
        }
        m_db.connection().exec(QStringLiteral("INSERT OR REPLACE INTO sync.state (key, value) "
                                              "VALUES ('pull_cursor', ?)"),
                               {QString::number(keep)});
    }

    // This desktop's version of a row the server did not take: listed with
    // the winning version to come.
    void recordLost(const TableDef& table, const QVariant& key)
    {
        const QJsonObject local = readRow(table, table.primaryKey, key);
        if (!local.isEmpty())
            recordConflict(table, plan(table).keyIsText ? 0 : key.toLongLong(),
                           QStringLiteral("overwritten"), local, QJsonObject());
    }

    // Members whose total this page changed: payments recorded on several
    // desktops add up at the server, and the desktop that sees the total
    // reach the year's contribution activates the cover as a payment here
    // would, as a local change that goes up like any other. A total that went
    // past the contribution only now (paid twice, at two desks) is listed for
    // a person with its receipts; nothing is capped or dropped.
    void settlePayments()
    {
        if (m_memberTotals.isEmpty())
            return;
        SqliteStatement st(m_handle, QStringLiteral("SELECT total_paid, annual_contribution, "
                                                    "cover_activated, member_id, "
                                                    "cover_start_date FROM members WHERE id = ?"));
        for (auto it = m_memberTotals.begin(); it != m_memberTotals.end(); ++it) {
            st.reset();
            st.bind(1, it.key());
            if (!st.step())
                continue;
            const double total = st.real(0);
            const double annual = st.real(1);
            const bool activated = st.int64(2) != 0;
            const QString memberId = st.text(3);
            const QVariant coverStart = st.value(4);
            st.reset();
            if (!activated && annual > 0 && total >= annual) {
                m_db.execRaw(QStringLiteral("UPDATE members SET cover_activated = 1, status = "
                                            "'ACTIVE', updated_at = max(?, updated_at + 1, "
                                            "coalesce(synced_at, 0) + 1) WHERE id = ?"),
                             {m_now, it.key()});
                m_db.logAction(QStringLiteral("System"), QStringLiteral("SYNC_ACTIVATE"),
                               QStringLiteral("sync"),
                               QStringLiteral("Cover ACTIVATED for %1: payments recorded on "
                                              "several desktops reached the annual contribution")
                                   .arg(memberId));
                ++m_report.activated;
                m_report.touchedTables.insert(kMembers);
                m_report.touchedTables.insert(QStringLiteral("audit_logs"));
            }
            const double allowed = annual + 1;  // the payment dialog's own tolerance
            if (it.value() && *it.value() <= allowed && total > allowed)
                recordOverpayment(it.key(), coverStart);
        }
    }

    ApplyReport& report() { return m_report; }

private:
    enum class Outcome { stored, skipped, held, conflict };

    void count(const TableDef& table, Outcome outcome, const QJsonObject& row = {})
    {
        switch (outcome) {
        case Outcome::stored:
            ++m_report.stored;
            m_report.touchedTables.insert(table.name);
            if (table.name == kSchemeSettings &&
                row.value(QLatin1String("key")).toString() == QLatin1String(kSchemeConfigKey))
                m_report.schemeConfigStored = true;
            if (m_openClashes && row.contains(QLatin1String("id")))
                settledElsewhere(table, row.value(QLatin1String("id")).toInteger(), row);
            break;
        case Outcome::skipped:
            ++m_report.skipped;
            break;
        case Outcome::held:
            ++m_report.waiting;
            break;
        case Outcome::conflict:
            ++m_report.conflicts;
            break;
        }
    }

    // A clash listed here was settled on another desktop when the row comes
    // again and now fits: its new number reached this desktop too. A version
    // of this desktop's that lost at the server gets the winning one beside it.
    void settledElsewhere(const TableDef& table, qint64 id, const QJsonObject& row)
    {
        m_db.connection().exec(
            QStringLiteral("UPDATE sync.conflicts SET resolved_at = ?, resolution = "
                           "'settled_elsewhere' WHERE table_name = ? AND row_id = ? AND kind = "
                           "'number_clash' AND resolved_at IS NULL"),
            {m_now, table.name, id});
        m_db.connection().exec(
            QStringLiteral("UPDATE sync.conflicts SET remote_row = ? WHERE table_name = ? AND "
                           "row_id = ? AND kind = 'overwritten' AND remote_row IS NULL AND "
                           "resolved_at IS NULL"),
            {compactText(row), table.name, id});
    }

    // A row that fails in SQL is skipped; a failure that ended the transaction
    // itself (a full disk, say) ends the whole apply.
    template <typename F> Outcome guarded(F apply)
    {
        try {
            if constexpr (std::is_same_v<decltype(apply()), bool>)
                return apply() ? Outcome::stored : Outcome::skipped;
            else
                return apply();
        } catch (const std::exception&) {
            if (sqlite3_get_autocommit(m_handle))
                throw;
            return Outcome::skipped;
        }
    }

    template <typename MakeSql>
    SqliteStatement& statement(const TableDef& table, Op op, quint64 mask, MakeSql makeSql)
    {
        const StatementKey key{plan(table).position, op, mask};
        auto found = m_statements.find(key);
        if (found == m_statements.end())
            found =
                m_statements.emplace(key, std::make_shared<SqliteStatement>(m_handle, makeSql()));
        SqliteStatement& st = **found;
        st.reset();
        return st;
    }

    // What applying a row of one table needs to know of it, worked out once
    // per table instead of once per row.
    struct TablePlan {
        qint64 position = 0;  // in the travelling order; keys the statements
        int keyIndex = -1;    // "id", or "key" for scheme_settings
        bool keyIsText = false;
        int syncedIndex = -1;
        int updatedIndex = -1;
        int totalPaidIndex = -1;
        qsizetype maxText = kMaxPulledTextLength;
        QList<std::pair<int, const TableDef*>> parents;  // reference column, parent table
    };

    const TablePlan& plan(const TableDef& table)
    {
        if (m_lastPlanTable == &table)
            return *m_lastPlan;
        auto found = m_plans.find(&table);
        if (found == m_plans.end()) {
            TablePlan p;
            p.position = syncTables().indexOf(table.name);
            p.keyIndex = table.indexOf(table.primaryKey);
            p.keyIsText = table.primaryKey != QLatin1String("id");
            p.syncedIndex = table.indexOf(kSyncedAt);
            p.updatedIndex = table.indexOf(kUpdatedAt);
            if (table.name == kMembers)
                p.totalPaidIndex = table.indexOf(kTotalPaid);
            if (table.name == kSchemeSettings)
                p.maxText = kMaxPulledSettingLength;
            static const QHash<QString, QList<std::pair<QString, QString>>> refs = {
                {QStringLiteral("dependants"),
                 {{QStringLiteral("member_id"), QStringLiteral("members")}}},
                {QStringLiteral("contributions"),
                 {{QStringLiteral("member_id"), QStringLiteral("members")}}},
                // Not claims.dependant_id: a dependant can be deleted (and
                // older versions rewrote every dependant on each edit), so a
                // claim waiting for one might wait for ever. Members and
                // facilities are never deleted, so they always come.
                {QStringLiteral("claims"),
                 {{QStringLiteral("member_id"), QStringLiteral("members")},
                  {QStringLiteral("facility_id"), QStringLiteral("facilities")}}}};
            for (const auto& [column, parent] : refs.value(table.name)) {
                const int index = table.indexOf(column);
                if (index >= 0)
                    p.parents.append({index, findTable(parent)});
            }
            found = m_plans.emplace(&table, std::move(p)).first;
        }
        m_lastPlanTable = &table;
        m_lastPlan = &found->second;
        return found->second;
    }

    static quint64 maskOf(const std::vector<std::optional<QVariant>>& cells)
    {
        quint64 mask = 0;
        for (size_t i = 0; i < cells.size(); ++i) {
            if (cells[i])
                mask |= quint64(1) << i;
        }
        return mask;
    }

    Outcome applyRow(const TableDef& table, const QJsonObject& row)
    {
        const TablePlan& p = plan(table);
        std::vector<std::optional<QVariant>>& cells = m_cells;
        cells.assign(size_t(table.columns.size()), std::nullopt);
        // Column names come from the schema only; a pulled key never reaches
        // SQL. Each schema column is looked up in the row (a search without
        // copying the row's keys), and a row holding any key beyond them is
        // skipped as unknown.
        qsizetype matched = 0;
        for (qsizetype index = 0; index < table.columns.size(); ++index) {
            const auto found = row.constFind(table.columns[index].name);
            if (found == row.constEnd())
                continue;
            ++matched;
            if (index == p.syncedIndex)
                continue;  // set below
            auto value = storedValue(table.columns[index], found.value(), p.maxText);
            if (!value)
                return Outcome::skipped;
            cells[size_t(index)] = std::move(*value);
        }
        if (matched != row.size())
            return Outcome::skipped;
        if (p.keyIndex < 0 || !cells[size_t(p.keyIndex)] || cells[size_t(p.keyIndex)]->isNull() ||
            (p.keyIsText && cells[size_t(p.keyIndex)]->toString().isEmpty()))
            return Outcome::skipped;
        // Never below the row's own time: a row from a desktop whose clock runs
        // ahead would otherwise look changed here and go straight back up.
        const auto& pulledAt = cells[size_t(p.updatedIndex)];
        cells[size_t(p.syncedIndex)] =
            QVariant(pulledAt && pulledAt->typeId() == QMetaType::LongLong
                         ? std::max(m_now, pulledAt->toLongLong())
                         : m_now);
        const QVariant key = *cells[size_t(p.keyIndex)];
        const qint64 id = p.keyIsText ? 0 : key.toLongLong();

        if (!p.keyIsText && !m_tombstoned.isEmpty() && m_tombstoned.value(table.name).contains(id))
            return Outcome::skipped;  // deleted here or elsewhere; a delete is final
        if (!p.parents.isEmpty() && missingParent(p, cells)) {
            hold(table, id, row);
            return Outcome::held;
        }

        // Most pulled rows are new here: the insert stores them without a
        // look-up. It is ignored when the key exists (or a rule refuses the
        // row), and only then is the local row read.
        if (insertRow(table, cells, maskOf(cells))) {
            if (!p.keyIsText)
                noteOwnBlock(id);
            if (p.totalPaidIndex >= 0 && m_settlePayments && mayNeedActivation(table, cells))
                m_memberTotals.insert(id, std::nullopt);
            return Outcome::stored;
        }
        SqliteStatement& lookup = statement(table, Op::lookup, 0, [&] {
            return QStringLiteral("SELECT updated_at, synced_at FROM %1 WHERE %2 = ?")
                .arg(quoteIdentifier(table.name), quoteIdentifier(table.primaryKey));
        });
        lookup.bind(1, key);
        const bool exists = lookup.step();
        const QVariant local = exists ? lookup.value(0) : QVariant();
        const QVariant localSynced = exists ? lookup.value(1) : QVariant();
        lookup.reset();
        if (!exists)  // refused by a uniqueness, not-null or check rule
            return clashOrSkip(table, id, row, cells);
        const bool acknowledged = !localSynced.isNull();
        const bool pending =
            !acknowledged || (!local.isNull() && local.toLongLong() > localSynced.toLongLong());
        if (pending && acknowledged) {
            // Changed here since the server's acknowledgement, column by
            // column (unless changed before columns were recorded).
            const QString keyText = key.toString();
            const QStringList mine = changedColumns(m_db, table.name, keyText);
            const double added = p.totalPaidIndex >= 0
                                     ? pendingIncrement(m_db, table.name, keyText, kTotalPaid)
                                     : 0.0;
            if (!mine.contains(QLatin1String(kEveryColumn)))
                return mergeRow(table, row, cells, key, local, mine, added);
        }
        const auto& pulled = cells[size_t(p.updatedIndex)];
        if (!local.isNull() && pulled && !pulled->isNull() &&
            pulled->toLongLong() < local.toLongLong())
            return Outcome::skipped;  // the local row is newer; it goes up and wins there
        if (!pending) {
            noteMember(table, id);
            if (updateRow(table, cells, key))
                return Outcome::stored;
            return clashOrSkip(table, id, row, cells);
        }
        // Never acknowledged (or changed before columns were recorded): the
        // pulled row wins, as last-write-wins has it, and a local version
        // that differs is kept on the conflict list. Both or neither.
        auto whole = m_db.transaction();
        const QJsonObject localRow = readRow(table, table.primaryKey, key);
        if (differs(localRow, row))
            recordConflict(table, id, QStringLiteral("overwritten"), localRow, row);
        noteMember(table, id);
        if (updateRow(table, cells, key)) {
            whole->commit();
            return Outcome::stored;
        }
        whole.reset();
        return clashOrSkip(table, id, row, cells);
    }

    // A pulled row for a row changed here: the columns changed here stay (they
    // go up with the next push and the server decides between the two), every
    // other column takes the pulled value, and the row stays waiting. Payments
    // made here and not yet sent are added to the pulled total.
    Outcome mergeRow(const TableDef& table, const QJsonObject& row,
                     std::vector<std::optional<QVariant>>& cells, const QVariant& key,
                     const QVariant& localUpdated, const QStringList& mine, double added)
    {
        const TablePlan& p = plan(table);
        for (const QString& column : mine) {
            const int index = table.indexOf(column);
            if (index >= 0 && index != p.keyIndex)
                cells[size_t(index)].reset();
        }
        cells[size_t(p.syncedIndex)].reset();
        auto& updated = cells[size_t(p.updatedIndex)];
        if (updated && !updated->isNull() && !localUpdated.isNull())
            updated = QVariant(std::max(updated->toLongLong(), localUpdated.toLongLong()));
        else
            updated.reset();
        if (p.totalPaidIndex >= 0 && cells[size_t(p.totalPaidIndex)] && added != 0.0)
            cells[size_t(p.totalPaidIndex)] =
                QVariant(cells[size_t(p.totalPaidIndex)]->toDouble() + added);
        const qint64 id = p.keyIsText ? 0 : key.toLongLong();
        noteMember(table, id);
        if (updateRow(table, cells, key))
            return Outcome::stored;
        return clashOrSkip(table, id, row, cells);
    }

    // A member new here whose payments reach the year's contribution while
    // its cover is not active: paid at several desks, none of which saw the
    // whole. Most new members are not, and are not looked at again.
    static bool mayNeedActivation(const TableDef& table,
                                  const std::vector<std::optional<QVariant>>& cells)
    {
        const auto cell = [&](const char* column) {
            const auto& c = cells[size_t(table.indexOf(QLatin1String(column)))];
            return c ? *c : QVariant();
        };
        return cell("cover_activated").toLongLong() == 0 &&
               cell("total_paid").toDouble() >= cell("annual_contribution").toDouble();
    }

    // Notes a member's total before the pull changes it.
    void noteMember(const TableDef& table, qint64 id)
    {
        if (!m_settlePayments || table.name != kMembers || m_memberTotals.contains(id))
            return;
        SqliteStatement& st = statement(table, Op::total, 0, [] {
            return QStringLiteral("SELECT total_paid FROM members WHERE id = ?");
        });
        st.bind(1, id);
        m_memberTotals.insert(id, st.step() ? std::optional<double>(st.real(0)) : std::nullopt);
        st.reset();
    }

    void recordOverpayment(qint64 id, const QVariant& coverStart)
    {
        const bool listed =
            !m_db.scalar(QStringLiteral("SELECT 1 FROM sync.conflicts WHERE table_name = 'members' "
                                       "AND row_id = ? AND kind = 'overpayment' AND resolved_at "
                                       "IS NULL"),
                        {id})
                .isNull();
        if (listed)
            return;
        QJsonObject member = readRow(*findTable(kMembers), QStringLiteral("id"), id);
        QJsonArray receipts;
        SqliteStatement st(m_handle,
                           QStringLiteral("SELECT receipt_number, amount, recorded_by, paid_at "
                                          "FROM contributions WHERE member_id = ? AND cover_from "
                                          "IS ? ORDER BY paid_at, id"));
        st.bindAll({id, coverStart});
        while (st.step())
            receipts.append(QJsonObject{{QStringLiteral("receipt_number"), st.text(0)},
                                        {QStringLiteral("amount"), st.real(1)},
                                        {QStringLiteral("recorded_by"), st.text(2)},
                                        {QStringLiteral("paid_at"), st.int64(3)}});
        member.insert(QStringLiteral("receipts"), receipts);
        recordConflict(*findTable(kMembers), id, QStringLiteral("overpayment"), member,
                       QJsonObject());
        ++m_report.conflicts;
    }

    // A pulled row the table refused: when a local row holds its business
    // number it is a clash for a person to settle (neither number is changed
    // silently, one may be printed on a receipt); otherwise it is skipped.
    Outcome clashOrSkip(const TableDef& table, qint64 id, const QJsonObject& row,
                        const std::vector<std::optional<QVariant>>& cells)
    {
        const QString column = businessNumberOf(table.name).column;
        const int index = column.isEmpty() ? -1 : table.indexOf(column);
        if (index < 0 || !cells[size_t(index)] || cells[size_t(index)]->isNull())
            return Outcome::skipped;
        const QJsonObject local = readRow(table, column, *cells[size_t(index)]);
        if (local.isEmpty() || local.value(QLatin1String("id")).toInteger() == id)
            return Outcome::skipped;
        recordConflict(table, id, QStringLiteral("number_clash"), local, row);
        return Outcome::conflict;
    }

    // Whether a pulled child refers to a parent that is not here yet.
    bool missingParent(const TablePlan& tablePlan,
                       const std::vector<std::optional<QVariant>>& cells)
    {
        for (const auto& link : tablePlan.parents) {
            // Not a structured binding: clang before 16 cannot capture one in the lambda.
            const int index = link.first;
            const TableDef* parent = link.second;
            if (!cells[size_t(index)] || cells[size_t(index)]->isNull())
                continue;
            SqliteStatement& st = statement(*parent, Op::exists, 0, [&] {
                return QStringLiteral("SELECT 1 FROM %1 WHERE id = ?")
                    .arg(quoteIdentifier(parent->name));
            });
            st.bind(1, *cells[size_t(index)]);
            const bool here = st.step();
            st.reset();
            if (!here)
                return true;
        }
        return false;
    }

    void hold(const TableDef& table, qint64 id, const QJsonObject& row)
    {
        m_db.connection().exec(
            QStringLiteral("INSERT OR REPLACE INTO sync.waiting_rows "
                           "(table_name, row_id, body) VALUES (?, ?, ?)"),
            {table.name, id, compactText(row)});
    }

    void deleteByTombstone(const TableDef& table, qint64 id, qint64 deletedAt)
    {
        const QJsonObject local = readRow(table, QStringLiteral("id"), id);
        if (!local.isEmpty()) {
            const QJsonValue updated = local.value(kUpdatedAt);
            const QJsonValue synced = local.value(kSyncedAt);
            if (synced.isNull() || updated.toInteger() > synced.toInteger())
                recordConflict(table, id, QStringLiteral("deleted"), local, QJsonObject());
            m_db.connection().exec(
                QStringLiteral("DELETE FROM %1 WHERE id = ?").arg(quoteIdentifier(table.name)),
                {id});
            ++m_report.deleted;
            m_report.touchedTables.insert(table.name);
        }
        m_db.connection().exec(
            QStringLiteral(
                "INSERT OR REPLACE INTO sync.tombstones (table_name, row_id, deleted_at, "
                "synced_at) VALUES (?, ?, ?, ?)"),
            {table.name, id, deletedAt, m_now});
        m_db.connection().exec(
            QStringLiteral("DELETE FROM sync.waiting_rows WHERE table_name = ? AND row_id = ?"),
            {table.name, id});
        m_tombstoned[table.name].insert(id);
    }

    // The local row whose `column` holds `value`, in the wire row form; empty when none.
    QJsonObject readRow(const TableDef& table, const QString& column, const QVariant& value)
    {
        QStringList quoted;
        for (const ColumnDef& c : table.columns)
            quoted << quoteIdentifier(c.name);
        SqliteStatement st(m_handle,
                           QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ? LIMIT 1")
                               .arg(quoted.join(QLatin1Char(',')), quoteIdentifier(table.name),
                                    quoteIdentifier(column)));
        st.bind(1, value);
        QJsonObject row;
        if (!st.step())
            return row;
        for (qsizetype i = 0; i < table.columns.size(); ++i)
            row.insert(table.columns[i].name, QJsonValue::fromVariant(st.value(int(i))));
        return row;
    }

    void recordConflict(const TableDef& table, qint64 id, const QString& kind,
                        const QJsonObject& local, const QJsonObject& remote)
    {
        const QVariant localText = local.isEmpty() ? QVariant() : QVariant(compactText(local));
        const QVariant remoteText = remote.isEmpty() ? QVariant() : QVariant(compactText(remote));
        // The same clash pulled twice (the server re-sends an overlap) is listed once.
        const bool listed =
            m_db.connection()
                .scalar(
                    QStringLiteral("SELECT COUNT(*) FROM sync.conflicts WHERE table_name = ? AND "
                                   "row_id = ? AND kind = ? AND resolved_at IS NULL AND "
                                   "local_row IS ? AND remote_row IS ?"),
                    {table.name, id, kind, localText, remoteText})
                .toLongLong() > 0;
        if (!listed)
            m_db.connection().exec(
                QStringLiteral("INSERT INTO sync.conflicts (table_name, row_id, kind, local_row, "
                               "remote_row, detected_at) VALUES (?, ?, ?, ?, ?, ?)"),
                {table.name, id, kind, localText, remoteText, m_now});
        m_report.touchedTables.insert(QStringLiteral("sync_conflicts"));
    }

    // A pulled row numbered in this desktop's own block was not made here:
    // another desktop holds the same device number. Reported once.
    void noteOwnBlock(qint64 id)
    {
        if (m_ownNumber > 0 && id / kIdBlockSize == m_ownNumber && !m_ownBlockReported) {
            m_ownBlockReported = true;
            m_report.faults << QStringLiteral(
                "The server sent rows numbered as this desktop's own; another desktop may "
                "be using the same device number.");
        }
    }

    bool insertRow(const TableDef& table, const std::vector<std::optional<QVariant>>& cells,
                   quint64 mask)
    {
        SqliteStatement& st = statement(table, Op::insert, mask, [&] {
            QStringList names, marks;
            for (size_t i = 0; i < cells.size(); ++i) {
                if (cells[i]) {
                    names << quoteIdentifier(table.columns[qsizetype(i)].name);
                    marks << QStringLiteral("?");
                }
            }
            return QStringLiteral("INSERT OR IGNORE INTO %1 (%2) VALUES (%3)")
                .arg(quoteIdentifier(table.name), names.join(QLatin1Char(',')),
                     marks.join(QLatin1Char(',')));
        });
        int bindIndex = 1;
        for (const auto& slot : cells) {
            if (slot)
                st.bind(bindIndex++, *slot);
        }
        st.step();
        // A row that breaks a uniqueness or check rule is not stored.
        return sqlite3_changes(m_handle) > 0;
    }

    bool updateRow(const TableDef& table, const std::vector<std::optional<QVariant>>& cells,
                   const QVariant& key)
    {
        const int keyIndex = plan(table).keyIndex;
        SqliteStatement& st = statement(table, Op::update, maskOf(cells), [&] {
            QStringList sets;
            for (size_t i = 0; i < cells.size(); ++i) {
                if (cells[i] && int(i) != keyIndex)
                    sets << quoteIdentifier(table.columns[qsizetype(i)].name) +
                                QStringLiteral(" = ?");
            }
            return QStringLiteral("UPDATE OR IGNORE %1 SET %2 WHERE %3 = ?")
                .arg(quoteIdentifier(table.name), sets.join(QLatin1Char(',')),
                     quoteIdentifier(table.primaryKey));
        });
        int bindIndex = 1;
        for (size_t i = 0; i < cells.size(); ++i) {
            if (cells[i] && int(i) != keyIndex)
                st.bind(bindIndex++, *cells[i]);
        }
        st.bind(bindIndex, key);
        st.step();
        return sqlite3_changes(m_handle) > 0;
    }

    AppDatabase& m_db;
    sqlite3* m_handle;
    qint64 m_now;
    QHash<StatementKey, std::shared_ptr<SqliteStatement>> m_statements;
    std::vector<std::optional<QVariant>> m_cells;  // one row's values, reused
    QHash<QString, QSet<qint64>> m_tombstoned;
    // Node-based, so a plan stays where it is while others are added.
    std::unordered_map<const TableDef*, TablePlan> m_plans;
    const TableDef* m_lastPlanTable = nullptr;
    const TablePlan* m_lastPlan = nullptr;
    // Members whose rows this page wrote, with their total before (none: new here).
    QHash<qint64, std::optional<double>> m_memberTotals;
    bool m_settlePayments;
    qint64 m_ownNumber = 0;
    bool m_openClashes = false;
    bool m_ownBlockReported = false;
    ApplyReport m_report;
};

}  // namespace

void recordLostVersions(AppDatabase& db, const SyncedKeys& lost)
{
    auto transaction = db.transaction();
    PullApplier recorder(db);
    for (const auto& [table, keys] : lost) {
        const TableDef* def = findTable(table);
        if (!def || !syncTables().contains(table))
            continue;
        for (const QVariant& key : keys)
            recorder.recordLost(*def, key);
    }
    transaction->commit();
}

ApplyReport applyPulledRecords(AppDatabase& db, const QJsonObject& records)
{
    PulledPage page;
    page.records = records;
    return applyPulledPage(db, page);
}

ApplyReport applyPulledPage(AppDatabase& db, const PulledPage& page)
{
    const QJsonObject& records = page.records;
    // The shape is checked whole before anything is written.
    for (auto it = records.begin(); it != records.end(); ++it) {
        if (!it.value().isArray())
            throw AppError(QStringLiteral("Unexpected reply: the rows of %1 are not a list")
                               .arg(it.key().left(100)));
        for (const QJsonValue& row : it.value().toArray()) {
            if (!row.isObject())
                throw AppError(QStringLiteral("Unexpected reply: a row of %1 is not an object")
                                   .arg(it.key().left(100)));
        }
    }
    auto transaction = db.transaction();
    PullApplier applier(db, page.settlePayments, page.fullDownload);
    {
        // The server's rows are not this desktop's changes.
        ApplyingServerRows applying(db.connection());
        applier.applyTombstones(page.tombstones);
        for (const QString& name : syncTables()) {
            const auto rows = records.constFind(name);
            if (rows == records.constEnd())
                continue;
            applier.applyTable(*findTable(name), rows->toArray());
        }
        // Tables this desktop does not keep, or that never travel, are skipped.
        for (auto it = records.begin(); it != records.end(); ++it) {
            if (!syncTables().contains(it.key()))
                applier.report().skipped += int(it.value().toArray().size());
        }
        applier.applyWaitingRows();
        applier.applyLostVersions(page.lostVersions);
        applier.storeCursor(page.cursor, page.askedSince);
    }
    applier.settlePayments();
    transaction->commit();
    ApplyReport report = std::move(applier.report());
    for (const QString& table : report.touchedTables)
        db.markChanged(table);
    return report;
}

ApplyReport restoreFromSync(AppDatabase& db, const QJsonObject& records)
{
    return applyPulledRecords(db, records);
}

}  // namespace kavu
