// The windows as a screen reader finds them: the real application on the test's X server with a
// window manager, the desktop's accessibility bus started beside it as a desktop starts it, and
// the tree walked from outside by a client of that bus (tests/atspi_walk.py).
#include "VirtualDisplay.h"
#include "support/AppLaunch.h"
#include "support/ChildProcess.h"
#include "support/WindowManager.h"
#include "ui/dashboard/DashboardTab.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <iostream>
#include <memory>
#include <vector>

namespace {

const QString launcherPath = QStringLiteral("/usr/libexec/at-spi-bus-launcher");

// The accessibility bus of the test's session bus: its launcher takes org.a11y.Bus and starts the
// bus at once; the registry is started on the bus when first asked for. `failure` says why it
// could not start.
struct AccessibilityBus {
    QProcess launcher;
    QString failure;

    AccessibilityBus()
    {
        if (!QFileInfo(launcherPath).isExecutable()) {
            failure = launcherPath + QStringLiteral(" is not installed");
            return;
        }
        launcher.setProcessChannelMode(QProcess::MergedChannels);
        // The bus's on/off switch is kept in the desktop's settings store, which the test's session
        // bus does not start: kept in the launcher's memory instead, as long as the test runs.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
        launcher.setProcessEnvironment(env);
        launcher.start(launcherPath, {QStringLiteral("--launch-immediately")});
        if (!launcher.waitForStarted(10000)) {
            failure = QStringLiteral("the launcher did not start: ") + launcher.errorString();
            return;
        }
        QDBusConnectionInterface* session = QDBusConnection::sessionBus().interface();
        const QString name = QStringLiteral("org.a11y.Bus");
        (void)QTest::qWaitFor([&] { return session->isServiceRegistered(name) || launcher.state() == QProcess::NotRunning; }, 30000);
        if (!session->isServiceRegistered(name)) {
            failure = QStringLiteral("the launcher did not take org.a11y.Bus: ") + QString::fromLocal8Bit(launcher.readAll());
            return;
        }
        QDBusInterface bus(name, QStringLiteral("/org/a11y/bus"), name);
        const QDBusReply<QString> address = bus.call(QStringLiteral("GetAddress"));
        if (!address.isValid() || address.value().isEmpty()) {
            failure = QStringLiteral("no accessibility bus: ") + address.error().message();
            return;
        }
        // A desktop with its screen reader on: the toolkits join the bus only then.
        QDBusInterface properties(name, QStringLiteral("/org/a11y/bus"), QStringLiteral("org.freedesktop.DBus.Properties"));
        const QDBusMessage set = properties.call(QStringLiteral("Set"), QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled"),
                                                 QVariant::fromValue(QDBusVariant(true)));
        if (set.type() == QDBusMessage::ErrorMessage) failure = QStringLiteral("the bus cannot be switched on: ") + set.errorMessage();
    }

    ~AccessibilityBus()
    {
        if (launcher.state() == QProcess::NotRunning) return;
        // It ends the bus it started.
        launcher.terminate();
        if (!launcher.waitForFinished(5000)) launcher.kill();
        launcher.waitForFinished(5000);
    }
};

// The application on the test's X server in `state`, for a reader: its accessibility on, the
// sharing question answered, and `settings` besides.
struct ReaderApp {
    QTemporaryDir home;
    QProcess process;
    QByteArray log;

    ~ReaderApp()
    {
        if (process.state() == QProcess::NotRunning) return;
        process.terminate();
        if (!process.waitForFinished(10000)) process.kill();
        process.waitForFinished(5000);
    }

    // Whether it started and reached `state`; `log` says why not.
    bool start(const QString& state, const QByteArray& settings = {})
    {
        if (!home.isValid()) return false;
        // A user who has answered the sharing question: its prompt would stand in front of the windows.
        writeAppSettings(home.path(), R"({"telemetryConsentDecided": true)" + settings + "}");
        QProcessEnvironment env = privateAppEnvironment(home.path(), AppScreen::x11);
        env.insert(QStringLiteral("VELTRANMOOR_TEST_STATE"), state);
        env.insert(QStringLiteral("QT_ACCESSIBILITY"), QStringLiteral("1"));
        if (!startApp(process, env)) {
            log = process.errorString().toUtf8();
            return false;
        }
        return until("[Test] state ready: " + state.toUtf8() + "\n");
    }

    // Reads what it writes until it wrote `line` after the line last waited for.
    bool until(const QByteArray& line, int ms = 120000)
    {
        const QDeadlineTimer deadline(ms);
        qsizetype at = log.indexOf(line, m_seen);
        while (at < 0 && !deadline.hasExpired() && process.state() != QProcess::NotRunning) {
            process.waitForReadyRead(100);
            log += process.readAll();
            at = log.indexOf(line, m_seen);
        }
        if (at < 0) {
            if (process.state() == QProcess::NotRunning)
                log += process.exitStatus() == QProcess::CrashExit ? QByteArray("\n(the application crashed: signal ") +
                                                                          QByteArray::number(process.exitCode()) + ")\n"
                                                                    : QByteArray("\n(the application ended with exit code ") +
                                                                          QByteArray::number(process.exitCode()) + ")\n";
            return false;
        }
        m_seen = at + line.size();
        return true;
    }

private:
    qsizetype m_seen = 0;
};

// The walker, run to its end over the bus with `args`; what it printed.
QString walkOnce(const QStringList& args)
{
    QProcess walk;
    walk.setProcessChannelMode(QProcess::MergedChannels);
    // The Debian packages are for the system's own Python.
    walk.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral(VELTRANMOOR_SOURCE_DIR "/tests/atspi_walk.py")} + args);
    if (!walk.waitForFinished(180000)) return QStringLiteral("the walk did not end");
    const QString said = QString::fromUtf8(walk.readAll());
    if (walk.exitStatus() != QProcess::NormalExit) return said + QStringLiteral("\nthe walk crashed");
    return said + QStringLiteral("\nexit %1\n").arg(walk.exitCode());
}

}  // namespace

// Each state a reader is tried on, walked over the bus: the Overview, the HUD and the open
// popover with its switches, each a switch in the state the settings give it; the Snooze alert
// with its way out; the blackout with its headline, body, prompt, override and its "Ask the AI".
// Every surface named is in the tree, and no showing leaf of 16x16 px or more is without a name,
// a text or a value.
TEST(AtSpiWalk, EveryShowingObjectSaysSomethingOverTheBus)
{
    if (!VirtualDisplay::current()) GTEST_SKIP() << "Xvfb could not start";
    AccessibilityBus a11y;
    if (!a11y.failure.isEmpty()) GTEST_SKIP() << "the accessibility bus cannot start here: " << a11y.failure.toStdString();
    WindowManager openbox;

    const struct {
        QString state;
        QStringList args;
    } states[] = {
        {QStringLiteral("accessibility"),
         {QStringLiteral("--require"), QStringLiteral("overview"), QStringLiteral("--require"), QStringLiteral("hud"),
          QStringLiteral("--require"), QStringLiteral("popover"), QStringLiteral("--switch"), QStringLiteral("AutoPilot=off"),
          QStringLiteral("--switch"), QStringLiteral("Auto mode switching=off"), QStringLiteral("--switch"),
          QStringLiteral("Tavrilon Watcher=on")}},
        {QStringLiteral("alert"), {QStringLiteral("--require"), QStringLiteral("alert")}},
        {QStringLiteral("blackout"),
         {QStringLiteral("--require"), QStringLiteral("headline"), QStringLiteral("--require"), QStringLiteral("body"),
          QStringLiteral("--require"), QStringLiteral("blackout"), QStringLiteral("--require"), QStringLiteral("override"),
          QStringLiteral("--require"), QStringLiteral("ask")}},
    };
    for (const auto& s : states) {
        SCOPED_TRACE(s.state.toStdString());
        ReaderApp app;
        // AutoPilot off and the watchers on: the switches differ, so each one's state is its own.
        ASSERT_TRUE(app.start(s.state, R"(, "autoPilotEnabled": false, "tavrilonWatcherEnabled": true)")) << app.log.toStdString();
        const QString said = walkOnce(s.args);
        // The counts per window, for the log.
        std::cout << s.state.toStdString() << ":\n" << said.toStdString() << std::flush;
        EXPECT_TRUE(said.endsWith(QStringLiteral("\nsilent 0\n\nexit 0\n"))) << said.toStdString() << "\n"
                                                                            << (app.log + app.process.readAll()).toStdString();
    }
}

// Every tab of the dashboard, shown in turn as its sidebar button shows it: nothing that shows
// is silent, and the Processes tab's rows are read with their actions.
TEST(AtSpiWalk, EveryDashboardTabSaysSomethingOverTheBus)
{
    if (!VirtualDisplay::current()) GTEST_SKIP() << "Xvfb could not start";
    AccessibilityBus a11y;
    if (!a11y.failure.isEmpty()) GTEST_SKIP() << "the accessibility bus cannot start here: " << a11y.failure.toStdString();
    WindowManager openbox;
    ReaderApp app;
    ASSERT_TRUE(app.start(QStringLiteral("accessibility"))) << app.log.toStdString();
    for (DashboardTab tab : DashboardTabs::all) {
        const QString title = DashboardTabs::rawValue(tab);
        SCOPED_TRACE(title.toStdString());
        app.process.write("tab " + title.toUtf8() + "\n");
        ASSERT_TRUE(app.until("[Test] tab shown: " + title.toUtf8() + "\n")) << app.log.toStdString();
        QStringList args;
        if (tab == DashboardTab::overview) args << QStringLiteral("--require") << QStringLiteral("overview");
        // A process row reads its status and names its two actions.
        if (tab == DashboardTab::processes) args << QStringLiteral("--require") << QStringLiteral("processes");
        const QString said = walkOnce(args);
        std::cout << title.toStdString() << ":\n" << said.toStdString() << std::flush;
        EXPECT_TRUE(said.endsWith(QStringLiteral("\nsilent 0\n\nexit 0\n"))) << said.toStdString();
    }
}

// A screen reader's view of the figures: it reads the tree once and keeps what it read, then
// learns of changes only from the events the application sends. After the machine changed (a
// fixture sample whose every figure differs) and the sample's events were delivered, every
// figure it reads from its cache is the new one: the health score, a part score, the HUD's
// readout, the top process, the charts' descriptions.
TEST(AtSpiWalk, AReadersCacheFollowsEveryChangedFigure)
{
    if (!VirtualDisplay::current()) GTEST_SKIP() << "Xvfb could not start";
    AccessibilityBus a11y;
    if (!a11y.failure.isEmpty()) GTEST_SKIP() << "the accessibility bus cannot start here: " << a11y.failure.toStdString();
    WindowManager openbox;
    ReaderApp app;
    // Nothing automatic acts on the fixture's figures, and no sample of the machine's own comes
    // between the fixture's.
    ASSERT_TRUE(app.start(QStringLiteral("live-figures"),
                          R"(, "autoPilotEnabled": false, "autoThrottleEnabled": false, "autoCleanupEnabled": false,
                              "notificationsEnabled": false, "pollingIntervalSeconds": 60)"))
        << app.log.toStdString();

    QProcess reader;
    reader.setProcessChannelMode(QProcess::MergedChannels);
    QStringList args{QStringLiteral(VELTRANMOOR_SOURCE_DIR "/tests/atspi_walk.py"), QStringLiteral("--live")};
    for (const char* figure : {"Health 57 of 100", "CPU score 12 of 100", "CPU 93%, memory 85%", "ffmpeg", "Latest 93 percent"})
        args << QStringLiteral("--expect") << QString::fromUtf8(figure);
    reader.start(QStringLiteral("/usr/bin/python3"), args);
    const auto stop = qScopeGuard([&] {
        if (reader.state() == QProcess::NotRunning) return;
        reader.kill();
        reader.waitForFinished(5000);
    });
    QByteArray said;
    const auto readerSaid = [&](const QByteArray& line, int ms) {
        const QDeadlineTimer deadline(ms);
        while (!said.contains(line) && !deadline.hasExpired() && reader.state() != QProcess::NotRunning) {
            reader.waitForReadyRead(100);
            said += reader.readAll();
        }
        said += reader.readAll();
        return said.contains(line);
    };
    ASSERT_TRUE(readerSaid("\nread\n", 120000)) << said.toStdString();
    app.process.write("sample\n");
    ASSERT_TRUE(app.until("[Test] sample applied\n")) << app.log.toStdString();
    reader.write("go\n");
    ASSERT_TRUE(reader.waitForFinished(120000)) << said.toStdString();
    said += reader.readAll();
    std::cout << said.toStdString() << std::flush;
    EXPECT_EQ(reader.exitStatus(), QProcess::NormalExit) << said.toStdString();
    EXPECT_EQ(reader.exitCode(), 0) << said.toStdString();
}

// What a screen reader speaks as the Processes tab is used by keys: the focused row, and of the
// rest only what comes to show as a notification. The outcome of a key, the selected process
// gone from the list, and the list held under the pointer reach it that way, through the
// toolkit's bridge and the reader's cache; the keys act on the process the reader heard, and on
// nothing once it is gone.
TEST(AtSpiWalk, AReaderHearsWhatTheProcessKeysDid)
{
    if (!VirtualDisplay::current()) GTEST_SKIP() << "Xvfb could not start";
    AccessibilityBus a11y;
    if (!a11y.failure.isEmpty()) GTEST_SKIP() << "the accessibility bus cannot start here: " << a11y.failure.toStdString();
    WindowManager openbox;
    ReaderApp app;
    // Nothing automatic acts on the processes: what is done is done by the keys.
    ASSERT_TRUE(app.start(QStringLiteral("reader-processes"),
                          R"(, "autoPilotEnabled": false, "autoThrottleEnabled": false, "autoCleanupEnabled": false,
                              "notificationsEnabled": false)"))
        << app.log.toStdString();
    ASSERT_TRUE(app.until("\n")) << app.log.toStdString();
    const QByteArray window = QRegularExpression(QStringLiteral("dashboard window (\\d+)"))
                                  .match(QString::fromUtf8(app.log))
                                  .captured(1)
                                  .toUtf8();
    ASSERT_FALSE(window.isEmpty()) << app.log.toStdString();

    QProcess reader;
    reader.setProcessChannelMode(QProcess::MergedChannels);
    reader.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(VELTRANMOOR_SOURCE_DIR "/tests/atspi_walk.py"), QStringLiteral("--notices")});
    const auto stop = qScopeGuard([&] {
        reader.closeWriteChannel();
        if (!reader.waitForFinished(10000)) reader.kill();
        reader.waitForFinished(5000);
    });
    QByteArray said;
    // Whether the reader has said `line` `times` times.
    const auto readerSaid = [&](const QByteArray& line, int times = 1) {
        const QDeadlineTimer deadline(60000);
        while (said.count(line) < times && !deadline.hasExpired() && reader.state() != QProcess::NotRunning) {
            reader.waitForReadyRead(100);
            said += reader.readAll();
        }
        said += reader.readAll();
        return said.count(line) >= times;
    };
    ASSERT_TRUE(readerSaid("listening\n")) << said.toStdString();

    // Two resting processes of the test's own, by names of their own.
    QTemporaryDir dir;
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), dir.filePath(QStringLiteral("chosensleeper"))));
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), dir.filePath(QStringLiteral("othersleeper"))));
    ChildProcess chosen({dir.filePath(QStringLiteral("chosensleeper")), QStringLiteral("600")});
    ChildProcess other({dir.filePath(QStringLiteral("othersleeper")), QStringLiteral("600")});
    ASSERT_TRUE(chosen.started() && other.started());
    const QByteArray chosenPid = QByteArray::number(chosen.pid());
    const auto sample = [&](const QByteArray& pids) {
        app.process.write("sample " + pids + "\n");
        return app.until("[Test] sample applied");
    };
    ASSERT_TRUE(sample(chosenPid + ' ' + QByteArray::number(other.pid()))) << app.log.toStdString();
    ASSERT_TRUE(app.until("\n")) << app.log.toStdString();
    const QRegularExpressionMatch at = QRegularExpression(QStringLiteral("list at (\\d+),(\\d+); beside it (-?\\d+),(-?\\d+)"))
                                           .match(QString::fromUtf8(app.log).section(QStringLiteral("[Test] sample applied"), -1));
    ASSERT_TRUE(at.hasMatch()) << app.log.toStdString();
    const QStringList overList{QStringLiteral("mousemove"), at.captured(1), at.captured(2)};
    const QStringList besideList{QStringLiteral("mousemove"), at.captured(3), at.captured(4)};
    ASSERT_EQ(xdotool(besideList), 0);
    ASSERT_EQ(xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::fromUtf8(window)}), 0);
    app.process.write("focus\n");
    ASSERT_TRUE(app.until("[Test] list focused")) << app.log.toStdString();
    // The reader is on the chosen process's row before a key is pressed: the row is the last to
    // take its focus, after the list.
    const QByteArray onRow = "focus: chosensleeper, pid " + chosenPid + ",";
    ASSERT_TRUE(readerSaid("focus: Running processes\n")) << said.toStdString();
    {
        const QDeadlineTimer deadline(60000);
        while (!said.mid(said.lastIndexOf("focus: Running processes\n")).contains(onRow) && !deadline.hasExpired() &&
               reader.state() != QProcess::NotRunning) {
            reader.waitForReadyRead(100);
            said += reader.readAll();
        }
    }
    ASSERT_TRUE(said.mid(said.lastIndexOf("focus: Running processes\n")).contains(onRow)) << said.toStdString();

    ASSERT_EQ(xdotool({QStringLiteral("key"), QStringLiteral("t")}), 0);
    ASSERT_TRUE(readerSaid("notice: Throttled chosensleeper (pid " + chosenPid + ").\n")) << said.toStdString();
    EXPECT_EQ(ChildProcess::niceOf(chosen.pid()), 19);

    // It ends; the next sample lists the other alone.
    ::kill(chosen.pid(), SIGKILL);
    ASSERT_TRUE(chosen.waitForExit(std::chrono::seconds(10)));
    ASSERT_TRUE(sample(QByteArray::number(other.pid()))) << app.log.toStdString();
    const QByteArray gone = "notice: chosensleeper (pid " + chosenPid + ") is no longer listed; nothing is selected.\n";
    ASSERT_TRUE(readerSaid(gone)) << said.toStdString() << app.log.toStdString() << app.process.readAll().toStdString();
    // Its keys touch nothing, and say so each time.
    ASSERT_EQ(xdotool({QStringLiteral("key"), QStringLiteral("t")}), 0);
    ASSERT_EQ(xdotool({QStringLiteral("key"), QStringLiteral("Delete")}), 0);
    EXPECT_TRUE(readerSaid(gone, 3)) << said.toStdString();
    EXPECT_EQ(ChildProcess::niceOf(other.pid()), ChildProcess::startingNice());
    EXPECT_EQ(::kill(other.pid(), 0), 0);

    // The pointer comes to rest over the list: the order is held, said once however many
    // samples come while it is; said again once the pointer has left and come back.
    const QByteArray held = "notice: Order held; new processes join below\n";
    ASSERT_EQ(xdotool(overList), 0);
    ASSERT_TRUE(readerSaid(held)) << said.toStdString();
    ASSERT_TRUE(sample(QByteArray::number(other.pid()))) << app.log.toStdString();
    ASSERT_TRUE(sample(QByteArray::number(other.pid()))) << app.log.toStdString();
    ASSERT_EQ(xdotool(besideList), 0);
    ASSERT_EQ(xdotool(overList), 0);
    ASSERT_TRUE(readerSaid(held, 2)) << said.toStdString();
    // Everything the reader was told came before the second hold's words.
    EXPECT_EQ(said.count(held), 2) << said.toStdString();
    std::cout << said.toStdString() << std::flush;
}

namespace {

// The windows of process `pid` that show on the test's display, by id.
QStringList shownWindowsOf(qint64 pid)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"),
            {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(pid)});
    if (!p.waitForFinished(10000)) return {QStringLiteral("(xdotool did not end)")};
    QStringList ids = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ids.sort();
    return ids;
}

}  // namespace

// The Menu key, pressed for real on the X server (which also sends the toolkit a keyboard
// context-menu event at a point of the list), as a reader uses it. The selected process goes
// quiet (stopped; the samples list the other alone): it stays listed and selected, marked, and
// the Menu key's menu is its own, named, and throttles it alone. Once it has ended and left the
// list, the Menu key opens no menu (no window comes to show, no other process's priority moves)
// and the reader hears why, once per press.
TEST(AtSpiWalk, TheMenuKeyActsOnTheSelectedProcessOrOnNothing)
{
    if (!VirtualDisplay::current()) GTEST_SKIP() << "Xvfb could not start";
    AccessibilityBus a11y;
    if (!a11y.failure.isEmpty()) GTEST_SKIP() << "the accessibility bus cannot start here: " << a11y.failure.toStdString();
    WindowManager openbox;
    ReaderApp app;
    ASSERT_TRUE(app.start(QStringLiteral("reader-processes"),
                          R"(, "autoPilotEnabled": false, "autoThrottleEnabled": false, "autoCleanupEnabled": false,
                              "notificationsEnabled": false)"))
        << app.log.toStdString();
    ASSERT_TRUE(app.until("\n")) << app.log.toStdString();
    const QByteArray window = QRegularExpression(QStringLiteral("dashboard window (\\d+)"))
                                  .match(QString::fromUtf8(app.log))
                                  .captured(1)
                                  .toUtf8();
    ASSERT_FALSE(window.isEmpty()) << app.log.toStdString();

    QProcess reader;
    reader.setProcessChannelMode(QProcess::MergedChannels);
    reader.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(VELTRANMOOR_SOURCE_DIR "/tests/atspi_walk.py"), QStringLiteral("--notices")});
    const auto stop = qScopeGuard([&] {
        reader.closeWriteChannel();
        if (!reader.waitForFinished(10000)) reader.kill();
        reader.waitForFinished(5000);
    });
    QByteArray said;
    const auto readerSaid = [&](const QByteArray& line, int times = 1, qsizetype from = 0) {
        const QDeadlineTimer deadline(60000);
        while (said.mid(from).count(line) < times && !deadline.hasExpired() && reader.state() != QProcess::NotRunning) {
            reader.waitForReadyRead(100);
            said += reader.readAll();
        }
        said += reader.readAll();
        return said.mid(from).count(line) >= times;
    };
    ASSERT_TRUE(readerSaid("listening\n")) << said.toStdString();

    QTemporaryDir dir;
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), dir.filePath(QStringLiteral("chosensleeper"))));
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), dir.filePath(QStringLiteral("othersleeper"))));
    ChildProcess chosen({dir.filePath(QStringLiteral("chosensleeper")), QStringLiteral("600")});
    ChildProcess other({dir.filePath(QStringLiteral("othersleeper")), QStringLiteral("600")});
    ASSERT_TRUE(chosen.started() && other.started());
    // Rows enough to fill the list past its middle: the toolkit's keyboard context-menu event
    // for a list with nothing selected points there.
    std::vector<std::unique_ptr<ChildProcess>> crowd;
    QByteArray crowdPids;
    for (int i = 0; i < 28; ++i) {
        crowd.push_back(std::make_unique<ChildProcess>(QStringList{dir.filePath(QStringLiteral("othersleeper")), QStringLiteral("600")}));
        ASSERT_TRUE(crowd.back()->started());
        crowdPids += ' ' + QByteArray::number(crowd.back()->pid());
    }
    const QByteArray chosenPid = QByteArray::number(chosen.pid()), otherPid = QByteArray::number(other.pid());
    const auto sample = [&](const QByteArray& pids) {
        app.process.write("sample " + pids + crowdPids + "\n");
        return app.until("[Test] sample applied");
    };
    // The other process on top: the row at the list's first point.
    ASSERT_TRUE(sample(otherPid + ' ' + chosenPid)) << app.log.toStdString();
    ASSERT_TRUE(app.until("\n")) << app.log.toStdString();
    const QRegularExpressionMatch at = QRegularExpression(QStringLiteral("beside it (-?\\d+),(-?\\d+)"))
                                           .match(QString::fromUtf8(app.log).section(QStringLiteral("[Test] sample applied"), -1));
    ASSERT_TRUE(at.hasMatch()) << app.log.toStdString();
    ASSERT_EQ(xdotool({QStringLiteral("mousemove"), at.captured(1), at.captured(2)}), 0);
    ASSERT_EQ(xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::fromUtf8(window)}), 0);
    app.process.write("focus\n");
    ASSERT_TRUE(app.until("[Test] list focused")) << app.log.toStdString();
    ASSERT_TRUE(readerSaid("focus: othersleeper, pid " + otherPid + ",")) << said.toStdString();
    ASSERT_EQ(xdotool({QStringLiteral("key"), QStringLiteral("Down")}), 0);
    ASSERT_TRUE(readerSaid("focus: chosensleeper, pid " + chosenPid + ",")) << said.toStdString();

    // Gone quiet: the samples list the others alone. It stays, selected, marked, below them.
    ASSERT_EQ(::kill(chosen.pid(), SIGSTOP), 0);
    ASSERT_TRUE(sample(otherPid)) << app.log.toStdString();
    ASSERT_TRUE(readerSaid("renamed: chosensleeper, pid " + chosenPid + ", CPU 80 percent, memory ")) << said.toStdString();
    {
        const qsizetype renamedAt = said.lastIndexOf("renamed: chosensleeper");
        const QByteArray line = said.mid(renamedAt, said.indexOf('\n', renamedAt) - renamedAt);
        EXPECT_TRUE(line.endsWith(", status Selected")) << line.toStdString();
    }
    EXPECT_FALSE(said.contains("no longer listed")) << said.toStdString();
    const QStringList windowsBefore = shownWindowsOf(app.process.processId());

    // Its menu, named, by the Menu key; Throttle chosen by keys slows it alone.
    ASSERT_EQ(xdotool({QStringLiteral("key"), QStringLiteral("Menu")}), 0);
    ASSERT_TRUE(readerSaid("menu: chosensleeper (pid " + chosenPid + ")\n")) << said.toStdString();
    EXPECT_FALSE(said.contains("menu: othersleeper")) << said.toStdString();
    // Opened by a key, the menu opens on its first action, and the reader hears it.
    ASSERT_TRUE(readerSaid("focus: Throttle process\n")) << said.toStdString();
    ASSERT_EQ(xdotool({QStringLiteral("key"), QStringLiteral("Return")}), 0);
    ASSERT_TRUE(readerSaid("notice: Throttled chosensleeper (pid " + chosenPid + ").\n")) << said.toStdString();
    EXPECT_EQ(ChildProcess::niceOf(chosen.pid()), 19);
    EXPECT_EQ(ChildProcess::niceOf(other.pid()), ChildProcess::startingNice());
    for (const auto& child : crowd)
        EXPECT_EQ(ChildProcess::niceOf(child->pid()), ChildProcess::startingNice()) << "pid " << child->pid() << " was throttled";

    // Ended: the next sample lists the others alone, and nothing is selected.
    ::kill(chosen.pid(), SIGKILL);
    ASSERT_TRUE(chosen.waitForExit(std::chrono::seconds(10)));
    ASSERT_TRUE(sample(otherPid)) << app.log.toStdString();
    const QByteArray gone = "notice: chosensleeper (pid " + chosenPid + ") is no longer listed; nothing is selected.\n";
    ASSERT_TRUE(readerSaid(gone)) << said.toStdString();
    const qsizetype afterGone = said.size();
    ASSERT_EQ(xdotool({QStringLiteral("key"), QStringLiteral("Menu")}), 0);
    ASSERT_TRUE(readerSaid(gone, 1, afterGone)) << said.toStdString();
    // Past the key: a sample answered after it, then the windows that show.
    ASSERT_TRUE(sample(otherPid)) << app.log.toStdString();
    EXPECT_EQ(shownWindowsOf(app.process.processId()), windowsBefore) << "a window came to show";
    ASSERT_EQ(xdotool({QStringLiteral("key"), QStringLiteral("Menu")}), 0);
    ASSERT_TRUE(readerSaid(gone, 2, afterGone)) << said.toStdString();
    ASSERT_TRUE(sample(otherPid)) << app.log.toStdString();
    said += reader.readAll();
    EXPECT_EQ(said.mid(afterGone).count(gone), 2) << "not once per press: " << said.toStdString();
    EXPECT_FALSE(said.mid(afterGone).contains("menu: ")) << said.toStdString();
    EXPECT_EQ(shownWindowsOf(app.process.processId()), windowsBefore) << "a window came to show";
    EXPECT_EQ(ChildProcess::niceOf(other.pid()), ChildProcess::startingNice());
    EXPECT_EQ(::kill(other.pid(), 0), 0);
    for (const auto& child : crowd)
        EXPECT_EQ(ChildProcess::niceOf(child->pid()), ChildProcess::startingNice()) << "pid " << child->pid() << " was throttled";
    std::cout << said.toStdString() << std::flush;
}
