// A second login of the same user is another X display (here a second Xvfb): a start there
// cannot show the running instance's windows, so it says where they are, in one line and in a
// window on its own display, and exits with a failure; the running instance opens nothing on its
// behalf. Real processes of the application on both displays.
#include "VirtualDisplay.h"
#include "support/AppLaunch.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

// The X windows on `display` whose title starts with `title`, mapped ones only.
QStringList windowsOn(const QByteArray& display, const QString& title)
{
    QProcess search;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
    search.setProcessEnvironment(env);
    search.start(QStringLiteral("xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QLatin1Char('^') + title});
    if (!search.waitForFinished(10000) || search.exitCode() != 0) return {};
    return QString::fromLatin1(search.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

int xdotoolOn(const QByteArray& display, const QStringList& arguments)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("xdotool"), arguments);
    if (!p.waitForFinished(10000)) return -1;
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

const QString noticeTitle = QStringLiteral("Veltranmoor is already running");

}  // namespace

TEST(SecondSession, AStartOnAnotherDisplaySaysWhereTheRunningOneShowsAndFails)
{
    VirtualDisplay* first = VirtualDisplay::current();
    if (!first) GTEST_SKIP() << "no X server";
    Xvfb second("1024x768x24", 30000);
    ASSERT_TRUE(second.isValid()) << "the second X server did not start";

    QTemporaryDir home;
    writeAppSettings(home.path(), R"({"telemetryConsentDecided": true})");
    QProcessEnvironment env = privateAppEnvironment(home.path(), AppScreen::x11);
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));

    // The first login's instance, with its dashboard open.
    QProcessEnvironment firstLogin = env;
    firstLogin.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(first->name()));
    firstLogin.insert(QStringLiteral("XDG_SESSION_ID"), QStringLiteral("3"));
    firstLogin.insert(QStringLiteral("VELTRANMOOR_TEST_STATE"), QStringLiteral("dashboard"));
    QProcess running;
    QByteArray runningOutput;
    ASSERT_TRUE(startApp(running, firstLogin));
    ASSERT_TRUE(readAppUntil(running, runningOutput, "[Test] state ready: dashboard", 90000)) << runningOutput.toStdString();
    const auto stopRunning = qScopeGuard([&] {
        ::kill(pid_t(running.processId()), SIGTERM);
        if (!running.waitForFinished(30000)) running.kill();
    });

    // The second login asks for the dashboard.
    QProcessEnvironment secondLogin = env;
    secondLogin.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(second.display()));
    secondLogin.insert(QStringLiteral("XDG_SESSION_ID"), QStringLiteral("4"));
    QProcess later;
    ASSERT_TRUE(startApp(later, secondLogin, {QStringLiteral("veltranmoor://dashboard")}));
    QByteArray laterOutput;
    QStringList notices;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        laterOutput += later.readAll();
        notices = windowsOn(second.display(), noticeTitle);
        return !notices.isEmpty() || later.state() == QProcess::NotRunning;
    }, 90000)) << laterOutput.toStdString();
    ASSERT_EQ(notices.size(), 1) << "no notice on the second display\n" << laterOutput.toStdString();
    EXPECT_TRUE(windowsOn(first->name(), noticeTitle).isEmpty()) << "the notice went to the first display";
    EXPECT_TRUE(windowsOn(second.display(), QStringLiteral("Dashboard")).isEmpty());

    // Dismissed from the keyboard, the start ends as failed, having said where once.
    ASSERT_EQ(xdotoolOn(second.display(), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), notices.first()}), 0);
    ASSERT_EQ(xdotoolOn(second.display(), {QStringLiteral("key"), QStringLiteral("Return")}), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return later.state() == QProcess::NotRunning; }, 30000)) << "the notice stayed";
    laterOutput += later.readAll();
    EXPECT_EQ(later.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(later.exitCode(), 1) << laterOutput.toStdString();
    const QByteArray where = "[Veltranmoor] Veltranmoor is already running for this user on X display " + first->name() +
                             " (login session 3) and shows its windows there";
    EXPECT_EQ(laterOutput.count(where), 1) << laterOutput.toStdString();
    EXPECT_FALSE(laterOutput.contains("AppDelegate hook fired")) << "a second instance started up";

    // The running instance took no request for the other display.
    EXPECT_EQ(running.state(), QProcess::Running);
    runningOutput += running.readAll();
    EXPECT_EQ(windowsOn(first->name(), QStringLiteral("Dashboard")).size(), 1);
}
