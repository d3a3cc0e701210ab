#include "platform/linux/LinuxSessionProcesses.h"

#include "core/MainThread.h"
#include "core/SerialQueue.h"
#include "platform/linux/LinuxProcessControl.h"
#include "platform/linux/ProcFiles.h"
#include "platform/linux/ProcfsProcessTable.h"

#include <QDBusMessage>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSocketNotifier>

#include <xcb/res.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const QString busService = QStringLiteral("org.freedesktop.DBus");
const QString busPath = QStringLiteral("/org/freedesktop/DBus");
// The names whose owners are the session's own: the bus answers for its own name with its own
// process; the tray watcher is usually the panel that shows the icons; the accessibility bus's
// launcher; the input methods (IBus, its portal, Fcitx 4 and 5); the sound server (PulseAudio, or
// PipeWire's server in its place).
const QString accessibilityService = QStringLiteral("org.a11y.Bus");
const QStringList sessionNames = {busService,
                                  QStringLiteral("org.freedesktop.Notifications"),
                                  QStringLiteral("org.kde.StatusNotifierWatcher"),
                                  QStringLiteral("org.freedesktop.systemd1"),
                                  accessibilityService,
                                  QStringLiteral("org.freedesktop.IBus"),
                                  QStringLiteral("org.freedesktop.portal.IBus"),
                                  QStringLiteral("org.fcitx.Fcitx"),
                                  QStringLiteral("org.fcitx.Fcitx5"),
                                  QStringLiteral("org.pulseaudio.Server")};
const QString trayHostPrefix = QStringLiteral("org.kde.StatusNotifierHost-");
const QString trayWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
// On the accessibility bus: the bus itself and the registry that every reader talks to.
const QString registryService = QStringLiteral("org.a11y.atspi.Registry");
const QStringList accessibilityNames = {busService, registryService};

bool isSessionName(const QString& name)
{
    return sessionNames.contains(name) || name.startsWith(trayHostPrefix) || name == registryService;
}

const QString nameOwnerChanged = QStringLiteral("NameOwnerChanged");

// Has `bus` tell `receiver` when `name` changes hands, and of no other name: a match rule on the
// signal's first argument. Without it the bus sends every NameOwnerChanged, and on a session bus
// each short-lived client (a notify-send, a gdbus call) is two of them.
bool watchOwner(QDBusConnection& bus, const QString& name, QObject* receiver)
{
    return bus.connect(busService, busPath, busService, nameOwnerChanged, QStringList{name}, QString(), receiver,
                       SLOT(onNameOwnerChanged(QString, QString, QString)));
}

void unwatchOwner(QDBusConnection& bus, const QString& name, QObject* receiver)
{
    bus.disconnect(busService, busPath, busService, nameOwnerChanged, QStringList{name}, QString(), receiver,
                   SLOT(onNameOwnerChanged(QString, QString, QString)));
}

// The pid of the connection that owns `name` on `bus`; 0 when nobody does.
int32_t ownerPid(const QDBusConnection& bus, const QString& name)
{
    QDBusMessage ask = QDBusMessage::createMethodCall(busService, busPath, busService, QStringLiteral("GetConnectionUnixProcessID"));
    ask << name;
    const QDBusMessage reply = bus.call(ask, QDBus::Block, 1000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return 0;
    bool ok = false;
    const uint pid = reply.arguments().constFirst().toUInt(&ok);
    return ok ? int32_t(pid) : 0;
}

template <typename T>
struct XReply {
    explicit XReply(T* reply) : reply(reply) {}
    ~XReply() { std::free(reply); }
    XReply(const XReply&) = delete;
    XReply& operator=(const XReply&) = delete;
    T* operator->() const { return reply; }
    explicit operator bool() const { return reply != nullptr; }
    T* reply;
};

uint32_t internAtom(xcb_connection_t* c, const QByteArray& name)
{
    XReply<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.constData()), nullptr));
    return atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The first 32-bit value of a property of `type`; 0 when it is not set that way.
uint32_t cardinalProperty(xcb_connection_t* c, uint32_t window, uint32_t property, uint32_t type)
{
    XReply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, 1), nullptr));
    if (!reply || reply->type != type || reply->format != 32 || xcb_get_property_value_length(reply.reply) < 4) return 0;
    return *static_cast<const uint32_t*>(xcb_get_property_value(reply.reply));
}

// The pid of the client that made `window`: the X server's own knowledge where it has the
// resource extension, else what the window says of itself.
int32_t clientPid(xcb_connection_t* c, bool hasResources, uint32_t window, uint32_t pidAtom)
{
    if (window == XCB_WINDOW_NONE) return 0;
    if (hasResources) {
        xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
        XReply<xcb_res_query_client_ids_reply_t> reply(
            xcb_res_query_client_ids_reply(c, xcb_res_query_client_ids(c, 1, &spec), nullptr));
        if (reply) {
            for (auto it = xcb_res_query_client_ids_ids_iterator(reply.reply); it.rem; xcb_res_client_id_value_next(&it)) {
                if (!(it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID)) continue;
                if (xcb_res_client_id_value_value_length(it.data) < 1) continue;
                return int32_t(*xcb_res_client_id_value_value(it.data));
            }
        }
    }
    return int32_t(cardinalProperty(c, window, pidAtom, XCB_ATOM_CARDINAL));
}

// Asks the X server to tell this connection whenever `selection` gets a new owner, or its owner's
// window or connection goes. Returns the event's response type; 0 when the server has no XFIXES
// extension or one too old for selection input.
uint8_t watchSelectionOwner(xcb_connection_t* c, uint32_t window, uint32_t selection)
{
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (!extension || !extension->present || selection == XCB_ATOM_NONE) return 0;
    // A client states the version it speaks before anything else; selection input came with 2.
    xcb_generic_error_t* error = nullptr;
    XReply<xcb_xfixes_query_version_reply_t> version(
        xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), &error));
    std::free(error);
    if (!version || version->major_version < 2) return 0;
    xcb_xfixes_select_selection_input(c, window, selection,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    return uint8_t(extension->first_event + XCB_XFIXES_SELECTION_NOTIFY);
}

// The pid behind a Unix socket's listening end, by a connection made and dropped at once.
int32_t listenerPid(const QString& path)
{
    if (path.isEmpty()) return 0;
    const QByteArray encoded = QFile::encodeName(path);
    sockaddr_un address{};
    if (size_t(encoded.size()) >= sizeof address.sun_path) return 0;
    address.sun_family = AF_UNIX;
    std::copy(encoded.begin(), encoded.end(), address.sun_path);
    // Non-blocking: a listener that does not accept at once is not waited for.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return 0;
    int32_t pid = 0;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) pid = LinuxSessionProcesses::peerPid(fd);
    ::close(fd);
    return pid;
}

std::optional<ProcessEntry> statOf(int32_t pid)
{
    char path[48];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    char buffer[1024];
    const ssize_t n = ProcFiles::readInto(AT_FDCWD, path, buffer, sizeof buffer);
    ProcessEntry entry;
    if (n <= 0 || !ProcfsProcessTable::parseStat(pid, buffer, size_t(n), 1, 1, entry)) return std::nullopt;
    return entry;
}

}  // namespace

LinuxSessionProcesses::Where LinuxSessionProcesses::fromEnvironment()
{
    Where where;
    where.xDisplay = qgetenv("DISPLAY");
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString wayland = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (!wayland.isEmpty()) {
        if (wayland.startsWith(QLatin1Char('/'))) where.waylandSocket = wayland;
        else if (!runtime.isEmpty()) where.waylandSocket = runtime + QLatin1Char('/') + wayland;
    }
    if (!runtime.isEmpty()) {
        where.managerSocket = runtime + QStringLiteral("/systemd/private");
        where.soundSockets = {runtime + QStringLiteral("/pipewire-0"), runtime + QStringLiteral("/pulse/native")};
    }
    return where;
}

LinuxSessionProcesses::LinuxSessionProcesses(QDBusConnection bus, Where where, QObject* parent)
    : QObject(parent),
      m_bus(std::move(bus)),
      m_where(std::move(where)),
      m_accessibilityName(QStringLiteral("veltranmoor-session-a11y-%1").arg(quintptr(this), 0, 16)),
      m_worker(std::make_unique<SerialQueue>(QStringLiteral("app.veltranmoor.session")))
{
    if (m_bus.isConnected()) {
        // The bus's own name never changes hands.
        for (const QString& name : sessionNames)
            if (name != busService) watchOwner(m_bus, name, this);
        // A tray host names itself (org.kde.StatusNotifierHost-<pid>), so no rule can name it
        // before it comes; it registers with the tray watcher, which tells everyone. Its name is
        // watched from then on (watchTrayHosts).
        m_bus.connect(trayWatcher, QString(), trayWatcher, QStringLiteral("StatusNotifierHostRegistered"), this,
                      SLOT(onTrayHostRegistered()));
    }
    connectDisplay();
    watchSocketFolders();
    refresh();
}

LinuxSessionProcesses::~LinuxSessionProcesses()
{
    // The finding uses the X connection and the accessibility bus: it ends before they do.
    m_worker.reset();
    if (m_accessibilityBus.isConnected()) QDBusConnection::disconnectFromBus(m_accessibilityName);
    delete m_notifier;
    if (m_x) xcb_disconnect(m_x);
}

void LinuxSessionProcesses::watchSocketFolders()
{
    // A server that starts again makes its socket anew: its folder changes. The sockets are
    // looked at only then, never by a connection made on a timer.
    QStringList folders;
    for (const QString& socket : std::as_const(m_where.soundSockets)) {
        const QString folder = QFileInfo(socket).absolutePath();
        if (!folders.contains(folder) && QFileInfo(folder).isDir()) folders << folder;
    }
    if (folders.isEmpty()) return;
    m_socketFolders = new QFileSystemWatcher(folders, this);
    connect(m_socketFolders, &QFileSystemWatcher::directoryChanged, this, [this] { refresh(); });
}

QList<ProcessIdentity> LinuxSessionProcesses::current() const
{
    std::lock_guard lock(m_mutex);
    return m_current;
}

void LinuxSessionProcesses::refresh()
{
    if (m_refreshQueued.exchange(true)) return;
    m_worker->async([this] {
        m_refreshQueued = false;
        QStringList hosts;
        QList<ProcessIdentity> found = find(hosts);
        bool processesChanged = false;
        bool hostsChanged = false;
        {
            std::lock_guard lock(m_mutex);
            processesChanged = found != m_current;
            if (processesChanged) m_current = std::move(found);
            hostsChanged = hosts != m_trayHosts;
            if (hostsChanged) m_trayHosts = std::move(hosts);
        }
        if (hostsChanged) postTo(this, [this] { watchTrayHosts(); });
        if (processesChanged) postTo(this, [this] { Q_EMIT changed(); });
    });
}

void LinuxSessionProcesses::watchTrayHosts()
{
    QStringList hosts;
    {
        std::lock_guard lock(m_mutex);
        hosts = m_trayHosts;
    }
    for (const QString& gone : std::as_const(m_watchedHosts))
        if (!hosts.contains(gone)) unwatchOwner(m_bus, gone, this);
    bool added = false;
    for (const QString& host : std::as_const(hosts)) {
        if (m_watchedHosts.contains(host)) continue;
        watchOwner(m_bus, host, this);
        added = true;
    }
    m_watchedHosts = hosts;
    // A host that left between being listed and being watched left unheard: one more look.
    if (added) refresh();
}

int32_t LinuxSessionProcesses::peerPid(int fd)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return 0;
    return credentials.pid > 0 ? int32_t(credentials.pid) : 0;
}

void LinuxSessionProcesses::connectDisplay()
{
    if (m_where.xDisplay.isEmpty()) return;
    xcb_connection_t* c = xcb_connect(m_where.xDisplay.constData(), &m_screen);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < m_screen && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) {
        xcb_disconnect(c);
        return;
    }
    m_x = c;
    m_root = it.data->root;
    m_checkAtom = internAtom(c, "_NET_SUPPORTING_WM_CHECK");
    m_pidAtom = internAtom(c, "_NET_WM_PID");
    m_trayAtom = internAtom(c, "_NET_SYSTEM_TRAY_S" + QByteArray::number(m_screen));
    m_managerAtom = internAtom(c, "MANAGER");
    m_compositorAtom = internAtom(c, "_NET_WM_CM_S" + QByteArray::number(m_screen));
    const xcb_query_extension_reply_t* resources = xcb_get_extension_data(c, &xcb_res_id);
    if (resources && resources->present) {
        // Client ids came with version 1.2.
        XReply<xcb_res_query_version_reply_t> version(
            xcb_res_query_version_reply(c, xcb_res_query_version(c, 1, 2), nullptr));
        m_hasResources = version && (version->server_major > 1 || (version->server_major == 1 && version->server_minor >= 2));
    }
    // A new window manager sets the root's check property; a new tray manager announces itself
    // to the root window's structure listeners. A compositing manager need not announce itself:
    // the server tells who takes or leaves its selection.
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, m_root, XCB_CW_EVENT_MASK, &mask);
    m_selectionEvent = watchSelectionOwner(c, m_root, m_compositorAtom);
    xcb_flush(c);
    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(c), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &LinuxSessionProcesses::readXEvents);
}

void LinuxSessionProcesses::readXEvents()
{
    bool again = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_x)) {
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_PROPERTY_NOTIFY) {
            again |= reinterpret_cast<xcb_property_notify_event_t*>(event)->atom == m_checkAtom;
        } else if (type == XCB_CLIENT_MESSAGE) {
            const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
            again |= message->type == m_managerAtom && message->format == 32 &&
                     (message->data.data32[1] == m_trayAtom || message->data.data32[1] == m_compositorAtom);
        } else if (m_selectionEvent != 0 && type == m_selectionEvent) {
            again = true;
        }
        std::free(event);
    }
    if (xcb_connection_has_error(m_x)) {
        // The X server went away: nothing more will come from it.
        m_notifier->setEnabled(false);
        again = true;
    }
    if (again) refresh();
}

void LinuxSessionProcesses::onNameOwnerChanged(const QString& name, const QString&, const QString&)
{
    if (isSessionName(name)) refresh();
}

void LinuxSessionProcesses::onTrayHostRegistered() { refresh(); }

QList<int32_t> LinuxSessionProcesses::xPids()
{
    QList<int32_t> pids;
    if (!m_x || xcb_connection_has_error(m_x)) return pids;
    pids << peerPid(xcb_get_file_descriptor(m_x));
    // The check window names itself too; one that does not is left over from a manager gone.
    const uint32_t check = cardinalProperty(m_x, m_root, m_checkAtom, XCB_ATOM_WINDOW);
    if (check != XCB_WINDOW_NONE && cardinalProperty(m_x, check, m_checkAtom, XCB_ATOM_WINDOW) == check)
        pids << clientPid(m_x, m_hasResources, check, m_pidAtom);
    XReply<xcb_get_selection_owner_reply_t> tray(
        xcb_get_selection_owner_reply(m_x, xcb_get_selection_owner(m_x, m_trayAtom), nullptr));
    if (tray) pids << clientPid(m_x, m_hasResources, tray->owner, m_pidAtom);
    XReply<xcb_get_selection_owner_reply_t> compositor(
        xcb_get_selection_owner_reply(m_x, xcb_get_selection_owner(m_x, m_compositorAtom), nullptr));
    if (compositor) pids << clientPid(m_x, m_hasResources, compositor->owner, m_pidAtom);
    return pids;
}

QList<int32_t> LinuxSessionProcesses::accessibilityPids()
{
    QList<int32_t> pids;
    if (!m_bus.isConnected()) return pids;
    // Asked of the launcher only when it runs: a call to its name would start it otherwise.
    QDBusMessage ask = QDBusMessage::createMethodCall(accessibilityService, QStringLiteral("/org/a11y/bus"),
                                                      accessibilityService, QStringLiteral("GetAddress"));
    ask.setAutoStartService(false);
    const QDBusMessage reply = m_bus.call(ask, QDBus::Block, 1000);
    const QString address = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
                                ? reply.arguments().constFirst().toString()
                                : QString();
    if (address != m_accessibilityAddress || !m_accessibilityBus.isConnected()) {
        if (m_accessibilityBus.isConnected() || !m_accessibilityAddress.isEmpty()) {
            m_accessibilityBus = QDBusConnection(QString());
            QDBusConnection::disconnectFromBus(m_accessibilityName);
        }
        m_accessibilityAddress = address;
        if (!address.isEmpty()) {
            m_accessibilityBus = QDBusConnection::connectToBus(address, m_accessibilityName);
            if (m_accessibilityBus.isConnected()) watchOwner(m_accessibilityBus, registryService, this);
        }
    }
    if (!m_accessibilityBus.isConnected()) return pids;
    for (const QString& name : accessibilityNames) pids << ownerPid(m_accessibilityBus, name);
    return pids;
}

QList<ProcessIdentity> LinuxSessionProcesses::find(QStringList& trayHosts)
{
    QList<int32_t> pids = xPids();
    pids << listenerPid(m_where.waylandSocket) << listenerPid(m_where.managerSocket);
    for (const QString& socket : std::as_const(m_where.soundSockets)) pids << listenerPid(socket);
    pids << accessibilityPids();

    if (m_bus.isConnected()) {
        QStringList names = sessionNames;
        const QDBusMessage listed = m_bus.call(
            QDBusMessage::createMethodCall(busService, busPath, busService, QStringLiteral("ListNames")), QDBus::Block, 1000);
        if (listed.type() == QDBusMessage::ReplyMessage && !listed.arguments().isEmpty()) {
            for (const QString& name : listed.arguments().constFirst().toStringList())
                if (name.startsWith(trayHostPrefix)) trayHosts << name;
        }
        trayHosts.sort();
        names << trayHosts;
        for (const QString& name : std::as_const(names)) pids << ownerPid(m_bus, name);
    }

    QList<ProcessIdentity> found;
    auto add = [&found](ProcessIdentity process) {
        if (!std::any_of(found.cbegin(), found.cend(), [&](const ProcessIdentity& p) { return p.pid == process.pid; }))
            found << process;
    };
    const int32_t self = int32_t(::getpid());
    for (int32_t pid : std::as_const(pids)) {
        if (pid <= 1 || pid == self) continue;
        if (const auto identity = LinuxProcessControl::identityOf(pid)) add(*identity);
    }
    // Our ancestors, up to (not including) init; a chain longer than any real one is cut.
    int32_t pid = int32_t(::getppid());
    for (int depth = 0; pid > 1 && depth < 64; ++depth) {
        const std::optional<ProcessEntry> entry = statOf(pid);
        if (!entry) break;
        add({pid, entry->startTime});
        pid = entry->parentPid;
    }
    std::sort(found.begin(), found.end(), [](const ProcessIdentity& a, const ProcessIdentity& b) { return a.pid < b.pid; });
    return found;
}
