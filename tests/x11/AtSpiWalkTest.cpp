// The windows as a screen reader finds them: the real application on the test's X server with a
// window manager, the desktop's accessibility bus started beside it as a desktop starts it, and
// the tree walked from outside by a client of that bus (tests/atspi_walk.py).
#include "VirtualDisplay.h"
#include "support/AppLaunch.h"
#include "support/WindowManager.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <iostream>

namespace {

const QString launcherPath = QStringLiteral("/usr/libexec/at-spi-bus-launcher");

// The accessibility bus of the test's session bus: its launcher takes org.a11y.Bus and starts the
// bus at once; the registry is started on the bus when first asked for. `failure` says why it
// could not start.
struct AccessibilityBus {
    QProcess launcher;
    QString failure;

    AccessibilityBus()
    {
        if (!QFileInfo(launcherPath).isExecutable()) {
            failure = launcherPath + QStringLiteral(" is not installed");
            return;
        }
        launcher.setProcessChannelMode(QProcess::MergedChannels);
        // The bus's on/off switch is kept in the desktop's settings store, which the test's session
        // bus does not start: kept in the launcher's memory instead, as long as the test runs.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
        launcher.setProcessEnvironment(env);
        launcher.start(launcherPath, {QStringLiteral("--launch-immediately")});
        if (!launcher.waitForStarted(10000)) {
            failure = QStringLiteral("the launcher did not start: ") + launcher.errorString();
            return;
        }
        QDBusConnectionInterface* session = QDBusConnection::sessionBus().interface();
        const QString name = QStringLiteral("org.a11y.Bus");
        (void)QTest::qWaitFor([&] { return session->isServiceRegistered(name) || launcher.state() == QProcess::NotRunning; }, 30000);
        if (!session->isServiceRegistered(name)) {
            failure = QStringLiteral("the launcher did not take org.a11y.Bus: ") + QString::fromLocal8Bit(launcher.readAll());
            return;
        }
        QDBusInterface bus(name, QStringLiteral("/org/a11y/bus"), name);
        const QDBusReply<QString> address = bus.call(QStringLiteral("GetAddress"));
        if (!address.isValid() || address.value().isEmpty()) {
            failure = QStringLiteral("no accessibility bus: ") + address.error().message();
            return;
        }
        // A desktop with its screen reader on: the toolkits join the bus only then.
        QDBusInterface properties(name, QStringLiteral("/org/a11y/bus"), QStringLiteral("org.freedesktop.DBus.Properties"));
        const QDBusMessage set = properties.call(QStringLiteral("Set"), QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled"),
                                                 QVariant::fromValue(QDBusVariant(true)));
        if (set.type() == QDBusMessage::ErrorMessage) failure = QStringLiteral("the bus cannot be switched on: ") + set.errorMessage();
    }

    ~AccessibilityBus()
    {
        if (launcher.state() == QProcess::NotRunning) return;
        // It ends the bus it started.
        launcher.terminate();
        if (!launcher.waitForFinished(5000)) launcher.kill();
        launcher.waitForFinished(5000);
    }
};

}  // namespace

// Each state a reader is tried on, walked over the bus: the Overview, the HUD and the open
// popover with its switches; the Snooze alert with its way out; the blackout with its prompt and
// its "Ask the AI". Every surface named is in the tree, and no showing leaf of 16x16 px or more
// is without a name, a text or a value.
TEST(AtSpiWalk, EveryShowingObjectSaysSomethingOverTheBus)
{
    if (!VirtualDisplay::current()) GTEST_SKIP() << "Xvfb could not start";
    AccessibilityBus a11y;
    if (!a11y.failure.isEmpty()) GTEST_SKIP() << "the accessibility bus cannot start here: " << a11y.failure.toStdString();
    WindowManager openbox;

    const struct {
        QString state;
        QStringList surfaces;
    } states[] = {
        {QStringLiteral("accessibility"), {QStringLiteral("overview"), QStringLiteral("hud"), QStringLiteral("popover"), QStringLiteral("switches")}},
        {QStringLiteral("alert"), {QStringLiteral("alert")}},
        {QStringLiteral("blackout"), {QStringLiteral("blackout"), QStringLiteral("ask")}},
    };
    for (const auto& s : states) {
        SCOPED_TRACE(s.state.toStdString());
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        // A user who has answered the sharing question: its prompt would stand in front of the windows.
        writeAppSettings(home.path(), R"({"telemetryConsentDecided": true})");
        QProcessEnvironment env = privateAppEnvironment(home.path(), AppScreen::x11);
        env.insert(QStringLiteral("VELTRANMOOR_TEST_STATE"), s.state);
        env.insert(QStringLiteral("QT_ACCESSIBILITY"), QStringLiteral("1"));
        QProcess app;
        const auto stop = qScopeGuard([&] {
            if (app.state() == QProcess::NotRunning) return;
            app.terminate();
            if (!app.waitForFinished(10000)) app.kill();
            app.waitForFinished(5000);
        });
        ASSERT_TRUE(startApp(app, env)) << app.errorString().toStdString();
        QByteArray log;
        ASSERT_TRUE(readAppUntil(app, log, "[Test] state ready: " + s.state.toUtf8() + "\n", 120000)) << log.toStdString();

        QStringList args{QStringLiteral(VELTRANMOOR_SOURCE_DIR "/tests/atspi_walk.py")};
        for (const QString& surface : s.surfaces) args << QStringLiteral("--require") << surface;
        QProcess walk;
        walk.setProcessChannelMode(QProcess::MergedChannels);
        // The Debian packages are for the system's own Python.
        walk.start(QStringLiteral("/usr/bin/python3"), args);
        ASSERT_TRUE(walk.waitForFinished(180000)) << "the walk did not end";
        const QString said = QString::fromUtf8(walk.readAll());
        // The counts per window, for the log.
        std::cout << s.state.toStdString() << ":\n" << said.toStdString() << std::flush;
        EXPECT_EQ(walk.exitStatus(), QProcess::NormalExit) << said.toStdString();
        EXPECT_EQ(walk.exitCode(), 0) << said.toStdString() << "\n" << (log + app.readAll()).toStdString();
        EXPECT_TRUE(said.contains(QStringLiteral("\nsilent 0\n"))) << said.toStdString();
    }
}
