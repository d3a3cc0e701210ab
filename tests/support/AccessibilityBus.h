#pragma once

// The desktop's accessibility bus on a bus of the test's: the real launcher from at-spi2-core
// takes org.a11y.Bus there and starts the accessibility bus at once; the real registry is started
// on that bus when the test asks for it. Header only: the test binaries that use it link D-Bus.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTest>

class AccessibilityBus {
public:
    static inline const QString launcherPath = QStringLiteral("/usr/libexec/at-spi-bus-launcher");
    static inline const QString launcherName = QStringLiteral("org.a11y.Bus");
    static inline const QString registryName = QStringLiteral("org.a11y.atspi.Registry");

    // Starts the launcher on the bus at `sessionAddress`; failure() says why when it did not come up.
    explicit AccessibilityBus(const QByteArray& sessionAddress, const QString& connectionName)
        : m_connectionName(connectionName)
    {
        if (!QFileInfo(launcherPath).isExecutable()) {
            m_failure = launcherPath + QStringLiteral(" is not installed");
            return;
        }
        m_session = QDBusConnection::connectToBus(QString::fromUtf8(sessionAddress), connectionName + QStringLiteral("-session"));
        if (!m_session.isConnected()) {
            m_failure = QStringLiteral("the test's bus cannot be reached");
            return;
        }
        m_launcher.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(sessionAddress));
        // The bus's switch lives in the desktop's settings store, which nothing runs here.
        env.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
        m_launcher.setProcessEnvironment(env);
        m_launcher.start(launcherPath, {QStringLiteral("--launch-immediately")});
        if (!m_launcher.waitForStarted(10000)) {
            m_failure = QStringLiteral("the launcher did not start: ") + m_launcher.errorString();
            return;
        }
        (void)QTest::qWaitFor([&] { return ownerOn(m_session, launcherName) != 0 || m_launcher.state() == QProcess::NotRunning; },
                              30000);
        if (ownerOn(m_session, launcherName) == 0) {
            m_failure = QStringLiteral("the launcher did not take org.a11y.Bus: ") + QString::fromLocal8Bit(m_launcher.readAll());
            return;
        }
        const QDBusMessage reply = m_session.call(
            QDBusMessage::createMethodCall(launcherName, QStringLiteral("/org/a11y/bus"), launcherName, QStringLiteral("GetAddress")),
            QDBus::Block, 10000);
        const QString address =
            reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() ? reply.arguments().constFirst().toString() : QString();
        if (address.isEmpty()) {
            m_failure = QStringLiteral("no accessibility bus: ") + reply.errorMessage();
            return;
        }
        m_bus = QDBusConnection::connectToBus(address, connectionName);
        if (!m_bus.isConnected()) m_failure = QStringLiteral("the accessibility bus cannot be reached: ") + address;
    }

    ~AccessibilityBus()
    {
        m_bus = QDBusConnection(QString());
        m_session = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(m_connectionName);
        QDBusConnection::disconnectFromBus(m_connectionName + QStringLiteral("-session"));
        if (m_launcher.state() == QProcess::NotRunning) return;
        // It ends the bus it started, and the bus the registry.
        m_launcher.terminate();
        if (!m_launcher.waitForFinished(5000)) m_launcher.kill();
        m_launcher.waitForFinished(5000);
    }

    const QString& failure() const { return m_failure; }
    qint64 launcherPid() const { return m_launcher.processId(); }
    // The accessibility bus's own daemon.
    uint busPid() const { return ownerOn(m_bus, QStringLiteral("org.freedesktop.DBus")); }
    // Starts the registry as a reader's first call would, and waits until it owns its name;
    // its pid, 0 when it did not come.
    uint startRegistry()
    {
        QDBusMessage start = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("StartServiceByName"));
        start << registryName << 0u;
        (void)m_bus.call(start, QDBus::Block, 10000);
        (void)QTest::qWaitFor([&] { return registryPid() != 0; }, 30000);
        return registryPid();
    }
    uint registryPid() const { return ownerOn(m_bus, registryName); }
    // This process's own connection to the accessibility bus.
    const QDBusConnection& bus() const { return m_bus; }

private:
    static uint ownerOn(const QDBusConnection& bus, const QString& name)
    {
        if (!bus.isConnected()) return 0;
        const QDBusReply<uint> pid = bus.interface()->servicePid(name);
        return pid.isValid() ? pid.value() : 0;
    }

    QString m_connectionName;
    QString m_failure;
    QProcess m_launcher;
    QDBusConnection m_session{QString()};
    QDBusConnection m_bus{QString()};
};
