// Quitting never waits for the sweeps that were still queued, nor for a walk of the whole home.
// The quit is the process's, so this test runs in a process of its own (as each does).
#include "core/Log.h"
#include "core/Paths.h"
#include "core/QuitRequest.h"
#include "guards/GuardTestFiles.h"
#include "guards/WorkGuard.h"
#include "support/ManualClock.h"
#include "support/ManualScheduler.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <condition_variable>
#include <mutex>

using namespace guard_files;

TEST(QuitDuringSweeps, QueuedSweepsAreDroppedAndTheWalkStops)
{
    ManualClock clock{QDateTime::currentDateTimeUtc()};
    ManualScheduler scheduler{clock};
    std::mutex m;
    QStringList lines;
    Log::setSink([&](const QString& l) {
        std::lock_guard lock(m);
        lines << l;
    });
    // Files in folders of their own, each worth a snapshot.
    const QString docs = Paths::home() + QStringLiteral("/Documents");
    for (int i = 0; i < 60; ++i) {
        const QString path = docs + QStringLiteral("/project%1/notes.md").arg(i);
        ASSERT_TRUE(write(path, "notes " + QByteArray::number(i)));
        ASSERT_TRUE(setMtime(path, clock.now().addSecs(-60 - i)));
    }
    WorkGuard guard({.clock = clock, .scheduler = scheduler, .watchedRoots = {docs}});
    ASSERT_EQ(guard.rankRoots(WorkGuard::topN).size(), size_t(WorkGuard::topN));

    // Sweeps queued behind other work when the quit comes.
    std::condition_variable cv;
    bool gateOpen = false;
    guard.queue().async([&] {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return gateOpen; });
    });
    guard.scheduleSweep(QStringLiteral("periodic"));
    guard.snapshotNow();
    QuitRequest::request();
    {
        std::lock_guard lock(m);
        gateOpen = true;
    }
    cv.notify_all();
    guard.queue().sync([] {});
    QCoreApplication::processEvents();

    {
        std::lock_guard lock(m);
        EXPECT_EQ(lines.filter(QStringLiteral("sweep done")), QStringList()) << lines.join('\n').toStdString();
    }
    EXPECT_EQ(guard.snapshotter().countSnapshots(), 0);
    // A walk begun now stops before its first folder.
    EXPECT_TRUE(guard.rankRoots(WorkGuard::topN).empty());
    Log::setSink({});
}
