#include "optimisation/AIEngine.h"

#include "core/CFormat.h"
#include "core/AppSettings.h"
#include "core/Clock.h"
#include "core/Dates.h"
#include "core/Executor.h"
#include "core/MainThread.h"
#include "monitoring/IncidentLedger.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Hands work to the thread of a QObject through its event loop.
class ObjectThreadExecutor final : public Executor {
public:
    explicit ObjectThreadExecutor(QObject* context) : m_context(context) {}
    void async(std::function<void()> work) override { postTo(m_context, std::move(work)); }

private:
    QObject* m_context;
};

template <typename T>
void keepLast(QList<T>& list, qsizetype above, qsizetype keep)
{
    if (list.size() > above) list.remove(0, list.size() - keep);
}

}  // namespace

AIEngine::AIEngine(Collaborators collaborators, QObject* parent) : QObject(parent), m_c(std::move(collaborators))
{
    if (!m_c.mainQueue) m_ownMainQueue = std::make_unique<ObjectThreadExecutor>(this);
    m_main = m_c.mainQueue ? m_c.mainQueue : m_ownMainQueue.get();
    // Nothing runs on the queue yet, so the load needs no hop.
    loadPersistedState();
}

AIEngine::~AIEngine()
{
    // The samples waiting for the next rule pass to wake the queue are learned first, while
    // the engine is still alive to them (each one checks that before it is learned). Then
    // nothing more is handed to the main thread, and what was learned since the last save is
    // written before the writer stops.
    m_queue.sync([] {});
    m_alive.reset();
    m_queue.sync([this] { savePersistedState(); });
}

AIEngine::LearningState& AIEngine::stateOnQueue()
{
    Q_ASSERT(m_queue.isCurrent());
    return m_state;
}

void AIEngine::postToMain(std::function<void()> work) const
{
    std::weak_ptr<int> alive = m_alive;
    m_main->async([alive, work = std::move(work)] {
        if (alive.lock()) work();
    });
}

// --- Published state -------------------------------------------------------------------

void AIEngine::setInsights(QList<AIInsight> insights)
{
    m_insights = std::move(insights);
    Q_EMIT changed();
}

void AIEngine::setDetectedLeaks(QList<MemoryLeak> leaks)
{
    m_detectedLeaks = std::move(leaks);
    Q_EMIT changed();
}

void AIEngine::setSystemPersonality(const QString& text)
{
    m_systemPersonality = text;
    Q_EMIT changed();
}

void AIEngine::setPredictedDiskFullDate(std::optional<QDateTime> date)
{
    m_predictedDiskFullDate = std::move(date);
    Q_EMIT changed();
}

void AIEngine::publishBaselines(BaselineMap baselines)
{
    m_processBaselines = std::move(baselines);
    Q_EMIT changed();
}

void AIEngine::setPrediction(std::optional<QDateTime> AIEngine::*field, std::optional<QDateTime> value) const
{
    AIEngine* self = const_cast<AIEngine*>(this);
    postToMain([self, field, value] {
        self->*field = value;
        Q_EMIT self->changed();
    });
}

void AIEngine::publishInsights(const PassResult& result)
{
    m_detectedLeaks = result.leaks;
    m_anomalyCount = result.anomalyCount;
    m_processBaselines = result.baselines;
    m_systemPersonality = result.personality;
    m_learningLevel = result.level;
    m_quietHoursForMaintenance = result.quietHours;
    // An insight is listed as long as the rule that made it still holds: each pass's findings
    // replace the last pass's, so a condition that ended takes its insight with it and a
    // countdown reads the time left now. A finding already listed keeps its id and place, and
    // its time while its words stay the same. A leak the pass still finds, below the confidence
    // its insight needs, stays as it was: the leak insights and the leak counters come from the
    // same list.
    const auto byTitle = [](const QList<AIInsight>& list, const QString& title) {
        return std::find_if(list.cbegin(), list.cend(), [&](const AIInsight& i) { return i.title == title; });
    };
    QList<AIInsight> fresh;
    QHash<QString, AIInsight> found;
    for (const AIInsight& insight : result.gathered) {
        if (found.contains(insight.title)) continue;
        found.insert(insight.title, insight);
        if (byTitle(m_insights, insight.title) == m_insights.cend()) fresh.prepend(insight);
    }
    QList<AIInsight> kept;
    for (const AIInsight& listed : std::as_const(m_insights)) {
        const auto now = found.constFind(listed.title);
        if (now == found.cend()) {
            const bool leakStillFound =
                listed.type == AIInsight::InsightType::memoryLeak &&
                std::any_of(result.leaks.cbegin(), result.leaks.cend(),
                            [&](const MemoryLeak& leak) { return listed.title == leakInsightTitle(leak.processName); });
            if (leakStillFound) kept.append(listed);
            continue;
        }
        AIInsight updated = *now;
        updated.id = listed.id;
        if (updated.detail == listed.detail && updated.severity == listed.severity) updated.timestamp = listed.timestamp;
        kept.append(updated);
    }
    m_insights = fresh + kept;
    if (m_insights.size() > maxInsights) m_insights.resize(maxInsights);
    Q_EMIT changed();
}

// --- Main-thread entry points ----------------------------------------------------------

void AIEngine::submitSnapshot(const PerformanceSnapshot& snapshot, const QList<ProcessInfoItem>& processes)
{
    IngestContext context;
    context.now = m_c.clock.now();
    // Samples are ingested in submission order, so this count matches the queue's and the
    // settings and incidents the rule pass reads are copied only for the samples that run it.
    const bool rulePass = ++m_submitted % 6 == 0;
    if (rulePass) {
        context.preemptiveReliefEnabled = m_c.settings.preemptiveMemoryReliefEnabled();
        context.fahrenheit = m_c.settings.temperatureUnitFahrenheit();
        context.twentyFourHour = m_c.settings.use24HourTime();
        context.incidents = m_c.incidents.sortedIncidents();
    }
    std::weak_ptr<int> alive = m_alive;
    auto ingest = [this, alive, snapshot, processes, context = std::move(context)] {
        if (alive.lock()) ingestSnapshot(snapshot, processes, context);
    };
    // The samples between two rule passes are learned together when the pass's sample wakes
    // the queue (or anything else does first): one wake-up of the learner per pass rather than
    // one per sample. Nothing published waits on them; verdicts read the baselines as learned.
    if (rulePass) m_queue.async(std::move(ingest));
    else m_queue.asyncWhenWoken(std::move(ingest));
}

std::optional<ProcessBaseline> AIEngine::baselineFor(const QString& processName)
{
    // Under the baselines' own lock rather than on the queue: a verdict never waits behind a
    // sample that is being learned, and the main thread is not woken twice for it.
    const QString key = baselineKey(processName);
    std::lock_guard lock(m_baselinesMutex);
    const auto it = m_state.baselinesInternal.constFind(key);
    if (it == m_state.baselinesInternal.constEnd()) return std::nullopt;
    return *it;
}

ThrottleVerdict AIEngine::judgeProcessCPU(const ProcessInfoItem& process)
{
    if (process.isProtected) return {QStringLiteral("Protected process"), true};
    const double cpu = process.cpuUsage;
    const double threshold = m_c.settings.cpuThreshold();
    const std::optional<ProcessBaseline> baseline = baselineFor(process.name);
    if (!baseline) {
        if (cpu > threshold) return {QStringLiteral("Exceeds threshold (no baseline yet)"), false};
        return {QStringLiteral("Within threshold"), true};
    }
    // A baseline is trusted only once it has seen real peaks over enough samples.
    if (baseline->maxCPU <= 80 || baseline->sampleCount < 21) {
        if (cpu > threshold) return {QStringLiteral("Exceeds CPU threshold"), false};
        return {QStringLiteral("Within normal range"), true};
    }
    if (cpu > baseline->avgCPU + 3 * std::max(baseline->stdDevCPU, 10.0) && cpu > 60) {
        return {QStringLiteral("Anomalous CPU: ") + cformat("%.0f%%", cpu) + QStringLiteral(" vs baseline ") +
                    cformat("%.0f%%", baseline->avgCPU),
                false};
    }
    return {QStringLiteral("High but within learned pattern"), true};
}

void AIEngine::scheduleThrottleAudit(const ProcessInfoItem& process)
{
    const PendingThrottleAudit audit{baselineKey(process.name), process.cpuUsage, m_c.clock.now()};
    const int32_t pid = process.pid;
    std::weak_ptr<int> alive = m_alive;
    m_queue.async([this, alive, pid, audit] {
        if (alive.lock()) m_state.pendingThrottleAudits.insert(pid, audit);
    });
}

// --- Queue side ------------------------------------------------------------------------

void AIEngine::ingestSnapshot(const PerformanceSnapshot& snapshot, const QList<ProcessInfoItem>& processes,
                              const IngestContext& context)
{
    LearningState& s = m_state;
    m_context = context;
    ++s.observationCount;
    const QDateTime& now = context.now;
    const int hour = now.toLocalTime().time().hour();

    const double diskPercent = snapshot.diskUsedPercent();
    QList<SystemObservation>& hourList = s.hourlySnapshots[hour];
    hourList.append(SystemObservation{now, snapshot.cpuUsage, snapshot.memoryPressure, diskPercent});
    keepLast(hourList, 200, 200);

    for (const ProcessInfoItem& p : processes) {
        if (p.cpuUsage > 0.5 || p.memoryMB > 10) updateBaseline(p, hour);
    }
    if (s.baselinesInternal.size() > maxBaselines || s.throttleEffectiveness.size() > maxBaselines) {
        std::lock_guard lock(m_baselinesMutex);
        boundLearnedMaps(s.baselinesInternal, s.throttleEffectiveness, maxBaselines);
    }

    QSet<int32_t> pids;
    pids.reserve(processes.size());
    for (const ProcessInfoItem& p : processes) {
        pids.insert(p.pid);
        if (p.memoryMB > 50) {
            QList<MemoryObservation>& series = s.memoryTracker[p.pid];
            series.append(MemoryObservation{now, p.memoryMB});
            keepLast(series, 120, 120);
        }
    }
    keepLivePids(s.memoryTracker, pids);
    keepLivePids(s.pendingThrottleAudits, pids);

    // Disk use moves slowly: one reading per few minutes lets the kept history (and the
    // forecast's last 100 readings) cover hours rather than the last quarter of an hour.
    if (s.diskGrowthHistory.isEmpty() || !(s.diskGrowthHistory.last().timestamp.secsTo(now) < diskReadingSpacingSeconds &&
                                           s.diskGrowthHistory.last().timestamp <= now)) {
        s.diskGrowthHistory.append(DiskHistoryEntry{now, snapshot.diskUsed});
        keepLast(s.diskGrowthHistory, 1000, 500);
    }
    s.lastDiskTotal = snapshot.diskTotal;
    s.memoryPressureHistory.append(MemoryPressureEntry{now, snapshot.memoryPressure});
    keepLast(s.memoryPressureHistory, 1000, 500);
    if (snapshot.cpuTempC) {
        s.thermalHistory.append(ThermalReading{double(now.toMSecsSinceEpoch()) / 1000.0, *snapshot.cpuTempC});
        keepLast(s.thermalHistory, 400, 200);
    }

    evaluateThrottleAudits(processes);
    if (s.observationCount % 6 == 0) runInsightRules(snapshot, processes);
    // Saved when due; the writer skips the files whose content did not change.
    if (!s.lastSaveAt || now < *s.lastSaveAt) {
        s.lastSaveAt = now;
    } else if (s.lastSaveAt->secsTo(now) >= saveSpacingSeconds) {
        s.lastSaveAt = now;
        savePersistedState();
    }
}

void AIEngine::updateBaseline(const ProcessInfoItem& process, int hour)
{
    const QString key = baselineKey(process.name);
    std::lock_guard lock(m_baselinesMutex);
    auto it = m_state.baselinesInternal.find(key);
    if (it == m_state.baselinesInternal.end()) {
        it = m_state.baselinesInternal.insert(key, ProcessBaseline{.processName = key});
    }
    ProcessBaseline& b = *it;
    b.lastSeen = m_context.now;
    const double n = double(b.sampleCount);
    const double x = process.cpuUsage;
    const double m = process.memoryMB;
    const double newAvgCPU = (b.avgCPU * n + x) / (n + 1);
    // The spread of the first two samples is not counted: the deviation starts at the third.
    if (b.sampleCount >= 2) {
        const double variance = std::max(0.0, (b.stdDevCPU * b.stdDevCPU * (n - 1) + (x - b.avgCPU) * (x - newAvgCPU)) / n);
        b.stdDevCPU = std::sqrt(variance);
    }
    b.sampleCount += 1;
    b.maxCPU = std::max(b.maxCPU, x);
    b.maxMemoryMB = std::max(b.maxMemoryMB, m);
    b.avgMemoryMB = (b.avgMemoryMB * n + m) / (n + 1);
    b.avgCPU = newAvgCPU;
    const double w = std::max(double(b.sampleCount) / 24.0, 1.0);
    const double previous = b.hourlyAvgCPU.value(hour, 0.0);
    b.hourlyAvgCPU.insert(hour, (x + (w - 1) * previous) / w);
}

void AIEngine::evaluateThrottleAudits(const QList<ProcessInfoItem>& processes)
{
    if (m_state.pendingThrottleAudits.isEmpty()) return;
    const QHash<int32_t, ProcessInfoItem> byPid = processesByPid(processes);
    const QDateTime& now = m_context.now;
    QList<int32_t> dropped;
    for (auto it = m_state.pendingThrottleAudits.cbegin(); it != m_state.pendingThrottleAudits.cend(); ++it) {
        const double elapsed = Dates::secondsBetween(it->scheduledAt, now);
        if (elapsed < 30) continue;
        dropped.append(it.key());
        const auto process = byPid.constFind(it.key());
        if (elapsed > 90 || process == byPid.constEnd()) continue;
        const bool success = process->cpuUsage < std::max(0.7 * it->preThrottleCPU, 50.0);
        ThrottleStats& stats = m_state.throttleEffectiveness[it->processName];
        stats.attempts += 1;
        if (success) stats.successes += 1;
    }
    for (int32_t pid : dropped) m_state.pendingThrottleAudits.remove(pid);
}

void AIEngine::runInsightRules(const PerformanceSnapshot& snapshot, const QList<ProcessInfoItem>& processes)
{
    PassResult result;
    result.leaks = detectMemoryLeaks(processes);
    const QList<AIInsight> anomalies = detectCPUAnomalies(snapshot, processes);
    result.anomalyCount = int(anomalies.size());
    result.gathered = anomalies;
    auto add = [&](std::optional<AIInsight> insight) {
        if (insight) result.gathered.append(std::move(*insight));
    };
    add(predictDiskFull());
    add(predictMemoryPressure());
    if (std::optional<AIInsight> fired = firePreemptiveRelief(processes)) {
        add(std::move(fired));
    } else {
        add(reliefStillAhead());
    }
    add(detectUsagePattern());
    add(detectBottlenecks(snapshot, processes));
    add(predictThermalThrottling());
    add(detectWorkflow(processes));
    result.gathered.append(buildRecommendations(snapshot, processes, result.leaks));
    result.personality = updatePersonality();
    result.level = updateLearningLevel();
    result.quietHours = computeQuietHours();
    m_state.detectedLeaksInternal = result.leaks;
    result.baselines = m_state.baselinesInternal;
    postToMain([this, result = std::move(result)] { publishInsights(result); });
}

AIInsight AIEngine::makeInsight(AIInsight::InsightType type, const QString& title, const QString& detail,
                                AIInsight::Severity severity, bool actionable) const
{
    return AIInsight{.type = type,
                     .title = title,
                     .detail = detail,
                     .severity = severity,
                     .timestamp = m_context.now,
                     .actionable = actionable};
}

// --- Shared routines -------------------------------------------------------------------

QString AIEngine::baselineKey(const QString& processName)
{
    static const QString worker = QStringLiteral("kworker/");
    if (!processName.startsWith(worker)) return processName;
    const qsizetype dash = processName.indexOf(QLatin1Char('-'), worker.size());
    return dash < 0 ? processName : processName.left(dash);
}

void AIEngine::boundLearnedMaps(BaselineMap& baselines, ThrottleStatsMap& throttle, qsizetype cap)
{
    // Recency of a name: its baseline's last sample; a name without one (or stored before that
    // was kept) is the oldest.
    auto seen = [&](const QString& name) {
        const auto it = baselines.constFind(name);
        return it == baselines.constEnd() || !it->lastSeen.isValid() ? qint64(std::numeric_limits<qint64>::min())
                                                                      : it->lastSeen.toMSecsSinceEpoch();
    };
    auto dropOldest = [&](auto& map) {
        if (map.size() <= cap) return;
        QList<QPair<qint64, QString>> order;
        order.reserve(map.size());
        for (auto it = map.cbegin(); it != map.cend(); ++it) order.append({seen(it.key()), it.key()});
        const qsizetype excess = map.size() - cap;
        std::nth_element(order.begin(), order.begin() + (excess - 1), order.end());
        for (qsizetype i = 0; i < excess; ++i) map.remove(order[i].second);
    };
    // The statistics first, while every baseline still says when its name was last seen.
    dropOldest(throttle);
    dropOldest(baselines);
}

double AIEngine::standardDeviation(const QList<double>& values)
{
    const qsizetype n = values.size();
    if (n < 2) return 0;
    double sum = 0;
    for (double v : values) sum += v;
    const double mean = sum / double(n);
    double squares = 0;
    for (double v : values) squares += (v - mean) * (v - mean);
    return std::sqrt(squares / double(n - 1));
}

std::optional<double> AIEngine::linearSlope(const QList<QPair<double, double>>& points)
{
    const qsizetype n = points.size();
    if (n < 2) return std::nullopt;
    // Relative to the first x, so epoch-sized times keep their precision.
    const double x0 = points.first().first;
    double su = 0, sy = 0, suy = 0, suu = 0;
    for (const auto& [x, y] : points) {
        const double u = x - x0;
        su += u;
        sy += y;
        suy += u * y;
        suu += u * u;
    }
    const double denominator = double(n) * suu - su * su;
    if (denominator == 0) return std::nullopt;
    return (double(n) * suy - su * sy) / denominator;
}

namespace {

double meanCPU(const QList<SystemObservation>& list)
{
    double sum = 0;
    for (const SystemObservation& o : list) sum += o.cpuUsage;
    return list.isEmpty() ? 0 : sum / double(list.size());
}

}  // namespace

QList<int> AIEngine::busyHours(const HourlySnapshots& hourly)
{
    QList<int> result;
    for (auto it = hourly.cbegin(); it != hourly.cend(); ++it) {
        if (it->size() >= 5 && meanCPU(*it) > 40) result.append(it.key());
    }
    return result;
}

QList<int> AIEngine::coveredHours(const HourlySnapshots& hourly)
{
    QList<int> result;
    for (auto it = hourly.cbegin(); it != hourly.cend(); ++it) {
        if (it->size() >= 10) result.append(it.key());
    }
    return result;
}

QHash<int32_t, ProcessInfoItem> AIEngine::processesByPid(const QList<ProcessInfoItem>& processes)
{
    QHash<int32_t, ProcessInfoItem> result;
    result.reserve(processes.size());
    for (const ProcessInfoItem& p : processes) result.insert(p.pid, p);
    return result;
}
