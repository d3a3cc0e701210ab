// A home used from two computers (a network home) has one data folder but a session bus and a
// socket folder on each computer: the lock in the data folder is what keeps a second computer's
// instance from storing every save twice. Real starts of the application on a private home; the
// second computer is a start in a host name of its own (a UTS namespace), run as root.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include "support/AppLaunch.h"

#include <QUrl>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

QString lockPath(const QString& home) { return home + QStringLiteral("/.local/share/Veltranmoor/instance.lock"); }

// The lines QLockFile writes (pid, program, host name, machine id, boot id), as it writes them
// on this computer.
QList<QByteArray> lockLinesOfThisComputer(const QString& scratch)
{
    QLockFile lock(scratch + QStringLiteral("/probe.lock"));
    if (!lock.tryLock(0)) return {};
    QFile file(scratch + QStringLiteral("/probe.lock"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    QList<QByteArray> lines = file.readAll().split('\n');
    lock.unlock();
    return lines;
}

bool writeLock(const QString& path, const QList<QByteArray>& lines)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(lines.join('\n')) > 0;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A pid no process has: a child's that ended.
QByteArray deadPid()
{
    QProcess child;
    child.start(QStringLiteral("true"), {});
    if (!child.waitForStarted(10000)) return {};
    const qint64 pid = child.processId();
    child.waitForFinished(10000);
    return QByteArray::number(pid);
}

bool ended(QProcess& app, QByteArray& output, int ms = 60000)
{
    const bool done = QTest::qWaitFor([&] {
        output += app.readAll();
        return app.state() == QProcess::NotRunning;
    }, ms);
    output += app.readAll();
    return done;
}

void quit(QProcess& app, QByteArray& output)
{
    ::kill(pid_t(app.processId()), SIGTERM);
    EXPECT_TRUE(ended(app, output)) << output.toStdString();
    EXPECT_EQ(app.exitCode(), 0) << output.toStdString();
}

}  // namespace

// A lock of another computer's, as that computer's QLockFile wrote it: the start is refused,
// says so once (which computer, which process, what to do), starts nothing and leaves the lock
// as it was. Also when only the host name tells the computers apart (a system copied with its
// machine id).
TEST(HomeLock, ALockOfAnotherComputerRefusesTheStart)
{
    QTemporaryDir scratch;
    const QList<QByteArray> ours = lockLinesOfThisComputer(scratch.path());
    ASSERT_GE(ours.size(), 3) << "QLockFile wrote no lock";
    ASSERT_EQ(ours[2], QSysInfo::machineHostName().toUtf8());

    const struct {
        const char* name;
        bool ownMachineId;
    } cases[] = {{"another computer", false}, {"another computer with this one's machine id", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir home;
        QList<QByteArray> lines = ours;
        // A process that happens not to run here, as one on the other computer would be.
        lines[0] = deadPid();
        ASSERT_FALSE(lines[0].isEmpty());
        lines[2] = "workstation-2.example";
        if (!c.ownMachineId) {
            for (qsizetype i = 3; i < lines.size(); ++i)
                if (!lines[i].isEmpty()) lines[i] = QByteArray(lines[i].size(), 'f');
        }
        ASSERT_TRUE(writeLock(lockPath(home.path()), lines));
        const QByteArray before = readFile(lockPath(home.path()));

        QProcess app;
        QByteArray output;
        ASSERT_TRUE(startApp(app, privateAppEnvironment(home.path(), AppScreen::offscreen)));
        ASSERT_TRUE(ended(app, output)) << "the second computer's instance ran:\n" << output.toStdString();
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
        EXPECT_NE(app.exitCode(), 0) << output.toStdString();
        const QByteArray said = "[Veltranmoor] Veltranmoor is already running with this home's data folder on the computer "
                                "workstation-2.example (process " + lines[0] + "); ";
        EXPECT_EQ(output.count(said), 1) << output.toStdString();
        EXPECT_TRUE(output.contains("remove " + QFile::encodeName(lockPath(home.path())))) << output.toStdString();
        EXPECT_FALSE(output.contains("AppDelegate hook fired")) << output.toStdString();
        EXPECT_EQ(readFile(lockPath(home.path())), before) << "the other computer's lock was taken";
    }
}

// A lock this computer left behind (its process is gone) is taken over: the application runs,
// the lock names its process while it runs, and it is gone after an orderly quit. A second
// instance of this computer on the same data folder (another settings folder, so the session bus
// and the socket do not meet it) is refused while the first runs.
TEST(HomeLock, ALeftLockOfThisComputerIsTakenOverAndALiveOneIsNot)
{
    QTemporaryDir scratch;
    QList<QByteArray> lines = lockLinesOfThisComputer(scratch.path());
    ASSERT_GE(lines.size(), 3) << "QLockFile wrote no lock";
    lines[0] = deadPid();
    ASSERT_FALSE(lines[0].isEmpty());
    lines[1] = "veltranmoor";
    QTemporaryDir home;
    ASSERT_TRUE(writeLock(lockPath(home.path()), lines));

    QProcess app;
    QByteArray output;
    const QProcessEnvironment env = privateAppEnvironment(home.path(), AppScreen::offscreen);
    ASSERT_TRUE(startApp(app, env));
    ASSERT_TRUE(readAppUntil(app, output, "AppDelegate hook fired", 90000)) << output.toStdString();
    EXPECT_TRUE(readFile(lockPath(home.path())).startsWith(QByteArray::number(app.processId()) + '\n'))
        << readFile(lockPath(home.path())).toStdString();

    QProcessEnvironment otherSettings = env;
    otherSettings.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/other-config"));
    QProcess second;
    QByteArray secondOutput;
    ASSERT_TRUE(startApp(second, otherSettings));
    ASSERT_TRUE(ended(second, secondOutput)) << "a second instance ran on one data folder:\n" << secondOutput.toStdString();
    EXPECT_NE(second.exitCode(), 0) << secondOutput.toStdString();
    EXPECT_EQ(secondOutput.count(QStringLiteral("on this computer (process %1)").arg(app.processId()).toUtf8()), 1)
        << secondOutput.toStdString();

    quit(app, output);
    EXPECT_FALSE(QFile::exists(lockPath(home.path()))) << "the lock outlived the instance";
}

namespace {

// Lines of a lock of this computer, as QLockFile writes them, with `pid` and `boot` in place.
QList<QByteArray> lockOfThisComputer(const QString& scratch, const QByteArray& pid, const QByteArray& boot = {})
{
    QList<QByteArray> lines = lockLinesOfThisComputer(scratch);
    if (lines.size() < 5) return {};
    lines[0] = pid;
    lines[1] = "veltranmoor";
    if (!boot.isEmpty()) lines[4] = boot;
    return lines;
}

QByteArray thisBoot()
{
    QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
}

// Runs until `output` says it started up, then checks it holds the lock and leaves it behind at
// an orderly quit.
void expectItRunsAndHoldsTheLock(QProcess& app, QByteArray& output, const QString& home)
{
    ASSERT_TRUE(readAppUntil(app, output, "AppDelegate hook fired", 90000)) << output.toStdString();
    EXPECT_FALSE(output.contains("already running")) << output.toStdString();
    EXPECT_TRUE(readFile(lockPath(home)).startsWith(QByteArray::number(app.processId()) + '\n'))
        << readFile(lockPath(home)).toStdString();
    quit(app, output);
    EXPECT_FALSE(QFile::exists(lockPath(home))) << "the lock outlived the instance";
}

}  // namespace

// A lock of this computer is judged by its process, not by its number. One that names the
// starting process itself (left by an instance in a sandbox, whose process ids start again, or
// before a restart, which gave this start the same number) is taken over; so is one of an earlier
// boot, even where something still holds it (a network file system's server keeps the lock of a
// computer that lost its power for a while).
TEST(HomeLock, ALockOfThisComputerIsJudgedByItsProcessNotItsNumber)
{
    QTemporaryDir scratch;
    const QByteArray boot = thisBoot();
    ASSERT_FALSE(boot.isEmpty());

    {
        SCOPED_TRACE("naming the start's own process");
        QTemporaryDir home;
        // The lines after the process id, which the shell writes as its own before it becomes
        // the application (exec keeps the number).
        const QList<QByteArray> lines = lockOfThisComputer(scratch.path(), "0");
        ASSERT_FALSE(lines.isEmpty()) << "QLockFile wrote no lock";
        ASSERT_TRUE(writeLock(scratch.filePath(QStringLiteral("rest")), lines.mid(1)));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(lockPath(home.path())).absolutePath()));
        QProcess app;
        QByteArray output;
        app.setProcessEnvironment(privateAppEnvironment(home.path(), AppScreen::offscreen));
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.start(QStringLiteral("sh"), {QStringLiteral("-c"),
                                         QStringLiteral("{ echo $$; cat \"$1\"; } > \"$2\" && exec \"$3\""),
                                         QStringLiteral("sh"), scratch.filePath(QStringLiteral("rest")),
                                         lockPath(home.path()), QStringLiteral(VELTRANMOOR_BINARY)});
        ASSERT_TRUE(app.waitForStarted(60000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return readFile(lockPath(home.path())).startsWith(QByteArray::number(app.processId()) + '\n') ||
                                                 app.state() == QProcess::NotRunning; }, 30000));
        expectItRunsAndHoldsTheLock(app, output, home.path());
    }
    {
        SCOPED_TRACE("of an earlier boot, still held");
        QTemporaryDir home;
        // A live process by its number: this one.
        const QList<QByteArray> lines =
            lockOfThisComputer(scratch.path(), QByteArray::number(::getpid()), QByteArray(boot.size(), '0'));
        ASSERT_FALSE(lines.isEmpty()) << "QLockFile wrote no lock";
        ASSERT_TRUE(writeLock(lockPath(home.path()), lines));
        const int held = ::open(QFile::encodeName(lockPath(home.path())).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(held, 0);
        ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
        QProcess app;
        QByteArray output;
        ASSERT_TRUE(startApp(app, privateAppEnvironment(home.path(), AppScreen::offscreen)));
        expectItRunsAndHoldsTheLock(app, output, home.path());
        ::close(held);
    }
}

// An instance's quit removes its lock only while the file at the path is the one it made: moved
// away (as the clear once moved it, or a user did) and made anew by an instance of another
// computer, it is that instance's, and stays.
TEST(HomeLock, AQuitRemovesOnlyTheLockItMade)
{
    QTemporaryDir scratch;
    QTemporaryDir home;
    QProcess app;
    QByteArray output;
    ASSERT_TRUE(startApp(app, privateAppEnvironment(home.path(), AppScreen::offscreen)));
    ASSERT_TRUE(readAppUntil(app, output, "AppDelegate hook fired", 90000)) << output.toStdString();
    ASSERT_TRUE(readFile(lockPath(home.path())).startsWith(QByteArray::number(app.processId()) + '\n'));

    ASSERT_TRUE(QFile::rename(lockPath(home.path()), scratch.filePath(QStringLiteral("moved.lock"))));
    QList<QByteArray> theirs = lockLinesOfThisComputer(scratch.path());
    ASSERT_GE(theirs.size(), 3) << "QLockFile wrote no lock";
    theirs[0] = "4242";
    theirs[1] = "veltranmoor";
    theirs[2] = "workstation-2.example";
    ASSERT_TRUE(writeLock(lockPath(home.path()), theirs));
    const QByteArray before = readFile(lockPath(home.path()));

    quit(app, output);
    EXPECT_EQ(readFile(lockPath(home.path())), before) << "the quit removed the other computer's lock";
}

namespace {

// The items a clear moved out of `folder` into the home's Trash, by their names there.
QStringList trashedFrom(const QString& home, const QString& folder)
{
    QStringList names;
    const QDir info(home + QStringLiteral("/.local/share/Trash/info"));
    for (const QString& entry : info.entryList({QStringLiteral("*.trashinfo")}, QDir::Files)) {
        for (const QByteArray& line : readFile(info.filePath(entry)).split('\n')) {
            if (!line.startsWith("Path=")) continue;
            const QString path = QUrl::fromPercentEncoding(line.mid(5));
            if (QFileInfo(path).absolutePath() == folder) names << QFileInfo(path).fileName();
        }
    }
    names.sort();
    return names;
}

}  // namespace

// "Clear Collected Data" in the running instance leaves its lock where it is, as it was, and does
// not count it among what it moved; a start on another computer sharing the home is refused
// afterwards as before.
TEST(HomeLock, AClearLeavesTheRunningInstancesLockAndASecondComputerIsStillRefused)
{
    QTemporaryDir home;
    const QString data = home.path() + QStringLiteral("/.local/share/Veltranmoor");
    ASSERT_TRUE(writeLock(data + QStringLiteral("/process_incidents.json"), {R"({"old-editor": 2})"}))
        << "the incidents of an earlier run";
    ASSERT_TRUE(writeLock(data + QStringLiteral("/autopilot_history.json"), {"[]"})) << "the maintenance runs";
    QProcessEnvironment env = privateAppEnvironment(home.path(), AppScreen::offscreen);
    pinUsRegion(env);
    QProcessEnvironment first = env;
    first.insert(QStringLiteral("VELTRANMOOR_TEST_STATE"), QStringLiteral("clear-data"));
    QProcess app;
    QByteArray output;
    ASSERT_TRUE(startApp(app, first));
    // Taken before the application starts up; the clear moves files only after that.
    ASSERT_TRUE(readAppUntil(app, output, "AppDelegate hook fired", 90000)) << output.toStdString();
    const QByteArray lock = readFile(lockPath(home.path()));
    ASSERT_TRUE(lock.startsWith(QByteArray::number(app.processId()) + '\n')) << lock.toStdString();
    ASSERT_TRUE(readAppUntil(app, output, "[Test] clear ended: ", 120000)) << output.toStdString();
    const qsizetype at = output.indexOf("[Test] clear ended: ");
    ASSERT_TRUE(QTest::qWaitFor([&] {
        output += app.readAll();
        return output.indexOf('\n', at) >= 0;
    }, 10000));
    EXPECT_EQ(readFile(lockPath(home.path())), lock) << "the clear moved or changed the running instance's lock";
    const QStringList trashed = trashedFrom(home.path(), data);
    EXPECT_FALSE(trashed.contains(QStringLiteral("instance.lock"))) << trashed.join(' ').toStdString();
    EXPECT_TRUE(trashed.contains(QStringLiteral("process_incidents.json"))) << trashed.join(' ').toStdString();
    const QByteArray said = output.mid(at, output.indexOf('\n', at) - at);
    const QByteArray counted = "[Test] clear ended: Moved " + QByteArray::number(trashed.size()) + " stored item" +
                               (trashed.size() == 1 ? "" : "s") + " to the Trash.";
    EXPECT_TRUE(said.startsWith(counted)) << said.toStdString() << "\nmoved: " << trashed.join(' ').toStdString();

    // Another computer: its own host name, runtime folder and no session bus of this one's; the
    // same home.
    if (::geteuid() != 0) {
        quit(app, output);
        GTEST_SKIP() << "a start with another host name needs a UTS namespace, which needs root";
    }
    QTemporaryDir otherRuntime;
    QProcessEnvironment other = env;
    other.insert(QStringLiteral("XDG_RUNTIME_DIR"), otherRuntime.path());
    other.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    QProcess second;
    QByteArray secondOutput;
    second.setProcessEnvironment(other);
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(QStringLiteral("unshare"), {QStringLiteral("--uts"), QStringLiteral("sh"), QStringLiteral("-c"),
                                             QStringLiteral("hostname workstation-2.example && exec \"$0\""),
                                             QStringLiteral(VELTRANMOOR_BINARY)});
    ASSERT_TRUE(second.waitForStarted(10000));
    ASSERT_TRUE(ended(second, secondOutput)) << "a second computer's instance ran:\n" << secondOutput.toStdString();
    EXPECT_EQ(second.exitCode(), 1) << secondOutput.toStdString();
    const QByteArray refused = "[Veltranmoor] Veltranmoor is already running with this home's data folder on the computer " +
                               QSysInfo::machineHostName().toUtf8() + " (process " + QByteArray::number(app.processId()) + "); ";
    EXPECT_EQ(secondOutput.count(refused), 1) << secondOutput.toStdString();
    EXPECT_FALSE(secondOutput.contains("AppDelegate hook fired")) << secondOutput.toStdString();
    EXPECT_EQ(readFile(lockPath(home.path())), lock);

    quit(app, output);
}
