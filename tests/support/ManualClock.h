#pragma once

#include "core/Clock.h"

#include <QTimeZone>
#include <chrono>
#include <mutex>

// A clock that moves only when the test says so. advance() is time passing: both readings
// move. set() is the wall clock being set (by the user, NTP, a second system): only now()
// changes, as on a real machine, where the monotonic reading and the timers counting on it
// carry on as they were.
class ManualClock final : public Clock {
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2026, 3, 2), QTime(12, 0), QTimeZone::utc())) : m_now(start) {}
    QDateTime now() const override
    {
        std::lock_guard lock(m_mutex);
        return m_now;
    }
    Monotonic monotonic() const override
    {
        std::lock_guard lock(m_mutex);
        return m_monotonic;
    }
    void set(const QDateTime& time)
    {
        std::lock_guard lock(m_mutex);
        m_now = time;
    }
    void advance(std::chrono::milliseconds by)
    {
        std::lock_guard lock(m_mutex);
        m_now = m_now.addMSecs(by.count());
        m_monotonic += by;
    }

private:
    mutable std::mutex m_mutex;
    QDateTime m_now;
    // Far from the epoch, so a reading minus a few days is still a valid time point.
    Monotonic m_monotonic = Monotonic(std::chrono::hours(24 * 365));
};
