#pragma once

#include "core/sync/sync_config.h"
#include "core/sync/sync_notifier.h"
#include "core/sync/sync_queries.h"

#include <QByteArray>
#include <QNetworkReply>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>
#include <utility>

class QNetworkAccessManager;
class QNetworkRequest;
class QSettings;

namespace kavu {

class Clock;
class DbWorker;

// Rows and deletions asked for per page of a pull or full download, from a
// server that pages: each page is well within its time limit on a slow line.
inline constexpr int kPullPageRows = 5000;
// The full download by pages; a server without it answers 404.
inline constexpr const char* kFullPagePath = "/api/sync/full/page";

// How long each request may take, start to end. A server that trickles bytes
// is cut off at the limit too, not only a silent one.
struct SyncTimeouts {
    int reachabilityMs = 8 * 1000;
    int pushMs = 60 * 1000;
    int pullMs = 60 * 1000;
    int restoreMs = 120 * 1000;
};

// The exchange with the backup server: reachability, push, pull and the full
// download. Failures are thrown as AppError; the ones this exchange raises
// itself read "Exception: " and the reason ("Exception: Push failed: 500"),
// the network's own failures (time-out, broken connection, unreadable body)
// give their own description. Bodies are parsed and built on the thread pool,
// and rows are read and written on the database worker.
class SyncExchange : public QObject {
    Q_OBJECT
public:
    SyncExchange(DbWorker& db, std::shared_ptr<QSettings> preferences,
                 std::shared_ptr<const Clock> clock, QObject* parent = nullptr);
    ~SyncExchange() override;

    void setTimeouts(const SyncTimeouts& timeouts) { m_timeouts = timeouts; }
    // For tests: fewer rows per push request than the shipped page.
    void setPushPageRows(int rows) { m_pushPageRows = rows; }
    // Rows per page asked of a server that pages pulls and the full download.
    void setPullPageRows(int rows) { m_pullPageRows = rows; }

    // Asks the run or restore under way to stop after the page under way;
    // it then fails with "Stopped", and the next one goes on from there.
    void requestStop();

    // Reachable only on status 200 from GET /api/health; any failure is unreachable.
    QCoro::Task<bool> isReachable(SyncConfig config);
    // Before the first push: confirms the device number taken offline (a
    // different one from the server renumbers what was never sent), then
    // leases business numbers for the year ahead.
    QCoro::Task<> prepareDevice(SyncConfig config);
    // Sends the waiting rows, their changed columns and payments, and deletes
    // (nothing when none wait) and marks what the server stored, each row only
    // if unchanged since it was read.
    QCoro::Task<> push(SyncConfig config);
    // Fetches what other desktops sent since the watermark, applies it in one
    // transaction and only then moves the watermark.
    QCoro::Task<> pull(SyncConfig config);
    // One run: reachability, then push, then pull.
    QCoro::Task<ExchangeOutcome> run(SyncConfig config);
    // Downloads everything and merges it in one transaction; moves the watermark.
    QCoro::Task<> fullRestore(SyncConfig config);

    // Plugs this exchange into `notifier` for its runs and its restore.
    void attachTo(SyncNotifier& notifier);

Q_SIGNALS:
    // A pull or restore stored a new scheme configuration: whoever holds it in
    // memory reloads it, or the next local edit would save over the pulled one.
    void schemeConfigPulled();
    // Rows done and rows in all ("Sending" or "Receiving") while a transfer
    // of more than one page is under way; `total` may grow as it goes.
    void transferProgress(const QString& what, qint64 done, qint64 total);
    // The run or restore ended, however it ended.
    void transferEnded();

private:
    struct Answer {
        int status = 0;
        QByteArray body;
    };
    // A request on its way; one dropped unread is aborted.
    class InFlight {
    public:
        InFlight() = default;
        InFlight(InFlight&& other) noexcept
            : m_reply(std::exchange(other.m_reply, nullptr)),
              m_timedOut(std::move(other.m_timedOut)), m_limitMs(other.m_limitMs)
        {
        }
        InFlight& operator=(InFlight&& other) noexcept
        {
            InFlight dropped(std::move(*this));
            m_reply = std::exchange(other.m_reply, nullptr);
            m_timedOut = std::move(other.m_timedOut);
            m_limitMs = other.m_limitMs;
            return *this;
        }
        ~InFlight();

    private:
        friend class SyncExchange;
        QPointer<QNetworkReply> m_reply;
        std::shared_ptr<bool> m_timedOut = std::make_shared<bool>(false);
        int m_limitMs = 0;
    };
    // Starts a request that must be answered whole within `limitMs`.
    InFlight start(const QByteArray& method, const QNetworkRequest& request,
                   const QByteArray& body, int limitMs);
    // Waits for its answer. A connection failure or time-out throws with its
    // description; an HTTP status other than 200 comes back with its status.
    QCoro::Task<Answer> finish(InFlight flight);
    // Sends the request and waits for the whole answer within `limitMs`.
    // A connection failure or time-out throws with its description; an HTTP
    // status other than 200 comes back with its status (the caller names it).
    QCoro::Task<Answer> send(QByteArray method, QNetworkRequest request, QByteArray body,
                             int limitMs);
    // Sends one page of the push and marks what its answer names.
    QCoro::Task<> pushPage(SyncConfig config, std::shared_ptr<const PushContents> waiting);
    // What a page of a pull or full download said of what follows.
    struct PageOutcome {
        bool more = false;
        std::optional<qint64> cursor;
        std::optional<qint64> remaining;
        qint64 size = 0;
    };
    // Parses a pull or full answer on the thread pool.
    QCoro::Task<PulledPage> parsePulled(QByteArray body, std::optional<qint64> askedSince,
                                        bool settlePayments, bool fullDownload);
    // Applies a parsed page in one transaction and only then moves the
    // watermark. A page from a store put back from a copy (a new epoch) is
    // not applied.
    QCoro::Task<PageOutcome> applyPulled(PulledPage page, qint64 startedMicros);
    // Notes the epoch an answer named; a new one starts afresh with the
    // server (see startAfreshWithServer) and ends the round under way.
    QCoro::Task<bool> noteEpoch(QString epoch);
    // Throws "Stopped" when a stop was asked for.
    void stopIfAsked();
    void reportPage(const QString& what, const PageOutcome& page, bool first, qint64& done,
                    qint64& total);
    // Says transferEnded when a run or restore ends, however it ends.
    class TransferEnd {
    public:
        explicit TransferEnd(SyncExchange* exchange) : m_exchange(exchange) {}
        ~TransferEnd();

    private:
        QPointer<SyncExchange> m_exchange;
    };
    // Downloads everything and merges it: the restore, and a run whose main
    // file was put back from an older copy.
    QCoro::Task<> mergeFullDownload(SyncConfig config, bool settlePayments);

    // Throws the faults the run collected (what the server did wrong, with
    // nothing lost), so the run ends in error with their text.
    void reportFaults();

    DbWorker& m_db;
    std::shared_ptr<QSettings> m_preferences;
    std::shared_ptr<const Clock> m_clock;
    QNetworkAccessManager* m_network;
    SyncTimeouts m_timeouts;
    int m_pushPageRows = kPushPageRows;
    int m_pullPageRows = kPullPageRows;
    bool m_stopRequested = false;
    bool m_epochChanged = false;         // in the round under way
    bool m_serverTakesDeflate = false;  // it said so in an answer
    QStringList m_faults;
};

// The text of a failure the exchange raises itself.
QString exchangeFailure(const QString& reason);

}  // namespace kavu
