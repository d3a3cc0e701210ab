#include "support/AppLaunch.h"

#include "support/FixtureTree.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

#include <algorithm>

QProcessEnvironment privateAppEnvironment(const QString& home, AppScreen screen)
{
    // The runtime folder holds the single-instance socket: one shared with another test's
    // instance would make this one a second start.
    const QString runtime = home + QStringLiteral("/run");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/.local/state"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    switch (screen) {
    case AppScreen::inherited:
        break;
    case AppScreen::none:
    case AppScreen::offscreen:
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        if (screen == AppScreen::none) env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        else env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        break;
    case AppScreen::x11:
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        break;
    }
    return env;
}

void pinUsRegion(QProcessEnvironment& env)
{
    for (const char* category : {"LC_ALL", "LC_MONETARY", "LC_TIME", "LC_PAPER", "LC_MEASUREMENT"})
        env.remove(QLatin1String(category));
    env.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
}

void writeAppSettings(const QString& home, const QByteArray& json)
{
    writeFixtureFile(home + QStringLiteral("/.config/Veltranmoor/settings.json"), json);
}

bool startApp(QProcess& app, const QProcessEnvironment& env, const QStringList& arguments, int ms)
{
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(QStringLiteral(VELTRANMOOR_BINARY), arguments);
    return app.waitForStarted(ms);
}

bool readAppUntil(QProcess& app, QByteArray& output, const QByteArray& text, int ms)
{
    const QDeadlineTimer deadline(ms);
    output += app.readAll();
    while (!output.contains(text) && !deadline.hasExpired() && app.state() != QProcess::NotRunning) {
        app.waitForReadyRead(int(std::clamp<qint64>(deadline.remainingTime(), 1, 100)));
        output += app.readAll();
    }
    output += app.readAll();
    return output.contains(text);
}
