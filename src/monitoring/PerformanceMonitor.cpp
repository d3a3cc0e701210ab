#include "monitoring/PerformanceMonitor.h"

#include "core/AppSettings.h"
#include "core/Clock.h"
#include "core/Dates.h"
#include "core/Log.h"
#include "core/MainThread.h"
#include "core/SerialQueue.h"
#include "monitoring/AutoProfileChoice.h"
#include "monitoring/BatteryLevelSource.h"
#include "monitoring/CacheCleaner.h"
#include "monitoring/IncidentLedger.h"
#include "platform/SessionProcesses.h"
#include "monitoring/MonitorRules.h"
#include "monitoring/Notifier.h"
#include "monitoring/TemperatureSource.h"
#include "monitoring/ThrottleAdvisor.h"
#include "platform/ProcessControl.h"

#include <QSet>

#include <algorithm>

using namespace std::chrono_literals;

namespace {
constexpr qsizetype failedThrottleMemory = 1024;
// Processes remembered as lowered by an automatic throttle, and as left alone; past it the
// memory starts again.
constexpr qsizetype automaticThrottleMemory = 1024;
}  // namespace

PerformanceMonitor::PerformanceMonitor(SamplerPlatform platform, MonitorCollaborators collaborators, QObject* parent)
    : QObject(parent),
      m_c(collaborators),
      m_collector(std::make_unique<SampleCollector>(platform)),
      m_cleanupQueue(std::make_unique<SerialQueue>(QStringLiteral("app.veltranmoor.cleanup"))),
      m_samplerQueue(std::make_unique<EventLoopQueue>(QStringLiteral("app.veltranmoor.sampler")))
{
    const QDateTime now = m_c.clock.now();
    m_currentHealth.score = m_currentHealth.cpuScore = m_currentHealth.memoryScore = m_currentHealth.diskScore =
        m_currentHealth.thermalScore = 100;
    m_currentHealth.timestamp = now;
    m_currentSnapshot.timestamp = now;
    m_currentSnapshot.memoryTotal = 16.0;
    m_currentSnapshot.diskTotal = 500000000000ULL;

    // The timer follows the interval when it changes, not only at the next start.
    connect(&m_c.settings, &AppSettings::changed, this, [this](const QString& key) {
        if (key == QLatin1String("pollingIntervalSeconds") && m_isMonitoring) scheduleTimer();
        if (key == QLatin1String("protectedProcessesData")) m_protectedLowerCased.reset();
        if (key == QLatin1String("protectedProcessesData") || key == QLatin1String("cpuThreshold")) refreshInputs();
    });
    refreshInputs();
}

PerformanceMonitor::~PerformanceMonitor()
{
    // Let running work finish while everything it touches still exists (work still queued is
    // dropped, the poll timer goes with the sampler's thread); what it posts back is discarded
    // with this object.
    m_samplerQueue.reset();
    m_cleanupQueue.reset();
    if (m_timer) m_timer->cancel();
}

void PerformanceMonitor::scheduleTimer()
{
    if (m_timer) m_timer->cancel();
    const double seconds = m_c.settings.pollingIntervalSeconds();
    auto interval = secondsToMs(seconds);
    // A damaged or zero setting must not turn the timer into a busy loop, nor a huge one stop it.
    if (interval < 1s) interval = 1s;
    if (interval > longestPollInterval) {
        interval = longestPollInterval;
        Log::line(QStringLiteral("[Veltranmoor] pollingIntervalSeconds %1 is above %2 s: sampling every %2 s")
                      .arg(QString::number(seconds, 'g', 12))
                      .arg(longestPollInterval.count()));
    }
    m_timer = m_c.scheduler.every(interval, m_samplerQueue->context(), [this] { pollFromTimer(); });
}

void PerformanceMonitor::startMonitoring()
{
    if (m_isMonitoring) return;
    m_isMonitoring = true;
    Q_EMIT isMonitoringChanged();
    scheduleTimer();
    poll();
    const ActionRecord record = ActionRecord::make(ActionType::systemCheck, QStringLiteral("Veltranmoor"),
                                                   QStringLiteral("Monitoring started"), m_c.clock.now(), true);
    postTo(this, [this, record] { logAction(record); });
}

void PerformanceMonitor::stopMonitoring()
{
    if (m_timer) m_timer->cancel();
    m_timer.reset();
    const bool was = m_isMonitoring;
    m_isMonitoring = false;
    if (was) Q_EMIT isMonitoringChanged();
    SampleCollector* collector = m_collector.get();
    m_samplerQueue->async([collector] { collector->reset(); });
}

void PerformanceMonitor::watchProcessNames(const QStringList& names)
{
    m_watchedNames.clear();
    for (const QString& name : names) m_watchedNames.append(name.toUtf8());
    refreshInputs();
}

void PerformanceMonitor::followProcess(std::optional<ProcessIdentity> process)
{
    if (process == m_followed) return;
    m_followed = process;
    refreshInputs();
}

void PerformanceMonitor::refreshInputs()
{
    SampleInputs in;
    in.cpuThreshold = m_c.settings.cpuThreshold();
    // Decoded when the setting changes, not on every sample.
    if (!m_protectedLowerCased) {
        QStringList lower;
        for (const QString& name : m_c.settings.protectedProcesses()) lower.append(name.toLower());
        m_protectedLowerCased = lower;
    }
    in.protectedLowerCased = *m_protectedLowerCased;
    // Read at every sample: a window manager replaced between two samples is known at the next.
    if (m_c.session) in.sessionProcesses = m_c.session->current();
    in.cpuTempC = m_c.temperature.cpuTempC();
    in.throttleTripC = m_c.temperature.throttleTripC();
    in.watchedNames = m_watchedNames;
    in.followed = m_followed;
    std::lock_guard lock(m_inputsMutex);
    m_inputs = std::move(in);
}

SampleInputs PerformanceMonitor::sampleInputs()
{
    refreshInputs();
    SampleInputs in;
    {
        std::lock_guard lock(m_inputsMutex);
        in = m_inputs;
    }
    in.now = m_c.clock.now();
    return in;
}

void PerformanceMonitor::poll()
{
    m_samplerQueue->async([this, inputs = sampleInputs()] { takeSample(inputs); });
}

void PerformanceMonitor::pollFromTimer()
{
    // A scheduler in virtual time fires on its caller's thread, the main one: sample as poll() does.
    if (!m_samplerQueue->isCurrent()) {
        poll();
        return;
    }
    SampleInputs inputs;
    {
        std::lock_guard lock(m_inputsMutex);
        inputs = m_inputs;
    }
    inputs.now = m_c.clock.now();
    takeSample(inputs);
}

void PerformanceMonitor::takeSample(const SampleInputs& inputs)
{
    Sample sample = m_collector->takeSample(inputs);
    // Threads started since by processes we lowered, whoever lowered them, told by the rows
    // just read: here, on the sampler's thread, not on the main one.
    m_c.processControl.keepLowered(m_collector->lastReading());
    postTo(this, [this, sample = std::move(sample)] { applySample(sample); });
}

void PerformanceMonitor::runSafeCleanup()
{
    CacheCleaner* cleaner = &m_c.cleaner;
    m_cleanupQueue->async([this, cleaner] {
        const QList<CleanupTarget> cleaned = cleaner->cleanSafeTargets().cleaned;
        postTo(this, [this, cleaned] {
            logCleaned(cleaned, ActionType::cacheCleared, false);
            poll();
        });
    });
}

void PerformanceMonitor::logAction(const ActionRecord& record)
{
    // What the engines do on their own is also told on the console, so a run without a
    // window shows it.
    if (record.wasAutomatic)
        Log::line(QStringLiteral("[Veltranmoor] %1: %2 \u2014 %3")
                      .arg(ActionRecord::rawValue(record.action), record.target, record.detail));
    m_actionHistory.prepend(record);
    if (m_actionHistory.size() > actionHistoryLimit) m_actionHistory.resize(actionHistoryLimit);
    Q_EMIT actionHistoryChanged();
}

void PerformanceMonitor::setCurrentSnapshot(const PerformanceSnapshot& snapshot)
{
    m_currentSnapshot = snapshot;
    Q_EMIT snapshotChanged();
}

void PerformanceMonitor::setCurrentHealth(const HealthScore& health)
{
    m_currentHealth = health;
    Q_EMIT healthChanged();
}

void PerformanceMonitor::applySample(const Sample& sample)
{
    setCurrentSnapshot(sample.snapshot);
    if (sample.health.score != m_currentHealth.score) setCurrentHealth(sample.health);
    m_topProcesses = sample.snapshot.topProcesses;
    m_processCount = sample.processCount;
    m_watchedProcesses = sample.watched;
    m_followedProcess = sample.followed;
    Q_EMIT topProcessesChanged();

    const QDateTime now = m_c.clock.now();
    // Both histories take their points at the same times, so one flag tells for both whether
    // they are still in time order (the clock stepped back when a point is older than the last).
    if (!m_cpuHistory.isEmpty() && now < m_cpuHistory.last().timestamp) m_historiesInOrder = false;
    m_cpuHistory.append(CPUDataPoint{QUuid::createUuid(), now, sample.cpu});
    m_memoryHistory.append(MemoryDataPoint{QUuid::createUuid(), now, sample.memoryPressure});
    const QDateTime cutoff = now.addMSecs(-qint64(m_c.settings.historyRetentionHours() * 3600.0 * 1000.0));
    trimHistories(cutoff);
    Q_EMIT historiesChanged();

    m_c.advisor.submitSnapshot(sample.snapshot, sample.snapshot.topProcesses);

    ++m_pollCount;
    if (m_pollCount % 12 == 0) maybeSwitchProfile(sample);

    evaluateAutomaticActions(sample.snapshot, sample.health);
    // The main thread is awake for this sample anyway: the next one takes the temperature
    // known now.
    refreshInputs();
    Q_EMIT sampleApplied();
}

void PerformanceMonitor::trimHistories(const QDateTime& cutoff)
{
    // A day at a 1 s poll is 86,400 points a history: in time order, the points past the
    // retention are a run at the front, and only that run is looked at. After the clock
    // stepped back the whole of each history is searched, until it is in order again.
    const auto older = [&](const auto& point) { return point.timestamp < cutoff; };
    const auto trim = [&](auto& history) {
        if (!m_historiesInOrder) {
            history.removeIf(older);
            return;
        }
        qsizetype stale = 0;
        while (stale < history.size() && older(history[stale])) ++stale;
        if (stale > 0) history.remove(0, stale);
    };
    trim(m_cpuHistory);
    trim(m_memoryHistory);
    if (!m_historiesInOrder) {
        m_historiesInOrder = std::is_sorted(m_cpuHistory.cbegin(), m_cpuHistory.cend(), [](const auto& a, const auto& b) {
            return a.timestamp < b.timestamp;
        });
    }
}

void PerformanceMonitor::maybeSwitchProfile(const Sample& sample)
{
    QStringList names;
    for (const ProcessInfoItem& p : sample.snapshot.topProcesses) names.append(p.name);
    const int level = m_c.battery.batteryLevel();
    const bool charging = m_c.battery.isCharging();
    if (!m_c.profiles.autoSwitchEnabled()) return;
    const QString mode = m_c.profiles.detectModeFromRunningApps(level, charging, names, sample.cpu);
    if (mode == m_c.profiles.activeProfileName()) return;
    m_c.profiles.setLastAutoSwitchReason(MonitorRules::autoSwitchReason(mode, level, charging));
    m_c.profiles.switchProfile(mode);
}

void PerformanceMonitor::evaluateAutomaticActions(const PerformanceSnapshot& snapshot, const HealthScore& health)
{
    if (m_c.settings.autoThrottleEnabled()) throttleRunaways(snapshot);

    // Whatever the settings, a process that is not a listed runaway in this sample starts its
    // wait again.
    QSet<int32_t> runaways;
    for (const ProcessInfoItem& p : snapshot.topProcesses) {
        if (p.isRunaway) runaways.insert(p.pid);
    }
    m_runawayTracking.removeIf([&](const auto& it) { return !runaways.contains(it.key()); });

    if (m_c.settings.autoCleanupEnabled()) raiseDiskAlarms(snapshot);

    if (health.score < 50 && m_c.settings.notificationsEnabled()) m_c.notifier.notifyHealthWarning(health.score);
}

void PerformanceMonitor::throttleRunaways(const PerformanceSnapshot& snapshot)
{
    const QDateTime now = m_c.clock.now();
    const double sustained = m_c.settings.sustainedTimeBeforeAction();
    for (const ProcessInfoItem& p : snapshot.topProcesses) {
        if (!p.isRunaway || p.isProtected || MonitorRules::isUntouchable(p)) continue;
        if (leftAloneByAutomaticThrottles(p)) continue;
        // Kept lowered: every thread is at the lowest priority and stays there, so nothing
        // needs reading. Otherwise every thread at the lowest priority already: throttling again
        // would change nothing. The sampled nice is the main thread's only, so the threads
        // themselves are read.
        if (m_c.processControl.lowering({p.pid, p.startTime}) == ProcessControl::Lowering::kept) continue;
        if (m_c.processControl.isAtLowestPriority({p.pid, p.startTime})) continue;
        if (m_failedThrottles.contains({p.pid, p.startTime})) continue;
        const ThrottleVerdict verdict = m_c.advisor.judgeProcessCPU(p);
        if (verdict.leaveAlone) continue;
        const auto tracked = m_runawayTracking.constFind(p.pid);
        if (tracked == m_runawayTracking.constEnd()) {
            m_runawayTracking.insert(p.pid, now);
            continue;
        }
        const double elapsed = Dates::secondsBetween(*tracked, now);
        if (elapsed < sustained) continue;

        const ProcessStatus lowered = m_c.processControl.lowerPriority({p.pid, p.startTime}, ProcessOwner::thisUser);
        if (lowered.leftAlone()) {
            // Gone since the sample, or another user's: nothing was done, nothing is logged.
            m_runawayTracking.remove(p.pid);
            continue;
        }
        if (lowered) {
            m_c.incidents.recordIncident(p.name);
            m_c.advisor.throttleSucceeded(p);
            loweredAutomatically(p);
        }
        QString detail = MonitorRules::throttleDetail(p.pid, p.cpuUsage, elapsed, verdict.reason);
        if (!lowered) {
            detail += QStringLiteral(" \u2014 failed: ") + lowered.error();
            if (m_failedThrottles.size() >= failedThrottleMemory) m_failedThrottles.clear();
            m_failedThrottles.insert({p.pid, p.startTime});
        }
        const ActionRecord record = ActionRecord::make(ActionType::processThrottled, p.name, detail, now, true);
        postTo(this, [this, record] { logAction(record); });
        m_runawayTracking.remove(p.pid);
        if (lowered && m_c.settings.notificationsEnabled()) m_c.notifier.notifyProcessThrottled(p.name, p.cpuUsage);
    }
}

bool PerformanceMonitor::leftAloneByAutomaticThrottles(const ProcessInfoItem& p)
{
    const QPair<int32_t, uint64_t> process{p.pid, p.startTime};
    if (m_raisedAgain.contains(process)) return true;
    if (!m_loweredAutomatically.contains(process)) return false;
    // Every thread was lowered, and the threads started since inherit the lowest priority (or
    // are lowered at the next sample): one above it now was raised by someone on purpose, most
    // often the program itself. Lowering it again would only start a fight it wins each time.
    // The sampler's bookkeeping tells a kept process from one that put its priority back
    // without reading anything; only one it no longer follows has its threads read.
    switch (m_c.processControl.lowering({p.pid, p.startTime})) {
    case ProcessControl::Lowering::kept:
        return false;
    case ProcessControl::Lowering::putBack:
        break;
    case ProcessControl::Lowering::none:
        if (m_c.processControl.isAtLowestPriority({p.pid, p.startTime})) return false;
        break;
    }
    m_loweredAutomatically.remove(process);
    if (m_raisedAgain.size() >= automaticThrottleMemory) m_raisedAgain.clear();
    m_raisedAgain.insert(process);
    const ActionRecord record = ActionRecord::make(ActionType::systemCheck, p.name,
                                                   p.name + QStringLiteral(" raised its priority again; left alone"),
                                                   m_c.clock.now(), true);
    postTo(this, [this, record] { logAction(record); });
    return true;
}

void PerformanceMonitor::loweredAutomatically(const ProcessInfoItem& p)
{
    if (m_loweredAutomatically.size() >= automaticThrottleMemory) m_loweredAutomatically.clear();
    m_loweredAutomatically.insert({p.pid, p.startTime});
}

void PerformanceMonitor::raiseDiskAlarms(const PerformanceSnapshot& snapshot)
{
    // A volume that could not be read is not a full one.
    if (snapshot.diskTotal == 0) return;
    // The thresholds are in the unit the settings show them in, compared byte for byte like
    // the free figures written beside them.
    const bool binary = m_c.settings.storageUnitBinary();
    const uint64_t critical = MonitorRules::thresholdBytes(m_c.settings.diskCriticalThresholdGB(), binary);
    const uint64_t warning = MonitorRules::thresholdBytes(m_c.settings.diskWarningThresholdGB(), binary);
    const uint64_t freeBytes = MonitorRules::freeBytes(snapshot);
    // "/" on a file system of its own is named when it is low and fuller than the home folder's
    // (the cleanup cannot free it, so it never starts one alone).
    std::optional<uint64_t> rootFree = MonitorRules::rootFreeBytes(snapshot);
    if (rootFree && !(*rootFree < freeBytes && *rootFree < warning)) rootFree.reset();
    const bool notices = m_c.settings.notificationsEnabled();
    if (freeBytes < critical) {
        // One cleanup for each time the disk runs short: the next one waits until free space
        // has been back above the threshold. Its notice says what it did.
        if (m_lowDiskEpisode) return;
        m_lowDiskEpisode = true;
        m_emergencyRootFree = rootFree;
        m_c.scheduler.after(5s, this, [this] { runEmergencyStep(); });
        return;
    }
    m_lowDiskEpisode = false;
    if (freeBytes < warning) {
        if (notices) m_c.notifier.notifyLowDisk(freeBytes, rootFree);
    } else if (rootFree && notices) {
        m_c.notifier.notifyLowRootDisk(*rootFree);
    }
}

void PerformanceMonitor::runEmergencyStep()
{
    if (!m_c.settings.autoCleanupEnabled()) return;
    if (m_currentSnapshot.diskTotal == 0) return;
    const uint64_t critical =
        MonitorRules::thresholdBytes(m_c.settings.diskCriticalThresholdGB(), m_c.settings.storageUnitBinary());
    if (MonitorRules::freeBytes(m_currentSnapshot) >= critical) return;
    CacheCleaner* cleaner = &m_c.cleaner;
    m_cleanupQueue->async([this, cleaner] {
        const EmergencyOutcome outcome = cleaner->emergencyCleanup();
        postTo(this, [this, outcome] { reportEmergency(outcome); });
    });
}

void PerformanceMonitor::reportEmergency(const EmergencyOutcome& outcome)
{
    // What the disk gained, as statvfs read it before and after; a move that took nothing off
    // this disk is no part of it.
    const uint64_t gained = outcome.gained();
    QString detail;
    if (gained > 0) {
        detail = QStringLiteral("Gained ") + m_c.settings.formatStorageSize(double(gained), true) + QStringLiteral(" of free space");
    } else {
        // Why nothing was gained, each cause that held, as the notice says it.
        QStringList why;
        if (outcome.cachesInPlaceBytes > 0)
            why << QStringLiteral("the Trash is on the same disk, so only deleting would free space");
        if (outcome.trashDiskFull) why << Trash::noRoomText(*outcome.trashDiskFull, m_c.settings.storageUnitBinary());
        if (why.isEmpty() && !outcome.moved.isEmpty()) why << QStringLiteral("other writes took more than the move gave back");
        if (why.isEmpty()) {
            why << (outcome.trashedCacheItems > 0
                        ? QStringLiteral("no caches are left on this disk to move; only deleting from the Trash would free space")
                        : QStringLiteral("no caches are left on this disk to move"));
        }
        detail = QStringLiteral("Gained nothing: ") + why.join(QStringLiteral("; "));
    }
    if (!outcome.moved.isEmpty()) {
        QStringList names;
        for (const CleanupTarget& t : outcome.moved) names << t.name;
        detail += QStringLiteral(" (moved ") + names.join(QStringLiteral(", ")) +
                  QStringLiteral(" to the Trash on another disk)");
    }
    logAction(ActionRecord::make(ActionType::emergencyCleanup, QStringLiteral("Home disk"), detail, m_c.clock.now(), true));
    if (m_c.settings.notificationsEnabled()) m_c.notifier.notifyEmergencyCleanup(outcome, m_emergencyRootFree);
}

void PerformanceMonitor::logCleaned(const QList<CleanupTarget>& targets, ActionType type, bool automatic)
{
    const QDateTime now = m_c.clock.now();
    for (const CleanupTarget& t : targets) {
        logAction(ActionRecord::make(type, t.name,
                                     QStringLiteral("Moved ") + m_c.settings.formatStorageSize(double(t.sizeBytes), true) +
                                         QStringLiteral(" to the Trash"),
                                     now, automatic));
    }
}
