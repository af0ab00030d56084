/*
 * Builds each record type's table definition and its read and write code from one column list
 * macro, and decodes stored values. The list is expanded three times: into ColumnDefs for the
 * type's TableDef, into reads from a statement row in column order, and into ChangeSet sets. Reads
 * go through Decoder, which refuses NULL for a plain field type and gives none for an optional
 * one. Date-times are stored as whole seconds since the epoch, as an integer or as text. A
 * ChangeSet holds one slot per column of its table, reached by a column name that is checked
 * against the table.
 */
#include "core/database/records.h"

#include "core/app_error.h"
#include "core/database/sqlite.h"

#include <stdexcept>

namespace kavu {

// NULL gives none. An integer is taken as it is; text is trimmed and then parsed, so " 1700000000
// " reads as 1700000000. Anything else throws AppError quoting the value.
std::optional<qint64> decodeSeconds(const QVariant& stored)
{
    if (stored.isNull())
        return std::nullopt;
    // ok stays false for any stored type other than LongLong or QString, so a double or a blob
    // also throws.
    bool ok = false;
    qint64 secs = 0;
    if (stored.typeId() == QMetaType::LongLong)
        secs = stored.toLongLong(&ok);
    else if (stored.typeId() == QMetaType::QString)
        secs = stored.toString().trimmed().toLongLong(&ok);
    if (!ok)
        throw AppError(QStringLiteral("Cannot read a date-time from the stored value \"%1\".")
                           .arg(stored.toString()));
    return secs;
}

std::optional<QDateTime> decodeDateTime(const QVariant& stored)
{
    const std::optional<qint64> secs = decodeSeconds(stored);
    if (!secs)
        return std::nullopt;
    // fromSecsSinceEpoch without a time spec gives a local-time QDateTime.
    return QDateTime::fromSecsSinceEpoch(*secs);
}

namespace {

// Called only on non-null values. Each specialization converts by QVariant's own rules, and a bool
// is true for any nonzero integer.
template <typename T> T decodePresent(const QVariant& v);
template <> qint64 decodePresent<qint64>(const QVariant& v)
{
    return v.toLongLong();
}
template <> QString decodePresent<QString>(const QVariant& v)
{
    return v.toString();
}
template <> double decodePresent<double>(const QVariant& v)
{
    return v.toDouble();
}
template <> bool decodePresent<bool>(const QVariant& v)
{
    return v.toLongLong() != 0;
}
template <> QDateTime decodePresent<QDateTime>(const QVariant& v)
{
    // The value is known to be non-null here, and decodeDateTime gives none only for NULL and
    // throws on unreadable values, so the dereference always has a value.
    return *decodeDateTime(v);
}

template <typename T> struct Decoder {
    // `column` comes from the macro, so a NULL in members.status, for example, throws "Unexpected
    // NULL in the non-null column members.status."
    static T decode(const QVariant& v, const QString& table, const char* column)
    {
        if (v.isNull())
            throw AppError(QStringLiteral("Unexpected NULL in the non-null column %1.%2.")
                               .arg(table, QLatin1String(column)));
        return decodePresent<T>(v);
    }
};
// For an optional field, NULL is an allowed value and becomes none instead of an error.
template <typename T> struct Decoder<std::optional<T>> {
    static std::optional<T> decode(const QVariant& v, const QString&, const char*)
    {
        if (v.isNull())
            return std::nullopt;
        return decodePresent<T>(v);
    }
};

TableDef makeTable(const char* name, QList<ColumnDef> columns, const char* constraint,
                   const char* key)
{
    return TableDef{QString::fromLatin1(name), std::move(columns), QString::fromLatin1(constraint),
                    QString::fromLatin1(key)};
}

}  // namespace

#define KAVU_COLUMN_DEF(field, column, Type, def, rule)                                            \
    ColumnDef::make<Type>(column, #field, def, rule),
// i starts at `first` and advances once per column, so the statement must select the columns in
// list order, beginning at index `first`.
#define KAVU_READ_FIELD(field, column, Type, def, rule)                                            \
    r.field = Decoder<Type>::decode(st.value(i++), table().name, column);
#define KAVU_WRITE_FIELD(field, column, Type, def, rule) cs.set(QStringLiteral(column), field);

// table() builds its TableDef once, as a function-local static, so every caller shares one
// definition at a stable address, which allTables and ChangeSet keep pointers to.
#define KAVU_DEFINE_RECORD(Name, COLUMNS, tableName, constraint, key)                              \
    const TableDef& Name::table()                                                                  \
    {                                                                                              \
        static const TableDef def =                                                                \
            makeTable(tableName, {COLUMNS(KAVU_COLUMN_DEF)}, constraint, key);                     \
        return def;                                                                                \
    }                                                                                              \
    Name Name::fromStatement(const SqliteStatement& st, int first)                                 \
    {                                                                                              \
        Name r;                                                                                    \
        int i = first;                                                                             \
        COLUMNS(KAVU_READ_FIELD)                                                                   \
        return r;                                                                                  \
    }                                                                                              \
    ChangeSet Name::toChangeSet() const                                                            \
    {                                                                                              \
        ChangeSet cs(table());                                                                     \
        COLUMNS(KAVU_WRITE_FIELD)                                                                  \
        return cs;                                                                                 \
    }

KAVU_DEFINE_RECORD(User, KAVU_USER_COLUMNS, "users", "", "id")
KAVU_DEFINE_RECORD(Member, KAVU_MEMBER_COLUMNS, "members", "", "id")
KAVU_DEFINE_RECORD(Dependant, KAVU_DEPENDANT_COLUMNS, "dependants", "", "id")
KAVU_DEFINE_RECORD(Contribution, KAVU_CONTRIBUTION_COLUMNS, "contributions", "", "id")
KAVU_DEFINE_RECORD(Facility, KAVU_FACILITY_COLUMNS, "facilities", "", "id")
KAVU_DEFINE_RECORD(Claim, KAVU_CLAIM_COLUMNS, "claims", "", "id")
KAVU_DEFINE_RECORD(AuditLog, KAVU_AUDIT_LOG_COLUMNS, "audit_logs", "", "id")
KAVU_DEFINE_RECORD(BackupLog, KAVU_BACKUP_LOG_COLUMNS, "backup_logs", "", "id")
KAVU_DEFINE_RECORD(SchemeSetting, KAVU_SCHEME_SETTING_COLUMNS, "scheme_settings",
                   "PRIMARY KEY (\"key\")", "key")

const QList<const TableDef*>& allTables()
{
    // createNewFile creates the tables in this order.
    static const QList<const TableDef*> tables = {
        &User::table(),         &Member::table(),    &Dependant::table(),
        &Contribution::table(), &Facility::table(),  &Claim::table(),
        &AuditLog::table(),     &BackupLog::table(), &SchemeSetting::table()};
    return tables;
}

// A linear search by exact name; an unknown name gives nullptr.
const TableDef* findTable(const QString& name)
{
    for (const TableDef* t : allTables()) {
        if (t->name == name)
            return t;
    }
    return nullptr;
}

// One empty slot per column, so slot i stands for column i of the table and starts unset.
ChangeSet::ChangeSet(const TableDef& table) : m_table(&table), m_slots(size_t(table.columns.size()))
{
}

// An unknown column name is treated as a programming error and thrown as std::logic_error, not
// AppError, so it does not reach the user as a data message.
int ChangeSet::checkedIndex(const QString& column) const
{
    const int i = m_table->indexOf(column);
    if (i < 0)
        throw std::logic_error(
            QStringLiteral("Table %1 has no column %2").arg(m_table->name, column).toStdString());
    return i;
}

ChangeSet& ChangeSet::setStored(const QString& column, const QVariant& stored)
{
    m_slots[size_t(checkedIndex(column))] = stored;
    return *this;
}

ChangeSet& ChangeSet::unset(const QString& column)
{
    // Empties the slot, so the column is left out; this differs from setStored with a null
    // QVariant, which keeps a value that is NULL.
    m_slots[size_t(checkedIndex(column))].reset();
    return *this;
}

bool ChangeSet::has(const QString& column) const
{
    return hasIndex(checkedIndex(column));
}

QVariant ChangeSet::value(const QString& column) const
{
    return valueAt(checkedIndex(column));
}

}  // namespace kavu
