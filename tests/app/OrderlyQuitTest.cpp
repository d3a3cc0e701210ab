// Starts the real application in one state after another and ends it with SIGTERM, as a logout
// does: whatever it is doing, it is gone within 5 s with status 0, it said it shut down, a
// process it had stopped runs again, and no file it was writing is left torn.
#include "LaunchProbe.h"
#include "guards/WorkSnapshotter.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "support/AppLaunch.h"
#include "support/OwnDevice.h"
#include "support/ProcessState.h"

#include <array>
#include <csignal>
#include <cstring>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

constexpr int kQuitWithinMs = 5000;

QByteArray digest(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&f);
    return hash.result().toHex();
}

// One run of the application with a private home, a soft open-file limit below the hard one, and
// the probe on the PATH as the alarm and volume tools.
class AppRun {
public:
    AppRun()
    {
        m_bin = m_home.path() + QStringLiteral("/bin");
        m_probes = m_home.path() + QStringLiteral("/probes");
        QDir().mkpath(m_bin);
        QDir().mkpath(m_probes);
        for (const char* name : {"paplay", "pactl"})
            QFile::link(QStringLiteral(VELTRANMOOR_LAUNCH_PROBE), m_bin + QLatin1Char('/') + QLatin1String(name));

        QProcessEnvironment env = privateAppEnvironment(m_home.path(), AppScreen::offscreen);
        env.insert("PATH", m_bin + ":" + env.value("PATH"));
        env.insert("VM_PROBE_DIR", m_probes);
        pinUsRegion(env);
        m_env = env;

        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        m_startLimit = std::min<rlim_t>(limit.rlim_max / 2, 1024);
    }

    QString home() const { return m_home.path(); }
    QString probes() const { return m_probes; }
    QString bin() const { return m_bin; }
    const QProcessEnvironment& environment() const { return m_env; }
    uint64_t startLimit() const { return m_startLimit; }
    QProcess& process() { return m_app; }
    const QByteArray& output() const { return m_output; }

    void setState(const QString& state) { m_env.insert("VELTRANMOOR_TEST_STATE", state); }
    // Without a display or platform: the application runs headless (no window at all).
    void headless() { m_env.remove("QT_QPA_PLATFORM"); }

    bool start()
    {
        const rlim_t soft = m_startLimit;
        m_app.setChildProcessModifier([soft] {
            rlimit limit{};
            getrlimit(RLIMIT_NOFILE, &limit);
            limit.rlim_cur = soft;
            setrlimit(RLIMIT_NOFILE, &limit);
        });
        return startApp(m_app, m_env, {}, 10000);
    }

    void collect() { m_output += m_app.readAll(); }

    bool waitFor(const QByteArray& text, int ms = 60000) { return readAppUntil(m_app, m_output, text, ms); }

    // Sends the signal and waits for the end; the time it took, or -1 when it did not end in time.
    qint64 signalAndWait(int signal, int ms = kQuitWithinMs)
    {
        QElapsedTimer timer;
        timer.start();
        ::kill(m_app.processId(), signal);
        const bool ended = m_app.waitForFinished(ms);
        m_output += m_app.readAll();
        return ended ? timer.elapsed() : -1;
    }

    ~AppRun()
    {
        if (m_app.state() != QProcess::NotRunning) {
            m_app.kill();
            m_app.waitForFinished(5000);
        }
    }

private:
    QTemporaryDir m_home;
    QString m_bin;
    QString m_probes;
    QProcessEnvironment m_env;
    rlim_t m_startLimit = 0;
    QProcess m_app;
    QByteArray m_output;
};

struct QuitCase {
    const char* name;
    // Sets up the home and the state before the start; empty: idle and headless.
    std::function<void(AppRun&)> prepare;
    // The line that says the state is reached.
    QByteArray ready;
    // Checked after the application ended.
    std::function<void(AppRun&)> check;
    // Waits this long in the state before the signal.
    int settleMs = 300;
};

// A stand-in cloud sync client of this user: a copy of sleep under a sync client's name. The
// pause stops every client of the user, so only one case of this file runs one.
struct SyncClient {
    QProcess process;
};
std::unique_ptr<SyncClient> g_client;

const QList<QuitCase>& quitCases()
{
    static const QList<QuitCase> cases{
        {"idle", [](AppRun& run) { run.headless(); }, "[SnoozeGuard] AppDelegate hook fired", {}},
        {"dashboard", [](AppRun& run) { run.setState("dashboard"); }, "[Test] state ready: dashboard", {}},
        {"alert", [](AppRun& run) { run.setState("alert"); }, "[Test] state ready: alert",
         [](AppRun& run) {
             // The alarm and the volume reading ran with what the application was started with.
             const QList<launch_probe::Probe> probes = launch_probe::takeAll(run.probes());
             EXPECT_FALSE(probes.isEmpty()) << "the alert started neither the alarm nor the volume tool";
             QStringList start = run.environment().toStringList();
             std::sort(start.begin(), start.end());
             for (const launch_probe::Probe& probe : probes) {
                 SCOPED_TRACE(probe.name.toStdString());
                 EXPECT_EQ(probe.limit, run.startLimit());
                 QStringList expected = start;
                 if (probe.name == QLatin1String("pactl")) {
                     expected << QStringLiteral("LC_ALL=C");
                     std::sort(expected.begin(), expected.end());
                 }
                 EXPECT_EQ(probe.environment, expected);
             }
         }},
        {"blackout", [](AppRun& run) { run.setState("blackout"); }, "[Test] state ready: blackout", {}},
        {"paused sync client",
         [](AppRun& run) {
             const QString client = run.bin() + QStringLiteral("/syncthing");
             ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), client));
             QFile::setPermissions(client, QFile::ReadOwner | QFile::ExeOwner);
             g_client = std::make_unique<SyncClient>();
             g_client->process.start(client, {QStringLiteral("600")});
             ASSERT_TRUE(g_client->process.waitForStarted(5000));
             run.setState("pause-sync");
         },
         "[Test] state ready: pause-sync",
         [](AppRun& run) {
             ASSERT_TRUE(g_client);
             EXPECT_EQ(g_client->process.state(), QProcess::Running);
             const QString state = processState(g_client->process.processId());
             EXPECT_NE(state, QStringLiteral("T")) << "the client stopped by the application is still stopped";
             EXPECT_NE(state, QStringLiteral("gone"));
             EXPECT_FALSE(QFile::exists(run.home() + QStringLiteral("/.local/state/Veltranmoor/stopped-processes.json")))
                 << "the record outlived the resume";
             g_client->process.kill();
             g_client->process.waitForFinished(5000);
             g_client.reset();
         }},
        {"cleanup",
         [](AppRun& run) {
             // Thirty thousand small files take the cleanup seconds to move into the Trash.
             const QString pip = run.home() + QStringLiteral("/.cache/pip");
             QDir().mkpath(pip);
             for (int d = 0; d < 30; ++d) {
                 const QString sub = pip + QStringLiteral("/d%1").arg(d);
                 QDir().mkpath(sub);
             }
             for (int i = 0; i < 30000; ++i) {
                 QFile f(pip + QStringLiteral("/f%1").arg(i));
                 ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                 f.write("x");
             }
             run.setState("cleanup");
         },
         "[Test] state ready: cleanup",
         [](AppRun& run) {
             const QString pip = run.home() + QStringLiteral("/.cache/pip");
             const QString trash = run.home() + QStringLiteral("/.local/share/Trash");
             const qint64 left = QDir(pip).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size();
             const qint64 moved = QDir(trash + "/files").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size();
             const qint64 records = QDir(trash + "/info").entryList({QStringLiteral("*.trashinfo")}, QDir::Files | QDir::Hidden).size();
             EXPECT_GT(left, 0) << "the cleanup ran to its end before the application left";
             EXPECT_EQ(left + moved, 30030) << "no item is lost";
             EXPECT_EQ(records, moved) << "each item in the Trash has its record, and no record is left without one";
         },
         500},
        {"restore",
         [](AppRun& run) {
             // A revision of a file in Documents, in the store as a capture leaves it, large enough
             // that its copy is under way when the signal comes (and within the store's budget, so
             // the start-up sweep keeps it).
             const QString target = run.home() + QStringLiteral("/Documents/restore-target");
             const QString bucket = run.home() + QStringLiteral("/.local/share/Veltranmoor/Snapshots/") +
                                    WorkSnapshotter::bucketName(target);
             ASSERT_TRUE(QDir().mkpath(bucket));
             ASSERT_TRUE(QDir().mkpath(QFileInfo(target).absolutePath()));
             QFile manifest(bucket + QStringLiteral("/manifest.txt"));
             ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
             manifest.write(target.toUtf8() + '\n');
             manifest.close();
             QFile source(bucket + QStringLiteral("/2026-01-01T00:00:00.000Z"));
             ASSERT_TRUE(source.open(QIODevice::WriteOnly));
             QByteArray block(1 << 20, 'r');
             for (int i = 0; i < 400; ++i) {
                 block[0] = char(i);
                 ASSERT_EQ(source.write(block), block.size());
             }
             ASSERT_TRUE(source.flush());
             ASSERT_TRUE(source.setFileTime(QDateTime::currentDateTimeUtc().addDays(-1), QFileDevice::FileModificationTime));
             source.close();
             QFile current(target);
             ASSERT_TRUE(current.open(QIODevice::WriteOnly));
             current.write("the work before the restore\n");
             run.setState("restore");
         },
         "[WorkGuard] restoring snapshot 2026-01-01T00:00:00.000Z -> ",
         [](AppRun& run) {
             const QString documents = run.home() + QStringLiteral("/Documents");
             const QString bucket = run.home() + QStringLiteral("/.local/share/Veltranmoor/Snapshots/") +
                                    WorkSnapshotter::bucketName(documents + QStringLiteral("/restore-target"));
             const QByteArray before = QCryptographicHash::hash("the work before the restore\n", QCryptographicHash::Sha256).toHex();
             const QByteArray now = digest(documents + QStringLiteral("/restore-target"));
             EXPECT_TRUE(now == before || now == digest(bucket + QStringLiteral("/2026-01-01T00:00:00.000Z")))
                 << "the file is the old one or the whole revision, never part of it";
             if (now != before) {
                 // Replaced: what stood there is a revision of its own.
                 bool kept = false;
                 for (const QString& name : QDir(bucket).entryList(QDir::Files)) kept = kept || digest(bucket + '/' + name) == before;
                 EXPECT_TRUE(kept) << "the replaced content is gone";
             }
             const QStringList strays =
                 QDir(documents).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
             EXPECT_EQ(strays, QStringList{QStringLiteral("restore-target")}) << strays.join(' ').toStdString();
         },
         0},
        {"restore past special files at the marks",
         [](AppRun& run) {
             // Two revisions of Documents/restore-target: the oldest is restored, the newest holds
             // what stands at the path now, and a FIFO stands where the newest's kept mark and the
             // bucket's save mark go. (Once the restore's thread waited in open() there for good,
             // and the SIGTERM after it never ended the application.)
             const QString target = run.home() + QStringLiteral("/Documents/restore-target");
             const QString bucket = run.home() + QStringLiteral("/.local/share/Veltranmoor/Snapshots/") +
                                    WorkSnapshotter::bucketName(target);
             ASSERT_TRUE(QDir().mkpath(bucket));
             ASSERT_TRUE(QDir().mkpath(QFileInfo(target).absolutePath()));
             const auto put = [](const QString& path, const QByteArray& content, int daysAgo) {
                 QFile f(path);
                 ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                 ASSERT_EQ(f.write(content), content.size());
                 // Written out before the time is set, or the close's write would stamp it now.
                 ASSERT_TRUE(f.flush());
                 if (daysAgo) ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTimeUtc().addDays(-daysAgo), QFileDevice::FileModificationTime));
             };
             put(bucket + QStringLiteral("/manifest.txt"), target.toUtf8() + '\n', 0);
             put(bucket + QStringLiteral("/2026-01-01T00:00:00.000Z"), "the revision\n", 2);
             put(bucket + QStringLiteral("/2026-01-02T00:00:00.000Z"), "the work before the restore\n", 1);
             for (const char* mark : {"/.kept-2026-01-02T00:00:00.000Z", "/.single"})
                 ASSERT_EQ(::mkfifo(QFile::encodeName(bucket + QLatin1String(mark)).constData(), 0600), 0);
             put(target, "the work before the restore\n", 0);
             run.setState("restore");
         },
         "[Test] restore ended: ",
         [](AppRun& run) {
             const QString target = run.home() + QStringLiteral("/Documents/restore-target");
             EXPECT_TRUE(run.output().contains("[Test] restore ended: restored")) << run.output().toStdString();
             QFile restored(target);
             ASSERT_TRUE(restored.open(QIODevice::ReadOnly));
             EXPECT_EQ(restored.readAll(), "the revision\n") << run.output().toStdString();
             EXPECT_EQ(run.output().count("[WorkGuard] ignored the mark "), 1) << run.output().toStdString();
         }},
    };
    return cases;
}

class OrderlyQuit : public ::testing::TestWithParam<int> {};

}  // namespace

// SIGTERM in each state: the application is gone within 5 s, with status 0, after its shutdown.
TEST_P(OrderlyQuit, SigtermEndsTheApplicationInOrderWithinFiveSeconds)
{
    const QuitCase& c = quitCases()[GetParam()];
    SCOPED_TRACE(c.name);
    AppRun run;
    c.prepare(run);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.waitFor(c.ready)) << run.output().toStdString();
    if (c.name == QLatin1String("paused sync client")) {
        ASSERT_TRUE(run.output().contains("[Test] state ready: pause-sync (paused)")) << run.output().toStdString();
        // A stop takes effect when the client next runs, which on a busy machine may be a while.
        QDeadlineTimer stopped(5000);
        while (processState(g_client->process.processId()) != QLatin1String("T") && !stopped.hasExpired()) QTest::qWait(10);
        ASSERT_EQ(processState(g_client->process.processId()), QStringLiteral("T")) << "the application did not stop the client";
        QFile record(run.home() + QStringLiteral("/.local/state/Veltranmoor/stopped-processes.json"));
        EXPECT_TRUE(record.open(QIODevice::ReadOnly) &&
                    record.readAll().contains(QStringLiteral("\"pid\":%1,").arg(g_client->process.processId()).toUtf8()))
            << "the stop is not in the state folder's record";
    }
    QTest::qWait(c.settleMs);

    const qint64 took = run.signalAndWait(SIGTERM);
    EXPECT_GE(took, 0) << "still running " << kQuitWithinMs << " ms after SIGTERM\n" << run.output().toStdString();
    if (took < 0) {
        // Wait for the real end, so the checks below see what it left.
        run.process().waitForFinished(60000);
    }
    EXPECT_EQ(run.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.process().exitCode(), 0) << run.output().toStdString();
    EXPECT_TRUE(run.output().contains("[Veltranmoor] Shutting down")) << run.output().toStdString();
    EXPECT_EQ(run.output().count("[Veltranmoor] Shutting down"), 1);
    if (c.check) c.check(run);
}

INSTANTIATE_TEST_SUITE_P(States, OrderlyQuit, ::testing::Range(0, int(quitCases().size())),
                         [](const ::testing::TestParamInfo<int>& info) {
                             QString name = QString::fromLatin1(quitCases()[info.param].name);
                             name.replace(QLatin1Char(' '), QLatin1Char('_'));
                             return name.toStdString();
                         });

// A second signal while the first shutdown runs neither starts another nor cuts it short; the
// handler stays in place, so no signal ends the process without its shutdown.
TEST(OrderlyQuitSignals, SignalsDuringTheShutdownChangeNothing)
{
    // Under the alert, where a quit once was refused and the signals then switched off.
    AppRun run;
    run.setState("alert");
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.waitFor("[Test] state ready: alert")) << run.output().toStdString();

    // One signal, then more every few milliseconds until the process is gone: many land while
    // the shutdown runs.
    const qint64 pid = run.process().processId();
    ::kill(pid, SIGTERM);
    QDeadlineTimer deadline(kQuitWithinMs);
    int sent = 0;
    while (!run.process().waitForFinished(2) && !deadline.hasExpired())
        ::kill(pid, std::array{SIGTERM, SIGINT, SIGHUP, SIGQUIT}[sent++ % 4]);
    ASSERT_EQ(run.process().state(), QProcess::NotRunning) << run.output().toStdString();
    run.collect();
    EXPECT_EQ(run.process().exitStatus(), QProcess::NormalExit) << "a signal ended the process unhandled";
    EXPECT_EQ(run.process().exitCode(), 0);
    EXPECT_EQ(run.output().count("[Veltranmoor] Shutting down"), 1) << run.output().toStdString();
    EXPECT_EQ(run.output().count("[Veltranmoor] Quitting: "), 1) << run.output().toStdString();
}

// A SIGTERM that comes while the main thread is held (longer than the 4 s deadline) still ends
// the process within the deadline counted from the signal's arrival, not from the moment the
// main thread gets to it.
TEST(OrderlyQuitSignals, TheDeadlineCountsFromTheSignalsArrival)
{
    AppRun run;
    run.headless();
    run.setState("busy");
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.waitFor("[Test] state ready: busy")) << run.output().toStdString();

    const qint64 took = run.signalAndWait(SIGTERM, 30000);
    ASSERT_GE(took, 0) << run.output().toStdString();
    EXPECT_LT(took, 4000 + 1500) << "ended " << took << " ms after the signal\n" << run.output().toStdString();
    EXPECT_EQ(run.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.process().exitCode(), 0) << run.output().toStdString();
    EXPECT_TRUE(run.output().contains("did not end within 4000 ms")) << run.output().toStdString();
}

// Something other than a settings file under settings.json: the application starts all the
// same, says why on the console, and a SIGTERM still ends it in order. (Once a FIFO there hung
// the start in open() and a link to an endless device took gigabytes of memory; in both, SIGTERM
// did nothing.) The device is a node of the test's own that reads as endless zero bytes.
namespace {

struct SpecialSettings {
    const char* name;
    std::function<bool(const QString& path)> make;
    QByteArray why;
};

const QList<SpecialSettings>& specialSettings()
{
    static const QList<SpecialSettings> cases{
        {"fifo", [](const QString& p) { return ::mkfifo(QFile::encodeName(p).constData(), 0600) == 0; },
         "not a regular file"},
        {"link to a zero device",
         [](const QString& p) { return linkToOwnZeroDevice(QFileInfo(p).absolutePath() + QStringLiteral("/zero-device"), p); },
         "not a regular file"},
        {"50 MiB",
         [](const QString& p) {
             QFile f(p);
             if (!f.open(QIODevice::WriteOnly)) return false;
             const QByteArray block(1 << 20, ' ');
             for (int i = 0; i < 50; ++i)
                 if (f.write(block) != block.size()) return false;
             return true;
         },
         "larger than 4194304 bytes"},
        {"folder", [](const QString& p) { return QDir().mkpath(p); }, "not a regular file"},
    };
    return cases;
}

}  // namespace

class SettingsFileQuit : public ::testing::TestWithParam<int> {};

TEST_P(SettingsFileQuit, StartsSaysWhyAndEndsOnSigterm)
{
    const SpecialSettings& c = specialSettings()[GetParam()];
    AppRun run;
    run.headless();
    const QString folder = run.home() + QStringLiteral("/.config/Veltranmoor");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(c.make(folder + QStringLiteral("/settings.json")));
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.waitFor("[SnoozeGuard] AppDelegate hook fired")) << run.output().toStdString();
    EXPECT_TRUE(run.output().contains("[Veltranmoor] Settings file refused (" + c.why + ")")) << run.output().toStdString();

    const qint64 took = run.signalAndWait(SIGTERM);
    EXPECT_GE(took, 0) << "still running " << kQuitWithinMs << " ms after SIGTERM\n" << run.output().toStdString();
    EXPECT_EQ(run.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.process().exitCode(), 0) << run.output().toStdString();
    EXPECT_EQ(run.output().count("[Veltranmoor] Shutting down"), 1) << run.output().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Kinds, SettingsFileQuit, ::testing::Range(0, int(specialSettings().size())),
                         [](const ::testing::TestParamInfo<int>& info) {
                             QString name = QString::fromLatin1(specialSettings()[info.param].name);
                             name.replace(QLatin1Char(' '), QLatin1Char('_'));
                             return name.toStdString();
                         });

// The desktop's files we read (user-dirs.dirs, our autostart entry) and the log we append to
// (ai-shield.log) as a FIFO or a link to an endless device: the application starts, names the
// file on the console, and SIGTERM still ends it in order. (Once the open of a FIFO there held the
// start or the shield's thread for good, and an endless device was read until memory ran out.)
// The device is a node of the test's own, outside the folders the application reads, so nothing
// the application does through the link can reach the machine's own devices.
namespace {

struct HostileDesktopFile {
    const char* name;
    QString relative;  // below the private home
    QByteArray said;   // the console line's beginning; the path follows it
};

const QList<HostileDesktopFile>& hostileDesktopFiles()
{
    static const QList<HostileDesktopFile> files{
        {"user_dirs", QStringLiteral(".config/user-dirs.dirs"), "[Veltranmoor] Ignoring "},
        {"autostart_entry", QStringLiteral(".config/autostart/veltranmoor.desktop"), "[Veltranmoor] Ignoring "},
        {"shield_log", QStringLiteral(".local/share/Veltranmoor/ai-shield.log"), "[Veltranmoor] Not writing to "},
    };
    return files;
}

}  // namespace

class DesktopFileQuit : public ::testing::TestWithParam<std::tuple<int, bool>> {};

TEST_P(DesktopFileQuit, StartsNamesTheFileAndEndsOnSigterm)
{
    const HostileDesktopFile& c = hostileDesktopFiles()[std::get<0>(GetParam())];
    const bool fifo = std::get<1>(GetParam());
    AppRun run;
    run.headless();
    const QString path = run.home() + QLatin1Char('/') + c.relative;
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    if (fifo)
        ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else
        ASSERT_TRUE(linkToOwnZeroDevice(run.home() + QStringLiteral("/zero-device"), path)) << std::strerror(errno);
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.waitFor("[SnoozeGuard] AppDelegate hook fired")) << run.output().toStdString();
    // Said once, however many parts read the file.
    ASSERT_TRUE(run.waitFor(c.said + QFile::encodeName(path), 30000)) << run.output().toStdString();

    const qint64 took = run.signalAndWait(SIGTERM);
    EXPECT_GE(took, 0) << "still running " << kQuitWithinMs << " ms after SIGTERM\n" << run.output().toStdString();
    EXPECT_EQ(run.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.process().exitCode(), 0) << run.output().toStdString();
    EXPECT_EQ(run.output().count("[Veltranmoor] Shutting down"), 1) << run.output().toStdString();
    EXPECT_EQ(run.output().count(c.said + QFile::encodeName(path)), 1) << run.output().toStdString();
    // Taking our autostart entry's name away (the setting is off) is fine; writing a file in its
    // place or through it is not.
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0) {
        EXPECT_TRUE(fifo ? S_ISFIFO(st.st_mode) : S_ISLNK(st.st_mode)) << "what stood under the name was replaced";
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, DesktopFileQuit,
                         ::testing::Combine(::testing::Range(0, int(hostileDesktopFiles().size())), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<int, bool>>& info) {
                             return std::string(hostileDesktopFiles()[std::get<0>(info.param)].name) +
                                    (std::get<1>(info.param) ? "_fifo" : "_link_to_a_zero_device");
                         });
