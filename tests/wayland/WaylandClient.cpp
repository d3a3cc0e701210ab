#include "WaylandClient.h"

#include "support/AppLaunch.h"

#include <QProcess>

QProcessEnvironment waylandClientEnvironment(const QTemporaryDir& home, const QString& runtimeDir, const QString& display)
{
    QProcessEnvironment env = privateAppEnvironment(home.path());
    // The compositor's socket lies in its runtime folder.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), display);
    env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    // The toolkit's Wayland client leaks the proxies of the globals it binds at exit (see the file).
    env.insert(QStringLiteral("LSAN_OPTIONS"),
               QStringLiteral("suppressions=" VELTRANMOOR_SOURCE_DIR "/tests/support/lsan-qt-wayland.supp"));
    // As on a desktop without Xwayland: nothing of the application reaches the X server below;
    // and no decoration or launch token of the test's own environment.
    for (const char* name : {"DISPLAY", "QT_WAYLAND_DISABLE_WINDOWDECORATION", "QT_WAYLAND_DECORATION",
                             "XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID", "WAYLAND_DEBUG"})
        env.remove(QLatin1String(name));
    return env;
}

std::pair<int, std::string> runApplicationToEnd(const QProcessEnvironment& env, int timeoutMs)
{
    QProcess app;
    if (!startApp(app, env, {}, timeoutMs) || !app.waitForFinished(timeoutMs)) {
        app.kill();
        app.waitForFinished();
        return {-1, app.readAll().toStdString()};
    }
    return {app.exitCode(), app.readAll().toStdString()};
}
