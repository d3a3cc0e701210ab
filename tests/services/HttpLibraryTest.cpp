// The HTTP library is opened on the first transfer, not at start: a process that sends nothing
// never maps it, one that sends goes through it as before, and a system where it cannot be
// opened gets a failure that says so instead of a crash. Each case runs in a process of its own
// (a fresh copy of this test program), because the library is opened once per process.
#include "core/HttpTransfer.h"
#include "services/WirePeers.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

bool curlMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/libcurl.so");
}

// Sends one GET and tells the outcome on stderr, where the parent's pattern reads it; then ends
// this process at once (the parent judges it by what it printed).
[[noreturn]] void sendAndTell(const std::string& url)
{
    std::fprintf(stderr, "mapped before: %s\n", curlMapped() ? "yes" : "no");
    QObject context;
    std::optional<HttpTransfer::Outcome> outcome;
    HttpTransfer::Request request;
    request.url = QUrl(QString::fromStdString(url));
    HttpTransfer::send(request, &context, [&outcome](const HttpTransfer::Outcome& o) { outcome = o; });
    const bool answered = QTest::qWaitFor([&] { return outcome.has_value(); }, 20000);
    std::fprintf(stderr, "answered: %s\nstatus: %d\nbody: %s\nfailure: %s\nmapped after: %s\n", answered ? "yes" : "no",
                 outcome ? outcome->status : -1, outcome ? outcome->body.constData() : "",
                 outcome ? qPrintable(outcome->transportText) : "", curlMapped() ? "yes" : "no");
    std::fflush(stderr);
    std::_Exit(0);
}

// In a child process: the library opens only once `gate` exists, and a GET to a port nothing
// answers on goes out through it; `outcome` is filled in when the transfer ends.
void sendThroughTheGatedLibrary(const QString& gate, QObject& context, std::optional<HttpTransfer::Outcome>& outcome,
                                std::optional<std::chrono::milliseconds> timeout = std::nullopt)
{
    qputenv("VELTRANMOOR_CURL_LIBRARY", VELTRANMOOR_SLOW_OPEN_LIBRARY);
    qputenv("VELTRANMOOR_TEST_OPEN_GATE", QFile::encodeName(gate));
    HttpTransfer::Request request;
    request.url = QUrl(QStringLiteral("http://127.0.0.1:9/"));
    if (timeout) request.timeout = *timeout;
    HttpTransfer::send(request, &context, [&outcome](const HttpTransfer::Outcome& o) { outcome = o; });
}

}  // namespace

TEST(HttpLibrary, OpenedOnTheFirstTransferAndAFailureToOpenItIsSaid)
{
    // A fresh process for each case: this one may have opened the library already.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        const char* library;  // $VELTRANMOOR_CURL_LIBRARY; null: the system's
        const char* told;     // a pattern over what the child printed
    };
    const Case cases[] = {
        {"the system's library",
         nullptr,
         "mapped before: no\nanswered: yes\nstatus: 200\nbody: fetched\nfailure: \nmapped after: yes"},
        {"no such file",
         "/nonexistent/libcurl.so.4",
         "answered: yes\nstatus: 0\nbody: \nfailure: The HTTP library could not be loaded: "
         "/nonexistent/libcurl.so.4: cannot open shared object file"},
        {"a library that is not curl",
         "libz.so.1",
         "answered: yes\nstatus: 0\nbody: \nfailure: The HTTP library libz.so.1 is too old: it lacks curl_global_init\n"
         "mapped after: no"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wire::RawPeer peer({"HTTP/1.1 200 OK\r\nContent-Length: 7\r\nConnection: close\r\n\r\nfetched"}, 0, 5000);
        const std::string url = peer.base() + "/page";
        EXPECT_EXIT(
            {
                if (c.library) qputenv("VELTRANMOOR_CURL_LIBRARY", c.library);
                sendAndTell(url);
            },
            ::testing::ExitedWithCode(0), c.told);
    }
}

// Opening the library takes a while (it maps and initialises a TLS stack): the first transfer
// opens it on another thread, and the thread that sent it goes on with its event loop meanwhile.
TEST(HttpLibrary, TheFirstTransferOpensTheLibraryOffTheSendersThread)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString gate = dir.path() + QStringLiteral("/open");
    EXPECT_EXIT(
        {
            QObject context;
            std::optional<HttpTransfer::Outcome> outcome;
            sendThroughTheGatedLibrary(gate, context, outcome);
            bool ticked = false;
            QTimer::singleShot(20, &context, [&ticked] { ticked = true; });
            QTest::qWaitFor([&] { return ticked; }, 3000);
            std::fprintf(stderr, "answered while the library was opening: %s\n", outcome ? "yes" : "no");
            QFile open(gate);
            const bool opened = open.open(QIODevice::WriteOnly);
            const bool answered = QTest::qWaitFor([&] { return outcome.has_value(); }, 20000);
            std::fprintf(stderr, "gate: %s\nanswered: %s\nfailure: %s\n", opened ? "open" : "not made", answered ? "yes" : "no",
                         outcome ? qPrintable(outcome->transportText) : "");
            std::fflush(stderr);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0),
        "answered while the library was opening: no\ngate: open\nanswered: yes\n"
        "failure: The HTTP library [^ ]*slow_open_library.so is too old: it lacks curl_global_init");
}

// A transfer's timeout holds from the moment it is sent: one whose time runs out while the
// library is still opening (a loaded machine, a slow disk) is told so then, not once the
// library is open.
TEST(HttpLibrary, ATimeoutThatPassesWhileTheLibraryOpensEndsTheTransferThen)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString gate = dir.path() + QStringLiteral("/open");
    EXPECT_EXIT(
        {
            QObject context;
            std::optional<HttpTransfer::Outcome> outcome;
            sendThroughTheGatedLibrary(gate, context, outcome, std::chrono::milliseconds(300));
            // The library opens after at most 10 s of its own; the answer is wanted well before.
            const bool answered = QTest::qWaitFor([&] { return outcome.has_value(); }, 8000);
            std::fprintf(stderr, "answered while the library was opening: %s\ntimed out: %s\nfailure: %s\n",
                         answered ? "yes" : "no",
                         outcome && outcome->failure == HttpTransfer::Outcome::Failure::timedOut ? "yes" : "no",
                         outcome ? qPrintable(outcome->transportText) : "");
            std::fflush(stderr);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0),
        "answered while the library was opening: yes\ntimed out: yes\n"
        "failure: Timed out after 0.3 s waiting for 127.0.0.1:9\n");
}
