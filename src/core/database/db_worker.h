#pragma once

#include "core/app_error.h"
#include "core/database/app_database.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QSet>
#include <QStringList>
#include <QThread>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace kavu {

class DbWorker;

// Keeps a watched query alive; destroying it stops the deliveries at once.
class WatchHandle {
public:
    WatchHandle(DbWorker* worker, quint64 id, std::shared_ptr<bool> active);
    ~WatchHandle();
    WatchHandle(const WatchHandle&) = delete;
    WatchHandle& operator=(const WatchHandle&) = delete;

private:
    QPointer<DbWorker> m_worker;
    quint64 m_id;
    std::shared_ptr<bool> m_active;
};

// Runs the one AppDatabase on a thread of its own. Work is handed over as
// callables and runs one at a time in hand-over order; the caller gets a
// QFuture to co_await, so the UI thread never waits on SQLite. After each piece
// of work, watched queries over the tables it wrote run again and deliver on
// the thread that owns this object.
class DbWorker : public QObject {
    Q_OBJECT
public:
    DbWorker(QString path, DatabaseOptions options, QObject* parent = nullptr);
    ~DbWorker() override;

    // The database file's path; fixed at construction, so any thread may read it.
    const QString& path() const { return m_path; }

    //
    // Keep the future in a named variable before co_await-ing it:
    //     auto lookup = db.run([name](AppDatabase& d) { ... });
    //     auto user = co_await lookup;
    // GCC 12 destroys a lambda temporary twice when it stands inside the co_await
    // expression itself, which corrupts whatever the lambda captured.
    template <typename F> auto run(F work) -> QFuture<std::invoke_result_t<F&, AppDatabase&>>
    {
        using R = std::invoke_result_t<F&, AppDatabase&>;
        auto promise = std::make_shared<QPromise<R>>();
        QFuture<R> future = promise->future();
        promise->start();
        const bool posted = post([this, promise, work]() mutable {
            try {
                if constexpr (std::is_void_v<R>)
                    work(*m_db);
                else
                    promise->addResult(work(*m_db));
            } catch (...) {
                promise->setException(std::current_exception());
            }
            // The caller resumes first; the watchers' queries run right after, ahead
            // of any later work, so a write is not slowed by the lists that show it.
            promise->finish();
            deliverChanges();
        });
        if (!posted) {
            promise->setException(std::make_exception_ptr(closedError()));
            promise->finish();
        }
        return future;
    }

    // Runs `query` now and again after every typed write to one of `tables`;
    // each result (or failure text) is delivered on this object's thread.
    template <typename T> std::unique_ptr<WatchHandle>
    watch(const QStringList& tables, std::function<T(AppDatabase&)> query,
          std::function<void(const T&)> onData, std::function<void(const QString&)> onError = {})
    {
        auto active = std::make_shared<bool>(true);
        QPointer<DbWorker> self(this);
        auto rerun = [self, query, onData, onError, active](AppDatabase& db) {
            std::optional<T> data;
            QString error;
            try {
                data = query(db);
            } catch (const std::exception& e) {
                error = QString::fromUtf8(e.what());
            }
            QMetaObject::invokeMethod(
                self,
                [active, onData, onError, data = std::move(data), error]() {
                    if (!*active)
                        return;
                    if (data)
                        onData(*data);
                    else if (onError)
                        onError(error);
                },
                Qt::QueuedConnection);
        };
        const QSet<QString> tableSet(tables.begin(), tables.end());
        return addWatcher(
            tableSet, [rerun](AppDatabase& db, const ChangeReport&) { rerun(db); }, active);
    }

    // Follows one list row by row. `onStart` is told how many rows the whole
    // list holds before its first rows arrive; `onRows` then gets them in
    // batches, the first one small so the list can show before the rest is
    // read; `onDone` closes the read. After a write that names its rows of
    // `source.table`, only those rows are read again and handed to `onChanged`
    // with the ids asked for (an id without a row was deleted). A write that
    // touched the whole table, or any table in `source.alsoReads`, starts a
    // whole read again. Everything is delivered on this object's thread.
    template <typename Row> struct RowSource {
        QString table;
        QStringList alsoReads;
        std::function<qint64(AppDatabase&)> count;
        // Reads every row in list order, handing them over in batches.
        std::function<void(AppDatabase&, const std::function<void(std::vector<Row>&&)>&)> readAll;
        std::function<std::vector<Row>(AppDatabase&, const QList<qint64>& ids)> readRows;
    };
    template <typename Row> struct RowSink {
        std::function<void(qint64 expected)> onStart;
        std::function<void(std::vector<Row>&&)> onRows;
        std::function<void()> onDone;
        std::function<void(const QList<qint64>& ids, std::vector<Row>&&)> onChanged;
        std::function<void(const QString&)> onError;
    };
    template <typename Row>
    std::unique_ptr<WatchHandle> watchRows(RowSource<Row> source, RowSink<Row> sink)
    {
        auto active = std::make_shared<bool>(true);
        QPointer<DbWorker> self(this);
        // Each delivery is queued to this object's thread in order, so batches,
        // the end of a read and later row changes arrive as they were made.
        auto deliver = [self, active](std::function<void()> f) {
            QMetaObject::invokeMethod(
                self,
                [active, f = std::move(f)]() {
                    if (*active)
                        f();
                },
                Qt::QueuedConnection);
        };
        // Set while the list on show is not the table's: after a failed read,
        // the next write of any of its rows reads the whole list again.
        // Touched on the worker thread only.
        auto stale = std::make_shared<bool>(false);
        auto readWhole = [source, sink, deliver, stale](AppDatabase& db) {
            try {
                const qint64 expected = source.count(db);
                deliver([sink, expected] { sink.onStart(expected); });
                source.readAll(db, [&](std::vector<Row>&& batch) {
                    auto shared = std::make_shared<std::vector<Row>>(std::move(batch));
                    deliver([sink, shared] { sink.onRows(std::move(*shared)); });
                });
                *stale = false;
                deliver([sink] { sink.onDone(); });
            } catch (const std::exception& e) {
                *stale = true;
                const QString error = QString::fromUtf8(e.what());
                deliver([sink, error] {
                    if (sink.onError)
                        sink.onError(error);
                });
            }
        };
        QSet<QString> tables(source.alsoReads.begin(), source.alsoReads.end());
        tables.insert(source.table);
        auto onChange = [source, sink, deliver, readWhole, stale](AppDatabase& db,
                                                                  const ChangeReport& report) {
            const auto own = report.constFind(source.table);
            bool whole = *stale || (own != report.constEnd() && own->whole);
            for (const QString& other : source.alsoReads)
                whole = whole || report.contains(other);
            if (whole || own == report.constEnd()) {
                readWhole(db);
                return;
            }
            const QList<qint64> ids = own->rows.values();
            try {
                auto rows = std::make_shared<std::vector<Row>>(source.readRows(db, ids));
                deliver([sink, ids, rows] { sink.onChanged(ids, std::move(*rows)); });
            } catch (const std::exception&) {
                readWhole(db);  // the whole read reports the failure if it persists
            }
        };
        return addWatcher(tables, onChange, active, readWhole);
    }

    // Finishes the work already handed over, closes the file and ends the thread.
    void close();

private:
    friend class WatchHandle;
    using ChangeHandler = std::function<void(AppDatabase&, const ChangeReport&)>;
    struct Watcher {
        quint64 id;
        QSet<QString> tables;
        ChangeHandler onChange;
    };

    // Registers a watcher and runs its first read (`first`, or `onChange` with
    // an empty report) on the worker.
    std::unique_ptr<WatchHandle> addWatcher(QSet<QString> tables, ChangeHandler onChange,
                                            std::shared_ptr<bool> active,
                                            std::function<void(AppDatabase&)> first = {});
    // False once the worker is closed: the task is dropped.
    bool post(std::function<void()> task);
    static AppError closedError();
    void deliverChanges();  // worker thread
    void unwatch(quint64 id);

    QString m_path;
    QThread m_thread;
    QObject* m_context = nullptr;  // lives on m_thread; queued calls to it run there in order
    bool m_closed = false;
    std::unique_ptr<AppDatabase> m_db;
    std::vector<Watcher> m_watchers;  // touched on the worker thread only
    quint64 m_nextWatchId = 0;
};

}  // namespace kavu
