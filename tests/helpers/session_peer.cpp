// A stand-in for one of the desktop session's own processes: it owns bus names on a given bus
// (a tray watcher, a notification server) and may listen on a Unix socket (a service manager's
// private socket), until it is killed.
//   session_peer BUS_ADDRESS [--listen PATH] [NAME ...]
#include <QCoreApplication>
#include <QDBusConnection>
#include <QLocalServer>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) return 2;
    QDBusConnection bus = QDBusConnection::connectToBus(args.takeFirst(), QStringLiteral("peer"));
    if (!bus.isConnected()) return 3;
    QLocalServer server;
    if (args.size() >= 2 && args.first() == QLatin1String("--listen")) {
        args.removeFirst();
        if (!server.listen(args.takeFirst())) return 4;
    }
    for (const QString& name : std::as_const(args))
        if (!bus.registerService(name)) return 5;
    return app.exec();
}
