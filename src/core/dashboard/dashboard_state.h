#pragma once

#include "core/dashboard/dashboard_stats.h"
#include "core/stream_holder.h"

#include <QFuture>

namespace kavu {

class DbWorker;

// The dashboard's figures: computed on the worker when first read, then kept
// (other screens' changes do not touch them) until `refresh`. While a
// computation runs the value is Loading; a failure is kept as the error.
class DashboardStatsHolder : public ObservableBase {
public:
    explicit DashboardStatsHolder(DbWorker& db, QObject* parent = nullptr);

    // The first read starts the first computation.
    const AsyncValue<DashboardStats>& get();
    // Computes again (a refresh asked for while one runs starts after it ends).
    void refresh();

private:
    void start();
    void finish(const QFuture<DashboardStats>& result);

    DbWorker& m_db;
    AsyncValue<DashboardStats> m_value;
    bool m_started = false;
    bool m_running = false;
    bool m_again = false;      // a refresh came while a computation ran
    quint64 m_generation = 0;  // computations started
};

// The dashboard feature's holders. AppState makes it on first read and keeps
// it for the whole run, so the figures survive leaving the dashboard.
class DashboardState {
public:
    explicit DashboardState(DbWorker& db);

    DashboardStatsHolder& dashboardStatsProvider() { return m_stats; }

private:
    DashboardStatsHolder m_stats;
};

}  // namespace kavu
