// A stand-in for one of the desktop session's own processes: it owns bus names on a given bus
// (a tray watcher, a notification server), may listen on a Unix socket (a service manager's
// private socket) and may hold an X display's tray selection (an XEmbed tray), until it is killed.
//   session_peer BUS_ADDRESS [--listen PATH] [--tray DISPLAY] [NAME ...]
#include <QCoreApplication>
#include <QDBusConnection>
#include <QLocalServer>

#include <xcb/xcb.h>

#include <cstdlib>

namespace {

// Takes the screen's tray selection with a window of its own and, as a tray manager does, tells
// the root window's listeners. The connection stays open for as long as the process runs.
bool holdTraySelection(const QByteArray& display)
{
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(display.constData(), &screenNumber);
    if (xcb_connection_has_error(c)) return false;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) return false;
    const xcb_window_t root = it.data->root;
    auto atom = [c](const QByteArray& name) {
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.constData()), nullptr);
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return a;
    };
    const xcb_atom_t selection = atom("_NET_SYSTEM_TRAY_S" + QByteArray::number(screenNumber));
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_set_selection_owner(c, window, selection, XCB_CURRENT_TIME);
    xcb_client_message_event_t manager{};
    manager.response_type = XCB_CLIENT_MESSAGE;
    manager.format = 32;
    manager.window = root;
    manager.type = atom("MANAGER");
    manager.data.data32[0] = XCB_CURRENT_TIME;
    manager.data.data32[1] = selection;
    manager.data.data32[2] = window;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&manager));
    xcb_flush(c);
    return true;
}

}  // namespace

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
        // As a server started again does: the name its predecessor left is taken over.
        const QString path = args.takeFirst();
        QLocalServer::removeServer(path);
        if (!server.listen(path)) return 4;
    }
    if (args.size() >= 2 && args.first() == QLatin1String("--tray")) {
        args.removeFirst();
        if (!holdTraySelection(args.takeFirst().toUtf8())) return 6;
    }
    for (const QString& name : std::as_const(args))
        if (!bus.registerService(name)) return 5;
    return app.exec();
}
