// What keeping throttled programs lowered costs. Real programs of 200 sleeping threads each
// (bench_mix_child), 5 and then 50 of them, all throttled, beside the machine's own processes.
//
// The engine: two sampling engines side by side in this process, each with a process table of
// its own, sampling every second half a second apart, so that the load of the machine falls on
// both alike: one that keeps every one of the programs lowered, one that keeps none (the
// programs are at nice 19 for both; only the bookkeeping differs). Each sample is the whole
// engine's work for it: the sample, the kept throttles' round on the sampler's thread, the
// runaway rule's question for each listed process, and a tenth of AI Shield's 10 s listing.
// Its cost is the sampling thread's CPU time. The figure, kept_engine_vs_none_<N>x200, is the
// ratio of the medians in each of five rounds (THROTTLE_PASSES passes in all, default 30), its
// median with min and max, and whether it is met (at most 1.3, four rounds in five). Also the
// read system calls one kept round makes.
// The dashboard's side of it is bench_throttle_dashboard's.
#include "monitoring/SampleCollector.h"
#include "platform/linux/LinuxProcessControl.h"
#include "platform/linux/ProcHostCpuSource.h"
#include "platform/linux/ProcMemorySource.h"
#include "platform/linux/ProcProcessInventory.h"
#include "platform/linux/ProcfsProcessTable.h"
#include "platform/linux/SharedProcessTable.h"
#include "platform/linux/StatvfsVolumeSource.h"
#include "platform/linux/SysfsThermalStateSource.h"

#include "BenchClock.h"
#include "IdlePrograms.h"
#include "ProcessTree.h"
#include "Rounds.h"


#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>


namespace {

constexpr int threadsPerProgram = 200;
constexpr int rounds = 5;

double threadCpuUs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e6 + double(ts.tv_nsec) / 1e3;
}

double median(std::vector<double> v)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Read system calls of this thread so far (syscr of /proc/thread-self/io).
uint64_t readsSoFar()
{
    char text[512] = {};
    const int fd = ::open("/proc/thread-self/io", O_RDONLY | O_CLOEXEC);
    const ssize_t n = fd >= 0 ? ::read(fd, text, sizeof text - 1) : -1;
    if (fd >= 0) ::close(fd);
    const char* at = n > 0 ? std::strstr(text, "syscr: ") : nullptr;
    return at ? std::strtoull(at + 7, nullptr, 10) : 0;
}

std::string loadAverage()
{
    return bench::slurp("/proc/loadavg").split(' ').mid(0, 3).join(' ').toStdString();
}

int threadCountOf(pid_t pid)
{
    return int(bench::numericEntries("/proc/" + QByteArray::number(pid) + "/task/").size());
}

// One sampling engine, as the application composes it, with its own process table.
struct Engine {
    ProcHostCpuSource cpu;
    ProcMemorySource memory;
    StatvfsVolumeSource volume;
    SysfsThermalStateSource thermal;
    StatvfsVolumeSource root{QStringLiteral("/")};
    SharedProcessTable shared;
    SharedProcessTable::View table{shared};
    ProcProcessInventory shield{shared, 10'000'000'000};
    SampleCollector collector{SamplerPlatform{cpu, memory, volume, thermal, table, &root}};
    LinuxProcessControl control;
    SampleInputs inputs;
    std::vector<double> costs;
    std::vector<double> keptReads;

    Engine()
    {
        inputs.now = QDateTime::currentDateTimeUtc();
        collector.takeSample(inputs);
    }

    void sample()
    {
        // The counter of reads is read outside the times measured.
        const double t0 = threadCpuUs();
        const Sample s = collector.takeSample(inputs);
        const double t1 = threadCpuUs();
        const uint64_t readsBefore = readsSoFar();
        const double t2 = threadCpuUs();
        control.keepLowered(collector.lastReading());
        const double t3 = threadCpuUs();
        const uint64_t readsAfter = readsSoFar();
        const double t4 = threadCpuUs();
        // The runaway rule asks about each listed process it would act on; all of them here.
        int kept = 0;
        for (const ProcessInfoItem& p : s.snapshot.topProcesses)
            kept += control.lowering({p.pid, p.startTime}) == ProcessControl::Lowering::kept;
        (void)kept;
        const double t5 = threadCpuUs();
        [[maybe_unused]] const auto listed = shield.listProcesses();
        const double listing = threadCpuUs() - t5;
        costs.push_back((t1 - t0) + (t3 - t2) + (t5 - t4) + listing / 10.0);
        // The reading of the counter after the round counts the one before it.
        keptReads.push_back(double(readsAfter - readsBefore - 1));
    }
};

void sleepUntil(double ms)
{
    const double wait = ms - bench::monotonicMs();
    if (wait > 0) usleep(useconds_t(wait * 1000));
}

// Both engines, a sample each every second, half a second apart.
void measureEngines(int programs, const std::vector<pid_t>& pids, int passes)
{
    Engine none;
    Engine kept;
    int lowered = 0;
    for (pid_t pid : pids) {
        const auto identity = LinuxProcessControl::identityOf(pid);
        if (identity && kept.control.lowerPriority(*identity, ProcessOwner::anyUser)) ++lowered;
    }
    // A first sample each after the throttle: the first look at each kept program.
    none.sample();
    kept.sample();
    none.costs.clear();
    kept.costs.clear();
    kept.keptReads.clear();
    const std::string loadBefore = loadAverage();
    const double start = bench::monotonicMs();
    for (int i = 0; i < passes; ++i) {
        sleepUntil(start + i * 1000.0 + 500.0);
        none.sample();
        sleepUntil(start + i * 1000.0 + 1000.0);
        kept.sample();
    }
    const std::string label = std::to_string(programs) + "x" + std::to_string(threadsPerProgram);
    std::printf("load_average_%s: %s -> %s\n", label.c_str(), loadBefore.c_str(), loadAverage().c_str());
    std::printf("programs_kept_%s: %d of %d (%zu kept by the engine)\n", label.c_str(), lowered, programs,
                kept.control.keptLowered());
    std::printf("engine_none_cpu_per_sample_%s: %.1f us\n", label.c_str(), median(none.costs));
    std::printf("engine_kept_cpu_per_sample_%s: %.1f us\n", label.c_str(), median(kept.costs));
    std::printf("kept_round_reads_per_sample_%s: %.1f reads (median; most %.0f)\n", label.c_str(), median(kept.keptReads),
                kept.keptReads.empty() ? 0.0 : *std::max_element(kept.keptReads.begin(), kept.keptReads.end()));
    bench::Rounds ratio;
    const int perRound = std::max(1, passes / rounds);
    for (int r = 0; (r + 1) * perRound <= passes; ++r) {
        const auto part = [&](const std::vector<double>& v) {
            return median(std::vector<double>(v.begin() + r * perRound, v.begin() + (r + 1) * perRound));
        };
        if (part(none.costs) > 0) ratio.values.push_back(part(kept.costs) / part(none.costs));
    }
    char what[160];
    std::snprintf(what, sizeof what, "(%d passes a round; %d programs of %d threads, throttled and asleep)", passes / rounds,
                  programs, threadsPerProgram);
    bench::printRounds("kept_engine_vs_none_" + label, ratio, 1.3, "%.3f", what);
    std::fflush(stdout);
}

}  // namespace

int main()
{
    const int passes = std::getenv("THROTTLE_PASSES") ? std::max(rounds, std::atoi(std::getenv("THROTTLE_PASSES"))) : 30;
    std::printf("open_file_limit_raised_to: %llu\n", (unsigned long long)ProcfsProcessTable::raiseOpenFileLimit());
    std::printf("sample_interval: 1 s\n");
    std::printf("processes_at_start: %d count\n", bench::processCount());
    std::fflush(stdout);

    std::vector<pid_t> pids;
    struct Reap {
        std::vector<pid_t>& pids;
        ~Reap()
        {
            for (pid_t pid : pids) ::kill(pid, SIGKILL);
            for (pid_t pid : pids) ::waitpid(pid, nullptr, 0);
        }
    } reap{pids};
    for (const int programs : {5, 50}) {
        while (int(pids.size()) < programs) {
            const pid_t pid = bench::startIdleProgram(threadsPerProgram);
            if (pid <= 0) {
                std::fprintf(stderr, "cannot start %s\n", BENCH_MIX_CHILD);
                return 1;
            }
            pids.push_back(pid);
        }
        for (pid_t pid : pids) {
            for (int i = 0; i < 500 && threadCountOf(pid) < threadsPerProgram; ++i) usleep(10000);
        }
        measureEngines(programs, pids, passes);
    }
    return 0;
}
