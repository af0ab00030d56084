#pragma once

#include "core/database/app_database.h"
#include "core/database/db_worker.h"

#include <QString>

namespace kavu {

// The row source of a list over one table: `select` is the SELECT of the shown
// columns (without WHERE or ORDER BY), `order` the list's ORDER BY clause, and
// `readRow` turns a statement's current row into a list row. The whole read
// hands its rows over in batches, the first one small so a screen paints at
// once; single rows are read again by id.
template <typename Row>
DbWorker::RowSource<Row> sqlRowSource(const QString& table, const QString& select,
                                      const QString& order, Row (*readRow)(const SqliteStatement&))
{
    constexpr size_t kFirstBatch = 200;  // a screenful and more
    constexpr size_t kLaterBatch = 25000;
    DbWorker::RowSource<Row> source;
    source.table = table;
    source.count = [table](AppDatabase& db) {
        return db.scalar(QStringLiteral("SELECT COUNT(*) FROM ") + quoteIdentifier(table))
            .toLongLong();
    };
    source.readAll = [select, order, readRow](
                         AppDatabase& db, const std::function<void(std::vector<Row> &&)>& batch) {
        SqliteStatement st(db.connection().handle(), select + QLatin1Char(' ') + order);
        std::vector<Row> rows;
        size_t limit = kFirstBatch;
        rows.reserve(limit);
        while (st.step()) {
            rows.push_back(readRow(st));
            if (rows.size() == limit) {
                batch(std::move(rows));
                rows = {};
                limit = kLaterBatch;
                rows.reserve(limit);
            }
        }
        batch(std::move(rows));
    };
    source.readRows = [select, readRow](AppDatabase& db, const QList<qint64>& ids) {
        std::vector<Row> rows;
        SqliteStatement st(db.connection().handle(), select + QStringLiteral(" WHERE id = ?"));
        for (qint64 id : ids) {
            st.reset();
            st.bind(1, id);
            if (st.step())
                rows.push_back(readRow(st));
        }
        return rows;
    };
    return source;
}

}  // namespace kavu
