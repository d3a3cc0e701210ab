// The benches' reading of a process tree's CPU time (bench/ProcessTree.h): what the footprint
// figures are made of, so its precision is what their rounds can tell apart.
#include "ProcessTree.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <sys/wait.h>
#include <unistd.h>

namespace {

double ownClockSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// A child that, for each byte it is sent, runs for `burnSeconds` of its own CPU time, then
// sends back its CPU time so far, as its own clock gives it, and waits at rest for the next.
struct BurningChild {
    pid_t pid = -1;
    int toChild = -1;
    int fromChild = -1;

    explicit BurningChild(double burnSeconds)
    {
        int down[2], up[2];
        if (pipe(down) != 0 || pipe(up) != 0) return;
        pid = fork();
        if (pid == 0) {
            close(down[1]);
            close(up[0]);
            char go = 0;
            while (read(down[0], &go, 1) == 1) {
                const double until = ownClockSeconds() + burnSeconds;
                volatile unsigned long spin = 0;
                while (ownClockSeconds() < until) spin = spin + 1;
                const double spent = ownClockSeconds();
                if (write(up[1], &spent, sizeof spent) != sizeof spent) _exit(1);
            }
            _exit(0);
        }
        close(down[0]);
        close(up[1]);
        toChild = down[1];
        fromChild = up[0];
    }
    ~BurningChild()
    {
        if (toChild >= 0) close(toChild);
        if (fromChild >= 0) close(fromChild);
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    // Its CPU time after one more burn, by its own clock; -1 if it did not answer.
    double burn()
    {
        const char go = 1;
        if (write(toChild, &go, 1) != 1) return -1;
        double spent = -1;
        ssize_t n;
        do n = read(fromChild, &spent, sizeof spent);
        while (n < 0 && errno == EINTR);
        return n == sizeof spent ? spent : -1;
    }
};

}  // namespace

TEST(BenchTreeReading, CountsAProcessOwnTimeToTheMillisecondNotTheTick)
{
    // Burns of 13 ms, so that a reading in whole ticks of 10 ms falls short by up to a tick of
    // each of user and system time: five readings within a millisecond in a row would be chance.
    BurningChild child(0.013);
    ASSERT_GT(child.pid, 0);
    for (int round = 0; round < 5; ++round) {
        const double own = child.burn();
        ASSERT_GT(own, 0) << "round " << round;
        const bench::TreeReading reading = bench::readTree(child.pid);
        ASSERT_TRUE(reading.ok) << "round " << round;
        EXPECT_NEAR(reading.cpuSeconds, own, 0.001) << "round " << round;
        EXPECT_EQ(reading.processes, 1);
    }
}
