#pragma once

#include "core/Lifecycle.h"
#include "core/Scheduler.h"
#include "monitoring/CacheCleaner.h"
#include "monitoring/MonitorState.h"
#include "monitoring/SampleCollector.h"

#include <QHash>
#include <QSet>
#include <QObject>
#include <memory>
#include <mutex>
#include <optional>

class AppSettings;
class AutoProfileChoice;
class BatteryLevelSource;
class CacheCleaner;
class Clock;
class EventLoopQueue;
class IncidentLedger;
class Notifier;
class ProcessControl;
class SerialQueue;
class SessionProcesses;
class TemperatureSource;
class ThrottleAdvisor;

// Everything the sampling engine works with besides the readers.
struct MonitorCollaborators {
    AppSettings& settings;
    const Clock& clock;
    Scheduler& scheduler;
    ProcessControl& processControl;
    IncidentLedger& incidents;
    Notifier& notifier;
    TemperatureSource& temperature;
    CacheCleaner& cleaner;
    BatteryLevelSource& battery;
    ThrottleAdvisor& advisor;
    AutoProfileChoice& profiles;
    // The desktop session's own processes; none when not given.
    const SessionProcesses* session = nullptr;
};

// Samples the machine on a timer, publishes the snapshot, health score, process list and
// histories, and takes the automatic actions each sample calls for. Main thread; the
// sampling itself runs on its own serial queue, so two samples never overlap, and the poll
// timer fires on that queue's thread, so a sample wakes the main thread once, for its result.
class PerformanceMonitor final : public QObject, public MonitorState, public Lifecycle {
    Q_OBJECT
public:
    static constexpr int actionHistoryLimit = 500;
    // The longest sampling interval the settings window offers; a longer one edited into the
    // settings file is held here.
    static constexpr std::chrono::seconds longestPollInterval{60};

    PerformanceMonitor(SamplerPlatform platform, MonitorCollaborators collaborators, QObject* parent = nullptr);
    ~PerformanceMonitor() override;

    static PerformanceMonitor& shared();

    void start() override { startMonitoring(); }
    void stop() override { stopMonitoring(); }

    void startMonitoring();
    void stopMonitoring();
    // Queues one sample; its results are published on the main thread when it is done.
    void poll();
    void runSafeCleanup();

    // MonitorState
    PerformanceSnapshot currentSnapshot() const override { return m_currentSnapshot; }
    HealthScore currentHealth() const override { return m_currentHealth; }
    QList<ProcessInfoItem> topProcesses() const override { return m_topProcesses; }
    QList<ProcessInfoItem> watchedProcesses() const override { return m_watchedProcesses; }
    // How many processes the latest sample found, of which topProcesses() are the busiest.
    qsizetype processCount() const { return m_processCount; }
    // Exact process names each sample also reports, wherever they rank (the sync clients).
    void watchProcessNames(const QStringList& names);
    // One process each sample also reports, wherever it ranks (the one selected in the Processes
    // tab); none to stop.
    void followProcess(std::optional<ProcessIdentity> process);
    std::optional<ProcessIdentity> followed() const { return m_followed; }
    // The followed process as the latest sample read it; none when it was not found (it ended,
    // or the sample was taken before it was followed).
    std::optional<ProcessInfoItem> followedProcess() const { return m_followedProcess; }
    void logAction(const ActionRecord& record) override;
    bool leftAloneByAutomaticThrottles(const ProcessInfoItem& p) override;
    void loweredAutomatically(const ProcessInfoItem& p) override;

    const QList<CPUDataPoint>& cpuHistory() const { return m_cpuHistory; }
    const QList<MemoryDataPoint>& memoryHistory() const { return m_memoryHistory; }
    const QList<ActionRecord>& actionHistory() const { return m_actionHistory; }
    bool isMonitoring() const { return m_isMonitoring; }
    qint64 pollCount() const { return m_pollCount; }

    void setCurrentSnapshot(const PerformanceSnapshot& snapshot);
    void setCurrentHealth(const HealthScore& health);

    // Publishes a finished sample and runs the automatic actions (main thread).
    void applySample(const Sample& sample);
    void evaluateAutomaticActions(const PerformanceSnapshot& snapshot, const HealthScore& health);

Q_SIGNALS:
    void snapshotChanged();
    void healthChanged();
    void topProcessesChanged();
    void historiesChanged();
    void actionHistoryChanged();
    void isMonitoringChanged();
    // After a sample was published and its automatic actions ran.
    void sampleApplied();

private:
    // The inputs as the main thread knows them now (main thread).
    SampleInputs sampleInputs();
    // Copies what the sampler reads into m_inputs (main thread).
    void refreshInputs();
    // A timer's firing: on the sampler's thread, from the inputs' last copy.
    void pollFromTimer();
    // On the sampler's thread.
    void takeSample(const SampleInputs& inputs);
    void scheduleTimer();
    void throttleRunaways(const PerformanceSnapshot& snapshot);
    void raiseDiskAlarms(const PerformanceSnapshot& snapshot);
    void runEmergencyStep();
    void reportEmergency(const EmergencyOutcome& outcome);
    void logCleaned(const QList<CleanupTarget>& targets, ActionType type, bool automatic);
    void maybeSwitchProfile(const Sample& sample);
    // Drops the history points taken before `cutoff`.
    void trimHistories(const QDateTime& cutoff);

    MonitorCollaborators m_c;

    PerformanceSnapshot m_currentSnapshot;
    HealthScore m_currentHealth;
    QList<CPUDataPoint> m_cpuHistory;
    QList<MemoryDataPoint> m_memoryHistory;
    // Whether the histories' points are in time order (the clock never stepped back among them).
    bool m_historiesInOrder = true;
    QList<ActionRecord> m_actionHistory;
    QList<ProcessInfoItem> m_topProcesses;
    qsizetype m_processCount = 0;
    QList<QByteArray> m_watchedNames;
    std::optional<ProcessIdentity> m_followed;
    std::optional<ProcessInfoItem> m_followedProcess;
    // The protected names, lower-cased, until the setting changes.
    std::optional<QStringList> m_protectedLowerCased;
    // What the sampler's thread reads of the main thread's state (all but the time), copied on
    // the main thread when it changes and after each sample (the temperature tells no change).
    // Only ever read or written under the mutex.
    mutable std::mutex m_inputsMutex;
    SampleInputs m_inputs;
    QList<ProcessInfoItem> m_watchedProcesses;
    bool m_isMonitoring = false;
    WorkHandle m_timer;
    QHash<int32_t, QDateTime> m_runawayTracking;
    // Processes (pid, start time) whose priority could not be changed: tried and logged once.
    QSet<QPair<int32_t, uint64_t>> m_failedThrottles;
    // Processes an automatic throttle lowered, and those of them that put their priority back
    // since (left alone for good).
    QSet<QPair<int32_t, uint64_t>> m_loweredAutomatically;
    QSet<QPair<int32_t, uint64_t>> m_raisedAgain;
    qint64 m_pollCount = 0;
    // Set while the home disk is below the critical threshold and its one cleanup is done or due.
    bool m_lowDiskEpisode = false;
    std::optional<uint64_t> m_emergencyRootFree;

    // Declared last: destroyed first, so no sample or cleanup is still running when the
    // state above goes.
    std::unique_ptr<SampleCollector> m_collector;
    std::unique_ptr<SerialQueue> m_cleanupQueue;
    std::unique_ptr<EventLoopQueue> m_samplerQueue;
};
