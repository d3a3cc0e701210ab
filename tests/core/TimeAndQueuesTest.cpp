#include "core/SerialQueue.h"
#include "support/ManualScheduler.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <atomic>
#include <future>
#include <sys/syscall.h>
#include <unistd.h>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

TEST(ManualScheduler, FiresDueWorkInTimeOrderAndHonoursCancel)
{
    ManualClock clock;
    ManualScheduler scheduler(clock);
    QObject context;
    QStringList fired;
    const QDateTime start = clock.now();
    scheduler.after(5s, &context, [&] { fired << QStringLiteral("after5@%1").arg(start.secsTo(clock.now())); });
    auto every = scheduler.every(2s, &context, [&] { fired << QStringLiteral("every@%1").arg(start.secsTo(clock.now())); });
    auto cancelled = scheduler.after(1s, &context, [&] { fired << QStringLiteral("never"); });
    cancelled->cancel();
    // Work scheduled while time advances fires within the same window.
    scheduler.after(3s, &context, [&] {
        scheduler.after(1s, &context, [&] { fired << QStringLiteral("nested@%1").arg(start.secsTo(clock.now())); });
    });

    scheduler.advance(6s);
    EXPECT_EQ(fired, (QStringList{"every@2", "every@4", "nested@4", "after5@5", "every@6"}));
    EXPECT_EQ(clock.now(), start.addSecs(6));

    every->cancel();
    scheduler.advance(10s);
    EXPECT_EQ(fired.size(), 5);
    EXPECT_EQ(scheduler.pendingCount(), 0);
}

TEST(ManualScheduler, WorkEndsWithItsContext)
{
    ManualClock clock;
    ManualScheduler scheduler(clock);
    int count = 0;
    {
        QObject context;
        scheduler.every(1s, &context, [&] { ++count; });
        scheduler.advance(2s);
    }
    scheduler.advance(5s);
    EXPECT_EQ(count, 2);
}

TEST(QtScheduler, RealTimerFiresAndCancels)
{
    QtScheduler scheduler;
    QObject context;
    int repeats = 0;
    bool once = false;
    auto handle = scheduler.every(5ms, &context, [&] { ++repeats; });
    scheduler.after(1ms, &context, [&] { once = true; });
    QElapsedTimer t;
    t.start();
    while ((repeats < 3 || !once) && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(once);
    EXPECT_GE(repeats, 3);
    handle->cancel();
    EXPECT_FALSE(handle->isActive());
    const int seen = repeats;
    t.restart();
    while (t.elapsed() < 50) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(repeats, seen);

    // A wait longer than the timer can count is held at its longest, not wrapped into one
    // that never starts.
    auto far = scheduler.every(std::chrono::milliseconds(3'000'000'000LL), &context, [] {});
    auto farOnce = scheduler.after(std::chrono::hours(24 * 365), &context, [] {});
    EXPECT_TRUE(far->isActive());
    EXPECT_TRUE(farOnce->isActive());
}

// Repeating work every whole number of seconds shares its wake-ups, however far apart the
// timers were started: a 2 s timer started half a second after a 1 s one fires in the same
// turn of the event loop as it, not half a second away from it.
TEST(QtScheduler, WholeSecondTimersStartedApartFireTogether)
{
    QtScheduler scheduler;
    QObject context;
    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> everySecond;
    std::vector<qint64> everyTwo;
    auto first = scheduler.every(1s, &context, [&] { everySecond.push_back(clock.elapsed()); });
    while (clock.elapsed() < 500) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    auto second = scheduler.every(2s, &context, [&] { everyTwo.push_back(clock.elapsed()); });
    while (everyTwo.size() < 2 && clock.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    ASSERT_GE(everyTwo.size(), 2u);
    for (const qint64 at : everyTwo) {
        qint64 nearest = std::numeric_limits<qint64>::max();
        for (const qint64 tick : everySecond) nearest = std::min(nearest, std::abs(tick - at));
        EXPECT_LE(nearest, 20) << "the 2 s timer fired at " << at << " ms, " << nearest << " ms from the 1 s timer";
    }
}

// Where in the second whole-second work runs, seen from six processes of their own: each one's
// work runs at its own mark (never before it), so that programs grouping their work on a
// second do not all wake at once; the marks differ from process to process; and a 2 s work
// started 300 ms after a 1 s one runs in the same wake-up as it, the thread not having slept
// between the two.
TEST(QtScheduler, WholeSecondWorkRunsAtEachProcesssOwnMarkInOneWakeUp)
{
    struct Run {
        QByteArray work;
        double offsetMs = 0;
        long sleeps = 0;
        double waitedMs = 0;
    };
    struct Probe {
        std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
        long long phase = -1;
        std::vector<Run> runs;
    };
    std::vector<Probe> probes(6);
    for (Probe& p : probes) p.process->start(QStringLiteral(VELTRANMOOR_BEAT_PROBE), {});
    for (Probe& p : probes) {
        ASSERT_TRUE(p.process->waitForFinished(30000));
        ASSERT_EQ(p.process->exitCode(), 0) << p.process->readAllStandardError().toStdString();
        for (const QByteArray& line : p.process->readAllStandardOutput().split('\n')) {
            const QList<QByteArray> f = line.split(' ');
            if (f.size() == 2 && f[0] == "phase") p.phase = f[1].toLongLong();
            if (f.size() == 4) p.runs.push_back({f[0], f[1].toDouble(), f[2].toLong(), f[3].toDouble()});
        }
        ASSERT_GE(p.phase, 0);
        ASSERT_LT(p.phase, 1000);
    }
    std::set<long long> phases;
    for (const Probe& p : probes) {
        phases.insert(p.phase);
        SCOPED_TRACE("a process whose mark is " + std::to_string(p.phase) + " ms into the second");
        ASSERT_EQ(std::count_if(p.runs.begin(), p.runs.end(), [](const Run& r) { return r.work == "1s"; }), 4);
        ASSERT_GE(std::count_if(p.runs.begin(), p.runs.end(), [](const Run& r) { return r.work == "2s"; }), 1);
        for (const Run& r : p.runs) {
            // How long after the mark it ran: one that ran before it shows as most of a second.
            // A busy machine makes a thread woken on time wait for a CPU: that wait is allowed.
            const double late = std::fmod(r.offsetMs - double(p.phase) + 2000.0, 1000.0);
            EXPECT_LT(late, 150.0 + r.waitedMs) << r.work.toStdString() << " ran " << r.offsetMs << " ms into the second, having waited "
                                                << r.waitedMs << " ms for a CPU";
            if (r.work != "2s") continue;
            const bool sameWakeUp = std::any_of(p.runs.begin(), p.runs.end(), [&](const Run& o) {
                return o.work == "1s" && o.sleeps == r.sleeps && std::fabs(o.offsetMs - r.offsetMs) < 20.0;
            });
            EXPECT_TRUE(sameWakeUp) << "the 2 s work ran " << r.offsetMs << " ms into the second, after " << r.sleeps
                                    << " sleeps, in no wake-up of the 1 s work";
        }
    }
    EXPECT_GT(phases.size(), 1u) << "six processes, one mark: they all wake at once";
}

// Whole-second work ends as any timer does: cancelled from its own work, from another thread
// before it ever ran, or with its context, whether that goes before the first run or in it.
TEST(QtScheduler, WholeSecondWorkEndsWhenCancelledOrWithItsContext)
{
    QtScheduler scheduler;
    QObject keep;
    int cancelsItself = 0, endsItsContext = 0, cancelledElsewhere = 0, contextGoneFirst = 0, goesOn = 0;
    WorkHandle self;
    self = scheduler.every(1s, &keep, [&] {
        ++cancelsItself;
        self->cancel();
    });
    auto* ownContext = new QObject;
    WorkHandle endsOwn = scheduler.every(1s, ownContext, [&] {
        ++endsItsContext;
        delete ownContext;
    });
    WorkHandle elsewhere = scheduler.every(1s, &keep, [&] { ++cancelledElsewhere; });
    std::thread([&] { elsewhere->cancel(); }).join();
    auto* goneFirst = new QObject;
    WorkHandle gone = scheduler.every(2s, goneFirst, [&] { ++contextGoneFirst; });
    delete goneFirst;
    WorkHandle steady = scheduler.every(1s, &keep, [&] { ++goesOn; });
    EXPECT_FALSE(elsewhere->isActive());
    EXPECT_FALSE(gone->isActive());
    QElapsedTimer clock;
    clock.start();
    while (goesOn < 3 && clock.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    ASSERT_EQ(goesOn, 3);
    EXPECT_TRUE(steady->isActive());
    EXPECT_EQ(cancelsItself, 1);
    EXPECT_FALSE(self->isActive());
    EXPECT_EQ(endsItsContext, 1);
    EXPECT_FALSE(endsOwn->isActive());
    EXPECT_EQ(cancelledElsewhere, 0);
    EXPECT_EQ(contextGoneFirst, 0);
}

namespace {

// Waits on the calling thread without running its event loop.
bool waitWithoutEvents(const std::function<bool()>& done)
{
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 10000) std::this_thread::sleep_for(1ms);
    return done();
}

void drain(EventLoopQueue& queue)
{
    std::promise<void> ran;
    queue.async([&] { ran.set_value(); });
    ran.get_future().wait();
}

}  // namespace

// Work bound to an object on a worker's event loop fires on the worker, with the main thread's
// loop never run; a handle cancelled from the main thread stops it there, and the worker's end
// takes its timers with it.
TEST(QtScheduler, TimersOnAWorkersLoopFireThereAndCancelFromAnyThread)
{
    QtScheduler scheduler;
    std::atomic<int> repeats{0};
    std::atomic<int> elsewhere{0};
    std::atomic<bool> once{false};
    WorkHandle left;
    {
        EventLoopQueue queue(QStringLiteral("test.loop"));
        EXPECT_FALSE(queue.isCurrent());
        auto handle = scheduler.every(5ms, queue.context(), [&] {
            if (!queue.isCurrent()) ++elsewhere;
            ++repeats;
        });
        auto oneShot = scheduler.after(1ms, queue.context(), [&] {
            if (!queue.isCurrent()) ++elsewhere;
            once = true;
        });
        EXPECT_TRUE(handle->isActive());
        ASSERT_TRUE(waitWithoutEvents([&] { return repeats >= 3 && once; }));
        EXPECT_EQ(elsewhere.load(), 0);
        drain(queue);
        EXPECT_FALSE(oneShot->isActive());

        handle->cancel();
        EXPECT_FALSE(handle->isActive());
        drain(queue);  // a firing under way when it was cancelled has ended
        const int seen = repeats;
        std::atomic<int> later{0};
        auto watch = scheduler.every(5ms, queue.context(), [&] { ++later; });
        ASSERT_TRUE(waitWithoutEvents([&] { return later >= 4; }));
        EXPECT_EQ(repeats.load(), seen) << "the cancelled timer went on firing";
        watch->cancel();
        drain(queue);

        left = scheduler.every(1s, queue.context(), [] {});
        EXPECT_TRUE(left->isActive());
    }
    EXPECT_FALSE(left->isActive()) << "the timer outlived its thread";
}

TEST(SerialQueue, RunsInOrderOnOneThreadAndSyncWaits)
{
    SerialQueue queue(QStringLiteral("test.queue"));
    std::vector<int> order;
    std::mutex m;
    std::atomic<bool> onQueue{true};
    for (int i = 0; i < 100; ++i) {
        queue.async([&, i] {
            if (!queue.isCurrent()) onQueue = false;
            std::lock_guard lock(m);
            order.push_back(i);
        });
    }
    int seen = -1;
    queue.sync([&] {
        std::lock_guard lock(m);
        seen = int(order.size());
        // sync from the queue itself runs inline rather than deadlocking
        queue.sync([&] { ++seen; });
    });
    EXPECT_EQ(seen, 101);
    EXPECT_TRUE(onQueue);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[size_t(i)], i);
    EXPECT_FALSE(queue.isCurrent());
}

TEST(SerialQueue, WorkQueuedWithoutWakingRunsInOrderWhenTheQueueWakes)
{
    std::vector<int> order;
    std::atomic<int> ran{0};
    {
        SerialQueue queue(QStringLiteral("test.lazy"));
        // Work queued while the thread is still awake runs with what it is doing; this is about
        // a thread that has gone to sleep, so wait until the kernel shows it asleep.
        pid_t tid = 0;
        queue.sync([&] { tid = pid_t(::syscall(SYS_gettid)); });
        const QString statPath = QStringLiteral("/proc/self/task/%1/stat").arg(tid);
        auto asleep = [&] {
            QFile stat(statPath);
            if (!stat.open(QIODevice::ReadOnly)) return false;
            const QByteArray text = stat.readAll();
            const qsizetype close = text.lastIndexOf(')');
            return close > 0 && text.mid(close + 2, 1) == "S";
        };
        QElapsedTimer waited;
        waited.start();
        while (!asleep() && waited.elapsed() < 5000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(asleep());
        for (int i = 0; i < 3; ++i) {
            queue.asyncWhenWoken([&, i] {
                order.push_back(i);
                ++ran;
            });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(ran.load(), 0) << "nothing woke the queue";
        queue.async([&] { order.push_back(3); });
        queue.sync([] {});
        EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));

        // Still queued when the queue goes: it runs before the thread ends.
        queue.asyncWhenWoken([&] { order.push_back(4); });
    }
    EXPECT_EQ(order.back(), 4);
}
