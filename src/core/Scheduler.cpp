#include "core/Scheduler.h"

#include <QPointer>
#include <QRandomGenerator>
#include <QThread>
#include <QThreadStorage>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// What a handle and its timer share. The timer itself is touched only on its own thread;
// the handle may be held, asked and cancelled on any thread.
struct TimerState {
    std::atomic<bool> cancelled{false};
    // Until the timer has fired for the last time, been cancelled, or gone with its context.
    std::atomic<bool> live{true};
    QThread* thread = nullptr;
    QPointer<QObject> timer;  // a QTimer or a beat's entry, on `thread` only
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
        if (auto* timer = qobject_cast<QTimer*>(m_state->timer.data())) timer->stop();
        m_state->timer->deleteLater();
        m_state->timer = nullptr;
    }
    bool isActive() const override { return m_state->live && !m_state->cancelled; }

private:
    std::shared_ptr<TimerState> m_state;
};

// The process's own mark within each second: whole-second work of every thread runs at it.
// Chosen at random once per process, so that two programs that both group their work on a
// second do not wake at the same instant: on a virtual machine whose host does not report the
// time it takes a core away, threads woken together on several cores wait for each other's
// cores and that wait is charged to each of them as running time (the same sampling, two to
// six instances of it woken together, cost 1.7 to 2 times as much as woken apart).
std::atomic<qint64> g_beatPhaseMs{-1};

qint64 beatPhaseMs()
{
    qint64 phase = g_beatPhaseMs.load();
    if (phase >= 0) return phase;
    const qint64 chosen = qint64(QRandomGenerator::system()->bounded(1000));
    // The first to choose wins; the others take its choice.
    return g_beatPhaseMs.compare_exchange_strong(phase, chosen) ? chosen : phase;
}

qint64 steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The mark nearest to `ns` on the steady clock: mark k falls at k seconds plus the phase.
qint64 markNearest(qint64 ns)
{
    const qint64 fromPhase = ns - beatPhaseMs() * 1'000'000;
    return fromPhase >= 0 ? (fromPhase + 500'000'000) / 1'000'000'000 : -((-fromPhase + 499'999'999) / 1'000'000'000);
}

qint64 markNs(qint64 mark)
{
    return mark * 1'000'000'000 + beatPhaseMs() * 1'000'000;
}

class SecondBeat;

// One piece of whole-second work on its thread's beat: a child of its context, so that it goes
// with it, as a timer would.
class BeatEntry final : public QObject {
public:
    BeatEntry(QObject* context, SecondBeat* beat, std::shared_ptr<TimerState> state, qint64 everyMarks,
              std::function<void()> work);
    ~BeatEntry() override;
    qint64 due() const { return m_due; }
    qint64 everyMarks() const { return m_everyMarks; }
    void setDue(qint64 mark) { m_due = mark; }
    // Runs the work unless it was cancelled; the next run is the given number of marks on.
    void run(qint64 mark);

private:
    QPointer<SecondBeat> m_beat;
    std::shared_ptr<TimerState> m_state;
    qint64 m_everyMarks;
    qint64 m_due = 0;
    // Shared with a run under way, which the work itself may end by ending its context.
    std::shared_ptr<const std::function<void()>> m_work;
};

// A thread's whole-second work runs from one precise timer that wakes the thread only at the
// marks on which some of that work is due, and then runs all of it in that one wake-up. It
// lives as long as its thread (its event loop's storage deletes it when the thread ends).
class SecondBeat final : public QObject {
public:
    static SecondBeat* ofThisThread()
    {
        static QThreadStorage<SecondBeat*> beats;
        if (!beats.hasLocalData()) beats.setLocalData(new SecondBeat);
        return beats.localData();
    }

    void add(BeatEntry* entry)
    {
        // The first run comes at the mark nearest one interval from now: at most half a second
        // early or late.
        entry->setDue(markNearest(steadyNs() + entry->everyMarks() * 1'000'000'000));
        m_entries.push_back(entry);
        rearm();
    }

    void remove(BeatEntry* entry)
    {
        m_entries.erase(std::remove(m_entries.begin(), m_entries.end(), entry), m_entries.end());
        if (!m_firing) rearm();
    }

private:
    SecondBeat()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { fire(); });
    }

    void fire()
    {
        // A late wake-up runs what was due then, once: work runs no more often than its interval.
        const qint64 mark = markNearest(steadyNs());
        std::vector<QPointer<BeatEntry>> due;
        for (BeatEntry* entry : m_entries) {
            if (entry->due() <= mark) due.emplace_back(entry);
        }
        m_firing = true;
        // Work may end other work, its own included, or add more: each entry is looked at as it
        // comes up.
        for (const QPointer<BeatEntry>& entry : due) {
            if (entry) entry->run(mark);
        }
        m_firing = false;
        rearm();
    }

    void rearm()
    {
        if (m_entries.empty()) {
            m_timer.stop();
            return;
        }
        qint64 next = std::numeric_limits<qint64>::max();
        for (const BeatEntry* entry : m_entries) next = std::min(next, entry->due());
        // Whole milliseconds, rounded up: the timer never wakes before the mark.
        const qint64 waitNs = std::max<qint64>(0, markNs(next) - steadyNs());
        const qint64 waitMs = std::min<qint64>((waitNs + 999'999) / 1'000'000, std::numeric_limits<int>::max());
        m_timer.start(int(waitMs));
    }

    QTimer m_timer;
    std::vector<BeatEntry*> m_entries;
    bool m_firing = false;
};

BeatEntry::BeatEntry(QObject* context, SecondBeat* beat, std::shared_ptr<TimerState> state, qint64 everyMarks,
                     std::function<void()> work)
    : QObject(context), m_beat(beat), m_state(std::move(state)), m_everyMarks(everyMarks),
      m_work(std::make_shared<const std::function<void()>>(std::move(work)))
{
}

BeatEntry::~BeatEntry()
{
    m_state->live = false;
    if (m_beat) m_beat->remove(this);
}

void BeatEntry::run(qint64 mark)
{
    if (m_state->cancelled) {
        // Off the beat at once, so that its past due mark does not wake the thread again
        // before it is deleted.
        if (m_beat) m_beat->remove(this);
        m_beat = nullptr;
        deleteLater();
        return;
    }
    m_due = mark + m_everyMarks;
    const auto work = m_work;
    (*work)();
}

void arm(const std::shared_ptr<TimerState>& state, std::chrono::milliseconds ms, bool repeat, QObject* context,
         std::function<void()> work)
{
    if (state->cancelled) return;
    // Work every whole number of seconds runs on the thread's beat: all of it on one wake-up at
    // the process's mark in the second, whenever each piece was started.
    if (repeat && ms >= std::chrono::seconds(1) && ms.count() % 1000 == 0) {
        SecondBeat* beat = SecondBeat::ofThisThread();
        auto* entry = new BeatEntry(context, beat, state, ms.count() / 1000, std::move(work));
        state->timer = entry;
        beat->add(entry);
        return;
    }
    auto* timer = new QTimer(context);
    state->timer = timer;
    // Other periodic work of a second or more may run a little early or late, so Qt can wake
    // once for several timers rather than once for each; short and one-off delays stay exact.
    timer->setTimerType(!repeat || ms < std::chrono::seconds(1) ? Qt::PreciseTimer : Qt::CoarseTimer);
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

std::chrono::milliseconds QtScheduler::beatPhase()
{
    return std::chrono::milliseconds(beatPhaseMs());
}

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
