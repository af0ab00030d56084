/*
 * Turns ColumnDef and TableDef into SQLite DDL. sqlType picks a storage type from the value kind,
 * definitionSql builds one column clause, and createSql joins every clause, then any table
 * constraint, into a CREATE TABLE IF NOT EXISTS statement, optionally under another name.
 */
#include "core/database/schema.h"

#include "core/database/sqlite.h"

namespace kavu {

QString ColumnDef::sqlType() const
{
    switch (kind) {
    case ValueKind::Text:
        return QStringLiteral("TEXT");
    case ValueKind::Real:
        return QStringLiteral("REAL");
    // Int, Bool and DateTime all fall here, so booleans and whole-second times share INTEGER.
    default:
        return QStringLiteral("INTEGER");
    }
}

QString ColumnDef::definitionSql() const
{
    QString sql = quoteIdentifier(name) + QLatin1Char(' ') + sqlType();
    if (!nullable)
        sql += QStringLiteral(" NOT NULL");
    if (!rule.isEmpty())
        sql += QLatin1Char(' ') + rule;
    // The kDefaultNow marker becomes kNowSql in parentheses, as SQLite requires for an expression
    // default; other defaults are pasted verbatim.
    if (defaultsToNow())
        sql += QStringLiteral(" DEFAULT (") + QLatin1String(kNowSql) + QLatin1Char(')');
    else if (hasDefault())
        sql += QStringLiteral(" DEFAULT ") + defaultSql;
    if (kind == ValueKind::Bool)
        sql += QStringLiteral(" CHECK (%1 IN (0, 1))").arg(quoteIdentifier(name));
    return sql;
}

int TableDef::indexOf(const QString& column) const
{
    for (int i = 0; i < columns.size(); ++i) {
        if (columns.at(i).name == column)
            return i;
    }
    // Returns -1 when absent; column() turns that into nullptr.
    return -1;
}

const ColumnDef* TableDef::column(const QString& name) const
{
    const int i = indexOf(name);
    return i < 0 ? nullptr : &columns.at(i);
}

QStringList TableDef::columnNames() const
{
    QStringList names;
    for (const ColumnDef& c : columns)
        names << c.name;
    return names;
}

QString TableDef::createSql(const QString& asName) const
{
    QStringList parts;
    for (const ColumnDef& c : columns)
        parts << c.definitionSql();
    if (!tableConstraint.isEmpty())
        parts << tableConstraint;
    return QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)")
        .arg(quoteIdentifier(asName.isEmpty() ? name : asName), parts.join(QStringLiteral(", ")));
}

}  // namespace kavu
