// The sampling engine's low-disk cleanup with the real disk cleaner: on the test's own home
// (one file system, the Trash on it), and on a real small ext4 mounted over the home, nearly
// full, with the cache folder on a tmpfs or the Trash on one.
#include "FixtureHome.h"
#include "actions/DiskCleaner.h"
#include "core/Paths.h"
#include "core/Trash.h"
#include "monitoring/FakeNotificationServer.h"
#include "monitoring/MonitorFakes.h"
#include "monitoring/NotificationManager.h"
#include "support/PrivateSessionBus.h"
#include "support/ScratchMount.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <thread>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

constexpr qint64 MiB = 1 << 20;

QString npm() { return fixture::home() + QStringLiteral("/.npm/_cacache"); }
QString pip() { return Paths::cacheHome() + QStringLiteral("/pip"); }

uint64_t freeBytes(const QString& path)
{
    struct statvfs fs;
    if (::statvfs(QFile::encodeName(path).constData(), &fs) != 0) return 0;
    return uint64_t(fs.f_bavail) * fs.f_frsize;
}

// What the sampler publishes for the home folder's disk: free is what the user may write.
PerformanceSnapshot sampleOf(const QString& home)
{
    struct statvfs fs;
    PerformanceSnapshot s;
    if (::statvfs(QFile::encodeName(home).constData(), &fs) != 0) return s;
    s.diskTotal = uint64_t(fs.f_blocks) * fs.f_frsize;
    s.diskUsed = s.diskTotal - uint64_t(fs.f_bavail) * fs.f_frsize;
    return s;
}

QStringList recordsOf(const PerformanceMonitor& monitor, ActionType type)
{
    QStringList out;
    for (const ActionRecord& r : monitor.actionHistory())
        if (r.action == type) out << r.target + QStringLiteral(": ") + r.detail;
    return out;
}

// The monitor with the real cleaner; the thresholds in GB, critical below `criticalGB`.
struct Rig {
    explicit Rig(double criticalGB)
    {
        rig.settings.setStorageUnitBinary(false);
        rig.settings.setAutoCleanupEnabled(true);
        rig.settings.setNotificationsEnabled(true);
        rig.settings.setDiskCriticalThresholdGB(criticalGB);
        rig.settings.setDiskWarningThresholdGB(criticalGB * 2);
    }
    MonitorRig rig;
    DiskCleaner cleaner;
    FixtureReaders readers{QStringLiteral("/nonexistent")};
    PerformanceMonitor monitor{readers.platform(),
                               MonitorCollaborators{rig.settings, rig.clock, rig.scheduler, rig.control, rig.ledger,
                                                    rig.notifier, rig.temperature, cleaner, rig.battery, rig.advisor,
                                                    rig.profiles}};

    // One sample of the home disk as it is now, and the 5 s after it.
    void sample()
    {
        const PerformanceSnapshot s = sampleOf(fixture::home());
        monitor.setCurrentSnapshot(s);
        HealthScore healthy;
        healthy.score = 90;
        monitor.evaluateAutomaticActions(s, healthy);
        rig.scheduler.advance(5s);
    }
    bool waitForRecords(int n)
    {
        return QTest::qWaitFor([&] { return recordsOf(monitor, ActionType::emergencyCleanup).size() == n; }, 20000);
    }
};

// The lowest free space of a file system while it is watched (statvfs on a thread of its own).
class FreeSpaceWatch {
public:
    explicit FreeSpaceWatch(QString path) : m_path(std::move(path)), m_lowest(freeBytes(m_path))
    {
        m_thread = std::thread([this] {
            while (!m_stop) {
                const uint64_t now = freeBytes(m_path);
                m_lowest = std::min<uint64_t>(m_lowest, now);
                ::usleep(200);
            }
        });
    }
    ~FreeSpaceWatch() { stop(); }
    uint64_t stop()
    {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        return m_lowest;
    }

private:
    QString m_path;
    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_lowest;
    std::thread m_thread;
};

// A real ext4 of 64 MiB (root's reserve the default 5 %) mounted over the test's home through a
// loop device, then filled until `leftFree` bytes are free.
class NearlyFullHome {
public:
    explicit NearlyFullHome(uint64_t leftFree)
    {
        if (::geteuid() != 0) {
            m_why = QStringLiteral("mounting a file system needs root");
            return;
        }
        const QString mkfs = QStringLiteral("/usr/sbin/mkfs.ext4");
        if (!QFile::exists(mkfs)) {
            m_why = QStringLiteral("no mkfs.ext4");
            return;
        }
        const QString image = m_dir.filePath(QStringLiteral("home.img"));
        {
            QFile f(image);
            if (!f.open(QIODevice::WriteOnly) || !f.resize(64 * MiB)) {
                m_why = QStringLiteral("cannot make the image");
                return;
            }
        }
        if (QProcess::execute(mkfs, {QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-m"), QStringLiteral("5"),
                                     image}) != 0) {
            m_why = QStringLiteral("mkfs.ext4 failed");
            return;
        }
        m_at = fixture::home();
        if (QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"), image, m_at}) != 0) {
            m_why = QStringLiteral("this machine lets no loop device be mounted");
            m_at.clear();
            return;
        }
        QDir().mkpath(m_at + QStringLiteral("/.cache"));
        m_filler = m_at + QStringLiteral("/filler.bin");
        fillTo(leftFree);
    }
    ~NearlyFullHome()
    {
        if (m_at.isEmpty()) return;
        if (QProcess::execute(QStringLiteral("umount"), {m_at}) != 0) QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), m_at});
    }
    bool mounted() const { return !m_at.isEmpty(); }
    QString why() const { return m_why; }

    // Grows the filler until about `leftFree` bytes are free, written and settled.
    void fillTo(uint64_t leftFree)
    {
        ::sync();
        const uint64_t free = freeBytes(m_at);
        if (free <= leftFree) return;
        const int fd = ::open(QFile::encodeName(m_filler).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        struct stat st;
        ::fstat(fd, &st);
        ::posix_fallocate(fd, st.st_size, off_t(free - leftFree));
        ::fsync(fd);
        ::close(fd);
        ::sync();
    }

private:
    QTemporaryDir m_dir;
    QString m_at;
    QString m_filler;
    QString m_why;
};

// A file of real bytes (a copy writes every one of them; zeros it may leave as holes).
void dataFile(const QString& path, qint64 bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    const QByteArray chunk(MiB, 'x');
    for (qint64 left = bytes; left > 0; left -= chunk.size()) ASSERT_EQ(f.write(chunk.left(std::min<qint64>(left, MiB))), std::min<qint64>(left, MiB));
}

}  // namespace

// On one file system with the Trash on it, a move frees nothing: a critically full disk gets one
// record and one notice that say so and what only deleting would free, and nothing moves.
TEST(EmergencyCleanup, WithTheTrashOnTheSameDiskNothingMovesAndTheNoticeSaysWhatWouldFreeSpace)
{
    fixture::file(pip() + QStringLiteral("/http/a.whl"), 2 * MiB);
    // An earlier cleanup's item: recorded as ours when it moved.
    fixture::file(npm() + QStringLiteral("/earlier"), 4 * MiB);
    ASSERT_EQ(DiskCleaner().removeContents(npm()).itemsMoved, 1);
    fixture::file(npm() + QStringLiteral("/content/b"), 3 * MiB);
    fixture::file(fixture::home() + QStringLiteral("/Documents/thesis.txt"), 10);
    const QStringList trashBefore = fixture::entries(fixture::trashFiles());

    // Critical below a threshold far above this disk's free space.
    Rig r(1e9);
    for (int i = 0; i < 4; ++i) r.sample();
    ASSERT_TRUE(r.waitForRecords(1));
    EXPECT_EQ(recordsOf(r.monitor, ActionType::emergencyCleanup),
              QStringList{QStringLiteral("Home disk: Gained nothing: the Trash is on the same disk, so only deleting would free space")});
    EXPECT_EQ(r.rig.scheduler.pendingCount(), 0);
    ASSERT_EQ(r.rig.notifier.emergencies.size(), 1);
    const EmergencyOutcome& notice = r.rig.notifier.emergencies.first();
    EXPECT_EQ(notice.gained(), 0u);
    EXPECT_EQ(notice.cachesInPlaceBytes, DiskCleaner::directorySize(pip()) + DiskCleaner::directorySize(npm()));
    EXPECT_EQ(notice.trashedCacheItems, 1);
    EXPECT_EQ(notice.trashedCachesBytes, fixture::allocated(fixture::trashFiles() + QStringLiteral("/earlier")));

    EXPECT_TRUE(QFile::exists(pip() + QStringLiteral("/http/a.whl")));
    EXPECT_TRUE(QFile::exists(npm() + QStringLiteral("/content/b")));
    EXPECT_EQ(fixture::entries(fixture::trashFiles()), trashBefore);

    // The user's choice: those items leave the Trash for good, nothing else does.
    const DiskCleaner::Deletion deletion = r.cleaner.deleteTrashedCaches();
    EXPECT_EQ(deletion.items, 1);
    EXPECT_TRUE(fixture::entries(fixture::trashFiles()).isEmpty());
    EXPECT_TRUE(fixture::entries(fixture::trashInfo()).isEmpty());
    EXPECT_TRUE(QFile::exists(npm() + QStringLiteral("/content/b")));
    EXPECT_TRUE(QFile::exists(fixture::home() + QStringLiteral("/Documents/thesis.txt")));
}

// The disk of the report: 64 MiB of ext4 with 12 MiB free, a 40 MiB cache on a tmpfs, 3 MiB of
// cache on the disk and 6 MiB that an earlier cleanup put in the Trash there. Samples keep
// coming while it stays short.
TEST(EmergencyCleanup, ANearlyFullDiskWithItsCacheOnATmpfsIsNeverFilledAndCleanedOncePerEpisode)
{
    NearlyFullHome disk(40 * MiB);
    if (!disk.mounted()) GTEST_SKIP() << disk.why().toStdString();
    ScratchMount cache("tmpfs", fixture::home() + QStringLiteral("/.cache"));
    if (!cache.mounted()) GTEST_SKIP() << cache.why().toStdString();
    ASSERT_EQ(QDir::cleanPath(Paths::cacheHome()), QDir::cleanPath(cache.path()));

    dataFile(pip() + QStringLiteral("/http/wheel"), 40 * MiB);
    fixture::file(npm() + QStringLiteral("/earlier"), 6 * MiB);
    ASSERT_EQ(DiskCleaner().removeContents(npm()).itemsMoved, 1);
    fixture::file(npm() + QStringLiteral("/content/blob"), 3 * MiB);
    disk.fillTo(12 * MiB);
    const uint64_t start = freeBytes(fixture::home());
    ASSERT_LT(start, 13 * MiB);
    ASSERT_GT(start, 10 * MiB);

    Rig r(0.03);  // critical below 30 MB
    FreeSpaceWatch watch(fixture::home());
    for (int i = 0; i < 6; ++i) {
        r.sample();
        if (i == 0) {
            ASSERT_TRUE(r.waitForRecords(1));
        }
        r.rig.clock.advance(5s);
    }
    QCoreApplication::processEvents();
    const uint64_t lowest = watch.stop();
    EXPECT_GT(lowest, 0u) << "the disk was filled";
    EXPECT_GE(lowest + MiB, start) << "free space fell from " << start << " to " << lowest;

    // One run, one record, one notice for the whole stretch.
    EXPECT_EQ(r.rig.scheduler.pendingCount(), 0);
    EXPECT_EQ(recordsOf(r.monitor, ActionType::emergencyCleanup).size(), 1);
    ASSERT_EQ(r.rig.notifier.emergencies.size(), 1);
    const EmergencyOutcome& notice = r.rig.notifier.emergencies.first();
    EXPECT_EQ(notice.gained(), 0u);
    // The tmpfs cache is no part of this disk; the caches on it and the Trash's are.
    EXPECT_EQ(notice.cachesInPlaceBytes, DiskCleaner::directorySize(npm()));
    EXPECT_EQ(notice.trashedCacheItems, 1);
    EXPECT_EQ(notice.trashedCachesBytes, fixture::allocated(fixture::trashFiles() + QStringLiteral("/earlier")));
    EXPECT_TRUE(QFile::exists(pip() + QStringLiteral("/http/wheel")));
    EXPECT_TRUE(QFile::exists(npm() + QStringLiteral("/content/blob")));
    EXPECT_EQ(fixture::entries(fixture::trashFiles()), QStringList{QStringLiteral("earlier")});

    // Free space back above the threshold ends the episode; short again, a new one starts.
    QFile::remove(fixture::home() + QStringLiteral("/filler.bin"));
    ::sync();
    r.sample();
    EXPECT_EQ(r.rig.scheduler.pendingCount(), 0);
    disk.fillTo(12 * MiB);
    r.sample();
    ASSERT_TRUE(r.waitForRecords(2));

    // The user's choice from the notice: what the Trash gives back is what statvfs sees.
    const uint64_t before = freeBytes(fixture::home());
    const DiskCleaner::Deletion deletion = r.cleaner.deleteTrashedCaches();
    ::sync();
    const uint64_t after = freeBytes(fixture::home());
    EXPECT_EQ(deletion.items, 1);
    EXPECT_GE(deletion.gained(), uint64_t(6 * MiB));
    EXPECT_EQ(deletion.gained(), after - before);
    EXPECT_TRUE(QFile::exists(npm() + QStringLiteral("/content/blob")));
}

// With the user's Trash on another file system, and none of the disk's own to take the caches
// (a file holds its name), a move is a copy off the disk and does free it: the figure in the
// notice and in History is what statvfs of the disk gained.
TEST(EmergencyCleanup, WithTheTrashElsewhereTheNoticeSaysWhatStatvfsGained)
{
    NearlyFullHome disk(40 * MiB);
    if (!disk.mounted()) GTEST_SKIP() << disk.why().toStdString();
    ScratchMount data("tmpfs");
    if (!data.mounted()) GTEST_SKIP() << data.why().toStdString();
    const QByteArray savedData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    struct Restore {
        QByteArray value;
        ~Restore() { qputenv("XDG_DATA_HOME", value); }
    } restore{savedData};
    fixture::file(fixture::home() + QStringLiteral("/.Trash-") + QString::number(::getuid()), 0);

    fixture::file(npm() + QStringLiteral("/content/a"), 9 * MiB);
    fixture::file(npm() + QStringLiteral("/content/.hidden"), 2 * MiB);
    fixture::file(pip() + QStringLiteral("/http/b"), 5 * MiB);
    disk.fillTo(12 * MiB);

    Rig r(0.03);
    // The settings file is written before the figures are read: the disk holds nothing else
    // that changes meanwhile.
    r.rig.defaults.flush();
    ::sync();
    const uint64_t before = freeBytes(fixture::home());
    r.sample();
    ASSERT_TRUE(r.waitForRecords(1));
    r.rig.defaults.flush();
    ::sync();
    const uint64_t after = freeBytes(fixture::home());
    ASSERT_GT(after, before + 15 * MiB);

    ASSERT_EQ(r.rig.notifier.emergencies.size(), 1);
    EXPECT_EQ(r.rig.notifier.emergencies.first().gained(), after - before);
    EXPECT_EQ(recordsOf(r.monitor, ActionType::emergencyCleanup),
              QStringList{QStringLiteral("Home disk: Gained ") + AppSettings::formatStorageSize(double(after - before), true, false) +
                          QStringLiteral(" of free space (moved npm Cache, pip Cache to the Trash on another disk)")});
    EXPECT_TRUE(fixture::entries(npm()).isEmpty());
    EXPECT_TRUE(QFile::exists(data.path() + QStringLiteral("/Trash/files/content/.hidden")));
}

// A copy into the Trash on a nearly full disk starts only with room for it plus the floor:
// 40 MiB from a tmpfs never lands on an ext4 with 12 MiB free.
TEST(EmergencyCleanup, ACopyIntoTheTrashNeedsRoomForItAndTheFloor)
{
    NearlyFullHome disk(40 * MiB);
    if (!disk.mounted()) GTEST_SKIP() << disk.why().toStdString();
    ScratchMount cache("tmpfs", fixture::home() + QStringLiteral("/.cache"));
    if (!cache.mounted()) GTEST_SKIP() << cache.why().toStdString();
    dataFile(pip() + QStringLiteral("/http/wheel"), 40 * MiB);
    dataFile(pip() + QStringLiteral("/small"), 64 * 1024);
    disk.fillTo(12 * MiB);
    const uint64_t start = freeBytes(fixture::home());

    FreeSpaceWatch watch(fixture::home());
    const Result<QString> big = Trash::move(pip(), pip() + QStringLiteral("/http"));
    // Even a small item: the disk is already below its floor.
    const Result<QString> small = Trash::move(pip(), pip() + QStringLiteral("/small"));
    const uint64_t lowest = watch.stop();
    EXPECT_FALSE(big.ok());
    EXPECT_FALSE(small.ok());
    EXPECT_TRUE(big.ok() || big.error().contains(QStringLiteral("no room"))) << big.error().toStdString();
    EXPECT_GE(lowest + MiB, start) << "free space fell from " << start << " to " << lowest;
    EXPECT_TRUE(QFile::exists(pip() + QStringLiteral("/http/wheel")));
    EXPECT_TRUE(QFile::exists(pip() + QStringLiteral("/small")));
    EXPECT_TRUE(fixture::entries(fixture::trashFiles()).isEmpty());
    EXPECT_TRUE(fixture::entries(fixture::trashInfo()).isEmpty());
}

namespace {

// Every entry of a folder by name, with its content (a folder's entries below it, by name).
QMap<QString, QByteArray> contents(const QString& dir)
{
    QMap<QString, QByteArray> out;
    for (const QString& name : QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const QString path = dir + QLatin1Char('/') + name;
        if (QFileInfo(path).isDir()) {
            out.insert(name, QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).join(QLatin1Char(',')).toUtf8());
            continue;
        }
        QFile f(path);
        out.insert(name, f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>"));
    }
    return out;
}

// An item the user trashed from `origin` themselves, as a file manager writes it.
void userTrashed(const QString& name, const QString& origin, const QByteArray& content)
{
    QDir().mkpath(fixture::trashFiles());
    QDir().mkpath(fixture::trashInfo());
    QFile item(fixture::trashFiles() + QLatin1Char('/') + name);
    ASSERT_TRUE(item.open(QIODevice::WriteOnly | QIODevice::NewOnly));
    item.write(content);
    QFile info(fixture::trashInfo() + QLatin1Char('/') + name + QStringLiteral(".trashinfo"));
    ASSERT_TRUE(info.open(QIODevice::WriteOnly | QIODevice::NewOnly));
    info.write("[Trash Info]\nPath=" + Trash::encodePath(QFile::encodeName(origin)) + "\nDeletionDate=2026-12-01T10:00:00\n");
}

}  // namespace

// The offer to empty the cleanups' items from the Trash deletes what our cleanups put there and
// nothing the user trashed, wherever it came from: a cache folder of the table, the state
// folder, or an item of ours restored and its name taken by the user's own since.
TEST(EmergencyCleanup, EmptyingTheCleanupsItemsDeletesOnlyWhatOurCleanupsTrashed)
{
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.isValid());
    FakeNotificationServer server;
    ASSERT_TRUE(server.registered);

    DiskCleaner cleaner;
    fixture::file(npm() + QStringLiteral("/ours.bin"), 2 * MiB);
    fixture::file(npm() + QStringLiteral("/restored.bin"), MiB);
    ASSERT_TRUE(cleaner.removeContents(npm()).itemsMoved == 2);
    // The user takes one back from the Trash, then trashes a file of their own under its name
    // from a cache folder of the table.
    ASSERT_TRUE(QFile::rename(fixture::trashFiles() + QStringLiteral("/restored.bin"), npm() + QStringLiteral("/restored.bin")));
    ASSERT_TRUE(QFile::remove(fixture::trashInfo() + QStringLiteral("/restored.bin.trashinfo")));
    userTrashed(QStringLiteral("restored.bin"), pip() + QStringLiteral("/restored.bin"), "the user's own wheel");
    userTrashed(QStringLiteral("0f3a.png"), fixture::home() + QStringLiteral("/.cache/thumbnails/large/0f3a.png"), "a thumbnail");
    userTrashed(QStringLiteral("history.log"), Paths::stateHome() + QStringLiteral("/editor/history.log"), "the editor's history");

    QMap<QString, QByteArray> wantFiles = contents(fixture::trashFiles());
    QMap<QString, QByteArray> wantInfo = contents(fixture::trashInfo());
    ASSERT_EQ(wantFiles.keys(), (QStringList{"0f3a.png", "history.log", "ours.bin", "restored.bin"}));
    wantFiles.remove(QStringLiteral("ours.bin"));
    wantInfo.remove(QStringLiteral("ours.bin.trashinfo"));

    // What the offer counts is ours alone.
    struct stat home;
    ASSERT_EQ(::stat(QFile::encodeName(fixture::home()).constData(), &home), 0);
    const DiskCleaner::TrashedCaches offered = cleaner.trashedCaches(home.st_dev);
    EXPECT_EQ(offered.items, 1);
    EXPECT_EQ(offered.bytes, fixture::allocated(fixture::trashFiles() + QStringLiteral("/ours.bin")));

    // The button of the notice, as the application wires it.
    ManualClock clock;
    NotificationManager notices(clock);
    std::optional<DiskCleaner::Deletion> done;
    notices.setActionHandler(NotificationManager::emptyTrashedCachesAction, [&] {
        cleaner.deleteTrashedCachesInBackground([&](DiskCleaner::Deletion deletion) { done = deletion; });
    });
    EmergencyOutcome outcome;
    outcome.trashedCacheItems = offered.items;
    outcome.trashedCachesBytes = offered.bytes;
    notices.notifyEmergencyCleanup(outcome, std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.calls.size() == 1; }, 10000));
    ASSERT_TRUE(server.invoke(server.calls.first().id, NotificationManager::emptyTrashedCachesAction));
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.has_value(); }, 10000));
    EXPECT_EQ(done->items, 1);

    EXPECT_EQ(contents(fixture::trashFiles()), wantFiles);
    EXPECT_EQ(contents(fixture::trashInfo()), wantInfo);
    EXPECT_TRUE(QFile::exists(npm() + QStringLiteral("/restored.bin"))) << "the restored item stays where the user put it";
    // Nothing of ours is left to offer; a second press deletes nothing.
    EXPECT_EQ(cleaner.trashedCaches(home.st_dev).items, 0);
    EXPECT_EQ(cleaner.deleteTrashedCaches().items, 0);
    EXPECT_EQ(contents(fixture::trashFiles()), wantFiles);
}
