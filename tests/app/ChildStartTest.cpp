// Every program the application starts, waited for or detached, gets the environment and the soft
// open-file limit the application was started with: not the variables it set for itself (its
// platform choice, a later start's activation token) or the open-file limit it raised for its
// sampler, nor the launcher's token for the application's own start.
#include "LaunchProbe.h"

#include "core/Clock.h"
#include "platform/linux/FileManager.h"
#include "platform/linux/LinuxPermissionProbes.h"
#include "platform/linux/LsofOpenFilesReader.h"
#include "platform/linux/PactlOutputVolume.h"
#include "platform/linux/ProcTcpTableReader.h"
#include "platform/linux/ProcessLauncher.h"
#include "platform/linux/ProcfsProcessTable.h"
#include "services/UpdateChecker.h"
#include "ui/snooze/PaplayAlarmSound.h"
#include "platform/linux/LinuxProgramLauncher.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <optional>
#include <sys/resource.h>

namespace {

QStringList sorted(const QProcessEnvironment& environment)
{
    QStringList entries = environment.toStringList();
    std::sort(entries.begin(), entries.end());
    return entries;
}

uint64_t softOpenFileLimit()
{
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    return limit.rlim_cur;
}

}  // namespace

TEST(ChildStart, EveryLaunchPathGivesTheStartEnvironmentAndOpenFileLimit)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString bin = dir.path() + QStringLiteral("/bin");
    const QString probes = dir.path() + QStringLiteral("/probes");
    ASSERT_TRUE(QDir().mkpath(bin) && QDir().mkpath(probes));
    // The probe under the names of the programs the call sites run.
    for (const char* name : {"xdg-open", "gnome-control-center", "ss", "lsof", "pactl", "paplay"})
        ASSERT_TRUE(QFile::link(QStringLiteral(VELTRANMOOR_LAUNCH_PROBE), bin + QLatin1Char('/') + QLatin1String(name)));

    // How the user started us: a soft open-file limit below the hard one, the probe's folder
    // named and its programs first on the PATH.
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    ASSERT_GT(limit.rlim_max, rlim_t(64)) << "no room below the hard limit";
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max / 2, 512);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    qputenv("VM_PROBE_DIR", QFile::encodeName(probes));
    qputenv("PATH", QFile::encodeName(bin) + ':' + qgetenv("PATH"));
    // A launcher's tokens for this start: they are ours, never a child's.
    qputenv("XDG_ACTIVATION_TOKEN", "launch-token-of-our-start");
    qputenv("DESKTOP_STARTUP_ID", "launcher-42-host-veltranmoor-0_TIME1234");
    QProcessEnvironment started = QProcessEnvironment::systemEnvironment();
    ProcessLauncher::recordStartState();
    started.remove(QStringLiteral("XDG_ACTIVATION_TOKEN"));
    started.remove(QStringLiteral("DESKTOP_STARTUP_ID"));
    const QStringList startEnvironment = sorted(started);
    const uint64_t startLimit = limit.rlim_cur;

    // What the application then sets for itself.
    qputenv("QT_QPA_PLATFORM", "offscreen-of-our-own");
    qputenv("XDG_ACTIVATION_TOKEN", "a-later-start-s-token");
    ProcfsProcessTable::raiseOpenFileLimit();
    ASSERT_GT(softOpenFileLimit(), startLimit);

    SystemClock clock;
    LinuxPermissionProbes::Roots roots;
    roots.currentDesktop = QStringLiteral("GNOME");
    LinuxPermissionProbes permissionProbes(roots);
    PactlOutputVolume volume(bin + QStringLiteral("/pactl"));
    LinuxProgramLauncher launcher;
    PaplayAlarmSound alarm(launcher, bin + QStringLiteral("/paplay"));
    UpdateChecker updates(clock, launcher);

    struct Path {
        const char* name;
        const char* program;
        std::function<void()> launch;
        QStringList added;  // what the call site sets on top, on purpose
    };
    const QList<Path> paths{
        {"a waited start", "ss",
         [] {
             QProcess process;
             ProcessLauncher::start(process, QStringLiteral("ss"), {});
             process.waitForFinished(10000);
         },
         {}},
        {"a detached start", "xdg-open", [] { ProcessLauncher::startDetached(QStringLiteral("xdg-open"), {QStringLiteral("x")}); }, {}},
        {"Show in Files", "xdg-open", [&] { FileManager::openFolder(dir.path()); }, {}},
        {"Open Settings", "gnome-control-center", [&] { permissionProbes.openSettings(QStringLiteral("privacy")); }, {}},
        {"the download page", "xdg-open", [&] { updates.openDownloadPage(); }, {}},
        {"the connection count", "ss", [&] { ProcTcpTableReader(dir.path(), bin + QStringLiteral("/ss")).readEstablishedConnections(); }, {}},
        {"the open-files tool", "lsof", [&] { LsofOpenFilesReader(bin + QStringLiteral("/lsof"), std::chrono::seconds(10)).openFilesFields(1); }, {}},
        {"the volume reading", "pactl", [&] { volume.read([](std::optional<OutputVolume::Levels>) {}); }, {QStringLiteral("LC_ALL=C")}},
        {"the alarm", "paplay", [&] { alarm.play(); }, {}},
    };
    for (const Path& path : paths) {
        SCOPED_TRACE(path.name);
        path.launch();
        const std::optional<launch_probe::Probe> probe = launch_probe::awaitOne(probes);
        ASSERT_TRUE(probe) << "the program did not run, or ran more than once";
        EXPECT_EQ(probe->name, QLatin1String(path.program));
        EXPECT_EQ(probe->limit, startLimit);
        QStringList expected = startEnvironment;
        for (const QString& entry : path.added) {
            const QString name = entry.section(QLatin1Char('='), 0, 0) + QLatin1Char('=');
            expected.removeIf([&](const QString& e) { return e.startsWith(name); });
            expected << entry;
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(probe->environment, expected);
    }
}

// A detached program that cannot run is reported, with the reason; one that runs has its pid
// told and lives on in a session of its own.
TEST(ChildStart, DetachedStartReportsFailureAndThePid)
{
    QString error;
    qint64 pid = 0;
    EXPECT_FALSE(ProcessLauncher::startDetached(QStringLiteral("/nonexistent/program"), {}, {}, &pid, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("No such file"))) << error.toStdString();
    EXPECT_FALSE(ProcessLauncher::startDetached(QStringLiteral("no-such-program-anywhere"), {}, {}, &pid, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("not found"))) << error.toStdString();
    EXPECT_FALSE(ProcessLauncher::startDetached(QStringLiteral("/bin/sh"), {}, QStringLiteral("/nonexistent"), &pid, &error));

    QTemporaryDir dir;
    const QString out = dir.path() + QStringLiteral("/out");
    ASSERT_TRUE(ProcessLauncher::startDetached(
        QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("echo $$ $(ps -o sid= -p $$) $PWD > \"$0.part\"; mv \"$0.part\" \"$0\""), out},
        dir.path(), &pid, &error))
        << error.toStdString();
    QDeadlineTimer deadline(10000);
    while (!QFile::exists(out) && !deadline.hasExpired()) QTest::qWait(20);
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> fields = file.readAll().simplified().split(' ');
    ASSERT_EQ(fields.size(), 3);
    EXPECT_EQ(fields[0].toLongLong(), pid);
    EXPECT_EQ(fields[1].toLongLong(), pid) << "the leader of its own session";
    EXPECT_EQ(QString::fromLocal8Bit(fields[2]), dir.path());
}

// Detached starts that fail, many at once from several threads: each one names its own cause
// (the program's exec or the folder's chdir), never "Success", and reports no pid. The starts
// run in a small process of their own, whose forks are quicker than this one's.
TEST(ChildStart, ManyParallelFailedDetachedStartsEachNameTheirCause)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Its few allocations are not what this test is about; the leak check forks too.
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    probe.setProcessEnvironment(environment);
    probe.start(QStringLiteral(VELTRANMOOR_DETACHED_START_PROBE), {dir.path(), QStringLiteral("8"), QStringLiteral("40")});
    ASSERT_TRUE(probe.waitForFinished(100000));
    const QString wrong = QString::fromLocal8Bit(probe.readAllStandardOutput());
    EXPECT_EQ(wrong, QString()) << wrong.count(QLatin1Char('\n')) << " of 320 starts told another cause";
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().constData();
}
