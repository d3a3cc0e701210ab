#pragma once

#include <QDateTime>

#include <chrono>

// "Now" for every engine; tests substitute a clock they advance by hand. now() may be called
// from any thread (the sampler takes its time on its own).
//
// Two readings: now() is the wall clock, which the user, NTP or another system on the same
// machine may set back or forward at any moment; monotonic() only ever moves on, at the rate
// time passes, and is what Qt's timers count on. A wait measured between two readings (a hold,
// a quiet spell) takes monotonic(); dates shown or stored take now().
class Clock {
public:
    using Monotonic = std::chrono::steady_clock::time_point;
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    virtual Monotonic monotonic() const = 0;
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    Monotonic monotonic() const override { return std::chrono::steady_clock::now(); }
};
