#include "core/Scheduler.h"

#include <QPointer>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace {

// What a handle and its timer share. The timer itself is touched only on its own thread;
// the handle may be held, asked and cancelled on any thread.
struct TimerState {
    std::atomic<bool> cancelled{false};
    // Until the timer has fired for the last time, been cancelled, or gone with its context.
    std::atomic<bool> live{true};
    QThread* thread = nullptr;
    QPointer<QTimer> timer;  // on `thread` only
};

class QtWork final : public ScheduledWork {
public:
    explicit QtWork(std::shared_ptr<TimerState> state) : m_state(std::move(state)) {}
    ~QtWork() override = default;
    void cancel() override
    {
        m_state->cancelled = true;
        m_state->live = false;
        // A timer on another thread cannot be stopped from here: it sees the flag at its next
        // firing and goes then, without running the work.
        if (QThread::currentThread() != m_state->thread || !m_state->timer) return;
        m_state->timer->stop();
        m_state->timer->deleteLater();
        m_state->timer = nullptr;
    }
    bool isActive() const override { return m_state->live && !m_state->cancelled; }

private:
    std::shared_ptr<TimerState> m_state;
};

void arm(const std::shared_ptr<TimerState>& state, std::chrono::milliseconds ms, bool repeat, QObject* context,
         std::function<void()> work)
{
    if (state->cancelled) return;
    auto* timer = new QTimer(context);
    state->timer = timer;
    // Periodic work of a second or more may run a little early or late, so Qt can wake once
    // for several timers rather than once for each; short and one-off delays stay exact. Work
    // every whole number of seconds runs on the second itself (its first run up to half a
    // second early or late): all such timers then share one wake-up, whatever the moment each
    // was started, where coarse timers of different intervals settle on different half-seconds.
    const bool wholeSeconds = ms.count() % 1000 == 0;
    timer->setTimerType(!repeat || ms < std::chrono::seconds(1) ? Qt::PreciseTimer
                        : wholeSeconds                            ? Qt::VeryCoarseTimer
                                                                  : Qt::CoarseTimer);
    timer->setSingleShot(!repeat);
    timer->setInterval(ms);
    QObject::connect(timer, &QObject::destroyed, [state] { state->live = false; });
    QObject::connect(timer, &QTimer::timeout, timer, [state, timer, repeat, work = std::move(work)] {
        if (state->cancelled) {
            timer->stop();
            timer->deleteLater();
            return;
        }
        if (!repeat) {
            state->live = false;
            timer->deleteLater();
        }
        work();
    });
    timer->start();
}

WorkHandle schedule(std::chrono::milliseconds ms, bool repeat, QObject* context, std::function<void()> work)
{
    // QTimer counts in an int of milliseconds: a longer wait (about 24.8 days) would wrap
    // negative and never fire, so it is held at the longest one the timer can count.
    ms = std::clamp(ms, std::chrono::milliseconds(0), std::chrono::milliseconds(std::numeric_limits<int>::max()));
    auto state = std::make_shared<TimerState>();
    state->thread = context ? context->thread() : QThread::currentThread();
    if (state->thread == QThread::currentThread()) {
        arm(state, ms, repeat, context, std::move(work));
    } else {
        // A timer is made, started and stopped on its context's thread, so work bound to an
        // object on a worker's event loop fires there and wakes no other thread. Should the
        // context go before the timer is made, the timer never is.
        struct Unarmed {
            explicit Unarmed(std::shared_ptr<TimerState> s) : state(std::move(s)) {}
            Unarmed(const Unarmed&) = delete;
            Unarmed& operator=(const Unarmed&) = delete;
            std::shared_ptr<TimerState> state;
            ~Unarmed()
            {
                if (!state->timer) state->live = false;
            }
        };
        auto unarmed = std::make_shared<Unarmed>(state);
        QMetaObject::invokeMethod(
            context,
            [unarmed, ms, repeat, context, work = std::move(work)]() mutable {
                arm(unarmed->state, ms, repeat, context, std::move(work));
            },
            Qt::QueuedConnection);
    }
    return std::make_shared<QtWork>(state);
}

}  // namespace

WorkHandle QtScheduler::after(std::chrono::milliseconds delay, QObject* context, std::function<void()> work)
{
    return schedule(delay, false, context, std::move(work));
}

WorkHandle QtScheduler::every(std::chrono::milliseconds interval, QObject* context, std::function<void()> work)
{
    return schedule(interval, true, context, std::move(work));
}

std::chrono::milliseconds secondsToMs(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0) return std::chrono::milliseconds(0);
    return std::chrono::milliseconds(std::llround(seconds * 1000.0));
}
