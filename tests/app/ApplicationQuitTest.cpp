// The one quit: it takes the alert down, runs the shutdown once and leaves the main loop even
// when a window refuses to close; logind announcing a shutdown calls it. Each test runs in a
// process of its own (the quit is the process's).
#include "app/ApplicationQuit.h"
#include "core/QuitRequest.h"
#include "support/PrivateSessionBus.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QTest>
#include <QTimer>
#include <QWidget>

namespace {

// Like the alert: refuses every close.
class StubbornWindow final : public QWidget {
protected:
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

}  // namespace

TEST(ApplicationQuit, LeavesTheLoopAfterOneOrderedShutdownWhateverTheWindowsSay)
{
    StubbornWindow alert;
    alert.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&alert));
    QStringList steps;
    ApplicationQuit& quit = ApplicationQuit::instance();
    quit.setSteps({
        .dismissAlert = [&] { steps << QStringLiteral("dismiss"); },
        .shutdown =
            [&] {
                steps << QStringLiteral("shutdown");
                // A quit asked for while the shutdown runs starts no second one.
                quit.quit(QStringLiteral("again, from inside"));
            },
    });
    EXPECT_FALSE(QuitRequest::requested());
    QTimer::singleShot(0, [&] { quit.quit(QStringLiteral("test")); });
    // The loop would otherwise run on: a quit that asks the windows is refused by this one.
    QTimer::singleShot(10000, [] { QCoreApplication::exit(7); });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_EQ(steps, (QStringList{QStringLiteral("dismiss"), QStringLiteral("shutdown")}));
    EXPECT_TRUE(quit.isQuitting());
    EXPECT_TRUE(QuitRequest::requested()) << "work on other threads is told";
    quit.quit(QStringLiteral("later"));
    EXPECT_EQ(steps.size(), 2);
}

TEST(ApplicationQuit, LogindAnnouncingAShutdownQuits)
{
    PrivateSessionBus bus;  // stands in for the system bus
    ASSERT_TRUE(bus.isValid());
    QDBusConnection logind = QDBusConnection::connectToBus(QString::fromUtf8(bus.address()), QStringLiteral("fake-logind"));
    ASSERT_TRUE(logind.isConnected());
    ASSERT_TRUE(logind.registerService(QStringLiteral("org.freedesktop.login1")));

    int shutdowns = 0;
    ApplicationQuit& quit = ApplicationQuit::instance();
    quit.setSteps({.dismissAlert = {}, .shutdown = [&] { ++shutdowns; }});
    quit.watchSystemShutdown(QDBusConnection::connectToBus(QString::fromUtf8(bus.address()), QStringLiteral("system")));

    auto announce = [&](bool start) {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                         QStringLiteral("org.freedesktop.login1.Manager"),
                                                         QStringLiteral("PrepareForShutdown"));
        signal << start;
        ASSERT_TRUE(logind.send(signal));
    };
    // The end of a cancelled shutdown is no reason to quit.
    announce(false);
    QTest::qWait(300);
    EXPECT_EQ(shutdowns, 0);
    announce(true);
    QTimer::singleShot(10000, [] { QCoreApplication::exit(7); });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_EQ(shutdowns, 1);
}
