// The session's idleness as the desktop's screen saver tells it on a private session bus: the
// state it is in when the watch starts, each change after it, and nothing from a bus without
// a screen saver.
#include "platform/linux/ScreenSaverIdleWatch.h"
#include "support/PrivateSessionBus.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QTest>

#include <vector>

namespace {

const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kInterface = QStringLiteral("org.freedesktop.ScreenSaver");

// Stands in for the desktop's screen saver, on a connection of its own.
class ScreenSaver : public QDBusVirtualObject {
public:
    explicit ScreenSaver(QDBusConnection bus, bool active) : m_bus(std::move(bus)), m_active(active)
    {
        m_bus.registerVirtualObject(kPath, this);
        m_bus.registerService(kInterface);
    }
    ~ScreenSaver() override
    {
        m_bus.unregisterService(kInterface);
        m_bus.unregisterObject(kPath);
    }
    void setActive(bool active)
    {
        m_active = active;
        QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("ActiveChanged"));
        signal << active;
        m_bus.send(signal);
    }

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != kInterface || message.member() != QStringLiteral("GetActive")) return false;
        connection.send(message.createReply(QVariant(m_active)));
        return true;
    }

private:
    QDBusConnection m_bus;
    bool m_active;
};

struct Buses {
    PrivateSessionBus bus;
    QDBusConnection app = QDBusConnection::connectToBus(QString::fromUtf8(bus.address()), QStringLiteral("idle-app"));
    QDBusConnection desktop =
        QDBusConnection::connectToBus(QString::fromUtf8(bus.address()), QStringLiteral("idle-desktop"));
    ~Buses()
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("idle-app"));
        QDBusConnection::disconnectFromBus(QStringLiteral("idle-desktop"));
    }
};

}  // namespace

TEST(ScreenSaverIdleWatch, TheStateAtTheStartAndEachChangeAfter)
{
    for (const bool activeAtStart : {false, true}) {
        SCOPED_TRACE(activeAtStart ? "screen saver up at the start" : "screen saver down at the start");
        Buses b;
        ASSERT_TRUE(b.app.isConnected() && b.desktop.isConnected());
        ScreenSaver saver(b.desktop, activeAtStart);
        ScreenSaverIdleWatch watch(b.app);
        std::vector<bool> heard;
        watch.start([&](bool idle) { heard.push_back(idle); });
        ASSERT_TRUE(QTest::qWaitFor([&] { return heard.size() == 1; }, 5000)) << "the state at the start was never heard";
        EXPECT_EQ(heard[0], activeAtStart);

        saver.setActive(!activeAtStart);
        ASSERT_TRUE(QTest::qWaitFor([&] { return heard.size() == 2; }, 5000)) << "a change was never heard";
        EXPECT_EQ(heard[1], !activeAtStart);
        // The same state said again is no change.
        saver.setActive(!activeAtStart);
        saver.setActive(activeAtStart);
        ASSERT_TRUE(QTest::qWaitFor([&] { return heard.size() >= 3; }, 5000));
        EXPECT_EQ(heard, (std::vector<bool>{activeAtStart, !activeAtStart, activeAtStart}));
    }
}

TEST(ScreenSaverIdleWatch, ABusWithoutAScreenSaverNeverCountsAsIdle)
{
    Buses b;
    ASSERT_TRUE(b.app.isConnected());
    ScreenSaverIdleWatch watch(b.app);
    std::vector<bool> heard;
    watch.start([&](bool idle) { heard.push_back(idle); });
    // The question goes unanswered (no such name): wait for the bus's answer to a later one.
    QDBusMessage ping = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId"));
    ASSERT_EQ(b.app.call(ping).type(), QDBusMessage::ReplyMessage);
    QTest::qWait(50);
    for (const bool idle : heard) EXPECT_FALSE(idle);
}
