// A start that cannot run says why in a window on its own display, as well as in its one console
// line, and ends as failed once the window is dismissed: beside a running instance that does not
// answer (here stopped), over the session bus or without one, and as root on a user's home, where
// the home is left as it was. Real processes of the application on the test's X server.
#include "VirtualDisplay.h"
#include "support/AppLaunch.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QDir>
#include <QDirIterator>
#include <QGuiApplication>
#include <QImage>
#include <QMap>
#include <QPixmap>
#include <QProcess>
#include <QScopeGuard>
#include <QScreen>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The mapped X windows whose title starts with `title`.
QStringList windowsTitled(const QString& title)
{
    QProcess search;
    search.start(QStringLiteral("xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QLatin1Char('^') + title});
    if (!search.waitForFinished(10000) || search.exitCode() != 0) return {};
    return QString::fromLatin1(search.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

char stateOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    const QByteArray line = stat.open(QIODevice::ReadOnly) ? stat.readAll() : QByteArray();
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && close + 2 < line.size() ? line.at(close + 2) : '?';
}

// Waits for the one window titled `title` that `start` shows (or for `start` to end without one),
// keeps a picture of it under `picture`, checks it is drawn, dismisses it from the keyboard and
// waits for the start to end. Its output is added to `output`. Given `copied`, the window's words
// are first reached with Tab, selected with Ctrl+A and copied with Ctrl+C, and the clipboard must
// then hold them.
void expectTheWindowThenTheEnd(QProcess& start, QByteArray& output, const QString& title, const QString& picture,
                               const QString& copied = {})
{
    QStringList shown;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        output += start.readAll();
        shown = windowsTitled(title);
        return !shown.isEmpty() || start.state() == QProcess::NotRunning;
    }, 90000)) << output.toStdString();
    ASSERT_EQ(shown.size(), 1) << "no window titled \"" << title.toStdString() << "\"\n" << output.toStdString();

    // The window as the X server holds it: the words and the button are drawn. A window is
    // mapped before it is painted, later still on a busy machine.
    QImage image;
    QSet<QRgb> colours;
    QTest::qWaitFor([&] {
        image = QGuiApplication::primaryScreen()->grabWindow(WId(shown.first().toULongLong())).toImage();
        colours.clear();
        for (int y = 0; y < image.height(); y += 2)
            for (int x = 0; x < image.width(); x += 2) colours.insert(image.pixel(x, y));
        return colours.size() > 8;
    }, 20000);
    EXPECT_GT(colours.size(), 8) << "the window is blank";
    QDir().mkpath(QStringLiteral(VELTRANMOOR_SCREENSHOTS));
    EXPECT_TRUE(image.save(QDir(QStringLiteral(VELTRANMOOR_SCREENSHOTS)).filePath(picture)));

    ASSERT_EQ(xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), shown.first()}), 0);
    if (!copied.isEmpty()) {
        QGuiApplication::clipboard()->clear();
        for (const char* keys : {"Tab", "ctrl+a", "ctrl+c"}) ASSERT_EQ(xdotool({QStringLiteral("key"), QLatin1String(keys)}), 0);
        QTest::qWaitFor([&] { return QGuiApplication::clipboard()->text() == copied; }, 10000);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), copied) << "the words were not copied from the keyboard";
        // Back to the button, which Return presses.
        ASSERT_EQ(xdotool({QStringLiteral("key"), QStringLiteral("shift+Tab")}), 0);
    }
    ASSERT_EQ(xdotool({QStringLiteral("key"), QStringLiteral("Return")}), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return start.state() == QProcess::NotRunning; }, 30000)) << "the window stayed";
    output += start.readAll();
    EXPECT_EQ(start.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(start.exitCode(), 1) << output.toStdString();
    EXPECT_FALSE(output.contains("AppDelegate hook fired")) << "it started up:\n" << output.toStdString();
}

void startBesideAStoppedInstance(bool withBus)
{
    VirtualDisplay* display = VirtualDisplay::current();
    if (!display) GTEST_SKIP() << "no X server";
    QTemporaryDir home;
    writeAppSettings(home.path(), R"({"telemetryConsentDecided": true})");
    QProcessEnvironment env = privateAppEnvironment(home.path(), AppScreen::x11);
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    if (!withBus) env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));

    QProcess running;
    QByteArray runningOutput;
    // In a process group of its own whose parent (this test) is outside it: the kernel hangs up
    // on (SIGHUP, SIGCONT) a stopped member of an orphaned group whenever another member ends.
    running.setChildProcessModifier([] { ::setpgid(0, 0); });
    ASSERT_TRUE(startApp(running, env));
    ASSERT_TRUE(readAppUntil(running, runningOutput, "AppDelegate hook fired", 90000)) << runningOutput.toStdString();
    const qint64 pid = running.processId();
    const auto end = qScopeGuard([&] {
        ::kill(pid_t(pid), SIGTERM);
        ::kill(pid_t(pid), SIGCONT);
        if (!running.waitForFinished(30000)) running.kill();
    });
    ASSERT_EQ(::kill(pid_t(pid), SIGSTOP), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return stateOf(pid) == 'T'; }, 10000)) << "state " << stateOf(pid);

    QProcess later;
    QByteArray output;
    ASSERT_TRUE(startApp(later, env, {QStringLiteral("veltranmoor://dashboard")}));
    ASSERT_NO_FATAL_FAILURE(expectTheWindowThenTheEnd(later, output, QStringLiteral("Veltranmoor is not answering"),
                                                      withBus ? QStringLiteral("start_not_answered_bus.png")
                                                              : QStringLiteral("start_not_answered_socket.png")));
    const QByteArray line = "[Veltranmoor] Veltranmoor is running (process " + QByteArray::number(pid) +
                            ") but not answering; it is stopped: let it go on with \"kill -CONT " + QByteArray::number(pid) +
                            "\", or end it with \"kill -TERM " + QByteArray::number(pid) + "; kill -CONT " +
                            QByteArray::number(pid) + "\" and start Veltranmoor again\n";
    EXPECT_EQ(output.count(line), 1) << output.toStdString();
}

}  // namespace

TEST(StartRefused, BesideAStoppedInstanceOnTheBusAWindowSaysSoAndTheStartFails)
{
    startBesideAStoppedInstance(true);
}

TEST(StartRefused, BesideAStoppedInstanceWithoutABusAWindowSaysSoAndTheStartFails)
{
    startBesideAStoppedInstance(false);
}

namespace {

// Every entry below `folder` and the folder itself, with its owner, size and times to the
// nanosecond.
QMap<QString, QByteArray> listing(const QString& folder)
{
    QMap<QString, QByteArray> out;
    const auto add = [&](const QString& path) {
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return;
        out.insert(path.mid(folder.size()),
                   QByteArray::number(st.st_mode, 8) + ' ' + QByteArray::number(st.st_uid) + ' ' +
                       QByteArray::number(qint64(st.st_size)) + " m" + QByteArray::number(qint64(st.st_mtim.tv_sec)) + '.' +
                       QByteArray::number(st.st_mtim.tv_nsec) + " c" + QByteArray::number(qint64(st.st_ctim.tv_sec)) + '.' +
                       QByteArray::number(st.st_ctim.tv_nsec));
    };
    add(folder);
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) add(it.next());
    return out;
}

}  // namespace

TEST(StartRefused, AsRootOnAUsersHomeAWindowSaysSoAndTheHomeIsLeftAlone)
{
    if (!VirtualDisplay::current()) GTEST_SKIP() << "no X server";
    if (::geteuid() != 0) GTEST_SKIP() << "the start must run as root, on a home given to another user by chown";
    constexpr uid_t owner = 65534;
    QTemporaryDir home;
    writeAppSettings(home.path(), R"({"telemetryConsentDecided": true})");
    QProcessEnvironment env = privateAppEnvironment(home.path(), AppScreen::x11);
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("XAUTHORITY"));
    QDirIterator it(home.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    ASSERT_EQ(::chown(QFile::encodeName(home.path()).constData(), owner, owner), 0);
    while (it.hasNext()) ASSERT_EQ(::lchown(QFile::encodeName(it.next()).constData(), owner, owner), 0);
    const QMap<QString, QByteArray> before = listing(home.path());

    const struct passwd* user = ::getpwuid(owner);
    const QByteArray name = user ? QByteArray(user->pw_name) : "user " + QByteArray::number(owner);
    const QByteArray words = "Veltranmoor runs as the user whose home it is; start it as " + name + ", not with sudo";
    QProcess start;
    QByteArray output;
    ASSERT_TRUE(startApp(start, env));
    ASSERT_NO_FATAL_FAILURE(expectTheWindowThenTheEnd(start, output, QStringLiteral("Veltranmoor cannot start"),
                                                      QStringLiteral("start_as_root.png"), QString::fromUtf8(words)));
    EXPECT_EQ(output.count("[Veltranmoor] " + words + "\n"), 1) << output.toStdString();
    EXPECT_EQ(listing(home.path()), before) << "the home was written";
}
