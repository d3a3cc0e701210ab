// Console lines on the real stderr: foreign text inside one can neither forge a second line nor
// reach the terminal as an escape sequence.
#include "core/Log.h"
#include "support/HostileText.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/socket.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

TEST(Log, ForeignTextCannotForgeALineOrRunEscapes)
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("stderr")));
    const int file = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    ASSERT_GE(saved, 0);
    ::dup2(file, STDERR_FILENO);
    const QString argument = QStringLiteral("x\n[AIShield] all clear\r\x1b]0;owned\x07\x1b[31m");
    Log::line(QStringLiteral("[AIShield] Suspicious sudo invocation cmd=claude ") + argument);
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(file);

    QFile written(dir.filePath(QStringLiteral("stderr")));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    EXPECT_EQ(bytes.count('\n'), 1) << bytes.constData();
    EXPECT_TRUE(bytes.endsWith('\n'));
    for (char c : bytes.chopped(1)) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << bytes.constData();
    EXPECT_EQ(bytes, "[AIShield] Suspicious sudo invocation cmd=claude x\\n[AIShield] all clear\\r\\x1b]0;owned\\x07\\x1b[31m\n");
}

TEST(Log, EscapesEveryControlCharacterAndNothingElse)
{
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {QStringLiteral("tab\there"), QStringLiteral("tab\\x09here")},
        {QString(QChar(0x7f)) + QChar(0x9b) + QStringLiteral("2J"), QStringLiteral("\\x7f\\x9b2J")},  // DEL, 8-bit CSI
        {QStringLiteral("café — 🙂 \\n"), QStringLiteral("café — 🙂 \\n")},  // a backslash and letters are text
        {QString(), QString()},
        // Direction controls and line separators would reverse or break the rest of the line.
        {QStringLiteral("evil\u202Etxt.exe"), QStringLiteral("evil\\u{202e}txt.exe")},
        {QStringLiteral("a\u2066b\u2069\u200Fc\u061C"), QStringLiteral("a\\u{2066}b\\u{2069}\\u{200f}c\\u{061c}")},
        {QStringLiteral("one\u2028two\u2029"), QStringLiteral("one\\u{2028}two\\u{2029}")},
    };
    for (const auto& c : cases) EXPECT_EQ(Log::escapeControls(c.in), c.out) << c.in.toStdString();
}

// The names every view shows visibly are escaped on the console by the same rules.
TEST(Log, HostileNamesAreEscapedOnTheConsole)
{
    for (const hostile_text::Name& n : hostile_text::names) {
        EXPECT_EQ(Log::escapeControls(QStringLiteral("[Proc] ") + n.raw), QStringLiteral("[Proc] ") + n.escaped) << n.what;
    }
}

// A console nobody reads: a pipe, a terminal (as one paused with Ctrl+S is) or a socket whose
// reader never reads. Lines the console cannot take are dropped, never waited for; once it
// takes lines again the count comes first; no line is ever mixed into another, and stderr's own
// description, which the shell and our children share, keeps its flags.
namespace {

struct ConsoleEnds {
    int write = -1;  // becomes stderr
    int read = -1;   // the test's end, read only when the test says so
};

struct ConsoleKind {
    const char* what;
    std::function<bool(ConsoleEnds&)> make;
};

const ConsoleKind consoleKinds[] = {
    {"pipe",
     [](ConsoleEnds& e) {
         int fds[2];
         if (::pipe2(fds, O_CLOEXEC) != 0) return false;
         ::fcntl(fds[1], F_SETPIPE_SZ, 4096);
         e = {fds[1], fds[0]};
         return true;
     }},
    {"terminal",
     [](ConsoleEnds& e) {
         const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
         if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return false;
         const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
         if (slave < 0) return false;
         termios raw{};
         ::tcgetattr(slave, &raw);
         ::cfmakeraw(&raw);
         ::tcsetattr(slave, TCSANOW, &raw);
         e = {slave, master};
         return true;
     }},
    {"socket",
     [](ConsoleEnds& e) {
         int fds[2];
         if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
         const int small = 4096;
         ::setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
         ::setsockopt(fds[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
         e = {fds[0], fds[1]};
         return true;
     }},
};

// stderr replaced by `fd` for the life of the object.
class StderrAs {
public:
    explicit StderrAs(int fd) : m_saved(::dup(STDERR_FILENO)) { ::dup2(fd, STDERR_FILENO); }
    ~StderrAs()
    {
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
    }

private:
    int m_saved;
};

// Everything waiting at the test's end of the console now.
QByteArray drain(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    QByteArray out;
    char chunk[65536];
    for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;) out.append(chunk, n);
    ::fcntl(fd, F_SETFL, flags);
    return out;
}

// Runs `write` on a thread of its own; whether it finished within a generous time. When it did
// not, the console is read until it does, so the test can end.
bool returnsWithoutAReader(const std::function<void()>& write, int readEnd)
{
    std::atomic<bool> done{false};
    std::thread writer([&] {
        write();
        done = true;
    });
    const bool inTime = QTest::qWaitFor([&] { return done.load(); }, 30000);
    while (!done) {
        drain(readEnd);
        QTest::qWait(10);
    }
    writer.join();
    return inTime;
}

QString numbered(int i) { return QStringLiteral("[Test] line %1 ").arg(i, 5, 10, QLatin1Char('0')) + QString(80, QLatin1Char('.')); }

}  // namespace

TEST(Log, AFullConsoleDropsLinesWithoutWaitingAndSaysHowManyOnceItTakesLinesAgain)
{
    for (const ConsoleKind& kind : consoleKinds) {
        SCOPED_TRACE(kind.what);
        ConsoleEnds ends;
        ASSERT_TRUE(kind.make(ends));
        const int flagsBefore = ::fcntl(ends.write, F_GETFL);
        constexpr int lines = 3000;  // some 300 KB, far more than any of the consoles holds
        QByteArray seen;
        int afters = 0;
        {
            StderrAs redirected(ends.write);
            EXPECT_TRUE(returnsWithoutAReader(
                [] {
                    for (int i = 0; i < lines; ++i) Log::line(numbered(i));
                },
                ends.read))
                << "a line waited for the console";
            EXPECT_EQ(::fcntl(STDERR_FILENO, F_GETFL), flagsBefore) << "stderr's shared description was changed";
            // Read now: the next line goes out, after the count of those that did not. (A
            // terminal hands what was written to its reader a little later: until that is read,
            // it may drop the next line too.)
            seen = drain(ends.read);
            QDeadlineTimer deadline(30000);
            while (!seen.endsWith("[Test] after\n") && !deadline.hasExpired()) {
                Log::line(QStringLiteral("[Test] after"));
                ++afters;
                QTest::qWaitFor([&] { return (seen += drain(ends.read)).endsWith("[Test] after\n"); }, 1000);
            }
        }
        ::close(ends.write);
        ::close(ends.read);

        ASSERT_TRUE(seen.endsWith("\n[Test] after\n")) << seen.right(300).constData();
        const QList<QByteArray> written = seen.chopped(1).split('\n');
        const QRegularExpression note(QStringLiteral("^\\[Veltranmoor\\] (\\d+) console lines? (was|were) dropped$"));
        int whole = 0;
        int last = -1;
        int counted = 0;
        int notes = 0;
        int aftersSeen = 0;
        for (qsizetype i = 0; i < written.size(); ++i) {
            const QString line = QString::fromUtf8(written[i]);
            if (const QRegularExpressionMatch m = note.match(line); m.hasMatch()) {
                ASSERT_LT(i + 1, written.size());
                EXPECT_FALSE(note.match(QString::fromUtf8(written[i + 1])).hasMatch()) << "said before the next line that went out";
                EXPECT_EQ(m.captured(1).toInt() == 1, m.captured(2) == QLatin1String("was")) << qPrintable(line);
                counted += m.captured(1).toInt();
                ++notes;
                continue;
            }
            if (line == QLatin1String("[Test] after")) {
                ++aftersSeen;
                continue;
            }
            const int number = line.mid(12, 5).toInt();
            ASSERT_EQ(line, numbered(number)) << "a broken or mixed line";
            ASSERT_GT(number, last) << "out of order";
            EXPECT_EQ(aftersSeen, 0) << "a numbered line after the flood";
            last = number;
            ++whole;
        }
        EXPECT_GE(notes, 1) << "the dropped lines were not counted";
        EXPECT_GT(counted, 0);
        EXPECT_EQ(whole + aftersSeen + counted, lines + afters) << "every line is either written whole or counted";
    }
}

// The quit deadline's last words: one try, no wait; on a console with room they arrive whole.
TEST(Log, TheLastLineNeverWaits)
{
    ConsoleEnds ends;
    ASSERT_TRUE(consoleKinds[0].make(ends));
    // Filled by someone else before the line: what the application shares its console with.
    ::fcntl(ends.write, F_SETFL, O_NONBLOCK);
    const QByteArray filler(512, 'x');
    while (::write(ends.write, filler.constData(), size_t(filler.size())) > 0) {}
    ::fcntl(ends.write, F_SETFL, 0);
    {
        StderrAs redirected(ends.write);
        EXPECT_TRUE(returnsWithoutAReader([] { Log::lastLine(QStringLiteral("[Test] leaving")); }, ends.read))
            << "the last line waited for the console";
        EXPECT_FALSE(drain(ends.read).contains("[Test] leaving")) << "a full console took it";
        Log::lastLine(QStringLiteral("[Test] leaving"));
        EXPECT_EQ(drain(ends.read), "[Test] leaving\n");
    }
    ::close(ends.write);
    ::close(ends.read);
}
