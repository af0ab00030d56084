#pragma once

#include "core/auth/password.h"
#include "core/clock.h"
#include "core/database/records.h"
#include "core/database/sqlite.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <memory>
#include <optional>
#include <vector>

namespace kavu {

// What the typed writes since the last report did to one table: the row ids
// they touched, or the whole table when the writes were too broad to list.
// A listed row may since have been deleted or rolled back; whoever reads the
// rows again finds out.
struct TableChanges {
    bool whole = false;
    QSet<qint64> rows;
};
using ChangeReport = QHash<QString, TableChanges>;

struct DatabaseOptions {
    std::shared_ptr<const Clock> clock;
    QString installationSettingsPath;  // read only when a new file is created
    Argon2Params hashParams = Argon2Params::strong();
};

// The one object that touches the database file. It is synchronous and is used
// from one thread at a time: the application runs it on DbWorker's thread, core
// tests call it directly. The file is opened lazily by the first statement,
// brought to kSchemaVersion, and seeded when new. A failed opening is tried
// again by the next statement.
class AppDatabase {
public:
    AppDatabase(QString path, DatabaseOptions options);
    ~AppDatabase();
    AppDatabase(const AppDatabase&) = delete;
    AppDatabase& operator=(const AppDatabase&) = delete;

    const QString& path() const { return m_path; }
    const Clock& clock() const { return *m_options.clock; }
    QDateTime now() const { return m_options.clock->now(); }

    // ---- the three write forms; each refuses a bad change set before SQL ----
    // Absent slots take their defaults. Returns the new row's id.
    qint64 insert(const ChangeSet& changes);
    // The row with the change set's primary key gets the present slots; absent
    // slots with a default are reset to it; absent slots without one keep their
    // stored value. Returns whether a row was changed.
    bool replace(const ChangeSet& changes);
    // Rows matching `condition` (SQL with ? placeholders, from code only) get the
    // present slots. Returns the number of rows changed.
    int updateWhere(const ChangeSet& changes, const QString& condition,
                    const QVariantList& binds = {});
    int deleteWhere(const TableDef& table, const QString& condition,
                    const QVariantList& binds = {});

    // ---- reads ----
    template <typename R>
    std::vector<R> select(const QString& tail = {}, const QVariantList& binds = {})
    {
        SqliteStatement st(connection().handle(), selectSql(R::table(), tail));
        st.bindAll(binds);
        std::vector<R> rows;
        while (st.step())
            rows.push_back(R::fromStatement(st));
        return rows;
    }
    template <typename R>
    std::optional<R> selectOne(const QString& tail = {}, const QVariantList& binds = {})
    {
        auto rows = select<R>(tail + QStringLiteral(" LIMIT 1"), binds);
        if (rows.empty())
            return std::nullopt;
        return std::move(rows.front());
    }
    QVariant scalar(const QString& sql, const QVariantList& binds = {});
    // The open connection, for read queries written by the typed operations.
    SqliteConnection& connection();

    // A statement given as raw SQL text: watchers are not told about it.
    void execRaw(const QString& sql, const QVariantList& binds = {});

    // Opens a transaction that rolls back unless committed. Inside another one
    // it is a savepoint: only the outermost commit makes the writes durable.
    std::unique_ptr<Transaction> transaction();

    // ---- audit trail ----
    qint64 logAction(const QString& userId, const QString& action, const QString& module,
                     const QString& description);

    // What the typed writes did since the last call.
    ChangeReport takeChanges();
    // For writes the watchers should take as a change to every row of `table`:
    // SQL the write forms cannot express (an upsert, say), or a write of many
    // rows (a pull, a restore) that is cheaper to re-read whole.
    void markChanged(const QString& table) { m_changed[table].whole = true; }
    // More rows than this in one report and the watchers re-read the whole table.
    static constexpr int kRowReportLimit = 1000;

    void close();
    // Closes the file so that it can be replaced; the next statement opens it
    // again, as at start-up.
    void reopen();

    // Username rule shared by every write that carries a username.
    static void checkUsername(const QVariant& username);

private:
    void ensureOpen();
    void openFile();
    void createNewFile();
    void createIndexes();
    void upgradeFrom(int version);
    void upgradeStep2();
    void upgradeStep3();
    void upgradeStep4();
    void upgradeStep5();
    void addMissingColumns(const TableDef& table, const QStringList& columns);
    void rebuildWithSyncColumns(const TableDef& table, const QStringList& existing);
    QStringList existingColumns(const QString& table);
    // The checks every write form makes before SQL: required columns (insert and
    // replace) and the value rules of the present slots (all three forms).
    void checkRequired(const ChangeSet& changes) const;
    static void checkValues(const ChangeSet& changes);
    static QString selectSql(const TableDef& table, const QString& tail);
    // "column = ?" as a local edit writes it.
    static QString assignment(const TableDef& table, const ColumnDef& column);

    QString m_path;
    DatabaseOptions m_options;
    SqliteConnection m_db;
    enum class State { NotOpened, Opening, Open, Closed } m_state = State::NotOpened;
    void noteRow(const QString& table, qint64 id);
    int writeReturningRows(const TableDef& table, const QString& sql, const QVariantList& binds);
    ChangeReport m_changed;
};

}  // namespace kavu
