/*
 * Keeps a pinned time as milliseconds beside a flag; now() returns the pinned instant while the
 * flag is set and the system clock otherwise.
 */
#include "core/clock.h"

namespace kavu {

QDateTime Clock::now() const
{
    if (m_fixed.load())
        return QDateTime::fromMSecsSinceEpoch(m_fixedMs.load());
    return QDateTime::currentDateTime();
}

void Clock::setFixed(const QDateTime& at)
{
    m_fixedMs.store(at.toMSecsSinceEpoch());
    m_fixed.store(true);
}

void Clock::advanceSecs(qint64 secs)
{
    if (!m_fixed.load())
        setFixed(QDateTime::currentDateTime());
    m_fixedMs.fetch_add(secs * 1000);
}

void Clock::useSystemTime()
{
    m_fixed.store(false);
}

}  // namespace kavu
