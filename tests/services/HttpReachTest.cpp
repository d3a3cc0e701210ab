// How a request reaches its server and what it carries there: a host whose first address never
// answers is reached on its next one well inside the budget, the request holds only the headers
// named, and the time-out and the rule for credentials hold across redirects.
#include "assistant/ScriptedServer.h"
#include "core/HttpTransfer.h"
#include "services/HttpExchange.h"
#include "services/LoopbackTls.h"
#include "services/UpdateChecker.h"
#include "services/WirePeers.h"
#include "support/ManualClock.h"
#include "platform/linux/LinuxProgramLauncher.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <memory>
#include <set>

using namespace std::chrono_literals;

namespace {

HttpOutcome send(HttpExchange::Request request)
{
    QObject context;
    std::optional<HttpOutcome> outcome;
    HttpExchange::send(request, &context, [&outcome](const HttpOutcome& o) { outcome = o; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 30000));
    return outcome.value_or(HttpOutcome{});
}

// "localhost:port" where 127.0.0.1 swallows every new connection and ::1 answers with `reply`.
struct DeadFirstHost {
    std::unique_ptr<wire::DeadAddress> dead;
    std::unique_ptr<wire::RawPeer> live;

    explicit DeadFirstHost(const std::string& reply)
    {
        for (int attempt = 0; attempt < 20; ++attempt) {
            dead = std::make_unique<wire::DeadAddress>(false, 0);
            if (!dead->listening()) continue;
            live = std::make_unique<wire::RawPeer>(std::vector<std::string>{reply}, 0, 0, true, dead->port());
            if (live->listening()) return;
        }
        live.reset();
    }
    bool ready() const { return live && dead->swallows(300); }
    QString base() const { return QStringLiteral("http://localhost:%1").arg(dead->port()); }
};

std::set<std::string> headerNames(const std::string& head)
{
    std::set<std::string> names;
    size_t at = head.find("\r\n");
    while (at != std::string::npos && at + 2 < head.size()) {
        const size_t end = head.find("\r\n", at + 2);
        const std::string line = head.substr(at + 2, end - at - 2);
        if (!line.empty()) names.insert(line.substr(0, line.find(':')));
        at = end;
    }
    return names;
}

}  // namespace

// A host whose first address drops every connection attempt (a common broken IPv6 or IPv4
// route) is reached on its other address at once, not after the first one's time-out.
TEST(HttpReach, ADeadFirstAddressDoesNotHoldUpTheNextOne)
{
    DeadFirstHost host("HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n{\"ok\":true}");
    if (!host.live) GTEST_SKIP() << "this machine has no IPv6 loopback address";
    ASSERT_TRUE(host.ready()) << "the first address must swallow connections for the test to mean anything";
    QElapsedTimer clock;
    clock.start();
    const HttpOutcome outcome = send(HttpExchange::Request{.url = QUrl(host.base() + QStringLiteral("/feed")), .timeout = 10s});
    EXPECT_TRUE(outcome.success()) << outcome.failureText().toStdString();
    EXPECT_EQ(outcome.body, QByteArray(R"({"ok":true})"));
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_EQ(host.live->requests().size(), 1u);
}

// "Check for Updates" against such a host answers within 2 s.
TEST(HttpReach, CheckForUpdatesAnswersWithinTwoSecondsWhenTheFirstAddressIsDead)
{
    DeadFirstHost host("HTTP/1.1 200 OK\r\nContent-Length: 19\r\n\r\n{\"tag_name\":\"v9.0\"}");
    if (!host.live) GTEST_SKIP() << "this machine has no IPv6 loopback address";
    ASSERT_TRUE(host.ready());
    ManualClock clock;
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0"));
    LinuxProgramLauncher launcher;
    UpdateChecker checker(clock, launcher, UpdateChecker::Config{
                                     .latestReleaseAPI = host.base() + QStringLiteral("/repos/a/b/releases/latest"),
                                     .downloadPage = QStringLiteral("https://veltranmoor.example/download"),
                                     .timeout = 12s,
                                     .openUrl = [](const QUrl&) {},
                                 });
    QElapsedTimer elapsed;
    elapsed.start();
    checker.fetchLatestRelease();
    ASSERT_TRUE(QTest::qWaitFor([&] { return checker.state().kind != UpdateChecker::State::Kind::checking; }, 20000));
    EXPECT_EQ(checker.state().kind, UpdateChecker::State::Kind::updateAvailable);
    EXPECT_LT(elapsed.elapsed(), 2000);
}

// The request line and the exact set of headers: the caller's, Host, Content-Length where
// there is a body, and the User-Agent; none of curl's own (Accept, Expect, a form Content-Type,
// Connection), however large the body.
TEST(HttpReach, ARequestCarriesOnlyTheHeadersItNames)
{
    struct Case {
        const char* name;
        HttpExchange::Request request;
        std::string requestLine;
        std::set<std::string> headers;
    };
    // Above the size where curl would ask "Expect: 100-continue" first.
    const QByteArray large(HttpTransfer::MiB + 1, 'x');
    const Case cases[] = {
        {"GET without headers", {.url = QUrl(QStringLiteral("/status?x=1"))}, "GET /status?x=1 HTTP/1.1", {"Host", "User-Agent"}},
        {"GET with Accept",
         {.url = QUrl(QStringLiteral("/feed")), .headers = {{"Accept", "application/vnd.github+json"}}},
         "GET /feed HTTP/1.1",
         {"Host", "User-Agent", "Accept"}},
        {"POST of a large body",
         {.verb = "POST", .url = QUrl(QStringLiteral("/telemetry")), .headers = {{"Content-Type", "application/json"}}, .body = large},
         "POST /telemetry HTTP/1.1",
         {"Host", "User-Agent", "Content-Type", "Content-Length"}},
        {"POST without a type",
         {.verb = "POST", .url = QUrl(QStringLiteral("/x")), .headers = {{"X-Machine-Id", "m"}}, .body = "{}"},
         "POST /x HTTP/1.1",
         {"Host", "User-Agent", "X-Machine-Id", "Content-Length"}},
        {"the caller's own User-Agent",
         {.url = QUrl(QStringLiteral("/y")), .headers = {{"User-Agent", "Veltranmoor/7 (blackout)"}}},
         "GET /y HTTP/1.1",
         {"Host", "User-Agent"}},
    };
    QCoreApplication::setApplicationVersion(QStringLiteral("3.1.4"));
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        wire::RawPeer peer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}");
        c.request.url = QUrl(QString::fromStdString(peer.base())).resolved(c.request.url);
        ASSERT_TRUE(send(c.request).success());
        ASSERT_EQ(peer.requests().size(), 1u);
        const std::string head = peer.requests()[0];
        EXPECT_EQ(head.substr(0, head.find("\r\n")), c.requestLine);
        EXPECT_EQ(headerNames(head), c.headers) << head;
        const bool own = std::any_of(c.request.headers.begin(), c.request.headers.end(),
                                     [](const auto& h) { return h.first == "User-Agent"; });
        EXPECT_NE(head.find(own ? "\r\nUser-Agent: Veltranmoor/7 (blackout)\r\n" : "\r\nUser-Agent: Veltranmoor/3.1.4\r\n"),
                  std::string::npos)
            << head;
        if (!c.request.body.isNull()) {
            EXPECT_NE(head.find("\r\nContent-Length: " + std::to_string(c.request.body.size()) + "\r\n"), std::string::npos);
        }
    }
}

// Each request goes out once, on a connection of its own: a connection the server kept open
// after the first answer is not used for the next request, so its drop cannot cost a request
// sent twice.
TEST(HttpReach, EachRequestHasAConnectionOfItsOwn)
{
    wire::KeepAliveThenDrop server;
    for (const char* verb : {"GET", "POST"}) {
        SCOPED_TRACE(verb);
        const HttpExchange::Request request{.verb = verb,
                                            .url = QUrl(QString::fromStdString(server.base() + "/api/veltranmoor/fleet/status")),
                                            .body = verb == std::string("POST") ? QByteArray("{}") : QByteArray()};
        EXPECT_TRUE(send(request).success());
    }
    QTest::qWait(300);
    EXPECT_EQ(server.requests().size(), 2u) << "one request per action";
    EXPECT_EQ(server.connections(), 2);
}

// Where a caller follows redirects: the time-out counts from the first request, whatever the
// hops; a header that tells who is asking stays with its host; 303 turns a POST into a GET.
TEST(HttpReach, RedirectsKeepTheTimeOutAndTheCredentialsWithTheirHost)
{
    {
        SCOPED_TRACE("one time-out for every hop");
        // Each hop alone is well inside the time-out, both together are not; the first hop leaves
        // a second and a half to spare, so a busy machine still times out on the second.
        ScriptedServer slow;
        slow.script({ScriptedServer::Reply{200, "{}", false, 2000, {}}});
        ScriptedServer first;
        first.script({ScriptedServer::Reply{302, "{}", false, 1500, slow.base().toStdString() + "/moved"}});
        QElapsedTimer clock;
        clock.start();
        const HttpOutcome outcome =
            send({.url = QUrl(first.base() + QStringLiteral("/feed")), .timeout = 3s, .followSafeRedirects = true});
        EXPECT_EQ(outcome.transportError, QStringLiteral("Timed out after 3 s waiting for ") + slow.base().mid(7));
        EXPECT_GE(clock.elapsed(), 2900);
        EXPECT_LT(clock.elapsed(), 4500);
    }
    struct Case {
        const char* name;
        int status;
        bool otherHost;
        bool credentialsKept;
        std::string verbThere;
    };
    const Case cases[] = {
        {"307 to the same host", 307, false, true, "POST"},
        {"307 to another host", 307, true, false, "POST"},
        {"308 to another host", 308, true, false, "POST"},
        {"303 to another host", 303, true, false, "GET"},
        {"301 on the same host", 301, false, true, "GET"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer other;
        ScriptedServer server;
        const std::string target = (c.otherHost ? other.base().toStdString() : std::string()) + "/there";
        server.script({ScriptedServer::Reply{c.status, "{}", false, 0, target}, ScriptedServer::Reply{200, R"({"ok":1})"}});
        const HttpOutcome outcome = send({.verb = "POST",
                                          .url = QUrl(server.base() + QStringLiteral("/here")),
                                          .headers = {{"Content-Type", "application/json"},
                                                      {"Authorization", "Bearer key"},
                                                      {"X-Machine-Id", "machine"},
                                                      {"Accept", "application/json"}},
                                          .body = "{}",
                                          .followSafeRedirects = true});
        ASSERT_TRUE(outcome.success()) << outcome.failureText().toStdString();
        const std::vector<ReceivedRequest> there = (c.otherHost ? other : server).requests();
        ASSERT_FALSE(there.empty());
        const ReceivedRequest& hop = there.back();
        EXPECT_EQ(hop.path, "/there");
        EXPECT_EQ(hop.method, c.verbThere);
        EXPECT_EQ(hop.header("Accept"), "application/json");
        EXPECT_EQ(hop.hasHeader("Authorization"), c.credentialsKept);
        EXPECT_EQ(hop.hasHeader("X-Machine-Id"), c.credentialsKept);
        EXPECT_EQ(hop.body.empty(), c.verbThere == "GET");
    }
}

// A redirect from https may only lead to https, or to plain http on this computer; one that
// would send the request in the clear elsewhere is stopped and says so, naming the address
// without its query.
TEST(HttpReach, RedirectsFromHttpsKeepToHttpsExceptForThisComputer)
{
    ScriptedServer local;
    local.answer(200, R"({"local":true})");
    struct Case {
        const char* name;
        std::string location;
        QString failure;  // empty: followed to `local`
    };
    const Case cases[] = {
        {"to plain http on this computer", local.base().toStdString() + "/moved", {}},
        {"to plain http elsewhere", "http://feed.example.com/latest?token=t",
         QStringLiteral("Stopped a redirect to http://feed.example.com/latest: the address must use https")},
        {"to another scheme", "ftp://feed.example.com/latest",
         QStringLiteral("Stopped a redirect to ftp://feed.example.com/latest: the address must use https")},
    };
    qputenv("SSL_CERT_FILE", TlsServer::trustedFile());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TlsServer tls;
        tls.reply = QByteArray::fromStdString("HTTP/1.1 302 Found\r\nLocation: " + c.location + "\r\nContent-Length: 0\r\n\r\n");
        const size_t before = local.requests().size();
        const HttpOutcome outcome =
            send({.url = QUrl(tls.base() + QStringLiteral("/feed")), .headers = {{"Authorization", "Bearer k"}}, .followSafeRedirects = true});
        ASSERT_EQ(tls.requests.size(), 1);
        if (c.failure.isEmpty()) {
            EXPECT_EQ(outcome.body, QByteArray(R"({"local":true})")) << outcome.failureText().toStdString();
            ASSERT_EQ(local.requests().size(), before + 1);
            EXPECT_FALSE(local.requests().back().hasHeader("Authorization")) << "another host";
        } else {
            EXPECT_EQ(outcome.failureText(), c.failure);
            EXPECT_EQ(local.requests().size(), before);
        }
    }
    qunsetenv("SSL_CERT_FILE");
}
