// A name server that never answers (a dead VPN, Wi-Fi without an upstream) must not freeze the
// application: while a request's host name is being looked up, and when its deadline passes or
// its caller goes in the middle of the lookup, the event loop keeps answering, and SIGTERM ends
// the real application in order with the fleet link on.
//
// Each case runs this test binary once more inside a user, network and mount namespace of its
// own, where /etc/resolv.conf names only 127.0.0.1 and a UDP socket there takes the queries and
// never replies. Where the system allows no such namespaces the cases are skipped, saying why.
#include "core/HttpTransfer.h"
#include "support/AppLaunch.h"
#include "support/PrivateSessionBus.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <csignal>
#include <cstring>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <optional>

using namespace std::chrono_literals;

namespace {

constexpr const char* kInsideVariable = "VM_TEST_SILENT_NAME_SERVER";
// Longer than any case waits: a lookup that is waited for shows as a stall of this size.
constexpr const char* kResolvConf = "nameserver 127.0.0.1\noptions timeout:30 attempts:1\n";
constexpr const char* kHost = "fleet.silent.test";

bool inside() { return qEnvironmentVariableIsSet(kInsideVariable); }

// What a run of `unshare` printed and how it ended (-1: it did not start, crashed or hung).
struct Run {
    int exitCode = -1;
    QByteArray output;
};
Run unshare(const QStringList& arguments, QProcessEnvironment env = QProcessEnvironment::systemEnvironment(),
            int ms = 120000)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("unshare"), arguments);
    if (!process.waitForStarted(10000)) return {-1, "unshare could not be started: " + process.errorString().toUtf8()};
    if (!process.waitForFinished(ms)) {
        process.kill();
        process.waitForFinished(5000);
        return {-1, "did not end within the time: " + process.readAll()};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAll()};
}

// Runs `test` of this binary in the namespaces. Empty when it passed there; otherwise why not,
// starting with "skip: " when the system does not allow the set-up.
QString runInsideSilentNetwork(const char* test)
{
    QTemporaryDir dir;
    const QString resolv = dir.filePath(QStringLiteral("resolv.conf"));
    QFile file(resolv);
    if (!file.open(QIODevice::WriteOnly) || file.write(kResolvConf) < 0) return QStringLiteral("cannot write ") + resolv;
    file.close();
    // The script binds the private resolv.conf over the system's (in this mount namespace only)
    // and then runs the command.
    const QString script = QStringLiteral("mount --bind \"$1\" /etc/resolv.conf && shift && exec \"$@\"");
    const QStringList prefix{QStringLiteral("-rnm"), QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                             script, QStringLiteral("sh"), resolv};

    const Run probe = unshare(prefix + QStringList{QStringLiteral("true")});
    if (probe.exitCode != 0)
        return QStringLiteral("skip: a user, network and mount namespace with a private resolv.conf is not allowed here (") +
               QString::fromUtf8(probe.output).trimmed() + QLatin1Char(')');

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kInsideVariable), QStringLiteral("1"));
    // The session bus outside cannot be reached from another network namespace.
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    const Run run = unshare(prefix + QStringList{QCoreApplication::applicationFilePath(),
                                                 QStringLiteral("--gtest_filter=") + QLatin1String(test)},
                            env);
    if (run.exitCode == 0 && run.output.contains("[  PASSED  ] 1 test.") && !run.output.contains("[  SKIPPED ]"))
        return {};
    return QStringLiteral("inside the namespaces (exit %1):\n").arg(run.exitCode) + QString::fromUtf8(run.output);
}

// The loopback interface of a fresh network namespace is down.
bool raiseLoopback()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP;
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ::close(fd);
    return up;
}

// A name server on 127.0.0.1:53 that takes every query and answers none.
class SilentNameServer {
public:
    SilentNameServer()
    {
        if (!raiseLoopback()) return;
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(53);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~SilentNameServer()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    bool listening() const { return m_fd >= 0; }

    // Takes the queries that arrived; how many asked for kHost so far.
    int queries()
    {
        char buffer[1500];
        ssize_t n;
        while ((n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
            if (QByteArrayView(buffer, n).contains("\x05" "fleet\x06" "silent\x04" "test")) ++m_queries;
        }
        return m_queries;
    }

private:
    int m_fd = -1;
    int m_queries = 0;
};

// The longest time between two turns of the event loop, from a 10 ms timer's ticks.
class Heartbeat {
public:
    Heartbeat()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, m_sinceLast.restart());
        });
        m_sinceLast.start();
        m_timer.start(10);
    }
    qint64 longestGapMs() const { return std::max(m_longest, m_sinceLast.elapsed()); }

private:
    QTimer m_timer;
    QElapsedTimer m_sinceLast;
    qint64 m_longest = 0;
};

#define RUN_INSIDE_SILENT_NETWORK(test)                                     \
    if (!inside()) {                                                        \
        const QString failure = runInsideSilentNetwork(test);               \
        if (failure.startsWith(QLatin1String("skip: "))) GTEST_SKIP() << failure.mid(6).toStdString(); \
        EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();            \
        return;                                                             \
    }

}  // namespace

// A request whose host is being looked up when it ends: its deadline passes, or its caller
// goes (as at a quit). The event loop never waits for the lookup.
TEST(SilentNameServer, TheEventLoopAnswersThroughoutARequestWhoseLookupNeverEnds)
{
    RUN_INSIDE_SILENT_NETWORK("SilentNameServer.TheEventLoopAnswersThroughoutARequestWhoseLookupNeverEnds");
    SilentNameServer server;
    ASSERT_TRUE(server.listening()) << "cannot listen on 127.0.0.1:53 inside the namespace";

    // libcurl's one-time set-up (TLS libraries and all) runs on the first request: done here,
    // outside the measured time, with a request that needs no name.
    {
        QObject context;
        bool warmedUp = false;
        HttpTransfer::Request refused;
        refused.url = QUrl(QStringLiteral("http://127.0.0.1:1/"));
        HttpTransfer::send(refused, &context, [&warmedUp](const HttpTransfer::Outcome&) { warmedUp = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return warmedUp; }, 30000));
    }

    // A loop that waited for the lookup would stand still until the deadline (1.5 s) or for
    // ever; a machine busy with other work can hold it for a tenth of a second by itself.
    constexpr qint64 stoodStillMs = 500;
    struct Case {
        const char* name;
        bool callerGoes;  // false: the deadline passes
    };
    for (const Case& c : {Case{"the deadline passes", false}, Case{"the caller goes", true}}) {
        SCOPED_TRACE(c.name);
        const int queriesBefore = server.queries();
        auto context = std::make_unique<QObject>();
        std::optional<HttpTransfer::Outcome> outcome;
        HttpTransfer::Request request;
        request.url = QUrl(QStringLiteral("https://%1/api/ping").arg(QLatin1String(kHost)));
        request.timeout = 1500ms;
        Heartbeat heartbeat;
        QElapsedTimer elapsed;
        elapsed.start();
        HttpTransfer::send(request, context.get(), [&outcome](const HttpTransfer::Outcome& o) { outcome = o; });
        // The lookup is under way once the query has reached the server.
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.queries() > queriesBefore; }, 10000))
            << "the name server was never asked";
        if (c.callerGoes) {
            QElapsedTimer going;
            going.start();
            context.reset();
            EXPECT_LT(going.elapsed(), stoodStillMs) << "ending the exchange waited for the lookup";
            // A turn of the loop more, for what the exchange left to run later.
            QTest::qWait(50);
            EXPECT_FALSE(outcome.has_value()) << "nothing is reported to a caller that went";
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 60000));
            EXPECT_EQ(outcome->failure, HttpTransfer::Outcome::Failure::timedOut) << outcome->transportText.toStdString();
            EXPECT_LT(elapsed.elapsed(), 1500 + 1000) << "the time-out was reported late";
            QTest::qWait(50);
        }
        EXPECT_LT(heartbeat.longestGapMs(), stoodStillMs) << "the event loop stood still";
    }
}

// The real application with the fleet link on, its first report to the fleet looking up a host
// no name server answers for: SIGTERM ends it in order within 5 s.
TEST(SilentNameServer, SigtermEndsTheApplicationWhileTheFleetHostIsLookedUp)
{
    RUN_INSIDE_SILENT_NETWORK("SilentNameServer.SigtermEndsTheApplicationWhileTheFleetHostIsLookedUp");
    SilentNameServer server;
    ASSERT_TRUE(server.listening()) << "cannot listen on 127.0.0.1:53 inside the namespace";
    // A bus of this namespace's own, so the single instance is the application's usual one.
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.isValid());

    QTemporaryDir home;
    writeAppSettings(home.path(), QStringLiteral(R"({"vraxIntegrationEnabled": true, "fleetCommsEnabled": true, "vraxEndpointURL": "https://%1"})")
                                      .arg(QLatin1String(kHost))
                                      .toUtf8());

    QProcessEnvironment env = privateAppEnvironment(home.path(), AppScreen::offscreen);
    env.remove(QString::fromLatin1(kInsideVariable));
    QProcess app;
    ASSERT_TRUE(startApp(app, env, {}, 10000));
    const auto stop = qScopeGuard([&app] {
        if (app.state() == QProcess::NotRunning) return;
        app.kill();
        app.waitForFinished(10000);
    });

    ASSERT_TRUE(QTest::qWaitFor([&] { return server.queries() > 0 || app.state() == QProcess::NotRunning; }, 60000))
        << "the fleet host was never looked up";
    ASSERT_EQ(app.state(), QProcess::Running) << app.readAll().toStdString();

    QElapsedTimer quitting;
    quitting.start();
    ::kill(app.processId(), SIGTERM);
    const bool ended = app.waitForFinished(5000);
    const QByteArray output = app.readAll();
    EXPECT_TRUE(ended) << "still running " << quitting.elapsed() << " ms after SIGTERM\n" << output.toStdString();
    if (!ended) return;
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(app.exitCode(), 0) << output.toStdString();
}
