// The limits every connected service works within, against peers that misbehave: a time-out
// counted from the start of the request, a cap on the reply, one request per action, and no
// redirect followed with the service's data.
#include "assistant/ScriptedServer.h"
#include "services/HttpExchange.h"
#include "services/LoopbackTls.h"
#include "services/UpdateChecker.h"
#include "support/HostileServer.h"
#include "support/ManualClock.h"
#include "platform/linux/LinuxProgramLauncher.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSslSocket>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;

namespace {

struct Exchange {
    QObject context;

    HttpOutcome send(HttpExchange::Request request)
    {
        std::optional<HttpOutcome> outcome;
        HttpExchange::send(request, &context, [&outcome](const HttpOutcome& o) { outcome = o; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 20000));
        return outcome.value_or(HttpOutcome{});
    }
};

HttpExchange::Request get(const QString& url, std::chrono::milliseconds timeout = 10s)
{
    return HttpExchange::Request{.url = QUrl(url), .timeout = timeout};
}

HttpExchange::Request post(const QString& url, std::chrono::milliseconds timeout = 10s)
{
    return HttpExchange::Request{.verb = "POST",
                                 .url = QUrl(url),
                                 .headers = {{"Content-Type", "application/json"}},
                                 .body = R"({"machine_id":"x"})",
                                 .timeout = timeout};
}

}  // namespace

// A server that sends a byte every second never holds a request past its time-out.
TEST(HttpExchange, TimeOutCountsFromTheStartOfTheRequest)
{
    for (const bool isPost : {false, true}) {
        SCOPED_TRACE(isPost ? "POST" : "GET");
        HostileServer drip(HostileServer::Mode::drip, 1s);
        Exchange e;
        QElapsedTimer clock;
        clock.start();
        const QString url = drip.base() + QStringLiteral("/api/veltranmoor/owner/heartbeat");
        const HttpOutcome outcome = e.send(isPost ? post(url, 2500ms) : get(url, 2500ms));
        EXPECT_EQ(outcome.transportError, QStringLiteral("Timed out after 2.5 s waiting for ") + drip.base().mid(7));
        EXPECT_GE(clock.elapsed(), 2400);
        EXPECT_LT(clock.elapsed(), 4500);
        EXPECT_GE(drip.sent(), 1) << "the server did drip";
    }
}

// An endless body, or one that announces more than the cap, is stopped at the cap; a reply
// of exactly the cap is whole.
TEST(HttpExchange, ReplyAboveTheCapIsStopped)
{
    const auto tooLarge = [](const QString& base) {
        return QStringLiteral("The reply from %1 was larger than 1 MiB and was stopped").arg(base.mid(7));
    };
    {
        HostileServer endless(HostileServer::Mode::endless);
        Exchange e;
        const HttpOutcome outcome = e.send(get(endless.base() + QStringLiteral("/feed")));
        EXPECT_EQ(outcome.transportError, tooLarge(endless.base()));
        EXPECT_TRUE(outcome.body.isEmpty());
    }
    ScriptedServer server;
    Exchange e;
    server.answer(200, std::string(1024 * 1024 + 1, ' '));
    EXPECT_EQ(e.send(post(server.base() + QStringLiteral("/x"))).transportError, tooLarge(server.base()));
    server.answer(500, std::string(3 * 1024 * 1024, ' '));
    EXPECT_EQ(e.send(get(server.base() + QStringLiteral("/x"))).transportError, tooLarge(server.base()));
    server.answer(200, std::string(1024 * 1024, ' '));
    const HttpOutcome whole = e.send(get(server.base() + QStringLiteral("/x")));
    EXPECT_FALSE(whole.transportError);
    EXPECT_EQ(whole.body.size(), 1024 * 1024);
}

// A dropped connection fails the request: it is not sent again, whatever its verb. A request
// also carries only what it names and HTTP needs: no cache directives.
TEST(HttpExchange, NothingIsSentTwice)
{
    for (const bool isPost : {false, true}) {
        SCOPED_TRACE(isPost ? "POST" : "GET");
        HostileServer drops(HostileServer::Mode::dropFirst, 1s, R"({"ok":true})");
        Exchange e;
        const QString url = drops.base() + QStringLiteral("/api/veltranmoor/fleet/status");
        const HttpOutcome first = e.send(isPost ? post(url) : get(url));
        EXPECT_TRUE(first.transportError.has_value());
        QTest::qWait(300);
        EXPECT_EQ(drops.connections(), 1);
        EXPECT_EQ(drops.requests().size(), 1u);

        // The next action is a request of its own.
        const HttpOutcome second = e.send(isPost ? post(url) : get(url));
        EXPECT_TRUE(second.success()) << second.failureText().toStdString();
        EXPECT_EQ(drops.requests().size(), 2u);
    }

    ScriptedServer server;
    Exchange e;
    HttpExchange::Request request = get(server.base() + QStringLiteral("/feed"));
    request.headers = {{"Accept", "application/vnd.github+json"}};
    ASSERT_TRUE(e.send(request).success());
    const ReceivedRequest received = server.requests().at(0);
    EXPECT_EQ(received.header("Accept"), "application/vnd.github+json");
    EXPECT_EQ(received.header("User-Agent").rfind("Veltranmoor", 0), 0u) << "names itself, as the release feed requires";
    for (const char* added : {"Cache-Control", "Pragma", "Content-Length", "Content-Type", "Cookie"})
        EXPECT_FALSE(received.hasHeader(added)) << added;

    // A value edited to hold a line break, or a name that would read as another header (or as
    // curl's way to remove one), would send something the caller never set: nothing is sent.
    const QList<QPair<QByteArray, QByteArray>> forged[] = {
        {{"X-Machine-Id", "abc\r\nX-Forged: 1"}},
        {{"X-Machine-Id", "abc\nX-Forged: 1"}},
        {{"X-Machine-Id", QByteArray("abc\0X-Forged: 1", 15)}},
        {{"X-Forged: 1\r\nX-Machine-Id", "abc"}},
        {{"X-Forged: 1", ""}},
        {{"X-Forged 1", "x"}},
        {{"", "x"}},
    };
    for (const auto& headers : forged) {
        SCOPED_TRACE(headers.first().first.toStdString() + " / " + headers.first().second.toStdString());
        request.headers = headers;
        EXPECT_TRUE(e.send(request).transportError.has_value());
    }
    EXPECT_EQ(server.requests().size(), 1u);
}

// "Check for Updates" against a server that drops the connection: one click, one request.
TEST(UpdateCheckerHttp, OneClickSendsOneRequestWhenTheConnectionDrops)
{
    HostileServer drops(HostileServer::Mode::dropFirst);
    ManualClock clock;
    LinuxProgramLauncher launcher;
    UpdateChecker checker(clock, launcher, UpdateChecker::Config{
                                     .latestReleaseAPI = drops.base() + QStringLiteral("/repos/a/b/releases/latest"),
                                     .downloadPage = QStringLiteral("https://veltranmoor.example/download"),
                                     .timeout = 12s,
                                     .openUrl = [](const QUrl&) {},
                                 });
    checker.fetchLatestRelease();
    ASSERT_TRUE(QTest::qWaitFor([&] { return checker.state().kind != UpdateChecker::State::Kind::checking; }, 20000));
    EXPECT_EQ(checker.state().kind, UpdateChecker::State::Kind::failed);
    QTest::qWait(300);
    EXPECT_EQ(drops.requests().size(), 1u);
    EXPECT_EQ(drops.connections(), 1);
}

// The release feed may move: a redirect is followed while it keeps to the rule for addresses,
// as a request of its own within the same limits; one to plain http elsewhere is not.
TEST(UpdateCheckerHttp, FeedRedirectsAreFollowedOnlyWithinTheRuleForAddresses)
{
    ScriptedServer moved;
    moved.answer(200, R"({"tag_name":"v2.0"})");
    ScriptedServer feed;
    ManualClock clock;
    LinuxProgramLauncher launcher;
    UpdateChecker checker(clock, launcher, UpdateChecker::Config{
                                     .latestReleaseAPI = feed.base() + QStringLiteral("/repos/a/b/releases/latest"),
                                     .downloadPage = QStringLiteral("https://veltranmoor.example/download"),
                                     .timeout = 12s,
                                     .openUrl = [](const QUrl&) {},
                                 });
    QCoreApplication::setApplicationVersion(QStringLiteral("1.9.0"));
    auto check = [&] {
        checker.fetchLatestRelease();
        EXPECT_TRUE(QTest::qWaitFor([&] { return checker.state().kind != UpdateChecker::State::Kind::checking; }, 20000));
        return checker.state();
    };
    feed.script({ScriptedServer::Reply{301, "{}", false, 0, moved.base().toStdString() + "/repos/a/c/releases/latest"}});
    EXPECT_EQ(check().kind, UpdateChecker::State::Kind::updateAvailable);
    ASSERT_EQ(moved.requests().size(), 1u);
    EXPECT_EQ(moved.requests()[0].path, "/repos/a/c/releases/latest");
    EXPECT_EQ(moved.requests()[0].header("Accept"), "application/vnd.github+json");

    feed.script({ScriptedServer::Reply{302, "{}", false, 0, "http://feed.example.com/latest?token=x"}});
    EXPECT_EQ(check(), UpdateChecker::State::failed(
                           QStringLiteral("Stopped a redirect to http://feed.example.com/latest: the address must use https")));
    EXPECT_EQ(moved.requests().size(), 1u);

    // A loop ends after five hops.
    feed.script({ScriptedServer::Reply{307, "{}", false, 0, "/repos/a/b/releases/latest"}});
    const size_t before = feed.requests().size();
    EXPECT_EQ(check().kind, UpdateChecker::State::Kind::failed);
    EXPECT_EQ(feed.requests().size() - before, 6u);
}

// The services' POSTs carry data for the address that was checked: a redirect is the answer,
// never followed.
TEST(HttpExchange, RedirectOfAServiceRequestIsNotFollowed)
{
    ScriptedServer elsewhere;
    ScriptedServer server;
    for (const int status : {301, 302, 307, 308}) {
        SCOPED_TRACE(status);
        server.script({ScriptedServer::Reply{status, "{}", false, 0,
                                             elsewhere.base().toStdString() + "/api/veltranmoor/owner/register"}});
        Exchange e;
        const HttpOutcome outcome = e.send(post(server.base() + QStringLiteral("/api/veltranmoor/owner/register")));
        EXPECT_EQ(outcome.failureText(), QStringLiteral("HTTP %1").arg(status));
    }
    EXPECT_TRUE(elsewhere.requests().empty());
}


// Over https the peer's certificate must be valid for the host: an untrusted one ends the
// request before anything is sent and is named; one the system's store trusts (pointed at
// through SSL_CERT_FILE, as OpenSSL reads it) carries it.
TEST(HttpExchange, HttpsNeedsACertificateTheSystemTrusts)
{
    if (!QSslSocket::supportsSsl()) GTEST_SKIP() << "no TLS backend";
    TlsServer tls;
    ASSERT_FALSE(tls.certificate.isNull());
    Exchange e;
    const HttpOutcome refused = e.send(post(tls.base() + QStringLiteral("/api/veltranmoor/telemetry")));
    EXPECT_EQ(refused.transportError,
              QStringLiteral("The certificate of 127.0.0.1:%1 is not signed by a trusted authority").arg(tls.server.serverPort()));
    EXPECT_TRUE(tls.requests.isEmpty());

    qputenv("SSL_CERT_FILE", TlsServer::trustedFile());
    const HttpOutcome answered = e.send(post(tls.base() + QStringLiteral("/api/veltranmoor/telemetry")));
    qunsetenv("SSL_CERT_FILE");
    EXPECT_TRUE(answered.success()) << answered.failureText().toStdString();
    EXPECT_EQ(answered.body, QByteArray(R"({"ok":true})"));
    ASSERT_EQ(tls.requests.size(), 1);
    EXPECT_TRUE(tls.requests[0].startsWith("POST /api/veltranmoor/telemetry HTTP/1.1\r\n")) << tls.requests[0].constData();
    EXPECT_TRUE(tls.requests[0].contains("\r\nHost: 127.0.0.1:" + QByteArray::number(tls.server.serverPort()) + "\r\n"));
}
