#pragma once

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>

namespace kavu {

using TaskErrorHandler = std::function<void(const std::exception_ptr&)>;

// The default for detached tasks: one warning line, "<what> failed: <error text>".
// Error texts of this application carry no secrets (keys and passwords are never
// put into a message), so the text is written as it is.
TaskErrorHandler warnOnError(const char* what);

namespace detail {
template <typename T> QCoro::Task<> finishDetached(QCoro::Task<T> task, TaskErrorHandler onError)
{
    try {
        co_await task;
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        try {
            onError(failure);
        } catch (...) {
            warnOnError("Error handler")(std::current_exception());
        }
    }
}
}  // namespace detail

// Lets a started task run on with nobody awaiting it, without losing its
// failure: a task dropped on the floor keeps its exception to itself. Use this
// for every fire-and-forget start (timer ticks, loads started in the background).
template <typename T> void detach(QCoro::Task<T>&& task, TaskErrorHandler onError)
{
    // The watcher never fails, so dropping its own task loses nothing.
    auto watcher = detail::finishDetached(std::move(task), std::move(onError));
}

template <typename T> void detach(QCoro::Task<T>&& task, const char* what)
{
    detach(std::move(task), warnOnError(what));
}

}  // namespace kavu
