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
// system), and a close-on-exec pipe reports its pid and, when exec fails, why.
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
        const pid_t child = ::fork();
        if (child != 0) {
            // The grandchild's pid, or -1 and why the fork failed.
            struct {
                pid_t pid;
                int error;
            } message{child, child < 0 ? errno : 0};
            writeAll(report[1], &message, sizeof message);
            ::_exit(0);
        }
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
        writeAll(report[1], &failure, sizeof failure);
        ::_exit(127);
    }
    ::close(report[1]);
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    struct {
        pid_t pid;
        int error;
    } started{-1, 0};
    bool ok = readAll(report[0], &started, sizeof started);
    int execError = 0;
    QString why;
    if (!ok) {
        why = QStringLiteral("the launch failed");
    } else if (started.pid < 0) {
        ok = false;
        why = QString::fromLocal8Bit(std::strerror(started.error));
    } else if (readAll(report[0], &execError, sizeof execError)) {
        ok = false;
        why = QStringLiteral("%1: %2").arg(program, QString::fromLocal8Bit(std::strerror(execError)));
    }
    ::close(report[0]);
    if (!ok) return fail(why);
    if (pid) *pid = started.pid;
    return true;
}

}  // namespace ProcessLauncher
