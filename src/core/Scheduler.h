#pragma once

#include <QObject>
#include <chrono>
#include <functional>
#include <memory>

// A scheduled piece of work; cancel() stops it before (further) firings. Dropping the handle
// does not cancel: work bound to a context object ends when that object is destroyed.
class ScheduledWork {
public:
    virtual ~ScheduledWork() = default;
    virtual void cancel() = 0;
    virtual bool isActive() const = 0;
};

using WorkHandle = std::shared_ptr<ScheduledWork>;

// Timers. `context` bounds the work's lifetime and its thread: the work runs on the thread the
// context lives on (one running a Qt event loop); without a context, on the caller's. Handles
// may be cancelled from any thread.
class Scheduler {
public:
    virtual ~Scheduler() = default;
    virtual WorkHandle after(std::chrono::milliseconds delay, QObject* context, std::function<void()> work) = 0;
    virtual WorkHandle every(std::chrono::milliseconds interval, QObject* context, std::function<void()> work) = 0;
};

// QTimer. Repeating work every whole number of seconds runs on its thread's beat: one wake-up
// at the process's own mark in each second (beatPhase) for all such work of that thread, the
// first run at the mark nearest one interval from the start. Other repeating work of a second or
// more: Qt::CoarseTimer (within 5 % of its interval); the rest Qt::PreciseTimer.
class QtScheduler final : public Scheduler {
public:
    // Where in each second of the steady clock this process's whole-second work runs: chosen at
    // random once per process, so that programs grouping their work on a second do not all
    // wake at the same instant.
    static std::chrono::milliseconds beatPhase();
    WorkHandle after(std::chrono::milliseconds delay, QObject* context, std::function<void()> work) override;
    WorkHandle every(std::chrono::milliseconds interval, QObject* context, std::function<void()> work) override;
};

// Seconds as a double, as settings hold intervals, to a timer duration.
std::chrono::milliseconds secondsToMs(double seconds);
