// The five history files: round trip, damaged files, the temporary sibling, kill -9.
#include "LearningRig.h"

#include "core/Json.h"
#include "core/WriteFailureReporter.h"
#include "support/ChildProcess.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <csignal>
#include <mutex>
#include <pwd.h>
#include <unistd.h>
#include <sys/stat.h>
#include <thread>

using namespace learning;
using namespace std::chrono_literals;

namespace {

const QStringList fileNames = {QStringLiteral("process_baselines.json"), QStringLiteral("disk_history.json"),
                               QStringLiteral("memory_history.json"), QStringLiteral("throttle_stats.json"),
                               QStringLiteral("hourly_snapshots.json")};

void writeRaw(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray readRaw(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Sizes of the five loaded collections, in file order.
QList<qsizetype> loadedSizes(EngineRig& rig)
{
    return rig.onQueue([](AIEngine::LearningState& s) {
        qsizetype hourly = 0;
        for (const auto& l : s.hourlySnapshots) hourly += l.size();
        return QList<qsizetype>{s.baselinesInternal.size(), s.diskGrowthHistory.size(), s.memoryPressureHistory.size(),
                                s.throttleEffectiveness.size(), hourly};
    });
}

// Five minutes of samples of a small machine, with a judged throttle, so all five files have
// content: the last sample is the one the save is due at.
void learnSomething(EngineRig& rig)
{
    for (int i = 0; i <= 30; ++i) {
        PerformanceSnapshot s = snap(20 + i, 50 + i * 0.5, 1000 + i, 5000);
        rig.feed(s, {proc(1, "editor", 3 + i % 4, 300 + i), proc(2, "spin", i < 4 ? 95 : 20, 60)});
        if (i == 3) rig.engine->throttleSucceeded(proc(2, "spin", 95, 60));
        rig.clock.advance(10s);
    }
    rig.settle();
}

}  // namespace

TEST(AIEnginePersistence, FilesRoundTripThroughARestart)
{
    EngineRig rig;
    learnSomething(rig);
    const AIEngine::LearningState before = rig.onQueue([](AIEngine::LearningState& s) { return s; });
    ASSERT_EQ(before.throttleEffectiveness.value(QStringLiteral("spin")), (ThrottleStats{1, 1}));
    for (const QString& name : fileNames) {
        EXPECT_TRUE(QFile::exists(QDir(rig.aiDir()).filePath(name))) << name.toStdString();
        EXPECT_FALSE(QFile::exists(QDir(rig.aiDir()).filePath(name + QStringLiteral(".tmp")))) << name.toStdString();
    }
    const auto hourlyFile = Json::readFile(QDir(rig.aiDir()).filePath(QStringLiteral("hourly_snapshots.json")), 64 << 20);
    ASSERT_TRUE(hourlyFile && hourlyFile->isArray());
    const QJsonObject first = hourlyFile->array().first().toObject();
    EXPECT_TRUE(first.value(QStringLiteral("hour")).isDouble());
    EXPECT_TRUE(first.value(QStringLiteral("observation")).toObject().contains(QStringLiteral("diskPercent")));

    rig.start();
    const AIEngine::LearningState after = rig.onQueue([](AIEngine::LearningState& s) { return s; });
    EXPECT_EQ(after.baselinesInternal, before.baselinesInternal);
    EXPECT_EQ(after.diskGrowthHistory, before.diskGrowthHistory);
    EXPECT_EQ(after.memoryPressureHistory, before.memoryPressureHistory);
    EXPECT_EQ(after.throttleEffectiveness, before.throttleEffectiveness);
    EXPECT_EQ(after.hourlySnapshots, before.hourlySnapshots);
    EXPECT_EQ(after.observationCount, 0) << "not persisted";
    EXPECT_TRUE(after.memoryTracker.isEmpty());
    rig.main.drain();
    EXPECT_EQ(rig.engine->processBaselineCount(), 2) << "the loaded baselines are published";
    EXPECT_EQ(rig.engine->systemPersonality(), QStringLiteral("Learning..."));
}

TEST(AIEnginePersistence, HourlyRecordsGroupByHourInFileOrder)
{
    EngineRig rig;
    auto record = [](int hour, double cpu) {
        return QJsonObject{{QStringLiteral("hour"), hour},
                           {QStringLiteral("observation"),
                            QJsonObject{{QStringLiteral("timestamp"), 700000000.5},
                                        {QStringLiteral("cpuUsage"), cpu},
                                        {QStringLiteral("memoryPressure"), 1},
                                        {QStringLiteral("diskPercent"), 2}}}};
    };
    const QJsonArray records = {record(9, 1), record(23, 2), record(9, 3), record(9, 4)};
    writeRaw(QDir(rig.aiDir()).filePath(QStringLiteral("hourly_snapshots.json")), QJsonDocument(records).toJson());
    writeRaw(QDir(rig.aiDir()).filePath(QStringLiteral("throttle_stats.json")), "{}");
    rig.start();
    const HourlySnapshots hourly = rig.onQueue([](AIEngine::LearningState& s) { return s.hourlySnapshots; });
    ASSERT_EQ(hourly.keys(), (QList<int>{9, 23}));
    EXPECT_EQ(hourly[9].size(), 3);
    EXPECT_EQ(hourly[9][1].cpuUsage, 3);
    EXPECT_EQ(hourly[23][0].cpuUsage, 2);

    // A baseline's hour is written as a decimal string key.
    const QByteArray text = AIRecordsJson::encodeBaselines(
        {{QStringLiteral("x \"q\"\n"), ProcessBaseline{.processName = QStringLiteral("x \"q\"\n"), .hourlyAvgCPU = {{9, 12.5}}}}});
    EXPECT_TRUE(text.contains("\"hourlyAvgCPU\":{\"9\":12.5}")) << text.toStdString();
    const QJsonDocument doc = QJsonDocument::fromJson(text);
    EXPECT_EQ(doc.object()[QStringLiteral("x \"q\"\n")].toObject()[QStringLiteral("hourlyAvgCPU")].toObject(),
              QJsonObject({{QStringLiteral("9"), 12.5}}));
}

TEST(AIEnginePersistence, ADamagedFileLoadsAsEmptyAndTheOthersStillLoad)
{
    EngineRig source;
    learnSomething(source);
    QHash<QString, QByteArray> good;
    for (const QString& name : fileNames) good.insert(name, readRaw(QDir(source.aiDir()).filePath(name)));

    // A field of each file that every record holds.
    const QHash<QString, QByteArray> field = {{fileNames[0], "\"avgCPU\":"},    {fileNames[1], "\"usedBytes\":"},
                                              {fileNames[2], "\"pressure\":"},  {fileNames[3], "\"attempts\":"},
                                              {fileNames[4], "\"cpuUsage\":"}};
    using Damage = std::function<std::optional<QByteArray>(const QString&, QByteArray)>;
    const QList<QPair<const char*, Damage>> damages = {
        {"not JSON", [](const QString&, QByteArray) { return QByteArray("\x01\x02garbage{"); }},
        {"truncated", [](const QString&, QByteArray b) { return b.left(b.size() / 2); }},
        {"empty", [](const QString&, QByteArray) { return QByteArray(); }},
        // Grown past 32 MiB after it is written (below), without writing that much.
        {"huge", [](const QString&, QByteArray b) { return b + ' '; }},
        {"wrong top type", [](const QString&, QByteArray b) { return b.startsWith('[') ? QByteArray("{}") : QByteArray("[]"); }},
        {"wrong field type", [&](const QString& name, QByteArray b) {
             const QByteArray key = field[name];
             const qsizetype at = b.indexOf(key);
             return b.replace(at, key.size(), key + "\"x\",\"ignored\":");
         }},
        {"missing field", [&](const QString& name, QByteArray b) { return b.replace(field[name], "\"renamed\":"); }},
        {"hour out of range", [](const QString& name, QByteArray b) -> std::optional<QByteArray> {
             if (name == fileNames[4]) return b.replace("\"hour\":12", "\"hour\":99");
             if (name == fileNames[0]) return b.replace("\"12\":", "\"24\":");
             return std::nullopt;
         }},
    };
    for (const auto& [what, damage] : damages) {
        for (qsizetype f = 0; f < fileNames.size(); ++f) {
            const std::optional<QByteArray> damaged = damage(fileNames[f], good[fileNames[f]]);
            if (!damaged) continue;
            ASSERT_NE(*damaged, good[fileNames[f]]) << what;
            EngineRig rig;
            for (const QString& name : fileNames) writeRaw(QDir(rig.aiDir()).filePath(name), name == fileNames[f] ? *damaged : good[name]);
            if (QByteArray(what) == "huge") {
                ASSERT_TRUE(QFile(QDir(rig.aiDir()).filePath(fileNames[f])).resize(33 * 1024 * 1024));
            }
            rig.start();
            const QList<qsizetype> sizes = loadedSizes(rig);
            for (qsizetype g = 0; g < fileNames.size(); ++g) {
                if (g == f) {
                    EXPECT_EQ(sizes[g], 0) << what << " " << fileNames[f].toStdString();
                } else {
                    EXPECT_GT(sizes[g], 0) << what << " " << fileNames[f].toStdString() << " spoilt "
                                           << fileNames[g].toStdString();
                }
            }
        }
    }
}

namespace {

struct FileStamp {
    qint64 inode = 0;
    qint64 mtimeNs = 0;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// A rename replaces the inode, so an unchanged inode means the file was not written again.
QHash<QString, FileStamp> stamps(const QString& folder)
{
    QHash<QString, FileStamp> result;
    for (const QString& name : fileNames) {
        struct stat st{};
        if (::stat(QFile::encodeName(QDir(folder).filePath(name)).constData(), &st) == 0) {
            result.insert(name, FileStamp{qint64(st.st_ino), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec});
        }
    }
    return result;
}

}  // namespace

TEST(AIEnginePersistence, SavesWhatChangedAtMostEveryFiveMinutesAndAtTheEnd)
{
    EngineRig rig;
    const QList<ProcessInfoItem> machine = {proc(1, "editor", 3, 300), proc(2, "spin", 40, 60)};
    // Just under five minutes of samples: nothing written yet.
    rig.feedMany(30, snap(20), machine);
    EXPECT_TRUE(stamps(rig.aiDir()).isEmpty()) << "saved before five minutes had passed";
    // The sample at five minutes writes them.
    rig.feedMany(1, snap(20), machine);
    const QHash<QString, FileStamp> first = stamps(rig.aiDir());
    ASSERT_EQ(first.size(), 4) << "every file with content (no throttle was judged)";
    EXPECT_FALSE(first.contains(QStringLiteral("throttle_stats.json")));

    // Another four minutes: no write, though the state changed.
    rig.feedMany(24, snap(30), machine);
    EXPECT_EQ(stamps(rig.aiDir()), first);

    // The end of the engine writes what changed since.
    const AIEngine::LearningState before = rig.onQueue([](AIEngine::LearningState& s) { return s; });
    rig.engine.reset();
    const QHash<QString, FileStamp> atEnd = stamps(rig.aiDir());
    EXPECT_NE(atEnd.value(QStringLiteral("hourly_snapshots.json")), first.value(QStringLiteral("hourly_snapshots.json")));
    EXPECT_NE(atEnd.value(QStringLiteral("process_baselines.json")), first.value(QStringLiteral("process_baselines.json")));
    rig.start();
    const AIEngine::LearningState after = rig.onQueue([](AIEngine::LearningState& s) { return s; });
    EXPECT_EQ(after.baselinesInternal, before.baselinesInternal);
    EXPECT_EQ(after.hourlySnapshots, before.hourlySnapshots);
    EXPECT_EQ(after.memoryPressureHistory, before.memoryPressureHistory);

    // A restart that learns nothing writes nothing.
    const QHash<QString, FileStamp> loaded = stamps(rig.aiDir());
    rig.engine.reset();
    EXPECT_EQ(stamps(rig.aiDir()), loaded);
}

// The samples between two rule passes wait on the queue to be learned together. When the
// engine ends before the next pass, they are learned then, in the order they came, and saved
// with the rest: none is lost.
TEST(AIEnginePersistence, SamplesWaitingForTheNextPassAreLearnedAndSavedAtTheEnd)
{
    EngineRig rig;
    const QList<ProcessInfoItem> machine = {proc(1, "editor", 3, 300), proc(2, "spin", 40, 60)};
    rig.feedMany(6, snap(5), machine);  // one pass, learned
    const QList<double> waiting = {10, 20, 30, 40, 50};
    for (const double cpu : waiting) {
        rig.feed(snap(cpu), machine);
        rig.clock.advance(std::chrono::seconds(10));
    }
    rig.engine.reset();
    rig.start();
    const AIEngine::LearningState after = rig.onQueue([](AIEngine::LearningState& s) { return s; });
    QList<double> learned;
    for (const QList<SystemObservation>& hour : after.hourlySnapshots) {
        for (const SystemObservation& o : hour) learned.append(o.cpuUsage);
    }
    EXPECT_EQ(learned, QList<double>({5, 5, 5, 5, 5, 5}) + waiting);
    EXPECT_EQ(after.memoryPressureHistory.size(), 11);
    EXPECT_EQ(after.baselinesInternal.value(QStringLiteral("spin")).sampleCount, 11);
}

TEST(AIEnginePersistence, KernelWorkersAreLearnedWithoutTheirWorkItemAndTheMapsStayBounded)
{
    const QList<QPair<const char*, const char*>> keys = {
        {"kworker/u32:2-events_unbound", "kworker/u32:2"},
        {"kworker/u32:2-writeback", "kworker/u32:2"},
        {"kworker/3:1H-kblockd", "kworker/3:1H"},
        {"kworker/0:0", "kworker/0:0"},
        {"my-tool", "my-tool"},
        {"kworker-like", "kworker-like"},
    };
    for (const auto& [name, key] : keys) EXPECT_EQ(AIEngine::baselineKey(QString::fromUtf8(name)), QString::fromUtf8(key)) << name;

    EngineRig rig;
    rig.feed(snap(20), {proc(10, "kworker/u32:2-events_unbound", 2, 0)});
    rig.clock.advance(std::chrono::seconds(10));
    rig.feed(snap(20), {proc(10, "kworker/u32:2-writeback", 4, 0)});
    rig.settle();
    const BaselineMap learned = rig.onQueue([](AIEngine::LearningState& s) { return s.baselinesInternal; });
    ASSERT_EQ(learned.keys(), QStringList{QStringLiteral("kworker/u32:2")});
    EXPECT_EQ(learned.value(QStringLiteral("kworker/u32:2")).sampleCount, 2);
    EXPECT_TRUE(rig.engine->baselineFor(QStringLiteral("kworker/u32:2-flush")).has_value());

    // Past the cap, the names seen longest ago go first, from the throttle statistics too.
    const QDateTime t0 = rig.clock.now();
    BaselineMap baselines;
    ThrottleStatsMap throttle;
    for (int i = 0; i < 12; ++i) {
        const QString name = QStringLiteral("p%1").arg(i);
        // Seen in a shuffled order: p0 at 0 s, p5 at 5 s, p10 at 10 s, p3 at 3 s ...
        baselines.insert(name, ProcessBaseline{.processName = name, .lastSeen = t0.addSecs((i * 5) % 12)});
        throttle.insert(name, ThrottleStats{1, 1});
    }
    baselines.insert(QStringLiteral("old"), ProcessBaseline{.processName = QStringLiteral("old")});
    throttle.insert(QStringLiteral("gone"), ThrottleStats{3, 3});
    AIEngine::boundLearnedMaps(baselines, throttle, 8);
    QStringList kept = baselines.keys();
    kept.sort();
    // The eight seen at 4 s or later.
    QStringList expected;
    for (int i = 0; i < 12; ++i) {
        if ((i * 5) % 12 >= 4) expected << QStringLiteral("p%1").arg(i);
    }
    expected.sort();
    EXPECT_EQ(kept, expected);
    QStringList keptStats = throttle.keys();
    keptStats.sort();
    EXPECT_EQ(keptStats, expected) << "a name without a baseline is the oldest";
}

// Runs only as the child of the kill -9 test: saves two alternating states until killed.
TEST(AIEngineSaveLoop, SavesUntilKilled)
{
    const QString dir = qEnvironmentVariable("VM_AI_SAVE_LOOP_DIR");
    if (dir.isEmpty()) GTEST_SKIP() << "started by AIEnginePersistence.KillDuringSaveLeavesOldOrNew";
    EngineRig rig(dir);
    for (int round = 0;; ++round) {
        rig.withState([&](AIEngine::LearningState& s) {
            s.baselinesInternal.clear();
            s.diskGrowthHistory.clear();
            const int n = round % 2 ? 400 : 50;
            for (int i = 0; i < n; ++i) {
                const QString name = QStringLiteral("p%1").arg(i);
                s.baselinesInternal.insert(name, ProcessBaseline{.processName = name, .sampleCount = n});
                s.diskGrowthHistory.append({QDateTime::currentDateTimeUtc(), uint64_t(n)});
            }
        });
        rig.engine->syncOnQueue([&] { rig.engine->savePersistedState(); });
    }
}

TEST(AIEnginePersistence, KillDuringSaveLeavesOldOrNew)
{
    QTemporaryDir dir;
    qputenv("VM_AI_SAVE_LOOP_DIR", QFile::encodeName(dir.path()));
    const QString baselines = dir.filePath(QStringLiteral("process_baselines.json"));
    const QString disk = dir.filePath(QStringLiteral("disk_history.json"));
    for (int attempt = 0; attempt < 6; ++attempt) {
        ChildProcess child({QCoreApplication::applicationFilePath(),
                            QStringLiteral("--gtest_filter=AIEngineSaveLoop.SavesUntilKilled")});
        ASSERT_TRUE(child.started());
        QDeadlineTimer deadline(20000);
        while (!QFile::exists(disk) && !deadline.hasExpired()) std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(QFile::exists(disk));
        std::this_thread::sleep_for(std::chrono::milliseconds(40 + 37 * attempt));
        ::kill(child.pid(), SIGKILL);
        ASSERT_TRUE(child.waitForExit(5s));

        // Each file is a whole state: one of the two the child wrote, never a torn mix.
        const auto b = AIRecordsJson::decodeBaselines(Json::readFile(baselines, 64 << 20).value_or(QJsonDocument()));
        ASSERT_TRUE(b) << attempt;
        ASSERT_TRUE(b->size() == 50 || b->size() == 400) << b->size();
        for (const ProcessBaseline& p : *b) EXPECT_EQ(p.sampleCount, b->size());
        const auto d = AIRecordsJson::decodeDiskHistory(Json::readFile(disk, 64 << 20).value_or(QJsonDocument()));
        ASSERT_TRUE(d) << attempt;
        ASSERT_TRUE(d->size() == 50 || d->size() == 400) << d->size();
        for (const DiskHistoryEntry& e : *d) EXPECT_EQ(e.usedBytes, uint64_t(d->size()));
    }
    qunsetenv("VM_AI_SAVE_LOOP_DIR");
}

// The learned state's folder left to another user (a run under sudo): no file is written
// there, and the failure reaches the one reporter every store reports to, which tells the user
// once, naming the folder, its owner and the command that gives it back.
TEST(AIEnginePersistence, AFailedSaveReachesTheReporter)
{
    QTemporaryDir base;
    const QString folder = base.filePath(QStringLiteral("AI"));
    ASSERT_TRUE(QDir().mkpath(folder));
    if (::chown(QFile::encodeName(folder).constData(), 65534, 65534) != 0)
        GTEST_SKIP() << "cannot give a folder to another user here (the test is not root)";
    WriteFailureReporter::reset();
    std::mutex mutex;
    QList<WriteFailureReporter::Failure> told;  // from the save's thread
    WriteFailureReporter::setLostDataHook([&](const WriteFailureReporter::Failure& f) {
        std::lock_guard lock(mutex);
        told << f;
    });
    {
        EngineRig rig(folder);
        learnSomething(rig);
        rig.engine.reset();  // the end writes again what is still unsaved
    }
    WriteFailureReporter::setLostDataHook({});
    WriteFailureReporter::reset();

    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    ASSERT_EQ(told.size(), 1) << "one notice for the one cause, however many files and saves";
    EXPECT_TRUE(fileNames.contains(QFileInfo(told[0].path).fileName())) << told[0].path.toStdString();
    ASSERT_TRUE(told[0].problem.has_value());
    EXPECT_EQ(told[0].problem->folder, folder);
    const struct passwd* other = ::getpwuid(65534);
    EXPECT_EQ(told[0].problem->owner, other ? QString::fromLocal8Bit(other->pw_name) : QStringLiteral("user 65534"));
    EXPECT_TRUE(told[0].problem->command.startsWith(QStringLiteral("sudo chown -R ")));
    EXPECT_TRUE(told[0].problem->command.endsWith(QLatin1Char(' ') + folder));
    EXPECT_TRUE(told[0].noticeBody().contains(told[0].problem->command)) << told[0].noticeBody().toStdString();
}
