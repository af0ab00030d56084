#pragma once

#include "core/database/db_worker.h"

#include <QSemaphore>
#include <memory>

namespace kavu::test {

// Keeps the worker busy until released, so a test can see what the caller's
// thread does while its work waits in the queue.
struct WorkerHold {
    std::shared_ptr<QSemaphore> gate = std::make_shared<QSemaphore>(0);
    std::shared_ptr<QSemaphore> entered = std::make_shared<QSemaphore>(0);

    explicit WorkerHold(DbWorker& worker)
    {
        auto g = gate;
        auto e = entered;
        worker.run([g, e](AppDatabase&) {
            e->release();
            g->acquire();
        });
        entered->acquire();  // the worker is inside the hold now
    }
    ~WorkerHold() { release(); }
    void release()
    {
        if (!released)
            gate->release();
        released = true;
    }
    bool released = false;
};

}  // namespace kavu::test
