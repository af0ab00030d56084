#include "core/database/db_worker.h"

namespace kavu {

WatchHandle::WatchHandle(DbWorker* worker, quint64 id, std::shared_ptr<bool> active)
    : m_worker(worker), m_id(id), m_active(std::move(active))
{
}

WatchHandle::~WatchHandle()
{
    *m_active = false;
    if (m_worker)
        m_worker->unwatch(m_id);
}

DbWorker::DbWorker(QString path, DatabaseOptions options, QObject* parent)
    : QObject(parent), m_db(std::make_unique<AppDatabase>(std::move(path), std::move(options)))
{
    m_thread.setObjectName(QStringLiteral("kavu-db"));
    m_context = new QObject;
    m_context->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_context, &QObject::deleteLater);
    m_thread.start();
}

DbWorker::~DbWorker()
{
    close();
}

void DbWorker::post(std::function<void()> task)
{
    QMetaObject::invokeMethod(m_context, std::move(task), Qt::QueuedConnection);
}

void DbWorker::deliverChanges()
{
    const QSet<QString> changed = m_db->takeChangedTables();
    if (changed.isEmpty())
        return;
    const std::vector<Watcher> watchers = m_watchers;
    for (const Watcher& w : watchers) {
        if (w.tables.intersects(changed))
            w.rerun(*m_db);
    }
}

void DbWorker::unwatch(quint64 id)
{
    if (!m_thread.isRunning())
        return;
    post([this, id]() {
        std::erase_if(m_watchers, [id](const Watcher& w) { return w.id == id; });
    });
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
    m_thread.wait();
}

}  // namespace kavu
