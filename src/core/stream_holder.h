#pragma once

#include "core/database/db_worker.h"
#include "core/observable.h"

#include <QStringList>
#include <functional>
#include <memory>

namespace kavu {

// The latest delivery of a watched query: loading until the first one arrives.
template <typename T> struct AsyncValue {
    enum class State { Loading, Data, Error };
    State state = State::Loading;
    T value{};
    QString error;
};

// A holder over a watched query: it re-delivers after every typed write to the
// tables the query reads, and tells its watchers through `changed`.
template <typename T> class StreamHolder : public ObservableBase {
public:
    using Query = std::function<T(AppDatabase&)>;

    StreamHolder(DbWorker& db, QStringList tables, Query query, QObject* parent = nullptr)
        : ObservableBase(parent)
    {
        m_watch = db.watch<T>(
            tables, std::move(query),
            [this](const T& value) {
                m_value = {AsyncValue<T>::State::Data, value, {}};
                Q_EMIT changed();
            },
            [this](const QString& error) {
                m_value = {AsyncValue<T>::State::Error, T{}, error};
                Q_EMIT changed();
            });
    }

    const AsyncValue<T>& get() const { return m_value; }

private:
    AsyncValue<T> m_value;
    std::unique_ptr<WatchHandle> m_watch;
};

}  // namespace kavu
