// A restore under way when the application starts to leave stops between two blocks of its copy
// and rolls back: the file at the path is the one that stood there, and nothing of the copy is
// left. The quit is the process's, so this test runs in a process of its own (as each does).
#include "core/QuitRequest.h"
#include "guards/WorkRecovery.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

TEST(QuitDuringRestore, TheCopyStopsAndTheFileAtThePathStays)
{
    // tmpfs has no cloning, so the revision is copied block by block.
    QTemporaryDir dir(QStringLiteral("/dev/shm/vm-quit-restore-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    const QString revision = dir.filePath(QStringLiteral("revision"));
    const QString root = dir.filePath(QStringLiteral("Documents"));
    ASSERT_TRUE(QDir().mkpath(root));
    const QString target = root + QStringLiteral("/work.txt");
    {
        QFile f(revision);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const QByteArray block(1 << 20, 'r');
        for (int i = 0; i < 8; ++i) ASSERT_EQ(f.write(block), block.size());
        QFile t(target);
        ASSERT_TRUE(t.open(QIODevice::WriteOnly));
        t.write("what the user has now\n");
    }
    ManualClock clock;
    WorkRecovery recovery(dir.filePath(QStringLiteral("store")), clock, {}, dir.filePath(QStringLiteral("journal")));
    recovery.setRoots({root});

    QuitRequest::request();
    const WorkRecovery::RestoreResult result = recovery.restoreSnapshot(revision, target, true);
    EXPECT_EQ(result.kind, WorkRecovery::RestoreResult::Kind::failure);
    EXPECT_TRUE(result.message.contains(QStringLiteral("canceled"))) << result.message.toStdString();

    QFile t(target);
    ASSERT_TRUE(t.open(QIODevice::ReadOnly));
    const QByteArray now = t.readAll();
    EXPECT_TRUE(now == "what the user has now\n") << "the file at the path was replaced (" << now.size() << " bytes)";
    EXPECT_EQ(QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("work.txt")})
        << "no temporary and no backup left";
}
