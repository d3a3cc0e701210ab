#include "AssistantFakes.h"
#include "AssistantTestSupport.h"

#include "assistant/IntentActions.h"
#include "assistant/IntentParser.h"
#include "monitoring/ProcessManager.h"
#include "platform/linux/LinuxProcessControl.h"
#include "platform/linux/ProcfsProcessTable.h"
#include "support/ChildProcess.h"
#include "support/ManualScheduler.h"
#include "support/StorageSizes.h"

#include <QTemporaryDir>
#include <csignal>

#include <gtest/gtest.h>

namespace {

CleanupTarget cleaned(uint64_t bytes)
{
    CleanupTarget target;
    target.sizeBytes = bytes;
    return target;
}

}  // namespace

TEST(IntentActions, CleanAndStatus)
{
    FakeWorld w;
    const TavrilonAction sized = makeCleanAction(25, w.services());
    const TavrilonAction plain = makeCleanAction(0, w.services());
    // The size asked for is no promise the action makes.
    EXPECT_EQ(sized.title, QStringLiteral("Clean caches & junk"));
    EXPECT_EQ(sized.detail, QStringLiteral("Moves regenerable caches to the Trash. Apps rebuild these on demand."));
    EXPECT_EQ(plain.title, QStringLiteral("Clean caches & junk"));
    EXPECT_EQ(sized.epitopeID, QStringLiteral("clean-caches"));
    EXPECT_EQ(sized.outcomeMetric, OutcomeMetric::diskFreedGB);
    EXPECT_FALSE(sized.hasUndo());
    EXPECT_TRUE(sized.concerns.isEmpty() && sized.saferAlternatives.isEmpty());

    EXPECT_EQ(plain.perform(), QStringLiteral("Nothing safe to clean right now."));
    w.cleaner.cleaned = {cleaned(1ULL << 30), cleaned(1ULL << 29)};
    EXPECT_EQ(sized.perform(), QStringLiteral("Moved 1.6 GB from 2 cache locations to the Trash."));
    EXPECT_TRUE(sized.slow) << "walks and moves files: the chat runs it on a worker";
    EXPECT_EQ(w.cleaner.runs, 2);  // the size changes only the title

    w.monitor.health.score = 87;
    w.monitor.snapshot.cpuUsage = 12.9;
    w.monitor.snapshot.memoryPressure = 55.99;
    w.monitor.snapshot.diskTotal = 500ULL << 30;
    w.monitor.snapshot.diskUsed = (500ULL << 30) - (312ULL << 30) - (1ULL << 28);
    const TavrilonAction status = makeStatusAction(w.services());
    EXPECT_EQ(status.risk, ActionRisk::safe);
    EXPECT_EQ(status.perform(), QStringLiteral("Health 87/100 \u00B7 CPU 13% \u00B7 Mem pressure 56% \u00B7 335 GB free"));

    const TavrilonAction dns = makeDNSFlushAction(w.services());
    EXPECT_EQ(dns.perform(), QStringLiteral("DNS cache flush requested."));
    EXPECT_EQ(w.dns.flushes, 1);
    EXPECT_EQ(makeMemoryReliefAction().perform(),
              QStringLiteral("Requested memory relief \u2014 this application's unused memory returned to the system."));
}

// A clean whose caches the Trash's disk had no room for says what stayed and why, and one that
// moved nothing is no change for History: never "nothing to clean" while the caches are there.
TEST(IntentActions, ACleanTheTrashsDiskRefusedSaysWhatStayedAndWhy)
{
    Trash::NoRoom full;
    full.needed = 315'000'000;
    full.available = 1'200'000'000;
    full.total = 10'000'000'000;
    full.floor = 1ULL << 30;
    const QString why = QStringLiteral("the Trash is on another disk, which lacks room for 315 MB (189 MB more must be free there)");
    struct Row {
        const char* name;
        QList<CleanupTarget> moved;
        std::optional<Trash::NoRoom> refused;
        QString said;
        bool changed;
    };
    const Row rows[] = {
        {"nothing there", {}, std::nullopt, QStringLiteral("Nothing safe to clean right now."), false},
        {"all refused", {}, full, QStringLiteral("Moved nothing to the Trash; 315 MB stayed: ") + why + QLatin1Char('.'), false},
        {"some refused", {cleaned(52'000'000)}, full,
         QStringLiteral("Moved 52 MB from 1 cache location to the Trash; 315 MB stayed: ") + why + QLatin1Char('.'), true},
        {"none refused", {cleaned(52'000'000)}, std::nullopt, QStringLiteral("Moved 52 MB from 1 cache location to the Trash."), true},
    };
    for (const Row& row : rows) {
        FakeWorld w;
        w.cleaner.cleaned = row.moved;
        w.cleaner.trashDiskFull = row.refused;
        const TavrilonAction clean = makeCleanAction(10, w.services());
        const QString said = clean.perform();
        EXPECT_EQ(said, row.said) << row.name;
        ASSERT_TRUE(clean.history.has_value()) << row.name;
        EXPECT_EQ(clean.history->changed(said), row.changed) << row.name;
    }
}

// Every answer and result that states a size of storage, in both Storage settings, read as the
// chat shows it.
TEST(IntentActions, SizesFollowTheStorageSetting)
{
    SettingsStore store;
    FakeWorld w;
    w.settings = store.settings.get();
    w.monitor.health.score = 87;
    w.monitor.snapshot.cpuUsage = 12;
    w.monitor.snapshot.memoryPressure = 55;
    const TavrilonAction clean = makeCleanAction(0, w.services());
    const TavrilonAction status = makeStatusAction(w.services());
    for (const auto& size : storage_sizes::table) {
        for (bool binary : {false, true}) {
            store.settings->setStorageUnitBinary(binary);
            const QString text = storage_sizes::text(size, binary);
            const std::string row = text.toStdString();
            w.cleaner.cleaned = {cleaned(size.bytes)};
            EXPECT_EQ(clean.perform(), QStringLiteral("Moved ") + text + QStringLiteral(" from 1 cache location to the Trash."))
                << row;
            // The whole disk free: its size is said twice, as free space and as the disk's size.
            w.monitor.snapshot.diskTotal = size.bytes;
            w.monitor.snapshot.diskUsed = 0;
            EXPECT_EQ(status.perform(),
                      QStringLiteral("Health 87/100 \u00B7 CPU 12% \u00B7 Mem pressure 55% \u00B7 ") + text + QStringLiteral(" free"))
                << row;
            EXPECT_EQ(answerQuestion(QStringLiteral("how full is my disk?"), w.services()),
                      QStringLiteral("Disk is 0% full \u2014 ") + text + QStringLiteral(" free of ") + text +
                          QStringLiteral(". You've got room."))
                << row;
        }
    }
}

// Percentages are rounded as every view rounds them, never cut: 99.6 % reads 100 in the status
// answer as on the HUD.
TEST(IntentActions, StatusRoundsPercentagesAsTheViews)
{
    FakeWorld w;
    w.monitor.health.score = 90;
    const TavrilonAction status = makeStatusAction(w.services());
    const struct {
        double cpu, pressure;
        const char* figures;
    } cases[] = {
        {99.6, 99.5, "CPU 100% \u00B7 Mem pressure 100%"},
        {99.4, 0.4, "CPU 99% \u00B7 Mem pressure 0%"},
        {12.5, 13.5, "CPU 12% \u00B7 Mem pressure 14%"},  // ties to even, as "%.0f" writes them
    };
    for (const auto& c : cases) {
        w.monitor.snapshot.cpuUsage = c.cpu;
        w.monitor.snapshot.memoryPressure = c.pressure;
        EXPECT_EQ(status.perform(), QStringLiteral("Health 90/100 \u00B7 ") + QString::fromUtf8(c.figures) +
                                        QStringLiteral(" \u00B7 0 B free"))
            << c.cpu;
    }
}

TEST(IntentActions, ProfileSwitchesAndUndoesToTheEarlierMode)
{
    FakeWorld w;
    w.profiles.active = PerformanceMode::developer;
    const TavrilonAction action = makeProfileAction(PerformanceMode::gaming, w.services());
    EXPECT_EQ(action.title, QStringLiteral("Optimize: Gaming"));
    EXPECT_EQ(action.detail, QStringLiteral("Maximum FPS. Kill background resource hogs."));
    EXPECT_EQ(action.epitopeID, QStringLiteral("optimize:gaming"));
    EXPECT_EQ(action.outcomeMetric, OutcomeMetric::cpuDrop);
    EXPECT_EQ(action.risk, ActionRisk::reversible);

    EXPECT_EQ(action.perform(), QStringLiteral("Switched to Gaming profile."));
    EXPECT_EQ(w.profiles.active, PerformanceMode::gaming);
    w.profiles.switchProfile(PerformanceMode::batterySaver);  // changed again before the undo
    action.undo();
    EXPECT_EQ(w.profiles.active, PerformanceMode::developer);

    w.monitor.snapshot.cpuTempC = 60;
    const TavrilonAction creative = makeProfileAction(PerformanceMode::creativeWork, w.services());
    EXPECT_EQ(creative.outcomeMetric, OutcomeMetric::tempDropC);
    EXPECT_EQ(creative.epitopeID, QStringLiteral("optimize:creative work"));
}

TEST(IntentActions, StopMatchesWholeWordsInCpuOrder)
{
    FakeWorld w;
    w.monitor.processes = {makeProcess(QStringLiteral("sendmail"), 40, 90, 10),
                           makeProcess(QStringLiteral("Chrome Helper"), 41, 50, 10),
                           makeProcess(QStringLiteral("chrome"), 42, 30, 10),
                           makeProcess(QStringLiteral("Finder"), 43, 20, 10, true)};
    const TavrilonAction chrome = makeStopAction(QStringLiteral("chrome"), w.services());
    EXPECT_EQ(chrome.title, QStringLiteral("Stop chrome"));
    EXPECT_EQ(chrome.risk, ActionRisk::destructive);
    EXPECT_EQ(chrome.epitopeID, QStringLiteral("stop:chrome"));
    EXPECT_EQ(chrome.concerns, (QStringList{QStringLiteral("Force-quitting loses any unsaved work in chrome."),
                                            QStringLiteral("If chrome is mid-write, files it was saving may be corrupted."),
                                            QStringLiteral("System-critical processes are refused even with YOLO on.")}));
    EXPECT_EQ(chrome.saferAlternatives.size(), 2);
    EXPECT_EQ(chrome.perform(), QStringLiteral("Sent stop signal to Chrome Helper (pid 41)."));
    EXPECT_EQ(w.recordingProcesses.terminated, QList<int32_t>{41});

    EXPECT_EQ(makeStopAction(QStringLiteral("end"), w.services()).perform(),
              QStringLiteral("No running process matched \u201Cend\u201D."));
    EXPECT_EQ(makeStopAction(QStringLiteral("finder"), w.services()).perform(),
              QStringLiteral("Finder is protected and was not stopped."));
    EXPECT_EQ(w.recordingProcesses.terminated.size(), 1);

    // A signal that fails is reported as failed.
    w.recordingProcesses.failure = ProcessStatus::failed(QStringLiteral("Operation not permitted"));
    EXPECT_EQ(makeStopAction(QStringLiteral("chrome"), w.services()).perform(),
              QStringLiteral("Sent stop signal to Chrome Helper (pid 41) \u2014 failed: Operation not permitted."));
    // Asked for by name: only the user's own processes may be reached.
    EXPECT_TRUE(std::all_of(w.recordingProcesses.owners.begin(), w.recordingProcesses.owners.end(),
                            [](ProcessOwner o) { return o == ProcessOwner::thisUser; }));

    // The process seen has gone (its pid may be another's now): no signal is claimed.
    w.recordingProcesses.failure = ProcessStatus::exited();
    EXPECT_EQ(makeStopAction(QStringLiteral("chrome"), w.services()).perform(),
              QStringLiteral("Chrome Helper (pid 41) has already exited; nothing was stopped."));
    // Another user's process is passed over for the next one of that name; when none is the
    // user's, the first one says why.
    w.recordingProcesses.failure = ProcessStatus::otherUser(41);
    w.recordingProcesses.owners.clear();
    EXPECT_EQ(makeStopAction(QStringLiteral("chrome"), w.services()).perform(),
              QStringLiteral("Chrome Helper (pid 41) belongs to another user and was not stopped."));
    EXPECT_EQ(w.recordingProcesses.owners.size(), 2) << "both chrome processes were tried";
}

TEST(IntentActions, AVersionAfterANameEndsTheWord)
{
    const struct {
        const char* name;
        const char* target;
        bool matches;
    } rows[] = {
        {"python3", "python", true},         {"python3.11", "python", true}, {"php8.2", "php", true},
        {"php-fpm8.2", "php", true},         {"pythonista", "python", false}, {"python3x", "python", false},
        {"python3", "python3", true},        {"python3", "python2", false},   {"sendmail", "end", false},
        {"google chrome helper", "chrome", true},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(containsWholeWords(QString::fromLatin1(r.name), QString::fromLatin1(r.target)), r.matches)
            << r.name << " / " << r.target;
    }
}

TEST(IntentActions, StopPythonStopsARealPython3)
{
    QTemporaryDir dir;
    ChildProcess other({ChildProcess::writeSpinner(dir.path(), QStringLiteral("pythonista"))});
    ChildProcess python({ChildProcess::writeSpinner(dir.path(), QStringLiteral("python3"))});
    ASSERT_TRUE(other.started() && python.started());

    // The names the sampler would publish for the two children, busiest first.
    ProcfsProcessTable table(QStringLiteral("/proc"));
    std::vector<ProcessEntry> entries;
    ASSERT_TRUE(table.readProcesses(entries));
    FakeWorld w;
    for (const ProcessEntry& e : entries) {
        if (e.pid == other.pid()) w.monitor.processes.prepend(makeProcess(table.displayName(e), e.pid, 90, 10));
        if (e.pid == python.pid()) w.monitor.processes.append(makeProcess(table.displayName(e), e.pid, 50, 10));
    }
    ASSERT_EQ(w.monitor.processes.size(), 2);
    ASSERT_EQ(w.monitor.processes.last().name, QStringLiteral("python3"));

    ManualClock clock;
    ManualScheduler scheduler(clock);
    LinuxProcessControl control;
    ProcessManager manager(control, scheduler);
    EXPECT_EQ(makeStopAction(QStringLiteral("python"), w.services(&manager)).perform(),
              QStringLiteral("Sent stop signal to python3 (pid %1).").arg(python.pid()));
    ASSERT_TRUE(python.waitForExit(std::chrono::seconds(5)));
    EXPECT_EQ(python.terminatingSignal(), SIGTERM);
    EXPECT_FALSE(other.waitForExit(std::chrono::milliseconds(50))) << "pythonista is another program";
}
