/*
 * Turns a desktop's waiting rows, deletes and recorded column changes into the push request body,
 * and reads the server's push and pull replies back into plain values, throwing AppError on shapes
 * it cannot use. The body is written byte by byte so that its keys keep table and column order:
 * buildPushBody writes "device_id", "records", "tombstones" and "base", and appendChanges adds
 * "changed" and "increments", with appendJsonString and appendJsonValue writing every row value.
 * rowKeys and sentVersionsOf find each row's key column the same way, "key" for scheme_settings
 * and "id" for any other table. Replies go through parseReplyObject, then keysFromReply's wrappers
 * or pulledPageFrom. The watermark helpers format a microsecond time and read the stored one from
 * settings.
 */
#include "core/sync/sync_wire.h"

#include "core/app_error.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QLocale>
#include <QSettings>

#include <cmath>

namespace kavu {

namespace {

const QString kSchemeSettings = QStringLiteral("scheme_settings");
const QString kUpdatedAt = QStringLiteral("updated_at");

// ---- compact JSON in a fixed key order ----------------------------------------------

void appendJsonString(QByteArray& out, const QString& text)
{
    // Works on UTF-8 bytes: each byte of a multi-byte character is 0x80 or above when read as
    // unsigned, so it passes through untouched, and only quote, backslash and control bytes are
    // escaped.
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
    // Checked before the type switch, so a null integer is written as null, not 0.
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
        // FloatingPointShortest writes the fewest digits that read back to the same double, so 0.1
        // goes out as "0.1".
        const double d = value.toDouble();
        // JSON has no way to write infinity or NaN.
        out += std::isfinite(d) ? QByteArray::number(d, 'g', QLocale::FloatingPointShortest)
                                : QByteArray("null");
        return;
    }
    case QMetaType::QByteArray:
        // Byte arrays travel as base64 text inside a JSON string.
        appendJsonString(out, QString::fromLatin1(value.toByteArray().toBase64()));
        return;
    default:
        // Strings, bools, dates and any other type go out as quoted text from toString, so a bool
        // becomes "true", not true.
        appendJsonString(out, value.toString());
    }
}

// The key of each sent row (its id, or the scheme_settings key) as text.
QStringList rowKeys(const SyncTableRows& table)
{
    QStringList keys;
    // When the key column is missing (index -1), each row gets an empty key, so there is still one
    // key per row in row order.
    const qsizetype key = table.columns.indexOf(table.table == kSchemeSettings
                                                    ? QStringLiteral("key")
                                                    : QStringLiteral("id"));
    for (const QVariantList& row : table.rows)
        keys << (key < 0 ? QString() : row.value(key).toString());
    return keys;
}

// "changed": {table: {key: {"columns": [...], "base": n}}} and
// "increments": {table: {key: {column: {increment key: delta}}}}, for the
// sent rows that carry them.
void appendChanges(QByteArray& out, const UnsyncedRecords& records, const LocalChanges& changes)
{
    // Each section is gathered apart so that its outer key is written only when some table added
    // to it.
    QByteArray changed, increments;
    for (const SyncTableRows& table : records) {
        // Tables with no recorded changes add nothing.
        const auto tableChanges = changes.constFind(table.table);
        if (tableChanges == changes.constEnd())
            continue;
        QByteArray changedRows, incrementRows;
        for (const QString& key : rowKeys(table)) {
            const auto row = tableChanges->constFind(key);
            if (row == tableChanges->constEnd())
                continue;
            // Written even when empty: a row that only took payments changed
            // no column outright, and a row without an entry counts as changed
            // in every column (as one changed before columns were recorded).
            if (!row->everyColumn) {
                // A comma goes before every entry but the first.
                changedRows += changedRows.isEmpty() ? "" : ",";
                appendJsonString(changedRows, key);
                changedRows += ":{\"columns\":[";
                for (qsizetype i = 0; i < row->columns.size(); ++i) {
                    if (i > 0)
                        changedRows += ',';
                    appendJsonString(changedRows, row->columns[i]);
                }
                // For row 7 with changed columns name and note on base 42 this writes
                // "7":{"columns":["name","note"],"base":42}.
                changedRows += "],\"base\":" + QByteArray::number(row->base) + '}';
            }
            if (!row->increments.isEmpty()) {
                incrementRows += incrementRows.isEmpty() ? "" : ",";
                appendJsonString(incrementRows, key);
                incrementRows += ":{";
                bool firstColumn = true;
                // Each column's increments become an object from increment key to delta, nested
                // under the row key and then the column.
                for (auto it = row->increments.begin(); it != row->increments.end(); ++it) {
                    incrementRows += firstColumn ? "" : ",";
                    firstColumn = false;
                    appendJsonString(incrementRows, it.key());
                    incrementRows += ":{";
                    bool first = true;
                    for (const auto& [incrementKey, delta] : it.value()) {
                        incrementRows += first ? "" : ",";
                        first = false;
                        appendJsonString(incrementRows, incrementKey);
                        incrementRows += ':';
                        appendJsonValue(incrementRows, delta);
                    }
                    incrementRows += '}';
                }
                incrementRows += '}';
            }
        }
        // Both sections are wrapped the same way; a table name appears in a section only when that
        // table gave it at least one row.
        for (auto [target, rows] : {std::pair{&changed, &changedRows},
                                    std::pair{&increments, &incrementRows}}) {
            if (rows->isEmpty())
                continue;
            *target += target->isEmpty() ? "" : ",";
            appendJsonString(*target, table.table);
            *target += ":{" + *rows + '}';
        }
    }
    // Each section starts with a comma because it follows the fields buildPushBody already wrote.
    if (!changed.isEmpty())
        out += ",\"changed\":{" + changed + '}';
    if (!increments.isEmpty())
        out += ",\"increments\":{" + increments + '}';
}

SyncedKeys keysFromReply(const QJsonObject& reply, QLatin1String field)
{
    SyncedKeys result;
    const QJsonValue synced = reply.value(field);
    // A reply without the field yields an empty list, not an error.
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
            // An integer JSON number arrives as LongLong; fractional numbers, bools and nested
            // values are dropped without error.
            if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::QString)
                keys.append(v);
        }
        // A table whose keys were all dropped still gets an entry, with an empty list.
        result.emplace_back(it.key(), std::move(keys));
    }
    return result;
}

}  // namespace

SentVersions sentVersionsOf(const UnsyncedRecords& records)
{
    SentVersions sent;
    for (const SyncTableRows& table : records) {
        // Keys are stored as text, matching rowKeys, so an id of 5 and "5" land on the same entry;
        // a later row with the same key replaces the earlier one.
        const qsizetype key = table.columns.indexOf(
            table.table == kSchemeSettings ? QStringLiteral("key") : QStringLiteral("id"));
        const qsizetype updated = table.columns.indexOf(kUpdatedAt);
        // Tables without a key column or an updated_at column are left out of the result.
        if (key < 0 || updated < 0)
            continue;
        auto& versions = sent[table.table];
        for (const QVariantList& row : table.rows)
            versions.insert(row.value(key).toString(), row.value(updated));
    }
    return sent;
}

QByteArray buildPushBody(const QString& deviceId, const UnsyncedRecords& records,
                         const std::vector<Tombstone>& tombstones, const LocalChanges& changes,
                         std::optional<qint64> base)
{
    QByteArray out;
    out += "{\"device_id\":";
    appendJsonString(out, deviceId);
    out += ",\"records\":{";
    // With no tables this still writes "records":{}.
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
            // A row shorter than the column list gives an invalid QVariant for each missing value,
            // which is written as null.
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
    // A new table entry opens each time the table name changes from the previous tombstone, so
    // tombstones of one table must sit together: a, b, a would write the name a twice.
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
            // Id and time are written as bare numbers, e.g. {"id":12,"deleted_at":950}.
            out += "{\"id\":" + QByteArray::number(t.id) +
                   ",\"deleted_at\":" + QByteArray::number(t.deletedAt) + '}';
        }
        out += "]}";
    }
    // Written only when a base is given.
    if (base)
        out += ",\"base\":" + QByteArray::number(*base);
    // The change maps come last, after records, tombstones and base.
    appendChanges(out, records, changes);
    out += '}';
    return out;
}

SyncedKeys syncedFromReply(const QJsonObject& reply)
{
    return keysFromReply(reply, QLatin1String("synced"));
}

SyncedKeys syncedTombstonesFromReply(const QJsonObject& reply)
{
    return keysFromReply(reply, QLatin1String("synced_tombstones"));
}

SyncedKeys refusedTombstonesFromReply(const QJsonObject& reply)
{
    return keysFromReply(reply, QLatin1String("refused_tombstones"));
}

SyncedKeys lostFromReply(const QJsonObject& reply)
{
    return keysFromReply(reply, QLatin1String("lost"));
}

QJsonObject parseReplyObject(const QByteArray& body)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        throw AppError(QStringLiteral("Unreadable reply from the server: %1 at offset %2")
                           .arg(error.errorString())
                           .arg(error.offset));
    // A reply that parses but is an array or a scalar is refused too.
    if (!doc.isObject())
        throw AppError(QStringLiteral("Unreadable reply from the server: not a JSON object"));
    return doc.object();
}

PulledPage pulledPageFrom(const QJsonObject& reply)
{
    PulledPage page;
    const QJsonValue records = reply.value(QLatin1String("records"));
    // Each of the three maps is optional: missing or null leaves an empty object, while any other
    // non-object throws.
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
    const QJsonValue lost = reply.value(QLatin1String("lost_versions"));
    if (!lost.isUndefined() && !lost.isNull()) {
        if (!lost.isObject())
            throw AppError(QStringLiteral(
                "Unreadable reply from the server: \"lost_versions\" is not an object"));
        page.lostVersions = lost.toObject();
    }
    // A missing or null cursor leaves it unset; a negative, fractional or string cursor throws.
    const QVariant cursor = reply.value(QLatin1String("cursor")).toVariant();
    if (cursor.typeId() == QMetaType::LongLong && cursor.toLongLong() >= 0)
        page.cursor = cursor.toLongLong();
    else if (!cursor.isNull())
        throw AppError(
            QStringLiteral("Unreadable reply from the server: \"cursor\" is not a count"));
    // A missing or non-bool "more" counts as false.
    page.more = reply.value(QLatin1String("more")).toBool(false);
    // Without a cursor there is nothing to ask the next page from.
    if (page.more && !page.cursor)
        throw AppError(QStringLiteral(
            "Unreadable reply from the server: \"more\" without a \"cursor\""));
    const QVariant remaining = reply.value(QLatin1String("remaining")).toVariant();
    // Unlike the cursor, a bad "remaining" is ignored and left unset.
    if (remaining.typeId() == QMetaType::LongLong && remaining.toLongLong() >= 0)
        page.remaining = remaining.toLongLong();
    page.epoch = epochFromReply(reply);
    return page;
}

qint64 PulledPage::size() const
{
    qint64 n = 0;
    // Sums array lengths per table; an entry that is not an array counts 0. Records {a: 3 rows, b:
    // 1} and tombstones {a: 2} give 6.
    for (const QJsonObject* part : {&records, &tombstones})
        for (auto it = part->begin(); it != part->end(); ++it)
            n += it.value().toArray().size();
    return n;
}

QString epochFromReply(const QJsonObject& reply)
{
    // Anything but a short name is no epoch: it is only ever compared.
    const QString epoch = reply.value(QLatin1String("epoch")).toString();
    // A non-string epoch reads as empty, and so does one over 64 characters.
    return epoch.size() <= 64 ? epoch : QString();
}

QString formatWatermark(qint64 microsSinceEpoch)
{
    // Rounds toward earlier times so the remainder is never negative: -1500 µs gives ms -2 and
    // micros 500, while 1234567 µs gives ms 1234 and micros 567.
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
    // With nothing stored, or an empty value, pulling starts from kFirstWatermark.
    return stored.isEmpty() ? QString::fromLatin1(kFirstWatermark) : stored;
}

}  // namespace kavu
