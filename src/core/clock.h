#pragma once

#include <QDateTime>
#include <atomic>

namespace kavu {

// The one source of "now". Production reads the system clock; tests pin it.
// Read from the database worker as well as the UI thread, hence the atomics.
class Clock {
public:
    Clock() = default;
    Clock(const Clock&) = delete;
    Clock& operator=(const Clock&) = delete;

    QDateTime now() const;
    qint64 nowSecs() const { return now().toSecsSinceEpoch(); }

    void setFixed(const QDateTime& at);
    void advanceSecs(qint64 secs);
    void useSystemTime();

private:
    std::atomic<bool> m_fixed{false};
    std::atomic<qint64> m_fixedMs{0};
};

}  // namespace kavu
