// How long a published insight lives: as long as the rule that made it still holds, its words
// (a countdown above all) rewritten from the figures of the latest pass.
#include "LearningRig.h"

#include <gtest/gtest.h>

using namespace learning;
using namespace std::chrono_literals;
using Type = AIInsight::InsightType;

namespace {

// What one rule pass is given.
struct Inputs {
    PerformanceSnapshot snapshot = snap(10);
    QList<ProcessInfoItem> processes;
    QList<QPair<QString, int>> incidents;
};

enum Phase { holds, holdsLater, ended };

void runPass(EngineRig& rig, const Inputs& in)
{
    AIEngine::IngestContext context;
    context.incidents = in.incidents;
    rig.rule(
        [&](AIEngine& e) {
            e.runInsightRules(in.snapshot, in.processes);
            return 0;
        },
        context);
    rig.main.drain();
}

std::optional<AIInsight> listed(const EngineRig& rig, const QString& title)
{
    for (const AIInsight& insight : rig.engine->insights()) {
        if (insight.title == title) return insight;
    }
    return std::nullopt;
}

// `entries` readings 10 s apart up to `current` now, rising to 90 % in `minutesTo90`.
void memoryTrend(AIEngine::LearningState& s, const QDateTime& now, double current, double minutesTo90)
{
    s.memoryPressureHistory.clear();
    const double perSecond = minutesTo90 > 0 ? (90 - current) / (minutesTo90 * 60) : 0;
    for (int back = 29; back >= 0; --back) s.memoryPressureHistory.append({now.addSecs(-10 * back), current - back * 10 * perSecond});
}

void warming(AIEngine::LearningState& s, const QDateTime& now, double current, double perMinute)
{
    s.thermalHistory.clear();
    const double t = double(now.toMSecsSinceEpoch()) / 1000.0;
    for (int back = 11; back >= 0; --back) s.thermalHistory.append({t - back * 10, current - back * 10 * perMinute / 60});
}

// Twenty readings 20 minutes apart, the disk filling at `bytesPerSecond` and full in `daysLeft`.
void diskFilling(AIEngine::LearningState& s, const QDateTime& now, double bytesPerSecond, double daysLeft)
{
    s.diskGrowthHistory.clear();
    const double lastUsed = 1e12;
    for (int back = 19; back >= 0; --back)
        s.diskGrowthHistory.append({now.addSecs(-1200 * back), uint64_t(lastUsed - double(back) * 1200 * bytesPerSecond)});
    s.lastDiskTotal = uint64_t(lastUsed + daysLeft * 86400 * std::max(bytesPerSecond, 1.0));
}

void hours(AIEngine::LearningState& s, const QList<QPair<int, double>>& cpuByHour)
{
    s.hourlySnapshots.clear();
    for (const auto& [hour, cpu] : cpuByHour) {
        for (int i = 0; i < 5; ++i) s.hourlySnapshots[hour].append(SystemObservation{QDateTime::currentDateTimeUtc(), cpu, 40, 10});
    }
    s.observationCount = 102;
}

// Two hours of readings of pid 7 growing at `perHour`.
void growing(AIEngine::LearningState& s, const QDateTime& now, double perHour)
{
    QList<MemoryObservation> series;
    for (int back = 24; back >= 0; --back) series.append({now.addSecs(-300 * back), 700 - perHour * 300 * back / 3600});
    s.memoryTracker.insert(7, series);
}

}  // namespace

// Every kind of insight, through the same three passes: its rule holds, holds again two
// minutes later with other figures, then no longer holds. The second pass rewrites the words in
// place (the same insight, the time of the new figures; one whose words did not change keeps
// its first time) and leaves nothing of the old figures; the third removes it.
TEST(AIInsightLifetime, AnInsightIsRewrittenWhileItsRuleHoldsAndGoesWhenItStops)
{
    struct Case {
        const char* title;
        Type type;
        const char* before;  // in the words of the first pass
        const char* after;   // in the words of the second; the same: the words do not change
        std::function<Inputs(EngineRig&, Phase)> setUp;
    };
    const Case cases[] = {
        {"Memory pressure rising", Type::memoryAnomaly, "90% in ~28 min", "90% in ~22 min",
         [](EngineRig& rig, Phase phase) {
             const QDateTime now = rig.clock.now();
             rig.withState([&](AIEngine::LearningState& s) {
                 if (phase == ended) memoryTrend(s, now, 16, 0);
                 else memoryTrend(s, now, phase == holds ? 60 : 70, phase == holds ? 28.5 : 22.5);
             });
             return Inputs{};
         }},
        {"Throttling predicted", Type::thermalPrediction, "throttling in ~14 min", "throttling in ~9 min",
         [](EngineRig& rig, Phase phase) {
             const QDateTime now = rig.clock.now();
             rig.withState([&](AIEngine::LearningState& s) {
                 warming(s, now, phase == holds ? 80.5 : 85.5, phase == ended ? -1 : 1);
             });
             return Inputs{};
         }},
        {"Disk space prediction", Type::diskPrediction, "full in 10 days", "full in 8 days",
         [](EngineRig& rig, Phase phase) {
             const QDateTime now = rig.clock.now();
             rig.withState([&](AIEngine::LearningState& s) {
                 diskFilling(s, now, phase == ended ? 0 : 1000, phase == holds ? 10.5 : 8.5);
             });
             return Inputs{};
         }},
        {"Unusual CPU activity", Type::cpuAnomaly, "CPU at 86%", "CPU at 95%",
         [](EngineRig& rig, Phase phase) {
             const int hour = rig.clock.now().toLocalTime().time().hour();
             rig.withState([&](AIEngine::LearningState& s) {
                 s.hourlySnapshots[hour].clear();
                 for (int i = 0; i < 10; ++i) s.hourlySnapshots[hour].append(SystemObservation{{}, 20, 40, 10});
             });
             return Inputs{.snapshot = snap(phase == holds ? 86 : phase == holdsLater ? 95 : 30)};
         }},
        {"hog using unusual CPU", Type::cpuAnomaly, "Currently 30%", "Currently 60%",
         [](EngineRig& rig, Phase phase) {
             rig.withState([&](AIEngine::LearningState& s) {
                 s.baselinesInternal.insert(QStringLiteral("hog"), ProcessBaseline{.processName = QStringLiteral("hog"),
                                                                                   .avgCPU = 10,
                                                                                   .avgMemoryMB = 150,
                                                                                   .stdDevCPU = 2,
                                                                                   .sampleCount = 50});
             });
             return Inputs{.processes = {proc(3, "hog", phase == holds ? 30.4 : phase == holdsLater ? 60 : 5, 100)}};
         }},
        {"hog memory spike", Type::memoryAnomaly, "Using 600 MB", "Using 900 MB",
         [](EngineRig& rig, Phase phase) {
             rig.withState([&](AIEngine::LearningState& s) {
                 s.baselinesInternal.insert(QStringLiteral("hog"), ProcessBaseline{.processName = QStringLiteral("hog"),
                                                                                   .avgCPU = 10,
                                                                                   .avgMemoryMB = 150,
                                                                                   .stdDevCPU = 2,
                                                                                   .sampleCount = 50});
             });
             return Inputs{.processes = {proc(3, "hog", 10, phase == holds ? 600 : phase == holdsLater ? 900 : 100)}};
         }},
        {"Memory leak: leaky", Type::memoryLeak, "Growing at 100 MB/hr", "Growing at 200 MB/hr",
         [](EngineRig& rig, Phase phase) {
             const QDateTime now = rig.clock.now();
             rig.withState([&](AIEngine::LearningState& s) { growing(s, now, phase == holds ? 100 : phase == holdsLater ? 200 : 0); });
             return Inputs{.processes = {proc(7, "leaky", 1, 700)}};
         }},
        {"Usage pattern detected", Type::pattern, "Peak hours: 9AM, 12PM, 3PM", "Peak hours: 10PM, 9AM, 12PM",
         [](EngineRig& rig, Phase phase) {
             rig.withState([&](AIEngine::LearningState& s) {
                 if (phase == ended) {
                     // The learned hours were reset: there is no pattern to tell.
                     s.hourlySnapshots.clear();
                     return;
                 }
                 hours(s, {{0, 5}, {9, 70}, {12, 60}, {15, 50}, {22, phase == holds ? 10 : 80}, {3, 3}});
             });
             return Inputs{};
         }},
        {"Memory bottleneck", Type::bottleneck, "Memory pressure at 80%", "Memory pressure at 85%",
         [](EngineRig&, Phase phase) {
             return Inputs{.snapshot = snap(10, phase == holds ? 80 : phase == holdsLater ? 85 : 40)};
         }},
        {"CPU bottleneck", Type::bottleneck, "CPU saturated at 90%", "CPU saturated at 97%",
         [](EngineRig&, Phase phase) {
             return Inputs{.snapshot = snap(phase == holds ? 90 : phase == holdsLater ? 97 : 20),
                           .processes = {proc(4, "make", phase == ended ? 15 : 70)}};
         }},
        {"Thermal bottleneck", Type::bottleneck, "(92\u00B0C)", "(96\u00B0C)",
         [](EngineRig&, Phase phase) {
             PerformanceSnapshot hot = snap(10);
             hot.cpuTempC = phase == holds ? 92 : phase == holdsLater ? 96 : 60;
             return Inputs{.snapshot = hot};
         }},
        {"Coding mode", Type::workflow, "Dev workflow detected", "Dev workflow detected",
         [](EngineRig&, Phase phase) {
             return Inputs{.processes = phase == ended ? QList<ProcessInfoItem>{} : QList<ProcessInfoItem>{proc(5, "codium", 3, 400)}};
         }},
        {"Memory pressure high", Type::recommendation, "Consider closing: a (900 MB)", "Consider closing: a (1200 MB)",
         [](EngineRig&, Phase phase) {
             PerformanceSnapshot full = snap(10);
             full.memoryUsed = phase == ended ? 8 : 15;
             return Inputs{.snapshot = full, .processes = {proc(10, "a", 1, phase == holds ? 900 : 1200), proc(11, "b", 1, 800)}};
         }},
        {"Chronic offender: x", Type::recommendation, "Throttled 5 times", "Throttled 7 times",
         [](EngineRig&, Phase phase) {
             return Inputs{.incidents = {{QStringLiteral("x"), phase == holds ? 5 : phase == holdsLater ? 7 : 3}}};
         }},
        {"Throttle ineffective: x", Type::recommendation, "(0% success over 3 tries)", "(25% success over 4 tries)",
         [](EngineRig& rig, Phase phase) {
             rig.withState([&](AIEngine::LearningState& s) {
                 s.throttleEffectiveness[QStringLiteral("x")] = phase == holds ? ThrottleStats{3, 0}
                                                                : phase == holdsLater ? ThrottleStats{4, 1}
                                                                                      : ThrottleStats{4, 3};
             });
             return Inputs{};
         }},
        // Fired once, for a spike five and a half minutes ahead; told again with the time left
        // while that spike is still ahead, and gone once the forecast is withdrawn.
        {"Memory relief fired pre-emptively", Type::recommendation, "throttled big. Predicted spike in ~5 min.",
         "throttled big. Predicted spike in ~3 min.",
         [](EngineRig& rig, Phase phase) {
             const QDateTime spike = rig.clock.now().addSecs(330);
             rig.withState([&](AIEngine::LearningState& s) {
                 if (phase == holds) s.predictedMemoryPressureSpike = spike;
                 if (phase == ended) s.predictedMemoryPressureSpike.reset();
             });
             return Inputs{.processes = {proc(12, "big", 1, 3000)}};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const QString title = QString::fromUtf8(c.title);
        const QString before = QString::fromUtf8(c.before);
        const QString after = QString::fromUtf8(c.after);
        EngineRig rig;

        runPass(rig, c.setUp(rig, holds));
        const std::optional<AIInsight> first = listed(rig, title);
        ASSERT_TRUE(first) << "first pass: not listed";
        EXPECT_EQ(first->type, c.type);
        EXPECT_TRUE(first->detail.contains(before)) << first->detail.toStdString();
        const QDateTime firstTime = first->timestamp;

        rig.clock.advance(2min);
        runPass(rig, c.setUp(rig, holdsLater));
        const std::optional<AIInsight> second = listed(rig, title);
        ASSERT_TRUE(second) << "second pass: the rule still holds";
        EXPECT_EQ(second->id.toString(), first->id.toString()) << "the same insight, rewritten in place";
        EXPECT_TRUE(second->detail.contains(after)) << second->detail.toStdString();
        if (before != after) {
            EXPECT_FALSE(second->detail.contains(before)) << "the first pass's figures stayed: " << second->detail.toStdString();
            EXPECT_EQ(second->timestamp.toString(Qt::ISODateWithMs), rig.clock.now().toString(Qt::ISODateWithMs))
                << "the time of the figures it tells";
        } else {
            EXPECT_EQ(second->timestamp.toString(Qt::ISODateWithMs), firstTime.toString(Qt::ISODateWithMs))
                << "the same words since the first pass";
        }

        rig.clock.advance(2min);
        runPass(rig, c.setUp(rig, ended));
        const std::optional<AIInsight> third = listed(rig, title);
        EXPECT_FALSE(third) << "the rule no longer holds, yet it reads: " << third.value_or(AIInsight{}).detail.toStdString();
    }
}
