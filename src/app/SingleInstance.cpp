#include "app/SingleInstance.h"

#include "app/HomeLock.h"

#include "core/FileSafety.h"

#include "core/Log.h"
#include "core/Paths.h"

#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A folder that only we can change: ours, and not writable by group or others.
bool isPrivateFolder(const QByteArray& path)
{
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

QString ownerText(uid_t uid)
{
    const passwd* user = ::getpwuid(uid);
    return user ? QStringLiteral("%1 (uid %2)").arg(QString::fromLocal8Bit(user->pw_name)).arg(uid)
                : QStringLiteral("uid %1").arg(uid);
}

// Why `path` may not be used by us: another user owns it. Empty when it is free or ours.
QString foreignOwner(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || st.st_uid == ::getuid()) return {};
    return QStringLiteral("%1 belongs to another user, %2").arg(path, ownerText(st.st_uid));
}

constexpr const char* applicationInterface = "org.freedesktop.Application";

// Until nobody owns `name` on `bus`, or the deadline; true once it is free. The watch is in
// place before the owner is asked for, so a release between the two is not missed.
bool waitUntilReleased(QDBusConnection& bus, const QString& name, const QDeadlineTimer& deadline)
{
    QDBusServiceWatcher watcher(name, bus, QDBusServiceWatcher::WatchForUnregistration);
    QEventLoop loop;
    bool released = false;
    QObject::connect(&watcher, &QDBusServiceWatcher::serviceUnregistered, &loop, [&] {
        released = true;
        loop.quit();
    });
    const QDBusReply<bool> owned = bus.interface()->isServiceRegistered(name);
    if (!owned.isValid() || !owned.value()) return true;
    QTimer expiry;
    expiry.setSingleShot(true);
    expiry.setTimerType(Qt::PreciseTimer);
    QObject::connect(&expiry, &QTimer::timeout, &loop, &QEventLoop::quit);
    expiry.start(std::chrono::milliseconds(std::max<qint64>(0, deadline.remainingTime())));
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    return released;
}

// What a start waiting on a running instance that does not listen waits for: its socket being
// made (it is starting up) or its lock file closed (it quit or died; the lock goes with the
// last descriptor). Nothing else in the folder, which may be the busy runtime folder, wakes it.
class InstanceFolderWatch {
public:
    explicit InstanceFolderWatch(const QString& socketPath)
        : m_socket(QFile::encodeName(QFileInfo(socketPath).fileName())), m_lock(m_socket + ".lock")
    {
        m_fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (m_fd >= 0 && ::inotify_add_watch(m_fd, QFile::encodeName(QFileInfo(socketPath).absolutePath()).constData(),
                                             IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ONLYDIR) < 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~InstanceFolderWatch()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    InstanceFolderWatch(const InstanceFolderWatch&) = delete;
    InstanceFolderWatch& operator=(const InstanceFolderWatch&) = delete;

    // Until one of the two changed or the deadline passed. Without inotify (the user's limit
    // of watches reached), a short pause stands in for it.
    void wait(const QDeadlineTimer& deadline)
    {
        if (m_fd < 0) {
            QThread::msleep(std::clamp<qint64>(deadline.remainingTime(), 0, 100));
            return;
        }
        while (!deadline.hasExpired()) {
            struct pollfd p {m_fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, int(std::clamp<qint64>(deadline.remainingTime(), 0, INT_MAX)));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) return;
            if (drainedOurs()) return;
        }
    }

private:
    bool drainedOurs()
    {
        bool ours = false;
        alignas(struct inotify_event) char buffer[4096];
        for (ssize_t n; (n = ::read(m_fd, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
                const QByteArray name(event->len ? event->name : "");
                if (name == m_socket || name == m_lock) ours = true;
                at += ssize_t(sizeof(struct inotify_event) + event->len);
            }
        }
        return ours;
    }

    QByteArray m_socket;
    QByteArray m_lock;
    int m_fd = -1;
};

enum class Delivery { taken, noListener, noAnswer, elsewhere };

constexpr QByteArrayView elsewhereAnswer = "elsewhere\t";
constexpr const char* elsewhereError = "com.brellowquint.veltranmoor.Error.OtherDisplay";

// What one try to hand a request over learnt besides its outcome.
struct Handover {
    QString said;     // the running instance's words when it shows its windows elsewhere
    qint64 peer = 0;  // the process that listens, once connected (as this process sees it)
};

// Connects within `connectMs` and waits up to `answerMs` for the answer. Only an answer counts as
// taken: a request written into the queue of an instance that never reads it (stopped, hung) is
// not.
Delivery deliver(const QString& path, const InstanceRequest& request, int connectMs, int answerMs, Handover* seen = nullptr)
{
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(connectMs)) {
        const auto error = socket.error();
        return error == QLocalSocket::ServerNotFoundError || error == QLocalSocket::ConnectionRefusedError
                   ? Delivery::noListener
                   : Delivery::noAnswer;
    }
    struct ucred peer {};
    socklen_t size = sizeof peer;
    if (seen && ::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0) seen->peer = peer.pid;
    socket.write(request.toLine());
    const QDeadlineTimer deadline(answerMs);
    if (!socket.waitForBytesWritten(int(std::max<qint64>(1, deadline.remainingTime())))) return Delivery::noAnswer;
    // The running instance answers once it has the whole line: "ok", or that its windows show
    // on another display than this start's, and where.
    QByteArray answer;
    while (!answer.contains('\n') && answer.size() < SingleInstance::maxRequestBytes &&
           socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
        answer += socket.readAll();
    answer += socket.readAll();
    socket.disconnectFromServer();
    if (answer.startsWith(elsewhereAnswer)) {
        if (seen) {
            const QByteArray text = answer.sliced(elsewhereAnswer.size()).split('\n').first();
            seen->said = QString::fromUtf8(text).left(1000);
        }
        return Delivery::elsewhere;
    }
    return answer.startsWith("ok\n") ? Delivery::taken : Delivery::noAnswer;
}

// Whether `pid` is stopped (by a signal or a debugger).
bool isStopped(qint64 pid)
{
    const FileSafety::StoredRead stat = FileSafety::readStoredFile(QStringLiteral("/proc/%1/stat").arg(pid), 4096);
    const qsizetype close = stat.bytes.lastIndexOf(')');
    if (!stat.ok() || close < 0 || close + 2 >= stat.bytes.size()) return false;
    const char state = stat.bytes.at(close + 2);
    return state == 'T' || state == 't';
}

}  // namespace

// What the running instance answers on the bus. Scriptable slots only: nothing else of it is
// exported.
class SingleInstanceApplication final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    using Deliver = std::function<void(const InstanceRequest&)>;
    // `place` is where this instance shows its windows; `elsewhere` what a start at another
    // place is told.
    SingleInstanceApplication(Deliver deliver, QString place, QString elsewhere)
        : m_deliver(std::move(deliver)), m_place(std::move(place)), m_elsewhere(std::move(elsewhere))
    {
    }

public Q_SLOTS:
    Q_SCRIPTABLE void Activate(const QVariantMap& platform_data) { take({}, platform_data); }
    Q_SCRIPTABLE void Open(const QStringList& uris, const QVariantMap& platform_data)
    {
        if (uris.isEmpty()) {
            take({}, platform_data);
            return;
        }
        // Checked whole first: a call with one refused address changes nothing.
        QList<InstanceRequest> requests;
        for (const QString& uri : uris) {
            const std::optional<InstanceRequest> request = InstanceRequest::fromBus(uri, platform_data);
            if (!request) return refuse();
            requests << *request;
        }
        if (!InstanceRequest::samePlace(m_place, requests.first().display)) return tellWhere();
        for (const InstanceRequest& request : requests) m_deliver(request);
    }

private:
    void take(const QString& address, const QVariantMap& platformData)
    {
        const std::optional<InstanceRequest> request = InstanceRequest::fromBus(address, platformData);
        if (!request) return refuse();
        if (!InstanceRequest::samePlace(m_place, request->display)) return tellWhere();
        m_deliver(*request);
    }
    // A window opened here would not reach whoever asked: they are told where it shows instead.
    void tellWhere() { sendErrorReply(QLatin1String(elsewhereError), m_elsewhere); }
    void refuse()
    {
        Log::line(QStringLiteral("[Veltranmoor] Ignored a malformed request from another start"));
        sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("The request is not one this application takes"));
    }

    Deliver m_deliver;
    const QString m_place;
    const QString m_elsewhere;
};

SingleInstance::SingleInstance(QString socketPath, QString busName, QObject* parent)
    : QObject(parent), m_path(std::move(socketPath)), m_busName(std::move(busName))
{
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
}

SingleInstance::~SingleInstance() { letGo(); }

void SingleInstance::letGo()
{
    if (m_application) {
        QDBusConnection::sessionBus().unregisterObject(objectPath(m_busName));
        m_busThread.quit();
        m_busThread.wait();
        delete m_application;
        m_application = nullptr;
    }
    if (m_ownsBusName) {
        QDBusConnection::sessionBus().unregisterService(m_busName);
        m_ownsBusName = false;
    }
    // The socket goes while the lock is still held, so no start removes a successor's.
    m_server.close();
    if (m_lockFd >= 0) ::close(m_lockFd);
    m_lockFd = -1;
    m_homeLock.reset();
}

QString SingleInstance::defaultSocketPath()
{
    QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (dir.isEmpty() || !isPrivateFolder(QFile::encodeName(dir))) {
        dir = Paths::cacheDir() + QStringLiteral("/run");
        // Made or made private here; one left by someone else is reported by claim(), not reused.
        FileSafety::ownFolder(dir, 0700);
    }
    const QByteArray store = QCryptographicHash::hash(QFile::encodeName(QDir::cleanPath(Paths::configDir())),
                                                      QCryptographicHash::Sha256)
                                 .toHex()
                                 .left(12);
    return dir + QStringLiteral("/veltranmoor-%1-%2.sock").arg(::getuid()).arg(QString::fromLatin1(store));
}

bool SingleInstance::forward(const QString& path, const InstanceRequest& request, int timeoutMs)
{
    return deliver(path, request, timeoutMs, timeoutMs) == Delivery::taken;
}

QString SingleInstance::unansweredText(qint64 pid)
{
    if (pid <= 0)
        return QStringLiteral("Veltranmoor is running but not answering, in a process that cannot be seen from here; end "
                              "it where it runs (or log out and in again) and start Veltranmoor again");
    // A stopped process keeps a termination signal until it is continued; a hung one ends at the
    // quit's deadline. The one command serves both.
    const QString end = QStringLiteral("end it with \"kill -TERM %1; kill -CONT %1\" and start Veltranmoor again").arg(pid);
    if (isStopped(pid))
        return QStringLiteral("Veltranmoor is running (process %1) but not answering; it is stopped: let it go on with "
                              "\"kill -CONT %1\", or %2")
            .arg(QString::number(pid), end);
    return QStringLiteral("Veltranmoor is running (process %1) but not answering; %2").arg(QString::number(pid), end);
}
QString SingleInstance::defaultBusName()
{
    const QString application = QStringLiteral("com.brellowquint.veltranmoor");
    const passwd* user = ::getpwuid(::getuid());
    const QString usual = user ? QFile::decodeName(user->pw_dir) + QStringLiteral("/.config/Veltranmoor") : QString();
    const QString store = QDir::cleanPath(Paths::configDir());
    if (!usual.isEmpty() && store == QDir::cleanPath(usual)) return application;
    const QByteArray hash =
        QCryptographicHash::hash(QFile::encodeName(store), QCryptographicHash::Sha256).toHex().left(12);
    return application + QStringLiteral(".Store_") + QString::fromLatin1(hash);
}

QString SingleInstance::defaultHomeLockPath() { return Paths::appSupportDir() + QStringLiteral("/instance.lock"); }

QString SingleInstance::objectPath(const QString& busName)
{
    return QLatin1Char('/') + QString(busName).replace(QLatin1Char('.'), QLatin1Char('/')).replace(QLatin1Char('-'), QLatin1Char('_'));
}

QString SingleInstance::elsewhereText(const QString& place, const QString& session)
{
    const QString at = InstanceRequest::describePlace(place);
    const QString where = session.isEmpty() ? at : QStringLiteral("%1 (login session %2)").arg(at, session);
    if (place == QLatin1String("none"))
        return QStringLiteral("Veltranmoor is already running for this user without a display, so it shows no windows; "
                              "quit it to use Veltranmoor here");
    return QStringLiteral("Veltranmoor is already running for this user on %1 and shows its windows there, "
                          "not on this display; quit it there to use Veltranmoor here")
        .arg(where);
}

SingleInstance::Role SingleInstance::claim(const InstanceRequest& request)
{
    m_error.clear();
    // Where this start shows its windows, which is where the instance shows them if it is the
    // one; a later start elsewhere is told this.
    m_place = request.display;
    m_elsewhere = elsewhereText(m_place, qEnvironmentVariable("XDG_SESSION_ID"));
    // Another user's folder, socket or lock at our name may be a trap: a request handed to it
    // would reach them, and a removal would act on their file.
    const QString folder = QFileInfo(m_path).absolutePath();
    for (const QString& path : {folder, m_path, m_path + QStringLiteral(".lock")}) {
        const QString foreign = foreignOwner(path);
        if (foreign.isEmpty()) continue;
        m_error = QStringLiteral("Cannot use the single-instance socket: ") + foreign;
        return Role::otherUser;
    }
    if (!m_busName.isEmpty()) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (bus.isConnected()) {
            switch (claimBusName(bus, request)) {
            case BusOutcome::forwarded: return Role::forwarded;
            case BusOutcome::unanswered: return Role::unanswered;
            case BusOutcome::elsewhere: return Role::elsewhere;
            // The owner takes the lock and the socket as well, so a start that has no bus
            // (another session's environment, a script) finds it too.
            case BusOutcome::owner:
            case BusOutcome::noBus: break;
            }
        }
    }
    const Role role = claimSocket(request);
    if ((role == Role::primary || role == Role::failed) && !m_homeLockPath.isEmpty() && !lockHome()) {
        // What this start took is let go again at once: a start on this computer meanwhile finds
        // nobody rather than a process that is leaving.
        letGo();
        return Role::homeInUse;
    }
    return role;
}

bool SingleInstance::lockHome()
{
    const QString folder = QFileInfo(m_homeLockPath).absolutePath();
    if (!QFileInfo::exists(folder)) QDir().mkpath(folder);
    m_homeLock = std::make_unique<HomeLock>(m_homeLockPath);
    const HomeLock::Outcome outcome = m_homeLock->take();
    if (outcome == HomeLock::Outcome::taken) return true;
    const qint64 pid = m_homeLock->holderPid();
    const QString host = m_homeLock->holderHost();
    const QString why = m_homeLock->error();
    m_homeLock.reset();
    if (outcome == HomeLock::Outcome::unusable) {
        // A folder this user may not write is reported where the folder is used; the lock only
        // keeps two computers apart, and its absence must not keep the application from starting.
        Log::line(QStringLiteral("[Veltranmoor] Cannot take the data folder's lock %1 (%2); instances on two computers sharing this home are not kept apart")
                      .arg(m_homeLockPath, why));
        return true;
    }
    const QString where = outcome == HomeLock::Outcome::heldHere
                              ? QStringLiteral("this computer (process %1)").arg(pid)
                              : QStringLiteral("the computer %1 (process %2)").arg(host).arg(pid);
    m_error = QStringLiteral("Veltranmoor is already running with this home's data folder on %1; a second instance would "
                             "store every save twice, so this one does not start. Quit it there; if it no longer runs "
                             "there, remove %2")
                  .arg(where, m_homeLockPath);
    return false;
}

SingleInstance::BusOutcome SingleInstance::claimBusName(QDBusConnection& bus, const InstanceRequest& request)
{
    QDBusConnectionInterface* daemon = bus.interface();
    if (!daemon) return BusOutcome::noBus;
    // The object is there before the name is: a start that finds the name finds the object.
    // It answers on a thread of its own and passes each request on to the main thread, so a
    // later start is answered at once even while this instance is still starting up or busy.
    const QString path = objectPath(m_busName);
    const auto drop = [&] {
        bus.unregisterObject(path);
        m_busThread.quit();
        m_busThread.wait();
        delete m_application;
        m_application = nullptr;
    };
    m_busThread.setObjectName(QStringLiteral("instance-requests"));
    m_busThread.start();
    m_application = new SingleInstanceApplication(
        [this](const InstanceRequest& r) {
            QMetaObject::invokeMethod(this, [this, r] { Q_EMIT requestReceived(r); }, Qt::QueuedConnection);
        },
        m_place, m_elsewhere);
    m_application->moveToThread(&m_busThread);
    if (!bus.registerObject(path, m_application, QDBusConnection::ExportScriptableSlots)) {
        Log::line(QStringLiteral("[Veltranmoor] Cannot offer %1 on the session bus; using the single-instance socket alone").arg(path));
        drop();
        return BusOutcome::noBus;
    }
    // What is sent is what the socket would carry: an address without control characters, a
    // valid token or none.
    const InstanceRequest sent = InstanceRequest::fromLine(QByteArrayView(request.toLine()).chopped(1)).value_or(InstanceRequest{});
    QVariantMap platformData;
    if (!sent.activationToken.isEmpty()) platformData.insert(QStringLiteral("activation-token"), sent.activationToken);
    if (!sent.startupId.isEmpty()) platformData.insert(QStringLiteral("desktop-startup-id"), sent.startupId);
    if (!sent.display.isEmpty()) platformData.insert(QStringLiteral("veltranmoor-display"), sent.display);

    const QDeadlineTimer deadline(m_handoverTimeout);
    for (;;) {
        // Atomic on the bus: of any number of starts asking at once, one gets the name.
        const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> owned = daemon->registerService(
            m_busName, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
        if (!owned.isValid()) {
            Log::line(QStringLiteral("[Veltranmoor] Cannot own %1 on the session bus (%2); using the single-instance socket alone")
                          .arg(m_busName, owned.error().message()));
            drop();
            return BusOutcome::noBus;
        }
        if (owned.value() == QDBusConnectionInterface::ServiceRegistered) {
            m_ownsBusName = true;
            return BusOutcome::owner;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(m_busName, path, QLatin1String(applicationInterface),
                                                           sent.address.isEmpty() ? QStringLiteral("Activate") : QStringLiteral("Open"));
        if (!sent.address.isEmpty()) call << QStringList{sent.address};
        call << platformData;
        const int waitMs = int(std::max<qint64>(1, deadline.remainingTime()));
        const QDBusMessage answer = bus.call(call, QDBus::Block, waitMs);
        if (answer.type() == QDBusMessage::ReplyMessage) {
            drop();
            return BusOutcome::forwarded;
        }
        const QString error = answer.errorName();
        if (error == QLatin1String(elsewhereError)) {
            m_error = answer.errorMessage().left(1000);
            drop();
            return BusOutcome::elsewhere;
        }
        // The owner went between the two steps (it quit, or crashed while answering), or is
        // going (its object is already gone): once the bus says the name is free, it is ours
        // to take.
        const bool ownerGoing = error == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
                                error == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner") ||
                                error == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
                                error == QLatin1String("org.freedesktop.DBus.Error.UnknownObject");
        if (ownerGoing && !deadline.hasExpired() && waitUntilReleased(bus, m_busName, deadline)) continue;
        // An owner still there at the deadline did not answer, whatever the last call said.
        if (ownerGoing || deadline.hasExpired()) {
            const QDBusReply<uint> owner = daemon->servicePid(m_busName);
            m_error = unansweredText(owner.isValid() ? qint64(owner.value()) : 0);
        } else {
            m_error = QStringLiteral("Veltranmoor is already running but refused the request (%1: %2)").arg(error, answer.errorMessage());
        }
        drop();
        return BusOutcome::unanswered;
    }
}

SingleInstance::Role SingleInstance::claimSocket(const InstanceRequest& request)
{
    const QByteArray lockPath = QFile::encodeName(m_path + QStringLiteral(".lock"));
    // Close-on-exec: a program the application starts must not keep the lock after it ends.
    m_lockFd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_lockFd < 0) {
        m_error = QStringLiteral("Cannot open the single-instance lock %1: %2")
                      .arg(QFile::decodeName(lockPath), QString::fromLocal8Bit(std::strerror(errno)));
        return Role::failed;
    }
    const QDeadlineTimer deadline(m_handoverTimeout);
    // Watched before the first try, so a change between a try and the wait is not missed.
    InstanceFolderWatch watch(m_path);
    qint64 listener = 0;
    while (::flock(m_lockFd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) {
            m_error = QStringLiteral("Cannot lock %1: %2").arg(QFile::decodeName(lockPath), QString::fromLocal8Bit(std::strerror(errno)));
            return Role::failed;
        }
        // A live instance holds the lock: its socket is its own, whether or not it accepts now
        // (it may still be starting, or its queue be full). Only the request is retried. Once
        // connected, the answer is waited for until the deadline: asking again would only queue
        // the same request twice with an instance that reads none now.
        const int connectMs = int(std::clamp<qint64>(deadline.remainingTime(), 1, 3000));
        const int answerMs = int(std::max<qint64>(1, deadline.remainingTime()));
        Handover seen;
        const QDeadlineTimer tried(100);
        const Delivery delivery = deliver(m_path, request, connectMs, answerMs, &seen);
        if (seen.peer > 0) listener = seen.peer;
        if (delivery == Delivery::taken || delivery == Delivery::elsewhere) {
            ::close(m_lockFd);
            m_lockFd = -1;
            if (delivery == Delivery::taken) return Role::forwarded;
            m_error = seen.said;
            return Role::elsewhere;
        }
        if (deadline.hasExpired()) {
            // Which process it is: the one that listens, or else the one the lock file names.
            if (listener <= 0) {
                const FileSafety::StoredRead named = FileSafety::readStoredFile(QFile::decodeName(lockPath), 64);
                if (named.ok()) listener = named.bytes.trimmed().toLongLong();
            }
            ::close(m_lockFd);
            m_lockFd = -1;
            m_error = unansweredText(listener);
            return Role::unanswered;
        }
        // Nothing listens yet (it is starting up) or any more (it is quitting), or it hung up
        // without an answer as it quit: until that changes. One whose queue stayed full for the
        // whole try is asked again at once: the try itself waited.
        if (delivery == Delivery::noListener || !tried.hasExpired()) watch.wait(delivery == Delivery::noListener ? deadline : QDeadlineTimer(100));
    }
    // Which process holds the lock, for a start that finds it not answering.
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    if (::ftruncate(m_lockFd, 0) != 0 || ::pwrite(m_lockFd, pid.constData(), size_t(pid.size()), 0) != pid.size())
        Log::line(QStringLiteral("[Veltranmoor] Cannot write this process's id into %1").arg(QFile::decodeName(lockPath)));
    // The lock is ours, so whatever is left at the path is a dead instance's.
    QLocalServer::removeServer(m_path);
    if (m_server.listen(m_path)) return Role::primary;
    m_error = QStringLiteral("Cannot listen on the single-instance socket %1: %2").arg(m_path, m_server.errorString());
    return Role::failed;
}
void SingleInstance::accept()
{
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto* silence = new QTimer(socket);
        silence->setSingleShot(true);
        connect(silence, &QTimer::timeout, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        silence->start(m_lineTimeout);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, silence] {
            // A request is one line; anything longer than a request can be is dropped.
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() >= maxRequestBytes) socket->abort();
                return;
            }
            silence->stop();
            // Cut at the limit, a line has no line feed: refused.
            const QByteArray line = socket->readLine(maxRequestBytes);
            const std::optional<InstanceRequest> request =
                line.endsWith('\n') ? InstanceRequest::fromLine(QByteArrayView(line).chopped(1)) : std::nullopt;
            // Answered either way: the other start waits to know the line arrived, and whether
            // its windows would show where it is.
            const bool here = !request || InstanceRequest::samePlace(m_place, request->display);
            socket->write(here ? QByteArray("ok\n") : elsewhereAnswer.toByteArray() + m_elsewhere.toUtf8() + '\n');
            socket->flush();
            socket->disconnectFromServer();
            if (!request) {
                Log::line(QStringLiteral("[Veltranmoor] Ignored a malformed request from another start"));
                return;
            }
            if (here) Q_EMIT requestReceived(*request);
        });
    }
}

#include "SingleInstance.moc"
