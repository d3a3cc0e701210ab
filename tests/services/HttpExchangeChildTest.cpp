// A service's request run in a child of ours: the server sees the same request, the service
// reads the same outcome (failures worded alike), this process never maps the HTTP library, and
// a child that fails, hangs or outlives its caller is dealt with here.
#include "core/HttpTransfer.h"
#include "core/HttpTransferChild.h"
#include "platform/linux/LinuxProgramLauncher.h"
#include "services/HttpExchange.h"
#include "services/LoopbackTls.h"
#include "services/WirePeers.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

using namespace std::chrono_literals;

namespace {

LinuxProgramLauncher launcher;

void inChildren(const char* program = VELTRANMOOR_HTTP_TRANSFER_CHILD, const QStringList& arguments = {})
{
    HttpExchange::runInChildProcesses(&launcher, QString::fromLatin1(program), arguments);
}

struct InThisProcessAfterwards {
    ~InThisProcessAfterwards() { HttpExchange::runInChildProcesses(nullptr); }
};

HttpOutcome exchange(const HttpExchange::Request& request, int waitMs = 30000)
{
    QObject context;
    std::optional<HttpOutcome> outcome;
    HttpExchange::send(request, &context, [&outcome](const HttpOutcome& o) { outcome = o; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, waitMs)) << "no outcome";
    return outcome.value_or(HttpOutcome{.transportError = QStringLiteral("(none)")});
}

std::string told(const HttpOutcome& o)
{
    return "status " + std::to_string(o.status) + ", body '" + o.body.toStdString() + "', failure '" +
           o.transportError.value_or(QStringLiteral("-")).toStdString() + "'";
}

bool curlMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/libcurl.so");
}

// This process's live children that run the transfer (their names as the kernel keeps them,
// cut to 15 characters).
std::vector<long> transferChildren()
{
    std::vector<long> found;
    QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile list(tasks.filePath(task + QStringLiteral("/children")));
        if (!list.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& pid : list.readAll().split(' ')) {
            if (pid.trimmed().isEmpty()) continue;
            QFile comm(QStringLiteral("/proc/%1/comm").arg(QString::fromLatin1(pid.trimmed())));
            QFile stat(QStringLiteral("/proc/%1/stat").arg(QString::fromLatin1(pid.trimmed())));
            if (!comm.open(QIODevice::ReadOnly) || !stat.open(QIODevice::ReadOnly)) continue;
            // A zombie has not been reaped yet, but it holds nothing.
            const QByteArray state = stat.readAll();
            const qsizetype close = state.lastIndexOf(')');
            if (close < 0 || state.mid(close + 2, 1) == "Z") continue;
            if (comm.readAll().trimmed() == "http_transfer_c") found.push_back(pid.trimmed().toLong());
        }
    }
    return found;
}

}  // namespace

// Each request once in this process and once in a child: the server receives the same bytes and
// the caller reads the same outcome, answers and failures alike, with the application's version
// in the User-Agent and the environment's certificate store in the child too.
TEST(HttpExchangeInChild, TheServerAndTheCallerSeeWhatAnInProcessRequestGives)
{
    InThisProcessAfterwards restore;
    QCoreApplication::setApplicationVersion(QStringLiteral("9.8.7"));
    struct Case {
        const char* name;
        std::string reply;  // empty: nothing listens
        QByteArray verb;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        qint64 cap;
    };
    const Case cases[] = {
        {"a GET answered", "HTTP/1.1 200 OK\r\nContent-Length: 7\r\nConnection: close\r\n\r\nfetched", "GET", {}, {}, 1024},
        {"a POST with headers",
         "HTTP/1.1 202 Accepted\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}",
         "POST",
         {{"Content-Type", "application/json"}, {"X-Api-Key", "k1"}},
         R"({"events":[{"a":1}]})",
         1024},
        {"an empty POST body", "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n", "POST", {}, QByteArray(""), 1024},
        {"an error status", "HTTP/1.1 503 Busy\r\nContent-Length: 4\r\nConnection: close\r\n\r\nbusy", "GET", {}, {}, 1024},
        {"a reply over the cap", "HTTP/1.1 200 OK\r\nContent-Length: 2048\r\nConnection: close\r\n\r\n" + std::string(2048, 'x'),
         "GET", {}, {}, 1024},
        {"not HTTP", "garbage\r\n\r\n", "GET", {}, {}, 1024},
        {"nothing listening", "", "GET", {}, {}, 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<wire::RawPeer> peer;
        // A port that was listening a moment ago and is closed now: refused.
        std::string base;
        if (c.reply.empty()) {
            base = wire::RawPeer(std::string("x")).base();
        } else {
            peer = std::make_unique<wire::RawPeer>(c.reply);
            base = peer->base();
        }
        const HttpExchange::Request request{.verb = c.verb, .url = QUrl(QString::fromStdString(base + "/events")),
                                            .headers = c.headers, .body = c.body, .timeout = 10s, .maxReplyBytes = c.cap};
        HttpExchange::runInChildProcesses(nullptr);
        const HttpOutcome here = exchange(request);
        inChildren();
        const HttpOutcome there = exchange(request);
        EXPECT_EQ(told(there), told(here));
        if (peer) {
            const auto requests = peer->requests();
            ASSERT_EQ(requests.size(), 2u);
            EXPECT_EQ(requests[1], requests[0]);
            EXPECT_NE(requests[1].find("User-Agent: Veltranmoor/9.8.7\r\n"), std::string::npos) << requests[1];
        }
    }

    // Trusted only through SSL_CERT_FILE, set after this process started: the child must see it.
    qputenv("SSL_CERT_FILE", TlsServer::trustedFile());
    TlsServer tls;
    inChildren();
    const HttpOutcome secure = exchange({.url = QUrl(tls.base() + QStringLiteral("/feed"))});
    EXPECT_TRUE(secure.success()) << told(secure);
    EXPECT_EQ(tls.requests.size(), 1);
    qunsetenv("SSL_CERT_FILE");
    QCoreApplication::setApplicationVersion(QString());
}

// The point of the child: a process that only sends through it never maps the HTTP library.
// In a fresh process, as one that sent in-process before would have it mapped already.
TEST(HttpExchangeInChild, ThisProcessNeverMapsTheHttpLibrary)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    wire::RawPeer peer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
    const std::string url = peer.base() + "/beat";
    EXPECT_EXIT(
        {
            inChildren();
            const HttpOutcome outcome = exchange({.url = QUrl(QString::fromStdString(url))});
            std::fprintf(stderr, "body: %s\nmapped: %s\n", outcome.body.constData(), curlMapped() ? "yes" : "no");
            std::fflush(stderr);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "body: ok\nmapped: no");
}

// A child that cannot be started, one that ends without an answer, and one that never ends:
// each is a failure that says so, by the request's time-out plus the child's grace at most.
TEST(HttpExchangeInChild, AChildThatFailsOrHangsIsAFailureThatSaysSo)
{
    InThisProcessAfterwards restore;
    wire::RawPeer peer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
    const QUrl url(QString::fromStdString(peer.base() + "/beat"));
    const QString host = url.host() + QLatin1Char(':') + QString::number(url.port());
    struct Case {
        const char* name;
        const char* program;
        QStringList arguments;
        QString failure;
    };
    const Case cases[] = {
        {"no such program", "/nonexistent/veltranmoor", {}, QStringLiteral("The transfer could not be started: ")},
        {"exits without an answer", "/bin/false", {},
         QStringLiteral("The transfer to ") + host + QStringLiteral(" ended without an answer: it exited with status 1")},
        {"killed", "/bin/sh", {QStringLiteral("-c"), QStringLiteral("kill -KILL $$")},
         QStringLiteral("The transfer to ") + host + QStringLiteral(" ended without an answer: it stopped on a signal")},
        {"never answers", "/bin/sleep", {QStringLiteral("600")},
         QStringLiteral("Timed out after 1 s waiting for ") + host},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        inChildren(c.program, c.arguments);
        const HttpOutcome outcome = exchange({.url = url, .timeout = 1s});
        EXPECT_TRUE(outcome.failureText().startsWith(c.failure)) << told(outcome);
    }
    EXPECT_EQ(peer.connections(), 0);
}

// A caller that goes while its child is still at work hears nothing, and the child goes with
// it: no transfer child of this process is left.
TEST(HttpExchangeInChild, ACallerThatGoesFirstTakesItsChildAlong)
{
    InThisProcessAfterwards restore;
    // The head at once, the body never: the child waits for the rest for the whole minute.
    wire::RawPeer peer({"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nab"}, 0, 60000);
    inChildren();
    bool told = false;
    {
        auto context = std::make_unique<QObject>();
        HttpExchange::send({.url = QUrl(QString::fromStdString(peer.base() + "/slow")), .timeout = 60s}, context.get(),
                           [&told](const HttpOutcome&) { told = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return peer.connections() == 1; }, 30000));
        ASSERT_EQ(transferChildren().size(), 1u);
    }
    EXPECT_EQ(transferChildren().size(), 0u) << "the child outlived its caller";
    // Whatever was pending is delivered before "nothing was told" is judged.
    QCoreApplication::processEvents();
    QTest::qWait(200);
    EXPECT_FALSE(told);
}

// What the parent and the child say to each other survives the trip: a null body stays null
// (a GET with no body), an empty one empty; anything else is refused, never half-read.
TEST(HttpExchangeInChild, OrdersAndOutcomesSurviveTheTripAndDamageIsRefused)
{
    HttpTransferChild::Order order{
        .request = {.verb = "PUT", .url = QUrl(QStringLiteral("https://api.example.com/v1?q=1")),
                    .headers = {{"A", "1"}, {"B", ""}}, .body = QByteArray(""), .timeout = 1234ms,
                    .maxReplyBytes = 77, .followSafeRedirects = true},
        .applicationVersion = QStringLiteral("1.2"),
    };
    for (const QByteArray& body : {QByteArray(), QByteArray(""), QByteArray("x\0y", 3)}) {
        order.request.body = body;
        const auto back = HttpTransferChild::decodeOrder(HttpTransferChild::encode(order));
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->request.verb, order.request.verb);
        EXPECT_EQ(back->request.url, order.request.url);
        EXPECT_EQ(back->request.headers, order.request.headers);
        EXPECT_EQ(back->request.body, body);
        EXPECT_EQ(back->request.body.isNull(), body.isNull());
        EXPECT_EQ(back->request.timeout, order.request.timeout);
        EXPECT_EQ(back->request.maxReplyBytes, 77);
        EXPECT_TRUE(back->request.followSafeRedirects);
        EXPECT_EQ(back->applicationVersion, QStringLiteral("1.2"));
    }
    const HttpTransfer::Outcome outcome{.failure = HttpTransfer::Outcome::Failure::timedOut,
                                        .transportText = QStringLiteral("Timed out"), .status = 0, .body = "b",
                                        .location = "/next", .url = QUrl(QStringLiteral("http://127.0.0.1:1/"))};
    const QByteArray bytes = HttpTransferChild::encode(outcome);
    const auto back = HttpTransferChild::decodeOutcome(bytes);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->failure, outcome.failure);
    EXPECT_EQ(back->transportText, outcome.transportText);
    EXPECT_EQ(back->body, outcome.body);
    EXPECT_EQ(back->location, outcome.location);
    EXPECT_EQ(back->url, outcome.url);
    EXPECT_FALSE(HttpTransferChild::decodeOutcome(bytes.left(bytes.size() - 1)).has_value()) << "cut short";
    EXPECT_FALSE(HttpTransferChild::decodeOutcome(bytes + 'x').has_value()) << "trailing bytes";
    EXPECT_FALSE(HttpTransferChild::decodeOutcome({}).has_value()) << "nothing";
    EXPECT_FALSE(HttpTransferChild::decodeOrder(bytes).has_value()) << "an outcome is no order";
}
