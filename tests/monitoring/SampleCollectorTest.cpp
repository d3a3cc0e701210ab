#include "MonitorFakes.h"
#include "monitoring/MonitorRules.h"
#include "monitoring/SampleCollector.h"
#include "support/LoopExt4.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

namespace {

const QString procFixtures = QStringLiteral(VELTRANMOOR_FIXTURES "/proc");

bool copyTree(const QString& from, const QString& to)
{
    return QProcess::execute(QStringLiteral("/bin/cp"), {QStringLiteral("-a"), from + QStringLiteral("/."), to}) == 0;
}

SampleInputs inputs(QStringList protectedNames = {})
{
    SampleInputs in;
    in.now = QDateTime::currentDateTimeUtc();
    in.cpuThreshold = 80.0;
    in.protectedLowerCased = protectedNames;
    return in;
}

const ProcessInfoItem* find(const QList<ProcessInfoItem>& list, int32_t pid)
{
    for (const ProcessInfoItem& p : list) {
        if (p.pid == pid) return &p;
    }
    return nullptr;
}

}  // namespace

TEST(SampleCollector, SharesNeedABaselineAndSurviveCountersThatWentDown)
{
    QTemporaryDir dir;
    ASSERT_TRUE(copyTree(procFixtures + QStringLiteral("/counter-down/before"), dir.path()));
    FixtureReaders readers(dir.path());
    SampleCollector collector(readers.platform());

    const Sample first = collector.takeSample(inputs());
    EXPECT_EQ(first.cpu, 0);
    ASSERT_EQ(first.snapshot.topProcesses.size(), 3);
    for (const ProcessInfoItem& p : first.snapshot.topProcesses) {
        EXPECT_EQ(p.cpuUsage, 0) << p.pid;
        EXPECT_FALSE(p.isRunaway);
    }

    QThread::msleep(20);
    ASSERT_TRUE(copyTree(procFixtures + QStringLiteral("/counter-down/after"), dir.path()));
    const Sample second = collector.takeSample(inputs({QStringLiteral("nothing-matches")}));
    // user +100, system +100, idle +300, nice went down (counts 0): 200 of 500 ticks busy.
    EXPECT_DOUBLE_EQ(second.cpu, 40.0);
    const auto& list = second.snapshot.topProcesses;
    ASSERT_TRUE(find(list, 4242) && find(list, 4243) && find(list, 4244));
    EXPECT_EQ(find(list, 4242)->cpuUsage, 0) << "its CPU time went down";
    EXPECT_EQ(find(list, 4243)->cpuUsage, 0) << "its pid now belongs to a process started later";
    // The start time travels with the item, so an action on it reaches only that process.
    EXPECT_EQ(find(first.snapshot.topProcesses, 4243)->startTime, 2000u);
    EXPECT_EQ(find(list, 4243)->startTime, 2500u);
    EXPECT_FALSE(*find(first.snapshot.topProcesses, 4243) == *find(list, 4243)) << "not the same process";
    EXPECT_GT(find(list, 4244)->cpuUsage, 80.0) << "1000 ticks (10 s of CPU) in well under 10 s, however loaded the machine";
    EXPECT_TRUE(find(list, 4244)->isRunaway);
    EXPECT_EQ(list.first().pid, 4244) << "busiest first";
    EXPECT_FALSE(find(list, 4244)->isProtected);

    // The user's list protects by substring, case aside.
    QThread::msleep(5);
    EXPECT_TRUE(find(collector.takeSample(inputs({QStringLiteral("work")})).snapshot.topProcesses, 4244)->isProtected);

    // Forgetting the baseline starts over.
    collector.reset();
    const Sample afterReset = collector.takeSample(inputs());
    EXPECT_EQ(afterReset.cpu, 0);
    EXPECT_EQ(find(afterReset.snapshot.topProcesses, 4244)->cpuUsage, 0);
}

namespace {

// Hands out the readings a test scripts, each with the time it was taken.
struct ScriptedTable final : ProcessTable {
    std::vector<ProcessEntry> next;
    // What a row's details read as when they are read again, and the rows they were read for.
    uint64_t freshResidentBytes = 0;
    int8_t freshNice = 0;
    QList<int32_t> refreshed;
    bool readProcesses(std::vector<ProcessEntry>& out) override
    {
        out = next;
        return true;
    }
    QString displayName(const ProcessEntry& e) override { return QString::fromUtf8(e.comm, e.commLength); }
    void refreshDetails(ProcessEntry& e) override
    {
        if (!e.detailsBehind) return;
        refreshed << e.pid;
        e.residentBytes = freshResidentBytes;
        e.nice = freshNice;
        e.detailsBehind = false;
    }
};

ProcessEntry reading(int32_t pid, double cpuSeconds, double readAtSeconds)
{
    ProcessEntry e;
    e.pid = pid;
    e.startTime = 7;
    e.cpuTimeNs = uint64_t(cpuSeconds * 1e9);
    e.readAtNs = uint64_t(readAtSeconds * 1e9);
    e.commLength = 1;
    e.comm[0] = 'p';
    return e;
}

}  // namespace

TEST(SampleCollector, AProcessReadLessOftenKeepsItsShareAndIsMeasuredOverItsOwnInterval)
{
    FixtureReaders readers(procFixtures + QStringLiteral("/basic"));
    ScriptedTable table;
    SampleCollector collector(
        SamplerPlatform{readers.cpu, readers.memory, readers.volumeSource, readers.thermal, table});
    auto share = [&](int32_t pid) {
        QThread::msleep(2);
        const Sample sample = collector.takeSample(inputs());
        const ProcessInfoItem* p = find(sample.snapshot.topProcesses, pid);
        return p ? p->cpuUsage : -1.0;
    };
    // 10 is read every time; 11 (read less often) is read at 1 s, 2 s and 4.9 s.
    table.next = {reading(10, 0, 1), reading(11, 0, 1)};
    share(10);
    table.next = {reading(10, 0.5, 2), reading(11, 0.25, 2)};
    EXPECT_NEAR(share(11), 25, 1e-9);
    table.next = {reading(10, 1.0, 3), reading(11, 0.25, 2)};
    EXPECT_NEAR(share(10), 50, 1e-9);
    EXPECT_NEAR(share(11), 25, 1e-9) << "not read again: its last share stands, not 0";
    table.next = {reading(10, 1.5, 4), reading(11, 1.15, 4.9)};
    EXPECT_NEAR(share(11), (1.15 - 0.25) / 2.9 * 100, 1e-9) << "over the 2.9 s between its readings, not one sample's";
}

TEST(SampleCollector, PublishesTheThirtyBusiest)
{
    QTemporaryDir dir;
    QFile templ(procFixtures + QStringLiteral("/counter-down/before/4244/stat"));
    ASSERT_TRUE(templ.open(QIODevice::ReadOnly));
    QList<QByteArray> fields = templ.readAll().trimmed().split(' ');
    auto writeProcess = [&](int pid, int ticks) {
        QDir().mkpath(dir.path() + QStringLiteral("/%1").arg(pid));
        fields[0] = QByteArray::number(pid);
        fields[1] = "(p" + QByteArray::number(pid) + ")";
        fields[13] = QByteArray::number(ticks);
        QFile f(dir.path() + QStringLiteral("/%1/stat").arg(pid));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(fields.join(' ') + '\n');
    };
    for (int i = 0; i < 35; ++i) writeProcess(100 + i, 0);
    FixtureReaders readers(dir.path());
    SampleCollector collector(readers.platform());
    EXPECT_EQ(collector.takeSample(inputs()).snapshot.topProcesses.size(), 30);

    // Process 100 + i used i ticks since.
    for (int i = 0; i < 35; ++i) writeProcess(100 + i, i);
    QThread::msleep(10);
    const auto list = collector.takeSample(inputs()).snapshot.topProcesses;
    ASSERT_EQ(list.size(), 30);
    for (int k = 0; k < 30; ++k) EXPECT_EQ(list[k].pid, 134 - k);
    EXPECT_EQ(list.first().name, QStringLiteral("p134"));
}

// A table may hand resting processes over with the details of an older reading. What the
// sampler publishes of a process (the busiest thirty, and the watched names wherever they rank)
// is read again first; the rest of a crowd is not.
TEST(SampleCollector, ThePublishedRowsDetailsAreReadAgainAndNoOthers)
{
    FixtureReaders readers(procFixtures + QStringLiteral("/basic"));
    ScriptedTable table;
    SampleCollector collector(SamplerPlatform{readers.cpu, readers.memory, readers.volumeSource, readers.thermal, table});
    const auto crowd = [&](double at) {
        // 40 processes, 100 + i having used i ms by the second reading; all behind, at 1 MiB.
        std::vector<ProcessEntry> rows;
        for (int i = 0; i < 40; ++i) {
            ProcessEntry e = reading(100 + i, at > 1 ? i / 1000.0 : 0, at);
            e.residentBytes = 1 << 20;
            e.detailsBehind = true;
            rows.push_back(e);
        }
        ProcessEntry watched = reading(300, 0, at);
        watched.commLength = 4;
        std::memcpy(watched.comm, "sync", 5);
        watched.residentBytes = 1 << 20;
        watched.detailsBehind = true;
        rows.push_back(watched);
        return rows;
    };
    SampleInputs in = inputs();
    in.watchedNames = {"sync"};
    table.next = crowd(1);
    collector.takeSample(in);
    table.next = crowd(2);
    table.refreshed.clear();
    table.freshResidentBytes = 300u << 20;
    table.freshNice = 19;
    const Sample s = collector.takeSample(in);
    ASSERT_EQ(s.snapshot.topProcesses.size(), 30);
    for (const ProcessInfoItem& p : s.snapshot.topProcesses) {
        EXPECT_EQ(p.memoryMB, 300) << p.pid;
        EXPECT_EQ(p.nice, 19) << p.pid;
    }
    ASSERT_EQ(s.watched.size(), 1);
    EXPECT_EQ(s.watched.first().memoryMB, 300) << "a watched process outside the thirty";
    QList<int32_t> expected{300};
    for (int pid = 139; pid > 109; --pid) expected << pid;
    std::sort(table.refreshed.begin(), table.refreshed.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(table.refreshed, expected) << "only the published rows are read again";
}

// The process selected in a window is reported wherever it ranks, by its identity, with the
// figures of this sample and its details read again: below the thirty busiest, among them (the
// same as its row), and not at all once its pid names another process or nothing.
TEST(SampleCollector, AFollowedProcessIsReportedWhereverItRanksByItsIdentity)
{
    FixtureReaders readers(procFixtures + QStringLiteral("/basic"));
    ScriptedTable table;
    SampleCollector collector(SamplerPlatform{readers.cpu, readers.memory, readers.volumeSource, readers.thermal, table});
    // 40 processes, 100 + i having used i ms by the second reading, details behind; pid 100
    // ranks last, pid 139 first.
    const auto crowd = [&](double at, uint64_t startOf100) {
        std::vector<ProcessEntry> rows;
        for (int i = 0; i < 40; ++i) {
            ProcessEntry e = reading(100 + i, at > 1 ? i / 1000.0 : 0, at);
            if (e.pid == 100) e.startTime = startOf100;
            e.residentBytes = 1 << 20;
            e.detailsBehind = true;
            rows.push_back(e);
        }
        return rows;
    };
    table.freshResidentBytes = 300u << 20;
    const struct {
        const char* what;
        std::optional<ProcessIdentity> followed;
        uint64_t startOf100;
        std::optional<int32_t> reported;
    } cases[] = {
        {"below the busiest", ProcessIdentity{100, 7}, 7, 100},
        {"among the busiest", ProcessIdentity{139, 7}, 7, 139},
        {"its pid given to a process started later", ProcessIdentity{100, 7}, 9, std::nullopt},
        {"ended", ProcessIdentity{400, 7}, 7, std::nullopt},
        {"none followed", std::nullopt, 7, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        collector.reset();
        SampleInputs in = inputs();
        in.followed = c.followed;
        table.next = crowd(1, c.startOf100);
        collector.takeSample(in);
        table.next = crowd(2, c.startOf100);
        table.refreshed.clear();
        const Sample s = collector.takeSample(in);
        ASSERT_EQ(s.snapshot.topProcesses.size(), 30);
        EXPECT_EQ(find(s.snapshot.topProcesses, 100), nullptr) << "pid 100 ranks last";
        ASSERT_EQ(s.followed.has_value(), c.reported.has_value());
        if (!c.reported) continue;
        EXPECT_EQ(s.followed->pid, *c.reported);
        EXPECT_EQ(s.followed->startTime, 7u);
        EXPECT_NEAR(s.followed->cpuUsage, (*c.reported - 100) / 1000.0 * 100, 1e-6) << "this sample's share";
        EXPECT_EQ(s.followed->memoryMB, 300) << "its details were not read again";
        if (const ProcessInfoItem* listed = find(s.snapshot.topProcesses, *c.reported))
            EXPECT_EQ(s.followed->cpuUsage, listed->cpuUsage);
        EXPECT_EQ(table.refreshed.size(), *c.reported == 100 ? 31 : 30) << "read again for more than the shown rows";
    }
}

TEST(SampleCollector, TemperatureOverridesThePlatformsThermalState)
{
    FixtureReaders readers(procFixtures + QStringLiteral("/basic"),
                           QStringLiteral(VELTRANMOOR_FIXTURES "/sys/thermal/worst-zone-wins"));
    SampleCollector collector(readers.platform());
    const std::pair<std::optional<double>, ThermalLevel> cases[] = {
        {std::nullopt, ThermalLevel::critical},  // the zones decide
        {59.9, ThermalLevel::nominal}, {60.0, ThermalLevel::fair}, {74.9, ThermalLevel::fair},
        {75.0, ThermalLevel::serious}, {90.0, ThermalLevel::critical}};
    for (const auto& [temp, level] : cases) {
        SampleInputs in = inputs();
        in.cpuTempC = temp;
        const Sample s = collector.takeSample(in);
        EXPECT_EQ(s.snapshot.thermalState, level) << temp.value_or(-1);
        EXPECT_EQ(s.snapshot.cpuTempC, temp);
    }
}

TEST(SampleCollector, MemoryDiskAndHealthOfOneSample)
{
    QTemporaryDir volume;
    FixtureReaders readers(procFixtures + QStringLiteral("/basic"), QStringLiteral("/nonexistent"), volume.path());
    SampleCollector collector(readers.platform());
    const Sample s = collector.takeSample(inputs());
    const double gib = 1073741824.0;
    EXPECT_DOUBLE_EQ(s.snapshot.memoryTotal, 24682260.0 * 1024 / gib);
    EXPECT_DOUBLE_EQ(s.snapshot.memoryUsed, (24682260.0 - 22954668.0) * 1024 / gib);
    EXPECT_DOUBLE_EQ(s.memoryPressure, (24682260.0 - 22954668.0) / 24682260.0 * 100);
    EXPECT_DOUBLE_EQ(s.snapshot.memoryPressure, s.memoryPressure);
    EXPECT_GT(s.snapshot.diskTotal, 0u);
    EXPECT_LE(s.snapshot.diskUsed, s.snapshot.diskTotal);
    EXPECT_EQ(s.snapshot.thermalState, ThermalLevel::nominal);
    EXPECT_EQ(s.health.score, MonitorRules::computeHealth(s.snapshot, s.snapshot.timestamp).score);

    // Nothing readable at all: zeros, and no crash.
    FixtureReaders nothing(QStringLiteral("/nonexistent"), QStringLiteral("/nonexistent"), QStringLiteral("/nonexistent"));
    SampleCollector empty(nothing.platform());
    const Sample z = empty.takeSample(inputs());
    EXPECT_EQ(z.snapshot.memoryTotal, 0);
    EXPECT_EQ(z.snapshot.diskTotal, 0u);
    EXPECT_TRUE(z.snapshot.topProcesses.isEmpty());
}

namespace {
struct FixedVolume final : VolumeSource {
    std::optional<VolumeSpace> space;
    std::optional<VolumeSpace> readVolume() override { return space; }
};
}  // namespace

TEST(SampleCollector, WatchesTheHomeFileSystemAndRootWhenItIsAnother)
{
    FixtureReaders readers(procFixtures + QStringLiteral("/basic"));
    FixedVolume home, root;
    home.space = VolumeSpace{1000, 400, 7};
    SamplerPlatform platform{readers.cpu, readers.memory, home, readers.thermal, readers.processes, &root};
    SampleCollector collector(platform);

    const struct {
        const char* what;
        std::optional<VolumeSpace> root;
        uint64_t rootUsed, rootTotal;
    } rows[] = {
        {"another file system", VolumeSpace{500, 20, 9}, 480, 500},
        {"the same file system", VolumeSpace{1000, 400, 7}, 0, 0},
        {"unreadable", std::nullopt, 0, 0},
    };
    for (const auto& r : rows) {
        root.space = r.root;
        const PerformanceSnapshot s = collector.takeSample(inputs()).snapshot;
        EXPECT_EQ(s.diskUsed, 600u) << r.what;
        EXPECT_EQ(s.diskTotal, 1000u) << r.what;
        EXPECT_EQ(s.rootDiskUsed, r.rootUsed) << r.what;
        EXPECT_EQ(s.rootDiskTotal, r.rootTotal) << r.what;
    }

    // Two real roots: the proc file system is never the one "/" lives on.
    EXPECT_NE(StatvfsVolumeSource(QStringLiteral("/")).readVolume()->device,
              StatvfsVolumeSource(QStringLiteral("/proc")).readVolume()->device);
    EXPECT_EQ(StatvfsVolumeSource(QStringLiteral("/")).readVolume()->device,
              StatvfsVolumeSource(QStringLiteral("/")).readVolume()->device);
}

namespace {
// Host counters that advance by 60 busy and 40 idle ticks between two readings.
struct SteppingCpu final : HostCpuSource {
    CpuTicks ticks{1000, 1000, 1000, 0};
    int reads = 0;
    std::optional<CpuTicks> readTicks() override
    {
        ++reads;
        const CpuTicks now = ticks;
        ticks.user += 60;
        ticks.idle += 40;
        return now;
    }
};
}  // namespace

// How full a disk is, as `df` counts it: what is used over what is used plus what the user may
// still write. Root's reserve is neither: counted as used, a default ext4 reads fuller than it is
// and a disk with a large reserve reads far fuller.
TEST(SampleCollector, DiskShareLeavesRootsReserveOutAsDfDoes)
{
    FixtureReaders readers(procFixtures + QStringLiteral("/basic"));
    FixedVolume home, root;
    SamplerPlatform platform{readers.cpu, readers.memory, home, readers.thermal, readers.processes, &root};
    SampleCollector collector(platform);
    const struct {
        const char* what;
        VolumeSpace home, root;
        int dfPercent;  // df's Use%: used * 100 / (used + available), rounded up
    } rows[] = {
        // total, available, device, free (root's reserve included)
        {"ext4 with its 5 % reserve", {1000, 450, 7, 500}, {1000, 450, 9, 500}, 53},
        {"a large reserve", {1000, 270, 7, 770}, {2000, 1000, 9, 1500}, 46},
        {"no reserve", {1000, 400, 7, 400}, {1000, 0, 9, 0}, 60},
        {"full to the reserve", {1000, 0, 7, 50}, {1000, 0, 9, 50}, 100},
        {"a reader that knows no reserve", {1000, 400, 7, 0}, {1000, 400, 9, 0}, 60},
    };
    for (const auto& r : rows) {
        home.space = r.home;
        root.space = r.root;
        const PerformanceSnapshot s = collector.takeSample(inputs()).snapshot;
        EXPECT_EQ(int(std::ceil(s.diskUsedPercent())), r.dfPercent) << r.what;
        EXPECT_EQ(s.diskTotal - s.diskUsed, r.home.availableBytes) << r.what << ": free is what the user may write";
        EXPECT_EQ(s.diskTotal, r.home.totalBytes) << r.what;
        // A reader that knows no reserve gives no free figure: all that is free is available.
        const uint64_t rootFree = std::max(r.root.freeBytes, r.root.availableBytes);
        const double rootDf = 100.0 * double(r.root.totalBytes - rootFree) /
                              double(r.root.totalBytes - rootFree + r.root.availableBytes);
        EXPECT_DOUBLE_EQ(s.rootDiskUsedPercent(), rootDf) << r.what;
    }
}

// The same against a real ext4 and df's own reading of it, where this machine lets the test
// mount a file system of its own (as root, through a loop device).
TEST(SampleCollector, DiskShareOfARealExt4IsDfs)
{
    // The default reserve: 5 % of the blocks for root.
    LoopExt4 ext4(64, {QStringLiteral("-m"), QStringLiteral("5")});
    ASSERT_TRUE(ext4.error().isEmpty()) << ext4.error().toStdString();
    if (!ext4.mounted()) GTEST_SKIP() << ext4.why().toStdString();
    const QString mountPoint = ext4.path();

    // Fill it about half: 24 MiB written and on the disk.
    const QString filled = ext4.fill(QStringLiteral("data.bin"), 24);
    ASSERT_TRUE(filled.isEmpty()) << filled.toStdString();
    QProcess::execute(QStringLiteral("sync"), {mountPoint});

    FixtureReaders readers(procFixtures + QStringLiteral("/basic"), QStringLiteral("/nonexistent"), mountPoint);
    SampleCollector collector(readers.platform());
    const PerformanceSnapshot s = collector.takeSample(inputs()).snapshot;

    QProcess df;
    df.start(QStringLiteral("df"), {QStringLiteral("-B1"), QStringLiteral("--output=used,avail,pcent"), mountPoint});
    ASSERT_TRUE(df.waitForFinished(20000));
    ASSERT_EQ(df.exitCode(), 0);
    const QStringList lines = QString::fromUtf8(df.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << lines.join(u'|').toStdString();
    const QStringList fields = lines[1].simplified().split(QLatin1Char(' '));
    ASSERT_EQ(fields.size(), 3) << lines[1].toStdString();
    const uint64_t dfUsed = fields[0].toULongLong();
    const uint64_t dfAvail = fields[1].toULongLong();
    const int dfPercent = fields[2].chopped(1).toInt();

    ASSERT_GT(s.diskReserved, 0u) << "the reserve is seen";
    EXPECT_EQ(s.diskUsed - s.diskReserved, dfUsed);
    EXPECT_EQ(s.diskTotal - s.diskUsed, dfAvail);
    EXPECT_EQ(int(std::ceil(s.diskUsedPercent())), dfPercent) << s.diskUsedPercent();
    EXPECT_GT(double(s.diskUsed) / double(s.diskTotal) * 100 - s.diskUsedPercent(), 1.0)
        << "counting the reserve as used reads a point or more fuller";
}

TEST(SampleCollector, TheFirstSampleMeasuresItsOwnBaselineInsteadOfShowingZero)
{
    FixtureReaders readers(procFixtures + QStringLiteral("/basic"));
    SteppingCpu cpu;
    SampleCollector collector(SamplerPlatform{cpu, readers.memory, readers.volumeSource, readers.thermal, readers.processes});
    QElapsedTimer waited;
    waited.start();
    const Sample first = collector.takeSample(inputs());
    EXPECT_GE(waited.elapsed(), SampleCollector::firstSampleBaseline.count()) << "two readings a short wait apart";
    EXPECT_EQ(cpu.reads, 2);
    EXPECT_DOUBLE_EQ(first.cpu, 60.0);
    EXPECT_DOUBLE_EQ(first.snapshot.cpuUsage, 60.0);
    // The score is the loaded machine's, not an idle one's.
    PerformanceSnapshot idle = first.snapshot;
    idle.cpuUsage = 0;
    EXPECT_LT(first.health.cpuScore, MonitorRules::computeHealth(idle, idle.timestamp).cpuScore);

    // Later samples measure against the previous one, with a single reading.
    const Sample second = collector.takeSample(inputs());
    EXPECT_EQ(cpu.reads, 3);
    EXPECT_DOUBLE_EQ(second.cpu, 60.0);
}

TEST(SampleCollector, WatchedNamesAreReportedFromTheSameWalkWhereverTheyRank)
{
    QTemporaryDir dir;
    QFile templ(procFixtures + QStringLiteral("/counter-down/before/4244/stat"));
    ASSERT_TRUE(templ.open(QIODevice::ReadOnly));
    QList<QByteArray> fields = templ.readAll().trimmed().split(' ');
    auto writeProcess = [&](int pid, const QByteArray& comm, int ticks, const QByteArray& argv0 = {}) {
        QDir().mkpath(dir.path() + QStringLiteral("/%1").arg(pid));
        fields[0] = QByteArray::number(pid);
        fields[1] = "(" + comm + ")";
        fields[13] = QByteArray::number(ticks);
        QFile f(dir.path() + QStringLiteral("/%1/stat").arg(pid));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(fields.join(' ') + '\n');
        QFile cmd(dir.path() + QStringLiteral("/%1/cmdline").arg(pid));
        ASSERT_TRUE(cmd.open(QIODevice::WriteOnly | QIODevice::Truncate));
        cmd.write((argv0.isEmpty() ? comm : argv0) + '\0');
    };
    // Thirty-five busier processes push the idle clients out of the published thirty.
    auto writeAll = [&](int busyTicks) {
        for (int i = 0; i < 35; ++i) writeProcess(100 + i, "p" + QByteArray::number(100 + i), busyTicks);
        writeProcess(200, "syncthing", 0);
        writeProcess(201, "syncthingtray", 0);  // a longer name is another program
        writeProcess(202, "averylongsyncer", 0, "/opt/x/averylongsyncerclient");  // cut by the kernel
        writeProcess(203, "averylongsyncer", 0, "/opt/x/averylongsyncerother");
    };
    writeAll(0);
    FixtureReaders readers(dir.path());
    SampleCollector collector(readers.platform());
    SampleInputs in = inputs();
    in.watchedNames = {"syncthing", "averylongsyncerclient"};
    EXPECT_EQ(collector.takeSample(in).watched.size(), 2);

    writeAll(50);
    QThread::msleep(10);
    const Sample s = collector.takeSample(in);
    EXPECT_EQ(find(s.snapshot.topProcesses, 200), nullptr) << "not among the busiest";
    ASSERT_EQ(s.watched.size(), 2);
    const ProcessInfoItem* client = find(s.watched, 200);
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->name, QStringLiteral("syncthing"));
    EXPECT_EQ(client->startTime, 3000u);
    EXPECT_EQ(client->cpuUsage, 0);
    EXPECT_DOUBLE_EQ(client->memoryMB, 406.0 * 4096 / 1048576.0);
    ASSERT_NE(find(s.watched, 202), nullptr);
    EXPECT_EQ(find(s.watched, 202)->name, QStringLiteral("averylongsyncerclient"));

    // Without watched names nothing is reported.
    EXPECT_TRUE(collector.takeSample(inputs()).watched.isEmpty());
}

// Protection is judged again whenever the protected list or a process's name changes, sample
// by sample: a name once judged is not held to its first answer.
TEST(SampleCollector, ProtectionFollowsTheListAndTheNameFromOneSampleToTheNext)
{
    QTemporaryDir dir;
    QFile templ(procFixtures + QStringLiteral("/counter-down/before/4244/stat"));
    ASSERT_TRUE(templ.open(QIODevice::ReadOnly));
    QList<QByteArray> fields = templ.readAll().trimmed().split(' ');
    auto writeProcess = [&](int pid, const QByteArray& comm) {
        QDir().mkpath(dir.path() + QStringLiteral("/%1").arg(pid));
        fields[0] = QByteArray::number(pid);
        fields[1] = "(" + comm + ")";
        QFile f(dir.path() + QStringLiteral("/%1/stat").arg(pid));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(fields.join(' ') + '\n');
    };
    struct Step {
        const char* name;
        QByteArray comm101;      // the name process 101 runs under at this sample
        QStringList protectedList;
        bool renderProtected;    // process 100, "renderfarm"
        bool process101Protected;
    };
    const Step steps[] = {
        {"no list", "mybuild", {}, false, false},
        {"the user protects a part of one name", "mybuild", {"farm"}, true, false},
        {"and of the other", "mybuild", {"farm", "mybu"}, true, true},
        {"the list emptied again", "mybuild", {}, false, false},
        {"101 runs a protected program now", "vim", {}, false, true},
        {"and an unprotected one again", "mybuild", {}, false, false},
        // Judged on the name the process gave, invisible characters and all: one hidden
        // inside "sshd" makes another name, one after it still holds "sshd".
        {"a zero-width space inside a protected name", "ss\u200Bhd", {}, false, false},
        {"a word joiner inside a user's name", "my\u2060build", {"mybuild"}, false, false},
        {"a zero-width space after a protected name", "sshd\u200B", {}, false, true},
    };
    writeProcess(100, "renderfarm");
    writeProcess(101, "mybuild");
    FixtureReaders readers(dir.path());
    SampleCollector collector(readers.platform());
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        writeProcess(101, step.comm101);
        const auto list = collector.takeSample(inputs(step.protectedList)).snapshot.topProcesses;
        ASSERT_NE(find(list, 100), nullptr);
        ASSERT_NE(find(list, 101), nullptr);
        EXPECT_EQ(find(list, 100)->isProtected, step.renderProtected);
        EXPECT_EQ(find(list, 101)->isProtected, step.process101Protected);
        EXPECT_EQ(find(list, 101)->name, QString::fromUtf8(step.comm101));
    }
}
