// A desktop's screen saver on the session bus named by DBUS_SESSION_BUS_ADDRESS, as a desktop
// session has one: it owns org.freedesktop.ScreenSaver, answers GetActive with the state it was
// started in, and says so once with ActiveChanged. bench_footprint runs it beside the HUD so
// that the application hears the session's idle hint the way a desktop gives it.
//   bench_screensaver active|inactive READY_FILE
// READY_FILE is created once the name is owned.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QFile>
#include <QTimer>

#include <cstdio>

namespace {

const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");

class ScreenSaver : public QDBusVirtualObject {
public:
    explicit ScreenSaver(bool active) : m_active(active) {}
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != kService || message.member() != QStringLiteral("GetActive")) return false;
        connection.send(message.createReply(QVariant(m_active)));
        return true;
    }

private:
    bool m_active;
};

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3 || (qstrcmp(argv[1], "active") != 0 && qstrcmp(argv[1], "inactive") != 0)) {
        std::fprintf(stderr, "usage: %s active|inactive READY_FILE\n", argv[0]);
        return 2;
    }
    const bool active = qstrcmp(argv[1], "active") == 0;
    QDBusConnection bus = QDBusConnection::sessionBus();
    ScreenSaver saver(active);
    if (!bus.isConnected() || !bus.registerVirtualObject(kPath, &saver) || !bus.registerService(kService)) {
        std::fprintf(stderr, "cannot own %s on the session bus\n", qPrintable(kService));
        return 1;
    }
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kService, QStringLiteral("ActiveChanged"));
    signal << active;
    bus.send(signal);
    QFile ready(QFile::decodeName(argv[2]));
    if (!ready.open(QIODevice::WriteOnly)) return 1;
    ready.close();
    return app.exec();
}
