// A model server on the network reached over plain http through the proxy the user set in
// http_proxy: real squid and tinyproxy on 127.0.0.1 in front of a real server, and the words the
// chat shows when the proxy, not the server, answered.
#include "AssistantTestSupport.h"
#include "RealProxy.h"
#include "ScriptedServer.h"
#include "services/WirePeers.h"
#include "support/HostileServer.h"

#include "assistant/ModelBackendClient.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Sets http_proxy (and no_proxy) for one question, with every other proxy variable unset, and
// puts the environment back after.
class ProxyVariables {
public:
    ProxyVariables(const std::string& proxy, const std::string& noProxy)
    {
        for (const char* name : kNames) {
            if (qEnvironmentVariableIsSet(name)) m_saved.emplace_back(name, qgetenv(name));
            qunsetenv(name);
        }
        qputenv("http_proxy", QByteArray::fromStdString(proxy));
        if (!noProxy.empty()) qputenv("no_proxy", QByteArray::fromStdString(noProxy));
    }
    ~ProxyVariables()
    {
        for (const char* name : kNames) qunsetenv(name);
        for (const auto& [name, value] : m_saved) qputenv(name, value);
    }

private:
    static constexpr const char* kNames[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                             "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};
    std::vector<std::pair<const char*, QByteArray>> m_saved;
};

}  // namespace

// The server is addressed as 0.0.0.0, which this computer answers as 127.0.0.1 but which is not
// one of the loopback addresses that never take the proxy: the request goes to the proxy as it
// would to a server on the network. When the proxy could not reach the server, wants its own
// password or refuses the one in its address, or drops the request, the chat says so and names
// the proxy; when the server itself answered with an error, passed on by a proxy that works, the
// error is the server's ("HTTP 503"), whether it comes as JSON or as a page.
TEST(OllamaThroughProxy, TheChatNamesTheProxyWhenTheProxyAnsweredItself)
{
    RealProxy squid(RealProxy::Kind::squid);
    RealProxy tinyproxy(RealProxy::Kind::tinyproxy);
    RealProxy squidPassword(RealProxy::Kind::squid, /*passworded=*/true);
    RealProxy tinyproxyPassword(RealProxy::Kind::tinyproxy, /*passworded=*/true);
    for (const RealProxy* proxy : {&squid, &tinyproxy, &squidPassword, &tinyproxyPassword})
        ASSERT_TRUE(proxy->failure().isEmpty()) << proxy->name() << ": " << proxy->failure().toStdString();
    // A proxy that takes the request and closes the connection without a word.
    HostileServer closing(HostileServer::Mode::dropFirst);
    // A proxy that passes the server's reply on without naming itself in Via.
    wire::RawPeer noVia("HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json; charset=utf-8\r\n"
                        "Content-Length: 28\r\nConnection: close\r\n\r\n{\"error\":\"model is loading\"}");

    ScriptedServer server;
    const QString up = QStringLiteral("0.0.0.0:%1").arg(server.port());
    const QString down = QStringLiteral("0.0.0.0:%1").arg(ScriptedServer::closedPort());
    const ScriptedServer::Reply answer{200, R"({"message":{"role":"assistant","content":"Hi"}})"};
    const ScriptedServer::Reply loadingJson{503, R"({"error":"model is loading"})"};
    const ScriptedServer::Reply busyPage{503, "<html><body>busy</body></html>", false, 0, {}, "text/html"};
    const std::string wrong = std::string(RealProxy::user) + ":wrong-horse";
    const std::string right = std::string(RealProxy::user) + ":" + RealProxy::password;
    const auto local = [](int port) { return QStringLiteral("127.0.0.1:%1").arg(port); };
    const QString serverSaid = QStringLiteral("No model backend available. HTTP 503: model is loading");
    const QString serverPage = QStringLiteral("No model backend available. HTTP 503");

    struct Case {
        const char* name;
        std::string proxy;
        QString server;
        ScriptedServer::Reply reply;
        QString text;  // the chat's words; empty: the answer "Hi"
        bool reachesServer;
        std::string noProxy = {};
    };
    const Case cases[] = {
        {"squid cannot reach the server", squid.address(), down, answer,
         QStringLiteral("The proxy %1 could not reach %2 (HTTP 503)").arg(local(squid.port()), down), false},
        {"tinyproxy cannot reach the server", tinyproxy.address(), down, answer,
         QStringLiteral("The proxy %1 could not reach %2 (HTTP 500)").arg(local(tinyproxy.port()), down), false},
        {"squid wants its password", squidPassword.address(), up, answer,
         QStringLiteral("The proxy %1 asks for a user name and password").arg(local(squidPassword.port())), false},
        {"squid refuses the password", squidPassword.address(wrong), up, answer,
         QStringLiteral("The proxy %1 did not accept the user name and password in its address (HTTP 407)")
             .arg(local(squidPassword.port())),
         false},
        {"tinyproxy wants its password", tinyproxyPassword.address(), up, answer,
         QStringLiteral("The proxy %1 asks for a user name and password").arg(local(tinyproxyPassword.port())), false},
        {"tinyproxy refuses the password", tinyproxyPassword.address(wrong), up, answer,
         QStringLiteral("The proxy %1 did not accept the user name and password in its address (HTTP 401)")
             .arg(local(tinyproxyPassword.port())),
         false},
        {"a proxy closes the connection", closing.base().toStdString(), down, answer,
         QStringLiteral("The proxy %1 closed the connection without answering the request for %2")
             .arg(local(QUrl(closing.base()).port()), down),
         false},
        {"the server's error in JSON through squid", squid.address(), up, loadingJson, serverSaid, true},
        {"the server's error page through squid", squid.address(), up, busyPage, serverPage, true},
        {"the server's error in JSON through tinyproxy", tinyproxy.address(), up, loadingJson, serverSaid, true},
        {"the server's error page through tinyproxy", tinyproxy.address(), up, busyPage, serverPage, true},
        {"the server's error through a proxy that leaves out Via", noVia.base(), up, loadingJson, serverSaid, false},
        {"the server's error page, the server reached directly by no_proxy", squid.address(), up, busyPage, serverPage,
         true, "0.0.0.0"},
        {"squid passes the answer on", squid.address(), up, answer, {}, true},
        {"tinyproxy passes the answer on", tinyproxy.address(), up, answer, {}, true},
        {"squid takes the right password", squidPassword.address(right), up, answer, {}, true},
        {"tinyproxy takes the right password", tinyproxyPassword.address(right), up, answer, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.script({c.reply});
        const size_t before = server.requests().size();
        SettingsStore store;
        store.settings->setOllamaEndpoint(QStringLiteral("http://") + c.server);
        ModelBackendClient client(*store.settings, 20s);
        ProxyVariables variables(c.proxy, c.noProxy);
        Awaited<QString> result;
        client.askOllama(QStringLiteral("Why is my fan loud?"), QStringLiteral("Be brief."), result.callback());
        ASSERT_TRUE(result.wait(30000));
        if (c.text.isEmpty()) {
            EXPECT_TRUE(result->ok()) << result->error().toStdString();
            EXPECT_EQ(result->ok() ? **result : QString(), QStringLiteral("Hi"));
        } else {
            EXPECT_FALSE(result->ok());
            EXPECT_EQ(result->error(), c.text);
        }
        EXPECT_EQ(server.requests().size() - before, c.reachesServer ? 1u : 0u);
    }
    EXPECT_EQ(closing.connections(), 1);
    EXPECT_EQ(noVia.requests().size(), 1u);
    const std::string sent = noVia.requests().empty() ? std::string() : noVia.requests()[0];
    EXPECT_EQ(sent.rfind("POST http://" + up.toStdString() + "/api/chat ", 0), 0u) << sent;
}
