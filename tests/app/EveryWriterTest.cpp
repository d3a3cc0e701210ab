// Every save of the application, through its real writer, with the name a link: to a FIFO and to
// a regular file outside our folders. What the link leads to is unchanged, by type and byte for
// byte, and the save lands as a regular file under the name; the settings file alone may be
// written through a link to a regular file of the user's own.
#include "actions/AutoPilot.h"
#include "actions/DiskCleaner.h"
#include "actions/EpitopeLibrary.h"
#include "core/AppSettings.h"
#include "core/Paths.h"
#include "core/UserDefaults.h"
#include "learning/LearningRig.h"
#include "monitoring/IncidentLedger.h"
#include "monitoring/Notifier.h"
#include "monitoring/ProcessManager.h"
#include "optimisation/StoppedProcessRecord.h"
#include "platform/linux/AutostartLoginItem.h"
#include "platform/linux/LinuxProcessControl.h"
#include "services/UserDataCenter.h"
#include "support/FakeMonitorState.h"
#include "support/ManualClock.h"
#include "support/ManualScheduler.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray native(const QString& path) { return QFile::encodeName(path); }

class QuietNotifier final : public Notifier {
public:
    void notifyProcessThrottled(const QString&, double) override {}
    void notifyEmergencyCleanup(const EmergencyOutcome&, std::optional<uint64_t>) override {}
    void notifyLowDisk(uint64_t, std::optional<uint64_t>) override {}
    void notifyLowRootDisk(uint64_t) override {}
    void notifyHealthWarning(int64_t) override {}
    void notify(const QString&, const QString&) override {}
    void notifyCleanupComplete(const QString&) override {}
};

class NoIncidents final : public IncidentLedger {
public:
    void recordIncident(const QString&) override {}
    QList<QPair<QString, int>> sortedIncidents() const override { return {}; }
};

// Waits for the writer's file to stand under `path` as a regular file (the writers that save off
// the main thread); false when it never came.
bool waitForRegularFile(const QString& path)
{
    return QTest::qWaitFor(
        [&] {
            struct stat st {};
            return ::lstat(native(path).constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
        },
        30000);
}

struct Writer {
    const char* name;
    // Where the writer saves, in the private home.
    std::function<QString()> path;
    // Makes the writer save; returns once the save is done.
    std::function<void(const QString& path)> save;
    bool mayWriteThroughOwnLink = false;
};

const QList<Writer>& writers()
{
    static const QList<Writer> all{
        {"settings", [] { return Paths::configDir() + QStringLiteral("/settings.json"); },
         [](const QString& path) {
             UserDefaults defaults(path);
             defaults.setString(QStringLiteral("chosenTheme"), QStringLiteral("dark"));
             defaults.flush();
         },
         true},
        {"ai_engine_hourly_records", [] { return Paths::appSupportDir() + QStringLiteral("/AI/hourly_snapshots.json"); },
         [](const QString& path) {
             learning::EngineRig rig(QFileInfo(path).absolutePath());
             for (int i = 0; i <= 30; ++i) {
                 rig.feed(learning::snap(20 + i), {learning::proc(1, "editor", 3 + i % 4, 300 + i)});
                 rig.clock.advance(std::chrono::seconds(10));
             }
             rig.settle();
         }},
        {"autopilot_history", [] { return AutoPilot::historyPath(); },
         [](const QString&) {
             ManualClock clock(QDateTime(QDate(2026, 12, 1), QTime(3, 0), QTimeZone::utc()));
             ManualScheduler scheduler(clock);
             UserDefaults defaults(Paths::configDir() + QStringLiteral("/autopilot-settings.json"));
             AppSettings settings(defaults, clock, QLocale::c());
             DiskCleaner cleaner;
             FakeMonitorState monitor;
             NoIncidents ledger;
             QuietNotifier notifier;
             AutoPilot pilot({settings, cleaner, monitor, ledger, notifier, clock, scheduler}, QTimeZone::utc());
             ASSERT_TRUE(pilot.runNow(MaintenanceRun::RunTrigger::manual));
             ASSERT_TRUE(QTest::qWaitFor([&] { return !pilot.isRunning(); }, 60000)) << "the run never ended";
         }},
        {"epitopes", [] { return Paths::appSupportDir() + QStringLiteral("/epitopes.json"); },
         [](const QString& path) {
             ManualClock clock;
             EpitopeLibrary library(clock, QFileInfo(path).absolutePath());
             library.recordManualAction(QStringLiteral("relieve-mem"), QStringLiteral("Relieve memory pressure"),
                                        OutcomeMetric::memPressureDrop,
                                        SampleResult::value(MeasuredOutcome{OutcomeMetric::memPressureDrop,
                                                                            QStringLiteral("relieve-mem"), 9, 60, 51, {}}));
         }},
        {"incidents", [] { return ProcessManager::incidentsFilePath(); },
         [](const QString& path) {
             ManualClock clock;
             ManualScheduler scheduler(clock);
             LinuxProcessControl control;
             ProcessManager manager(control, scheduler);
             manager.recordIncident(QStringLiteral("renderer"));
             EXPECT_TRUE(waitForRegularFile(path)) << "no incidents file was saved";
         }},
        {"autostart_entry", [] { return AutostartLoginItem::entryPath(); },
         [](const QString&) {
             const Status made = AutostartLoginItem(QStringLiteral("/usr/bin/veltranmoor")).registerItem();
             EXPECT_TRUE(made.ok()) << made.error().toStdString();
         }},
        {"user_data_export", [] { return Paths::home() + QStringLiteral("/Veltranmoor-my-data.json"); },
         [](const QString& path) {
             const Status made = UserDataCenter::writeExport(QJsonObject{{QStringLiteral("chosenTheme"), QStringLiteral("dark")}},
                                                             Paths::appSupportDir(), QStringLiteral("2026-12-01T03:00:00Z"), path);
             EXPECT_TRUE(made.ok()) << made.error().toStdString();
         }},
        {"stopped_process_record", [] { return StoppedProcessRecord::defaultPath(); },
         [](const QString& path) {
             StoppedProcessRecord record(path);
             const Status made = record.add(ProcessIdentity{4242, 12345});
             EXPECT_TRUE(made.ok()) << made.error().toStdString();
         }},
    };
    return all;
}

enum class Target { fifo, ownFile };

QByteArray digestOf(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex();
}

}  // namespace

class EveryWriter : public ::testing::TestWithParam<std::tuple<int, Target>> {};

TEST_P(EveryWriter, ALinkUnderTheNameIsReplacedAndWhatItLedToKept)
{
    const Writer& w = writers()[std::get<0>(GetParam())];
    const Target kind = std::get<1>(GetParam());
    QTemporaryDir elsewhere;
    const QString path = w.path();
    const QString target = elsewhere.filePath(QStringLiteral("target"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    if (kind == Target::fifo) {
        ASSERT_EQ(::mkfifo(native(target).constData(), 0600), 0);
    } else {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // JSON, so that the settings load it as theirs rather than set it aside as damaged.
        f.write("{\"note\":\"the user's own file, not ours\"}\n");
    }
    QFile::remove(path);
    ASSERT_EQ(::symlink(native(target).constData(), native(path).constData()), 0);
    struct stat before {};
    ASSERT_EQ(::lstat(native(target).constData(), &before), 0);
    const QByteArray digestBefore = kind == Target::ownFile ? digestOf(target) : QByteArray();

    w.save(path);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    if (QFileInfo(path).isSymLink() && !(w.mayWriteThroughOwnLink && kind == Target::ownFile)) {
        ASSERT_TRUE(waitForRegularFile(path)) << "the link is still under the name";
    }

    struct stat after {};
    ASSERT_EQ(::lstat(native(target).constData(), &after), 0) << "what the link led to is gone";
    struct stat name {};
    ASSERT_EQ(::lstat(native(path).constData(), &name), 0);
    if (w.mayWriteThroughOwnLink && kind == Target::ownFile) {
        // The dotfiles case: the link stays and the user's file holds the save.
        EXPECT_TRUE(S_ISLNK(name.st_mode)) << "the settings link was replaced";
        EXPECT_TRUE(S_ISREG(after.st_mode));
        EXPECT_NE(digestOf(target), digestBefore) << "the settings were not written through the link";
        return;
    }
    EXPECT_TRUE(S_ISREG(name.st_mode)) << "the save did not land as a regular file under the name";
    EXPECT_GT(name.st_size, 0);
    EXPECT_EQ(after.st_mode, before.st_mode) << "what the link led to changed type or mode";
    EXPECT_EQ(after.st_ino, before.st_ino) << "what the link led to was replaced";
    if (kind == Target::ownFile) {
        EXPECT_EQ(digestOf(target), digestBefore) << "what the link led to was written";
    }
}

INSTANTIATE_TEST_SUITE_P(Writers, EveryWriter,
                         ::testing::Combine(::testing::Range(0, int(writers().size())),
                                            ::testing::Values(Target::fifo, Target::ownFile)),
                         [](const ::testing::TestParamInfo<std::tuple<int, Target>>& info) {
                             return std::string(writers()[std::get<0>(info.param)].name) +
                                    (std::get<1>(info.param) == Target::fifo ? "_link_to_fifo" : "_link_to_file_elsewhere");
                         });
