#pragma once

#include "core/Models.h"
#include "platform/HostCpuSource.h"
#include "platform/ProcessControl.h"

#include <QStringList>

// The sampling engine's arithmetic and decisions, free of state so they can be checked case
// by case.
namespace MonitorRules {

// Score of a sample: CPU 30 %, memory 30 %, disk 20 %, thermal 20 %.
HealthScore computeHealth(const PerformanceSnapshot& snapshot, const QDateTime& now);

// 0 nominal, 1 fair, 2 serious, 3 critical; anything else nominal.
ThermalLevel thermalLevelFromState(int state);
// A measured CPU temperature overrides the platform's level.
ThermalLevel thermalLevelForTemperature(double celsius);

// Busy share of all CPU time between two readings, in percent. A counter that went down
// (wrapped, or reset) counts 0 for this reading.
double hostCpuPercent(const CpuTicks& previous, const CpuTicks& current);

// Share of one core between two readings of a process's CPU time, in percent (may exceed 100).
double processCpuPercent(uint64_t previousNs, uint64_t currentNs, double elapsedSeconds);

// Lower-case name fragments that always protect a process.
const QStringList& builtinProtectedProcesses();
// Plain substring tests on the lower-cased name: the user's list (already lower-cased) first.
bool isProtectedName(const QString& name, const QStringList& userListLowerCased);

// Whether the process of `pid` that started at `startTime` is one the session is made of: by
// identity alone, so that a program with a compositor's name is not taken for it, nor a pid
// handed on to another process.
bool isSessionProcess(int32_t pid, uint64_t startTime, const QList<ProcessIdentity>& session);

// pid 1 and kernel threads: never throttled, stopped or counted as runaway.
bool isUntouchable(const ProcessInfoItem& process);

// Free space of the sample's volume in bytes and in GiB (0 when the figures are inconsistent).
uint64_t freeBytes(const PerformanceSnapshot& snapshot);
double freeGB(const PerformanceSnapshot& snapshot);

// A free-space threshold as the settings show it, in the Storage unit (GB = 10^9 bytes, GiB =
// 2^30), in bytes; free space is below it when its byte count is. Not a number or below 0: 0.
uint64_t thresholdBytes(double threshold, bool binary);

// Free space of "/" in bytes when the sample watched it as a file system of its own.
std::optional<uint64_t> rootFreeBytes(const PerformanceSnapshot& snapshot);

// "PID 4242 at 97.3% for 31s — <reason>"
QString throttleDetail(int32_t pid, double cpuPercent, double elapsedSeconds, const QString& reason);

// Why the automatic choice switched to `mode` (a profile's display name).
QString autoSwitchReason(const QString& mode, int batteryLevel, bool charging);

}  // namespace MonitorRules
