// Start-up cost: time from exec to the end of the launch routine, and resident memory then.
// The parent spawns this program again as the application stack and reads the child's figures.
// Then the time a user waits for the window: the release binary and qps started side by side,
// each as a desktop starts it (an ordinary user, a private home, an X server of its own with a
// window manager), from exec to the window manager mapping its first window; STARTUP_ROUNDS
// rounds (default 5), the one started first alternating, and mapped_vs_qps as the median of the
// rounds' ratios with their min and max and whether it is met. VELTRANMOOR_BINARY names another
// binary, FOOTPRINT_QPS another qps.
#include "app/AppContext.h"
#include "ui/dashboard/DashboardWindowController.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

#include "BenchClock.h"
#include "Desktop.h"
#include "Qps.h"
#include "Rounds.h"

#include <QFileInfo>
#include <xcb/xcb.h>

using bench::cpuSeconds;
using bench::monotonicMs;
using bench::residentKb;

namespace {

int child(int argc, char** argv)
{
    QApplication app(argc, argv);
    const double made = monotonicMs();
    AppContext context;
    const double built = monotonicMs();
    context.delegate().applicationDidFinishLaunching();
    const double end = monotonicMs();
    const long kb = residentKb();
    // What the window costs to build once the launch is done (its first tab with it).
    context.dashboard().open();
    const double opened = monotonicMs();
    std::printf("%.3f %ld %.3f %.3f %.3f\n", end, kb, built - made, end - built, opened - end);
    std::fflush(stdout);
    context.delegate().applicationWillTerminate();
    return 0;
}

// Watches a display's root for the window manager mapping a window (a frame around a client, or
// a client of its own); override-redirect windows (menus, tooltips) are not a program's window.
class MapWatch {
public:
    bool open(const std::string& display)
    {
        m_c = xcb_connect(display.c_str(), nullptr);
        if (!m_c || xcb_connection_has_error(m_c)) return false;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_c, root, XCB_CW_EVENT_MASK, &mask);
        xcb_aux_sync();
        return true;
    }
    // Whether a window was mapped since open (events read as they come).
    bool mapped()
    {
        while (xcb_generic_event_t* e = xcb_poll_for_event(m_c)) {
            if ((e->response_type & ~0x80) == XCB_MAP_NOTIFY && !reinterpret_cast<xcb_map_notify_event_t*>(e)->override_redirect)
                m_mapped = true;
            std::free(e);
        }
        return m_mapped;
    }
    ~MapWatch()
    {
        if (m_c) xcb_disconnect(m_c);
    }

private:
    void xcb_aux_sync() { std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); }
    xcb_connection_t* m_c = nullptr;
    bool m_mapped = false;
};

// One round: ours and qps started side by side; each one's milliseconds from exec to its first
// mapped window, or -1.
std::pair<double, double> mappedRound(const bench::RunAs& who, const std::string& binary, const std::string& qps, bool oursFirst)
{
    bench::Desktop oursDesktop, qpsDesktop;
    if (!oursDesktop.start() || !qpsDesktop.start()) return {-1, -1};
    MapWatch oursWatch, qpsWatch;
    if (!oursWatch.open(oursDesktop.display) || !qpsWatch.open(qpsDesktop.display)) return {-1, -1};
    QTemporaryDir oursHome, qpsHome;
    bench::readyHome(who, oursHome.path());
    if (!bench::readyQpsHome(who, qpsHome.path())) return {-1, -1};
    const auto environment = [](const QString& home, const std::string& display) {
        std::vector<std::string> env = bench::homeEnvironment(home, {"DISPLAY=", "WAYLAND_DISPLAY="});
        env.push_back("DISPLAY=" + display);
        return env;
    };
    double oursStart = 0, qpsStart = 0;
    pid_t ours = -1, qpsSession = -1;
    const auto startOurs = [&] {
        oursStart = monotonicMs();
        ours = bench::spawnAs(who, {binary}, environment(oursHome.path(), oursDesktop.display), -1);
    };
    const auto startQps = [&] {
        qpsStart = monotonicMs();
        qpsSession = bench::spawnAs(who, {"/usr/bin/dbus-run-session", "--", qps}, environment(qpsHome.path(), qpsDesktop.display), -1);
    };
    if (oursFirst) startOurs(), startQps();
    else startQps(), startOurs();
    double oursMapped = -1, qpsMapped = -1;
    while ((oursMapped < 0 || qpsMapped < 0) && monotonicMs() - std::min(oursStart, qpsStart) < 30000) {
        if (oursMapped < 0 && oursWatch.mapped()) oursMapped = monotonicMs() - oursStart;
        if (qpsMapped < 0 && qpsWatch.mapped()) qpsMapped = monotonicMs() - qpsStart;
        usleep(1000);
    }
    bench::stop(ours);
    const pid_t qpsItself = bench::qpsBelow(qpsSession);
    if (qpsItself > 0) kill(qpsItself, SIGTERM);
    bench::stop(qpsSession);
    return {oursMapped, qpsMapped};
}

void mappedVersusQps()
{
    std::string binary = std::getenv("VELTRANMOOR_BINARY") ? std::getenv("VELTRANMOOR_BINARY") : "";
    if (binary.empty()) {
        const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
        binary = QFile::encodeName(QFileInfo(self).absolutePath() + QStringLiteral("/../src/veltranmoor")).toStdString();
    }
    binary = QFile::encodeName(QFileInfo(QString::fromStdString(binary)).canonicalFilePath()).toStdString();
    const std::string qps = std::getenv("FOOTPRINT_QPS") ? std::getenv("FOOTPRINT_QPS") : "/usr/bin/qps";
    const bench::RunAs who = bench::ordinaryUser();
    if (binary.empty() || !bench::reachable(who, binary) || !bench::reachable(who, qps) ||
        !bench::reachable(who, "/usr/bin/dbus-run-session")) {
        std::printf("mapped_vs_qps unknown (no application binary or no qps that %s can run)\nmapped_vs_qps_met no\n",
                    who.name.c_str());
        return;
    }
    const char* v = std::getenv("STARTUP_ROUNDS");
    const int rounds = v && std::atoi(v) > 0 ? std::atoi(v) : 5;
    bench::Rounds ours, peer, ratio;
    for (int r = 0; r < rounds; ++r) {
        const auto [o, q] = mappedRound(who, binary, qps, r % 2 == 0);
        std::printf("mapped_round_%d %s first: ours %.1f ms, qps %.1f ms\n", r + 1, r % 2 == 0 ? "ours" : "qps", o, q);
        std::fflush(stdout);
        if (o > 0) ours.values.push_back(o);
        if (q > 0) peer.values.push_back(q);
        if (o > 0 && q > 0) ratio.values.push_back(o / q);
    }
    std::printf("mapped_after_exec_ms_ours %.1f (min %.1f max %.1f, %zu rounds)\n", ours.median(), ours.min(), ours.max(),
                ours.values.size());
    std::printf("mapped_after_exec_ms_qps %.1f (min %.1f max %.1f, %zu rounds)\n", peer.median(), peer.min(), peer.max(),
                peer.values.size());
    bench::printRounds("mapped_vs_qps", ratio, 0.9, "%.3f", "(ours against qps, each from exec to its first window mapped)");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::string(argv[1]) == "--child") return child(argc, argv);

    QTemporaryDir home;
    setenv("HOME", QFile::encodeName(home.path()).constData(), 1);
    setenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + "/.config").constData(), 1);
    setenv("XDG_DATA_HOME", QFile::encodeName(home.path() + "/.local/share").constData(), 1);
    setenv("XDG_CACHE_HOME", QFile::encodeName(home.path() + "/.cache").constData(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);

    std::vector<double> times;
    std::vector<long> rss;
    bench::Rounds contexts, launches, opens;
    for (int run = 0; run < 5; ++run) {
        int pipeFds[2];
        if (pipe(pipeFds) != 0) return 1;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        char childFlag[] = "--child";
        char* args[] = {argv[0], childFlag, nullptr};
        pid_t pid = 0;
        const double start = monotonicMs();
        if (posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, args, environ) != 0) return 1;
        close(pipeFds[1]);
        char buffer[128] = {};
        ssize_t n = read(pipeFds[0], buffer, sizeof buffer - 1);
        close(pipeFds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        posix_spawn_file_actions_destroy(&actions);
        double end = 0, context = 0, launch = 0, open = 0;
        long kb = 0;
        if (n <= 0 || std::sscanf(buffer, "%lf %ld %lf %lf %lf", &end, &kb, &context, &launch, &open) != 5) return 1;
        times.push_back(end - start);
        rss.push_back(kb);
        contexts.values.push_back(context);
        launches.values.push_back(launch);
        opens.values.push_back(open);
    }
    std::sort(times.begin(), times.end());
    std::sort(rss.begin(), rss.end());
    std::printf("startup_to_launch_end_ms %.1f\n", times[times.size() / 2]);
    std::printf("resident_after_launch_mb %.1f\n", double(rss[rss.size() / 2]) / 1024.0);
    // Where the time before the window goes (offscreen): the services built, the launch routine,
    // then the dashboard window with its first tab.
    for (const auto& [name, r] : {std::pair<const char*, const bench::Rounds&>{"startup_context_built_ms", contexts},
                                  {"startup_launch_routine_ms", launches}, {"startup_dashboard_open_ms", opens}})
        std::printf("%s %.1f (min %.1f max %.1f, %zu runs)\n", name, r.median(), r.min(), r.max(), r.values.size());
    std::fflush(stdout);
    mappedVersusQps();
    return 0;
}
