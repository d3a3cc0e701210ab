// A process of its own with whole-second work on its main thread, for the tests of where in the
// second such work runs. It prints its mark in the second ("phase MS"), then one line per run:
// which work ran, where in the second of the steady clock it ran, and how many times the thread
// had slept by then, and how long it had waited for a CPU since the run before ("1s OFFSET_MS
// SLEEPS WAITED_MS", "2s OFFSET_MS SLEEPS WAITED_MS"): on a busy machine a thread woken on time
// may wait that long before it runs. The 2 s work is started 300 ms after the 1 s one. Exit
// status 0 once the 1 s work has run four times.
#include "core/Scheduler.h"

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sys/resource.h>

namespace {

double msInSecond()
{
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    return double(ns % 1'000'000'000) / 1e6;
}

long sleeps()
{
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

// How long the thread has waited on a run queue in all, in ms (the kernel's schedstat).
double waitedMs()
{
    std::ifstream stat("/proc/thread-self/schedstat");
    unsigned long long running = 0, waiting = 0;
    stat >> running >> waiting;
    return double(waiting) / 1e6;
}

// The wait since the last call.
double newlyWaitedMs()
{
    static double last = waitedMs();
    const double now = waitedMs();
    const double waited = now - last;
    last = now;
    return waited;
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace std::chrono_literals;
    QCoreApplication app(argc, argv);
    QtScheduler scheduler;
    QObject context;
    newlyWaitedMs();
    std::printf("phase %lld\n", static_cast<long long>(QtScheduler::beatPhase().count()));
    int runs = 0;
    WorkHandle everySecond = scheduler.every(1s, &context, [&] {
        const double at = msInSecond();
        std::printf("1s %.3f %ld %.3f\n", at, sleeps(), newlyWaitedMs());
        std::fflush(stdout);
        if (++runs == 4) app.quit();
    });
    WorkHandle everyTwo;
    QTimer::singleShot(300, &context, [&] {
        everyTwo = scheduler.every(2s, &context, [] {
            const double at = msInSecond();
            std::printf("2s %.3f %ld %.3f\n", at, sleeps(), newlyWaitedMs());
            std::fflush(stdout);
        });
    });
    QTimer::singleShot(15000, &app, [&] { app.exit(2); });
    return app.exec();
}
