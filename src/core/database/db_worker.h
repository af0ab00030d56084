#pragma once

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
        post([this, promise, work]() mutable {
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
        return future;
    }

    // Runs `query` now and again after every typed write to one of `tables`;
    // each result (or failure text) is delivered on this object's thread.
    template <typename T>
    std::unique_ptr<WatchHandle> watch(const QStringList& tables, std::function<T(AppDatabase&)> query,
                                       std::function<void(const T&)> onData,
                                       std::function<void(const QString&)> onError = {})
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
        const quint64 id = ++m_nextWatchId;
        const QSet<QString> tableSet(tables.begin(), tables.end());
        post([this, id, tableSet, rerun]() {
            m_watchers.push_back({id, tableSet, rerun});
            rerun(*m_db);
        });
        return std::make_unique<WatchHandle>(this, id, active);
    }

    // Finishes the work already handed over, closes the file and ends the thread.
    void close();

private:
    friend class WatchHandle;
    struct Watcher {
        quint64 id;
        QSet<QString> tables;
        std::function<void(AppDatabase&)> rerun;
    };

    void post(std::function<void()> task);
    void deliverChanges();  // worker thread
    void unwatch(quint64 id);

    QThread m_thread;
    QObject* m_context = nullptr;  // lives on m_thread; queued calls to it run there in order
    std::unique_ptr<AppDatabase> m_db;
    std::vector<Watcher> m_watchers;  // touched on the worker thread only
    quint64 m_nextWatchId = 0;
};

}  // namespace kavu
