// A home used from two computers (a network home) has one data folder but a session bus and a
// socket folder on each computer: the lock in the data folder is what keeps a second computer's
// instance from storing every save twice. Real starts of the application on a private home.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include "support/AppLaunch.h"

#include <csignal>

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
