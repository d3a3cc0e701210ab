// The watchdog the window tests run under: it must see a slow event and name it, name marked
// work, and count only what the main thread itself ran: not the time a nested loop spends
// waiting, nor the time the thread waits for a core on a machine busy with other work.
#include "core/MainLoopWatchdog.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <functional>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <time.h>
#include <vector>

namespace {

qint64 threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Keeps this thread busy until it has itself run for `ms`, however long that takes on the wall.
void work(int ms)
{
    const qint64 until = threadCpuNs() + qint64(ms) * 1'000'000;
    volatile unsigned sink = 0;
    while (threadCpuNs() < until)
        for (int i = 0; i < 10000; ++i) sink = sink + unsigned(i);
}

// Three threads spinning on the core this thread is pinned to, for as long as it lives: this
// thread gets about a quarter of that core, as on a machine with every core busy.
class SharedCore {
public:
    SharedCore()
    {
        pthread_getaffinity_np(pthread_self(), sizeof m_saved, &m_saved);
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        pthread_setaffinity_np(pthread_self(), sizeof one, &one);
        for (int i = 0; i < 3; ++i)
            m_spinners.emplace_back([this, one] {
                pthread_setaffinity_np(pthread_self(), sizeof one, &one);
                m_running.fetch_add(1);
                volatile unsigned sink = 0;
                while (!m_stop.load(std::memory_order_relaxed)) sink = sink + 1;
            });
        // The spinners share the core only once each has been scheduled there.
        while (m_running.load() < 3) std::this_thread::yield();
    }
    ~SharedCore()
    {
        m_stop = true;
        for (std::thread& t : m_spinners) t.join();
        pthread_setaffinity_np(pthread_self(), sizeof m_saved, &m_saved);
    }

private:
    cpu_set_t m_saved{};
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_running{0};
    std::vector<std::thread> m_spinners;
};

struct Watchdog : ::testing::Test {
    MainLoopWatchdog& watchdog = MainLoopWatchdog::instance();
    int savedBound = watchdog.boundMs();
    void SetUp() override
    {
        ASSERT_TRUE(watchdog.installed());
        watchdog.setBoundMs(30);
        watchdog.takeStalls();
    }
    void TearDown() override
    {
        watchdog.setBoundMs(savedBound);
        watchdog.takeStalls();
    }
    // Runs `work` as a queued call on `receiver` from the event loop, and waits for it.
    static void runFromLoop(QObject* receiver, std::function<void()> work)
    {
        QEventLoop loop;
        QMetaObject::invokeMethod(receiver, [&] {
            work();
            loop.quit();
        }, Qt::QueuedConnection);
        loop.exec();
    }
};

TEST_F(Watchdog, RecordsASlowEventWithItsReceiverAndAMarkedScopeByName)
{
    QWidget button;
    button.setObjectName(QStringLiteral("sendButton"));
    runFromLoop(&button, [] { work(80); });
    runFromLoop(&button, [] { work(2); });
    runFromLoop(&button, [] {
        MainLoopWatchdog::Scope scope("disk scan");
        work(80);
    });
    {
        // Outside any event a marked scope is timed by itself.
        MainLoopWatchdog::Scope scope("startup read");
        work(80);
    }
    const QList<MainLoopWatchdog::Stall> stalls = watchdog.takeStalls();
    ASSERT_EQ(stalls.size(), 3) << MainLoopWatchdog::describe(stalls).toStdString();
    EXPECT_GE(stalls[0].ms, 80);
    EXPECT_EQ(stalls[0].what, QStringLiteral("QWidget 'sendButton' MetaCall"));
    EXPECT_EQ(stalls[1].what, QStringLiteral("disk scan (in QWidget 'sendButton' MetaCall)"));
    EXPECT_EQ(stalls[2].what, QStringLiteral("startup read"));
}

TEST_F(Watchdog, ANestedLoopWaitingInsideAnEventIsNotAStall)
{
    QObject receiver;
    runFromLoop(&receiver, [] {
        // Like a modal dialog: the event stays open while the thread waits for more events.
        QEventLoop nested;
        QTimer::singleShot(120, &nested, &QEventLoop::quit);
        nested.exec();
    });
    EXPECT_TRUE(watchdog.takeStalls().isEmpty());
}

// The wall clock is not the measure: an event in which the thread ran 15 ms is no stall against
// a 30 ms bound, though it takes several times that while the thread shares its core with busy
// threads; nor is an event that waits without running. What the thread's own clock says it ran
// is what counts, whatever that clock includes on a given machine: a virtual machine whose host
// takes the core away can charge that time to the thread, and the event then really measures
// more, on the watchdog's clock as on the test's.
TEST_F(Watchdog, TimeTheThreadDidNotRunIsNoStall)
{
    QObject receiver;
    struct Round {
        qint64 wallMs = 0;
        double cpuMs = 0;
        QList<MainLoopWatchdog::Stall> stalls;
    };
    // Runs `body` as one event and keeps what the wall clock, this thread's own clock and the
    // watchdog said of it.
    const auto measured = [&](std::function<void()> body) {
        Round round;
        QElapsedTimer wall;
        qint64 cpuStart = 0;
        runFromLoop(&receiver, [&] {
            wall.start();
            cpuStart = threadCpuNs();
            body();
            round.cpuMs = double(threadCpuNs() - cpuStart) / 1e6;
            round.wallMs = wall.elapsed();
        });
        round.stalls = watchdog.takeStalls();
        return round;
    };
    // Each event is a stall exactly when the thread's own clock says it ran past the bound, and
    // the stall measures what that clock measured (plus the event's own few microseconds).
    const auto expectJudgedByItsOwnClock = [](const Round& r, const char* what) {
        SCOPED_TRACE(QStringLiteral("%1: wall %2 ms, ran %3 ms").arg(QLatin1String(what)).arg(r.wallMs).arg(r.cpuMs).toStdString());
        if (r.cpuMs <= 30 - 2) {
            EXPECT_TRUE(r.stalls.isEmpty()) << MainLoopWatchdog::describe(r.stalls).toStdString();
        } else if (r.cpuMs > 30 + 2) {
            ASSERT_EQ(r.stalls.size(), 1);
            EXPECT_GE(r.stalls[0].ms, r.cpuMs);
            EXPECT_LT(r.stalls[0].ms, r.cpuMs + 5);
        }
    };

    // How the scheduler places fresh spinners against a thread that has run is its own choice: on
    // some kernels the thread keeps most of the core for a while. The test goes on until one event
    // in which the thread ran under the bound was really stretched past it on the wall clock.
    bool stretched = false;
    {
        SharedCore busy;
        for (int i = 0; i < 20 && !stretched; ++i) {
            const Round r = measured([] { work(15); });
            expectJudgedByItsOwnClock(r, "work(15) on a shared core");
            stretched = r.wallMs > 30 + 15 && r.cpuMs <= 30 - 2;
        }
    }
    EXPECT_TRUE(stretched) << "no event ran under the bound while the wall clock passed it";
    expectJudgedByItsOwnClock(measured([] { std::this_thread::sleep_for(std::chrono::milliseconds(80)); }),
                              "an 80 ms sleep");

    // The same work with the core to itself past the bound is one.
    const Round alone = measured([] { work(45); });
    ASSERT_GT(alone.cpuMs, 30 + 2);
    expectJudgedByItsOwnClock(alone, "work(45) alone");
}

}  // namespace
