#pragma once

#include <QFuture>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <type_traits>

namespace kavu {

// Runs `work` on Qt's thread pool and hands back a future to co_await. A failure
// reaches the awaiting caller as the very exception that was thrown; plain
// QtConcurrent::run would wrap it in QUnhandledException, whose text is only
// "std::exception".
template <typename F> auto runOnPool(F work) -> QFuture<std::invoke_result_t<F&>>
{
    using R = std::invoke_result_t<F&>;
    return QtConcurrent::run([work](QPromise<R>& promise) mutable {
        try {
            if constexpr (std::is_void_v<R>)
                work();
            else
                promise.addResult(work());
        } catch (...) {
            promise.setException(std::current_exception());
        }
    });
}

}  // namespace kavu
