#pragma once

#include "core/HeapPeak.h"
#include "core/Models.h"
#include "platform/HostCpuSource.h"
#include "platform/ProcessControl.h"
#include "platform/ProcessTable.h"
#include "platform/VolumeSource.h"

#include <QByteArray>
#include <QHash>
#include <QStringList>
#include <chrono>
#include <optional>
#include <vector>

class MemorySource;
class ThermalStateSource;

// The readers one sample needs.
struct SamplerPlatform {
    HostCpuSource& cpu;
    MemorySource& memory;
    VolumeSource& volume;
    ThermalStateSource& thermal;
    ProcessTable& processes;
    // "/" when the volume above is another file system's (the user's home); watched too.
    VolumeSource* rootVolume = nullptr;
};

// What the main thread hands to a sample: copies of the settings and readings it needs, so
// the sampler never reads main-thread state.
struct SampleInputs {
    QDateTime now;
    double cpuThreshold = 80.0;
    QStringList protectedLowerCased;  // the user's list
    // The processes the desktop session is made of, protected whatever their names.
    QList<ProcessIdentity> sessionProcesses;
    std::optional<double> cpuTempC;
    std::optional<double> throttleTripC;
    // Exact process names to report wherever they rank.
    QList<QByteArray> watchedNames;
    // One process to report wherever it ranks (the one selected in a window), by identity.
    std::optional<ProcessIdentity> followed;
};

struct Sample {
    PerformanceSnapshot snapshot;
    HealthScore health;
    double cpu = 0;
    double memoryPressure = 0;
    // The processes named in the inputs' watched names.
    QList<ProcessInfoItem> watched;
    // The inputs' followed process as this sample read it; none when it no longer runs.
    std::optional<ProcessInfoItem> followed;
    // How many processes the table listed (the snapshot's top processes are the busiest of
    // them); 0 when it could not be read.
    qsizetype processCount = 0;
};

// Takes samples, keeping the previous readings that CPU shares are measured against. Lives on
// one thread at a time (the sampler queue); nothing here is shared.
class SampleCollector {
public:
    // How long the first sample waits between its two CPU readings.
    static constexpr std::chrono::milliseconds firstSampleBaseline{100};
    static constexpr int topProcessCount = 30;

    explicit SampleCollector(SamplerPlatform platform);

    Sample takeSample(const SampleInputs& inputs);

    double readCPUUsage();
    // (used, total) in GiB.
    std::pair<double, double> readMemoryUsage();
    // In bytes: used counts root's reserve, which `reserved` names (see PerformanceSnapshot).
    struct DiskUsage {
        uint64_t used = 0;
        uint64_t total = 0;
        uint64_t reserved = 0;
    };
    DiskUsage readDiskUsage();
    // Of "/" when it is another file system; all 0 otherwise.
    DiskUsage readRootDiskUsage();
    ThermalLevel readThermalState();
    // `watched`, when given, receives the processes with a watched name; `followed` the inputs'
    // followed process, when the table lists it.
    QList<ProcessInfoItem> readTopProcesses(const SampleInputs& inputs, QList<ProcessInfoItem>* watched = nullptr,
                                            std::optional<ProcessInfoItem>* followed = nullptr);

    // Forgets the previous readings: the next sample starts from no baseline.
    void reset();

    // Every process the last sample's table reading gave, in the table's order; empty when it
    // could not be read.
    const std::vector<ProcessEntry>& lastReading() const { return m_entries; }

private:
    static DiskUsage usedAndTotal(const std::optional<VolumeSpace>& space);
    // Of "/", given the home folder's volume as this sample read it.
    DiskUsage rootUsage(const std::optional<VolumeSpace>& home);

    struct PreviousTime {
        int32_t pid;
        uint64_t startTime;
        uint64_t cpuTimeNs;
        uint64_t readAtNs;
        double percent;  // the share worked out at that reading
    };
    ProcessInfoItem itemFor(const ProcessEntry& e, double percent, const SampleInputs& inputs);
    bool isWatched(const ProcessEntry& e, const SampleInputs& inputs);
    bool isProtectedName(const QString& name, const SampleInputs& inputs);

    struct Ranked {
        double percent;
        size_t index;
    };

    SamplerPlatform m_platform;
    std::optional<CpuTicks> m_previousCPUInfo;
    // Sorted by pid (the kernel lists processes in pid order, so this is kept sorted cheaply).
    std::vector<PreviousTime> m_previousProcessCPUTimes;
    std::vector<PreviousTime> m_nextProcessCPUTimes;
    std::optional<std::chrono::steady_clock::time_point> m_previousProcessSampleTime;
    std::vector<ProcessEntry> m_entries;
    std::vector<Ranked> m_ranked;
    HeapPeak m_processPeak;
    // Whether each name seen among the busiest is protected, under the protected list it was
    // worked out with.
    QStringList m_protectedFor;
    QHash<QString, bool> m_protectedByName;
};
