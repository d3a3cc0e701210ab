#pragma once

#include "platform/SessionProcesses.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class QFileSystemWatcher;
class QSocketNotifier;
class SerialQueue;
struct xcb_connection_t;

// Finds the session's own processes where the session itself names them: the peer of an X
// connection of our own (SO_PEERCRED), the client behind the window manager's check window
// (_NET_SUPPORTING_WM_CHECK), behind the XEmbed tray selection and behind the compositing
// manager's selection (_NET_WM_CM_S<n>), as the X server's resource extension knows them
// (_NET_WM_PID where the server has no such extension), the peer of the Wayland display's
// socket, of the user's service manager's private socket and of the sound server's sockets, the
// owners of the bus names of the tray watcher and hosts, the notification server, the service
// manager, the accessibility bus's launcher, the input method and the sound server, and the bus
// itself; on the accessibility bus, that bus and its registry; and this process's ancestors.
// Found again whenever one of those changes hands (a bus name's NameOwnerChanged on either bus,
// a tray host's registration with the tray watcher, the root window's check property, a
// manager's announcement, the server's notice that the compositing manager's selection has a new
// owner or lost its old one, a socket made anew in its folder). The bus tells of those names
// alone, each by a match rule of its own: the clients that come and go on a session bus all day
// wake nothing here. The finding itself waits on the buses and the X server, so it runs on a
// thread of its own; the object lives on the main thread.
class LinuxSessionProcesses final : public QObject, public SessionProcesses {
    Q_OBJECT
public:
    struct Where {
        QByteArray xDisplay;    // empty: no X server is asked
        QString waylandSocket;  // the compositor's socket; empty: none
        QString managerSocket;  // the user's service manager's private socket; empty: none
        QStringList soundSockets;  // where the sound server listens
    };
    // $DISPLAY; $WAYLAND_DISPLAY (under $XDG_RUNTIME_DIR unless absolute);
    // $XDG_RUNTIME_DIR/systemd/private; $XDG_RUNTIME_DIR/pipewire-0 and pulse/native.
    static Where fromEnvironment();

    // Starts finding them at once; current() is empty until the first finding is done.
    LinuxSessionProcesses(QDBusConnection bus, Where where, QObject* parent = nullptr);
    ~LinuxSessionProcesses() override;

    QList<ProcessIdentity> current() const override;

    // Finds them again, off this thread; requests made while one is waiting to run are one.
    void refresh();

    // The pid of the process at the other end of a connected Unix socket, when it is in our
    // pid namespace; 0 otherwise.
    static int32_t peerPid(int fd);

Q_SIGNALS:
    // On the main thread, after a finding that changed the set.
    void changed();

private Q_SLOTS:
    void onNameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);
    void onTrayHostRegistered();

private:
    void connectDisplay();
    void readXEvents();
    void watchSocketFolders();
    // Follows the tray hosts of the last finding: a match rule for each one's name.
    void watchTrayHosts();
    // The processes, and the names of the tray hosts on the session bus.
    QList<ProcessIdentity> find(QStringList& trayHosts);
    QList<int32_t> xPids();
    QList<int32_t> accessibilityPids();

    QDBusConnection m_bus;
    Where m_where;
    xcb_connection_t* m_x = nullptr;
    uint32_t m_root = 0;
    int m_screen = 0;
    uint32_t m_checkAtom = 0;
    uint32_t m_trayAtom = 0;
    uint32_t m_managerAtom = 0;
    uint32_t m_pidAtom = 0;
    uint32_t m_compositorAtom = 0;
    // The response type of the server's word that the compositing manager's selection changed
    // hands; 0 where the server cannot say.
    uint8_t m_selectionEvent = 0;
    bool m_hasResources = false;
    QSocketNotifier* m_notifier = nullptr;
    QFileSystemWatcher* m_socketFolders = nullptr;

    // Worker side: the accessibility bus as last connected.
    QString m_accessibilityName;
    QString m_accessibilityAddress;
    QDBusConnection m_accessibilityBus{QString()};

    // Main thread: the tray hosts whose names the bus tells of.
    QStringList m_watchedHosts;

    mutable std::mutex m_mutex;
    QList<ProcessIdentity> m_current;
    QStringList m_trayHosts;  // as last found, sorted
    std::atomic<bool> m_refreshQueued{false};
    // Last, so it is joined before anything its work reads goes.
    std::unique_ptr<SerialQueue> m_worker;
};
