#include "core/AppSettings.h"
#include "core/UserDefaults.h"
#include "monitoring/IncidentLedger.h"
#include "monitoring/Notifier.h"
#include "optimisation/AIWorkloadMode.h"
#include "optimisation/CloudSyncPause.h"
#include "platform/linux/LinuxProcessControl.h"
#include "support/ChildProcess.h"
#include "support/FakeMonitorState.h"
#include "support/HostileText.h"
#include "support/ManualScheduler.h"
#include "monitoring/MonitorFakes.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

struct Notices final : Notifier {
    QStringList posted;  // "title: body"
    void notifyProcessThrottled(const QString&, double) override {}
    void notifyEmergencyCleanup(const EmergencyOutcome&, std::optional<uint64_t>) override {}
    void notifyLowDisk(uint64_t, std::optional<uint64_t>) override {}
    void notifyLowRootDisk(uint64_t) override {}
    void notifyHealthWarning(int64_t) override {}
    void notify(const QString& title, const QString& body) override { posted << title + QStringLiteral(": ") + body; }
    void notifyCleanupComplete(const QString&) override {}
};

struct Incidents final : IncidentLedger {
    QStringList names;
    void recordIncident(const QString& name) override { names << name; }
    QList<QPair<QString, int>> sortedIncidents() const override { return {}; }
};

struct CloudPauses final : CloudSyncPause {
    QList<double> seconds;
    void pause(double s) override { seconds << s; }
};

ProcessInfoItem process(int32_t pid, const QString& name, bool isProtected = false)
{
    ProcessInfoItem p;
    p.pid = pid;
    // As the sampler sees it, so a real child can be reached.
    if (const auto identity = LinuxProcessControl::identityOf(pid)) p.startTime = identity->startTime;
    p.name = name;
    p.isProtected = isProtected;
    return p;
}

struct WorkloadRig {
    UserDefaults defaults{UserDefaults::defaultPath()};
    ManualClock clock;
    AppSettings settings{defaults, clock};
    ManualScheduler scheduler{clock};
    FakeMonitorState monitor;
    Incidents incidents;
    LinuxProcessControl control;
    Notices notices;
    CloudPauses cloud;
    int reliefs = 0;
    AIWorkloadMode mode{AIWorkloadMode::Collaborators{
        .settings = settings,
        .monitor = monitor,
        .incidents = incidents,
        .processes = control,
        .notifier = notices,
        .cloud = cloud,
        .relieveMemory = [this] { ++reliefs; },
        .clock = clock,
        .scheduler = scheduler,
    }};

    // The records and incidents land on the main queue after the evaluation.
    QStringList records()
    {
        QCoreApplication::sendPostedEvents();
        QStringList out;
        for (auto it = monitor.actions.crbegin(); it != monitor.actions.crend(); ++it) {
            out << ActionRecord::rawValue(it->action) + QStringLiteral(" | ") + it->target + QStringLiteral(" | ") +
                       it->detail;
        }
        monitor.actions.clear();
        return out;
    }
};

}  // namespace

TEST(AIWorkloadMode, DetectsTheHeaviestAIToolByLowerCasedFragment)
{
    WorkloadRig rig;
    const struct {
        QStringList names;
        std::optional<QString> expected;
    } rows[] = {
        {{"bash", "Cursor Helper (Renderer)"}, QStringLiteral("Cursor Helper (Renderer)")},
        {{"Claude"}, QStringLiteral("Claude")},
        {{"LM Studio"}, QStringLiteral("LM Studio")},
        {{"Code Helper (Plugin)"}, QStringLiteral("Code Helper (Plugin)")},
        // The heavier process wins, whatever the order of the fragments.
        {{"whisper-server", "cursor"}, QStringLiteral("whisper-server")},
        {{"code", "helper", "bash"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.names.join(QLatin1Char(',')).toStdString());
        rig.monitor.processes.clear();
        for (const QString& name : r.names) rig.monitor.processes << process(100, name);
        EXPECT_EQ(rig.mode.detectAITool(), r.expected);
    }
}

TEST(AIWorkloadMode, ActivationLowersRealCompetitorsRelievesMemoryPausesSyncAndTellsTheUser)
{
    WorkloadRig rig;
    ChildProcess spotify({QStringLiteral("/bin/sleep"), QStringLiteral("60")});
    ChildProcess slack({QStringLiteral("/bin/sleep"), QStringLiteral("60")});
    ASSERT_TRUE(spotify.started() && slack.started());
    const int slackNiceBefore = ChildProcess::niceOf(slack.pid()).value_or(-100);
    rig.settings.setAiWorkloadModePauseDurationMin(25);
    // pid 1 is never reniced: its change fails for real.
    rig.monitor.processes = {process(slack.pid(), "Slack Helper", true), process(9, "ollama"),
                             process(spotify.pid(), "Spotify"), process(1, "Mail")};
    QSignalSpy activeChanged(&rig.mode, &AIWorkloadMode::isActiveChanged);

    rig.mode.start();
    EXPECT_TRUE(rig.mode.isActive());
    EXPECT_EQ(activeChanged.count(), 1);
    EXPECT_EQ(rig.mode.detectedAITool(), QStringLiteral("ollama"));
    EXPECT_EQ(rig.mode.lastActivation(), rig.clock.now());
    EXPECT_EQ(ChildProcess::niceOf(spotify.pid()), 19);
    EXPECT_EQ(ChildProcess::niceOf(slack.pid()), slackNiceBefore) << "a protected competitor is left alone";
    EXPECT_EQ(rig.mode.competitorsThrottledThisSession(), QStringList{"Spotify"});
    EXPECT_EQ(rig.reliefs, 1);
    EXPECT_EQ(rig.cloud.seconds, QList<double>{1500.0});
    EXPECT_EQ(rig.notices.posted,
              QStringList{"AI Workload Mode active: Detected ollama. Throttled 1 competitor app, freed inactive "
                          "memory, paused cloud sync."});
    EXPECT_TRUE(rig.incidents.names.isEmpty()) << "counted on the main queue, after the evaluation";
    const QStringList records = rig.records();
    ASSERT_EQ(records.size(), 3);
    EXPECT_EQ(records[0], QStringLiteral("Process Throttled | Spotify | AI Workload Mode (ollama)"));
    EXPECT_TRUE(records[1].startsWith(QStringLiteral("Process Throttled | Mail | AI Workload Mode (ollama) \u2014 failed: ")))
        << qPrintable(records[1]);
    EXPECT_EQ(records[2], QStringLiteral("System Check | ollama | AI Workload Mode active \u2014 throttled 1, cloud sync paused 25m"));
    EXPECT_EQ(rig.incidents.names, QStringList{"Spotify"}) << "a failed change counts no incident";

    // The same tool at the next evaluations: nothing more happens.
    rig.scheduler.advance(30s);
    rig.scheduler.advance(30s);
    EXPECT_EQ(rig.reliefs, 1);
    EXPECT_TRUE(rig.records().isEmpty());

    // The tool falls out of the heaviest processes.
    rig.monitor.processes = {process(spotify.pid(), "Spotify")};
    rig.scheduler.advance(30s);
    EXPECT_FALSE(rig.mode.isActive());
    EXPECT_EQ(activeChanged.count(), 2);
    EXPECT_EQ(rig.mode.detectedAITool(), std::nullopt);
    EXPECT_EQ(rig.mode.lastDeactivation(), rig.clock.now());
    EXPECT_EQ(rig.mode.competitorsThrottledThisSession(), QStringList{"Spotify"}) << "kept after the end";
    EXPECT_EQ(rig.records(), QStringList{"System Check | ollama | AI Workload Mode ended \u2014 AI tool no longer running"});
}

TEST(AIWorkloadMode, PauseLengthNoticeSwitchAndToolChanges)
{
    WorkloadRig rig;
    rig.settings.setAiWorkloadModePauseDurationMin(0);
    rig.settings.setNotificationsEnabled(false);
    rig.monitor.processes = {process(50, "claude")};
    rig.mode.start();
    rig.mode.start();  // a second start neither adds a timer nor evaluates
    EXPECT_EQ(rig.scheduler.pendingCount(), 1);
    EXPECT_EQ(rig.reliefs, 1);
    EXPECT_EQ(rig.cloud.seconds, QList<double>{60.0});
    EXPECT_TRUE(rig.notices.posted.isEmpty());
    EXPECT_EQ(rig.records(), QStringList{"System Check | claude | AI Workload Mode active \u2014 throttled 0, cloud sync paused 1m"});

    // Switched off while active: ends at the next evaluation, then stays off.
    rig.settings.setAiWorkloadModeEnabled(false);
    rig.scheduler.advance(30s);
    EXPECT_FALSE(rig.mode.isActive());
    EXPECT_EQ(rig.records(), QStringList{"System Check | claude | AI Workload Mode ended \u2014 Setting disabled"});
    rig.scheduler.advance(30s);
    EXPECT_TRUE(rig.records().isEmpty());

    // On again, with notices: a new activation; a count of 0 says "apps".
    rig.settings.setAiWorkloadModePauseDurationMin(-3);
    rig.settings.setNotificationsEnabled(true);
    rig.settings.setAiWorkloadModeEnabled(true);
    rig.scheduler.advance(30s);
    EXPECT_EQ(rig.cloud.seconds, (QList<double>{60.0, 60.0}));
    EXPECT_EQ(rig.notices.posted,
              QStringList{"AI Workload Mode active: Detected claude. Throttled 0 competitor apps, freed inactive "
                          "memory, paused cloud sync."});
    EXPECT_EQ(rig.reliefs, 2);
}

// Two AI tools taking turns as the heaviest for three minutes: one activation, one record, one
// notice, one pause; the mode names whichever leads. (Once each turn was a new activation, and
// History filled with them.)
TEST(AIWorkloadMode, ToolsTakingTurnsAtTheTopMakeOneActivation)
{
    WorkloadRig rig;
    QSignalSpy changed(&rig.mode, &AIWorkloadMode::changed);
    QSignalSpy activeChanged(&rig.mode, &AIWorkloadMode::isActiveChanged);
    const QList<ProcessInfoItem> claudeFirst = {process(50, "claude"), process(51, "ollama")};
    const QList<ProcessInfoItem> ollamaFirst = {process(51, "ollama"), process(50, "claude")};
    rig.monitor.processes = claudeFirst;
    rig.mode.start();
    const QDateTime activated = rig.clock.now();
    for (int turn = 1; turn <= 6; ++turn) {
        rig.monitor.processes = turn % 2 ? ollamaFirst : claudeFirst;
        rig.scheduler.advance(30s);
        EXPECT_EQ(rig.mode.detectedAITool(), rig.monitor.processes.first().name) << turn;
    }
    EXPECT_TRUE(rig.mode.isActive());
    EXPECT_EQ(activeChanged.count(), 1);
    EXPECT_EQ(changed.count(), 7) << "the name that changed is told";
    EXPECT_EQ(rig.mode.lastActivation(), activated);
    EXPECT_EQ(rig.records(), QStringList{"System Check | claude | AI Workload Mode active \u2014 throttled 0, cloud sync paused 10m"});
    EXPECT_EQ(rig.notices.posted.size(), 1);
    EXPECT_EQ(rig.cloud.seconds.size(), 1);
    EXPECT_EQ(rig.reliefs, 1);

    // The end names the tool that led last.
    rig.monitor.processes.clear();
    rig.scheduler.advance(30s);
    EXPECT_EQ(rig.records(), QStringList{"System Check | claude | AI Workload Mode ended \u2014 AI tool no longer running"});
}

// The tool's process names itself: the notice shows that name as text.
TEST(AIWorkloadMode, NoticeShowsAHostileToolNameAsText)
{
    for (const hostile_text::Name& n : hostile_text::names) {
        EXPECT_EQ(AIWorkloadMode::notificationBody(n.raw, 2),
                  QStringLiteral("Detected ") + n.shown +
                      QStringLiteral(". Throttled 2 competitor apps, freed inactive memory, paused cloud sync."))
            << n.what;
    }
}

// A competitor the mode lowered that puts its threads back at its own priority (every 2 s) is
// left alone from then on by every automatic throttle: the runaway rule, and the mode's next
// activation. History says so once. (Once each of them lowered it again, and again.)
TEST(AIWorkloadMode, ACompetitorThatPutItsPriorityBackIsLeftAloneByEveryAutomaticThrottle)
{
    ASSERT_EQ(::getuid(), 0u) << "the tests run as root";
    const std::optional<int> start = ChildProcess::startingNice();
    ASSERT_TRUE(start && *start < 19) << "the suite runs at the lowest priority already";
    ChildProcess competitor({QStringLiteral(VELTRANMOOR_THREAD_PROBE), QStringLiteral("3"), QStringLiteral("spin"),
                             QStringLiteral("putback")});
    ASSERT_TRUE(competitor.started());
    const auto allAt = [&](int nice) {
        const auto threads = ChildProcess::threadNicesOf(competitor.pid());
        return threads.size() == 3 &&
               std::all_of(threads.begin(), threads.end(), [nice](const auto& t) { return t.second == nice; });
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return allAt(*start); }, 60000));

    MonitorRig rig;  // the runaway rule waits 30 s
    LinuxProcessControl control;
    FixtureReaders readers(QStringLiteral("/nonexistent"));
    PerformanceMonitor monitor(readers.platform(), rig.collaborators(control, rig.ledger, rig.notifier));
    Incidents incidents;
    Notices notices;
    CloudPauses cloud;
    AIWorkloadMode mode{AIWorkloadMode::Collaborators{
        .settings = rig.settings,
        .monitor = monitor,
        .incidents = incidents,
        .processes = control,
        .notifier = notices,
        .cloud = cloud,
        .relieveMemory = {},
        .clock = rig.clock,
        .scheduler = rig.scheduler,
    }};
    ProcessInfoItem tool = process(9, QStringLiteral("ollama"));
    ProcessInfoItem spotify = process(competitor.pid(), QStringLiteral("Spotify"));
    spotify.cpuUsage = 99;
    const auto publish = [&](const QList<ProcessInfoItem>& processes) {
        // The sample's look at the kept throttles (its table, a fixture, does not list the
        // competitor, so its own stat is read), then the sample itself.
        control.keepLowered({});
        Sample sample;
        sample.snapshot.topProcesses = processes;
        sample.health.score = 90;
        monitor.applySample(sample);
        rig.clock.advance(10s);
    };
    const auto records = [&](ActionType type) {
        QCoreApplication::sendPostedEvents();
        QStringList out;
        for (const ActionRecord& r : monitor.actionHistory()) {
            if (r.action == type && r.target == QLatin1String("Spotify")) out << r.detail;
        }
        return out;
    };

    // The mode lowers it; it puts its threads back.
    publish({tool, spotify});
    mode.evaluate();
    ASSERT_TRUE(mode.isActive());
    EXPECT_EQ(records(ActionType::processThrottled), QStringList{QStringLiteral("AI Workload Mode (ollama)")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return allAt(*start); }, 60000)) << "the program did not put its threads back";

    // Runaway for a minute: the runaway rule leaves it alone.
    spotify.isRunaway = true;
    for (int tick = 0; tick < 7; ++tick) publish({tool, spotify});
    EXPECT_EQ(records(ActionType::processThrottled).size(), 1);
    EXPECT_TRUE(rig.notifier.calls.filter(QStringLiteral("throttled")).isEmpty());
    EXPECT_EQ(records(ActionType::systemCheck), QStringList{QStringLiteral("Spotify raised its priority again; left alone")});

    // The tool goes and comes back: the new activation leaves it alone as well.
    publish({spotify});
    mode.evaluate();
    ASSERT_FALSE(mode.isActive());
    publish({tool, spotify});
    mode.evaluate();
    ASSERT_TRUE(mode.isActive());
    EXPECT_TRUE(mode.competitorsThrottledThisSession().isEmpty());
    EXPECT_EQ(records(ActionType::processThrottled).size(), 1);
    EXPECT_EQ(records(ActionType::systemCheck).size(), 1) << "said once";
    EXPECT_TRUE(allAt(*start)) << "lowered again";
    EXPECT_EQ(incidents.names, QStringList{QStringLiteral("Spotify")});
}
