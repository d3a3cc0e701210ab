// The proxy a user sets in the environment, through a real CONNECT proxy on loopback that counts
// what it relays, and the words a failed request is told in.
#include "core/HttpTransfer.h"
#include "services/HttpExchange.h"
#include "services/LoopbackTls.h"
#include "services/UpdateChecker.h"
#include "services/WirePeers.h"
#include "support/ManualClock.h"
#include "platform/linux/LinuxProgramLauncher.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

using namespace std::chrono_literals;

namespace {

const char* const kProxyVariables[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                       "ALL_PROXY",  "no_proxy",   "NO_PROXY"};

// Sets the given variables for one case, with every other proxy variable unset, and restores
// the environment after.
class ProxyEnvironment {
public:
    explicit ProxyEnvironment(const std::vector<std::pair<const char*, std::string>>& set, bool namedCertificate = false)
    {
        for (const char* name : kProxyVariables) {
            if (qEnvironmentVariableIsSet(name)) m_saved.emplace_back(name, qgetenv(name));
            qunsetenv(name);
        }
        for (const auto& [name, value] : set) qputenv(name, QByteArray::fromStdString(value));
        qputenv("SSL_CERT_FILE", TlsServer::trustedFile(namedCertificate));
    }
    ~ProxyEnvironment()
    {
        for (const char* name : kProxyVariables) qunsetenv(name);
        for (const auto& [name, value] : m_saved) qputenv(name, value);
        qunsetenv("SSL_CERT_FILE");
    }

private:
    std::vector<std::pair<const char*, QByteArray>> m_saved;
};

HttpOutcome fetch(const QString& url, QList<QPair<QByteArray, QByteArray>> headers = {})
{
    QObject context;
    std::optional<HttpOutcome> outcome;
    HttpExchange::send(HttpExchange::Request{.url = QUrl(url), .headers = std::move(headers), .timeout = 8s}, &context,
                       [&outcome](const HttpOutcome& o) { outcome = o; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 20000));
    return outcome.value_or(HttpOutcome{});
}

}  // namespace

// Which variable sends which request through the proxy: an https request in a CONNECT tunnel
// that carries the application's User-Agent and none of the caller's headers, a plain http
// request to the proxy itself; a host in no_proxy/NO_PROXY directly. The upper-case HTTP_PROXY
// is not read (a web server's CGI can set it from a request header), nor http_proxy for https.
// The target's name is one only the proxy can reach, so a request that did not take the proxy
// fails on the name; this computer is always reached directly.
TEST(HttpProxy, TheProxyVariablesAreReadAsCurlReadsThem)
{
    enum Target { named, namedPlain, loopback, loopbackPlain };
    struct Case {
        const char* name;
        Target target;
        std::vector<std::pair<const char*, std::string>> variables;  // "PROXY" stands for the proxy's address
        bool throughProxy;
    };
    const Case cases[] = {
        {"https_proxy", named, {{"https_proxy", "PROXY"}}, true},
        {"HTTPS_PROXY", named, {{"HTTPS_PROXY", "PROXY"}}, true},
        {"all_proxy for https", named, {{"all_proxy", "PROXY"}}, true},
        {"ALL_PROXY for https", named, {{"ALL_PROXY", "PROXY"}}, true},
        {"https_proxy before all_proxy", named, {{"https_proxy", "PROXY"}, {"all_proxy", "http://127.0.0.1:1"}}, true},
        {"all_proxy for http", namedPlain, {{"all_proxy", "PROXY"}}, true},
        {"http_proxy for http", namedPlain, {{"http_proxy", "PROXY"}}, true},
        {"http_proxy is not for https", named, {{"http_proxy", "PROXY"}}, false},
        {"HTTP_PROXY is not read", namedPlain, {{"HTTP_PROXY", "PROXY"}}, false},
        {"no_proxy", named, {{"https_proxy", "PROXY"}, {"no_proxy", "example.com,feed.veltranmoor.test"}}, false},
        {"NO_PROXY by domain", named, {{"https_proxy", "PROXY"}, {"NO_PROXY", ".veltranmoor.test"}}, false},
        {"no_proxy for another host", named, {{"https_proxy", "PROXY"}, {"no_proxy", "example.com"}}, true},
        {"no proxy variable", named, {}, false},
        {"this computer over https", loopback, {{"https_proxy", "PROXY"}, {"all_proxy", "PROXY"}}, false},
        {"this computer over http", loopbackPlain, {{"http_proxy", "PROXY"}, {"all_proxy", "PROXY"}}, false},
    };
    QCoreApplication::setApplicationVersion(QStringLiteral("1.2.3"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wire::ConnectProxy proxy;
        TlsServer tls(R"({"direct":true})", /*named=*/c.target == named);
        wire::RawPeer plain("HTTP/1.1 200 OK\r\nContent-Length: 15\r\n\r\n{\"direct\":true}");
        std::vector<std::pair<const char*, std::string>> variables;
        for (const auto& [name, value] : c.variables) variables.emplace_back(name, value == "PROXY" ? proxy.address() : value);
        ProxyEnvironment environment(variables, c.target == named);

        const QString target = c.target == named || c.target == loopback ? tls.base()
                               : c.target == loopbackPlain
                                   ? QString::fromStdString(plain.base())
                                   : QStringLiteral("http://feed.veltranmoor.test:%1").arg(plain.port());
        const HttpOutcome outcome = fetch(target + QStringLiteral("/v1/messages"), {{"X-Api-Key", "secret-key"}});
        const std::vector<std::string> seen = proxy.requests();
        if (!c.throughProxy) {
            EXPECT_TRUE(seen.empty()) << seen.front();
            if (c.target == loopback || c.target == loopbackPlain) {
                EXPECT_EQ(outcome.body, QByteArray(R"({"direct":true})")) << outcome.failureText().toStdString();
            } else {
                EXPECT_EQ(outcome.failureText(), QStringLiteral("Couldn't reach feed.veltranmoor.test: the name was not found"));
            }
            continue;
        }
        ASSERT_TRUE(outcome.success()) << outcome.failureText().toStdString();
        ASSERT_EQ(seen.size(), 1u);
        if (c.target == named) {
            const std::string authority = "feed.veltranmoor.test:" + std::to_string(tls.server.serverPort());
            EXPECT_EQ(seen[0].rfind("CONNECT " + authority + " HTTP/1.1\r\n", 0), 0u) << seen[0];
            EXPECT_NE(seen[0].find("\r\nUser-Agent: Veltranmoor/1.2.3\r\n"), std::string::npos) << seen[0];
            EXPECT_EQ(seen[0].find("secret-key"), std::string::npos) << "the key stays inside the tunnel";
            EXPECT_EQ(outcome.body, QByteArray(R"({"direct":true})"));
            EXPECT_GT(proxy.relayed(), 1000) << "the TLS exchange went through the proxy";
            ASSERT_EQ(tls.requests.size(), 1);
            EXPECT_TRUE(tls.requests[0].contains("\r\nX-Api-Key: secret-key\r\n"));
        } else {
            const std::string line = "GET http://feed.veltranmoor.test:" + std::to_string(plain.port()) + "/v1/messages HTTP/1.1\r\n";
            EXPECT_EQ(seen[0].rfind(line, 0), 0u) << seen[0];
            EXPECT_EQ(outcome.body, QByteArray("{\"via\":\"the proxy\"}\n"));
            EXPECT_TRUE(plain.requests().empty());
        }
    }
}

// "Check for Updates" behind a proxy set only as https_proxy reaches the feed through it.
TEST(HttpProxy, CheckForUpdatesReachesTheFeedThroughHttpsProxy)
{
    wire::ConnectProxy proxy;
    TlsServer feed(R"({"tag_name":"v9.0"})", /*named=*/true);
    ProxyEnvironment environment({{"https_proxy", proxy.address()}}, /*namedCertificate=*/true);
    ManualClock clock;
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0"));
    LinuxProgramLauncher launcher;
    UpdateChecker checker(clock, launcher, UpdateChecker::Config{
                                     .latestReleaseAPI = feed.base() + QStringLiteral("/repos/a/b/releases/latest"),
                                     .downloadPage = QStringLiteral("https://veltranmoor.example/download"),
                                     .timeout = 12s,
                                     .openUrl = [](const QUrl&) {},
                                 });
    checker.fetchLatestRelease();
    ASSERT_TRUE(QTest::qWaitFor([&] { return checker.state().kind != UpdateChecker::State::Kind::checking; }, 20000));
    EXPECT_EQ(checker.state().kind, UpdateChecker::State::Kind::updateAvailable);
    ASSERT_EQ(proxy.requests().size(), 1u);
    EXPECT_EQ(proxy.requests()[0].rfind("CONNECT feed.veltranmoor.test:", 0), 0u);
    ASSERT_EQ(feed.requests.size(), 1);
    EXPECT_TRUE(feed.requests[0].startsWith("GET /repos/a/b/releases/latest HTTP/1.1\r\n"));
}

// A transport failure is one line that names what failed and why.
TEST(HttpWords, ATransportFailureNamesWhatFailedAndWhy)
{
    const int bound = wire::listenOn(false, 0, 1);
    const int closed = wire::portOf(bound);  // a port nothing listens on any more
    ::close(bound);
    wire::ConnectProxy refusing(/*refuse=*/true);
    wire::RawPeer silent(std::vector<std::string>{});
    TlsServer tls({}, /*named=*/true);
    struct Case {
        const char* name;
        QString url;
        std::vector<std::pair<const char*, std::string>> variables;
        QString text;
    };
    const QString tlsHost = QStringLiteral("feed.veltranmoor.test:%1").arg(tls.server.serverPort());
    const QString closedHost = QStringLiteral("127.0.0.1:%1").arg(closed);
    const Case cases[] = {
        {"refused", QStringLiteral("http://127.0.0.1:%1/feed").arg(closed), {},
         QStringLiteral("Couldn't reach %1: the connection was refused").arg(closedHost)},
        {"name not found", QStringLiteral("https://no-such-host.invalid/feed"), {},
         QStringLiteral("Couldn't reach no-such-host.invalid: the name was not found")},
        {"closed without a word", QString::fromStdString(silent.base()) + QStringLiteral("/feed"), {},
         QStringLiteral("127.0.0.1:%1 closed the connection without a reply").arg(silent.port())},
        {"the proxy refuses the tunnel", tls.base() + QStringLiteral("/feed"), {{"https_proxy", refusing.address()}},
         QStringLiteral("The proxy 127.0.0.1:%1 refused the connection to %2 (HTTP 403)").arg(refusing.port()).arg(tlsHost)},
        {"the proxy is not there", tls.base() + QStringLiteral("/feed"),
         {{"https_proxy", "http://127.0.0.1:" + std::to_string(closed)}},
         QStringLiteral("Couldn't reach the proxy %1: the connection was refused").arg(closedHost)},
        {"the proxy's name is not found", tls.base() + QStringLiteral("/feed"),
         {{"HTTPS_PROXY", "http://no-such-proxy.invalid:3128"}},
         QStringLiteral("Couldn't reach the proxy no-such-proxy.invalid: the name was not found")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProxyEnvironment environment(c.variables);
        EXPECT_EQ(fetch(c.url).failureText(), c.text);
    }
    EXPECT_TRUE(tls.requests.isEmpty());
}
