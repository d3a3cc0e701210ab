#pragma once

#include "app/InstanceRequest.h"

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QThread>

#include <chrono>
#include <memory>

class QDBusConnection;
class HomeLock;
class SingleInstanceApplication;

// One running application per user and settings store, by the desktop's own rule where there is
// a session bus: the first start owns a well-known name on it and answers the freedesktop
// application interface (org.freedesktop.Application: Activate, and Open with an address such
// as "veltranmoor://dashboard"; the launcher's activation token in the platform data); a later
// start finds the name taken, hands its request over through that interface and exits. The bus
// gives a name to one connection at a time, so two starts can never both win.
//
// Under the bus, and alone where there is none, the running instance also holds an exclusive
// lock (flock) on a file beside a local socket for its whole life and listens on that socket:
// a start that finds the lock held hands its request over on the socket, and a socket is only
// ever removed by a start that holds the lock, so a live instance's socket is never taken from
// it (a full accept queue, a stopped instance).
class SingleInstance : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype maxRequestBytes = InstanceRequest::maxLineBytes;
    // A connection that has not sent its line within this long is dropped, so clients that
    // connect and stay silent cannot pile up open descriptors.
    static constexpr std::chrono::milliseconds defaultLineTimeout{5000};
    // How long a later start waits for the running instance to take its request: long enough
    // for an instance still starting up on a loaded machine (it answers on the socket once its
    // event loop runs), bounded so a stopped or hung one does not keep the start waiting for ever.
    static constexpr std::chrono::milliseconds defaultHandoverTimeout{20000};

    // `socketPath` defaults to defaultSocketPath(). With a `busName` (main passes
    // defaultBusName()) the session bus decides, where there is one; without, the socket alone.
    explicit SingleInstance(QString socketPath = defaultSocketPath(), QString busName = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    // In $XDG_RUNTIME_DIR when it is a folder of ours, else in a 0700 folder of our own below
    // the cache folder (never a shared one such as /tmp, where another user could take the
    // name first); named by the user id and the settings folder, so one user's instances on
    // one store meet and nobody else's do.
    static QString defaultSocketPath();
    // The application's id, "com.brellowquint.veltranmoor", for the user's own settings folder
    // (~/.config of the account's home); another settings folder (another $XDG_CONFIG_HOME or
    // $HOME) gets a name of its own below it, so each store keeps one instance of its own.
    static QString defaultBusName();
    // The object path the freedesktop rule gives a bus name: its dots as slashes.
    static QString objectPath(const QString& busName);
    const QString& socketPath() const { return m_path; }

    enum class Role {
        primary,     // nobody else runs: this process now owns the name and listens
        forwarded,   // the running instance has the request; this process should exit
        failed,      // this process is the only one, but could not listen; error() says why
        otherUser,   // the name or its folder belongs to another user; error() says whose
        unanswered,  // another instance runs but did not take the request; error() says which
                     // and how to end it; this process exits
        elsewhere,   // another instance runs but shows its windows on another display than this
                     // start's; error() says where; this process exits
        homeInUse,   // an instance on another computer (or of another settings folder) uses this
                     // data folder; error() says which; this process exits
    };
    // A socket, or its folder, that belongs to another user is never connected to or removed.
    // `request.display` is where this start shows its windows: a later start whose windows
    // would not show there is told where they do, and its request is not taken.
    Role claim(const InstanceRequest& request);
    // A lock file in the data folder, taken once this start is the one instance here: a home
    // used from two computers (a network home) has one data folder but two session buses and
    // two socket folders, and only the lock keeps a second computer's instance from writing the
    // same store. Held for the instance's life and removed at its end if it is still the one it
    // made; one of this computer that no live process holds is taken over, one of another
    // computer's is not (claim() says homeInUse). See HomeLock.
    void setHomeLock(const QString& path) { m_homeLockPath = path; }
    // Where main keeps it: "instance.lock" in the data folder.
    static QString defaultHomeLockPath();
    // What a start is told of a running instance, process `pid` (0 where it cannot be seen),
    // that did not take its request: that it does not answer, and how to end it.
    static QString unansweredText(qint64 pid);
    // What a start elsewhere is told, for an instance at `place` in login session `session`.
    static QString elsewhereText(const QString& place, const QString& session);
    const QString& error() const { return m_error; }
    bool isListening() const { return m_server.isListening(); }
    bool ownsBusName() const { return m_ownsBusName; }
    void setLineTimeout(std::chrono::milliseconds timeout) { m_lineTimeout = timeout; }
    void setHandoverTimeout(std::chrono::milliseconds timeout) { m_handoverTimeout = timeout; }

    // Sends `request` to the instance listening at `path`; false when none answers.
    static bool forward(const QString& path, const InstanceRequest& request, int timeoutMs = 3000);

Q_SIGNALS:
    // A later start's request, on the main thread, from the bus or the socket. A request
    // InstanceRequest refuses is dropped (the console says so) and never reaches here.
    void requestReceived(const InstanceRequest& request);

private:
    enum class BusOutcome { owner, forwarded, unanswered, elsewhere, noBus };
    BusOutcome claimBusName(QDBusConnection& bus, const InstanceRequest& request);
    Role claimSocket(const InstanceRequest& request);
    bool lockHome();
    void letGo();
    void accept();

    QString m_path;
    QString m_busName;
    QString m_error;
    QString m_place;
    QString m_homeLockPath;
    std::unique_ptr<HomeLock> m_homeLock;
    QString m_elsewhere;
    QLocalServer m_server;
    // The object answering on the bus, and the thread it answers on.
    SingleInstanceApplication* m_application = nullptr;
    QThread m_busThread;
    int m_lockFd = -1;
    bool m_ownsBusName = false;
    std::chrono::milliseconds m_lineTimeout = defaultLineTimeout;
    std::chrono::milliseconds m_handoverTimeout = defaultHandoverTimeout;
};
