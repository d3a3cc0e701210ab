// The dashboard beside 50 throttled programs of 200 sleeping threads each (bench_mix_child): the
// application itself (its release composition, a private home, a 1 s poll) with its dashboard
// open on an X server of its own (Xvfb and openbox from BENCH_DISPLAY, default 99) throttles the
// programs through its own process control (as the Processes tab's throttle does), so that its
// own sampler keeps them lowered; then it is watched for THROTTLE_GUI_SECONDS (default 30): every
// piece of work its main thread does is timed by that thread's CPU time (the main-loop watchdog's
// beats), and each second's longest one is taken. The figure, gui_longest_hold_ms_50x200_kept, is
// each round's longest (five rounds of equal length), its median with min and max, and whether it
// is met (at most 5 ms, four rounds in five).
#include "app/AppContext.h"
#include "core/AppSettings.h"
#include "monitoring/PerformanceMonitor.h"
#include "core/MainLoopWatchdog.h"
#include "platform/linux/LinuxProcessControl.h"
#include "platform/linux/ProcfsProcessTable.h"
#include "ui/dashboard/DashboardEnvironment.h"
#include "ui/dashboard/DashboardWindowController.h"

#include "BenchClock.h"
#include "Desktop.h"
#include "IdlePrograms.h"
#include "ProcessTree.h"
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
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr int programs = 50;
constexpr int threadsPerProgram = 200;
constexpr int rounds = 5;

double median(std::vector<double> v)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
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
    qint64 samplesBefore = 0;
    QTimer every;
    QObject::connect(&dashboard, &DashboardWindowController::firstFramePainted, &app, [&] {
        // A 1 s poll, set as the settings window sets it (start-up has set the profile's by now).
        dashboard.environment().settings.setPollingIntervalSeconds(1.0);
        // Settled, then the throttles, as the Processes tab's throttle does them.
        QTimer::singleShot(5000, &app, [&] {
            int lowered = 0;
            const double before = bench::monotonicMs();
            for (pid_t pid : pids) {
                const auto identity = LinuxProcessControl::identityOf(pid);
                if (identity && dashboard.environment().processes.control.lowerPriority(*identity, ProcessOwner::anyUser)) ++lowered;
            }
            std::printf("throttled %d of %zu in %.0f ms\n", lowered, pids.size(), bench::monotonicMs() - before);
            std::fflush(stdout);
            // Kept from here on: what is watched starts a few samples later.
            QTimer::singleShot(3000, &app, [&] {
                watchdog.takeStalls();
                samplesBefore = dashboard.environment().monitor.pollCount();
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
        if (++second < seconds) return;
        std::printf("samples_in_window %lld\n", (long long)(dashboard.environment().monitor.pollCount() - samplesBefore));
        std::fflush(stdout);
        QCoreApplication::quit();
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
    if (const size_t t = text.find("samples_in_window "); t != std::string::npos)
        std::printf("gui_samples_in_window: %s\n", text.substr(t + 18, text.find('\n', t) - t - 18).c_str());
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
    const int guiSeconds =
        std::getenv("THROTTLE_GUI_SECONDS") ? std::max(rounds, std::atoi(std::getenv("THROTTLE_GUI_SECONDS"))) : 30;
    std::vector<pid_t> pids;
    struct Reap {
        std::vector<pid_t>& pids;
        ~Reap()
        {
            for (pid_t pid : pids) ::kill(pid, SIGKILL);
            for (pid_t pid : pids) ::waitpid(pid, nullptr, 0);
        }
    } reap{pids};
    while (int(pids.size()) < programs) {
        const pid_t pid = bench::startIdleProgram(threadsPerProgram);
        if (pid <= 0) {
            std::fprintf(stderr, "cannot start %s\n", BENCH_MIX_CHILD);
            return 1;
        }
        pids.push_back(pid);
    }
    for (pid_t pid : pids) {
        const QByteArray task = "/proc/" + QByteArray::number(pid) + "/task/";
        for (int i = 0; i < 500 && int(bench::numericEntries(task).size()) < threadsPerProgram; ++i) usleep(10000);
    }
    std::printf("load_average: %s\n", bench::slurp("/proc/loadavg").split(' ').mid(0, 3).join(' ').constData());
    measureDashboard(pids, guiSeconds);
    return 0;
}
