#include "app/ApplicationQuit.h"

#include "core/Log.h"
#include "core/QuitRequest.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QSocketNotifier>

#include <csignal>
#include <thread>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_signalFds[2] = {-1, -1};

// Async-signal-safe: a lock-free store and a non-blocking write. Work on other threads learns
// of the quit at once, even while the main thread is busy.
void onTerminationSignal(int number)
{
    const int saved = errno;
    QuitRequest::request();
    const char byte = char(number);
    [[maybe_unused]] ssize_t n = ::write(g_signalFds[0], &byte, 1);
    errno = saved;
}

}  // namespace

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
    if (m_deadline.count() > 0) {
        // The shutdown saves what it can in order; past the deadline, what still waits is left.
        std::thread([deadline = m_deadline] {
            std::this_thread::sleep_for(deadline);
            Log::line(QStringLiteral("[Veltranmoor] The shutdown did not end within %1 ms; leaving without it")
                          .arg(deadline.count()));
            ::_exit(0);
        }).detach();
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
