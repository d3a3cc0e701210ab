// The quit's deadline against a console nobody reads: the application's main thread is held past
// the deadline and its stderr is a full pipe; SIGTERM still ends it at the deadline. (Once the
// deadline's own line waited for the console, and the process ran until someone read it.)
#include "support/AppLaunch.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

TEST(FullConsoleQuit, TheDeadlineEndsTheApplicationWhateverTheConsole)
{
    QTemporaryDir home;
    const QByteArray fifo = QFile::encodeName(home.filePath(QStringLiteral("console")));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    // The test's ends: one it reads until the application is held, one it then fills the console
    // through, as another program sharing the console would.
    const int reader = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const int filler = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(filler, 0);
    const auto closeEnds = qScopeGuard([&] {
        ::close(filler);
        ::close(reader);
    });

    QProcessEnvironment env = privateAppEnvironment(home.path(), AppScreen::none);
    env.insert(QStringLiteral("VELTRANMOOR_TEST_STATE"), QStringLiteral("busy"));
    QProcess app;
    app.setProcessEnvironment(env);
    app.setStandardErrorFile(QString::fromLocal8Bit(fifo));
    app.setStandardOutputFile(QProcess::nullDevice());
    app.start(QStringLiteral(VELTRANMOOR_BINARY), {});
    ASSERT_TRUE(app.waitForStarted(60000));
    const auto stopApp = qScopeGuard([&] {
        if (app.state() == QProcess::NotRunning) return;
        app.kill();
        app.waitForFinished(10000);
    });

    // The main thread is held for 10 s from this line.
    QByteArray console;
    const auto readConsole = [&] {
        char chunk[4096];
        for (ssize_t n; (n = ::read(reader, chunk, sizeof chunk)) > 0;) console.append(chunk, n);
        return console.contains("[Test] state ready: busy");
    };
    ASSERT_TRUE(QTest::qWaitFor(readConsole, 90000)) << console.constData();
    const QByteArray block(512, 'x');
    while (::write(filler, block.constData(), size_t(block.size())) > 0) {}
    ASSERT_EQ(errno, EAGAIN);

    QElapsedTimer took;
    took.start();
    ::kill(pid_t(app.processId()), SIGTERM);
    const bool ended = app.waitForFinished(30000);
    ASSERT_TRUE(ended) << "still running 30 s after SIGTERM";
    EXPECT_LT(took.elapsed(), 4000 + 1500) << "ended " << took.elapsed() << " ms after the signal, not at the 4 s deadline";
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
}
