#include "platform/linux/ProcessLauncher.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ProcessLauncher {
namespace {

struct StartState {
    QProcessEnvironment environment;
    rlimit openFiles{};
    bool haveOpenFiles = false;
};

StartState& state()
{
    static StartState s;
    return s;
}

std::once_flag recorded;

const StartState& recordedState()
{
    recordStartState();
    return state();
}

// Looks a bare program name up on the PATH the user gave us, as the child would see it.
QString resolve(const QString& program)
{
    if (program.isEmpty() || program.contains(QLatin1Char('/'))) return program;
    const QStringList path =
        recordedState().environment.value(QStringLiteral("PATH")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    return QStandardPaths::findExecutable(program, path);
}

QProcessEnvironment merged(const QProcessEnvironment& overrides)
{
    QProcessEnvironment environment = recordedState().environment;
    for (const QString& key : overrides.keys()) environment.insert(key, overrides.value(key));
    return environment;
}

// Runs in the child between fork and exec: only async-signal-safe calls.
void restoreLimitInChild(const rlimit& limit)
{
    rlimit current{};
    if (::getrlimit(RLIMIT_NOFILE, &current) != 0) return;
    current.rlim_cur = limit.rlim_cur;
    ::setrlimit(RLIMIT_NOFILE, &current);
}

bool writeAll(int fd, const void* data, size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

// Reads exactly `size` bytes; false at end of file first.
bool readAll(int fd, void* data, size_t size)
{
    char* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

}  // namespace

void recordStartState()
{
    std::call_once(recorded, [] {
        StartState& s = state();
        s.environment = QProcessEnvironment::systemEnvironment();
        // A launcher's token for our own start (xdg-activation on Wayland, startup notification
        // on X11): a program started with it would take focus, or end the launch feedback, in
        // our name.
        for (const char* launchVariable : launchVariables) s.environment.remove(QLatin1String(launchVariable));
        s.haveOpenFiles = ::getrlimit(RLIMIT_NOFILE, &s.openFiles) == 0;
    });
}

QProcessEnvironment startEnvironment() { return recordedState().environment; }

uint64_t startOpenFileLimit()
{
    const StartState& s = recordedState();
    if (!s.haveOpenFiles) return 0;
    return s.openFiles.rlim_cur == RLIM_INFINITY ? UINT64_MAX : uint64_t(s.openFiles.rlim_cur);
}

void start(QProcess& process, const QString& program, const QStringList& arguments, const QProcessEnvironment& overrides,
           QIODevice::OpenMode mode)
{
    const StartState& s = recordedState();
    process.setProcessEnvironment(merged(overrides));
    if (s.haveOpenFiles) {
        const rlimit limit = s.openFiles;
        process.setChildProcessModifier([limit] { restoreLimitInChild(limit); });
    }
    const QString resolved = resolve(program);
    process.start(resolved.isEmpty() ? program : resolved, arguments, mode);
}

// QProcess::startDetached of this Qt runs no child-process modifier, so the limit could not be
// put back in the child; this is the one detached start of the application, done by hand: the
// program runs as a grandchild in a session of its own (so it outlives us and is reaped by the
// system). The middle process is the report pipe's one writer: it learns from the grandchild,
// through a close-on-exec pipe of its own, whether exec failed and why, and then sends one
// message with the pid and the cause. Two writers on one pipe could interleave, and a failure
// read in the middle of the pid would be told as "Success".
bool startDetached(const QString& program, const QStringList& arguments, const QString& workingDirectory, qint64* pid,
                   QString* error)
{
    const StartState& s = recordedState();
    auto fail = [error](const QString& why) {
        if (error) *error = why;
        return false;
    };
    const QString resolved = resolve(program);
    if (resolved.isEmpty()) return fail(QStringLiteral("%1: not found").arg(program));

    // Everything the child needs is built before the fork.
    const QByteArray path = QFile::encodeName(resolved);
    std::vector<QByteArray> argvData{QFile::encodeName(program)};
    for (const QString& argument : arguments) argvData.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& a : argvData) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> envData;
    for (const QString& entry : s.environment.toStringList()) envData.push_back(entry.toLocal8Bit());
    std::vector<char*> envp;
    for (QByteArray& e : envData) envp.push_back(e.data());
    envp.push_back(nullptr);
    const QByteArray directory = QFile::encodeName(workingDirectory);
    const bool restoreLimit = s.haveOpenFiles;
    const rlimit limit = s.openFiles;

    // The one message on the report pipe.
    struct Report {
        pid_t pid = -1;     // the program's, or -1 when it could not be forked
        int forkError = 0;  // why the fork failed
        int execError = 0;  // why the program could not run (chdir or exec)
    };

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return fail(QString::fromLocal8Bit(std::strerror(errno)));
    const pid_t middle = ::fork();
    if (middle < 0) {
        const int e = errno;
        ::close(report[0]);
        ::close(report[1]);
        return fail(QString::fromLocal8Bit(std::strerror(e)));
    }
    if (middle == 0) {
        ::close(report[0]);
        Report message;
        int exec[2];
        if (::pipe2(exec, O_CLOEXEC) != 0) {
            message.forkError = errno;
            writeAll(report[1], &message, sizeof message);
            ::_exit(0);
        }
        const pid_t child = ::fork();
        if (child != 0) {
            ::close(exec[1]);
            message.pid = child;
            if (child < 0) {
                message.forkError = errno;
            } else {
                // Nothing to read (end of file) once exec has closed the grandchild's end.
                int failure = 0;
                if (readAll(exec[0], &failure, sizeof failure)) message.execError = failure ? failure : EIO;
            }
            writeAll(report[1], &message, sizeof message);
            ::_exit(0);
        }
        ::close(report[1]);
        ::close(exec[0]);
        ::setsid();
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        for (int number = 1; number < NSIG; ++number) ::sigaction(number, &standard, nullptr);
        if (restoreLimit) restoreLimitInChild(limit);
        int failure = 0;
        if (!directory.isEmpty() && ::chdir(directory.constData()) != 0) failure = errno;
        if (failure == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            if (null >= 0) {
                ::dup2(null, 0);
                ::dup2(null, 1);
                ::dup2(null, 2);
                if (null > 2) ::close(null);
            }
            ::execve(path.constData(), argv.data(), envp.data());
            failure = errno;
        }
        writeAll(exec[1], &failure, sizeof failure);
        ::_exit(127);
    }
    ::close(report[1]);
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    Report started;
    const bool reported = readAll(report[0], &started, sizeof started);
    ::close(report[0]);
    if (!reported) return fail(QStringLiteral("the launch failed"));
    if (started.pid < 0 || started.forkError) return fail(QString::fromLocal8Bit(std::strerror(started.forkError)));
    if (started.execError) return fail(QStringLiteral("%1: %2").arg(program, QString::fromLocal8Bit(std::strerror(started.execError))));
    if (pid) *pid = started.pid;
    return true;
}

}  // namespace ProcessLauncher
