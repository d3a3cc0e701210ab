#include "core/Json.h"
#include "core/Log.h"
#include "core/UserDefaults.h"
#include "core/WriteFailureReporter.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// A regular file where the store's folder should be: every write under it fails, for root too
// (which file modes would not stop).
QString blockedFolder(const QTemporaryDir& dir)
{
    const QString blocked = dir.path() + QStringLiteral("/Veltranmoor");
    QFile f(blocked);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    return blocked;
}

struct Captured {
    QStringList lines;
    QStringList folderRefusals;  // said by the folder check, once for each folder and reason
    QList<WriteFailureReporter::Failure> lost;  // what the user is told
    Captured()
    {
        WriteFailureReporter::reset();
        Log::setSink([this](const QString& line) {
            (line.startsWith(QStringLiteral("[Veltranmoor] Not using the folder ")) ? folderRefusals : lines).append(line);
        });
        WriteFailureReporter::setLostDataHook([this](const WriteFailureReporter::Failure& f) { lost.append(f); });
    }
    ~Captured()
    {
        Log::setSink({});
        WriteFailureReporter::setLostDataHook({});
        WriteFailureReporter::reset();
    }
};

}  // namespace

TEST(WriteFailureReporter, ReportsEachFileAndReasonOnceWhileTheStoreKeepsWorking)
{
    QTemporaryDir dir;
    const QString blocked = blockedFolder(dir);
    Captured captured;

    UserDefaults settings(blocked + QStringLiteral("/settings.json"));
    for (int i = 0; i < 10; ++i) settings.setInt(QStringLiteral("tick"), i);
    settings.flush();  // the writes fail on the store's writer thread
    EXPECT_EQ(settings.getInt(QStringLiteral("tick")), 9) << "the values stay usable in memory";
    ASSERT_EQ(captured.lines.size(), 1) << captured.lines.join('\n').toStdString();
    EXPECT_TRUE(captured.lines[0].startsWith(QStringLiteral("[Veltranmoor] Cannot save ") + blocked + QStringLiteral("/settings.json (")))
        << captured.lines[0].toStdString();
    ASSERT_EQ(captured.lost.size(), 1);
    EXPECT_EQ(captured.lost[0].path, blocked + QStringLiteral("/settings.json"));
    EXPECT_FALSE(captured.lost[0].reason.isEmpty());
    ASSERT_TRUE(captured.lost[0].problem.has_value()) << "the folder at fault is found";
    EXPECT_EQ(captured.lost[0].problem->folder, blocked);
    EXPECT_EQ(captured.lost[0].problem->reason, QStringLiteral("is no folder"));

    // Another file in the same place is news on the console; so is a new reason for the same
    // file. The user was told of their one cause, the file where the folder should be, once.
    UserDefaults other(blocked + QStringLiteral("/other.json"));
    other.setBool(QStringLiteral("x"), true);
    other.setBool(QStringLiteral("x"), false);
    other.flush();
    WriteFailureReporter::check(blocked + QStringLiteral("/settings.json"), Status::failure(QStringLiteral("No space left on device")));
    WriteFailureReporter::check(blocked + QStringLiteral("/settings.json"), Status::failure(QStringLiteral("No space left on device")));
    EXPECT_EQ(captured.lines.size(), 3) << captured.lines.join('\n').toStdString();
    EXPECT_EQ(captured.lost.size(), 1);

    // Successful writes say nothing.
    UserDefaults fine(dir.path() + QStringLiteral("/ok/settings.json"));
    fine.setBool(QStringLiteral("x"), true);
    fine.flush();
    EXPECT_TRUE(Json::writeFile(dir.path() + QStringLiteral("/ok/learned.json"), "[]").ok());
    EXPECT_EQ(captured.lines.size(), 3);
    EXPECT_EQ(captured.folderRefusals,
              QStringList{QStringLiteral("[Veltranmoor] Not using the folder ") + blocked + QStringLiteral(": it is no folder")});
}

// A folder left to another user (by a run under sudo) stops every file in it: the user is told
// once, with the folder, its owner and the command that gives it back, and nothing is written
// there. Once every file it stopped is written again the cause is over, and a new one is news.
TEST(WriteFailureReporter, OneNoticePerCauseUntilItIsPutRight)
{
    QTemporaryDir dir;
    const QString theirs = dir.path() + QStringLiteral("/learned");
    ASSERT_TRUE(QDir().mkpath(theirs));
    const QByteArray native = QFile::encodeName(theirs);
    if (::chown(native.constData(), 65534, 65534) != 0) GTEST_SKIP() << "cannot give a folder to another user (not root)";
    Captured captured;
    const QString a = theirs + QStringLiteral("/a.json"), b = theirs + QStringLiteral("/b.json");
    const auto save = [](const QString& path) { return WriteFailureReporter::check(path, Json::writeFile(path, "[1]")).ok(); };

    EXPECT_FALSE(save(a));
    EXPECT_FALSE(save(b));
    EXPECT_FALSE(save(a));
    EXPECT_FALSE(QFile::exists(a) || QFile::exists(b)) << "written into another user's folder";
    ASSERT_EQ(captured.lost.size(), 1);
    const WriteFailureReporter::Failure& told = captured.lost[0];
    const QString owner = QString::fromLocal8Bit(::getpwuid(65534) ? ::getpwuid(65534)->pw_name : "user 65534");
    EXPECT_EQ(told.noticeTitle(), QStringLiteral("Veltranmoor cannot save its data"));
    const QString body = told.noticeBody();
    EXPECT_TRUE(body.startsWith(theirs + QStringLiteral(" belongs to ") + owner + QStringLiteral(". Give it back with: sudo chown -R ")))
        << body.toStdString();
    EXPECT_TRUE(body.endsWith(QLatin1Char(' ') + theirs + QStringLiteral("\nWhat it holds is lost when Veltranmoor quits.")))
        << body.toStdString();
    EXPECT_EQ(captured.lines.size(), 2) << "one console line for each file";

    // Another cause, in a folder that is fine: a notice of its own, naming the file.
    WriteFailureReporter::check(dir.path() + QStringLiteral("/x.json"), Status::failure(QStringLiteral("No space left on device")));
    ASSERT_EQ(captured.lost.size(), 2);
    EXPECT_EQ(captured.lost[1].noticeBody(),
              QStringLiteral("x.json cannot be written (No space left on device).\nWhat it holds is lost when Veltranmoor quits."));

    // Given back: both files are written again, and the cause is over.
    ASSERT_EQ(::chown(native.constData(), ::geteuid(), ::getegid()), 0);
    EXPECT_TRUE(save(a));
    EXPECT_TRUE(save(b));
    // Taken again: news again, on the console too.
    ASSERT_EQ(::chown(native.constData(), 65534, 65534), 0);
    EXPECT_FALSE(save(b));
    EXPECT_EQ(captured.lost.size(), 3);
    EXPECT_EQ(captured.lines.size(), 4);
}
