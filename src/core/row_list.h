#pragma once

#include "core/database/db_worker.h"

#include <QObject>
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace kavu {

// The signal half of a RowList; templates cannot declare signals.
// The signals follow the list's own changes in the order QAbstractItemModel
// needs them: "about to" before the rows change, the plain one after.
class RowListBase : public QObject {
    Q_OBJECT
public:
    enum class State { Loading, Streaming, Complete, Error };

    using QObject::QObject;

    State state() const { return m_state; }
    // The first rows are there; more may follow.
    bool hasData() const { return m_state == State::Streaming || m_state == State::Complete; }
    bool isComplete() const { return m_state == State::Complete; }
    QString error() const { return m_error; }
    // The number of rows the whole list holds: counted before the first rows of
    // a read arrive, so it is right while the rest still streams in.
    qint64 totalCount() const { return m_state == State::Complete ? qint64(size()) : m_expected; }
    virtual int size() const = 0;

Q_SIGNALS:
    void aboutToReset();
    void wasReset();
    void rowsAboutToBeInserted(int first, int count);  // not in the list yet
    void rowsInserted(int first, int count);           // already in the list
    void rowChanged(int row);                 // already changed
    void rowAboutToBeRemoved(int row);        // still in the list
    void rowRemoved(int row);
    // Loading, streaming, complete or failed; the count may have changed.
    void stateChanged();

protected:
    State m_state = State::Loading;
    QString m_error;
    qint64 m_expected = 0;
};

// A holder of one list query's whole result, in the query's order, kept up to
// date row by row: after a write only the rows it touched are read again and
// moved, changed, inserted or removed here. A write of many rows (a pull, a
// restore) makes it read the whole list again. Row needs an `id` field.
template <typename Row> class RowList : public RowListBase {
public:
    using Before = std::function<bool(const Row&, const Row&)>;

    RowList(DbWorker& db, typename DbWorker::RowSource<Row> source, Before before,
            QObject* parent = nullptr)
        : RowListBase(parent), m_before(std::move(before))
    {
        typename DbWorker::RowSink<Row> sink;
        sink.onStart = [this](qint64 expected) { start(expected); };
        sink.onRows = [this](std::vector<Row>&& rows) { append(std::move(rows)); };
        sink.onDone = [this] { finish(); };
        sink.onChanged = [this](const QList<qint64>& ids, std::vector<Row>&& rows) {
            apply(ids, std::move(rows));
        };
        sink.onError = [this](const QString& error) { fail(error); };
        m_watch = db.watchRows<Row>(std::move(source), std::move(sink));
    }

    int size() const override { return int(m_rows.size()); }
    const Row& at(int i) const { return m_rows[size_t(i)]; }
    const std::vector<Row>& rows() const { return m_rows; }

private:
    void start(qint64 expected)
    {
        // The list on show stays until the new read's first rows replace it.
        m_expected = expected;
        m_restarting = true;
    }

    void append(std::vector<Row>&& rows)
    {
        if (m_restarting) {
            m_restarting = false;
            Q_EMIT aboutToReset();
            m_rows = std::move(rows);
            m_state = State::Streaming;
            m_error.clear();
            Q_EMIT wasReset();
            Q_EMIT stateChanged();
            return;
        }
        if (rows.empty())
            return;
        const int first = size();
        Q_EMIT rowsAboutToBeInserted(first, int(rows.size()));
        m_rows.insert(m_rows.end(), std::make_move_iterator(rows.begin()),
                      std::make_move_iterator(rows.end()));
        Q_EMIT rowsInserted(first, int(rows.size()));
    }

    void finish()
    {
        if (m_restarting)
            append({});  // an empty result still replaces what was there
        m_state = State::Complete;
        Q_EMIT stateChanged();
    }

    void fail(const QString& error)
    {
        m_restarting = false;
        Q_EMIT aboutToReset();
        m_rows.clear();
        m_state = State::Error;
        m_error = error;
        Q_EMIT wasReset();
        Q_EMIT stateChanged();
    }

    int indexOf(qint64 id) const
    {
        const auto it =
            std::find_if(m_rows.begin(), m_rows.end(), [id](const Row& r) { return r.id == id; });
        return it == m_rows.end() ? -1 : int(it - m_rows.begin());
    }

    void removeAt(int i)
    {
        Q_EMIT rowAboutToBeRemoved(i);
        m_rows.erase(m_rows.begin() + i);
        Q_EMIT rowRemoved(i);
    }

    void insertSorted(Row&& row)
    {
        const auto at = std::upper_bound(m_rows.begin(), m_rows.end(), row, m_before);
        const int i = int(at - m_rows.begin());
        Q_EMIT rowsAboutToBeInserted(i, 1);
        m_rows.insert(m_rows.begin() + i, std::move(row));
        Q_EMIT rowsInserted(i, 1);
    }

    void apply(const QList<qint64>& ids, std::vector<Row>&& rows)
    {
        if (m_state == State::Loading || m_state == State::Error)
            return;  // the whole read under way will bring them
        const qint64 before = size();
        for (qint64 id : ids) {
            const auto found =
                std::find_if(rows.begin(), rows.end(), [id](const Row& r) { return r.id == id; });
            const int i = indexOf(id);
            if (found == rows.end()) {
                if (i >= 0)
                    removeAt(i);
                continue;
            }
            if (i < 0) {
                insertSorted(std::move(*found));
                continue;
            }
            // Changed in place while it keeps its place in the order; moved otherwise.
            const bool fitsBefore = i == 0 || !m_before(*found, m_rows[size_t(i - 1)]);
            const bool fitsAfter = i + 1 == size() || !m_before(m_rows[size_t(i + 1)], *found);
            if (fitsBefore && fitsAfter) {
                m_rows[size_t(i)] = std::move(*found);
                Q_EMIT rowChanged(i);
            } else {
                removeAt(i);
                insertSorted(std::move(*found));
            }
        }
        m_expected += size() - before;
        if (size() != before)
            Q_EMIT stateChanged();
    }

    Before m_before;
    std::vector<Row> m_rows;
    bool m_restarting = false;
    std::unique_ptr<WatchHandle> m_watch;
};

}  // namespace kavu
