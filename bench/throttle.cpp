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
//
// The dashboard: the application itself (its release composition, a private home, a 1 s poll)
// with its dashboard open on an X server of its own (Xvfb and openbox from BENCH_DISPLAY, default
// 99), which throttles the 50 programs through its own process control (a user's throttle from
// the Processes tab does the same), then is watched for THROTTLE_GUI_SECONDS (default 30): every
// piece of work its main thread does is timed by its CPU time (the main-loop watchdog's beats),
// and each second's longest one is taken. The figure, gui_longest_hold_ms_50x200_kept, is each
// round's longest (five rounds of equal length), its median with min and max, and whether it is
// met (at most 5 ms, four rounds in five).
#include "app/AppContext.h"
#include "core/MainLoopWatchdog.h"
#include "monitoring/SampleCollector.h"
#include "platform/linux/LinuxProcessControl.h"
#include "platform/linux/ProcHostCpuSource.h"
#include "platform/linux/ProcMemorySource.h"
#include "platform/linux/ProcProcessInventory.h"
#include "platform/linux/ProcfsProcessTable.h"
#include "platform/linux/SharedProcessTable.h"
#include "platform/linux/StatvfsVolumeSource.h"
#include "platform/linux/SysfsThermalStateSource.h"
#include "ui/dashboard/DashboardEnvironment.h"
#include "ui/dashboard/DashboardWindowController.h"

#include "BenchClock.h"
#include "Desktop.h"
#include "Rounds.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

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

pid_t spawnProgram()
{
    char program[] = BENCH_MIX_CHILD;
    char mode[] = "idle";
    std::string threads = std::to_string(threadsPerProgram);
    char* argv[] = {program, mode, threads.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0) return -1;
    return pid;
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
    bench::printRounds("kept_engine_vs_none_" + label, ratio, 1.3, "%.3f",
                       "(" + std::to_string(passes / rounds) + " passes a round; " + std::to_string(programs) +
                           " programs of " + std::to_string(threadsPerProgram) + " threads, throttled and asleep)");
    std::fflush(stdout);
}

// The application with its dashboard open: throttles the programs named on its command line
// through its own process control, then prints each second's longest main-thread beat.
int guiChild(int argc, char** argv)
{
    const int seconds = std::atoi(argv[2]);
    std::vector<pid_t> pids;
    for (int i = 3; i < argc; ++i) pids.push_back(pid_t(std::atoi(argv[i])));
    ProcfsProcessTable::raiseOpenFileLimit();
    WatchedApplication<QApplication> app(argc, argv);
    MainLoopWatchdog& watchdog = MainLoopWatchdog::instance();
    watchdog.setBoundMs(0);
    AppContext context;
    DashboardWindowController& dashboard = context.dashboard();
    int second = 0;
    QTimer every;
    QObject::connect(&dashboard, &DashboardWindowController::firstFramePainted, &app, [&] {
        // Settled, then the throttles, as the Processes tab's throttle does them.
        QTimer::singleShot(5000, &app, [&] {
            int lowered = 0;
            const double before = bench::monotonicMs();
            for (pid_t pid : pids) {
                const auto identity = LinuxProcessControl::identityOf(pid);
                if (identity && dashboard.environment().control.lowerPriority(*identity, ProcessOwner::anyUser)) ++lowered;
            }
            std::printf("throttled %d of %zu in %.0f ms\n", lowered, pids.size(), bench::monotonicMs() - before);
            std::fflush(stdout);
            // Kept from here on: what is watched starts a few samples later.
            QTimer::singleShot(3000, &app, [&] {
                watchdog.takeStalls();
                every.start(1000);
            });
        });
    });
    QObject::connect(&every, &QTimer::timeout, &app, [&] {
        double longest = 0;
        QString what;
        for (const MainLoopWatchdog::Stall& s : watchdog.takeStalls()) {
            if (s.ms > longest) {
                longest = s.ms;
                what = s.what;
            }
        }
        std::printf("hold_second %d %.3f %s\n", second, longest, qPrintable(what));
        std::fflush(stdout);
        if (++second >= seconds) QCoreApplication::quit();
    });
    QTimer::singleShot(0, &app, [&] {
        context.delegate().applicationDidFinishLaunching();
        dashboard.open();
    });
    QApplication::exec();
    context.delegate().applicationWillTerminate();
    return 0;
}

void measureDashboard(const std::vector<pid_t>& pids, int seconds)
{
    bench::Desktop desktop;
    if (!desktop.start()) {
        std::printf("gui_longest_hold_ms_50x200_kept unknown (cannot start Xvfb and openbox on %s)\n", desktop.display.c_str());
        std::printf("gui_longest_hold_ms_50x200_kept_met no\n");
        return;
    }
    QTemporaryDir home;
    const bench::RunAs self;
    QJsonObject settings;
    settings.insert(QStringLiteral("pollingIntervalSeconds"), 1.0);
    bench::readyHome(self, home.path(), settings);
    std::vector<std::string> env = bench::homeEnvironment(home.path(), {"DISPLAY=", "WAYLAND_DISPLAY="});
    env.push_back("DISPLAY=" + desktop.display);
    const std::string exe = QFile::encodeName(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).toStdString();
    std::vector<std::string> args = {exe, "--gui", std::to_string(seconds)};
    for (pid_t pid : pids) args.push_back(std::to_string(pid));
    int out[2];
    if (::pipe(out) != 0) return;
    const pid_t child = bench::spawnAs(self, args, env, out[1]);
    ::close(out[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);

    std::vector<double> holds;
    std::string longestWhat;
    double longest = -1;
    size_t at = 0;
    while ((at = text.find("hold_second ", at)) != std::string::npos) {
        int second = 0;
        double ms = 0;
        char what[256] = {};
        std::sscanf(text.c_str() + at, "hold_second %d %lf %255[^\n]", &second, &ms, what);
        holds.push_back(ms);
        if (ms > longest) {
            longest = ms;
            longestWhat = what;
        }
        at += 12;
    }
    if (const size_t t = text.find("throttled "); t != std::string::npos)
        std::printf("gui_%s\n", text.substr(t, text.find('\n', t) - t).c_str());
    std::printf("gui_seconds_watched: %zu\n", holds.size());
    std::printf("gui_longest_hold_per_second_median: %.2f ms\n", median(holds));
    std::printf("gui_longest_hold_overall: %.2f ms (%s)\n", longest, longestWhat.c_str());
    bench::Rounds r;
    const size_t perRound = holds.size() / rounds;
    for (size_t k = 0; perRound > 0 && (k + 1) * perRound <= holds.size(); ++k)
        r.values.push_back(*std::max_element(holds.begin() + ptrdiff_t(k * perRound), holds.begin() + ptrdiff_t((k + 1) * perRound)));
    bench::printRounds("gui_longest_hold_ms_50x200_kept", r, 5.0, "%.2f",
                       "(the dashboard open at a 1 s poll, 50 programs of 200 threads kept lowered; main-thread CPU of its "
                       "longest piece of work in each round)");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 2 && std::string(argv[1]) == "--gui") return guiChild(argc, argv);
    const int passes = std::getenv("THROTTLE_PASSES") ? std::max(rounds, std::atoi(std::getenv("THROTTLE_PASSES"))) : 30;
    const int guiSeconds =
        std::getenv("THROTTLE_GUI_SECONDS") ? std::max(rounds, std::atoi(std::getenv("THROTTLE_GUI_SECONDS"))) : 30;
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
            const pid_t pid = spawnProgram();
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
    measureDashboard(pids, guiSeconds);
    return 0;
}
