#include "core/sync/sync_queries.h"

#include "core/app_error.h"
#include "core/database/app_database.h"
#include "core/database/records.h"
#include "core/database/sqlite.h"
#include "core/scheme_config/scheme_config.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonValue>
#include <QLocale>
#include <QSettings>

#include <sqlite3.h>

#include <cmath>
#include <memory>
#include <optional>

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
    }

    void applyTable(const TableDef& table, const QJsonArray& rows)
    {
        for (const QJsonValue& row : rows) {
            const bool stored = table.name == kSchemeSettings
                                    ? guarded([&] { return applySetting(row.toObject()); })
                                    : guarded([&] { return applyRow(table, row.toObject()); });
            if (stored) {
                ++m_report.stored;
                m_report.touchedTables.insert(table.name);
            } else {
                ++m_report.skipped;
            }
        }
    }

    ApplyReport& report() { return m_report; }

private:
    // A row that fails in SQL is skipped; a failure that ended the transaction
    // itself (a full disk, say) ends the whole apply.
    template <typename F> bool guarded(F apply)
    {
        try {
            return apply();
        } catch (const std::exception&) {
            if (sqlite3_get_autocommit(m_handle))
                throw;
            return false;
        }
    }

    // Statements are keyed by table, operation and the set of columns given,
    // so a page whose rows all carry the same columns prepares three statements.
    enum class Op : quint64 { lookup = 0, insert = 1, update = 2 };
    template <typename MakeSql>
    SqliteStatement& statement(const TableDef& table, Op op, quint64 mask, MakeSql makeSql)
    {
        const quint64 key =
            (quint64(syncTables().indexOf(table.name)) << 40) | (quint64(op) << 32) | mask;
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

    bool applyRow(const TableDef& table, const QJsonObject& row)
    {
        const int idIndex = table.indexOf(QStringLiteral("id"));
        const int syncedIndex = table.indexOf(kSyncedAt);
        const int updatedIndex = table.indexOf(kUpdatedAt);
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
                return false;
            cells[size_t(index)] = std::move(*value);
        }
        if (matched != row.size())
            return false;
        if (idIndex < 0 || !cells[size_t(idIndex)])
            return false;
        cells[size_t(syncedIndex)] = QVariant(m_now);
        const qint64 id = cells[size_t(idIndex)]->toLongLong();

        quint64 mask = 0;
        for (size_t i = 0; i < cells.size(); ++i) {
            if (cells[i])
                mask |= quint64(1) << i;
        }

        // Most pulled rows are new here: the insert stores them without a
        // look-up. It is ignored when the id exists (or a rule refuses the row),
        // and only then is the local row read.
        if (insertRow(table, cells, mask))
            return true;
        SqliteStatement& lookup = statement(table, Op::lookup, 0, [&] {
            return QStringLiteral("SELECT updated_at FROM %1 WHERE id = ?")
                .arg(quoteIdentifier(table.name));
        });
        lookup.bind(1, id);
        const bool exists = lookup.step();
        const QVariant local = exists ? lookup.value(0) : QVariant();
        lookup.reset();
        if (!exists)
            return false;  // refused by a uniqueness, not-null or check rule
        const auto& pulled = cells[size_t(updatedIndex)];
        if (!local.isNull() && pulled && !pulled->isNull() &&
            pulled->toLongLong() < local.toLongLong())
            return false;  // the local row is newer
        return updateRow(table, cells, mask, idIndex, id);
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

QByteArray buildPushBody(const QString& deviceId, const UnsyncedRecords& records)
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
    out += "}}";
    return out;
}

SyncedKeys syncedFromReply(const QJsonObject& reply)
{
    SyncedKeys result;
    const QJsonValue synced = reply.value(QLatin1String("synced"));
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

void markAsSynced(AppDatabase& db, const SyncedKeys& synced)
{
    const qint64 now = db.now().toSecsSinceEpoch();
    // Within SQLite's limit on bound parameters in one statement.
    constexpr qsizetype kChunk = 10000;
    for (const auto& [table, keys] : synced) {
        if (keys.isEmpty() || !syncTables().contains(table))
            continue;
        try {
            auto transaction = db.transaction();
            if (table == kSchemeSettings) {
                SqliteStatement st(db.connection().handle(),
                                   QStringLiteral("UPDATE scheme_settings SET synced_at = ? "
                                                  "WHERE key = ?"));
                for (const QVariant& key : keys) {
                    st.reset();
                    st.bind(1, now);
                    st.bind(2, key);
                    st.step();
                }
            } else {
                for (qsizetype from = 0; from < keys.size(); from += kChunk) {
                    const QVariantList chunk = keys.mid(from, kChunk);
                    QStringList marks(chunk.size(), QStringLiteral("?"));
                    QVariantList binds{now};
                    binds += chunk;
                    db.execRaw(QStringLiteral("UPDATE %1 SET synced_at = ? WHERE id IN (%2)")
                                   .arg(quoteIdentifier(table), marks.join(QLatin1Char(','))),
                               binds);
                }
            }
            transaction->commit();
        } catch (const std::exception&) {
            // This table's rows stay waiting and go up again with the next run.
        }
    }
}

ApplyReport applyPulledRecords(AppDatabase& db, const QJsonObject& records)
{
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
    int known = 0;
    for (const QString& name : syncTables()) {
        const auto rows = records.constFind(name);
        if (rows == records.constEnd())
            continue;
        ++known;
        applier.applyTable(*findTable(name), rows->toArray());
    }
    // Tables this desktop does not keep, or that never travel, are skipped.
    for (auto it = records.begin(); it != records.end(); ++it) {
        if (!syncTables().contains(it.key()))
            applier.report().skipped += int(it.value().toArray().size());
    }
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
