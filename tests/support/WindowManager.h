#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// The desktop a test runs on, from VELTRANMOOR_X11_DESKTOP ("<manager>,<screen>,<starts>", as
// "icewm,1280x720,3"): its field `index`, else `fallback`.
QString desktopField(int index, const QString& fallback);

// A window manager on the test's display, for as long as the test runs: the one the desktop
// names (openbox, xfwm4, icewm, fvwm or fvwm-default), else openbox. Each runs as a desktop has
// it, without its own panel (the tests bring theirs): fvwm with large frames (10 px borders, a
// 30 px title bar), the thickest a user is likely to have, and Motif hints honoured, so a window
// that asks for no frame has none; fvwm-default with the window styles fvwm installs as its
// default, which frame every window, those that ask for none too.
class WindowManager {
public:
    WindowManager();
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    const QString& name() const { return m_name; }
    // 0 when it did not start.
    qint64 pid() const { return m_process.processId(); }

private:
    QString m_name;
    QTemporaryDir m_config;
    QProcess m_process;
};
