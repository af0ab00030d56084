#include "core/dashboard/dashboard_state.h"

#include "core/database/db_worker.h"
#include "core/error_text.h"

#include <QFutureWatcher>

namespace kavu {

DashboardStatsHolder::DashboardStatsHolder(DbWorker& db, QObject* parent)
    : ObservableBase(parent), m_db(db)
{
}

const AsyncValue<DashboardStats>& DashboardStatsHolder::get()
{
    if (!m_started)
        refresh();
    return m_value;
}

void DashboardStatsHolder::refresh()
{
    m_started = true;
    if (m_running) {
        // The running computation may have read the tables before the change
        // the user is refreshing for; one more run after it sees it.
        m_again = true;
        return;
    }
    start();
}

void DashboardStatsHolder::start()
{
    m_running = true;
    ++m_generation;
    if (m_value.state != AsyncValue<DashboardStats>::State::Loading) {
        // The last figures stay in `value` while the new ones are computed.
        m_value.state = AsyncValue<DashboardStats>::State::Loading;
        m_value.error.clear();
        Q_EMIT changed();
    }
    // The watcher reports through the event loop even when the work is done
    // before it is watched, so a screen reading get() while it builds is never
    // told of a change in the middle of that build. It goes with the holder,
    // and a result that arrives after that reaches nobody.
    auto* watcher = new QFutureWatcher<DashboardStats>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        finish(watcher->future());
    });
    watcher->setFuture(m_db.run([](AppDatabase& db) { return computeDashboardStats(db); }));
}

void DashboardStatsHolder::finish(const QFuture<DashboardStats>& result)
{
    m_running = false;
    if (std::exchange(m_again, false)) {
        // Straight on: the screen keeps its progress ring instead of flashing
        // figures that are already out of date.
        start();
        return;
    }
    try {
        m_value = {AsyncValue<DashboardStats>::State::Data, result.result(), {}};
    } catch (...) {
        m_value = {AsyncValue<DashboardStats>::State::Error, m_value.value,
                   errorText(std::current_exception())};
    }
    Q_EMIT changed();
}

DashboardState::DashboardState(DbWorker& db) : m_stats(db) {}

}  // namespace kavu
