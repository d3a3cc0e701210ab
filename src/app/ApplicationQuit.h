#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>

class QDBusConnection;
class QSocketNotifier;

// The one way out of the application. Every path that ends it comes here: the termination
// signals (SIGTERM, SIGINT, SIGHUP, SIGQUIT), the tray's and the dashboard's Quit, Ctrl+Q,
// closing the dashboard where no tray could bring it back, logind announcing a shutdown.
//
// quit() takes down a Snooze Guard alert or blackout that is up, runs the ordered shutdown
// (the engines stop, every process the application stopped is continued, state is saved) and
// leaves the main loop without asking any window: a window that refuses to close (the alert
// does) can neither hold the application nor cut the shutdown short. Work on other threads
// sees QuitRequest and stops at its next safe point. A later call, a second signal among them,
// changes nothing: the first shutdown runs to its end. Main thread.
class ApplicationQuit final : public QObject {
    Q_OBJECT
public:
    struct Steps {
        std::function<void()> dismissAlert;
        std::function<void()> shutdown;
    };

    static ApplicationQuit& instance();

    void setSteps(Steps steps) { m_steps = std::move(steps); }
    // The process ends this long after a quit was asked for (a termination signal's arrival, or
    // the call of quit()), whatever is still running then: a thread held in a system call for
    // good (a file that never answers) or a main thread busy when the signal came cannot keep
    // the application alive past a logout. None by default; the application sets it.
    void setDeadline(std::chrono::milliseconds deadline);

    void quit(const QString& reason);
    bool isQuitting() const { return m_quitting; }

    // The termination signals call quit() through the main loop. Installed once, for the life of
    // the process: a signal during the shutdown is taken and has no further effect.
    void installSignalHandlers();
    // logind's PrepareForShutdown on `bus` (the system bus) calls quit().
    void watchSystemShutdown(const QDBusConnection& bus);

private Q_SLOTS:
    void prepareForShutdown(bool start);

private:
    ApplicationQuit() = default;
    void takeSignals();

    Steps m_steps;
    std::chrono::milliseconds m_deadline{0};
    bool m_quitting = false;
    QSocketNotifier* m_signals = nullptr;
};
