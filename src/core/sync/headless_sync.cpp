#include "core/sync/headless_sync.h"

#include "core/app_state.h"
#include "core/database/db_worker.h"
#include "core/database/local_backup.h"
#include "core/error_text.h"
#include "core/format/formats.h"
#include "core/sync/sync_exchange.h"
#include "core/sync/sync_notifier.h"

#include <QCoreApplication>
#include <QLocale>
#include <QPointer>
#include <QStringList>
#include <QTextStream>
#include <QTimer>

#include <atomic>
#include <csignal>

namespace kavu {

namespace {

QString statusName(SyncStatus status)
{
    switch (status) {
    case SyncStatus::connected:
        return QStringLiteral("connected");
    case SyncStatus::syncing:
        return QStringLiteral("syncing");
    case SyncStatus::offline:
        return QStringLiteral("offline");
    case SyncStatus::error:
        return QStringLiteral("error");
    case SyncStatus::never:
        return QStringLiteral("never");
    }
    return {};
}

void printState(QTextStream& out, const SyncState& state, size_t conflicts)
{
    out << "Status: " << statusName(state.status) << '\n';
    out << "Pending: " << state.pendingCount << '\n';
    // Nobody sees the sync screen of a scheduled run: the count is printed
    // so whoever reads its output knows there is something to settle.
    if (conflicts > 0)
        out << "Conflicts: " << conflicts << " (settle them on the sync screen)" << '\n';
    if (state.lastSyncAt)
        out << "Last sync: " << formatDateTime(state.lastSyncAt) << '\n';
    if (state.status == SyncStatus::error)
        out << "Error: " << state.lastError.value_or(QStringLiteral("Unknown error")) << '\n';
    out.flush();
}

std::atomic<bool> g_interrupted{false};

extern "C" void noteInterrupt(int)
{
    g_interrupted = true;
}

// While alive, Ctrl+C asks the exchange to stop after the page under way
// instead of ending the program in the middle of writing: what was applied
// stays, and the next run goes on from there. A second Ctrl+C still ends it.
class StopOnInterrupt {
public:
    StopOnInterrupt(SyncExchange& exchange, QTextStream& out)
    {
        g_interrupted = false;
        m_previous = std::signal(SIGINT, noteInterrupt);
        QObject::connect(&m_poll, &QTimer::timeout, &exchange, [this, &exchange, &out] {
            if (!g_interrupted || m_asked)
                return;
            m_asked = true;
            std::signal(SIGINT, m_previous);
            out << '\n' << "Stopping after the page under way..." << '\n';
            out.flush();
            exchange.requestStop();
        });
        m_poll.start(200);
    }
    ~StopOnInterrupt()
    {
        if (!m_asked)
            std::signal(SIGINT, m_previous);
    }
    bool asked() const { return m_asked; }

private:
    QTimer m_poll;
    void (*m_previous)(int) = SIG_DFL;
    bool m_asked = false;
};

int exitCodeOf(SyncStatus status)
{
    if (status == SyncStatus::connected)
        return kHeadlessConnected;
    if (status == SyncStatus::offline)
        return kHeadlessOffline;
    return kHeadlessFailed;
}

}  // namespace

bool parseHeadlessArguments(const QStringList& arguments, HeadlessRequest& request)
{
    bool headless = false;
    for (const QString& argument : arguments) {
        if (argument == QLatin1String("--sync")) {
            request.mode = HeadlessRequest::Mode::sync;
            headless = true;
        } else if (argument == QLatin1String("--restore")) {
            request.mode = HeadlessRequest::Mode::restore;
            headless = true;
        } else if (argument == QLatin1String("--yes")) {
            request.confirmed = true;
        }
    }
    return headless;
}

QCoro::Task<int> runHeadless(AppState& state, HeadlessRequest request, QTextStream& in,
                             QTextStream& out)
{
    // The same database, preferences and credential store as the window uses.
    SyncNotifier notifier(state.databaseProvider(), state.preferences(), state.credentials());
    notifier.setClock(state.clock());
    SyncExchange exchange(state.databaseProvider(), state.preferences(), state.clock());
    exchange.attachTo(notifier);
    // A restore or a first sync of a large office takes a while: rows done
    // and rows to go, one line a page.
    QObject::connect(&exchange, &SyncExchange::transferProgress, &exchange,
                     [&out](const QString& what, qint64 done, qint64 total) {
                         const QLocale c = QLocale::c();
                         out << what << ": " << c.toString(done) << " of " << c.toString(total)
                             << " rows" << '\n';
                         out.flush();
                     });
    StopOnInterrupt stopper(exchange, out);
    // Held for the whole run: a restore from a local backup in the window
    // waits until this run has finished, and this run until a restore has.
    DatabaseLock lock(state.databaseProvider().path());
    if (!lock.tryLock()) {
        out << "The database is in use by another program (a restore from a backup, or another "
               "sync). Try again when it has finished."
            << '\n';
        out.flush();
        co_return kHeadlessFailed;
    }
    try {
        auto loading = notifier.init();
        co_await loading;
    } catch (...) {
        // A locked or missing keyring: the settings cannot be read.
        out << "Sync settings could not be read: " << errorText(std::current_exception()) << '\n';
        out.flush();
        co_return kHeadlessFailed;
    }
    if (!notifier.config()) {
        out << "Sync not configured." << '\n';
        out.flush();
        co_return kHeadlessFailed;
    }

    if (request.mode == HeadlessRequest::Mode::restore) {
        if (!request.confirmed) {
            out << "This downloads ALL data from the VPS and populates this machine. Use this "
                   "when setting up a new machine or recovering from hardware failure. This may "
                   "take a minute. Continue? Type yes to restore: ";
            out.flush();
            const QString answer = in.readLine().trimmed();
            if (answer != QLatin1String("yes")) {
                out << '\n' << "Restore cancelled." << '\n';
                out.flush();
                co_return kHeadlessFailed;
            }
        }
        try {
            auto restoring = notifier.fullRestore();
            co_await restoring;
            out << "Restore complete. All data downloaded from VPS." << '\n';
        } catch (...) {
            if (stopper.asked())
                out << "Restore stopped. Run it again to go on from where it stopped." << '\n';
            else
                out << "Restore failed: " << errorText(std::current_exception()) << '\n';
        }
        printState(out, notifier.state().get(), notifier.conflicts().get().size());
        co_return exitCodeOf(notifier.state().get().status);
    }

    auto running = notifier.syncNow();
    co_await running;
    printState(out, notifier.state().get(), notifier.conflicts().get().size());
    co_return exitCodeOf(notifier.state().get().status);
}

}  // namespace kavu
