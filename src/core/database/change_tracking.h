#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <vector>

namespace kavu {

class AppDatabase;
class SqliteConnection;

// Which columns of a row this desktop changed since the server last
// acknowledged it, so that a push says what it changes and the server can
// merge two desktops' edits of different columns instead of letting one whole
// row replace the other. Kept in the side file (sync.changed_columns,
// sync.increments); recorded by temporary triggers on this connection only,
// so the main file is never altered to carry them.

// Creates the side tables and this connection's triggers. Called at every
// opening once the side file is attached and the schema is current.
void installChangeTracking(SqliteConnection& db);

// While one is alive, writes on the connection are the server's rows being
// applied (a pull, a restore) and are not recorded as local changes.
class ApplyingServerRows {
public:
    explicit ApplyingServerRows(SqliteConnection& db);
    ~ApplyingServerRows();
    ApplyingServerRows(const ApplyingServerRows&) = delete;
    ApplyingServerRows& operator=(const ApplyingServerRows&) = delete;

private:
    SqliteConnection& m_db;
};

// Records that this desktop changed `column` of the row, for a write made
// while server rows were being applied (settling a conflict stores a pulled
// row and then changes it).
void recordLocalChange(AppDatabase& db, const QString& table, const QString& key,
                       const QString& column);

// Whether `column` of the row carries a local change not yet acknowledged.
bool hasLocalChange(AppDatabase& db, const QString& table, const QString& key,
                    const QString& column);

// Records a payment's addition to `column` as an increment keyed by `incrementKey`
// (the payment's row id), instead of the absolute change the row's update
// recorded: two desktops' payments then add up at the server. When the
// column already carries an absolute change (a renewal reset the total, say)
// that value carries the payment and nothing more is recorded. Call it in the
// transaction of the payment, after the row's update.
void recordIncrement(AppDatabase& db, const QString& table, qint64 id, const QString& column,
                     double delta, const QString& incrementKey, bool absoluteBefore);

// The column name that stands for every column of a row changed before
// columns were recorded.
inline constexpr const char* kEveryColumn = "*";

// A row's local changes as a push sends them.
struct RowChanges {
    QStringList columns;  // changed absolutely
    bool everyColumn = false;  // changed before columns were recorded: all of them count
    qint64 base = 0;      // the pull cursor when the oldest of them was made
    // column -> (increment key, delta); only for columns not changed absolutely,
    // and only for payments still present here.
    QHash<QString, std::vector<std::pair<QString, double>>> increments;
};
// table -> row key -> changes, for every row that has any.
using LocalChanges = QHash<QString, QHash<QString, RowChanges>>;
LocalChanges readLocalChanges(AppDatabase& db);
// The same for some rows of one table only (a page of a push).
LocalChanges readLocalChanges(AppDatabase& db, const QString& table, const QStringList& keys);

// The row's absolute column changes (for the pull, which keeps them).
QStringList changedColumns(AppDatabase& db, const QString& table, const QString& key);
// The sum of the row's pending increments of `column`.
double pendingIncrement(AppDatabase& db, const QString& table, const QString& key,
                        const QString& column);

// The server acknowledged the row as sent with `sentUpdatedAt` and `sent`
// changes: those are settled. Changes made after the row was read stay, their
// base moved up to `pushBase`, the cursor the push was made on.
void settleLocalChanges(AppDatabase& db, const QString& table, const QString& key,
                        qint64 sentUpdatedAt, const RowChanges& sent, qint64 pushBase);

// Forgets every recorded change: they describe another copy of the main file.
void forgetLocalChanges(SqliteConnection& db);

}  // namespace kavu
