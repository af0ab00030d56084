#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>

struct sqlite3;
struct sqlite3_stmt;

namespace kavu {

// A thin RAII layer over the SQLite C API. Values travel as QVariant:
// qint64 for INTEGER, double for REAL, QString for TEXT, QByteArray for BLOB
// and a null QVariant for NULL. Every failure throws AppError with SQLite's text.
class SqliteStatement {
public:
    SqliteStatement(sqlite3* db, const QString& sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    void bind(int index, const QVariant& value);  // 1-based, like SQLite
    void bindAll(const QVariantList& values);
    bool step();  // true while a row is available
    void reset();

    int columnCount() const;
    QString columnName(int i) const;
    QVariant value(int i) const;
    bool isNull(int i) const;
    qint64 int64(int i) const;
    double real(int i) const;
    QString text(int i) const;  // straight from the column, without a QVariant

private:
    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

class SqliteConnection {
public:
    SqliteConnection() = default;
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    void open(const QString& path);
    void close();
    bool isOpen() const { return m_db != nullptr; }

    void exec(const QString& sql, const QVariantList& binds = {});
    // The first column of the first row, or a null QVariant when there is no row.
    QVariant scalar(const QString& sql, const QVariantList& binds = {});
    qint64 lastInsertRowId() const;
    int changes() const;
    sqlite3* handle() const { return m_db; }

    // How long a statement waits for another connection's lock before it fails
    // with "database is locked". A backup, a virus scanner or a sync tool that
    // reads the file must not make an officer's save fail at once.
    static constexpr int kBusyTimeoutMs = 5000;

private:
    friend class Transaction;
    sqlite3* m_db = nullptr;
    int m_transactionDepth = 0;  // open Transaction guards on this connection
};

// Rolls back unless commit() was reached, so a multi-row write is whole or
// absent. Guards nest: the outermost one is the real transaction, inner ones
// are savepoints, so operations that each keep their own writes whole can be
// composed into a larger one.
class Transaction {
public:
    explicit Transaction(SqliteConnection& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();
    bool isOutermost() const { return m_level == 1; }

private:
    QString savepointName() const;

    SqliteConnection& m_db;
    int m_level;  // 1 for the outermost guard
    bool m_done = false;
};

QString quoteIdentifier(const QString& name);

}  // namespace kavu
