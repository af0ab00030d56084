/*
 * Wraps the SQLite C API. SqliteConnection opens a file and runs one-off SQL by building a
 * short-lived SqliteStatement, which prepares the SQL, binds QVariant values by 1-based index,
 * steps through rows and reads columns back. Transaction guards nest on one connection through its
 * shared m_transactionDepth. The outermost guard begins an immediate transaction and inner guards
 * open numbered savepoints. An inner guard must end before the guard outside it commits. Every
 * SQLite error becomes an AppError, or a DamagedDatabaseError when the file is corrupt or not a
 * database.
 */
#include "core/database/sqlite.h"

#include "core/app_error.h"

#include <sqlite3.h>

namespace kavu {

namespace {
[[noreturn]] void fail(sqlite3* db, int rc)
{
    const char* text = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    // Masking with 0xff reduces an extended result code to its primary one, so an extended corrupt
    // code still counts as damage.
    if ((rc & 0xff) == SQLITE_CORRUPT || (rc & 0xff) == SQLITE_NOTADB)
        throw DamagedDatabaseError(QString::fromUtf8(text));
    throw AppError(QString::fromUtf8(text));
}
}  // namespace

SqliteStatement::SqliteStatement(sqlite3* db, const QString& sql) : m_db(db)
{
    const QByteArray utf8 = sql.toUtf8();
    // The byte length is passed explicitly, and the null tail pointer means only the first
    // statement in sql is prepared; any text after it is ignored.
    const int rc = sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &m_stmt, nullptr);
    if (rc != SQLITE_OK)
        fail(db, rc);
}

SqliteStatement::~SqliteStatement()
{
    // Finalizing a null statement is a harmless no-op in SQLite.
    sqlite3_finalize(m_stmt);
}

void SqliteStatement::bind(int index, const QVariant& value)
{
    int rc = SQLITE_OK;
    // This check comes before the type switch, so a null variant binds SQL NULL whatever its type.
    if (value.isNull()) {
        rc = sqlite3_bind_null(m_stmt, index);
    } else {
        switch (value.typeId()) {
        case QMetaType::Bool:
            // SQLite has no boolean type, so true and false are stored as the integers 1 and 0.
            rc = sqlite3_bind_int64(m_stmt, index, value.toBool() ? 1 : 0);
            break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Long:
            rc = sqlite3_bind_int64(m_stmt, index, value.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            rc = sqlite3_bind_double(m_stmt, index, value.toDouble());
            break;
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because this local
            // QByteArray is destroyed when the case ends.
            rc = sqlite3_bind_blob64(m_stmt, index, bytes.constData(), sqlite3_uint64(bytes.size()),
                                     SQLITE_TRANSIENT);
            break;
        }
        default: {
            // Every other type is bound as its string form, encoded as UTF-8 text.
            const QByteArray text = value.toString().toUtf8();
            rc = sqlite3_bind_text64(m_stmt, index, text.constData(), sqlite3_uint64(text.size()),
                                     SQLITE_TRANSIENT, SQLITE_UTF8);
        }
        }
    }
    if (rc != SQLITE_OK)
        fail(m_db, rc);
}

void SqliteStatement::bindAll(const QVariantList& values)
{
    // QVariantList is 0-based while SQLite parameters are 1-based, so values.at(0) fills ?1.
    for (int i = 0; i < values.size(); ++i)
        bind(i + 1, values.at(i));
}

bool SqliteStatement::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // fail never returns, so no return statement is needed after it.
    fail(m_db, rc);
}

void SqliteStatement::reset()
{
    // reset rewinds the statement so it can run again, and clear_bindings sets every parameter
    // back to NULL so values from the previous run cannot carry over.
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

int SqliteStatement::columnCount() const
{
    return sqlite3_column_count(m_stmt);
}

QString SqliteStatement::columnName(int i) const
{
    return QString::fromUtf8(sqlite3_column_name(m_stmt, i));
}

bool SqliteStatement::isNull(int i) const
{
    return sqlite3_column_type(m_stmt, i) == SQLITE_NULL;
}

qint64 SqliteStatement::int64(int i) const
{
    return sqlite3_column_int64(m_stmt, i);
}

double SqliteStatement::real(int i) const
{
    return sqlite3_column_double(m_stmt, i);
}

QString SqliteStatement::text(int i) const
{
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, i));
    // A NULL column gives a null pointer, which maps to a null QString. Passing the byte count
    // keeps any embedded zero bytes.
    return data ? QString::fromUtf8(data, sqlite3_column_bytes(m_stmt, i)) : QString();
}

QVariant SqliteStatement::value(int i) const
{
    switch (sqlite3_column_type(m_stmt, i)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(m_stmt, i)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(m_stmt, i));
    case SQLITE_TEXT:
        return QVariant(
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, i)),
                              sqlite3_column_bytes(m_stmt, i)));
    case SQLITE_BLOB:
        return QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(m_stmt, i)),
                                   sqlite3_column_bytes(m_stmt, i)));
    default:
        // SQLITE_NULL lands here and becomes a null QVariant.
        return QVariant();
    }
}

SqliteConnection::~SqliteConnection()
{
    close();
}

void SqliteConnection::open(const QString& path)
{
    // Calling open again first closes the handle that is already open.
    close();
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        const QString text = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        // SQLite can hand back a handle even when opening fails, and that handle still has to be
        // closed.
        sqlite3_close_v2(db);
        throw AppError(text);
    }
    // With extended result codes off, the codes reaching fail are plain primary codes.
    sqlite3_extended_result_codes(db, 0);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    m_db = db;
    m_transactionDepth = 0;
}

void SqliteConnection::close()
{
    if (m_db) {
        // close_v2 waits to release the handle until every statement still open on it is
        // finalized.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

void SqliteConnection::exec(const QString& sql, const QVariantList& binds)
{
    SqliteStatement st(m_db, sql);
    st.bindAll(binds);
    // Steps until SQLITE_DONE so the whole statement runs; any rows it returns are discarded.
    while (st.step()) {
    }
}

QVariant SqliteConnection::scalar(const QString& sql, const QVariantList& binds)
{
    SqliteStatement st(m_db, sql);
    st.bindAll(binds);
    return st.step() ? st.value(0) : QVariant();
}

qint64 SqliteConnection::lastInsertRowId() const
{
    return sqlite3_last_insert_rowid(m_db);
}

int SqliteConnection::changes() const
{
    return sqlite3_changes(m_db);
}

// The guard's level is one more than the current depth. With no guard open the level is 1, so the
// guard runs BEGIN IMMEDIATE. A guard inside that one gets level 2 and opens SAVEPOINT kavu_sp2.
Transaction::Transaction(SqliteConnection& db) : m_db(db), m_level(db.m_transactionDepth + 1)
{
    // IMMEDIATE takes the write lock now, so the busy timeout applies here and
    // never to a later statement that could no longer wait without deadlock.
    m_db.exec(isOutermost() ? QStringLiteral("BEGIN IMMEDIATE")
                            : QStringLiteral("SAVEPOINT ") + savepointName());
    // The depth is raised only after the SQL succeeds. A failed begin throws out of the
    // constructor, so the destructor never runs and the count stays unchanged.
    m_db.m_transactionDepth = m_level;
}

Transaction::~Transaction()
{
    if (m_done)
        return;
    // The depth is lowered before the rollback runs, so the count stays correct even if the
    // rollback throws.
    m_db.m_transactionDepth = m_level - 1;
    try {
        if (isOutermost()) {
            m_db.exec(QStringLiteral("ROLLBACK"));
        } else {
            // Undo this guard's writes and leave the savepoint; the outer guard decides the rest.
            m_db.exec(QStringLiteral("ROLLBACK TO ") + savepointName());
            m_db.exec(QStringLiteral("RELEASE ") + savepointName());
        }
    } catch (...) {
        // SQLite may already have rolled back on its own after the error.
    }
}

void Transaction::commit()
{
    // For example, committing the level-1 guard while a level-2 guard is still open finds depth 2
    // ≠ 1 and throws.
    if (m_db.m_transactionDepth != m_level)
        throw AppError(
            QStringLiteral("A transaction was committed while an inner one was still open."));
    if (sqlite3_get_autocommit(m_db.handle())) {
        // SQLite ended the transaction itself after an error (a full disk, say):
        // writes made since then were not part of it, so this is no success.
        m_db.m_transactionDepth = m_level - 1;
        m_done = true;
        throw AppError(QStringLiteral("The transaction was rolled back after an earlier error."));
    }
    m_db.exec(isOutermost() ? QStringLiteral("COMMIT")
                            : QStringLiteral("RELEASE ") + savepointName());
    m_done = true;
    // m_done is set only after the SQL succeeds. If COMMIT throws, the destructor still rolls
    // back.
    m_db.m_transactionDepth = m_level - 1;
}

QString Transaction::savepointName() const
{
    return QStringLiteral("kavu_sp%1").arg(m_level);
}

QString quoteIdentifier(const QString& name)
{
    QString escaped = name;
    // Each double quote is doubled, so a"b becomes "a""b" and cannot end the identifier early.
    escaped.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

}  // namespace kavu
