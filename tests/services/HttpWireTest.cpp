// What the transfer makes of the bytes a server sends, against raw loopback peers: chunked
// replies of every legal shape read exactly, malformed ones refused with a clear failure (never
// a crash, never a guess), and a caller that deletes its own context from the callback.
#include "core/HttpTransfer.h"
#include "services/HttpExchange.h"
#include "services/WirePeers.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QPointer>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;

namespace {

HttpOutcome fetch(const std::string& url, std::chrono::milliseconds timeout = 10s, qint64 cap = HttpTransfer::MiB)
{
    QObject context;
    std::optional<HttpOutcome> outcome;
    HttpExchange::send(HttpExchange::Request{.url = QUrl(QString::fromStdString(url)), .timeout = timeout, .maxReplyBytes = cap},
                       &context, [&outcome](const HttpOutcome& o) { outcome = o; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 20000));
    return outcome.value_or(HttpOutcome{});
}

const std::string chunkedHead = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";

// Every byte of `text` as a piece of its own.
std::vector<std::string> bytewise(const std::string& text)
{
    std::vector<std::string> pieces;
    for (const char c : text) pieces.emplace_back(1, c);
    return pieces;
}

}  // namespace

// Extensions, trailers, upper-case and zero-padded sizes, a reply that arrives one byte at a
// time, and the 0-size chunk that ends it: the body is exactly the chunks' data.
TEST(HttpWire, ChunkedRepliesOfEveryShapeAreReadExactly)
{
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        int pauseMs;
        QByteArray body;
    };
    const Case cases[] = {
        {"plain", {chunkedHead + "5\r\n{\"a\":\r\n2\r\n1}\r\n0\r\n\r\n"}, 0, R"({"a":1})"},
        {"extensions", {chunkedHead + "5;name=value\r\n{\"a\":\r\n2 ; x=\"y\"\r\n1}\r\n0;last\r\n\r\n"}, 0, R"({"a":1})"},
        {"trailers", {chunkedHead + "7\r\n{\"a\":1}\r\n0\r\nX-Checksum: 1\r\nX-Other: 2\r\n\r\n"}, 0, R"({"a":1})"},
        {"upper-case and padded sizes", {chunkedHead + "000A\r\n0123456789\r\n00\r\n\r\n"}, 0, "0123456789"},
        {"body bytes that look like framing", {chunkedHead + "9\r\n0\r\n\r\n1\r\nx\r\n0\r\n\r\n"}, 0, "0\r\n\r\n1\r\nx"},
        {"head and chunks split apart", {chunkedHead, "3\r\nabc\r\n", "3\r\ndef\r\n", "0\r\n", "\r\n"}, 30, "abcdef"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wire::RawPeer peer(c.pieces, c.pauseMs, 5000);
        const HttpOutcome outcome = fetch(peer.base() + "/feed");
        EXPECT_TRUE(outcome.success()) << outcome.failureText().toStdString();
        EXPECT_EQ(outcome.body, c.body);
    }
    {
        SCOPED_TRACE("one byte at a time");
        // The peer holds the connection open: only the 0-size chunk can end the reply.
        wire::RawPeer peer(bytewise(chunkedHead + "4;e=1\r\nabcd\r\n1\r\ne\r\n0\r\nT: 1\r\n\r\n"), 2, 5000);
        QElapsedTimer clock;
        clock.start();
        const HttpOutcome outcome = fetch(peer.base() + "/feed");
        EXPECT_TRUE(outcome.success()) << outcome.failureText().toStdString();
        EXPECT_EQ(outcome.body, QByteArray("abcde"));
        EXPECT_LT(clock.elapsed(), 4000) << "ended by the last chunk, not by the close";
    }
}

// Framings no server may send: each one is a failure that names the server, under the
// sanitizers without a fault, well before the time-out, and no part of the body is taken.
TEST(HttpWire, MalformedFramingsFailClearly)
{
    struct Case {
        const char* name;
        std::string reply;
        std::string failure;  // the start of the text; "" where only a failure is asked for
    };
    const std::string big = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\n";
    const Case cases[] = {
        {"chunk size near 2^63 after one byte", big + "7ffffffffffffff0\r\n" + std::string(4096, 'b'), ""},
        {"chunk size of 2^64", big + "10000000000000000\r\nbbbb", ""},
        {"negative chunk size", big + "-5\r\nbbbbb\r\n0\r\n\r\n", ""},
        {"chunk size that is not hex", big + "zz\r\nbb\r\n0\r\n\r\n", ""},
        {"chunk data not followed by CRLF", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabcXY0\r\n\r\n", ""},
        {"two different lengths", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 5\r\n\r\nabcde",
         " sent a reply that is not valid HTTP"},
        {"a 101 nobody asked for", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: other\r\nConnection: upgrade\r\n\r\nabc",
         " sent a reply that is not valid HTTP"},
        {"no status line", "HELLO THERE\r\n\r\n{}", ""},
        {"a negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n{}", ""},
        {"the body shorter than its length", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n{}",
         "The connection to 127.0.0.1:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The peer closes 300 ms after its reply, so a client that waits for more is told by
        // the close, not by its time-out.
        wire::RawPeer peer({c.reply}, 0, 300);
        QElapsedTimer clock;
        clock.start();
        const HttpOutcome outcome = fetch(peer.base() + "/feed", 8s);
        ASSERT_TRUE(outcome.transportError.has_value()) << "accepted: status " << outcome.status << " body "
                                                        << outcome.body.left(40).toStdString();
        EXPECT_TRUE(outcome.body.isEmpty());
        EXPECT_FALSE(outcome.transportError->startsWith(QStringLiteral("Timed out"))) << outcome.transportError->toStdString();
        EXPECT_LT(clock.elapsed(), 5000);
        if (!c.failure.empty()) {
            EXPECT_TRUE(outcome.transportError->contains(QString::fromStdString(c.failure)))
                << outcome.transportError->toStdString();
        }
    }
    {
        SCOPED_TRACE("the same length twice is allowed");
        wire::RawPeer peer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\n{}");
        EXPECT_EQ(fetch(peer.base() + "/feed").body, QByteArray("{}"));
    }
    {
        SCOPED_TRACE("a head with bare line feeds is read, not waited on");
        wire::RawPeer peer({"HTTP/1.1 200 OK\nContent-Length: 2\n\n{}"}, 0, 5000);
        QElapsedTimer clock;
        clock.start();
        const HttpOutcome outcome = fetch(peer.base() + "/feed", 8s);
        EXPECT_TRUE(outcome.success()) << outcome.failureText().toStdString();
        EXPECT_EQ(outcome.body, QByteArray("{}"));
        EXPECT_LT(clock.elapsed(), 4000);
    }
    {
        SCOPED_TRACE("chunks that add up past the cap");
        std::vector<std::string> pieces{chunkedHead};
        for (int i = 0; i < 40; ++i) pieces.push_back("8000\r\n" + std::string(0x8000, 'x') + "\r\n");
        wire::RawPeer peer(pieces, 0, 5000);
        EXPECT_EQ(fetch(peer.base() + "/feed").transportError,
                  QStringLiteral("The reply from 127.0.0.1:%1 was larger than 1 MiB and was stopped").arg(peer.port()));
    }
}

// The usual style: one QObject per request, deleted by its own callback. Whatever the reply
// (chunked, failed, one of two requests on the same context), the callback runs once and
// nothing of the exchange is touched after it.
TEST(HttpWire, ACallbackMayDeleteItsContext)
{
    wire::RawPeer chunked({chunkedHead + "3\r\nabc\r\n", "3\r\ndef\r\n0\r\n\r\n"}, 10, 2000);
    wire::RawPeer broken({"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabcXY0\r\n\r\n"}, 0, 300);
    for (const wire::RawPeer* peer : {&chunked, &broken}) {
        auto* context = new QObject;
        QPointer<QObject> watch(context);
        int calls = 0;
        HttpTransfer::Request request;
        request.url = QUrl(QString::fromStdString(peer->base() + "/x"));
        HttpTransfer::send(request, context, [&calls, context](const HttpTransfer::Outcome&) {
            ++calls;
            delete context;
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return watch.isNull(); }, 10000));
        QTest::qWait(100);
        EXPECT_EQ(calls, 1);
    }
    {
        SCOPED_TRACE("two requests on one context");
        auto* context = new QObject;
        QPointer<QObject> watch(context);
        int calls = 0;
        HttpTransfer::Request request;
        request.url = QUrl(QString::fromStdString(chunked.base() + "/x"));
        for (int i = 0; i < 2; ++i) {
            HttpTransfer::send(request, context, [&calls, context](const HttpTransfer::Outcome&) {
                ++calls;
                delete context;
            });
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return watch.isNull(); }, 10000));
        QTest::qWait(300);
        EXPECT_EQ(calls, 1) << "the second exchange went with its context";
    }
    {
        SCOPED_TRACE("two requests on one context that time out together");
        // Both end in the same turn of the event loop: the first report deletes the other
        // exchange before it is told.
        wire::RawPeer hanging(std::vector<std::string>{}, 0, 5000);
        auto* context = new QObject;
        QPointer<QObject> watch(context);
        int calls = 0;
        HttpTransfer::Request request;
        request.url = QUrl(QString::fromStdString(hanging.base() + "/x"));
        request.timeout = 400ms;
        for (int i = 0; i < 3; ++i) {
            HttpTransfer::send(request, context, [&calls, context](const HttpTransfer::Outcome& outcome) {
                EXPECT_EQ(outcome.failure, HttpTransfer::Outcome::Failure::timedOut);
                ++calls;
                delete context;
            });
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return watch.isNull(); }, 10000));
        QTest::qWait(300);
        EXPECT_EQ(calls, 1);
    }
}
