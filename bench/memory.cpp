// The application's resident memory where a user's session spends its hours, not its first
// minutes: the release binary without a window (no display), sharing on, at a 1 s poll, started as
// a desktop starts it (a private temporary home; as an ordinary user, `nobody` when this runs as
// root; with the open-file limit at 1024), read from /proc/PID/status (VmRSS of the process).
//
// Two scenarios, one after the other, each with its rounds side by side (one instance per round,
// each with a home of its own; MEMORY_ROUNDS, default 5):
// - no_window: read MEMORY_MINUTES (default 10) after the start. The first telemetry upload
//   falls within (at 5 minutes), to a server of this bench on 127.0.0.1 that answers each one.
// - after_peak: the machine then holds MEMORY_PEAK (default 10,000) more processes, one crowd that
//   every instance sees, for MEMORY_HOLD seconds (default 60: sixty samples); the crowd goes, the
//   machine is back to its own few hundred, and the memory is read MEMORY_MINUTES later.
// Before them, what the choice costs: one upload to the same server as a child of the binary
// (its start, the HTTP library's loading, the request; wall time and CPU from the child's
// rusage) against the same upload in this process, the first (which opens the library) and the
// later ones, MEMORY_COST_REQUESTS times each (default 20), and this process's resident memory
// before and after the in-process uploads.
// MEMORY_SCENARIO=no_window, after_peak or cost runs one of them. Both rows print the Rounds.h way,
// with the load average over the wait and, to tell what holds the memory, the median of the
// smaps_rollup parts (anonymous, file-backed) and whether the HTTP library was mapped at the
// reading.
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
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <fcntl.h>
#include <grp.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/HttpTransfer.h"
#include "core/HttpTransferChild.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <sys/resource.h>

#include "BenchClock.h"
#include "Desktop.h"
#include "ProcessTree.h"
#include "Rounds.h"

extern char** environ;

namespace {

int envNumber(const char* name, int fallback)
{
    const char* v = std::getenv(name);
    return v && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

std::string loadAverage()
{
    return bench::slurp("/proc/loadavg").split(' ').mid(0, 3).join(' ').toStdString();
}

// The telemetry service's counterpart on 127.0.0.1: reads each request whole and answers 200.
class UploadSink {
public:
    UploadSink()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int one = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_listener, 64) != 0) {
            std::perror("upload sink");
            return;
        }
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~UploadSink()
    {
        m_closing = true;
        if (m_thread.joinable()) m_thread.join();
        ::close(m_listener);
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/telemetry").arg(m_port); }
    int uploads() const { return m_uploads; }

private:
    void run()
    {
        while (!m_closing) {
            pollfd p{m_listener, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            std::string request;
            char chunk[4096];
            size_t wanted = std::string::npos;
            while (wanted == std::string::npos || request.size() < wanted) {
                pollfd r{fd, POLLIN, 0};
                if (::poll(&r, 1, 10000) <= 0) break;
                const ssize_t n = ::read(fd, chunk, sizeof chunk);
                if (n <= 0) break;
                request.append(chunk, size_t(n));
                const size_t end = request.find("\r\n\r\n");
                if (wanted == std::string::npos && end != std::string::npos) {
                    size_t length = 0;
                    for (const char* name : {"\r\nContent-Length: ", "\r\ncontent-length: "}) {
                        const size_t at = request.find(name);
                        if (at != std::string::npos && at < end) length = std::stoul(request.substr(at + 18));
                    }
                    wanted = end + 4 + length;
                }
            }
            if (request.rfind("POST ", 0) == 0) ++m_uploads;
            const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            if (::send(fd, reply, sizeof reply - 1, MSG_NOSIGNAL) < 0) std::perror("upload sink reply");
            ::close(fd);
        }
    }

    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_closing{false};
    std::atomic<int> m_uploads{0};
    std::thread m_thread;
};

// A field of /proc/PID/smaps_rollup or status, in MiB.
double kibField(const QByteArray& text, const char* key)
{
    const long kib = bench::statusField(text, key);
    return kib < 0 ? -1 : double(kib) / 1024.0;
}

struct Reading {
    double rss = -1, anonymous = -1, file = -1;
    bool curlMapped = false;
};

Reading readMemory(pid_t pid)
{
    const QByteArray base = "/proc/" + QByteArray::number(pid);
    Reading r;
    r.rss = kibField(bench::slurp(base + "/status"), "VmRSS:");
    const QByteArray rollup = bench::slurp(base + "/smaps_rollup");
    r.anonymous = kibField(rollup, "Anonymous:");
    if (r.rss >= 0 && r.anonymous >= 0) r.file = r.rss - r.anonymous;
    r.curlMapped = bench::slurp(base + "/maps").contains("/libcurl.so");
    return r;
}

// One crowd of idle processes (sleep, exec'd: a few pages each), ended at once.
class Crowd {
public:
    bool grow(int count)
    {
        char program[] = "/bin/sleep";
        char duration[] = "100000";
        char* argv[] = {program, duration, nullptr};
        m_pids.reserve(size_t(count));
        for (int i = 0; i < count; ++i) {
            pid_t pid = -1;
            if (::posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0) {
                std::fprintf(stderr, "the crowd stopped at %d processes\n", i);
                return false;
            }
            m_pids.push_back(pid);
        }
        return true;
    }
    void end()
    {
        for (pid_t pid : m_pids) ::kill(pid, SIGKILL);
        for (pid_t pid : m_pids) ::waitpid(pid, nullptr, 0);
        m_pids.clear();
    }
    ~Crowd() { end(); }

private:
    std::vector<pid_t> m_pids;
};

struct Instance {
    std::unique_ptr<QTemporaryDir> home;
    pid_t pid = -1;
};

// Starts the rounds' instances side by side and puts each at a 1 s poll once start-up has
// written its settings. False when one did not come up.
bool startInstances(const bench::RunAs& who, const std::string& binary, const QString& endpoint, int rounds,
                    std::vector<Instance>& out)
{
    for (int i = 0; i < rounds; ++i) {
        Instance instance;
        instance.home = std::make_unique<QTemporaryDir>();
        const QString home = instance.home->path();
        bench::readyHome(who, home, {{QStringLiteral("telemetryEndpoint"), endpoint}, {QStringLiteral("telemetryEnabled"), true}});
        const std::vector<std::string> env = bench::homeEnvironment(home, {"DISPLAY=", "WAYLAND_DISPLAY="});
        instance.pid = bench::spawnAs(who, {binary}, env, -1, home + QStringLiteral("/console.log"));
        if (instance.pid <= 0) return false;
        out.push_back(std::move(instance));
    }
    const double started = bench::monotonicMs();
    for (Instance& instance : out) {
        const QString settings = instance.home->path() + QStringLiteral("/.config/Veltranmoor/settings.json");
        // The profile sets its interval at launch: the 1 s poll goes in after start-up wrote it.
        const auto written = [&] {
            QFile f(settings);
            return f.open(QIODevice::ReadOnly) && QJsonDocument::fromJson(f.readAll()).object().size() > 3;
        };
        while (!written() && bench::monotonicMs() - started < 60000) ::usleep(100000);
        if (!written() || !bench::setPollInterval(who, settings, 1.0, 2)) {
            std::fprintf(stderr, "no settings file after start-up in %s\n", qPrintable(instance.home->path()));
            return false;
        }
    }
    return true;
}

bool alive(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == 0; }

// Waits `seconds`, then reads every instance; prints what it saw and fills `rounds`.
// `uploadsBefore`: what the server had received when the instances started.
void readAfter(const char* name, std::vector<Instance>& instances, int seconds, const UploadSink& sink, int uploadsBefore,
               bench::Rounds& rounds, double goal)
{
    const std::string loadBefore = loadAverage();
    const double from = bench::monotonicMs();
    while (bench::monotonicMs() - from < seconds * 1000.0) ::usleep(500000);
    std::vector<double> anonymous, file;
    int mapped = 0;
    for (Instance& instance : instances) {
        if (!alive(instance.pid)) {
            std::fprintf(stderr, "%s: an instance exited (see %s/console.log)\n", name, qPrintable(instance.home->path()));
            continue;
        }
        const Reading r = readMemory(instance.pid);
        rounds.values.push_back(r.rss);
        anonymous.push_back(r.anonymous);
        file.push_back(r.file);
        mapped += r.curlMapped ? 1 : 0;
    }
    const auto med = [](std::vector<double> v) {
        bench::Rounds r{std::move(v)};
        return r.median();
    };
    std::printf("%s_load_average: %s -> %s\n", name, loadBefore.c_str(), loadAverage().c_str());
    std::printf("%s_processes_at_reading: %d\n", name, bench::processCount());
    std::printf("%s_uploads_received: %d\n", name, sink.uploads() - uploadsBefore);
    std::printf("%s_anonymous_mib: %.1f\n%s_file_backed_mib: %.1f\n", name, med(anonymous), name, med(file));
    std::printf("%s_http_library_mapped: %d of %zu\n", name, mapped, rounds.values.size());
    bench::printRounds(std::string("rss_") + name + "_mib", rounds, goal, "%.1f");
    std::fflush(stdout);
}

// Runs `binary --http-transfer` as `who` with `order` on its stdin; wall and CPU ms, or false.
bool childUpload(const bench::RunAs& who, const std::string& binary, const QByteArray& order, double& wallMs, double& cpuMs)
{
    int in[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return false;
    const double from = bench::monotonicMs();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        if (who.drop && (::setgroups(0, nullptr) != 0 || ::setgid(who.gid) != 0 || ::setuid(who.uid) != 0)) ::_exit(126);
        ::execl(binary.c_str(), binary.c_str(), HttpTransferChild::childArgument, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(in[0]);
    const bool written = ::write(in[1], order.constData(), size_t(order.size())) == order.size();
    ::close(in[1]);
    int status = 0;
    rusage usage{};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) return false;
    wallMs = bench::monotonicMs() - from;
    cpuMs = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
            double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    return written && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// One upload in this process, the way the model backends still send; wall and CPU ms.
bool inProcessUpload(const HttpTransfer::Request& request, double& wallMs, double& cpuMs)
{
    const double from = bench::monotonicMs();
    const double cpuFrom = bench::cpuSeconds();
    QObject context;
    QEventLoop loop;
    int status = 0;
    HttpTransfer::send(request, &context, [&](const HttpTransfer::Outcome& o) {
        status = o.status;
        loop.quit();
    });
    loop.exec();
    wallMs = bench::monotonicMs() - from;
    cpuMs = (bench::cpuSeconds() - cpuFrom) * 1e3;
    return status == 200;
}

void measureCost(const bench::RunAs& who, const std::string& binary, const UploadSink& sink)
{
    const int count = envNumber("MEMORY_COST_REQUESTS", 20);
    HttpTransfer::Request request;
    request.verb = QByteArrayLiteral("POST");
    request.url = QUrl(sink.url());
    request.headers = {{"Content-Type", "application/json"}};
    request.body = QByteArray(R"({"events":[{"event":"profile"}]})");
    const QByteArray order = HttpTransferChild::encode({request, QStringLiteral("bench")});
    std::vector<double> childWall, childCpu, laterWall, laterCpu;
    for (int i = 0; i < count; ++i) {
        double wall = 0, cpu = 0;
        if (!childUpload(who, binary, order, wall, cpu)) {
            std::fprintf(stderr, "an upload through a child failed\n");
            continue;
        }
        childWall.push_back(wall);
        childCpu.push_back(cpu);
    }
    const double rssBefore = double(bench::residentKb()) / 1024.0;
    double firstWall = -1, firstCpu = -1;
    for (int i = 0; i <= count; ++i) {
        double wall = 0, cpu = 0;
        if (!inProcessUpload(request, wall, cpu)) {
            std::fprintf(stderr, "an upload in this process failed\n");
            continue;
        }
        if (i == 0) {
            firstWall = wall;
            firstCpu = cpu;
        } else {
            laterWall.push_back(wall);
            laterCpu.push_back(cpu);
        }
    }
    const double rssAfter = double(bench::residentKb()) / 1024.0;
    const auto med = [](std::vector<double> v) { return bench::Rounds{std::move(v)}.median(); };
    std::printf("upload_in_child_ms: %.1f (CPU %.1f ms, median of %zu)\n", med(childWall), med(childCpu), childWall.size());
    std::printf("upload_in_process_first_ms: %.1f (CPU %.1f ms: opens the HTTP library)\n", firstWall, firstCpu);
    std::printf("upload_in_process_later_ms: %.1f (CPU %.1f ms, median of %zu)\n", med(laterWall), med(laterCpu), laterWall.size());
    std::printf("upload_in_process_keeps_mib: %.1f (this process, %.1f -> %.1f)\n", rssAfter - rssBefore, rssBefore, rssAfter);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = envNumber("MEMORY_ROUNDS", 5);
    const int minutes = envNumber("MEMORY_MINUTES", 10);
    const int peak = envNumber("MEMORY_PEAK", 10000);
    const int hold = envNumber("MEMORY_HOLD", 60);
    const std::string scenario = std::getenv("MEMORY_SCENARIO") ? std::getenv("MEMORY_SCENARIO") : "both";
    std::string binary = std::getenv("VELTRANMOOR_BINARY") ? std::getenv("VELTRANMOOR_BINARY") : "";
    if (binary.empty()) {
        const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
        binary = QFile::encodeName(QFileInfo(self).absolutePath() + QStringLiteral("/../src/veltranmoor")).toStdString();
    }
    binary = QFile::encodeName(QFileInfo(QString::fromStdString(binary)).canonicalFilePath()).toStdString();
    const bench::RunAs who = bench::ordinaryUser();
    if (binary.empty() || !bench::reachable(who, binary)) {
        std::fprintf(stderr, "%s cannot run %s\n", who.name.c_str(), binary.c_str());
        return 1;
    }
    std::printf("binary: %s\nuser: %s, open-file limit %d\nrounds: %d side by side, each its own home\n", binary.c_str(),
                who.drop ? who.name.c_str() : "this user", int(bench::desktopOpenFileLimit), rounds);
    UploadSink sink;
    bool ok = true;
    if (scenario == "both" || scenario == "cost") measureCost(who, binary, sink);

    if (scenario == "both" || scenario == "no_window") {
        std::vector<Instance> instances;
        const double started = bench::monotonicMs();
        const int uploadsBefore = sink.uploads();
        ok = startInstances(who, binary, sink.url(), rounds, instances) && ok;
        bench::Rounds figures;
        if (ok) {
            const int left = std::max(0, int(minutes * 60 - (bench::monotonicMs() - started) / 1000.0));
            std::printf("no_window: read %d min after the start, sharing on (uploads to %s)\n", minutes, qPrintable(sink.url()));
            readAfter("no_window_10min", instances, left, sink, uploadsBefore, figures, 37);
        }
        for (Instance& instance : instances) bench::stop(instance.pid);
    }

    if (ok && (scenario == "both" || scenario == "after_peak")) {
        std::vector<Instance> instances;
        const int uploadsBefore = sink.uploads();
        ok = startInstances(who, binary, sink.url(), rounds, instances);
        bench::Rounds figures;
        if (ok) {
            ::sleep(30);
            const int before = bench::processCount();
            Crowd crowd;
            const double growing = bench::monotonicMs();
            const bool grown = crowd.grow(peak);
            std::printf("after_peak: %d processes, %d at the peak (grown in %.0f s, held %d s)\n", before, bench::processCount(),
                        (bench::monotonicMs() - growing) / 1000.0, hold);
            std::fflush(stdout);
            ::sleep(unsigned(hold));
            crowd.end();
            std::printf("after_peak: back to %d processes, read %d min later\n", bench::processCount(), minutes);
            if (!grown) std::printf("after_peak: the peak fell short of %d (see above)\n", peak);
            readAfter("after_peak", instances, minutes * 60, sink, uploadsBefore, figures, 37);
        }
        for (Instance& instance : instances) bench::stop(instance.pid);
    }
    return ok ? 0 : 1;
}
