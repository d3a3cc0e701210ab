// The recovery window's address on a desktop with no tray (this test's X server and session bus
// have none): "veltranmoor://recovery" opens the Work Guard recovery window, whether the start
// that gets it is the first one or a later one that hands it to the running application.
#include "VirtualDisplay.h"
#include "support/AppLaunch.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

// Whether a window whose title starts with `title` is mapped on the test's display.
bool windowShown(const QString& title)
{
    QProcess search;
    search.start(QStringLiteral("xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QLatin1Char('^') + title});
    return search.waitForFinished(5000) && search.exitCode() == 0 && !search.readAllStandardOutput().trimmed().isEmpty();
}

const QString recoveryTitle = QStringLiteral("Work Guard \u2014 Recovery");
const QString dashboardTitle = QStringLiteral("Dashboard");

struct Running {
    QTemporaryDir home;
    QProcessEnvironment env;
    QProcess app;
    QByteArray output;

    Running()
    {
        writeAppSettings(home.path(), R"({"telemetryConsentDecided": true})");
        env = privateAppEnvironment(home.path(), AppScreen::x11);
    }
    ~Running()
    {
        if (app.state() == QProcess::NotRunning) return;
        ::kill(pid_t(app.processId()), SIGTERM);
        if (!app.waitForFinished(30000)) app.kill();
        app.waitForFinished(5000);
    }
    bool waitFor(const QString& title)
    {
        return QTest::qWaitFor([&] {
            output += app.readAll();
            return windowShown(title);
        }, 90000);
    }
};

}  // namespace

TEST(RecoveryAddress, OpensTheRecoveryWindowWithNoTray)
{
    if (!VirtualDisplay::current()) GTEST_SKIP() << "no X server";
    for (const bool handedOver : {false, true}) {
        SCOPED_TRACE(handedOver ? "a later start hands the address over" : "the first start gets the address");
        Running r;
        ASSERT_TRUE(startApp(r.app, r.env, handedOver ? QStringList{} : QStringList{QStringLiteral("veltranmoor://recovery")}));
        ASSERT_TRUE(r.waitFor(dashboardTitle)) << r.output.toStdString();
        ASSERT_TRUE(r.output.contains("No system tray")) << "a tray is there: the test shows nothing\n" << r.output.toStdString();
        if (handedOver) {
            ASSERT_FALSE(windowShown(recoveryTitle)) << "open before the address came";
            QProcess later;
            ASSERT_TRUE(startApp(later, r.env, {QStringLiteral("veltranmoor://recovery")}));
            ASSERT_TRUE(later.waitForFinished(60000)) << later.readAll().toStdString();
            EXPECT_EQ(later.exitCode(), 0) << later.readAll().toStdString();
        }
        EXPECT_TRUE(r.waitFor(recoveryTitle)) << r.output.toStdString();
    }
}
