/*
 * Runs every database task on one thread of its own by queuing callables to a context object that
 * lives there, so tasks run one at a time in hand-over order. After each task, deliverChanges
 * hands the database's change report to each watcher that names a changed table. close() queues a
 * last task that closes the database and quits the thread, then waits for it; later posts are
 * refused.
 */
#include "core/database/db_worker.h"

namespace kavu {

WatchHandle::WatchHandle(DbWorker* worker, quint64 id, std::shared_ptr<bool> active)
    : m_worker(worker), m_id(id), m_active(std::move(active))
{
}

// Clearing the shared flag first stops results already queued for the owner's thread from reaching
// the callbacks before the queued removal runs.
WatchHandle::~WatchHandle()
{
    *m_active = false;
    // The QPointer is null once the worker has been destroyed, so a handle may outlive it.
    if (m_worker)
        m_worker->unwatch(m_id);
}

DbWorker::DbWorker(QString path, DatabaseOptions options, QObject* parent)
    : QObject(parent),
      m_path(path),
      m_db(std::make_unique<AppDatabase>(std::move(path), std::move(options)))
{
    m_thread.setObjectName(QStringLiteral("kavu-db"));
    // Created without a parent so it can move threads; deleteLater removes it when the thread
    // finishes.
    m_context = new QObject;
    m_context->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_context, &QObject::deleteLater);
    m_thread.start();
}

DbWorker::~DbWorker()
{
    close();
}

bool DbWorker::post(std::function<void()> task)
{
    // After close() the context object is gone; work handed over then would
    // vanish without an answer.
    if (m_closed)
        return false;
    QMetaObject::invokeMethod(m_context, std::move(task), Qt::QueuedConnection);
    return true;
}

AppError DbWorker::closedError()
{
    return AppError(QStringLiteral("The database has been closed."));
}

std::unique_ptr<WatchHandle> DbWorker::addWatcher(QSet<QString> tables, ChangeHandler onChange,
                                                  std::shared_ptr<bool> active,
                                                  std::function<void(AppDatabase&)> first)
{
    // Ids start at 1 and are taken on the calling thread, so the handle exists before the
    // registration task runs.
    const quint64 id = ++m_nextWatchId;
    post([this, id, tables = std::move(tables), onChange, first]() {
        m_watchers.push_back({id, tables, onChange});
        if (first)
            first(*m_db);
        else
            onChange(*m_db, {});
    });
    return std::make_unique<WatchHandle>(this, id, std::move(active));
}

void DbWorker::deliverChanges()
{
    const ChangeReport changed = m_db->takeChanges();
    if (changed.isEmpty())
        return;
    // The loop runs over a copy, so handlers cannot invalidate it.
    const std::vector<Watcher> watchers = m_watchers;
    for (const Watcher& w : watchers) {
        for (auto it = changed.constBegin(); it != changed.constEnd(); ++it) {
            if (w.tables.contains(it.key())) {
                w.onChange(*m_db, changed);
                // Each watcher is called at most once per report, however many of its tables
                // changed.
                break;
            }
        }
    }
}

void DbWorker::unwatch(quint64 id)
{
    if (!m_thread.isRunning())
        return;
    post(
        [this, id]() { std::erase_if(m_watchers, [id](const Watcher& w) { return w.id == id; }); });
}

void DbWorker::close()
{
    if (!m_thread.isRunning())
        return;
    // Quitting from inside the last task lets everything handed over before it finish.
    post([this]() {
        m_db->close();
        m_thread.quit();
    });
    // Set only after the final task is posted, so that task itself is accepted.
    m_closed = true;
    m_thread.wait();
}

}  // namespace kavu
