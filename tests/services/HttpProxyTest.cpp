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

#include <httplib.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

namespace {

const char* const kProxyVariables[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                       "ALL_PROXY",  "no_proxy",   "NO_PROXY"};

// Sets the given variables for one case, with every other proxy variable unset, and restores
// the environment after.
class ProxyEnvironment {
public:
    // `trusted`: the certificates file to trust, instead of the fixture's.
    explicit ProxyEnvironment(const std::vector<std::pair<const char*, std::string>>& set, bool namedCertificate = false,
                              const QString& trusted = {})
    {
        for (const char* name : kProxyVariables) {
            if (qEnvironmentVariableIsSet(name)) m_saved.emplace_back(name, qgetenv(name));
            qunsetenv(name);
        }
        for (const auto& [name, value] : set) qputenv(name, QByteArray::fromStdString(value));
        qputenv("SSL_CERT_FILE", trusted.isEmpty() ? QByteArray(TlsServer::trustedFile(namedCertificate)) : trusted.toUtf8());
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

HttpOutcome fetch(const QString& url, QList<QPair<QByteArray, QByteArray>> headers = {},
                  std::chrono::milliseconds timeout = 8s)
{
    QObject context;
    std::optional<HttpOutcome> outcome;
    HttpExchange::send(
        HttpExchange::Request{.url = QUrl(url), .headers = std::move(headers), .timeout = timeout, .followSafeRedirects = true},
        &context, [&outcome](const HttpOutcome& o) { outcome = o; });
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

// The peer drops the connection once it has read the request: a reset, not a close.
class Resetting final : public wire::Acceptor {
public:
    Resetting()
    {
        const int listener = wire::listenOn(false, 0, 16);
        m_port = wire::portOf(listener);
        start(listener);
    }
    ~Resetting() override { stop(); }
    int port() const { return m_port; }

private:
    void serve(int fd) override
    {
        if (wire::readRequest(fd, m_closing).empty()) return;
        const linger abort{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
    int m_port = 0;
};

// A SOCKS5 proxy that takes the greeting and the request, then answers that it could not reach
// the host the request named.
class UnreachingSocks final : public wire::Acceptor {
public:
    UnreachingSocks()
    {
        const int listener = wire::listenOn(false, 0, 16);
        m_port = wire::portOf(listener);
        start(listener);
    }
    ~UnreachingSocks() override { stop(); }
    std::string address() const { return "socks5h://127.0.0.1:" + std::to_string(m_port); }
    int port() const { return m_port; }

private:
    bool readExactly(int fd, unsigned char* into, size_t n)
    {
        for (size_t done = 0; done < n;) {
            if (!wire::waitReadable(fd, 10000, m_closing)) return false;
            const ssize_t got = ::read(fd, into + done, n - done);
            if (got <= 0) return false;
            done += size_t(got);
        }
        return true;
    }
    void serve(int fd) override
    {
        unsigned char b[262];
        if (!readExactly(fd, b, 2) || b[0] != 5 || !readExactly(fd, b + 2, b[1])) return;
        if (!wire::sendAll(fd, std::string("\x05\x00", 2))) return;  // no authentication
        if (!readExactly(fd, b, 4)) return;
        const unsigned char type = b[3];
        size_t rest = type == 1 ? 4 + 2 : type == 4 ? 16 + 2 : 0;
        if (type == 3) {
            if (!readExactly(fd, b, 1)) return;
            rest = size_t(b[0]) + 2;
        }
        if (rest == 0 || !readExactly(fd, b, rest)) return;
        wire::sendAll(fd, std::string("\x05\x04\x00\x01\x00\x00\x00\x00\x00\x00", 10));  // 4: host unreachable
    }
    int m_port = 0;
};

// Answers /hop/N with a redirect to /hop/N+1 up to `last`, then with {}.
struct RedirectChain {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    explicit RedirectChain(int last)
    {
        server.set_keep_alive_max_count(1);
        server.Get(R"(/hop/(\d+))", [last](const httplib::Request& request, httplib::Response& response) {
            const int n = std::stoi(request.matches[1]);
            if (n <= last) {
                response.status = 302;
                response.set_header("Location", "/hop/" + std::to_string(n + 1));
            } else {
                response.set_content("{}", "application/json");
            }
        });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::yield();
    }
    ~RedirectChain()
    {
        server.stop();
        thread.join();
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port); }
};

// A transport failure is one line that names the host and a cause the user can act on, in our
// words: the certificate's fault (the clock for one out of its dates), the proxy's answer, a cut
// connection, oversized headers, redirects stopped, the host that kept a time-out waiting.
TEST(HttpWords, ATransportFailureNamesWhatFailedAndWhy)
{
    QTemporaryDir certificates;
    const auto made = [&certificates](const char* file, const char* name, const char* from, const char* to) {
        MadeCertificate m = makeCertificate(certificates.path(), QLatin1String(file), QLatin1String(name), from, to);
        EXPECT_FALSE(m.certificatePem.isEmpty()) << file << ": " << m.error.toStdString();
        return m;
    };
    const MadeCertificate expired = made("expired", "127.0.0.1", "20200101000000Z", "20210101000000Z");
    const MadeCertificate early = made("early", "127.0.0.1", "20990101000000Z", "21000101000000Z");
    const MadeCertificate otherName = made("other", "other.veltranmoor.test", "20000101000000Z", "21000101000000Z");
    const MadeCertificate stranger = made("stranger", "127.0.0.1", "20000101000000Z", "21000101000000Z");
    TlsServer expiredTls(expired.certificatePem, expired.keyPem, "{}");
    TlsServer earlyTls(early.certificatePem, early.keyPem, "{}");
    TlsServer otherNameTls(otherName.certificatePem, otherName.keyPem, "{}");
    TlsServer strangerTls(stranger.certificatePem, stranger.keyPem, "{}");

    const int bound = wire::listenOn(false, 0, 1);
    const int closed = wire::portOf(bound);  // a port nothing listens on any more
    ::close(bound);
    const int bound6 = wire::listenOn(true, 0, 1);
    const int closed6 = wire::portOf(bound6);
    ::close(bound6);
    wire::ConnectProxy refusing(/*refuseWith=*/403);
    wire::ConnectProxy asksPassword(/*refuseWith=*/407);
    wire::ConnectProxy relaying;
    wire::ConnectProxy withPassword(0, false, "courier:right horse");
    // What squid and tinyproxy answer a CONNECT to a host they cannot reach (its name unknown or
    // the connection refused), byte for byte but for their dates and pages.
    wire::RawPeer squid("HTTP/1.1 503 Service Unavailable\r\nServer: squid/5.7\r\nMime-Version: 1.0\r\n"
                        "Content-Type: text/html;charset=utf-8\r\nContent-Length: 29\r\n"
                        "X-Squid-Error: ERR_CONNECT_FAIL 111\r\nVary: Accept-Language\r\nContent-Language: en\r\n\r\n"
                        "<html>connect failed</html>\r\n");
    wire::RawPeer tinyproxy("HTTP/1.0 500 Unable to connect\r\nServer: tinyproxy/1.11.1\r\nContent-Type: text/html\r\n"
                            "Connection: close\r\n\r\n<html>Unable to connect</html>\n");
    // A proxy that takes the request and closes the connection without a word.
    wire::RawPeer closingProxy(std::vector<std::string>{});
    wire::RawPeer silentProxy(std::vector<std::string>{}, 0, /*holdMs=*/30000);
    wire::RawPeer closing(std::vector<std::string>{});
    wire::RawPeer silent(std::vector<std::string>{}, 0, /*holdMs=*/30000);
    Resetting resetting;
    wire::RawPeer hugeHeader("HTTP/1.1 200 OK\r\nX-Padding: " + std::string(1 << 20, 'a') + "\r\nContent-Length: 2\r\n\r\n{}");
    wire::RawPeer loop("HTTP/1.1 302 Found\r\nLocation: /again\r\nContent-Length: 0\r\n\r\n");
    wire::RawPeer toFile("HTTP/1.1 302 Found\r\nLocation: file:///etc/passwd\r\nContent-Length: 0\r\n\r\n");
    RedirectChain sixRedirects(6);
    UnreachingSocks socks;
    TlsServer tls({}, /*named=*/true);
    const QString missingStore = certificates.path() + QStringLiteral("/no-such-store.pem");
    struct Case {
        const char* name;
        QString url;
        std::vector<std::pair<const char*, std::string>> variables;
        QString text;
        QString trusted = {};  // the certificates file trusted; the fixture's when empty
        std::chrono::milliseconds timeout = 8s;
    };
    const auto local = [](int port) { return QStringLiteral("127.0.0.1:%1").arg(port); };
    const auto at = [](const auto& peer, const char* path) { return QString::fromStdString(peer.base()) + QLatin1String(path); };
    const auto https = [](const TlsServer& server) { return server.base() + QStringLiteral("/feed"); };
    const auto tlsPort = [](const TlsServer& server) { return QStringLiteral("127.0.0.1:%1").arg(server.server.serverPort()); };
    const QString tlsHost = QStringLiteral("feed.veltranmoor.test:%1").arg(tls.server.serverPort());
    const QString unreachable = QStringLiteral("feed.veltranmoor.test:%1").arg(closed);
    const Case cases[] = {
        {"refused", QStringLiteral("http://127.0.0.1:%1/feed").arg(closed), {},
         QStringLiteral("Couldn't reach %1: the connection was refused").arg(local(closed))},
        {"name not found", QStringLiteral("https://no-such-host.invalid/feed"), {},
         QStringLiteral("Couldn't reach no-such-host.invalid: the name was not found")},
        {"closed without a word", at(closing, "/feed"), {},
         QStringLiteral("%1 closed the connection without a reply").arg(local(closing.port()))},
        {"the proxy refuses the tunnel", https(tls), {{"https_proxy", refusing.address()}},
         QStringLiteral("The proxy %1 refused the connection to %2 (HTTP 403)").arg(local(refusing.port()), tlsHost)},
        {"the proxy wants a password", https(tls), {{"https_proxy", asksPassword.address()}},
         QStringLiteral("The proxy %1 asks for a user name and password").arg(local(asksPassword.port()))},
        {"the proxy wants a password, and none was given", https(tls), {{"https_proxy", withPassword.address()}},
         QStringLiteral("The proxy %1 asks for a user name and password").arg(local(withPassword.port()))},
        {"the proxy refuses the password it was given", https(tls),
         {{"https_proxy", "http://courier:wrong%20horse@127.0.0.1:" + std::to_string(withPassword.port())}},
         QStringLiteral("The proxy %1 did not accept the user name and password in its address (HTTP 407)")
             .arg(local(withPassword.port()))},
        {"the proxy cannot reach the host", QStringLiteral("https://%1/feed").arg(unreachable),
         {{"https_proxy", relaying.address()}},
         QStringLiteral("The proxy %1 could not reach %2 (HTTP 502)").arg(local(relaying.port()), unreachable)},
        {"squid cannot reach the host", QStringLiteral("https://%1/feed").arg(unreachable), {{"https_proxy", squid.base()}},
         QStringLiteral("The proxy %1 could not reach %2 (HTTP 503)").arg(local(squid.port()), unreachable)},
        {"tinyproxy cannot reach the host", QStringLiteral("https://%1/feed").arg(unreachable),
         {{"https_proxy", tinyproxy.base()}},
         QStringLiteral("The proxy %1 could not reach %2 (HTTP 500)").arg(local(tinyproxy.port()), unreachable)},
        {"the proxy closes the connection", https(tls), {{"https_proxy", closingProxy.base()}},
         QStringLiteral("The proxy %1 closed the connection without answering the request for %2")
             .arg(local(closingProxy.port()), tlsHost)},
        {"the plain http proxy closes the connection", QStringLiteral("http://%1/feed").arg(unreachable),
         {{"http_proxy", closingProxy.base()}},
         QStringLiteral("The proxy %1 closed the connection without answering the request for %2")
             .arg(local(closingProxy.port()), unreachable)},
        {"the SOCKS proxy cannot reach the host", https(tls), {{"https_proxy", socks.address()}},
         QStringLiteral("The SOCKS proxy %1 could not reach %2").arg(local(socks.port()), tlsHost)},
        {"SSL_CERT_FILE names no file", https(strangerTls), {},
         QStringLiteral("Couldn't check the certificate of %1: the certificate store named by SSL_CERT_FILE cannot be read")
             .arg(tlsPort(strangerTls)),
         missingStore},
        {"the proxy is not there", https(tls), {{"https_proxy", "http://127.0.0.1:" + std::to_string(closed)}},
         QStringLiteral("Couldn't reach the proxy %1: the connection was refused").arg(local(closed))},
        {"the IPv6 proxy is not there", https(tls), {{"https_proxy", "http://[::1]:" + std::to_string(closed6)}},
         QStringLiteral("Couldn't reach the proxy [::1]:%1: the connection was refused").arg(closed6)},
        {"the proxy's name is not found", https(tls), {{"HTTPS_PROXY", "http://no-such-proxy.invalid:3128"}},
         QStringLiteral("Couldn't reach the proxy no-such-proxy.invalid: the name was not found")},
        {"an expired certificate", https(expiredTls), {},
         QStringLiteral("The certificate of %1 has expired (if it should not have, check this computer's date and time)")
             .arg(tlsPort(expiredTls)),
         expired.certificateFile},
        {"a certificate not valid yet", https(earlyTls), {},
         QStringLiteral("The certificate of %1 is not valid yet (check this computer's date and time)").arg(tlsPort(earlyTls)),
         early.certificateFile},
        {"a certificate for another name", https(otherNameTls), {},
         QStringLiteral("The certificate of %1 was issued for another name").arg(tlsPort(otherNameTls)),
         otherName.certificateFile},
        {"a certificate no authority signed", https(strangerTls), {},
         QStringLiteral("The certificate of %1 is not signed by a trusted authority").arg(tlsPort(strangerTls))},
        {"a reset", QStringLiteral("http://127.0.0.1:%1/feed").arg(resetting.port()), {},
         QStringLiteral("The exchange with %1 stopped: the connection was cut").arg(local(resetting.port()))},
        {"a header line of 1 MB", at(hugeHeader, "/feed"), {},
         QStringLiteral("The exchange with %1 stopped: the reply's headers were too large").arg(local(hugeHeader.port()))},
        {"a redirect loop", at(loop, "/feed"), {},
         QStringLiteral("The exchange with %1 stopped: too many redirects").arg(local(loop.port()))},
        {"a sixth redirect", sixRedirects.base() + QStringLiteral("/hop/1"), {},
         QStringLiteral("The exchange with %1 stopped: too many redirects").arg(local(sixRedirects.port))},
        {"a redirect to a file", at(toFile, "/feed"), {},
         QStringLiteral("Stopped a redirect to a file:// address from %1").arg(local(toFile.port()))},
        {"no answer", at(silent, "/feed"), {},
         QStringLiteral("Timed out after 1.5 s waiting for %1").arg(local(silent.port())), {}, 1500ms},
        {"no answer from the proxy", https(tls), {{"https_proxy", silentProxy.base()}},
         QStringLiteral("Timed out after 1.5 s waiting for the proxy %1").arg(local(silentProxy.port())), {}, 1500ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProxyEnvironment environment(c.variables, /*namedCertificate=*/false, c.trusted);
        EXPECT_EQ(fetch(c.url, {}, c.timeout).failureText(), c.text);
    }
    EXPECT_TRUE(tls.requests.isEmpty());
    for (const TlsServer* refused : {&expiredTls, &earlyTls, &otherNameTls, &strangerTls}) EXPECT_TRUE(refused->requests.isEmpty());

    // The right password opens the tunnel: the proxy's 407 above answered the wrong one, not
    // any password at all.
    {
        ProxyEnvironment environment({{"https_proxy", "http://courier:right%20horse@127.0.0.1:" + std::to_string(withPassword.port())}},
                                     /*namedCertificate=*/true);
        const HttpOutcome through = fetch(https(tls));
        EXPECT_TRUE(through.success()) << through.failureText().toStdString();
        EXPECT_EQ(tls.requests.size(), 1);
    }
    EXPECT_FALSE(squid.requests().empty());
    EXPECT_FALSE(tinyproxy.requests().empty());

    // Five redirects are followed: the sixth is the first one too many.
    ProxyEnvironment environment({});
    const HttpOutcome fifth = fetch(sixRedirects.base() + QStringLiteral("/hop/2"));
    EXPECT_TRUE(fifth.success()) << fifth.failureText().toStdString();
}
