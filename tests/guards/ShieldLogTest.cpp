#include "guards/ShieldLog.h"

#include "core/FileSafety.h"
#include "core/Log.h"
#include "core/SerialQueue.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <atomic>
#include <mutex>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

QByteArray native(const QString& path) { return QFile::encodeName(path); }

}  // namespace

// ai-shield.log lies in our data folder, where anyone may put a FIFO or a link under its name.
// An append never waits in open() (a stuck shield thread would hang every quit), never writes
// through a link, and the console names the refused log once. A regular file is appended to.
TEST(ShieldLogFile, OnlyARegularFileIsAppendedToAndAnOpenNeverWaits)
{
    enum class Kind { fifo, fifoWithReader, linkToFile, regular };
    const struct {
        const char* what;
        Kind kind;
    } cases[] = {
        {"a FIFO no one reads", Kind::fifo},
        {"a FIFO someone reads", Kind::fifoWithReader},
        {"a link to a file elsewhere", Kind::linkToFile},
        {"a regular file", Kind::regular},
    };
    QStringList console;
    std::mutex consoleMutex;
    Log::setSink([&](const QString& line) {
        std::lock_guard lock(consoleMutex);
        console << line;
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("ai-shield.log"));
        const QString elsewhere = dir.filePath(QStringLiteral("elsewhere.txt"));
        FileSafety::Fd reader;
        switch (c.kind) {
        case Kind::fifo:
        case Kind::fifoWithReader:
            ASSERT_EQ(::mkfifo(native(path).constData(), 0600), 0);
            if (c.kind == Kind::fifoWithReader)
                reader = FileSafety::Fd(::open(native(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
            break;
        case Kind::linkToFile: {
            QFile f(elsewhere);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("kept\n");
            f.close();
            ASSERT_EQ(::symlink(native(elsewhere).constData(), native(path).constData()), 0);
            break;
        }
        case Kind::regular: break;
        }
        {
            std::lock_guard lock(consoleMutex);
            console.clear();
        }
        ManualClock clock{QDateTime(QDate(2026, 5, 1), QTime(9, 0), QTimeZone::utc())};
        SerialQueue queue(QStringLiteral("shield-log-test"));
        ShieldLog log(path, clock, queue);
        log.append(QStringLiteral("=== AI Shield session start ==="));
        log.append(QStringLiteral("ALERT second line"));
        std::atomic<bool> done{false};
        queue.async([&done] { done = true; });
        QDeadlineTimer deadline(30000);
        while (!done && !deadline.hasExpired()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const bool stuck = !done;
        if (stuck) {
            // Let the stuck open go, so the queue can be joined and the failure reported.
            reader = FileSafety::Fd(::open(native(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
            queue.sync([] {});
        }
        EXPECT_FALSE(stuck) << "an append waited in open() for a reader of the FIFO";
        if (stuck) continue;

        struct stat st {};
        ASSERT_EQ(::lstat(native(path).constData(), &st), 0);
        std::lock_guard lock(consoleMutex);
        if (c.kind == Kind::regular) {
            EXPECT_TRUE(S_ISREG(st.st_mode));
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), "[2026-05-01T09:00:00Z] === AI Shield session start ===\n"
                                   "[2026-05-01T09:00:00Z] ALERT second line\n");
            EXPECT_TRUE(console.isEmpty()) << console.join(u'\n').toStdString();
            continue;
        }
        if (c.kind == Kind::linkToFile) {
            EXPECT_TRUE(S_ISLNK(st.st_mode));
            QFile f(elsewhere);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), "kept\n") << "a line went through the link";
        } else {
            EXPECT_TRUE(S_ISFIFO(st.st_mode));
            if (reader.valid()) {
                char buffer[256];
                EXPECT_LE(::read(reader.get(), buffer, sizeof buffer), 0) << "a line was written into the FIFO";
            }
        }
        EXPECT_EQ(console.size(), 1) << "the refused log is not named once: " << console.join(u'\n').toStdString();
        if (!console.isEmpty()) {
            EXPECT_TRUE(console.first().contains(path)) << console.first().toStdString();
        }
    }
    Log::setSink({});
}
