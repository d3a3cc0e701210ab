#include "ShieldRig.h"

#include "core/Log.h"
#include "core/SerialQueue.h"
#include "guards/CommandRedaction.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QSignalSpy>

#include <future>

using namespace std::chrono_literals;

TEST(AIShield, PollsLogStartsAndStopsOfAIProcessesOnly)
{
    ShieldRig r;
    // Already running at start: each logged as started by the first poll.
    r.inventory.add(100, QStringLiteral("claude"), QStringList{"/usr/bin/claude", "--resume"});
    r.inventory.add(101, QStringLiteral("bash"), QStringList{"bash", "-c", "claude"});  // name does not match
    r.inventory.add(102, QStringLiteral("Code Helper (Renderer)"), std::nullopt);       // arguments unreadable
    r.inventory.add(103, QStringLiteral("llama-server"), QStringList{"llama-server", "-m", "model.gguf"});
    r.inventory.add(104, QStringLiteral("koboldcpp"), QStringList{"koboldcpp"});
    r.inventory.add(105, QStringLiteral("MLX_worker"), QStringList{"mlx"});
    r.shield.start();
    r.settle();

    QList<int32_t> pids;
    for (const AIProcessInfo& p : r.shield.processes()) pids.append(p.id);
    EXPECT_EQ(pids, (QList<int32_t>{100, 102, 103, 104, 105}));
    EXPECT_EQ(r.shield.processes()[1].command, QStringLiteral("Code Helper (Renderer)"));
    EXPECT_EQ(r.shield.processes()[0].startedAt, QDateTime::fromSecsSinceEpoch(1'700'000'000, QTimeZone::utc()));
    EXPECT_EQ(r.log(), (QStringList{
                           "=== AI Shield session start ===",
                           "START pid=100 name=claude cmd=/usr/bin/claude --resume",
                           "START pid=102 name=Code Helper (Renderer) cmd=Code Helper (Renderer)",
                           "START pid=103 name=llama-server cmd=llama-server -m model.gguf",
                           "START pid=104 name=koboldcpp cmd=koboldcpp",
                           "START pid=105 name=MLX_worker cmd=mlx",
                       }));
    // Every line is "[UTC time] message".
    const QRegularExpression stamp(QStringLiteral("^\\[\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ\\] "));
    for (const QString& line : readLogLines(r.logPath)) EXPECT_TRUE(stamp.match(line).hasMatch()) << line.toStdString();

    // One ends, one pid is taken over by another AI process between polls (neither logged),
    // one starts: the timer's next tick.
    r.inventory.remove(100);
    r.inventory.remove(103);
    r.inventory.add(103, QStringLiteral("ollama"), QStringList{"ollama", "serve"}, 1'700'000'500);
    r.inventory.add(200, QStringLiteral("aider"), QStringList{"aider"});
    r.scheduler.advance(10s);
    r.settle();
    EXPECT_EQ(r.log().mid(6), (QStringList{"START pid=200 name=aider cmd=aider", "STOP  pid=100"}));

    // The table cannot be read: everything counts as stopped, and as started again after.
    r.inventory.unreadable = true;
    r.poll();
    EXPECT_TRUE(r.shield.processes().isEmpty());
    QStringList stops = r.log().mid(8);
    stops.sort();
    EXPECT_EQ(stops, (QStringList{"STOP  pid=102", "STOP  pid=103", "STOP  pid=104", "STOP  pid=105", "STOP  pid=200"}));
    r.inventory.unreadable = false;
    r.poll();
    EXPECT_EQ(r.log().size(), 13 + 5);

    r.shield.stop();
    EXPECT_EQ(r.log().last(), QStringLiteral("=== AI Shield session stop ==="));
    EXPECT_FALSE(r.shield.isRunning());
}

TEST(AIShield, StartTwiceIsOneSessionAndARestartLogsOnlyTheDifference)
{
    ShieldRig r;
    r.inventory.add(7, QStringLiteral("cursor"), QStringList{"cursor"});
    r.shield.start();
    r.shield.start();
    r.settle();
    EXPECT_EQ(r.log(), (QStringList{"=== AI Shield session start ===", "START pid=7 name=cursor cmd=cursor"}));
    r.shield.stop();
    r.shield.start();
    r.settle();
    EXPECT_EQ(r.log().mid(2), (QStringList{"=== AI Shield session stop ===", "=== AI Shield session start ==="}));
    // Only one timer: ten seconds give one poll.
    r.inventory.add(8, QStringLiteral("whisper"), QStringList{"whisper"});
    r.scheduler.advance(10s);
    r.settle();
    EXPECT_EQ(r.log().filter(QStringLiteral("pid=8")).size(), 1);
}

TEST(AIShield, SudoAsAWholeArgumentIsAlertedOncePerProcess)
{
    ShieldRig r;
    QSignalSpy raised(&r.shield, &AIShield::suspiciousEventRaised);
    r.inventory.add(10, QStringLiteral("claude"), QStringList{"claude", "-p", "SUDO", "apt", "update"});
    r.inventory.add(11, QStringLiteral("claude"), QStringList{"claude", "/home/u/Sudoku/solve"});  // not sudo
    r.inventory.add(12, QStringLiteral("openai-agent"), QStringList{"/usr/bin/sudo", "ls"});
    r.inventory.add(13, QStringLiteral("python3"), QStringList{"sudo", "python3"});  // not an AI process
    r.poll();
    r.clock.advance(10s);
    r.poll();

    const QStringList alerts = r.log().filter(QStringLiteral("ALERT "));
    EXPECT_EQ(alerts, (QStringList{
                          "ALERT Suspicious sudo invocation by AI process \u2014 pid=10 name=claude cmd=claude -p SUDO apt update",
                          "ALERT Suspicious sudo invocation by AI process \u2014 pid=12 name=openai-agent cmd=/usr/bin/sudo ls",
                      }));
    EXPECT_EQ(raised.size(), 2);
    EXPECT_EQ(r.shield.lastSuspiciousEvent(), alerts.last().mid(6));
    EXPECT_EQ(r.shield.lastSuspiciousAt(), r.clock.now().addSecs(-10));

    // The same pid for a new process (a new start time) is a new process: alerted again.
    r.inventory.remove(10);
    r.inventory.add(10, QStringLiteral("claude"), QStringList{"claude", "sudo"}, 1'700'000'900);
    r.poll();
    EXPECT_EQ(r.log().filter(QStringLiteral("ALERT ")).size(), 3);
}

TEST(AIShield, TheLogNeverHoldsKeyLikeValues)
{
    struct Case {
        QStringList args;
        QStringList secrets;  // none of these may reach the log
        QString kept;         // this must
    } cases[] = {
        {{"claude", "--api-key", "abc123supersecret"}, {"abc123supersecret"}, "claude --api-key <redacted>"},
        {{"agent", "--token=tok_live_998877"}, {"tok_live_998877"}, "--token=<redacted>"},
        {{"env", "OPENAI_API_KEY=sk-proj-AbCdEf0123456789xyz", "llama"}, {"sk-proj-AbCdEf0123456789xyz"}, "OPENAI_API_KEY=<redacted> llama"},
        {{"curl", "-H", "Authorization: Bearer eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0In0.sig"}, {"eyJhbGci", "Bearer eyJ"}, "curl -H"},
        {{"git", "clone", "https://user:hunter2@example.com/repo.git"}, {"hunter2"}, "https://user:<redacted>@example.com/repo.git"},
        {{"fetch", "https://api.example.com/v1?key=Zx9Kq2&model=m1"}, {"Zx9Kq2"}, "&model=m1"},
        {{"run", "ghp_abcdefghijklmnopqrstuvwx12", "AKIAIOSFODNN7EXAMPLE"}, {"ghp_abcdef", "AKIAIOSFODNN7EXAMPLE"}, "run <redacted> <redacted>"},
        {{"agent", "--password", "-v"}, {}, "agent --password -v"},  // a flag, not a value
        {{"serve", "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"}, {"9f86d0818"}, "serve <redacted>"},
        {{"claude", "/home/u/projects/my-very-long-project-name-for-testing/src"}, {}, "/home/u/projects/my-very-long-project-name-for-testing/src"},
    };
    ShieldRig r;
    int32_t pid = 300;
    for (const Case& c : cases) {
        QStringList args = c.args;
        r.inventory.add(++pid, QStringLiteral("claude"), args);
    }
    r.poll();
    const QString log = r.log().join(QLatin1Char('\n'));
    for (const Case& c : cases) {
        for (const QString& secret : c.secrets) EXPECT_FALSE(log.contains(secret)) << secret.toStdString();
        EXPECT_TRUE(log.contains(c.kept)) << c.kept.toStdString() << "\n" << log.toStdString();
    }
}

TEST(AIShield, OneEventIsOneLineWhateverTheCommandHolds)
{
    ShieldRig r;
    r.inventory.add(5, QStringLiteral("claude"), QStringList{"claude", "x\n[2026-01-01T00:00:00Z] STOP  pid=1", "\x1b[31m"});
    r.poll();
    const QStringList lines = readLogLines(r.logPath);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("cmd=claude x\\n[2026-01-01T00:00:00Z] STOP  pid=1 \\x1b[31m")))
        << lines[0].toStdString();
}

TEST(AIShield, ALogThatCannotBeWrittenLosesTheLineQuietly)
{
    ShieldRig r;
    // The log's folder is a file: nothing can be created there.
    QFile blocker(r.dir.path() + QStringLiteral("/data"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    r.inventory.add(5, QStringLiteral("claude"), QStringList{"claude"});
    r.shield.start();
    r.settle();
    EXPECT_EQ(r.shield.processes().size(), 1);
    EXPECT_TRUE(r.shield.isRunning());
}

// "Clear Collected Data" moves ai-shield.log once the shield says its lines have landed. A line
// stamped before the clear but still waiting behind a slow poll on the shield's queue must be in
// the log by then, or it would start a new log after the clear.
TEST(AIShield, LinesHandedInBeforeAClearAreInTheLogBeforeItSettles)
{
    QTemporaryDir dir;
    ManualClock clock;
    ManualScheduler scheduler{clock};
    ScriptedInventory inventory;
    const QString logPath = dir.path() + QStringLiteral("/data/ai-shield.log");
    SerialQueue queue(QStringLiteral("AI Shield"));
    AIShield shield{{.inventory = inventory, .queue = queue, .scheduler = scheduler, .clock = clock, .logPath = logPath}};

    std::promise<void> release;
    std::shared_future<void> busy = release.get_future().share();
    queue.async([busy] { busy.wait(); });
    shield.appendShieldLog(QStringLiteral("ALERT handed in before the clear"));
    bool settled = false;
    shield.settleLog([&settled] { settled = true; });
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_FALSE(settled) << "settled while the line still waited on the queue";

    release.set_value();
    const QDeadlineTimer deadline(60000);
    while (!settled && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(settled);
    EXPECT_EQ(logMessages(logPath), QStringList{QStringLiteral("ALERT handed in before the clear")});

    // The clear moves the log now; once the queue has run dry nothing stands under its name.
    ASSERT_TRUE(QFile::rename(logPath, dir.path() + QStringLiteral("/trashed.log")));
    queue.sync([] {});
    EXPECT_FALSE(QFile::exists(logPath));
}
