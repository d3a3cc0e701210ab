#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <sys/types.h>

// A real child process for tests that signal or renice processes: started with an argument
// list, killed and reaped when the test is done with it.
class ChildProcess {
public:
    explicit ChildProcess(const QStringList& argv);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return m_pid; }
    bool started() const { return m_pid > 0; }
    // Waits (really) until the child has exited and reaps it; false on timeout.
    bool waitForExit(std::chrono::milliseconds timeout);
    // The signal that ended the child, when one did.
    std::optional<int> terminatingSignal() const;

    // Field 19 of /proc/PID/stat: the nice value of the process's main thread only.
    static std::optional<int> niceOf(pid_t pid);
    // Field 19 of /proc/PID/task/TID/stat for every thread of the process, by thread id; empty
    // when the process is gone.
    static std::map<pid_t, int> threadNicesOf(pid_t pid);
    // Waits (really, up to 10 s) until threadNicesOf(pid) gives what `reached` accepts; the
    // last reading either way.
    static std::map<pid_t, int> waitForThreads(pid_t pid, const std::function<bool(const std::map<pid_t, int>&)>& reached);
    // The nice value the test runs at, which every child starts with: a suite started under
    // `nice` (a shared build machine) must not read that as a change made by the code.
    static std::optional<int> startingNice();
    // Starts `program` with the argument "600" under the pid `wanted` (clone3 with set_tid,
    // which needs CAP_SYS_ADMIN), to play a process that reused a pid. Returns the new pid, or
    // -1 with errno set; the caller kills and reaps it.
    static pid_t startWithPid(pid_t wanted, const QByteArray& program);
    // A shell script that spins forever, under `name` in `dir`; returns its path.
    static QString writeSpinner(const QString& dir, const QString& name);

private:
    pid_t m_pid = -1;
    bool m_reaped = false;
    int m_status = 0;
};
