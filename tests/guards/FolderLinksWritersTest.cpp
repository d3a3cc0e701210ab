// Every folder the application keeps its files in, with a link standing where the folder
// belongs: to a device node or a FIFO of the test's own, to a folder of another user's, to a
// folder of the user's own. Each row saves through the real writer of that folder, twice. Only
// the link to a folder of the user's own is used: the file lands there and reads back. Every
// other link is refused, the reason said once, the save fails as a failed save does, and
// nothing is written through the link. What a link leads to never has its mode or owner changed.
#include "actions/EpitopeLibrary.h"
#include "core/Log.h"
#include "core/Paths.h"
#include "core/Trash.h"
#include "core/UserDefaults.h"
#include "core/WriteFailureReporter.h"
#include "guards/GuardTestFiles.h"
#include "guards/ShieldLog.h"
#include "guards/WorkRecovery.h"
#include "guards/WorkSnapshotter.h"
#include "monitoring/ProcessManager.h"
#include "optimisation/StoppedProcessRecord.h"
#include "platform/linux/AutostartLoginItem.h"
#include "platform/linux/LinuxProcessControl.h"
#include "support/InlineExecutor.h"
#include "support/ManualClock.h"
#include "support/ManualScheduler.h"
#include "support/RoomyDisk.h"

#include <gtest/gtest.h>

#include <QMutex>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <iostream>
#include <memory>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace guard_files;

namespace {

constexpr uid_t kOtherUser = 4242;

QByteArray native(const QString& path) { return QFile::encodeName(path); }

enum class Kind { deviceNode, fifo, othersFolder, ownFolder };

struct Target {
    Kind kind;
    const char* name;
    std::function<bool(const QByteArray&)> make;
};

const Target kTargets[] = {
    // The null device's numbers, in a node of the test's own.
    {Kind::deviceNode, "device-node",
     [](const QByteArray& p) { return ::mknod(p.constData(), S_IFCHR | 0666, makedev(1, 3)) == 0 && ::chmod(p.constData(), 0666) == 0; }},
    {Kind::fifo, "fifo", [](const QByteArray& p) { return ::mkfifo(p.constData(), 0666) == 0 && ::chmod(p.constData(), 0666) == 0; }},
    {Kind::othersFolder, "folder-of-another-user",
     [](const QByteArray& p) {
         return ::mkdir(p.constData(), 0755) == 0 && ::chmod(p.constData(), 0755) == 0 &&
                ::chown(p.constData(), kOtherUser, kOtherUser) == 0;
     }},
    {Kind::ownFolder, "folder-of-our-own",
     [](const QByteArray& p) { return ::mkdir(p.constData(), 0755) == 0 && ::chmod(p.constData(), 0755) == 0; }},
};

// What a row's writer reports of one save; nothing where the writer reports nothing (it says a
// failure on the console instead).
using Saved = std::optional<bool>;

struct Row {
    const char* name;
    // The folder of ours that a link stands in for.
    std::function<QString()> folder;
    // One save through the real writer; `n` tells the first save from the second.
    std::function<Saved(int n)> save;
    // The save fails where the folder is refused (false: the writer goes on without it).
    bool failsWhenRefused;
    // The writer tells a failed save through the one reporter of lost saves.
    bool reportsLostSave;
    // Checks that the saves landed in `where`, the folder the link leads to, and read back.
    std::function<void(const QString& where)> landed;
};

// One action learned by hand: the learning engine saves it in the AI folder.
Saved saveLearnedAction(int n)
{
    ManualClock clock;
    EpitopeLibrary library(clock);
    library.recordManualAction(QStringLiteral("relieve-mem-%1").arg(n), QStringLiteral("Relieve memory pressure"),
                               OutcomeMetric::memPressureDrop,
                               SampleResult::value(MeasuredOutcome{OutcomeMetric::memPressureDrop, QStringLiteral("relieve-mem"),
                                                                   9, 60, 51, {}}));
    return std::nullopt;
}

// A file's content through its own path; empty when it is missing.
QByteArray contentOf(const QString& path) { return read(path); }

const QList<Row>& rows()
{
    static const QList<Row> all{
        {"settings_folder", [] { return Paths::configDir(); },
         [](int n) -> Saved {
             UserDefaults defaults(UserDefaults::defaultPath());
             defaults.setString(QStringLiteral("chosenTheme"), QStringLiteral("palette-%1").arg(n));
             defaults.flush();
             return std::nullopt;
         },
         true, true,
         [](const QString& where) {
             EXPECT_TRUE(contentOf(where + QStringLiteral("/settings.json")).contains("palette-1"));
             EXPECT_EQ(UserDefaults(UserDefaults::defaultPath()).getString(QStringLiteral("chosenTheme")),
                       QStringLiteral("palette-1"));
         }},
        {"data_folder", [] { return Paths::appSupportDir(); },
         [](int n) -> Saved {
             ManualClock clock;
             ManualScheduler scheduler(clock);
             LinuxProcessControl control;
             {
                 ProcessManager manager(control, scheduler);
                 const QString name = QStringLiteral("renderer-%1").arg(n);
                 manager.recordIncident(name);
                 EXPECT_TRUE(QTest::qWaitFor([&] { return manager.processIncidentCounts().contains(name); }, 30000));
             }  // the writer's queue is drained here: the save has been tried
             return std::nullopt;
         },
         true, true,
         [](const QString& where) {
             EXPECT_TRUE(contentOf(where + QStringLiteral("/process_incidents.json")).contains("renderer-1"));
         }},
        {"ai_folder", [] { return Paths::aiDir(); },
         saveLearnedAction,
         true, true,
         [](const QString& where) {
             EXPECT_TRUE(contentOf(where + QStringLiteral("/epitopes.json")).contains("relieve-mem-1"));
             ManualClock clock;
             EXPECT_TRUE(EpitopeLibrary(clock).epitope(QStringLiteral("relieve-mem-1")).has_value());
         }},
        // The link stands one level up: the AI folder is made in whatever the data folder is.
        {"data_folder_above_the_ai_folder", [] { return Paths::appSupportDir(); },
         saveLearnedAction,
         true, true,
         [](const QString& where) {
             EXPECT_TRUE(contentOf(where + QStringLiteral("/AI/epitopes.json")).contains("relieve-mem-1"));
         }},
        {"state_folder", [] { return Paths::stateDir(); },
         [](int n) -> Saved {
             StoppedProcessRecord record(StoppedProcessRecord::defaultPath());
             return record.add(ProcessIdentity{4242 + n, 12345}).ok();
         },
         true, false,
         [](const QString& where) {
             EXPECT_TRUE(contentOf(where + QStringLiteral("/stopped-processes.json")).contains("4243"));
             const QList<ProcessIdentity> loaded = StoppedProcessRecord(StoppedProcessRecord::defaultPath()).load();
             ASSERT_EQ(loaded.size(), 1);
             EXPECT_EQ(loaded.first().pid, 4243);
         }},
        {"shield_log_folder", [] { return Paths::appSupportDir(); },
         [](int n) -> Saved {
             ManualClock clock;
             InlineExecutor inline_;
             ShieldLog(Paths::appSupportDir() + QStringLiteral("/ai-shield.log"), clock, inline_)
                 .append(QStringLiteral("agent started %1").arg(n));
             return std::nullopt;
         },
         true, false,
         [](const QString& where) {
             const QByteArray log = contentOf(where + QStringLiteral("/ai-shield.log"));
             EXPECT_TRUE(log.contains("agent started 0\n") && log.contains("agent started 1\n")) << log.toStdString();
         }},
        {"restore_journal_folder", [] { return WorkRecovery::defaultJournalDir(); },
         [](int n) -> Saved {
             // A restore over the file that stands there takes a temporary name, which its journal
             // holds first.
             ManualClock clock;
             const QString file = Paths::home() + QStringLiteral("/Documents/notes-%1.txt").arg(n);
             EXPECT_TRUE(write(file, "the revision"));
             WorkSnapshotter store(clock, WorkSnapshotter::defaultRoot(), roomyDisk());
             EXPECT_TRUE(store.snapshotFile(file, 3, 1 << 20, 30));
             EXPECT_TRUE(write(file, "saved since"));
             WorkRecovery recovery(store.snapshotsRoot(), clock);
             recovery.setStoreLimits({.space = roomyDisk()});
             const auto revisions = recovery.listRevisions(store.bucketURL(file));
             EXPECT_EQ(revisions.size(), 1);
             if (revisions.isEmpty()) return false;
             const auto restored = recovery.restoreSnapshot(revisions.first().id, std::nullopt, true);
             const bool ok = restored.kind == WorkRecovery::RestoreResult::Kind::success;
             EXPECT_EQ(read(file), ok ? QByteArray("the revision") : QByteArray("saved since"));
             if (!ok) {
                 EXPECT_TRUE(restored.message.startsWith(QStringLiteral("The restore's journal cannot be kept (the folder ") +
                                                         WorkRecovery::defaultJournalDir() + QStringLiteral(" is not used: ")))
                     << restored.message.toStdString();
             }
             return ok;
         },
         true, false,
         [](const QString& where) {
             // A journal lives as long as its restore: nothing of either stays.
             EXPECT_EQ(entries(where), QStringList());
         }},
        {"trash_journal_folder", [] { return Paths::stateDir() + QStringLiteral("/trash-journal"); },
         [](int n) -> Saved {
             const QString junk = Paths::home() + QStringLiteral("/junk");
             const QString item = junk + QStringLiteral("/old-%1.log").arg(n);
             EXPECT_TRUE(write(item, "old"));
             const Result<QString> moved = Trash::move(junk, item);
             EXPECT_TRUE(moved.ok()) << moved.error().toStdString();
             EXPECT_EQ(read(Paths::trashDir() + QStringLiteral("/files/old-%1.log").arg(n)), "old");
             return moved.ok();
         },
         false, false,
         [](const QString& where) { EXPECT_EQ(entries(where), QStringList()); }},
        {"autostart_folder", [] { return QFileInfo(AutostartLoginItem::entryPath()).absolutePath(); },
         [](int n) -> Saved {
             const Status made = AutostartLoginItem(QStringLiteral("/usr/bin/veltranmoor-%1").arg(n)).registerItem();
             return made.ok();
         },
         true, false,
         [](const QString& where) {
             EXPECT_TRUE(contentOf(where + QStringLiteral("/veltranmoor.desktop")).contains("Exec=\"/usr/bin/veltranmoor-1\" "));
             EXPECT_TRUE(AutostartLoginItem(QStringLiteral("/usr/bin/veltranmoor-1")).startsAtLogin());
         }},
    };
    return all;
}

struct stat statOf(const QString& path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(native(path).constData(), &st), 0) << path.toStdString();
    return st;
}

}  // namespace

class FolderLinkWriters : public ::testing::TestWithParam<std::tuple<int, int>> {
protected:
    // A home of the test's own, so that a run of every case in one process starts each afresh.
    QTemporaryDir home{QDir::tempPath() + QStringLiteral("/veltranmoor-links-XXXXXX")};
    static constexpr const char* kHomes[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"};
    QList<std::optional<QByteArray>> before;
    QMutex mutex;
    QStringList lines;  // the console, written from the writers' threads too
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        for (const char* name : kHomes)
            before << (qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt);
        for (const char* name : kHomes) qunsetenv(name);
        qputenv("HOME", QFile::encodeName(home.path()));
        WriteFailureReporter::reset();
        Log::setSink([this](const QString& l) {
            QMutexLocker lock(&mutex);
            lines << l;
        });
    }
    void TearDown() override
    {
        Log::setSink({});
        for (qsizetype i = 0; i < before.size(); ++i) {
            if (before[i])
                qputenv(kHomes[i], *before[i]);
            else
                qunsetenv(kHomes[i]);
        }
    }
    QStringList said(const QString& prefix)
    {
        QMutexLocker lock(&mutex);
        return lines.filter(prefix);
    }
};

TEST_P(FolderLinkWriters, OnlyALinkToAFolderOfTheUsersOwnIsUsed)
{
    const Row& row = rows()[std::get<0>(GetParam())];
    const Target& kind = kTargets[std::get<1>(GetParam())];
    const QString at = QDir::cleanPath(row.folder());
    // Named for the row as well: the reason a refusal is said with names where the link leads.
    const QString target =
        Paths::home() + QStringLiteral("/elsewhere/%1-%2").arg(QLatin1String(row.name), QLatin1String(kind.name));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(target).absolutePath()));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(at).absolutePath()));
    if (!kind.make(native(target))) GTEST_SKIP() << "this machine does not let the test make " << kind.name;
    ASSERT_EQ(::symlink(native(target).constData(), native(at).constData()), 0);
    const struct stat before = statOf(target);
    const bool usable = kind.kind == Kind::ownFolder;

    for (int n = 0; n < 2; ++n) {
        SCOPED_TRACE(n);
        const Saved saved = row.save(n);
        ASSERT_FALSE(HasFatalFailure());
        if (saved) { EXPECT_EQ(*saved, usable || !row.failsWhenRefused); }
    }

    const struct stat after = statOf(target);
    EXPECT_EQ(after.st_mode, before.st_mode) << std::oct << before.st_mode << " became " << after.st_mode;
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_TRUE(S_ISLNK(statOf(at).st_mode)) << "the link was replaced";
    const QStringList refusals = said(QStringLiteral("[Veltranmoor] Not using the folder "));
    if (usable) {
        EXPECT_EQ(refusals, QStringList());
        row.landed(target);
        return;
    }
    EXPECT_EQ(refusals.size(), 1) << refusals.join(u'\n').toStdString();
    EXPECT_TRUE(refusals.value(0).startsWith(QStringLiteral("[Veltranmoor] Not using the folder ") + at + QStringLiteral(": ")))
        << refusals.value(0).toStdString();
    if (row.reportsLostSave) { EXPECT_EQ(said(QStringLiteral("[Veltranmoor] Cannot save ")).size(), 1); }
    if (S_ISDIR(before.st_mode)) { EXPECT_EQ(entries(target), QStringList()) << "written through the link"; }
}

INSTANTIATE_TEST_SUITE_P(Folders, FolderLinkWriters,
                         ::testing::Combine(::testing::Range(0, int(rows().size())), ::testing::Range(0, 4)),
                         [](const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
                             std::string name = std::string(rows()[std::get<0>(info.param)].name) + "_link_to_" +
                                                kTargets[std::get<1>(info.param)].name;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

// The start-up sweep reads the journals where the movers wrote them: through a link to a folder
// of the user's own too. A mover that stops part-way leaves its journal; the half copy it names
// goes at the next start.
TEST(FolderLinkSweeps, TrashJournalsAreReadThroughALinkToAFolderOfTheUsersOwn)
{
    const QString own = Paths::home() + QStringLiteral("/dotfiles/trash-journal");
    const QString journals = Paths::stateDir() + QStringLiteral("/trash-journal");
    ASSERT_TRUE(QDir().mkpath(own));
    ASSERT_TRUE(QDir().mkpath(Paths::stateDir()));
    ASSERT_EQ(::symlink(native(own).constData(), native(journals).constData()), 0);
    const QString junk = Paths::home() + QStringLiteral("/junk");
    ASSERT_TRUE(write(junk + QStringLiteral("/old.log"), "old"));

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Ends without tidying up, as a killed process does: the journal stays.
        Trash::Mover mover;
        const Trash::Fd parent(::open(native(junk).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        ::_exit(mover.moveAt(parent.get(), junk, "old.log").ok() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const QStringList left = entries(own);
    ASSERT_EQ(left.size(), 1) << "the mover kept no journal where the link leads";
    const QString token = left.first().mid(QStringLiteral("trash-moves-").size());
    const QString partial = Paths::trashDir() + QStringLiteral("/files/.veltranmoor-partial-") + token + QStringLiteral("-1");
    ASSERT_TRUE(write(partial + QStringLiteral("/sub/half"), "half a copy"));

    EXPECT_EQ(Trash::removeIncompleteRecords(), 1);
    EXPECT_FALSE(QFileInfo::exists(partial));
    EXPECT_EQ(entries(own), QStringList());
    EXPECT_TRUE(QFileInfo(journals).isSymLink());
    EXPECT_EQ(read(Paths::trashDir() + QStringLiteral("/files/old.log")), "old");
}
