// A process of its own with whole-second work on its main thread, for the tests of where in the
// second such work runs. It prints its mark in the second ("phase MS"), then one line per run:
// which work ran, where in the second of the steady clock it ran, and how many times the thread
// had slept by then ("1s OFFSET_MS SLEEPS", "2s OFFSET_MS SLEEPS"). The 2 s work is started
// 300 ms after the 1 s one. Exit status 0 once the 1 s work has run four times.
#include "core/Scheduler.h"

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>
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

}  // namespace

int main(int argc, char** argv)
{
    using namespace std::chrono_literals;
    QCoreApplication app(argc, argv);
    QtScheduler scheduler;
    QObject context;
    std::printf("phase %lld\n", static_cast<long long>(QtScheduler::beatPhase().count()));
    int runs = 0;
    WorkHandle everySecond = scheduler.every(1s, &context, [&] {
        std::printf("1s %.3f %ld\n", msInSecond(), sleeps());
        std::fflush(stdout);
        if (++runs == 4) app.quit();
    });
    WorkHandle everyTwo;
    QTimer::singleShot(300, &context, [&] {
        everyTwo = scheduler.every(2s, &context, [] {
            std::printf("2s %.3f %ld\n", msInSecond(), sleeps());
            std::fflush(stdout);
        });
    });
    QTimer::singleShot(15000, &app, [&] { app.exit(2); });
    return app.exec();
}
