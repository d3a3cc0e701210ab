#include "app/ApplicationQuit.h"

#include "core/Log.h"
#include "core/QuitRequest.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <thread>
#include <fcntl.h>
#include <semaphore.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_signalFds[2] = {-1, -1};

// When the quit was first asked for, on the monotonic clock in nanoseconds (0: not yet): the
// signal handler stamps a signal's arrival, quit() a request from inside. The deadline counts
// from here, so a main thread busy when a signal came does not push the end later.
std::atomic<std::int64_t> g_quitAsked{0};
static_assert(std::atomic<std::int64_t>::is_always_lock_free, "the signal handler stores it");
std::atomic<std::int64_t> g_deadlineMs{0};
// Posted once a quit was asked for; the deadline's thread waits on it. sem_post may be called
// from a signal handler.
sem_t g_quitPosted;
std::once_flag g_deadlineThreadStarted;

std::int64_t monotonicNow()
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Only the first request counts.
void stampQuitAsked()
{
    std::int64_t none = 0;
    g_quitAsked.compare_exchange_strong(none, monotonicNow());
}

// A thread of its own, not the main thread, ends the process at the deadline: the main thread
// may be the one that is busy or stuck.
void startDeadlineThread()
{
    std::call_once(g_deadlineThreadStarted, [] {
        ::sem_init(&g_quitPosted, 0, 0);
        std::thread([] {
            while (g_quitAsked.load() == 0)
                if (::sem_wait(&g_quitPosted) != 0 && errno != EINTR) return;
            const std::int64_t deadlineMs = g_deadlineMs.load();
            if (deadlineMs <= 0) return;
            const std::int64_t end = g_quitAsked.load() + deadlineMs * 1000000;
            const timespec at{time_t(end / 1000000000), long(end % 1000000000)};
            while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {}
            // One try that waits for nothing: a console nobody reads must not keep us here.
            Log::lastLine(QStringLiteral("[Veltranmoor] The shutdown did not end within %1 ms of the quit being asked for; leaving without it")
                              .arg(deadlineMs));
            ::_exit(0);
        }).detach();
    });
}

// Async-signal-safe: lock-free stores, a non-blocking write and sem_post. Work on other threads
// learns of the quit at once, and the deadline starts, even while the main thread is busy.
void onTerminationSignal(int number)
{
    const int saved = errno;
    QuitRequest::request();
    stampQuitAsked();
    ::sem_post(&g_quitPosted);
    const char byte = char(number);
    [[maybe_unused]] ssize_t n = ::write(g_signalFds[0], &byte, 1);
    errno = saved;
}

}  // namespace

void ApplicationQuit::setDeadline(std::chrono::milliseconds deadline)
{
    m_deadline = deadline;
    g_deadlineMs.store(deadline.count());
}

ApplicationQuit& ApplicationQuit::instance()
{
    static ApplicationQuit quit;
    return quit;
}

void ApplicationQuit::quit(const QString& reason)
{
    if (m_quitting) return;
    m_quitting = true;
    QuitRequest::request();
    Log::line(QStringLiteral("[Veltranmoor] Quitting: ") + reason);
    // The shutdown saves what it can in order; past the deadline, what still waits is left.
    // A signal started the count on arrival already; a quit from inside starts it now.
    stampQuitAsked();
    if (m_deadline.count() > 0) {
        startDeadlineThread();
        ::sem_post(&g_quitPosted);
    }
    if (m_steps.dismissAlert) m_steps.dismissAlert();
    if (m_steps.shutdown) m_steps.shutdown();
    // exit(), not quit(): nothing is asked of the windows, and every running loop, nested
    // ones of dialogs included, returns.
    QCoreApplication::exit(0);
}

void ApplicationQuit::installSignalHandlers()
{
    if (m_signals) return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signalFds) != 0) {
        Log::line(QStringLiteral("[Veltranmoor] Termination signals cannot be taken: they end the process at once"));
        return;
    }
    // Goes with the application object, while its event dispatcher is still there.
    // Running before any signal can come, so the handler only has to post to it.
    startDeadlineThread();
    m_signals = new QSocketNotifier(g_signalFds[1], QSocketNotifier::Read, QCoreApplication::instance());
    connect(m_signals, &QSocketNotifier::activated, this, &ApplicationQuit::takeSignals);
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) ::sigaction(number, &action, nullptr);
}

void ApplicationQuit::takeSignals()
{
    // Every byte is read, so the notifier stays quiet until the next signal; it is never
    // switched off.
    char bytes[64];
    int last = 0;
    for (ssize_t n; (n = ::read(g_signalFds[1], bytes, sizeof bytes)) > 0;) last = bytes[n - 1];
    if (last == 0) return;
    const char* name = ::sigabbrev_np(last);
    quit(QStringLiteral("received SIG") + QString::fromLatin1(name ? name : "?"));
}

void ApplicationQuit::watchSystemShutdown(const QDBusConnection& bus)
{
    if (!bus.isConnected()) return;
    QDBusConnection(bus).connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                                 QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForShutdown"),
                                 this, SLOT(prepareForShutdown(bool)));
}

void ApplicationQuit::prepareForShutdown(bool start)
{
    if (start) quit(QStringLiteral("the system is shutting down"));
}
