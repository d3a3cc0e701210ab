// The desktop HUD's motion as a user sees it, from outside the process: the HUD runs as a
// desktop starts it (Xvfb and openbox, started here, an ordinary user, the desktop's open-file
// limit), with its card at defaults and the dashboard minimised, and this program grabs its
// window from the X server every 40 ms (GetImage, as a screen recorder does).
//
// Each round is a fresh HUD in a home of its own:
//  1. steady, the monitor sampling the machine as usual for `--steady` seconds: wake-ups of its
//     whole process tree (voluntary context switches of every thread, from /proc, a look every
//     200 ms) and their busiest 5 s stretch; meanwhile the card is grabbed, and the largest
//     change of any colour channel of any of its pixels between two consecutive grabs is its
//     breathing's largest step;
//  2. the same as long again while the bench loads the machine 1.5 s and leaves it 1.5 s in
//     turn (two busy processes): the HUD's figures change at most samples;
//  3. the monitor stopped and the CPU reading set to 5 % and 95 % in turn, four times: the CPU
//     gauge is grabbed through each glide, and the distinct frames a second it shows are
//     counted from its first changed grab to its last.
// Prints one figure per line, each the median of the rounds with their min and max.
// `--shots DIR` saves two grabbed frames of the first glide there.
#include "app/AppContext.h"
#include "monitoring/PerformanceMonitor.h"
#include "ui/dashboard/DashboardWindowController.h"
#include "ui/dashboard/DetailedView.h"
#include "ui/shell/DesktopHUDController.h"
#include "ui/shell/HeroDeltaView.h"
#include "ui/shell/HUDWidgetView.h"
#include "ui/theme/HexGauge.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "BenchClock.h"
#include "Desktop.h"
#include "ProcessTree.h"

using bench::monotonicMs;

namespace {

constexpr int grabMs = 40;
constexpr int glides = 4;
constexpr int glideMs = 2200;

void mark(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// The application, its HUD shown. Tells the parent where to look, then runs the script above.
int hudChild(int argc, char** argv, int warmupSeconds, int steadySeconds)
{
    QApplication app(argc, argv);
    AppContext context;
    PerformanceMonitor& monitor = context.dashboard().environment().monitor;
    QTimer::singleShot(0, &app, [&] {
        context.delegate().applicationDidFinishLaunching();
        if (QWidget* window = context.dashboard().window()) window->showMinimized();
        context.desktopHUD().show();
    });
    const auto setCpu = [&](double percent) {
        PerformanceSnapshot s = monitor.currentSnapshot();
        s.cpuUsage = percent;
        monitor.setCurrentSnapshot(s);
    };
    const auto after = [&](int ms, std::function<void()> then) { QTimer::singleShot(ms, &app, std::move(then)); };
    // Readings of 95 % and 5 % in turn, each held while the gauge glides to it.
    std::function<void(int)> glide = [&](int i) {
        if (i == glides) {
            mark("done");
            QCoreApplication::quit();
            return;
        }
        mark("glide_start");
        after(200, [&, i] { setCpu(i % 2 == 0 ? 95 : 5); });
        after(glideMs, [&, i] {
            mark("glide_end");
            glide(i + 1);
        });
    };
    // The script, once the panel is on the screen and has had its warm-up.
    std::function<void()> script = [&] {
        QWidget* panel = context.desktopHUD().panel();
        auto* view = panel ? panel->findChild<HUDWidgetView*>() : nullptr;
        auto* gauge = view ? view->findChild<HexGauge*>() : nullptr;
        auto* card = view ? view->hero() : nullptr;
        if (!gauge || !card) {
            mark("error no HUD panel");
            QCoreApplication::exit(1);
            return;
        }
        QWidget* top = panel->window();
        const qreal dpr = top->devicePixelRatioF();
        const auto rect = [&](QWidget* w) {
            const QRect r(w->mapTo(top, QPoint(0, 0)) * dpr, w->size() * dpr);
            return std::to_string(r.x()) + " " + std::to_string(r.y()) + " " + std::to_string(r.width()) + " " +
                   std::to_string(r.height());
        };
        mark("window " + std::to_string(top->winId()) + " gauge " + rect(gauge) + " card " + rect(card));
        mark("steady_start");
        after(steadySeconds * 1000, [&] {
            mark("steady_end");
            // The same, while the machine's load comes and goes (the bench starts and stops it).
            mark("changing_start");
            after(steadySeconds * 1000, [&] {
                mark("changing_end");
                monitor.stopMonitoring();
                setCpu(50);
                after(2000, [&] { glide(0); });
            });
        });
    };
    auto* wait = new QTimer(&app);
    QObject::connect(wait, &QTimer::timeout, &app, [&, wait] {
        QWidget* panel = context.desktopHUD().panel();
        if (!panel || !panel->window()->windowHandle() || !panel->window()->windowHandle()->isExposed()) return;
        wait->stop();
        after(warmupSeconds * 1000, script);
    });
    wait->start(100);
    const int rc = QApplication::exec();
    context.delegate().applicationWillTerminate();
    return rc;
}

struct Area {
    int x = 0, y = 0, w = 0, h = 0;
};

// A part of a window as the X server has it, one 32-bit pixel each (depth 24).
std::optional<QImage> grab(xcb_connection_t* c, xcb_window_t window, const Area& a)
{
    xcb_get_image_cookie_t cookie = xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, int16_t(a.x), int16_t(a.y),
                                                  uint16_t(a.w), uint16_t(a.h), ~0u);
    xcb_get_image_reply_t* reply = xcb_get_image_reply(c, cookie, nullptr);
    if (!reply) return std::nullopt;
    const int length = xcb_get_image_data_length(reply);
    std::optional<QImage> out;
    if (length >= a.w * a.h * 4) {
        QImage image(a.w, a.h, QImage::Format_RGB32);
        const uint8_t* data = xcb_get_image_data(reply);
        const int stride = length / a.h;
        for (int y = 0; y < a.h; ++y) std::memcpy(image.scanLine(y), data + size_t(y) * size_t(stride), size_t(a.w) * 4);
        out = image;
    }
    std::free(reply);
    return out;
}

// The largest change of any colour channel of any pixel between two images of one size.
int largestStep(const QImage& a, const QImage& b)
{
    int most = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            if (p[x] == q[x]) continue;
            most = std::max({most, std::abs(qRed(p[x]) - qRed(q[x])), std::abs(qGreen(p[x]) - qGreen(q[x])),
                             std::abs(qBlue(p[x]) - qBlue(q[x]))});
        }
    }
    return most;
}

double median(std::vector<double> v)
{
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void printFigure(const char* name, const std::vector<double>& rounds, const char* how)
{
    if (rounds.empty()) {
        std::printf("%s unknown (%s)\n", name, how);
        return;
    }
    std::string each;
    for (double r : rounds) {
        if (!each.empty()) each += ' ';
        each += QString::number(r, 'f', 2).toStdString();
    }
    std::printf("%s %.2f (min %.2f max %.2f over %zu rounds: %s; %s)\n", name, median(rounds),
                *std::min_element(rounds.begin(), rounds.end()), *std::max_element(rounds.begin(), rounds.end()),
                rounds.size(), each.c_str(), how);
}

struct Round {
    std::optional<double> framesPerSecond;  // the median of its glides
    std::optional<double> breathStep;
    std::optional<double> busiestWakeups;
    std::optional<double> busiestWakeupsChanging;
};

// A load that comes and goes: `n` processes busy for 1.5 s, then idle for 1.5 s, in turn, until
// killed (the HUD's figures change at most samples).
std::vector<pid_t> startChangingLoad(int n)
{
    std::vector<pid_t> pids;
    for (int i = 0; i < n; ++i) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            for (;;) {
                const double until = monotonicMs() + 1500;
                while (monotonicMs() < until) {
                }
                ::usleep(1500 * 1000);
            }
        }
        if (pid > 0) pids.push_back(pid);
    }
    return pids;
}

void stopChangingLoad(std::vector<pid_t>& pids)
{
    for (const pid_t pid : pids) ::kill(pid, SIGKILL);
    for (const pid_t pid : pids) ::waitpid(pid, nullptr, 0);
    pids.clear();
}

// Distinct frames a second of one glide: grabs that differ from the one before, from the first
// such grab to the last.
std::optional<double> glideRate(const std::vector<std::pair<double, QImage>>& grabs)
{
    std::vector<double> changes;
    for (size_t i = 1; i < grabs.size(); ++i)
        if (grabs[i].second != grabs[i - 1].second) changes.push_back(grabs[i].first);
    if (changes.size() < 2) return std::nullopt;
    const double span = (changes.back() - changes.front() + grabMs) / 1000.0;
    return double(changes.size()) / span;
}

Round runRound(const bench::RunAs& who, const std::string& self, const bench::Desktop& desktop, int warmup,
               int steady, const QString& shots)
{
    Round round;
    QTemporaryDir home;
    bench::readyHome(who, home.path(),
                     QJsonObject{{DesktopHUDController::frameKey, DesktopHUDController::originText(QPointF(200, 20))}});
    std::vector<std::string> env = bench::homeEnvironment(home.path(), {"DISPLAY="});
    env.push_back("DISPLAY=" + desktop.display);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return round;
    const pid_t pid = bench::spawnAs(
        who, {self, "--hud", "--warmup", std::to_string(warmup), "--steady", std::to_string(steady)}, env, fds[1]);
    close(fds[1]);
    xcb_connection_t* x = xcb_connect(desktop.display.c_str(), nullptr);
    if (xcb_connection_has_error(x)) {
        std::fprintf(stderr, "cannot reach the X server on %s\n", desktop.display.c_str());
        return round;
    }
    bench::TreeTracker tree;
    tree.pid = pid;
    std::string phase, pending;
    xcb_window_t window = 0;
    Area gauge, card;
    std::optional<QImage> lastCard;
    int breathStep = -1;
    std::vector<std::pair<double, QImage>> glideGrabs;
    std::vector<double> rates;
    std::vector<pid_t> load;
    int glideNumber = 0;
    double nextGrab = monotonicMs(), nextLook = 0;
    const double deadline = monotonicMs() + (warmup + 2 * steady + 120) * 1000.0;
    bool open = true;
    while (open && monotonicMs() < deadline) {
        const double wait = std::max(0.0, nextGrab - monotonicMs());
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, int(wait)) > 0) {
            char buf[4096];
            const ssize_t n = ::read(fds[0], buf, sizeof buf);
            if (n <= 0) open = false;
            else pending.append(buf, size_t(n));
            for (size_t nl; (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1)) {
                const std::string line = pending.substr(0, nl);
                if (line.rfind("window ", 0) == 0) {
                    unsigned long id = 0;
                    std::sscanf(line.c_str(), "window %lu gauge %d %d %d %d card %d %d %d %d", &id, &gauge.x, &gauge.y,
                                &gauge.w, &gauge.h, &card.x, &card.y, &card.w, &card.h);
                    window = xcb_window_t(id);
                } else if (line == "steady_start") {
                    phase = "steady";
                    tree.start();
                    nextLook = monotonicMs() + 200;
                } else if (line == "steady_end") {
                    tree.look();
                    phase.clear();
                    round.busiestWakeups = tree.busiestStretch(5);
                    if (breathStep >= 0) round.breathStep = breathStep;
                } else if (line == "changing_start") {
                    phase = "changing";
                    load = startChangingLoad(2);
                    tree = bench::TreeTracker{};
                    tree.pid = pid;
                    tree.start();
                    nextLook = monotonicMs() + 200;
                } else if (line == "changing_end") {
                    tree.look();
                    phase.clear();
                    stopChangingLoad(load);
                    round.busiestWakeupsChanging = tree.busiestStretch(5);
                } else if (line == "glide_start") {
                    phase = "glide";
                    glideGrabs.clear();
                } else if (line == "glide_end") {
                    phase.clear();
                    if (const auto rate = glideRate(glideGrabs)) rates.push_back(*rate);
                    if (glideNumber++ == 0 && !shots.isEmpty()) {
                        // Two frames from the middle of the glide's motion.
                        std::vector<size_t> changed;
                        for (size_t i = 1; i < glideGrabs.size(); ++i)
                            if (glideGrabs[i].second != glideGrabs[i - 1].second) changed.push_back(i);
                        if (changed.size() >= 4) {
                            QDir().mkpath(shots);
                            glideGrabs[changed[1]].second.save(QDir(shots).filePath(QStringLiteral("hud_glide_frame_a.png")));
                            glideGrabs[changed[2]].second.save(QDir(shots).filePath(QStringLiteral("hud_glide_frame_b.png")));
                        }
                    }
                } else if (line == "error no HUD panel") {
                    std::fprintf(stderr, "the HUD did not show\n");
                }
            }
        }
        const double now = monotonicMs();
        if ((phase == "steady" || phase == "changing") && now >= nextLook) {
            tree.look();
            nextLook = now + 200;
        }
        if (now < nextGrab) continue;
        nextGrab += grabMs;
        if (nextGrab < now) nextGrab = now + grabMs;  // fell behind: the schedule starts again
        if (!window) continue;
        if (phase == "steady") {
            if (const auto image = grab(x, window, card)) {
                if (lastCard && lastCard->size() == image->size()) breathStep = std::max(breathStep, largestStep(*lastCard, *image));
                lastCard = image;
            }
        } else if (phase == "glide") {
            if (const auto image = grab(x, window, gauge)) glideGrabs.emplace_back(now, *image);
        }
    }
    stopChangingLoad(load);
    xcb_disconnect(x);
    close(fds[0]);
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    if (!rates.empty()) round.framesPerSecond = median(rates);
    return round;
}

int intFlag(int argc, char** argv, const char* name, int fallback)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return std::atoi(argv[i + 1]);
    return fallback;
}

}  // namespace

int main(int argc, char** argv)
{
    const int warmup = intFlag(argc, argv, "--warmup", 5);
    const int steady = intFlag(argc, argv, "--steady", 20);
    if (argc > 1 && std::strcmp(argv[1], "--hud") == 0) return hudChild(argc, argv, warmup, steady);
    const int rounds = intFlag(argc, argv, "--rounds", 5);
    QString shots;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--shots") == 0) shots = QString::fromLocal8Bit(argv[i + 1]);

    const bench::RunAs who = bench::ordinaryUser();
    char self[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0 || !bench::reachable(who, self)) {
        std::printf("hud_glide_frames_per_s unknown (the bench cannot be run as %s)\n", who.name.c_str());
        return 0;
    }
    bench::Desktop desktop;
    if (!desktop.start()) {
        std::printf("hud_glide_frames_per_s unknown (no Xvfb and openbox on %s)\n", desktop.display.c_str());
        return 0;
    }
    std::vector<double> fps, breath, wakeups, changing;
    for (int r = 0; r < rounds; ++r) {
        const Round round = runRound(who, self, desktop, warmup, steady, r == 0 ? shots : QString());
        if (round.framesPerSecond) fps.push_back(*round.framesPerSecond);
        if (round.breathStep) breath.push_back(*round.breathStep);
        if (round.busiestWakeups && *round.busiestWakeups >= 0) wakeups.push_back(*round.busiestWakeups);
        if (round.busiestWakeupsChanging && *round.busiestWakeupsChanging >= 0)
            changing.push_back(*round.busiestWakeupsChanging);
    }
    printFigure("hud_glide_frames_per_s", fps,
                "distinct frames a second of the CPU gauge in 40 ms grabs, from its first changed grab to its last, "
                "median of 4 glides between 5 and 95 %; goal >= 20");
    printFigure("hud_breathing_largest_step_levels", breath,
                "largest change of any colour channel of any pixel of the card, 0-255, between consecutive 40 ms "
                "grabs over the steady stretch; a smooth swell at 25 frames a second changes by 1-2");
    printFigure("hud_busiest_5s_wakeups_per_s_steady", wakeups,
                "voluntary context switches of the HUD's process tree from /proc, busiest 5 s of the steady "
                "stretch, card at defaults, dashboard minimised; goal <= 10");
    printFigure("hud_busiest_5s_wakeups_per_s_changing", changing,
                "the same over a stretch as long while two processes are busy 1.5 s and idle 1.5 s in turn; "
                "goal <= 14");
    std::fflush(stdout);
    return 0;
}
