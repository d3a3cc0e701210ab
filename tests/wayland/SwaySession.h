#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTemporaryDir>

#include <optional>

// A Wayland desktop that offers xdg-activation, which weston 10 does not: sway on its headless
// backend (pixman, no input devices), one output (1366 x 768 unless told), in a private runtime
// folder. It focuses a window whose activation it accepts.
//
// sway refuses to run as root; the tests do, so it then runs as nobody (65534), and the
// clients, still root, reach its socket by its path.
class SwaySession {
public:
    // One output of `output`; with a `barHeight`, swaybar along its bottom reserves a strip that
    // tall (without its tray: it has no session bus of its own).
    explicit SwaySession(QSize output = {1366, 768}, int barHeight = 0);
    ~SwaySession();
    SwaySession(const SwaySession&) = delete;
    SwaySession& operator=(const SwaySession&) = delete;

    // Empty when sway is installed; otherwise why the tests cannot run.
    static QString missing();
    bool isReady() const { return m_ready; }
    const QString& why() const { return m_why; }

    // The environment a client of this compositor runs with, in `home`.
    QProcessEnvironment clientEnvironment(const QTemporaryDir& home) const;
    // The title of the window sway has focused, as its tree says; empty when none is.
    QString focusedTitle() const;
    // A window as sway's tree has it: where it is on the output, and whether it floats.
    struct Window {
        QRect rect;
        bool floating = false;
    };
    // The window whose title starts with `title`, once sway shows it.
    std::optional<Window> window(const QString& title) const;
    // The titles of the windows sway shows, for failure messages.
    QStringList titles() const;
    // Where windows may be: the output less what bars reserve (the focused workspace's area).
    QRect workArea() const;
    // Runs a sway command, such as "workspace 2"; whether sway says it succeeded.
    bool command(const QString& text) const;
    // The compositor's own messages so far, for failure reports.
    QByteArray log();

private:
    QByteArray swaymsg(const QStringList& arguments) const;

    QTemporaryDir m_runtime;        // sway's
    QTemporaryDir m_clientRuntime;  // the clients'
    QString m_socket;               // the Wayland socket's path
    QString m_ipc;                  // sway's IPC socket's path
    QProcess m_sway;
    QByteArray m_log;
    bool m_ready = false;
    QString m_why;
};
