#include "core/sync/sync_queries.h"

#include "core/app_error.h"
#include "core/database/app_database.h"
#include "core/database/records.h"
#include "core/database/sqlite.h"
#include "core/database/sync_bookkeeping.h"
#include "core/scheme_config/scheme_config.h"
#include "core/sync/sync_conflicts.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QLocale>
#include <QSettings>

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

QString waitingCondition()
{
    return QStringLiteral(" WHERE synced_at IS NULL OR updated_at > synced_at");
}

// ---- compact JSON in a fixed key order ----------------------------------------------

void appendJsonString(QByteArray& out, const QString& text)
{
    out += '"';
    const QByteArray utf8 = text.toUtf8();
    for (const char c : utf8) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                out += "\\u00";
                out += QByteArray::number(static_cast<unsigned char>(c), 16).rightJustified(2, '0');
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

void appendJsonValue(QByteArray& out, const QVariant& value)
{
    if (value.isNull()) {
        out += "null";
        return;
    }
    switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::ULongLong:
    case QMetaType::UInt:
        out += QByteArray::number(value.toLongLong());
        return;
    case QMetaType::Double: {
        const double d = value.toDouble();
        // JSON has no way to write infinity or NaN.
        out += std::isfinite(d) ? QByteArray::number(d, 'g', QLocale::FloatingPointShortest)
                                : QByteArray("null");
        return;
    }
    case QMetaType::QByteArray:
        appendJsonString(out, QString::fromLatin1(value.toByteArray().toBase64()));
        return;
    default:
        appendJsonString(out, value.toString());
    }
}

// ---- pulled values --------------------------------------------------------------------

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

// Applies one pull or restore inside the caller's transaction. Statements are
// prepared once per table and column set and reused for every row.
class PullApplier {
public:
    explicit PullApplier(AppDatabase& db)
        : m_db(db), m_handle(db.connection().handle()), m_now(db.now().toSecsSinceEpoch())
    {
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
            count(table,
                  table.name == kSchemeSettings ? guarded([&] { return applySetting(object); })
                                                : guarded([&] { return applyRow(table, object); }),
                  object);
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
            {QString::fromUtf8(QJsonDocument(row).toJson(QJsonDocument::Compact)), table.name, id});
    }

    // Deletes made on other desktops. A row deleted here stays deleted: the
    // tombstone is kept (marked as already sent) so a later pull or restore
    // of an older version does not bring it back.
    void applyTombstones(const QJsonObject& tombstones)
    {
        for (const QString& name : syncTables()) {
            const QJsonArray list = tombstones.value(name).toArray();
            if (name == kSchemeSettings || list.isEmpty())
                continue;
            const TableDef& table = *findTable(name);
            for (const QJsonValue& entry : list) {
                const QJsonObject t = entry.toObject();
                const QVariant id = t.value(QLatin1String("id")).toVariant();
                const QVariant at = t.value(QLatin1String("deleted_at")).toVariant();
                if (id.typeId() != QMetaType::LongLong) {
                    ++m_report.skipped;
                    continue;
                }
                guarded([&] {
                    deleteByTombstone(table, id.toLongLong(),
                                      at.typeId() == QMetaType::LongLong ? at.toLongLong() : m_now);
                    return true;
                });
            }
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

    // Keeps the server's cursor with the rows it covers. One that goes back
    // (a server restored from an older copy) is reported, and the next pull
    // asks for everything: rows numbered again below the old cursor were never
    // sent, and applying a row twice changes nothing.
    void storeCursor(std::optional<qint64> cursor)
    {
        if (!cursor)
            return;
        const auto previous = readPullCursor(m_db);
        if (previous && *cursor < *previous) {
            m_report.faults << QStringLiteral("The server's cursor went back from %1 to %2; "
                                              "everything is asked for again.")
                                   .arg(*previous)
                                   .arg(*cursor);
            cursor = 0;
        }
        m_db.connection().exec(QStringLiteral("INSERT OR REPLACE INTO sync.state (key, value) "
                                              "VALUES ('pull_cursor', ?)"),
                               {QString::number(*cursor)});
    }

    // This desktop's version of a row the server did not take: listed with
    // the winning version to come.
    void recordLost(const TableDef& table, qint64 id)
    {
        const QJsonObject local = readRow(table, QStringLiteral("id"), id);
        if (!local.isEmpty())
            recordConflict(table, id, QStringLiteral("overwritten"), local, QJsonObject());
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

    // Statements are keyed by table, operation and the set of columns given,
    // so a page whose rows all carry the same columns prepares three statements.
    enum class Op : quint64 { lookup = 0, insert = 1, update = 2, exists = 3 };
    template <typename MakeSql>
    SqliteStatement& statement(const TableDef& table, Op op, quint64 mask, MakeSql makeSql)
    {
        const quint64 key = (quint64(plan(table).position) << 40) | (quint64(op) << 32) | mask;
        auto found = m_statements.find(key);
        if (found == m_statements.end())
            found =
                m_statements.emplace(key, std::make_shared<SqliteStatement>(m_handle, makeSql()));
        SqliteStatement& st = **found;
        st.reset();
        return st;
    }

    bool applySetting(const QJsonObject& row)
    {
        const TableDef& table = SchemeSetting::table();
        for (auto it = row.begin(); it != row.end(); ++it) {
            if (table.indexOf(it.key()) < 0)
                return false;
        }
        const QJsonValue key = row.value(QLatin1String("key"));
        const QJsonValue value = row.value(QLatin1String("value"));
        if (!key.isString() || !value.isString() || key.toString().isEmpty() ||
            key.toString().size() > kMaxPulledTextLength ||
            value.toString().size() > kMaxPulledSettingLength)
            return false;
        // The pulled value always wins; the store stamps it as a local change,
        // so it goes back to the server with the next push.
        saveSchemeConfig(m_db, key.toString(), value.toString());
        if (key.toString() == QLatin1String(kSchemeConfigKey))
            m_report.schemeConfigStored = true;
        return true;
    }

    // What applying a row of one table needs to know of it, worked out once
    // per table instead of once per row.
    struct TablePlan {
        qint64 position = 0;  // in the travelling order; keys the statements
        int idIndex = -1;
        int syncedIndex = -1;
        int updatedIndex = -1;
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
            p.idIndex = table.indexOf(QStringLiteral("id"));
            p.syncedIndex = table.indexOf(kSyncedAt);
            p.updatedIndex = table.indexOf(kUpdatedAt);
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

    Outcome applyRow(const TableDef& table, const QJsonObject& row)
    {
        const TablePlan& tablePlan = plan(table);
        const int idIndex = tablePlan.idIndex;
        const int syncedIndex = tablePlan.syncedIndex;
        const int updatedIndex = tablePlan.updatedIndex;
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
            if (index == syncedIndex)
                continue;  // set below
            auto value = storedValue(table.columns[index], found.value(), kMaxPulledTextLength);
            if (!value)
                return Outcome::skipped;
            cells[size_t(index)] = std::move(*value);
        }
        if (matched != row.size())
            return Outcome::skipped;
        if (idIndex < 0 || !cells[size_t(idIndex)])
            return Outcome::skipped;
        // Never below the row's own time: a row from a desktop whose clock runs
        // ahead would otherwise look changed here and go straight back up.
        const auto& pulledAt = cells[size_t(updatedIndex)];
        cells[size_t(syncedIndex)] = QVariant(pulledAt && pulledAt->typeId() == QMetaType::LongLong
                                                  ? std::max(m_now, pulledAt->toLongLong())
                                                  : m_now);
        const qint64 id = cells[size_t(idIndex)]->toLongLong();

        quint64 mask = 0;
        for (size_t i = 0; i < cells.size(); ++i) {
            if (cells[i])
                mask |= quint64(1) << i;
        }

        if (!m_tombstoned.isEmpty() && m_tombstoned.value(table.name).contains(id))
            return Outcome::skipped;  // deleted here or elsewhere; a delete is final
        if (!tablePlan.parents.isEmpty() && missingParent(tablePlan, cells)) {
            hold(table, id, row);
            return Outcome::held;
        }

        // Most pulled rows are new here: the insert stores them without a
        // look-up. It is ignored when the id exists (or a rule refuses the row),
        // and only then is the local row read.
        if (insertRow(table, cells, mask)) {
            noteOwnBlock(id);
            return Outcome::stored;
        }
        SqliteStatement& lookup = statement(table, Op::lookup, 0, [&] {
            return QStringLiteral("SELECT updated_at, synced_at FROM %1 WHERE id = ?")
                .arg(quoteIdentifier(table.name));
        });
        lookup.bind(1, id);
        const bool exists = lookup.step();
        const QVariant local = exists ? lookup.value(0) : QVariant();
        const QVariant localSynced = exists ? lookup.value(1) : QVariant();
        lookup.reset();
        if (!exists)  // refused by a uniqueness, not-null or check rule
            return clashOrSkip(table, id, row, cells);
        const auto& pulled = cells[size_t(updatedIndex)];
        if (!local.isNull() && pulled && !pulled->isNull() &&
            pulled->toLongLong() < local.toLongLong())
            return Outcome::skipped;  // the local row is newer; it goes up and wins there
        // The pulled row wins (later, or equal, as last-write-wins has it). A
        // local version with changes not yet sent is kept on the conflict list.
        const bool unsent = localSynced.isNull() ||
                            (!local.isNull() && local.toLongLong() > localSynced.toLongLong());
        QJsonObject localRow;
        if (unsent) {
            localRow = readRow(table, QStringLiteral("id"), id);
            if (differs(localRow, row))
                recordConflict(table, id, QStringLiteral("overwritten"), localRow, row);
        }
        if (updateRow(table, cells, mask, idIndex, id))
            return Outcome::stored;
        return clashOrSkip(table, id, row, cells);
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

    // The parent a pulled child refers to that is not here yet, if any.
    // Whether a pulled child refers to a parent that is not here yet.
    bool missingParent(const TablePlan& tablePlan,
                       const std::vector<std::optional<QVariant>>& cells)
    {
        for (const auto& [index, parent] : tablePlan.parents) {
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
            {table.name, id, QString::fromUtf8(QJsonDocument(row).toJson(QJsonDocument::Compact))});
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

    // Whether two versions of a row differ in anything but their sync stamp.
    static bool differs(const QJsonObject& local, const QJsonObject& pulled)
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

    void recordConflict(const TableDef& table, qint64 id, const QString& kind,
                        const QJsonObject& local, const QJsonObject& remote)
    {
        const QVariant localText =
            local.isEmpty()
                ? QVariant()
                : QVariant(QString::fromUtf8(QJsonDocument(local).toJson(QJsonDocument::Compact)));
        const QVariant remoteText =
            remote.isEmpty()
                ? QVariant()
                : QVariant(QString::fromUtf8(QJsonDocument(remote).toJson(QJsonDocument::Compact)));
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
                   quint64 mask, int idIndex, qint64 id)
    {
        SqliteStatement& st = statement(table, Op::update, mask, [&] {
            QStringList sets;
            for (size_t i = 0; i < cells.size(); ++i) {
                if (cells[i] && int(i) != idIndex)
                    sets << quoteIdentifier(table.columns[qsizetype(i)].name) +
                                QStringLiteral(" = ?");
            }
            return QStringLiteral("UPDATE OR IGNORE %1 SET %2 WHERE id = ?")
                .arg(quoteIdentifier(table.name), sets.join(QLatin1Char(',')));
        });
        int bindIndex = 1;
        for (size_t i = 0; i < cells.size(); ++i) {
            if (cells[i] && int(i) != idIndex)
                st.bind(bindIndex++, *cells[i]);
        }
        st.bind(bindIndex, id);
        st.step();
        return sqlite3_changes(m_handle) > 0;
    }

    AppDatabase& m_db;
    sqlite3* m_handle;
    qint64 m_now;
    QHash<quint64, std::shared_ptr<SqliteStatement>> m_statements;
    std::vector<std::optional<QVariant>> m_cells;  // one row's values, reused
    QHash<QString, QSet<qint64>> m_tombstoned;
    // Node-based, so a plan stays where it is while others are added.
    std::unordered_map<const TableDef*, TablePlan> m_plans;
    const TableDef* m_lastPlanTable = nullptr;
    const TablePlan* m_lastPlan = nullptr;
    qint64 m_ownNumber = 0;
    bool m_openClashes = false;
    bool m_ownBlockReported = false;
    ApplyReport m_report;
};

}  // namespace

const QStringList& syncTables()
{
    static const QStringList tables = {
        QStringLiteral("members"),        QStringLiteral("dependants"),
        QStringLiteral("contributions"),  QStringLiteral("facilities"),
        QStringLiteral("claims"),         QStringLiteral("audit_logs"),
        QStringLiteral("scheme_settings")};
    return tables;
}

int countUnsyncedRecords(AppDatabase& db)
{
    int total = 0;
    for (const char* table : {"members", "contributions", "claims", "facilities", "dependants"}) {
        try {
            total += int(
                db.scalar(QStringLiteral("SELECT COUNT(*) as c FROM %1").arg(QLatin1String(table)) +
                          waitingCondition())
                    .toLongLong());
        } catch (const std::exception&) {
            // One unreadable table must not hide the others' count.
        }
    }
    return total;
}

UnsyncedRecords getUnsyncedRecords(AppDatabase& db, const QString& originDevice)
{
    UnsyncedRecords result;
    for (const QString& name : syncTables()) {
        const TableDef* table = findTable(name);
        SyncTableRows rows;
        rows.table = name;
        QStringList quoted;
        for (const ColumnDef& column : table->columns) {
            rows.columns << column.name;
            quoted << quoteIdentifier(column.name);
        }
        rows.columns << QStringLiteral("origin_device");
        try {
            // The columns named one by one, so the wire form keeps the table's
            // column order whatever order an upgraded file holds them in.
            SqliteStatement st(db.connection().handle(),
                               QStringLiteral("SELECT %1 FROM %2")
                                       .arg(quoted.join(QLatin1Char(',')), quoteIdentifier(name)) +
                                   waitingCondition());
            const int count = int(table->columns.size());
            while (st.step()) {
                QVariantList values;
                values.reserve(count + 1);
                for (int i = 0; i < count; ++i)
                    values.append(st.value(i));
                values.append(originDevice);
                rows.rows.push_back(std::move(values));
            }
        } catch (const std::exception&) {
            continue;  // this table is not sent in this run
        }
        if (!rows.rows.empty())
            result.push_back(std::move(rows));
    }
    return result;
}

std::vector<Tombstone> getUnsyncedTombstones(AppDatabase& db)
{
    std::vector<Tombstone> result;
    SqliteStatement st(db.connection().handle(),
                       QStringLiteral("SELECT table_name, row_id, deleted_at FROM sync.tombstones "
                                      "WHERE synced_at IS NULL ORDER BY table_name, row_id"));
    while (st.step())
        result.push_back({st.text(0), st.int64(1), st.int64(2)});
    return result;
}

SentVersions sentVersionsOf(const UnsyncedRecords& records)
{
    SentVersions sent;
    for (const SyncTableRows& table : records) {
        const qsizetype key = table.columns.indexOf(
            table.table == kSchemeSettings ? QStringLiteral("key") : QStringLiteral("id"));
        const qsizetype updated = table.columns.indexOf(kUpdatedAt);
        if (key < 0 || updated < 0)
            continue;
        auto& versions = sent[table.table];
        for (const QVariantList& row : table.rows)
            versions.insert(row.value(key).toString(), row.value(updated));
    }
    return sent;
}

QByteArray buildPushBody(const QString& deviceId, const UnsyncedRecords& records,
                         const std::vector<Tombstone>& tombstones)
{
    QByteArray out;
    out += "{\"device_id\":";
    appendJsonString(out, deviceId);
    out += ",\"records\":{";
    bool firstTable = true;
    for (const SyncTableRows& table : records) {
        if (!firstTable)
            out += ',';
        firstTable = false;
        appendJsonString(out, table.table);
        out += ":[";
        bool firstRow = true;
        for (const QVariantList& row : table.rows) {
            if (!firstRow)
                out += ',';
            firstRow = false;
            out += '{';
            for (qsizetype i = 0; i < table.columns.size(); ++i) {
                if (i > 0)
                    out += ',';
                appendJsonString(out, table.columns[i]);
                out += ':';
                appendJsonValue(out, row.value(i));
            }
            out += '}';
        }
        out += ']';
    }
    out += '}';
    if (!tombstones.empty()) {
        out += ",\"tombstones\":{";
        QString current;
        for (size_t i = 0; i < tombstones.size(); ++i) {
            const Tombstone& t = tombstones[i];
            if (i == 0 || t.table != current) {
                if (i > 0)
                    out += "],";
                appendJsonString(out, t.table);
                out += ":[";
                current = t.table;
            } else {
                out += ',';
            }
            out += "{\"id\":" + QByteArray::number(t.id) +
                   ",\"deleted_at\":" + QByteArray::number(t.deletedAt) + '}';
        }
        out += "]}";
    }
    out += '}';
    return out;
}

namespace {

SyncedKeys keysFromReply(const QJsonObject& reply, QLatin1String field)
{
    SyncedKeys result;
    const QJsonValue synced = reply.value(field);
    if (synced.isUndefined() || synced.isNull())
        return result;
    if (!synced.isObject())
        throw AppError(QStringLiteral("Unexpected push reply: \"synced\" is not an object"));
    const QJsonObject tables = synced.toObject();
    for (auto it = tables.begin(); it != tables.end(); ++it) {
        if (!it.value().isArray())
            throw AppError(QStringLiteral("Unexpected push reply: \"synced\" of %1 is not a list")
                               .arg(it.key()));
        QVariantList keys;
        for (const QJsonValue& key : it.value().toArray()) {
            const QVariant v = key.toVariant();
            if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::QString)
                keys.append(v);
        }
        result.emplace_back(it.key(), std::move(keys));
    }
    return result;
}

}  // namespace

SyncedKeys syncedFromReply(const QJsonObject& reply)
{
    return keysFromReply(reply, QLatin1String("synced"));
}

SyncedKeys syncedTombstonesFromReply(const QJsonObject& reply)
{
    return keysFromReply(reply, QLatin1String("synced_tombstones"));
}

SyncedKeys lostFromReply(const QJsonObject& reply)
{
    return keysFromReply(reply, QLatin1String("lost"));
}

void recordLostVersions(AppDatabase& db, const SyncedKeys& lost)
{
    auto transaction = db.transaction();
    PullApplier recorder(db);
    for (const auto& [table, keys] : lost) {
        const TableDef* def = findTable(table);
        if (!def || table == kSchemeSettings || !syncTables().contains(table))
            continue;
        for (const QVariant& key : keys) {
            if (key.typeId() == QMetaType::LongLong)
                recorder.recordLost(*def, key.toLongLong());
        }
    }
    transaction->commit();
}

void markAsSynced(AppDatabase& db, const SyncedKeys& synced, const SentVersions& sent)
{
    const qint64 now = db.now().toSecsSinceEpoch();
    for (const auto& [table, keys] : synced) {
        if (keys.isEmpty() || !syncTables().contains(table))
            continue;
        const QHash<QString, QVariant> versions = sent.value(table);
        try {
            auto transaction = db.transaction();
            // `IS` so that a row sent without an updated_at is matched too.
            SqliteStatement st(db.connection().handle(),
                               QStringLiteral("UPDATE %1 SET synced_at = max(?1, coalesce(?2, ?1)) "
                                              "WHERE %2 = ?3 AND updated_at IS ?2")
                                   .arg(quoteIdentifier(table), table == kSchemeSettings
                                                                    ? QStringLiteral("key")
                                                                    : QStringLiteral("id")));
            for (const QVariant& key : keys) {
                const auto version = versions.constFind(key.toString());
                if (version == versions.constEnd())
                    continue;  // not sent by this run: nothing to acknowledge
                st.reset();
                st.bind(1, now);
                st.bind(2, *version);
                st.bind(3, key);
                st.step();
            }
            transaction->commit();
        } catch (const std::exception&) {
            // This table's rows stay waiting and go up again with the next run.
        }
    }
}

void markTombstonesSynced(AppDatabase& db, const SyncedKeys& synced)
{
    const qint64 now = db.now().toSecsSinceEpoch();
    auto transaction = db.transaction();
    SqliteStatement st(db.connection().handle(),
                       QStringLiteral("UPDATE sync.tombstones SET synced_at = ? WHERE table_name = "
                                      "? AND row_id = ?"));
    for (const auto& [table, keys] : synced) {
        for (const QVariant& key : keys) {
            st.reset();
            st.bindAll({now, table, key});
            st.step();
        }
    }
    transaction->commit();
}

PulledPage pulledPageFrom(const QJsonObject& reply)
{
    PulledPage page;
    const QJsonValue records = reply.value(QLatin1String("records"));
    if (!records.isUndefined() && !records.isNull()) {
        if (!records.isObject())
            throw AppError(
                QStringLiteral("Unreadable reply from the server: \"records\" is not an object"));
        page.records = records.toObject();
    }
    const QJsonValue tombstones = reply.value(QLatin1String("tombstones"));
    if (!tombstones.isUndefined() && !tombstones.isNull()) {
        if (!tombstones.isObject())
            throw AppError(QStringLiteral(
                "Unreadable reply from the server: \"tombstones\" is not an object"));
        page.tombstones = tombstones.toObject();
    }
    const QVariant cursor = reply.value(QLatin1String("cursor")).toVariant();
    if (cursor.typeId() == QMetaType::LongLong && cursor.toLongLong() >= 0)
        page.cursor = cursor.toLongLong();
    else if (!cursor.isNull())
        throw AppError(
            QStringLiteral("Unreadable reply from the server: \"cursor\" is not a count"));
    return page;
}

std::optional<qint64> readPullCursor(AppDatabase& db)
{
    bool ok = false;
    const qint64 n =
        db.scalar(QStringLiteral("SELECT value FROM sync.state WHERE key = 'pull_cursor'"))
            .toString()
            .toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

ApplyReport applyPulledRecords(AppDatabase& db, const QJsonObject& records)
{
    return applyPulledPage(db, PulledPage{records, {}, std::nullopt});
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
    PullApplier applier(db);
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
    applier.storeCursor(page.cursor);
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

QString formatWatermark(qint64 microsSinceEpoch)
{
    const qint64 ms =
        microsSinceEpoch >= 0 ? microsSinceEpoch / 1000 : -((-microsSinceEpoch + 999) / 1000);
    const int micros = int(microsSinceEpoch - ms * 1000);
    QString text =
        QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    if (micros != 0)
        text += QStringLiteral("%1").arg(micros, 3, 10, QLatin1Char('0'));
    return text;
}

QString readWatermark(QSettings& preferences)
{
    const QString stored = preferences.value(QLatin1String(kLastPulledAtKey)).toString();
    return stored.isEmpty() ? QString::fromLatin1(kFirstWatermark) : stored;
}

}  // namespace kavu
