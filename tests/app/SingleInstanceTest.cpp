// One running instance per user and settings store: a later start, in process or the real
// binary, hands its request over and leaves, through the session bus where there is one and
// the socket where there is none; a running instance that does not answer is never joined by a
// second.
#include "app/SingleInstance.h"
#include "core/Paths.h"
#include "support/PrivateSessionBus.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusReply>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QFileInfo>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

struct Requests {
    QStringList received;  // the addresses
    QStringList tokens;    // the activation tokens that came with them
    void listen(SingleInstance& instance)
    {
        QObject::connect(&instance, &SingleInstance::requestReceived, [this](const InstanceRequest& r) {
            received << r.address;
            tokens << r.activationToken;
        });
    }
    bool waitFor(qsizetype n) { return QTest::qWaitFor([&] { return received.size() >= n; }, 10000); }
};

// An instance on a socket in a folder of its own, and the requests that reach it once it claims.
struct OnSocket {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("s.sock"));
    SingleInstance instance{path};
    Requests requests;
    OnSocket() { requests.listen(instance); }
    bool claimed() { return instance.claim({}) == SingleInstance::Role::primary; }
};

}  // namespace

TEST(SingleInstanceTest, TheFirstListensAndLaterOnesHandOver)
{
    OnSocket first;
    ASSERT_TRUE(first.claimed());
    EXPECT_TRUE(first.instance.isListening());

    // The later start blocks while it hands over, so it runs on its own thread here.
    std::atomic<int> role{-1};
    std::thread later([&] {
        SingleInstance second(first.path);
        role = int(second.claim({QStringLiteral("veltranmoor://dashboard"), QStringLiteral("launch-7")}));
    });
    ASSERT_TRUE(first.requests.waitFor(1));
    later.join();
    EXPECT_EQ(role, int(SingleInstance::Role::forwarded));
    EXPECT_EQ(first.requests.received, QStringList{QStringLiteral("veltranmoor://dashboard")});
    EXPECT_EQ(first.requests.tokens, QStringList{QStringLiteral("launch-7")});
}

TEST(SingleInstanceTest, ADeadInstancesSocketIsTakenOver)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.sock"));
    QFile stale(path);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    SingleInstance instance(path);
    EXPECT_EQ(instance.claim({}), SingleInstance::Role::primary);
    EXPECT_TRUE(instance.isListening());
}

TEST(SingleInstanceTest, OverlongOrMalformedRequestsAreDropped)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.sock"));
    SingleInstance instance(path);
    Requests requests;
    requests.listen(instance);
    ASSERT_EQ(instance.claim({}), SingleInstance::Role::primary);

    QLocalSocket flood;
    flood.connectToServer(path);
    ASSERT_TRUE(flood.waitForConnected(3000));
    flood.write(QByteArray(SingleInstance::maxRequestBytes + 10, 'a'));
    flood.flush();
    EXPECT_TRUE(QTest::qWaitFor([&] { return flood.state() == QLocalSocket::UnconnectedState; }, 5000))
        << "the server hangs up";

    // A line the request format refuses is answered and dropped.
    QLocalSocket hostile;
    hostile.connectToServer(path);
    ASSERT_TRUE(hostile.waitForConnected(3000));
    hostile.write("veltranmoor://dashboard\tactivation-token=x\x1b]0;owned\x07\n");
    EXPECT_TRUE(QTest::qWaitFor([&] { return hostile.state() == QLocalSocket::UnconnectedState; }, 5000));

    QLocalSocket fine;
    fine.connectToServer(path);
    ASSERT_TRUE(fine.waitForConnected(3000));
    fine.write("veltranmoor://dashboard\n");
    ASSERT_TRUE(requests.waitFor(1));
    EXPECT_EQ(requests.received, QStringList{QStringLiteral("veltranmoor://dashboard")});
    EXPECT_EQ(requests.tokens, QStringList{QString()});
}

TEST(SingleInstanceTest, ClientsThatSendNoLineInTimeAreDropped)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.sock"));
    SingleInstance instance(path);
    instance.setLineTimeout(std::chrono::milliseconds(1500));
    Requests requests;
    requests.listen(instance);
    ASSERT_EQ(instance.claim({}), SingleInstance::Role::primary);
    auto openDescriptors = [] { return QDir(QStringLiteral("/proc/self/fd")).count(); };
    const auto before = openDescriptors();

    // Silent clients, and one that starts a line and never ends it.
    std::vector<std::unique_ptr<QLocalSocket>> silent;
    int connected = 0;
    for (int i = 0; i < 200; ++i) {
        silent.push_back(std::make_unique<QLocalSocket>());
        QObject::connect(silent.back().get(), &QLocalSocket::connected, [&connected] { ++connected; });
        silent.back()->connectToServer(path);
        QCoreApplication::processEvents();  // the server takes them as they come
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return connected == 200; }, 5000)) << connected;
    silent.back()->write("veltranmoor://dash");
    silent.back()->flush();
    // One that takes its time but ends its line within the limit is served.
    QLocalSocket slow;
    slow.connectToServer(path);
    ASSERT_TRUE(slow.waitForConnected(3000));
    QTest::qWait(200);
    slow.write("veltranmoor://dashboard\n");
    ASSERT_TRUE(requests.waitFor(1));
    EXPECT_TRUE(QTest::qWaitFor([&] { return slow.bytesAvailable() > 0 || slow.waitForReadyRead(10); }, 3000));
    EXPECT_EQ(slow.readAll(), "ok\n");

    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return std::all_of(silent.begin(), silent.end(),
                               [](const auto& c) { return c->state() == QLocalSocket::UnconnectedState; });
        },
        10000));
    EXPECT_EQ(requests.received, QStringList{QStringLiteral("veltranmoor://dashboard")});
    silent.clear();
    slow.abort();
    QTest::qWait(50);
    EXPECT_LE(openDescriptors(), before + 2) << "the server keeps no descriptor of a dropped client";
}

namespace {

// Starts the real binary as launchers start it, one after another: with its argument, and the
// activation token the launcher gave it (one that would break the line is left behind, the
// request still goes). Each exits 0 without starting up, and `requests` gets all four, in order.
void expectLaterStartsHandOver(Requests& requests)
{
    struct Start {
        QStringList arguments;
        const char* token;  // null: the variable is unset
    };
    const QList<Start> starts{
        {{QStringLiteral("veltranmoor://dashboard")}, "launcher-token-7f3a"},
        {{}, nullptr},
        {{}, "token-of-a-plain-start"},
        {{QStringLiteral("veltranmoor://dashboard")}, "evil\ntoken"},
    };
    const qsizetype before = requests.received.size();
    for (const Start& start : starts) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("XDG_ACTIVATION_TOKEN"));
        if (start.token) env.insert(QStringLiteral("XDG_ACTIVATION_TOKEN"), QString::fromLatin1(start.token));
        QProcess later;
        later.setProcessEnvironment(env);
        later.start(QStringLiteral(VELTRANMOOR_BINARY), start.arguments);
        ASSERT_TRUE(later.waitForStarted(10000));
        // The event loop must run meanwhile: it is what answers the later start.
        ASSERT_TRUE(QTest::qWaitFor([&] { return later.state() == QProcess::NotRunning; }, 60000)) << "it kept running";
        EXPECT_EQ(later.exitStatus(), QProcess::NormalExit);
        const QByteArray said = later.readAllStandardError();
        EXPECT_EQ(later.exitCode(), 0) << said.toStdString();
        EXPECT_FALSE(said.contains("AppDelegate hook fired")) << "it started up";
    }
    ASSERT_TRUE(requests.waitFor(before + starts.size()));
    const QString dashboard = QStringLiteral("veltranmoor://dashboard");
    EXPECT_EQ(requests.received.mid(before), (QStringList{dashboard, QString(), QString(), dashboard}));
    EXPECT_EQ(requests.tokens.mid(before), (QStringList{QStringLiteral("launcher-token-7f3a"), QString(),
                                                        QStringLiteral("token-of-a-plain-start"), QString()}));
}

}  // namespace

TEST(SingleInstanceTest, ASecondStartOfTheApplicationHandsOverAndExitsZero)
{
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    // This test process plays the running instance, on the path the binary computes for the
    // same user and settings store.
    SingleInstance running;
    Requests requests;
    requests.listen(running);
    ASSERT_EQ(running.claim({}), SingleInstance::Role::primary);

    ASSERT_NO_FATAL_FAILURE(expectLaterStartsHandOver(requests));
}

TEST(SingleInstanceTest, WithoutARuntimeFolderTheSocketLivesInAPrivateFolderOfOurOwn)
{
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    QTemporaryDir shared;
    QFile::setPermissions(shared.path(), QFileDevice::Permissions(0x7777));  // like /tmp, without the sticky bit
    for (const QByteArray& runtime : {QByteArray(), QFile::encodeName(shared.path()), QByteArray("/nonexistent")}) {
        SCOPED_TRACE(runtime.toStdString());
        if (runtime.isEmpty()) {
            qunsetenv("XDG_RUNTIME_DIR");
        } else {
            qputenv("XDG_RUNTIME_DIR", runtime);
        }
        const QString path = SingleInstance::defaultSocketPath();
        EXPECT_EQ(QFileInfo(path).absolutePath(), Paths::cacheDir() + QStringLiteral("/run"));
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        EXPECT_EQ(st.st_uid, ::getuid());
        SingleInstance instance(path);
        EXPECT_EQ(instance.claim({}), SingleInstance::Role::primary) << instance.error().toStdString();
    }
    qputenv("XDG_RUNTIME_DIR", saved);
}

TEST(SingleInstanceTest, ANameHeldByAnotherUserIsAnErrorThatSaysSo)
{
    ASSERT_EQ(::getuid(), 0u) << "the tests run as root, so they can give a file away";
    constexpr uid_t other = 65534;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.sock"));
    // Another user listens at our name first (root can still connect, which is the danger).
    SingleInstance squatter(path);
    Requests squatted;
    squatted.listen(squatter);
    ASSERT_EQ(squatter.claim({}), SingleInstance::Role::primary);
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), other, other), 0);

    SingleInstance ours(path);
    EXPECT_EQ(ours.claim({QStringLiteral("veltranmoor://dashboard")}), SingleInstance::Role::otherUser);
    EXPECT_TRUE(ours.error().startsWith(QStringLiteral("Cannot use the single-instance socket: ") + path +
                                        QStringLiteral(" belongs to another user, ")))
        << ours.error().toStdString();
    EXPECT_TRUE(ours.error().contains(QStringLiteral("uid 65534"))) << ours.error().toStdString();
    EXPECT_FALSE(ours.isListening());
    QTest::qWait(200);
    EXPECT_TRUE(squatted.received.isEmpty()) << "the request went to the other user";
    EXPECT_TRUE(QFileInfo::exists(path)) << "their socket is not ours to remove";

    // The same for a folder that is someone else's.
    QTemporaryDir theirs;
    ASSERT_EQ(::chown(QFile::encodeName(theirs.path()).constData(), other, other), 0);
    SingleInstance inTheirFolder(theirs.filePath(QStringLiteral("s.sock")));
    EXPECT_EQ(inTheirFolder.claim({}), SingleInstance::Role::otherUser);
    EXPECT_TRUE(inTheirFolder.error().contains(theirs.path() + QStringLiteral(" belongs to another user")))
        << inTheirFolder.error().toStdString();

    // The application says so and exits with a failure, not silently.
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    SingleInstance running;
    ASSERT_EQ(running.claim({}), SingleInstance::Role::primary);
    ASSERT_EQ(::chown(QFile::encodeName(running.socketPath()).constData(), other, other), 0);
    QProcess app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    app.setProcessEnvironment(env);
    app.start(QStringLiteral(VELTRANMOOR_BINARY), {});
    ASSERT_TRUE(app.waitForStarted(10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(app.exitCode(), 1);
    EXPECT_TRUE(app.readAllStandardError().contains("belongs to another user"));
}

namespace {

// Connections left pending on a listening socket, up to the point where its accept queue is
// full and the next connect() is refused for now (EAGAIN).
struct QueueFiller {
    std::vector<int> fds;
    bool full = false;
    explicit QueueFiller(const QString& path)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray native = QFile::encodeName(path);
        std::memcpy(address.sun_path, native.constData(), std::min<size_t>(native.size(), sizeof address.sun_path - 1));
        for (int i = 0; i < 10000 && !full; ++i) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                fds.push_back(fd);
                continue;
            }
            full = errno == EAGAIN;
            ::close(fd);
            if (!full) break;
        }
    }
    ~QueueFiller() { release(); }
    void release()
    {
        for (const int fd : fds) ::close(fd);
        fds.clear();
    }
};

ino_t inodeOf(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

}  // namespace

// Without a session bus: a start that finds the running instance not reading its socket (its
// accept queue full from a flood of connections, or its request queued where nobody takes it: a
// stalled instance) waits a bounded time and gives up, saying which process does not answer; it
// never counts a request nobody took as handed over, never removes the live socket and never
// listens itself.
TEST(SingleInstanceTest, AnInstanceThatDoesNotReadItsSocketNeverLetsASecondInstanceIn)
{
    for (const bool flooded : {true, false}) {
        SCOPED_TRACE(flooded ? "its accept queue full" : "its request queued, never read");
        OnSocket first;
        ASSERT_TRUE(first.claimed());
        const ino_t socket = inodeOf(first.path);

        // The event loop does not run meanwhile, so nothing is taken off the queue.
        std::optional<QueueFiller> filler;
        if (flooded) {
            filler.emplace(first.path);
            ASSERT_TRUE(filler->full) << "the accept queue never filled (" << filler->fds.size() << " connections)";
        }
        SingleInstance second(first.path);
        second.setHandoverTimeout(std::chrono::milliseconds(1500));
        EXPECT_EQ(second.claim({QStringLiteral("veltranmoor://dashboard")}), SingleInstance::Role::unanswered)
            << second.error().toStdString();
        EXPECT_EQ(second.error(), SingleInstance::unansweredText(::getpid()));
        EXPECT_TRUE(second.error().startsWith(QStringLiteral("Veltranmoor is running (process %1) but not answering; ").arg(::getpid())))
            << second.error().toStdString();
        EXPECT_FALSE(second.isListening());
        EXPECT_EQ(inodeOf(first.path), socket) << "the running instance's socket was replaced";
        EXPECT_TRUE(first.instance.isListening());

        // Once the queue drains, a later start reaches the running instance again.
        if (filler) filler->release();
        const qsizetype before = first.requests.received.size();
        std::atomic<int> role{-1};
        std::thread later([&] {
            SingleInstance third(first.path);
            role = int(third.claim({QStringLiteral("veltranmoor://dashboard"), QStringLiteral("after-the-flood")}));
        });
        const bool received = QTest::qWaitFor([&] { return first.requests.tokens.contains(QStringLiteral("after-the-flood")); }, 10000);
        later.join();
        ASSERT_TRUE(received);
        EXPECT_EQ(role, int(SingleInstance::Role::forwarded));
        // The start that gave up asked once: its request, left in the queue, arrives once at most.
        QTest::qWait(200);
        EXPECT_LE(first.requests.received.size() - before, flooded ? 1 : 2);
    }
}

namespace {

// Whether the thread `tid` of this process sleeps in a wait for files or time.
bool isWaiting(pid_t tid)
{
    QFile wchan(QStringLiteral("/proc/self/task/%1/wchan").arg(tid));
    if (!wchan.open(QIODevice::ReadOnly)) return false;
    const QByteArray where = wchan.readAll();
    return where.contains("poll") || where.contains("sleep");
}

}  // namespace

// A later start that finds the lock held and nobody listening (the running instance is still
// starting up, or already quitting) goes on as soon as that changes, long before its own wait
// runs out: it hands over once the socket is made, and runs as the instance once the lock is
// closed.
TEST(SingleInstanceTest, AStartWaitingOnALockedInstanceGoesOnWhenItsSocketAppearsOrItsLockCloses)
{
    const InstanceRequest request{QStringLiteral("veltranmoor://dashboard"), QStringLiteral("token-9")};
    for (const bool listens : {true, false}) {
        SCOPED_TRACE(listens ? "the running instance starts listening" : "the running instance quits");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("s.sock"));
        const QByteArray lockPath = QFile::encodeName(path + QStringLiteral(".lock"));
        // The running instance, by hand: the lock taken, no socket yet.
        int lock = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(lock, 0);
        ASSERT_EQ(::flock(lock, LOCK_EX), 0);

        std::atomic<int> role{-1};
        std::atomic<pid_t> thread{0};
        std::thread later([&] {
            thread = ::gettid();
            SingleInstance second(path);
            second.setHandoverTimeout(std::chrono::seconds(90));
            role = int(second.claim(request));
        });
        // Until it waits: what happens next must wake it, not meet its first try.
        EXPECT_TRUE(QTest::qWaitFor([&] { return thread != 0 && isWaiting(thread); }, 30000)) << "the later start never waited";

        if (listens) {
            const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            struct sockaddr_un address {};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, lockPath.chopped(5).constData(), sizeof address.sun_path - 1);
            EXPECT_EQ(::bind(server, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
            EXPECT_EQ(::listen(server, 4), 0);
            struct pollfd came {server, POLLIN, 0};
            EXPECT_EQ(::poll(&came, 1, 30000), 1) << "the later start did not come once the socket was there";
            if (came.revents & POLLIN) {
                const int client = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
                QByteArray line;
                char c;
                while (!line.endsWith('\n') && ::read(client, &c, 1) == 1) line.append(c);
                EXPECT_EQ(line, request.toLine());
                (void)!::write(client, "ok\n", 3);
                ::close(client);
            }
            later.join();
            ::close(server);
            EXPECT_EQ(role, int(SingleInstance::Role::forwarded));
        } else {
            ::close(lock);
            lock = -1;
            // Its wait is 90 s; the lock's closing is what it waits for.
            EXPECT_TRUE(QTest::qWaitFor([&] { return role != -1; }, 30000)) << "the later start did not go on once the lock was closed";
            later.join();
            EXPECT_EQ(role, int(SingleInstance::Role::primary));
        }
        if (lock >= 0) ::close(lock);
    }
}

namespace {

// The object of an instance that is quitting: a call finds it gone.
class GoneObject : public QDBusVirtualObject {
public:
    std::atomic<bool> called{false};
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"),
                                                 QStringLiteral("No such object")));
        called = true;
        return true;
    }
    QString introspect(const QString&) const override { return {}; }
};

}  // namespace

// A start that reaches the running instance while it quits (its object already gone, its bus
// name not yet) waits for the bus to free the name and runs as the instance, rather than
// exiting with a refusal and leaving the user with none.
TEST(SingleInstanceTest, AStartThatMeetsAQuittingInstanceOnTheBusTakesOverOnceTheNameIsFree)
{
    PrivateSessionBus privateBus;
    ASSERT_TRUE(privateBus.isValid());
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    const QString name = SingleInstance::defaultBusName();
    QDBusConnection quitting = QDBusConnection::connectToBus(QString::fromUtf8(privateBus.address()), QStringLiteral("quitting"));
    ASSERT_TRUE(quitting.isConnected());
    GoneObject gone;
    ASSERT_TRUE(quitting.registerVirtualObject(SingleInstance::objectPath(name), &gone));
    ASSERT_EQ(quitting.interface()->registerService(name).value(), QDBusConnectionInterface::ServiceRegistered);

    QTemporaryDir elsewhere;
    std::atomic<int> role{-1};
    std::atomic<bool> owns{false};
    QString error;
    std::thread later([&] {
        SingleInstance second(elsewhere.filePath(QStringLiteral("s.sock")), name);
        second.setHandoverTimeout(std::chrono::seconds(90));
        const SingleInstance::Role r = second.claim({QStringLiteral("veltranmoor://dashboard"), {}});
        owns = second.ownsBusName();
        error = second.error();
        role = int(r);
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return gone.called || role != -1; }, 30000)) << "the later start never called";
    // The instance ends: the bus frees its name.
    quitting.unregisterObject(SingleInstance::objectPath(name));
    EXPECT_TRUE(quitting.interface()->unregisterService(name).value());
    EXPECT_TRUE(QTest::qWaitFor([&] { return role != -1; }, 30000)) << "the later start did not go on once the name was free";
    later.join();
    EXPECT_EQ(role, int(SingleInstance::Role::primary)) << error.toStdString();
    EXPECT_TRUE(owns);
    QDBusConnection::disconnectFromBus(QStringLiteral("quitting"));
}

// The running instance on the session bus: the real binary, started as a launcher starts it,
// hands its address and activation token over through org.freedesktop.Application and exits
// 0; a call with a request the line would refuse changes nothing.
TEST(SingleInstanceTest, ALaterStartHandsItsRequestOverOnTheSessionBus)
{
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.isValid());
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    // The running instance owns the bus name and listens on a socket the later starts do not
    // look at, so only the bus can bring their requests here (a start that found no one would
    // take its own socket and keep running).
    QTemporaryDir elsewhere;
    const QString name = SingleInstance::defaultBusName();
    SingleInstance running(elsewhere.filePath(QStringLiteral("s.sock")), name);
    Requests requests;
    requests.listen(running);
    ASSERT_EQ(running.claim({}), SingleInstance::Role::primary) << running.error().toStdString();
    ASSERT_TRUE(running.ownsBusName());

    ASSERT_NO_FATAL_FAILURE(expectLaterStartsHandOver(requests));
    const qsizetype handedOver = requests.received.size();
    const QString dashboard = QStringLiteral("veltranmoor://dashboard");

    // Calls another program could make: each refused whole, with an error.
    QDBusConnection caller = QDBusConnection::connectToBus(QString::fromUtf8(bus.address()), QStringLiteral("caller"));
    ASSERT_TRUE(caller.isConnected());
    const auto call = [&](const QString& method, const QVariantList& arguments) {
        QDBusMessage message = QDBusMessage::createMethodCall(name, SingleInstance::objectPath(name),
                                                              QStringLiteral("org.freedesktop.Application"), method);
        message.setArguments(arguments);
        QDBusPendingCall pending = caller.asyncCall(message, 10000);
        EXPECT_TRUE(QTest::qWaitFor([&] { return pending.isFinished(); }, 15000));
        return pending.reply();
    };
    const struct {
        const char* name;
        QString method;
        QVariantList arguments;
    } refused[] = {
        {"a token with a line break", QStringLiteral("Activate"),
         {QVariantMap{{QStringLiteral("activation-token"), QStringLiteral("evil\ntoken")}}}},
        {"a token that is not a string", QStringLiteral("Activate"),
         {QVariantMap{{QStringLiteral("activation-token"), 42}}}},
        {"an address with a control character", QStringLiteral("Open"),
         {QStringList{QStringLiteral("veltranmoor://dashboard\x1b]0;owned\x07")}, QVariantMap{}}},
        {"an address that smuggles a token", QStringLiteral("Open"),
         {QStringList{QStringLiteral("veltranmoor://dashboard\tactivation-token=smuggled")}, QVariantMap{}}},
        {"one refused address among good ones", QStringLiteral("Open"),
         {QStringList{dashboard, QStringLiteral("x\ny")}, QVariantMap{}}},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        const QDBusMessage reply = call(c.method, c.arguments);
        EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
        EXPECT_EQ(reply.errorName(), QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
    }
    // And one that is fine, after them: only it arrives.
    const QDBusMessage fine =
        call(QStringLiteral("Open"), {QStringList{dashboard}, QVariantMap{{QStringLiteral("activation-token"), QStringLiteral("t-1")}}});
    EXPECT_EQ(fine.type(), QDBusMessage::ReplyMessage) << fine.errorMessage().toStdString();
    ASSERT_TRUE(requests.waitFor(handedOver + 1));
    EXPECT_EQ(requests.received.mid(handedOver), QStringList{dashboard});
    EXPECT_EQ(requests.tokens.mid(handedOver), QStringList{QStringLiteral("t-1")});
}

namespace {

// Starts of the real application with the test's own home, headless, on the session bus the
// test gives (or none).
class AppStarts {
public:
    explicit AppStarts(const QByteArray& busAddress)
    {
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.remove(QStringLiteral("DISPLAY"));
        m_env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        m_env.remove(QStringLiteral("XDG_ACTIVATION_TOKEN"));
        m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        if (busAddress.isEmpty()) {
            m_env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        } else {
            m_env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(busAddress));
        }
    }
    ~AppStarts()
    {
        for (auto& process : m_processes) {
            if (process->state() == QProcess::NotRunning) continue;
            ::kill(pid_t(process->processId()), SIGCONT);
            process->kill();
            process->waitForFinished(10000);
        }
    }

    QProcess& start(const QStringList& arguments = {})
    {
        m_processes.push_back(std::make_unique<QProcess>());
        QProcess& process = *m_processes.back();
        process.setProcessEnvironment(m_env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        // Each start in a process group of its own, whose parent (this test) is outside it: a
        // group without such a parent is orphaned, and the kernel hangs up on (SIGHUP, SIGCONT)
        // a stopped member of it whenever another member ends, which would end a stopped
        // instance as the tests' other starts come and go.
        process.setChildProcessModifier([] { ::setpgid(0, 0); });
        process.start(QStringLiteral(VELTRANMOOR_BINARY), arguments);
        return process;
    }
    // Until `process` says it started up (or ended).
    static bool startedUp(QProcess& process, QByteArray& output)
    {
        (void)QTest::qWaitFor(
            [&] {
                output += process.readAll();
                return output.contains("AppDelegate hook fired") || process.state() == QProcess::NotRunning;
            },
            60000);
        return output.contains("AppDelegate hook fired");
    }
    static bool ended(QProcess& process, int ms = 60000)
    {
        return QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, ms);
    }

private:
    QProcessEnvironment m_env;
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

// The pid of the process that owns `name` on `bus`; 0 when none does.
uint ownerPid(QDBusConnection& bus, const QString& name)
{
    const QDBusReply<uint> pid = bus.interface()->servicePid(name);
    return pid.isValid() ? pid.value() : 0;
}

}  // namespace

// Twenty starts at the same moment on one session bus: one runs, and the other nineteen hand
// over to it and exit 0 without starting up.
TEST(SingleInstanceTest, TwentyStartsAtOnceGiveOneInstance)
{
    PrivateSessionBus privateBus;
    ASSERT_TRUE(privateBus.isValid());
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected());

    AppStarts apps(privateBus.address());
    std::vector<QProcess*> starts;
    for (int i = 0; i < 20; ++i) starts.push_back(&apps.start());
    for (QProcess* process : starts) ASSERT_TRUE(process->waitForStarted(10000));

    // Nineteen end; one is left running.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return std::count_if(starts.begin(), starts.end(), [](QProcess* p) { return p->state() == QProcess::NotRunning; }) >= 19; },
        120000));
    QTest::qWait(200);
    std::vector<QProcess*> running;
    for (QProcess* process : starts) {
        if (process->state() != QProcess::NotRunning) {
            running.push_back(process);
            continue;
        }
        const QByteArray output = process->readAll();
        EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process->exitCode(), 0) << output.toStdString();
        EXPECT_FALSE(output.contains("AppDelegate hook fired")) << "a second instance started up:\n" << output.toStdString();
    }
    ASSERT_EQ(running.size(), 1u);
    QByteArray output;
    EXPECT_TRUE(AppStarts::startedUp(*running.front(), output)) << output.toStdString();
    EXPECT_EQ(ownerPid(bus, SingleInstance::defaultBusName()), uint(running.front()->processId()));

    ::kill(pid_t(running.front()->processId()), SIGTERM);
    ASSERT_TRUE(AppStarts::ended(*running.front()));
    EXPECT_EQ(running.front()->exitCode(), 0);
}

namespace {

// The state letter of process `pid` ('T' when stopped); '?' when it cannot be read.
char stateOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    const QByteArray line = stat.open(QIODevice::ReadOnly) ? stat.readAll() : QByteArray();
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && close + 2 < line.size() ? line.at(close + 2) : '?';
}

// Stops `pid` and waits until every thread has taken the stop.
bool stop(qint64 pid)
{
    return ::kill(pid_t(pid), SIGSTOP) == 0 && QTest::qWaitFor([&] { return stateOf(pid) == 'T'; }, 10000);
}

enum class Way { bus, socket, floodedSocket };

// A start while the running instance is stopped (SIGSTOP): it waits a bounded time, says which
// process does not answer and how to end it, and exits with a failure; it never runs as a second
// instance and never exits 0 as if handed over. With the instance continued, a start hands over
// again; and the command the start gave ends a stopped instance in order. Over the session bus,
// or over the socket where there is no bus (with its accept queue free, or full as well).
void startWhileTheRunningOneIsStopped(Way way)
{
    const bool withBus = way == Way::bus;
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    PrivateSessionBus privateBus;
    ASSERT_TRUE(privateBus.isValid());
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected());
    const QString name = SingleInstance::defaultBusName();

    AppStarts apps(withBus ? privateBus.address() : QByteArray());
    QProcess& first = apps.start();
    QByteArray output;
    ASSERT_TRUE(AppStarts::startedUp(first, output)) << output.toStdString();
    const qint64 pid = first.processId();
    if (withBus) {
        EXPECT_EQ(ownerPid(bus, name), uint(pid));
    } else {
        EXPECT_EQ(ownerPid(bus, name), 0u) << "an instance without a bus owns the name";
    }
    const QString socket = SingleInstance::defaultSocketPath();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(socket); }, 10000));
    const ino_t inode = inodeOf(socket);

    ASSERT_TRUE(stop(pid)) << "state " << stateOf(pid);
    std::optional<QueueFiller> filler;
    if (way == Way::floodedSocket) {
        filler.emplace(socket);
        ASSERT_TRUE(filler->full);
    }
    QProcess& second = apps.start({QStringLiteral("veltranmoor://dashboard")});
    QByteArray said;
    // It ends, or shows itself a second instance by starting up.
    EXPECT_TRUE(AppStarts::startedUp(second, said) || second.state() == QProcess::NotRunning) << "the start waited for ever";
    said += second.readAll();
    EXPECT_FALSE(said.contains("AppDelegate hook fired")) << "a second instance started up:\n" << said.toStdString();
    EXPECT_EQ(second.state(), QProcess::NotRunning);
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    // What the stopped instance said, and its state, if the start was taken.
    EXPECT_EQ(second.exitCode(), 1) << said.toStdString() << "\nthe first instance (state " << stateOf(pid) << ") said:\n"
                                     << (output + first.readAll()).toStdString();
    const QByteArray remedy = QStringLiteral("kill -TERM %1; kill -CONT %1").arg(pid).toUtf8();
    const QByteArray line = "[Veltranmoor] Veltranmoor is running (process " + QByteArray::number(pid) +
                            ") but not answering; it is stopped: let it go on with \"kill -CONT " + QByteArray::number(pid) +
                            "\", or end it with \"" + remedy + "\" and start Veltranmoor again\n";
    EXPECT_EQ(said.count(line), 1) << said.toStdString();
    EXPECT_EQ(inodeOf(socket), inode) << "the stopped instance's socket was replaced";
    if (withBus) {
        EXPECT_EQ(ownerPid(bus, name), uint(pid));
    }

    if (filler) filler->release();
    ASSERT_EQ(::kill(pid_t(pid), SIGCONT), 0);
    QProcess& third = apps.start({QStringLiteral("veltranmoor://dashboard")});
    ASSERT_TRUE(AppStarts::ended(third));
    const QByteArray thirdSaid = third.readAll();
    EXPECT_EQ(third.exitCode(), 0) << thirdSaid.toStdString();
    EXPECT_FALSE(thirdSaid.contains("AppDelegate hook fired"));
    EXPECT_EQ(first.state(), QProcess::Running);

    // Stopped once more, it is ended by the command it was given, in order.
    ASSERT_TRUE(stop(pid)) << "state " << stateOf(pid);
    QProcess shell;
    shell.start(QStringLiteral("sh"), {QStringLiteral("-c"), QString::fromUtf8(remedy)});
    ASSERT_TRUE(shell.waitForFinished(10000));
    EXPECT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
    ASSERT_TRUE(AppStarts::ended(first));
    output += first.readAll();
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[Veltranmoor] Quitting: received SIGTERM")) << output.toStdString();
}

}  // namespace

TEST(SingleInstanceTest, AStartWhileTheRunningOneIsStoppedNeverRunsASecondOnTheBus)
{
    startWhileTheRunningOneIsStopped(Way::bus);
}

TEST(SingleInstanceTest, AStartWhileTheRunningOneIsStoppedNeverRunsASecondWithoutABus)
{
    startWhileTheRunningOneIsStopped(Way::socket);
}

TEST(SingleInstanceTest, AStartWhileTheRunningOneIsStoppedNeverRunsASecondWithoutABusOrRoomInItsQueue)
{
    startWhileTheRunningOneIsStopped(Way::floodedSocket);
}

// A start whose windows would show on another display than the running instance's is told, in
// one line, where they show instead, and its request is not taken (a window opened for it would
// be on a screen its user does not see); a start on that display, or in that session, hands over
// as ever. Over the socket, by starts in process.
TEST(SingleInstanceTest, AStartOnAnotherDisplayIsToldWhereTheRunningOneShowsItsWindows)
{
    qputenv("XDG_SESSION_ID", "7");
    OnSocket running;
    InstanceRequest own;
    own.display = QStringLiteral("x11/:5,wayland//r/wayland-0");
    ASSERT_EQ(running.instance.claim(own), SingleInstance::Role::primary);

    const struct {
        const char* name;
        QString display;
        bool taken;
    } starts[] = {
        {"another X display", QStringLiteral("x11/:6"), false},
        {"another Wayland session", QStringLiteral("x11/:1,wayland//r/wayland-1"), false},
        {"without a display", QStringLiteral("none"), false},
        {"the same X display", QStringLiteral("x11/:5"), true},
        {"the same session's Wayland display", QStringLiteral("wayland//r/wayland-0"), true},
    };
    int taken = 0;
    for (const auto& start : starts) {
        SCOPED_TRACE(start.name);
        std::atomic<int> role{-1};
        QString error;
        std::thread later([&] {
            SingleInstance second(running.path);
            InstanceRequest request{QStringLiteral("veltranmoor://dashboard"), {}, {}, start.display};
            const SingleInstance::Role r = second.claim(request);
            error = second.error();
            role = int(r);
        });
        // The running instance answers on this thread's event loop.
        const bool ended = QTest::qWaitFor([&] { return role.load() >= 0; }, 30000);
        later.join();
        ASSERT_TRUE(ended);
        if (start.taken) {
            EXPECT_EQ(role.load(), int(SingleInstance::Role::forwarded)) << error.toStdString();
            ++taken;
            EXPECT_TRUE(running.requests.waitFor(taken));
        } else {
            EXPECT_EQ(role.load(), int(SingleInstance::Role::elsewhere)) << error.toStdString();
            EXPECT_TRUE(error.contains(QStringLiteral("on X display :5 and Wayland display wayland-0 (login session 7)")))
                << error.toStdString();
            EXPECT_FALSE(error.contains(QLatin1Char('\n')));
        }
    }
    // Whatever was still on its way has arrived: only the starts of the same place got through.
    QTest::qWait(100);
    EXPECT_EQ(running.requests.received.size(), taken);
}

// The real binary started without a display while the instance shows its windows on an X
// display: it says where they are in one line, opens nothing and exits with a failure, whether
// it asks on the session bus or, without one, on the socket.
TEST(SingleInstanceTest, AStartOfTheApplicationElsewhereSaysWhereAndFails)
{
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.isValid());
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    qputenv("XDG_SESSION_ID", "c2");
    SingleInstance running(SingleInstance::defaultSocketPath(), SingleInstance::defaultBusName());
    Requests requests;
    requests.listen(running);
    InstanceRequest own;
    own.display = QStringLiteral("x11/:5");
    ASSERT_EQ(running.claim(own), SingleInstance::Role::primary) << running.error().toStdString();
    ASSERT_TRUE(running.ownsBusName());

    for (const bool onBus : {true, false}) {
        SCOPED_TRACE(onBus ? "on the session bus" : "on the socket");
        AppStarts apps(onBus ? bus.address() : QByteArray());
        QProcess& later = apps.start({QStringLiteral("veltranmoor://dashboard")});
        ASSERT_TRUE(later.waitForStarted(10000));
        ASSERT_TRUE(AppStarts::ended(later)) << "it kept running";
        const QByteArray output = later.readAll();
        EXPECT_EQ(later.exitStatus(), QProcess::NormalExit);
        EXPECT_NE(later.exitCode(), 0) << output.toStdString();
        EXPECT_EQ(output.count("[Veltranmoor] Veltranmoor is already running for this user on X display :5 (login session c2)"), 1)
            << output.toStdString();
        EXPECT_FALSE(output.contains("AppDelegate hook fired")) << "it started up";
    }
    QTest::qWait(100);
    EXPECT_TRUE(requests.received.isEmpty()) << requests.received.join(QLatin1Char(' ')).toStdString();
}
