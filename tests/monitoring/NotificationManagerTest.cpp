#include "FakeNotificationServer.h"
#include "MonitorFakes.h"
#include "core/DisplayText.h"
#include "core/Trash.h"
#include "monitoring/NotificationManager.h"
#include "support/HostileText.h"
#include "support/PrivateSessionBus.h"
#include "support/StorageSizes.h"

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QTest>

using namespace std::chrono_literals;

namespace {

uchar urgencyOf(const FakeNotificationServer::Call& call)
{
    return qdbus_cast<uchar>(call.hints.value(QStringLiteral("urgency")));
}

EmergencyOutcome emergency(uint64_t freeBefore, uint64_t freeAfter)
{
    EmergencyOutcome outcome;
    outcome.freeBefore = freeBefore;
    outcome.freeAfter = freeAfter;
    return outcome;
}

}  // namespace

TEST(NotificationManager, NoticesReachTheServerWithTheirTextsAndCategories)
{
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.isValid());
    FakeNotificationServer server;
    ASSERT_TRUE(server.registered);
    ManualClock clock;
    NotificationManager notices(clock);

    struct Case {
        std::function<void()> post;
        QString title, body, category;
        uchar urgency;
        QString sound = QStringLiteral("message-new-instant");
    } cases[] = {
        {[&] { notices.notifyProcessThrottled(QStringLiteral("renderer"), 97.6); }, "Process Throttled",
         "renderer was using 98% CPU and has been throttled to maintain performance.", "PROCESS_ACTION", 1},
        {[&] { notices.notifyEmergencyCleanup(emergency(4'260'000'000, 5'760'000'000), std::nullopt); },
         "Emergency Disk Cleanup", "The emergency cleanup gained 1.5 GB on the home disk (5.8 GB free now).",
         "DISK_EMERGENCY", 2, "dialog-warning"},
        {[&] { notices.notifyLowDisk(4'260'000'000, std::nullopt); }, "Low Disk Space", "Only 4.3 GB free. Consider running a cleanup.",
         "DISK_WARNING", 1},
        // "/" on a file system of its own, low as well.
        {[&] { notices.notifyEmergencyCleanup(emergency(4'260'000'000, 4'260'000'000), 1'200'000'000); },
         "Disk Space Critically Low",
         "Disk space critically low (4.3 GB free). No caches are left on this disk to move. The system disk (/) has "
         "only 1.2 GB free.",
         "DISK_EMERGENCY", 2, "dialog-warning"},
        {[&] { notices.notifyLowDisk(14'000'000'000, 3'000'000'000); }, "Low Disk Space",
         "Only 14 GB free. Consider running a cleanup. The system disk (/) has only 3.0 GB free.", "DISK_WARNING", 1},
        {[&] { notices.notifyLowRootDisk(3'000'000'000); }, "Low Disk Space", "Only 3.0 GB free on the system disk (/).", "DISK_WARNING", 1},
        {[&] { notices.notifyHealthWarning(7); }, "Performance Warning",
         "System health score dropped to 7/100. Check the dashboard for details.", "HEALTH_WARNING", 1},
        {[&] { notices.notify(QStringLiteral("Profile"), QStringLiteral("Switched to Gaming")); }, "Profile",
         "Switched to Gaming", "", 1},
        {[&] { notices.notifyCleanupComplete(QStringLiteral("1.2 GB")); }, "Cleanup Complete",
         "Moved 1.2 GB to the Trash. Empty it to free the disk space.", "CLEANUP_COMPLETE", 1},
        {[&] { notices.notifyAIWorkloadActive(QStringLiteral("Detected ollama.")); }, "AI Workload Mode active",
         "Detected ollama.", "AI_WORKLOAD_MODE", 1},
    };
    for (const Case& c : cases) {
        server.calls.clear();
        clock.advance(600s);  // past every cooldown
        c.post();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !server.calls.isEmpty(); }, 10000)) << c.title.toStdString();
        const auto& call = server.calls.first();
        EXPECT_EQ(call.appName, QStringLiteral("Veltranmoor AI"));
        EXPECT_EQ(call.summary, c.title);
        EXPECT_EQ(call.body, c.body);
        EXPECT_EQ(call.hints.value(QStringLiteral("category")).toString(), c.category);
        EXPECT_EQ(urgencyOf(call), c.urgency) << c.title.toStdString();
        EXPECT_EQ(call.replacesId, 0u);
        EXPECT_EQ(call.appIcon, QStringLiteral("veltranmoor"));
        EXPECT_EQ(call.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("veltranmoor"));
        EXPECT_EQ(call.hints.value(QStringLiteral("sound-name")).toString(), c.sound) << c.title.toStdString();
    }
}

// Every notice that states a size, in both Storage settings, read as the server received it.
TEST(NotificationManager, DiskNoticesStateSizesInTheStorageUnit)
{
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.isValid());
    FakeNotificationServer server;
    ASSERT_TRUE(server.registered);
    ManualClock clock;
    bool binary = false;
    NotificationManager notices(clock, [&] { return binary; });
    for (const auto& size : storage_sizes::table) {
        for (bool unit : {false, true}) {
            binary = unit;
            const QString x = storage_sizes::text(size, unit);
            const struct {
                std::function<void()> post;
                QString body;
            } cases[] = {
                {[&] { notices.notifyEmergencyCleanup(emergency(0, size.bytes), std::nullopt); },
                 size.bytes == 0 ? "Disk space critically low (" + x + " free). No caches are left on this disk to move."
                                 : "The emergency cleanup gained " + x + " on the home disk (" + x + " free now)."},
                {[&] { notices.notifyLowDisk(size.bytes, size.bytes); },
                 "Only " + x + " free. Consider running a cleanup. The system disk (/) has only " + x + " free."},
                {[&] { notices.notifyLowRootDisk(size.bytes); }, "Only " + x + " free on the system disk (/)."},
            };
            for (const auto& c : cases) {
                server.calls.clear();
                clock.advance(600s);  // past every cooldown
                c.post();
                ASSERT_TRUE(QTest::qWaitFor([&] { return !server.calls.isEmpty(); }, 10000)) << x.toStdString();
                EXPECT_EQ(server.calls.first().body, c.body);
            }
        }
    }
}

// Where only deleting would free the disk, the notice says what would and offers it as buttons;
// a button does its work only when the user presses it on our own notice.
TEST(NotificationManager, ALowDiskNoticeOffersWhatWouldFreeSpace)
{
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.isValid());
    FakeNotificationServer server;
    ASSERT_TRUE(server.registered);
    ManualClock clock;
    NotificationManager notices(clock);
    QStringList pressed;
    notices.setActionHandler(NotificationManager::emptyTrashedCachesAction, [&] { pressed << QStringLiteral("empty"); });
    notices.setActionHandler(NotificationManager::openDiskTabAction, [&] { pressed << QStringLiteral("disk tab"); });

    EmergencyOutcome outcome = emergency(100'000'000, 100'000'000);
    outcome.trashedCacheItems = 7;
    outcome.trashedCachesBytes = 61'000'000;
    outcome.cachesInPlaceBytes = 40'000'000;
    notices.notifyEmergencyCleanup(outcome, std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.calls.size() == 1; }, 10000));
    const FakeNotificationServer::Call call = server.calls.first();
    EXPECT_EQ(call.summary, QStringLiteral("Disk Space Critically Low"));
    EXPECT_EQ(call.body,
              QStringLiteral("Disk space critically low (100 MB free). Nothing was moved: the Trash is on the same "
                             "disk, so moving files into it gives no space back. Deleting from the Trash the 7 cache "
                             "items our cleanups put there would free about 61 MB. The Disk tab lists caches holding "
                             "40 MB for you to choose from."));
    EXPECT_EQ(call.actions, (QStringList{"empty-trashed-caches", "Empty them from the Trash", "open-disk-tab",
                                         "Open the Disk tab"}));
    EXPECT_TRUE(pressed.isEmpty()) << "nothing is done before the user chooses";

    // Another program's notice with the same key does nothing here.
    ASSERT_TRUE(server.invoke(call.id + 1000, NotificationManager::emptyTrashedCachesAction));
    ASSERT_TRUE(server.invoke(call.id, NotificationManager::openDiskTabAction));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pressed.isEmpty(); }, 10000));
    ASSERT_TRUE(server.invoke(call.id, NotificationManager::emptyTrashedCachesAction));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pressed.size() == 2; }, 10000));
    EXPECT_EQ(pressed, (QStringList{"disk tab", "empty"}));

    // Nothing in the Trash to empty: only the Disk tab is offered.
    server.calls.clear();
    notices.notifyEmergencyCleanup(emergency(100'000'000, 100'000'000), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.calls.size() == 1; }, 10000));
    EXPECT_EQ(server.calls.first().actions, (QStringList{"open-disk-tab", "Open the Disk tab"}));
}

// The critical notice names the true reason of its outcome: what it gained; nothing, as the
// Trash is on the same disk; nothing, as the Trash's disk had no room for the copies (or could
// never have); nothing, as no cache was left to move. One item in the Trash is one item.
TEST(NotificationManager, TheCriticalNoticeSaysWhyInEachOutcome)
{
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.isValid());
    FakeNotificationServer server;
    ASSERT_TRUE(server.registered);
    ManualClock clock;
    NotificationManager notices(clock);
    notices.setActionHandler(NotificationManager::emptyTrashedCachesAction, [] {});

    const auto outcome = [](uint64_t before, uint64_t after, uint64_t inPlace, std::optional<Trash::NoRoom> full, int items) {
        EmergencyOutcome o = emergency(before, after);
        o.cachesInPlaceBytes = inPlace;
        o.trashDiskFull = full;
        o.trashedCacheItems = items;
        o.trashedCachesBytes = items * 4'200'000ull;
        return o;
    };
    // A Trash on a 100 GB disk with 200 MB free (it keeps 5 GB free), and on a 64 MB one.
    const Trash::NoRoom full{QStringLiteral("/media/usb/Trash"), 315'000'000, 200'000'000, 100'000'000'000, 5'000'000'000};
    const Trash::NoRoom small{QStringLiteral("/media/usb/Trash"), 315'000'000, 30'000'000, 64'000'000, 1ull << 30};
    const struct {
        EmergencyOutcome outcome;
        QString title, body;
        QStringList buttons;
    } cases[] = {
        {outcome(4'260'000'000, 5'760'000'000, 0, std::nullopt, 0), "Emergency Disk Cleanup",
         "The emergency cleanup gained 1.5 GB on the home disk (5.8 GB free now).", {}},
        {outcome(100'000'000, 100'000'000, 40'000'000, std::nullopt, 0), "Disk Space Critically Low",
         "Disk space critically low (100 MB free). Nothing was moved: the Trash is on the same disk, so moving files "
         "into it gives no space back. The Disk tab lists caches holding 40 MB for you to choose from.", {}},
        {outcome(100'000'000, 100'000'000, 0, full, 0), "Disk Space Critically Low",
         "Disk space critically low (100 MB free). Caches stayed on this disk: the Trash is on another disk, which "
         "lacks room for 315 MB (5.1 GB more must be free there).", {}},
        {outcome(100'000'000, 100'000'000, 0, small, 0), "Disk Space Critically Low",
         "Disk space critically low (100 MB free). Caches stayed on this disk: the Trash is on another disk, too small "
         "to take 315 MB and keep 1.1 GB free.", {}},
        {outcome(100'000'000, 100'000'000, 0, std::nullopt, 1), "Disk Space Critically Low",
         "Disk space critically low (100 MB free). No caches are left on this disk to move. Deleting from the Trash the "
         "cache item our cleanups put there would free about 4.2 MB.",
         {"empty-trashed-caches", "Empty it from the Trash"}},
        {outcome(100'000'000, 100'000'000, 0, std::nullopt, 2), "Disk Space Critically Low",
         "Disk space critically low (100 MB free). No caches are left on this disk to move. Deleting from the Trash the "
         "2 cache items our cleanups put there would free about 8.4 MB.",
         {"empty-trashed-caches", "Empty them from the Trash"}},
    };
    for (const auto& c : cases) {
        server.calls.clear();
        notices.notifyEmergencyCleanup(c.outcome, std::nullopt);
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.calls.size() == 1; }, 10000)) << c.body.toStdString();
        EXPECT_EQ(server.calls.first().summary, c.title);
        EXPECT_EQ(server.calls.first().body, c.body);
        EXPECT_EQ(server.calls.first().actions, c.buttons) << c.body.toStdString();
    }
}

TEST(NotificationManager, BodiesAreEscapedForAServerThatReadsMarkup)
{
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.isValid());
    FakeNotificationServer server;
    ASSERT_TRUE(server.registered);
    ManualClock clock;
    NotificationManager notices(clock);
    const QString name = QStringLiteral("<b>x</b> & <a href=\"https://e.example\">y</a>");
    const struct {
        QStringList capabilities;
        QString body;
    } cases[] = {
        {{"body"}, name + QStringLiteral(" has /tmp/<i>.txt open.")},
        {{"body", "body-markup", "body-hyperlinks"},
         QStringLiteral("&lt;b&gt;x&lt;/b&gt; &amp; &lt;a href=&quot;https://e.example&quot;&gt;y&lt;/a&gt; has "
                        "/tmp/&lt;i&gt;.txt open.")},
    };
    for (const auto& c : cases) {
        server.capabilities = c.capabilities;
        server.calls.clear();
        notices.notifyBoundaryBreach(QStringLiteral("breach-") + c.capabilities.join(u'-'), QStringLiteral("AI <Shield>"),
                                     name + QStringLiteral(" has /tmp/<i>.txt open."));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !server.calls.isEmpty(); }, 10000));
        EXPECT_EQ(server.calls.first().body, c.body) << c.capabilities.join(u' ').toStdString();
        EXPECT_EQ(server.calls.first().summary, QStringLiteral("AI <Shield>")) << "a summary is plain text";
    }
}

TEST(NotificationManager, CooldownsAreIndependentAndThrottleNoticesHaveNone)
{
    PrivateSessionBus bus;
    FakeNotificationServer server;
    ASSERT_TRUE(server.registered);
    ManualClock clock;
    NotificationManager notices(clock);
    auto titles = [&] {
        QCoreApplication::processEvents();
        QStringList out;
        for (const auto& c : server.calls) out << c.summary;
        return out;
    };

    notices.notifyLowDisk(15, std::nullopt);
    notices.notifyHealthWarning(40);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.calls.size() == 2; }, 10000));

    clock.advance(299s);
    notices.notifyLowDisk(15, std::nullopt);
    notices.notifyHealthWarning(40);
    clock.advance(1s);
    notices.notifyHealthWarning(40);  // 300 s after the first
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.calls.size() == 3; }, 10000));
    clock.advance(1s);
    notices.notifyLowDisk(15, std::nullopt);  // its own cooldown: 301 s
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.calls.size() == 4; }, 10000));
    EXPECT_EQ(titles(), (QStringList{"Low Disk Space", "Performance Warning", "Performance Warning", "Low Disk Space"}));

    // Throttle notices: every one is posted. At the very same instant the same name gives the
    // same identifier, and the later request replaces the earlier notice.
    server.calls.clear();
    notices.notifyProcessThrottled(QStringLiteral("renderer"), 90);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.calls.size() == 1; }, 10000));
    QTest::qWait(200);  // the server's answer carries its id
    notices.notifyProcessThrottled(QStringLiteral("renderer"), 95);
    notices.notifyProcessThrottled(QStringLiteral("indexer"), 95);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.calls.size() == 3; }, 10000));
    EXPECT_EQ(server.calls[0].replacesId, 0u);
    EXPECT_NE(server.calls[1].replacesId, 0u);
    EXPECT_EQ(server.calls[2].replacesId, 0u);
}

TEST(NotificationManager, WithoutAServerNoticesAreDroppedAndAuthorisationFails)
{
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.isValid());
    ManualClock clock;
    NotificationManager notices(clock);
    notices.notifyEmergencyCleanup(emergency(2, 2), std::nullopt);
    notices.notifyProcessThrottled(QStringLiteral("renderer"), 99);
    notices.notify(QStringLiteral("a"), QStringLiteral("b"));

    std::optional<std::optional<QString>> answer;
    notices.requestAuthorization([&](std::optional<QString> error) { answer = error; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 10000));
    ASSERT_TRUE(answer->has_value());
    EXPECT_FALSE((*answer)->isEmpty());

    // A server that answers is the permission.
    FakeNotificationServer server;
    ASSERT_TRUE(server.registered);
    answer.reset();
    notices.requestAuthorization([&](std::optional<QString> error) { answer = error; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 10000));
    EXPECT_FALSE(answer->has_value());
}

// A process or file name and a model's words reach the notification server as text: nothing in
// them can reorder, hide or break the notice around them, with or without markup.
TEST(NotificationManager, ForeignTextReachesTheServerAsText)
{
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.isValid());
    FakeNotificationServer server;
    ASSERT_TRUE(server.registered);
    ManualClock clock;
    NotificationManager notices(clock);
    const QString tail = QStringLiteral(" was using 90% CPU and has been throttled to maintain performance.");
    const auto plain = [](const QString& text) {
        for (const char32_t c : text.toUcs4()) {
            if ((c < 0x20 && c != '\n') || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029 ||
                DisplayText::isDirectionControl(c))
                return false;
        }
        return true;
    };
    for (const hostile_text::Name& n : hostile_text::names) {
        SCOPED_TRACE(n.what);
        // A name put into a notice is one line, every character of it in sight.
        server.capabilities = {QStringLiteral("body")};
        server.calls.clear();
        notices.notifyProcessThrottled(n.raw, 90);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !server.calls.isEmpty(); }, 10000));
        EXPECT_EQ(server.calls.first().body, n.shown + tail);

        // A server reading markup gets the same text, escaped.
        server.capabilities = {QStringLiteral("body"), QStringLiteral("body-markup")};
        server.calls.clear();
        notices.notifyProcessThrottled(n.raw, 90);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !server.calls.isEmpty(); }, 10000));
        EXPECT_EQ(server.calls.first().body, (n.shown + tail).toHtmlEscaped());

        // Text a caller put in as it came (a title, a model's reply) still reaches the server
        // without a control or direction character.
        server.capabilities = {QStringLiteral("body")};
        server.calls.clear();
        notices.notify(QStringLiteral("Title ") + n.raw, QStringLiteral("Reply: ") + n.raw + QStringLiteral(" done"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !server.calls.isEmpty(); }, 10000));
        EXPECT_EQ(server.calls.first().summary, hostile_text::shownWithin(n, QStringLiteral("Title ")));
        EXPECT_TRUE(plain(server.calls.first().body)) << server.calls.first().body.toStdString();
        EXPECT_TRUE(server.calls.first().body.startsWith(QStringLiteral("Reply: ")));
    }
}
