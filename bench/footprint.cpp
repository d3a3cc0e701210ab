// The application's own cost as a user's machine carries it, beside `top -d 1` (in a pseudo-
// terminal, as a user runs it; batch mode costs it more) and qps (at a 1 s update) in the same run: the release binary started as a desktop starts it (a private
// temporary home; as an ordinary user, `nobody` when this runs as root; with the open-file limit
// at 1024; in this pid namespace), with and without the dashboard, at a 1 s poll and at the
// default timers. Every program that opens a window has an X server and a window manager of its
// own (Xvfb and openbox, started for it), so that what the X server does for that program alone
// is counted with it: a window's frames cost the X server as much as they cost the program.
// Over a window after a warm-up it reads, from /proc, for the whole process tree (the process,
// its live descendants, and what exited children left in cutime/cstime, as top counts a
// program): CPU time as % of one core, the part of it spent in child processes, resident memory,
// and wake-ups (voluntary context switches of all threads) per second; and the same for each X
// server. The runs go side by side; the whole set repeats and medians are shown, with the load
// average at the start and end of each round. The summary lines compare ours with its peers,
// round by round (each ratio from one round's side-by-side runs), printed as the median of the
// rounds with their min and max and whether the goal is met (the median and four in five rounds
// within it): the dashboard at a 1 s poll with its X server against qps with its X server, both
// again at twice the scale (QT_SCALE_FACTOR=2), the HUD as a user keeps it (shown with its card,
// the dashboard minimised, default timers) with its X server against qps with its X server, and
// the engine with no window at a 1 s poll against top; and the resident memory without a window.
//
// The machine is a busy desktop's (FOOTPRINT_SCENARIO=busy, the default): a load beside the runs
// keeps the readings moving, with CPU bursts of varying length on two threads, memory taken and
// given back, and a short-lived process started every second; FOOTPRINT_SCENARIO=idle leaves the
// machine as it is. The 1 s poll goes in FOOTPRINT_WARMUP seconds (default 65: more than 60
// samples) before the measured window, so that nothing the change of interval set going is
// still settling when it starts.
// FOOTPRINT_SECONDS (default 60), FOOTPRINT_WARMUP and FOOTPRINT_REPEATS (default 5)
// shorten it for a quick look; VELTRANMOOR_BINARY names another binary; VELTRANMOOR_COMPARE_BINARY
// adds a second binary's runs to the same rounds (figures prefixed "compare_"); BENCH_DISPLAY is
// the first X display number tried (default 99). FOOTPRINT_AI_TOOLS=1 keeps two idle processes
// named like an AI tool running through the rounds, one of the application's user and one of
// this bench's (another user when the bench runs as root), as a machine with AI tools has them.
// FOOTPRINT_QPS names the qps binary (default /usr/bin/qps); without it the qps lines say so.
// FOOTPRINT_ENGINE_ONLY=1 runs the engine with no window at a 1 s poll and top alone, for the
// engine_1s_vs_top figure and the resident memory without a window.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <spawn.h>
#include <random>
#include <string>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "BenchClock.h"
#include "Desktop.h"
#include "ProcessTree.h"
#include "Qps.h"
#include "Rounds.h"

namespace {

int envSeconds(const char* name, int fallback)
{
    const char* v = std::getenv(name);
    return v && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

// What the desktop's screen saver says on the program's session bus: none (no session bus), the
// session in use, or the session idle (the screen saver up).
enum class Saver { none, inactive, active };

struct Scenario {
    std::string name;
    bool dashboard;  // opens its windows on an X server of its own
    bool fastPoll;
    std::string binary;
    std::vector<std::string> env = {};  // added to a desktop's environment
    Saver saver = Saver::none;
};

// A session bus of the program's own with the desktop's screen saver on it, started before the
// program: the bus daemon and the screen saver are the desktop's, not counted with the program.
struct SessionBus {
    pid_t daemon = -1;
    pid_t saver = -1;
    std::string address;

    bool start(const bench::RunAs& who, const QString& home, bool idle)
    {
        const std::string socket = QFile::encodeName(home + QStringLiteral("/run/bus")).toStdString();
        address = "unix:path=" + socket;
        daemon = bench::spawnAs(who, {"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address},
                                {"PATH=/usr/bin:/bin"}, -1, home + QStringLiteral("/bus.log"));
        for (int i = 0; i < 100 && ::access(socket.c_str(), F_OK) != 0; ++i) usleep(100000);
        if (daemon <= 0 || ::access(socket.c_str(), F_OK) != 0) return false;
        const QString ready = home + QStringLiteral("/run/screensaver-ready");
        saver = bench::spawnAs(who, {BENCH_SCREENSAVER, idle ? "active" : "inactive", QFile::encodeName(ready).toStdString()},
                               {"PATH=/usr/bin:/bin", "DBUS_SESSION_BUS_ADDRESS=" + address}, -1,
                               home + QStringLiteral("/screensaver.log"));
        for (int i = 0; i < 100 && !QFile::exists(ready); ++i) usleep(100000);
        return saver > 0 && QFile::exists(ready);
    }
    ~SessionBus()
    {
        bench::stop(saver);
        bench::stop(daemon);
    }
};

// A qps run: its name in the figures and what its environment adds.
struct QpsRun {
    std::string name;
    std::vector<std::string> env;
};

struct Figures {
    double cpuPercent = 0, childPercent = 0, rssMiB = 0, wakeupsPerSecond = 0, switchesPerSecond = 0;
    int processes = 0;
    // The program's own X server, when it has a window (0 otherwise).
    double xCpuPercent = 0, xWakeupsPerSecond = 0;
    // Wake-ups per second in the busiest 5 s of the window, of the program and with its X server.
    double busiest5s = -1, busiest5sWithX = -1;
};

// The busiest stretch of the program and its X server together: both are looked at in the same
// turns, so their trails line up look by look.
double busiestWithX(const bench::TreeTracker& program, const bench::TreeTracker& server, double seconds)
{
    if (server.pid <= 0 || server.trail.size() != program.trail.size()) return program.busiestStretch(seconds);
    bench::TreeTracker both = program;
    for (size_t i = 0; i < both.trail.size(); ++i) both.trail[i].second += server.trail[i].second;
    return both.busiestStretch(seconds);
}

// What runs beside ours: top (no window) and qps (a window of its own).
enum class Peer { top, qps };

// The environment as a desktop gives it, moved into a private home; without the dashboard there
// is no display at all, which is how the application is told to open no window.
std::vector<std::string> appEnvironment(const QString& home, const std::string& display)
{
    std::vector<std::string> env = bench::homeEnvironment(home, {"DISPLAY=", "WAYLAND_DISPLAY="});
    if (!display.empty()) env.push_back("DISPLAY=" + display);
    return env;
}

double median(std::vector<double> v)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// top as a user runs it: in a terminal of 120 x 40, its screen drawn into a pseudo-terminal
// whose other end this bench reads and throws away (a terminal emulator's part, not top's).
struct TerminalTop {
    pid_t pid = -1;
    int master = -1;
    std::thread drain;

    bool start(const bench::RunAs& who, const std::vector<std::string>& env)
    {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return false;
        const char* name = ::ptsname(master);
        if (!name) return false;
        const std::string slave = name;
        std::vector<std::string> withTerm = env;
        withTerm.push_back("TERM=xterm-256color");
        std::vector<char*> envp;
        for (const std::string& e : withTerm) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        char* argv[] = {const_cast<char*>("/usr/bin/top"), const_cast<char*>("-d"), const_cast<char*>("1"), nullptr};
        pid = ::fork();
        if (pid < 0) return false;
        if (pid == 0) {
            // The child: only async-signal-safe calls from here on.
            ::setsid();
            const int fd = ::open(slave.c_str(), O_RDWR);
            if (fd < 0) ::_exit(126);
            ::ioctl(fd, TIOCSCTTY, 0);
            winsize size{};
            size.ws_row = 40;
            size.ws_col = 120;
            ::ioctl(fd, TIOCSWINSZ, &size);
            ::dup2(fd, 0);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            rlimit limit{};
            if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
                limit.rlim_cur = std::min<rlim_t>(bench::desktopOpenFileLimit, limit.rlim_max);
                ::setrlimit(RLIMIT_NOFILE, &limit);
            }
            for (int other = 3; other < 1024; ++other) ::close(other);
            if (who.drop) {
                if (::setgroups(0, nullptr) != 0 || ::setgid(who.gid) != 0 || ::setuid(who.uid) != 0) ::_exit(126);
            }
            ::execve(argv[0], argv, envp.data());
            ::_exit(127);
        }
        const int fd = master;
        drain = std::thread([fd] {
            char buffer[16384];
            // Ends when top has gone and its side is closed (EIO).
            while (true) {
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n > 0 || (n < 0 && errno == EINTR)) continue;
                break;
            }
        });
        return true;
    }
    void stop()
    {
        if (pid > 0) {
            // 'q' as a user quits it, then the signal for one that does not listen.
            [[maybe_unused]] const ssize_t n = ::write(master, "q", 1);
            bench::stop(pid);
            pid = -1;
        }
        if (drain.joinable()) drain.join();
        if (master >= 0) ::close(master);
        master = -1;
    }
    ~TerminalTop() { stop(); }
};

// The busy desktop's load, in a process of its own forked before this bench starts any thread:
// two threads that each second burn for a length drawn anew (50 to 450 ms), memory taken and
// given back (16 to 256 MiB, touched), and a short-lived process started every second, so the
// CPU, memory and process readings all move from one sample to the next.
pid_t startBusyDesktop()
{
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const auto burn = [](unsigned seed) {
        std::mt19937 random(seed);
        std::uniform_int_distribution<int> length(50, 450);
        for (;;) {
            const auto start = std::chrono::steady_clock::now();
            const auto busy = std::chrono::milliseconds(length(random));
            volatile unsigned long spin = 0;
            while (std::chrono::steady_clock::now() - start < busy) spin = spin + 1;
            std::this_thread::sleep_until(start + std::chrono::seconds(1));
        }
    };
    std::thread second(burn, 2u);
    second.detach();
    std::thread first(burn, 1u);
    first.detach();
    std::mt19937 random(3);
    std::uniform_int_distribution<size_t> mib(16, 256);
    for (;;) {
        const auto start = std::chrono::steady_clock::now();
        const size_t bytes = mib(random) << 20;
        if (auto* block = static_cast<char*>(std::malloc(bytes))) {
            for (size_t at = 0; at < bytes; at += 4096) block[at] = char(at);
            std::free(block);
        }
        pid_t child = -1;
        char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
        char* envp[] = {nullptr};
        if (::posix_spawn(&child, argv[0], nullptr, nullptr, argv, envp) == 0) ::waitpid(child, nullptr, 0);
        std::this_thread::sleep_until(start + std::chrono::seconds(1));
    }
}

std::string loadAverage()
{
    return bench::slurp("/proc/loadavg").split(' ').mid(0, 3).join(' ').toStdString();
}

// One round: the runs of the application, top and qps, side by side; each one with a window on
// an X server of its own.
bool runRound(const bench::RunAs& who, const std::vector<Scenario>& scenarios, const std::string& qps,
              const std::vector<QpsRun>& qpsRuns, int warmup, int window, std::vector<Figures>& out, Figures& top,
              std::vector<Figures>& qpsFigures)
{
    const size_t qpsCount = qps.empty() ? 0 : qpsRuns.size();
    const size_t peers = 1 + qpsCount;
    const size_t runs = scenarios.size() + peers;
    std::vector<std::unique_ptr<QTemporaryDir>> homes;
    std::vector<bench::TreeTracker> trackers(runs);
    std::vector<bench::TreeTracker> servers(runs);
    std::vector<std::unique_ptr<bench::Desktop>> desktops(runs);
    std::vector<std::unique_ptr<SessionBus>> buses(runs);
    bool ok = true;
    const auto desktopFor = [&](size_t i) -> std::string {
        desktops[i] = std::make_unique<bench::Desktop>();
        if (!desktops[i]->start()) {
            std::fprintf(stderr, "cannot start Xvfb and openbox on %s\n", desktops[i]->display.c_str());
            ok = false;
            return {};
        }
        servers[i].pid = desktops[i]->server;
        return desktops[i]->display;
    };
    for (size_t i = 0; ok && i < scenarios.size(); ++i) {
        homes.push_back(std::make_unique<QTemporaryDir>());
        bench::readyHome(who, homes.back()->path());
        const std::string display = scenarios[i].dashboard ? desktopFor(i) : std::string();
        if (!ok) break;
        std::vector<std::string> env = appEnvironment(homes.back()->path(), display);
        env.insert(env.end(), scenarios[i].env.begin(), scenarios[i].env.end());
        if (scenarios[i].saver != Saver::none) {
            buses[i] = std::make_unique<SessionBus>();
            if (!buses[i]->start(who, homes.back()->path(), scenarios[i].saver == Saver::active)) {
                std::fprintf(stderr, "%s: cannot start its session bus and screen saver\n", scenarios[i].name.c_str());
                ok = false;
                break;
            }
            env.push_back("DBUS_SESSION_BUS_ADDRESS=" + buses[i]->address);
        }
        trackers[i].pid = bench::spawnAs(who, {scenarios[i].binary}, env, -1, homes.back()->path() + QStringLiteral("/console.log"));
    }
    QTemporaryDir topHome;
    std::vector<std::unique_ptr<QTemporaryDir>> qpsHomes;
    bench::giveTo(who, topHome.path());
    const size_t topAt = scenarios.size(), qpsAt = scenarios.size() + 1;
    TerminalTop terminalTop;
    if (ok && terminalTop.start(who, appEnvironment(topHome.path(), {}))) trackers[topAt].pid = terminalTop.pid;
    std::vector<pid_t> qpsSessions(qpsCount, -1);
    for (size_t k = 0; ok && k < qpsCount; ++k) {
        qpsHomes.push_back(std::make_unique<QTemporaryDir>());
        const QString home = qpsHomes.back()->path();
        const std::string display = bench::readyQpsHome(who, home) ? desktopFor(qpsAt + k) : std::string();
        if (ok && !display.empty()) {
            std::vector<std::string> env = appEnvironment(home, display);
            env.insert(env.end(), qpsRuns[k].env.begin(), qpsRuns[k].env.end());
            qpsSessions[k] = bench::spawnAs(who, {"/usr/bin/dbus-run-session", "--", qps}, env, -1, home + QStringLiteral("/console.log"));
        }
        ok = ok && qpsSessions[k] > 0;
    }

    ok = ok && std::all_of(trackers.begin(), trackers.begin() + ptrdiff_t(scenarios.size() + 1),
                           [](const bench::TreeTracker& t) { return t.pid > 0; });
    // Start-up has written the settings (the profile sets its interval at launch); a 1 s poll
    // goes in after that.
    const double started = bench::monotonicMs();
    for (size_t i = 0; ok && i < scenarios.size(); ++i) {
        const QString settings = homes[i]->path() + QStringLiteral("/.config/Veltranmoor/settings.json");
        // The home starts with the first start's answer alone in it; start-up writes the rest.
        const auto written = [&] {
            QFile f(settings);
            return f.open(QIODevice::ReadOnly) && QJsonDocument::fromJson(f.readAll()).object().size() > 1;
        };
        while (!written() && bench::monotonicMs() - started < 30000) usleep(100000);
        if (!written()) {
            std::fprintf(stderr, "%s: no settings file after start-up\n", scenarios[i].name.c_str());
            ok = false;
        }
    }
    for (size_t k = 0; ok && k < qpsCount; ++k) {
        while ((trackers[qpsAt + k].pid = bench::qpsBelow(qpsSessions[k])) <= 0 && bench::monotonicMs() - started < 30000) usleep(100000);
        if (trackers[qpsAt + k].pid <= 0) {
            std::fprintf(stderr, "%s did not start (see %s/console.log)\n", qpsRuns[k].name.c_str(), qPrintable(qpsHomes[k]->path()));
            ok = false;
        }
    }
    if (ok) {
        usleep(1000000);
        for (size_t i = 0; i < scenarios.size(); ++i) {
            if (scenarios[i].fastPoll &&
                !bench::setPollInterval(who, homes[i]->path() + QStringLiteral("/.config/Veltranmoor/settings.json"), 1.0)) {
                std::fprintf(stderr, "%s: cannot set the poll interval\n", scenarios[i].name.c_str());
                ok = false;
            }
        }
    }
    if (ok) {
        sleep(unsigned(warmup));
        const std::string loadBefore = loadAverage();
        for (size_t i = 0; i < runs; ++i) {
            trackers[i].start();
            if (servers[i].pid > 0) servers[i].start();
        }
        const double begin = bench::monotonicMs();
        for (int s = 0; s < window; ++s) {
            usleep(useconds_t(std::max(0.0, begin + (s + 1) * 1000.0 - bench::monotonicMs()) * 1000));
            for (size_t i = 0; i < runs; ++i) {
                trackers[i].look();
                if (servers[i].pid > 0) servers[i].look();
            }
        }
        const double seconds = (bench::monotonicMs() - begin) / 1000.0;
        std::printf("round_load_average: %s -> %s\n", loadBefore.c_str(), loadAverage().c_str());
        for (size_t i = 0; i < runs; ++i) {
            const bench::TreeTracker& t = trackers[i];
            const char* name = i < scenarios.size() ? scenarios[i].name.c_str() : i == topAt ? "top" : qpsRuns[i - qpsAt].name.c_str();
            if (!t.first.ok || !t.last.ok || waitpid(t.pid, nullptr, WNOHANG) == t.pid ||
                (i >= qpsAt && waitpid(qpsSessions[i - qpsAt], nullptr, WNOHANG) == qpsSessions[i - qpsAt])) {
                std::fprintf(stderr, "%s: exited during the run\n", name);
                ok = false;
                continue;
            }
            Figures f;
            f.cpuPercent = t.cpuSeconds() / seconds * 100.0;
            f.childPercent = t.childSeconds() / seconds * 100.0;
            f.rssMiB = t.last.rssMiB;
            f.wakeupsPerSecond = double(t.wakeups()) / seconds;
            f.switchesPerSecond = double(t.switches()) / seconds;
            f.processes = t.mostProcesses;
            if (servers[i].pid > 0) {
                if (!servers[i].first.ok || !servers[i].last.ok) {
                    std::fprintf(stderr, "%s: its X server exited during the run\n", name);
                    ok = false;
                    continue;
                }
                f.xCpuPercent = servers[i].cpuSeconds() / seconds * 100.0;
                f.xWakeupsPerSecond = double(servers[i].wakeups()) / seconds;
            }
            f.busiest5s = t.busiestStretch(5);
            f.busiest5sWithX = busiestWithX(t, servers[i], 5);
            if (i < scenarios.size()) out[i] = f;
            else if (i == topAt) top = f;
            else qpsFigures[i - qpsAt] = f;
        }
    }
    for (size_t i = 0; i < runs; ++i) {
        if (i == topAt) terminalTop.stop();
        else if (i < qpsAt) bench::stop(trackers[i].pid);
    }
    // qps is the bus session's child: it ends first, and the session ends its bus after it. A
    // session stopped before that leaves its bus daemon running after the bench.
    for (size_t k = 0; k < qpsCount; ++k) {
        if (qpsSessions[k] <= 0) continue;
        if (trackers[qpsAt + k].pid > 0) {
            kill(trackers[qpsAt + k].pid, SIGTERM);
            bool ended = false;
            for (int i = 0; i < 50 && !ended; ++i) {
                ended = waitpid(qpsSessions[k], nullptr, WNOHANG) == qpsSessions[k];
                if (!ended) usleep(100000);
            }
            if (ended) continue;
        }
        bench::stop(qpsSessions[k]);
    }
    return ok;
}

}  // namespace

int main()
{
    const int window = envSeconds("FOOTPRINT_SECONDS", 60);
    const int warmup = envSeconds("FOOTPRINT_WARMUP", 65);
    const bool busy = !(std::getenv("FOOTPRINT_SCENARIO") && std::string(std::getenv("FOOTPRINT_SCENARIO")) == "idle");
    // Before anything here starts a thread (top's terminal has one): the load is a fork.
    const pid_t busyDesktop = busy ? startBusyDesktop() : -1;
    struct StopLoad {
        pid_t pid;
        ~StopLoad()
        {
            if (pid > 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
    } stopLoad{busyDesktop};
    std::printf("scenario: %s\n", busy ? "busy desktop (CPU bursts, memory churn, a process started every second)" : "idle desktop");
    const int repeats = envSeconds("FOOTPRINT_REPEATS", 5);
    std::string binary = std::getenv("VELTRANMOOR_BINARY") ? std::getenv("VELTRANMOOR_BINARY") : "";
    if (binary.empty()) {
        const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
        binary = QFile::encodeName(QFileInfo(self).absolutePath() + QStringLiteral("/../src/veltranmoor")).toStdString();
    }
    binary = QFile::encodeName(QFileInfo(QString::fromStdString(binary)).canonicalFilePath()).toStdString();
    const std::string compare = std::getenv("VELTRANMOOR_COMPARE_BINARY")
                                    ? QFile::encodeName(QFileInfo(QString::fromLocal8Bit(std::getenv("VELTRANMOOR_COMPARE_BINARY")))
                                                            .canonicalFilePath())
                                          .toStdString()
                                    : std::string();
    const bench::RunAs who = bench::ordinaryUser();
    for (const std::string& b : {binary, compare.empty() ? binary : compare}) {
        if (b.empty() || !bench::reachable(who, b)) {
            std::fprintf(stderr, "no application binary that %s can run at \"%s\"\n", who.name.c_str(), b.c_str());
            return 1;
        }
    }
    const bool engineOnly = std::getenv("FOOTPRINT_ENGINE_ONLY") && std::atoi(std::getenv("FOOTPRINT_ENGINE_ONLY")) > 0;
    const std::string qps = std::getenv("FOOTPRINT_QPS") ? std::getenv("FOOTPRINT_QPS") : "/usr/bin/qps";
    const bool haveQps = !engineOnly && bench::reachable(who, qps) && bench::reachable(who, "/usr/bin/dbus-run-session");
    // Stand-ins for AI tools: a sleeping program under an AI tool's name.
    QTemporaryDir tools(QDir::tempPath() + QStringLiteral("/veltranmoor-bench-tools-XXXXXX"));
    std::vector<pid_t> standIns;
    if (std::getenv("FOOTPRINT_AI_TOOLS") && std::atoi(std::getenv("FOOTPRINT_AI_TOOLS")) > 0) {
        QFile::setPermissions(tools.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                                                QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);
        const QString tool = tools.path() + QStringLiteral("/claude");
        QFile::copy(QStringLiteral("/bin/sleep"), tool);
        const std::string path = QFile::encodeName(tool).toStdString();
        standIns.push_back(bench::spawnAs(who, {path, "100000"}, {"PATH=/usr/bin:/bin"}, -1));
        if (who.drop) standIns.push_back(bench::spawnAs(bench::RunAs{}, {path, "100000"}, {"PATH=/usr/bin:/bin"}, -1));
        std::printf("ai_tool_stand_ins: %zu (claude)\n", standIns.size());
    }
    struct StopStandIns {
        std::vector<pid_t>& pids;
        ~StopStandIns()
        {
            for (pid_t pid : pids) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    } stopStandIns{standIns};

    std::vector<Scenario> scenarios;
    for (const auto& [prefix, b] : {std::pair<std::string, std::string>{"", binary}, {"compare_", compare}}) {
        if (b.empty()) continue;
        scenarios.push_back({prefix + "no_window_1s_poll", false, true, b});
        scenarios.push_back({prefix + "dashboard_1s_poll", true, true, b});
        scenarios.push_back({prefix + "dashboard_1s_poll_2x", true, true, b, {"QT_SCALE_FACTOR=2"}});
        scenarios.push_back({prefix + "no_window_default_timers", false, false, b});
        scenarios.push_back({prefix + "dashboard_default_timers", true, false, b});
        // The HUD as a user keeps it: shown with its card at defaults, the dashboard minimised, on
        // a desktop whose screen saver says the session is in use (the card breathes) or idle (it
        // rests).
        scenarios.push_back({prefix + "hud_default_timers", true, false, b, {"VELTRANMOOR_TEST_STATE=minimised-dashboard"},
                             Saver::inactive});
        scenarios.push_back({prefix + "hud_resting", true, false, b, {"VELTRANMOOR_TEST_STATE=minimised-dashboard"},
                             Saver::active});
    }
    if (engineOnly) {
        std::erase_if(scenarios, [](const Scenario& sc) {
            return sc.name != "no_window_1s_poll" && sc.name != "compare_no_window_1s_poll";
        });
        std::printf("scenarios: the engine with no window at a 1 s poll, and top (FOOTPRINT_ENGINE_ONLY)\n");
    }
    const std::vector<QpsRun> qpsRuns = {{"qps", {}}, {"qps_2x", {"QT_SCALE_FACTOR=2"}}};
    std::printf("user: %s\n", who.name.c_str());
    std::printf("open_file_limit: %d\n", int(bench::desktopOpenFileLimit));
    std::printf("displays: one Xvfb with openbox for each program with a window, from :%s\n",
                std::getenv("BENCH_DISPLAY") ? std::getenv("BENCH_DISPLAY") : "99");
    std::printf("qps: %s\n", haveQps ? qps.c_str() : "not installed (scripts/install-deps bench)");
    std::printf("binary: %s\n", binary.c_str());
    if (!compare.empty()) std::printf("compare_binary: %s\n", compare.c_str());
    std::fflush(stdout);
    std::vector<std::vector<Figures>> rounds;
    std::vector<Figures> tops;
    std::vector<std::vector<Figures>> qpses;
    for (int r = 0; r < repeats; ++r) {
        std::vector<Figures> figures(scenarios.size());
        Figures top;
        std::vector<Figures> qpsFigures(qpsRuns.size());
        if (!runRound(who, scenarios, haveQps ? qps : std::string(), qpsRuns, warmup, window, figures, top, qpsFigures)) return 1;
        rounds.push_back(figures);
        tops.push_back(top);
        qpses.push_back(qpsFigures);
        std::fflush(stdout);
    }

    // scenario -1 is top, -2 - k the qps run k.
    auto at = [&](int scenario, size_t r) -> const Figures& {
        return scenario == -1 ? tops[r] : scenario <= -2 ? qpses[r][size_t(-2 - scenario)] : rounds[r][size_t(scenario)];
    };
    auto med = [&](auto field, int scenario) {
        std::vector<double> v;
        for (size_t r = 0; r < rounds.size(); ++r) v.push_back(field(at(scenario, r)));
        return median(v);
    };
    // A figure of each round (ours against a peer's in the same round), for its median and spread.
    auto each = [&](auto figure) {
        bench::Rounds out;
        for (size_t r = 0; r < rounds.size(); ++r) {
            const double v = figure(r);
            if (v >= 0) out.values.push_back(v);
        }
        return out;
    };
    const auto cpu = [](const Figures& f) { return f.cpuPercent; };
    const auto child = [](const Figures& f) { return f.childPercent; };
    const auto rss = [](const Figures& f) { return f.rssMiB; };
    const auto wake = [](const Figures& f) { return f.wakeupsPerSecond; };
    const auto switches = [](const Figures& f) { return f.switchesPerSecond; };
    const auto procs = [](const Figures& f) { return double(f.processes); };
    const auto xCpu = [](const Figures& f) { return f.xCpuPercent; };
    const auto xWake = [](const Figures& f) { return f.xWakeupsPerSecond; };
    // The program and its X server, round by round, then the median.
    const auto withX = [](const Figures& f) { return f.cpuPercent + f.xCpuPercent; };
    const auto wakeWithX = [](const Figures& f) { return f.wakeupsPerSecond + f.xWakeupsPerSecond; };
    auto ratio = [](double a, double b) { return b > 0 ? a / b : -1.0; };

    std::printf("processes: %d count\n", bench::processCount());
    std::printf("load_average: %s\n", loadAverage().c_str());
    std::printf("window: %d s\n", window);
    std::printf("repeats: %d count\n", repeats);
    const double topCpu = med(cpu, -1), topRss = med(rss, -1), topWake = med(wake, -1);
    std::printf("top_cpu: %.3f %%core\n", topCpu);
    std::printf("top_rss: %.1f MiB\n", topRss);
    std::printf("top_wakeups: %.2f /s\n", topWake);
    std::printf("top_context_switches: %.2f /s\n", med(switches, -1));
    for (size_t i = 0; i < scenarios.size(); ++i) {
        const char* n = scenarios[i].name.c_str();
        const double c = med(cpu, int(i)), r = med(rss, int(i)), w = med(wake, int(i));
        std::printf("%s_cpu_tree: %.3f %%core\n", n, c);
        std::printf("%s_cpu_in_children: %.3f %%core\n", n, med(child, int(i)));
        std::printf("%s_tree_processes_most: %.0f count\n", n, med(procs, int(i)));
        std::printf("%s_rss: %.1f MiB\n", n, r);
        std::printf("%s_wakeups_tree: %.2f /s\n", n, w);
        std::printf("%s_context_switches_tree: %.2f /s\n", n, med(switches, int(i)));
        std::printf("%s_cpu_to_top: %.3f ratio\n", n, ratio(c, topCpu));
        std::printf("%s_rss_to_top: %.3f ratio\n", n, ratio(r, topRss));
        std::printf("%s_wakeups_to_top: %.3f ratio\n", n, ratio(w, topWake));
        if (scenarios[i].dashboard) {
            std::printf("%s_x_server_cpu: %.3f %%core\n", n, med(xCpu, int(i)));
            std::printf("%s_x_server_wakeups: %.2f /s\n", n, med(xWake, int(i)));
            std::printf("%s_cpu_with_x: %.3f %%core\n", n, med(withX, int(i)));
            std::printf("%s_wakeups_with_x: %.2f /s\n", n, med(wakeWithX, int(i)));
        }
    }
    for (size_t k = 0; haveQps && k < qpsRuns.size(); ++k) {
        const char* n = qpsRuns[k].name.c_str();
        const int q = -2 - int(k);
        std::printf("%s_cpu: %.3f %%core\n", n, med(cpu, q));
        std::printf("%s_rss: %.1f MiB\n", n, med(rss, q));
        std::printf("%s_wakeups: %.2f /s\n", n, med(wake, q));
        std::printf("%s_x_server_cpu: %.3f %%core\n", n, med(xCpu, q));
        std::printf("%s_x_server_wakeups: %.2f /s\n", n, med(xWake, q));
        std::printf("%s_cpu_with_x: %.3f %%core\n", n, med(withX, q));
        std::printf("%s_wakeups_with_x: %.2f /s\n", n, med(wakeWithX, q));
    }
    // The goals: each a figure of every round (ours against its peer in the same round), its
    // median and spread, and whether it is met.
    const auto index = [&](const std::string& name) {
        for (size_t i = 0; i < scenarios.size(); ++i) {
            if (scenarios[i].name == name) return int(i);
        }
        return -100;
    };
    const int dashboard1s = index("dashboard_1s_poll"), dashboard2x = index("dashboard_1s_poll_2x"),
              engine1s = index("no_window_1s_poll"), engineDefaults = index("no_window_default_timers"),
              hudDefaults = index("hud_default_timers"), hudResting = index("hud_resting");
    const auto against = [&](int ours, int peer, auto field) {
        return each([&, ours, peer](size_t r) { return ratio(field(at(ours, r)), field(at(peer, r))); });
    };
    const auto withXText = [&](int ours, int peer) {
        char text[160];
        std::snprintf(text, sizeof text, "(ours %.3f %%core with X, %s %.3f %%core with X, medians)", med(withX, ours),
                      peer == -1 ? "top" : qpsRuns[size_t(-2 - peer)].name.c_str(), med(withX, peer));
        return std::string(text);
    };
    if (!engineOnly) {
        if (haveQps) {
            bench::printRounds("dashboard_1s_vs_qps_with_x", against(dashboard1s, -2, withX), 0.5, "%.3f", withXText(dashboard1s, -2));
            std::printf("dashboard_1s_vs_qps_with_x_wakeups: %.2f /s with X (qps %.2f /s with X)\n", med(wakeWithX, dashboard1s),
                        med(wakeWithX, -2));
            bench::printRounds("dashboard_1s_2x_vs_qps_2x_with_x", against(dashboard2x, -3, withX), 0.6, "%.3f",
                               withXText(dashboard2x, -3));
            std::printf("dashboard_1s_2x_vs_qps_2x_with_x_wakeups: %.2f /s with X (qps_2x %.2f /s with X)\n",
                        med(wakeWithX, dashboard2x), med(wakeWithX, -3));
            bench::printRounds("hud_vs_qps_with_x", against(hudDefaults, -2, withX), 0.30, "%.3f", withXText(hudDefaults, -2));
        } else {
            for (const char* name : {"dashboard_1s_vs_qps_with_x", "dashboard_1s_2x_vs_qps_2x_with_x", "hud_vs_qps_with_x"})
                std::printf("%s unknown (no qps)\n%s_met no\n", name, name);
        }
        bench::printRounds("hud_busiest_5s_wakeups_per_s_with_x", each([&](size_t r) { return at(hudDefaults, r).busiest5sWithX; }),
                           10, "%.2f", "(steady load; the HUD and its X server)");
        // While the readings move: the dashboard against qps, and the HUD's card breathing (the
        // session in use) and resting (the session idle, as the desktop's screen saver says).
        const std::string scenario = busy ? "busy desktop" : "idle desktop, not the busy one these goals are for";
        if (haveQps) {
            bench::printRounds("dashboard_busy_1s_vs_qps_with_x", against(dashboard1s, -2, withX), 0.35, "%.3f",
                               withXText(dashboard1s, -2) + " (" + scenario + ")");
            char wakes[160];
            std::snprintf(wakes, sizeof wakes, "(ours %.2f /s with X, qps %.2f /s with X, medians; %s)", med(wakeWithX, dashboard1s),
                          med(wakeWithX, -2), scenario.c_str());
            bench::printRounds("dashboard_busy_wakeups_vs_qps_with_x", against(dashboard1s, -2, wakeWithX), 1, "%.3f", wakes);
        } else {
            for (const char* name : {"dashboard_busy_1s_vs_qps_with_x", "dashboard_busy_wakeups_vs_qps_with_x"})
                std::printf("%s unknown (no qps)\n%s_met no\n", name, name);
        }
        char qpsBusiest[96] = "";
        if (haveQps) std::snprintf(qpsBusiest, sizeof qpsBusiest, "; qps %.2f /s, median", med([](const Figures& f) { return f.busiest5sWithX; }, -2));
        bench::printRounds("dashboard_busy_busiest_5s_wakeups_with_x", each([&](size_t r) { return at(dashboard1s, r).busiest5sWithX; }),
                           25, "%.2f", "(the dashboard at a 1 s poll and its X server, " + scenario + qpsBusiest + ")");
        bench::printRounds("hud_breathing_busiest_5s_wakeups_with_x", each([&](size_t r) { return at(hudDefaults, r).busiest5sWithX; }),
                           14, "%.2f", "(the HUD with its card breathing, the session in use, and its X server; " + scenario + ")");
        bench::printRounds("hud_resting_busiest_5s_wakeups_with_x", each([&](size_t r) { return at(hudResting, r).busiest5sWithX; }),
                           6, "%.2f", "(the same HUD, the session idle, and its X server; " + scenario + ")");
    }
    bench::printRounds("engine_1s_vs_top", against(engine1s, -1, cpu), 0.25, "%.3f",
                       std::string("(top in a pseudo-terminal, ") + (busy ? "busy" : "idle") + " desktop; ours " +
                           std::to_string(med(cpu, engine1s)) + " %core, top " + std::to_string(topCpu) + " %core, medians)");
    std::printf("engine_1s_vs_top_wakeups: %.2f /s (top %.2f /s)\n", med(wake, engine1s), topWake);
    bench::printRounds("rss_no_window_mib", each([&](size_t r) { return at(engine1s, r).rssMiB; }), 37, "%.1f",
                       "(no window, 1 s poll)");
    if (!engineOnly) {
        bench::printRounds("rss_no_window_default_timers_mib", each([&](size_t r) { return at(engineDefaults, r).rssMiB; }), 37,
                           "%.1f", "(no window, default timers)");
        std::printf("engine_defaults: %.3f %%core (goal < 0.2)\n", med(cpu, engineDefaults));
        std::printf("engine_defaults_wakeups: %.2f /s (goal < 3)\n", med(wake, engineDefaults));
    }
    std::fflush(stdout);
    return 0;
}
