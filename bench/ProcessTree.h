#pragma once

// A process and all its descendants as /proc shows them, followed through a measuring window
// the way top counts a program: CPU time of every process of the tree, with what its exited
// children left in cutime/cstime, and the wake-ups and context switches of every thread. A
// wake-up is a voluntary switch: the thread slept (in poll, on a lock, in a read) and something
// woke it. An involuntary switch is the scheduler taking the processor from a thread that was
// running, as when the X server it just wrote a frame to runs on the same core: a context
// switch, but no wake-up.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <map>
#include <set>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace bench {

// Every process on the machine (this pid namespace's), as /proc lists them.
inline int processCount()
{
    int n = 0;
    for (const QString& e : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        e.toInt(&number);
        if (number) ++n;
    }
    return n;
}

inline QByteArray slurp(const QByteArray& path)
{
    QFile f(QString::fromLocal8Bit(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline long statusField(const QByteArray& status, const char* key)
{
    const qsizetype at = status.indexOf(key);
    if (at < 0) return -1;
    const qsizetype end = status.indexOf('\n', at);
    const qsizetype from = at + qsizetype(std::strlen(key));
    return status.mid(from, end - from).trimmed().split(' ').value(0).toLong();
}

inline std::vector<long> numericEntries(const QByteArray& dir)
{
    std::vector<long> out;
    if (DIR* d = ::opendir(dir.constData())) {
        while (dirent* e = ::readdir(d)) {
            if (e->d_name[0] >= '1' && e->d_name[0] <= '9') out.push_back(std::atol(e->d_name));
        }
        ::closedir(d);
    }
    return out;
}

// `pid` and every process below it, found through each thread's children list.
inline std::vector<long> treeOf(long pid)
{
    std::vector<long> tree{pid};
    std::set<long> seen{pid};
    for (size_t i = 0; i < tree.size(); ++i) {
        const QByteArray base = "/proc/" + QByteArray::number(qlonglong(tree[i])) + "/task/";
        for (long tid : numericEntries(base)) {
            const QByteArray list = slurp(base + QByteArray::number(qlonglong(tid)) + "/children");
            for (const QByteArray& child : list.split(' ')) {
                const long c = child.trimmed().toLong();
                if (c > 0 && seen.insert(c).second) tree.push_back(c);
            }
        }
    }
    return tree;
}

// A live process's own CPU time (all its threads, the exited ones too), from the kernel's CPU
// clock of the process, to the nanosecond; -1 when it cannot be read. /proc's stat gives the
// same time cut down to whole ticks (10 ms): over a minute's window a light program's few ticks,
// and its X server's, carried an error of a tick or two each, as much as a fifth of a light
// program's figure, and that swung a ratio from one round to the next by more than what the
// rounds were there to tell apart.
inline double processClockSeconds(long pid)
{
    clockid_t clock{};
    if (::clock_getcpuclockid(pid_t(pid), &clock) != 0) return -1;
    timespec ts{};
    if (::clock_gettime(clock, &ts) != 0) return -1;
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

struct TreeReading {
    bool ok = false;
    double cpuSeconds = 0;    // own time (the process clock) + cutime + cstime of every process of the tree
    double childSeconds = 0;  // the part below the root: its descendants, live and exited
    double rssMiB = 0;        // of the root process
    int processes = 0;
    struct Switches {
        long voluntary = 0, all = 0;
    };
    std::map<long, Switches> switchesByThread;  // tid -> voluntary, voluntary + involuntary
};

inline TreeReading readTree(long root)
{
    TreeReading r;
    const double tick = double(::sysconf(_SC_CLK_TCK));
    for (long pid : treeOf(root)) {
        const QByteArray base = "/proc/" + QByteArray::number(qlonglong(pid));
        const QByteArray stat = slurp(base + "/stat");
        const qsizetype close = stat.lastIndexOf(')');
        if (close < 0) {
            if (pid == root) return r;
            continue;
        }
        // Fields after the name, numbered from 3 (state): utime is 14, stime 15, cutime 16, cstime 17.
        const QList<QByteArray> f = stat.mid(close + 2).split(' ');
        if (f.size() < 15) continue;
        const double clock = processClockSeconds(pid);
        const double own = clock >= 0 ? clock : (f[11].toDouble() + f[12].toDouble()) / tick;
        // What exited children left is known only in ticks.
        const double reaped = (f[13].toDouble() + f[14].toDouble()) / tick;
        r.cpuSeconds += own + reaped;
        r.childSeconds += pid == root ? reaped : own + reaped;
        ++r.processes;
        if (pid == root) r.rssMiB = double(statusField(slurp(base + "/status"), "VmRSS:")) / 1024.0;
        for (long tid : numericEntries(base + "/task/")) {
            const QByteArray s = slurp(base + "/task/" + QByteArray::number(qlonglong(tid)) + "/status");
            const long v = statusField(s, "voluntary_ctxt_switches:");
            const long n = statusField(s, "nonvoluntary_ctxt_switches:");
            if (v >= 0 && n >= 0) r.switchesByThread[tid] = {v, v + n};
        }
    }
    r.ok = true;
    return r;
}

// Follows one tree through the window, a look each second, so that switches of threads and
// processes that come and go within it (a thread pool's workers, a tool run) are counted too.
struct TreeTracker {
    pid_t pid = -1;
    TreeReading first;
    TreeReading last;
    std::map<long, TreeReading::Switches> firstSeen;
    std::map<long, TreeReading::Switches> lastSeen;
    int mostProcesses = 0;
    // Each look's time (monotonic, seconds) and the wake-ups counted up to it, from the start.
    std::vector<std::pair<double, long>> trail;

    static double nowSeconds()
    {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
    }
    void start()
    {
        first = last = readTree(pid);
        firstSeen = lastSeen = first.switchesByThread;
        mostProcesses = first.processes;
        trail = {{nowSeconds(), 0}};
    }
    void look()
    {
        const TreeReading now = readTree(pid);
        if (!now.ok) return;
        last = now;
        mostProcesses = std::max(mostProcesses, now.processes);
        for (const auto& [tid, n] : now.switchesByThread) {
            if (!firstSeen.count(tid)) firstSeen[tid] = {};  // born inside the window
            lastSeen[tid] = n;
        }
        trail.emplace_back(nowSeconds(), wakeups());
    }
    // The busiest stretch of at least `seconds` within the window: the highest rate of wake-ups
    // between two looks that far apart (the average over the window hides a burst of frames).
    // -1 when the window was shorter than that.
    double busiestStretch(double seconds) const
    {
        double most = -1;
        for (size_t i = 0; i < trail.size(); ++i) {
            for (size_t j = i + 1; j < trail.size(); ++j) {
                const double span = trail[j].first - trail[i].first;
                if (span < seconds - 0.05) continue;
                most = std::max(most, double(trail[j].second - trail[i].second) / span);
                break;
            }
        }
        return most;
    }
    double cpuSeconds() const { return last.cpuSeconds - first.cpuSeconds; }
    double childSeconds() const { return last.childSeconds - first.childSeconds; }
    long wakeups() const
    {
        long total = 0;
        for (const auto& [tid, n] : lastSeen) total += n.voluntary - firstSeen.at(tid).voluntary;
        return total;
    }
    long switches() const
    {
        long total = 0;
        for (const auto& [tid, n] : lastSeen) total += n.all - firstSeen.at(tid).all;
        return total;
    }
};

}  // namespace bench
