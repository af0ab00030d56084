#include "core/reports/report_reader.h"

#include "core/database/db_worker.h"
#include "core/error_text.h"
#include "core/reports/report_rows.h"

#include <QFutureWatcher>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <deque>
#include <unordered_map>

namespace kavu {

namespace {

// A page is what one read brings: enough for a screenful and more.
constexpr int kPageSize = 200;
// Pages held at once (10,000 rows); the one used longest ago goes first.
constexpr size_t kMaxPages = 50;
// Rows per pass over the ids for the page starts: short enough that other
// work on the worker is not held up for long between passes.
constexpr int kKeyPassRows = 50000;

}  // namespace

struct ReportReader::Impl {
    ReportReader* q;
    DbWorker& db;
    ReportKind kind;
    State state = State::Loading;
    QString error;

    ReportWindow window;
    qint64 dataRows = 0;  // without the total row; the first page's until counted
    bool counted = false;
    bool whole = false;
    std::vector<QStringList> wholeRows;
    std::optional<QStringList> totalRow;
    QStringList blank;  // stands in for a row that vanished after the count

    struct Page {
        std::vector<QStringList> rows;
        quint64 lastUse = 0;
    };
    std::unordered_map<qint64, Page> pages;
    quint64 useClock = 0;
    QSet<qint64> reading;        // pages asked of the worker
    std::deque<qint64> waiting;  // pages whose first id the key pass has not reached

    // The key pass: the first id of every page, in page order.
    std::vector<qint64> pageStarts;
    bool keysDone = false;
    qint64 keysAfter = kNoRowsYet;
    qint64 keysSeen = 0;
    double amountSum = 0;

    // Set when the reader goes, so a key pass queued on the worker returns at once.
    std::shared_ptr<std::atomic<bool>> gone = std::make_shared<std::atomic<bool>>(false);

    Impl(ReportReader* owner, DbWorker& worker, ReportKind k)
        : q(owner), db(worker), kind(k), blank(reportHeader(k).size())
    {
    }

    // The total row follows the last data row, so it shows only once the count places it.
    qint64 rowCount() const { return dataRows + (counted && reportHasTotalRow(kind) ? 1 : 0); }

    // Runs `onDone` on the reader's thread once `future` is done. The watcher
    // belongs to the reader, so nothing is delivered after it is gone.
    template <typename T, typename F> void whenDone(QFuture<T> future, F onDone)
    {
        auto* watcher = new QFutureWatcher<T>(q);
        QObject::connect(watcher, &QFutureWatcherBase::finished, q,
                         [watcher, onDone = std::move(onDone)]() mutable {
                             watcher->deleteLater();
                             onDone(watcher->future());
                         });
        watcher->setFuture(std::move(future));
    }

    void fail(const QString& text)
    {
        if (state == State::Error)
            return;
        state = State::Error;
        error = text;
        pages.clear();
        Q_EMIT q->stateChanged();
    }

    void start()
    {
        const ReportKind k = kind;
        whenDone(db.run([k](AppDatabase& d) { return readReportStart(d, k, kPageSize); }),
                 [this](const QFuture<ReportStart>& f) {
                     try {
                         began(f.result());
                     } catch (...) {
                         fail(errorText(std::current_exception()));
                     }
                 });
    }

    void began(ReportStart s)
    {
        window = s.window;
        counted = s.counted;
        dataRows = counted ? s.count : qint64(s.firstRows.size());
        whole = s.whole;
        totalRow = std::move(s.totalRow);
        if (whole) {
            wholeRows = std::move(s.firstRows);
        } else {
            pages[0] = {std::move(s.firstRows), ++useClock};
            keysDone = counted;
        }
        state = State::Ready;
        Q_EMIT q->stateChanged();
        if (counted)
            return;
        readCount();
        // The first ids of the later pages, read in the background, so a
        // jump far down the report reads only the page it lands on.
        readKeys();
    }

    void readCount()
    {
        const ReportKind k = kind;
        const ReportWindow w = window;
        auto stop = gone;
        whenDone(
            db.run([=](AppDatabase& d) { return *stop ? qint64(0) : countReportRows(d, k, w); }),
            [this](const QFuture<qint64>& f) {
                try {
                    const qint64 count = f.result();
                    if (state != State::Ready)
                        return;
                    dataRows = std::max(count, dataRows);
                    counted = true;
                    Q_EMIT q->counted();
                } catch (...) {
                    fail(errorText(std::current_exception()));
                }
            });
    }

    void readKeys()
    {
        const ReportKind k = kind;
        const ReportWindow w = window;
        const qint64 after = keysAfter;
        const qint64 position = keysSeen;
        auto stop = gone;
        whenDone(db.run([=](AppDatabase& d) {
            if (*stop)
                return ReportKeys{};
            return readReportKeys(d, k, w, after, position, kPageSize, kKeyPassRows);
        }),
                 [this](const QFuture<ReportKeys>& f) {
                     try {
                         keysRead(f.result());
                     } catch (...) {
                         fail(errorText(std::current_exception()));
                     }
                 });
    }

    void keysRead(const ReportKeys& keys)
    {
        if (state != State::Ready)
            return;
        pageStarts.insert(pageStarts.end(), keys.pageStarts.begin(), keys.pageStarts.end());
        amountSum += keys.amountSum;
        keysSeen += keys.rows;
        if (keys.rows > 0)
            keysAfter = keys.lastId;
        keysDone = keys.rows < kKeyPassRows;

        // Pages the pass has now reached, the latest asked for first (those are
        // the rows on show); the rest wait on in the order they were asked for.
        const std::deque<qint64> pending = std::exchange(waiting, {});
        auto reached = [&](qint64 page) { return keysDone || page < qint64(pageStarts.size()); };
        for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
            if (reached(*it))
                readPage(*it);
        }
        for (qint64 page : pending) {
            if (!reached(page))
                waiting.push_back(page);
        }

        if (!keysDone) {
            readKeys();
            return;
        }
        if (reportHasTotalRow(kind) && !totalRow) {
            totalRow = contributionsTotalRow(amountSum);
            if (counted)
                Q_EMIT q->rowsReady(dataRows, dataRows);
        }
    }

    void readPage(qint64 page)
    {
        if (reading.contains(page) || pages.count(page))
            return;
        if (page >= qint64(pageStarts.size())) {
            if (!keysDone) {
                // Wait for the key pass; only the latest requests are kept, as
                // those are the rows on show.
                if (std::find(waiting.begin(), waiting.end(), page) == waiting.end())
                    waiting.push_back(page);
                while (waiting.size() > kMaxPages)
                    waiting.pop_front();
                return;
            }
            // Rows removed since the count: nothing to read there.
            store(page, {});
            return;
        }
        reading.insert(page);
        const ReportKind k = kind;
        const ReportWindow w = window;
        const qint64 after = pageStarts[size_t(page)] - 1;
        whenDone(db.run([=](AppDatabase& d) {
            return readReportRows(d, k, w, after, kPageSize, nullptr);
        }),
                 [this, page](const QFuture<std::vector<QStringList>>& f) {
                     reading.remove(page);
                     try {
                         std::vector<QStringList> rows = f.result();
                         if (state == State::Ready)
                             store(page, std::move(rows));
                     } catch (...) {
                         fail(errorText(std::current_exception()));
                     }
                 });
    }

    void store(qint64 page, std::vector<QStringList> rows)
    {
        pages[page] = {std::move(rows), ++useClock};
        while (pages.size() > kMaxPages) {
            auto oldest = pages.begin();
            for (auto it = pages.begin(); it != pages.end(); ++it) {
                if (it->second.lastUse < oldest->second.lastUse)
                    oldest = it;
            }
            pages.erase(oldest);
        }
        const qint64 first = page * kPageSize;
        const qint64 last = std::min(first + kPageSize, dataRows) - 1;
        if (last >= first)
            Q_EMIT q->rowsReady(first, last);
    }

    const QStringList* rowAt(qint64 row)
    {
        if (state != State::Ready || row < 0 || row >= rowCount())
            return nullptr;
        if (whole)
            return &wholeRows[size_t(row)];
        if (row == dataRows)  // the total row
            return totalRow ? &*totalRow : nullptr;
        const qint64 page = row / kPageSize;
        const auto found = pages.find(page);
        if (found == pages.end()) {
            readPage(page);
            return nullptr;
        }
        found->second.lastUse = ++useClock;
        const auto& rows = found->second.rows;
        const size_t at = size_t(row % kPageSize);
        return at < rows.size() ? &rows[at] : &blank;
    }
};

ReportReader::ReportReader(DbWorker& db, ReportKind kind, QObject* parent)
    : QObject(parent), d(std::make_unique<Impl>(this, db, kind))
{
    d->start();
}

ReportReader::~ReportReader()
{
    *d->gone = true;
}

ReportKind ReportReader::kind() const
{
    return d->kind;
}

ReportReader::State ReportReader::state() const
{
    return d->state;
}

QString ReportReader::error() const
{
    return d->error;
}

qint64 ReportReader::rowCount() const
{
    return d->state == State::Ready ? d->rowCount() : 0;
}

bool ReportReader::isCounted() const
{
    return d->state == State::Ready && d->counted;
}

const QStringList* ReportReader::rowAt(qint64 row)
{
    return d->rowAt(row);
}

}  // namespace kavu
