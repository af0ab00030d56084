#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>
#include <type_traits>

namespace kavu {

inline constexpr int kSchemaVersion = 5;

// How a column's value is encoded: date-times as whole Unix seconds and
// booleans as 0/1 (both declared INTEGER), money as REAL.
enum class ValueKind { Int, Text, Real, Bool, DateTime };

// Marks a date-time column whose default is the insert's own second.
inline constexpr const char* kDefaultNow = "@now";
inline constexpr const char* kNowSql = "CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER)";

template <typename T> struct ColumnTraits;
template <> struct ColumnTraits<qint64> {
    static constexpr ValueKind kind = ValueKind::Int;
};
template <> struct ColumnTraits<QString> {
    static constexpr ValueKind kind = ValueKind::Text;
};
template <> struct ColumnTraits<double> {
    static constexpr ValueKind kind = ValueKind::Real;
};
template <> struct ColumnTraits<bool> {
    static constexpr ValueKind kind = ValueKind::Bool;
};
template <> struct ColumnTraits<QDateTime> {
    static constexpr ValueKind kind = ValueKind::DateTime;
};
template <typename T> struct ColumnTraits<std::optional<T>> {
    static constexpr ValueKind kind = ColumnTraits<T>::kind;
};
template <typename T> inline constexpr bool kIsOptional = false;
template <typename T> inline constexpr bool kIsOptional<std::optional<T>> = true;

struct ColumnDef {
    QString name;   // SQL column name
    QString field;  // record field name (lower camel case)
    ValueKind kind = ValueKind::Text;
    bool nullable = false;
    QString defaultSql;  // empty: no default; kDefaultNow: the insert's second
    QString rule;        // PRIMARY KEY AUTOINCREMENT, UNIQUE, REFERENCES ...

    template <typename T> static ColumnDef make(const char* column, const char* fieldName,
                                                const char* def, const char* rule)
    {
        return ColumnDef{QString::fromLatin1(column),
                         QString::fromLatin1(fieldName),
                         ColumnTraits<T>::kind,
                         kIsOptional<T>,
                         QString::fromLatin1(def ? def : ""),
                         QString::fromLatin1(rule)};
    }

    QString sqlType() const;
    bool hasDefault() const { return !defaultSql.isEmpty(); }
    bool defaultsToNow() const { return defaultSql == QLatin1String(kDefaultNow); }
    bool isAutoIncrementKey() const { return rule.contains(QLatin1String("AUTOINCREMENT")); }
    // NOT NULL without a default, other than the row id: an insert must supply it.
    bool required() const { return !nullable && !hasDefault() && !isAutoIncrementKey(); }
    QString definitionSql() const;
};

struct TableDef {
    QString name;
    QList<ColumnDef> columns;
    QString tableConstraint;  // e.g. PRIMARY KEY ("key")
    QString primaryKey;       // the column a replace matches on

    int indexOf(const QString& column) const;
    const ColumnDef* column(const QString& name) const;
    QStringList columnNames() const;
    QString createSql(const QString& asName = {}) const;
};

}  // namespace kavu
