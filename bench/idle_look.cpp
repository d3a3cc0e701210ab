// What it costs the sampler to tell that a resting process has not run since its last look, the
// question it asks of nearly every process of a desktop at every sample. Two ways to ask:
//   clock: one clock_gettime on the process's CPU-time clock (clock_getcpuclockid), which is how
//          the process table tells a resting process from one that ran;
//   stat:  one read of its already-open <proc>/PID/stat, with its state and CPU ticks parsed,
//          which is what a table that looked at stat first would pay before any clock read.
// Real resting programs (bench_mix_child idle THREADS), IDLE_LOOK_PROCESSES of them (default 100)
// for each count of threads (1, 3 and 200), looked at in turn by both ways; each way's cost is
// this thread's CPU time over a pass of every program, per program. Five rounds of
// IDLE_LOOK_PASSES passes (default 40); the figure idle_look_clock_vs_stat_<threads> is the ratio
// of the two ways' medians in each round, printed as its median with min and max, and met when
// the clock is the cheaper look (at most 1.0, four rounds in five).
#include "IdlePrograms.h"
#include "Rounds.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>


namespace {

double threadCpuUs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

// Every thread of the program started: its stat's thread count says so.
bool settled(int statFd, int threads)
{
    char text[1024];
    const ssize_t got = pread(statFd, text, sizeof text - 1, 0);
    if (got <= 0) return false;
    text[got] = '\0';
    const char* p = std::strrchr(text, ')');
    for (int field = 2; p && field < 20; ++field) p = std::strchr(p + 1, ' ');
    return p && std::atoi(p + 1) == threads;
}

// The state and utime + stime of one stat line: what a stat-first look needs.
bool statSaysRan(int statFd, unsigned long long& lastTicks)
{
    char text[1024];
    const ssize_t got = pread(statFd, text, sizeof text - 1, 0);
    if (got <= 0) return true;
    text[got] = '\0';
    const char* p = std::strrchr(text, ')');
    if (!p || p[1] != ' ') return true;
    const char state = p[2];
    for (int field = 2; p && field < 13; ++field) p = std::strchr(p + 1, ' ');
    if (!p) return true;
    char* end = nullptr;
    const unsigned long long utime = std::strtoull(p + 1, &end, 10);
    const unsigned long long stime = std::strtoull(end, nullptr, 10);
    const bool ran = state == 'R' || utime + stime != lastTicks;
    lastTicks = utime + stime;
    return ran;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main()
{
    const int processes = std::max(1, std::getenv("IDLE_LOOK_PROCESSES") ? std::atoi(std::getenv("IDLE_LOOK_PROCESSES")) : 100);
    const int passes = std::max(5, std::getenv("IDLE_LOOK_PASSES") ? std::atoi(std::getenv("IDLE_LOOK_PASSES")) : 40);
    for (const int threads : {1, 3, 200}) {
        std::vector<pid_t> pids;
        std::vector<int> statFds;
        std::vector<clockid_t> clocks;
        for (int i = 0; i < processes; ++i) {
            const pid_t pid = bench::startIdleProgram(threads);
            if (pid <= 0) {
                std::fprintf(stderr, "cannot start %s\n", BENCH_MIX_CHILD);
                return 1;
            }
            pids.push_back(pid);
            const std::string path = "/proc/" + std::to_string(pid) + "/stat";
            statFds.push_back(open(path.c_str(), O_RDONLY | O_CLOEXEC));
            clockid_t clock{};
            if (clock_getcpuclockid(pid, &clock) != 0 || statFds.back() < 0) {
                std::fprintf(stderr, "cannot look at process %d\n", int(pid));
                return 1;
            }
            clocks.push_back(clock);
        }
        for (size_t i = 0; i < pids.size(); ++i)
            while (!settled(statFds[i], threads)) usleep(10'000);
        std::vector<unsigned long long> ticks(pids.size(), 0);
        unsigned long long ranByStat = 0;
        bench::Rounds ratio;
        std::vector<double> clockUs;
        std::vector<double> statUs;
        for (int round = 0; round < 5; ++round) {
            std::vector<double> clockPass;
            std::vector<double> statPass;
            for (int pass = 0; pass < passes; ++pass) {
                double start = threadCpuUs();
                for (const clockid_t clock : clocks) {
                    timespec t{};
                    clock_gettime(clock, &t);
                }
                clockPass.push_back((threadCpuUs() - start) / double(pids.size()));
                start = threadCpuUs();
                for (size_t i = 0; i < statFds.size(); ++i) ranByStat += statSaysRan(statFds[i], ticks[i]) ? 1 : 0;
                statPass.push_back((threadCpuUs() - start) / double(pids.size()));
            }
            clockUs.push_back(median(clockPass));
            statUs.push_back(median(statPass));
            if (statUs.back() > 0) ratio.values.push_back(clockUs.back() / statUs.back());
        }
        std::printf("idle_look_clock_us_%d: %.2f us (median of rounds; min %.2f max %.2f)\n", threads, median(clockUs),
                    *std::min_element(clockUs.begin(), clockUs.end()), *std::max_element(clockUs.begin(), clockUs.end()));
        std::printf("idle_look_stat_us_%d: %.2f us (median of rounds; min %.2f max %.2f)\n", threads, median(statUs),
                    *std::min_element(statUs.begin(), statUs.end()), *std::max_element(statUs.begin(), statUs.end()));
        const std::string what = std::to_string(processes) + " resting programs of " + std::to_string(threads) +
                                 " threads; the clock look against the stat look";
        bench::printRounds("idle_look_clock_vs_stat_" + std::to_string(threads), ratio, 1.0, "%.3f", what);
        for (const pid_t pid : pids) kill(pid, SIGKILL);
        for (const pid_t pid : pids) waitpid(pid, nullptr, 0);
        for (const int fd : statFds) close(fd);
        // What the stat looks found keeps them from being optimised away.
        if (ranByStat > ticks.size() * size_t(passes) * 5) std::printf("stat_looks_ran: %llu\n", ranByStat);
    }
    return 0;
}
