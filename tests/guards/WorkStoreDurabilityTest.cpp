// The store's own writes as the kernel sees them: a real Work Guard takes a revision and restores
// it in a process of its own under strace. Every file it names (a revision, its record, the
// manifest, the restored document, the revision that keeps what the restore replaced) has its
// data synced before the name appears and its folder synced after; a new bucket's name is synced
// in the store's folder. A copy made in the kernel (copy_file_range, a clone) counts as a write.
#include "core/Paths.h"
#include "guards/GuardTestFiles.h"
#include "guards/WorkSnapshotter.h"
#include "support/SyscallTrace.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

using namespace guard_files;
using namespace syscall_trace;

namespace {

QString canonical(const QString& path) { return QFileInfo(path).canonicalFilePath(); }

TEST(WorkStoreDurability, SnapshotAndRestoreSyncTheDataBeforeTheNameAndTheFolderAfter)
{
    const auto [strace, why] = tracer();
    if (strace.isEmpty()) GTEST_SKIP() << why.toStdString();

    ASSERT_TRUE(QDir().mkpath(Paths::home() + QStringLiteral("/Documents")));
    ASSERT_TRUE(QDir().mkpath(WorkSnapshotter::defaultRoot()));
    // strace names each descriptor by its resolved path.
    const QString docs = canonical(Paths::home() + QStringLiteral("/Documents"));
    const QString store = canonical(WorkSnapshotter::defaultRoot());
    const QString doc = docs + QStringLiteral("/doc.txt");
    ASSERT_TRUE(write(doc, "the first version\n"));
    ASSERT_TRUE(setMtime(doc, QDateTime::currentDateTimeUtc().addSecs(-3600)));
    const QString bucketName = WorkSnapshotter::bucketName(doc);
    const QString bucket = store + QLatin1Char('/') + bucketName;

    // A sweep takes the document's first revision into a new bucket.
    const Traced sweep = runTraced(strace, {QStringLiteral(VELTRANMOOR_WORK_STORE_PROBE), QStringLiteral("sweep")});
    ASSERT_EQ(sweep.exitCode, 0) << sweep.errorOutput.toStdString();
    QStringList revisions = entries(bucket).filter(QRegularExpression(QStringLiteral("^[^.]")));
    revisions.removeAll(WorkSnapshotter::manifestName);
    ASSERT_EQ(revisions.size(), 1) << entries(bucket).join(QLatin1Char(' ')).toStdString();
    const QString revision = revisions.first();
    ASSERT_EQ(read(bucket + QLatin1Char('/') + revision), "the first version\n");
    {
        const std::vector<Call> calls = parseTrace(sweep.trace);
        EXPECT_EQ(madeFolderFault(calls, store, bucketName), QString()) << describe(calls, store).toStdString();
        for (const QString& name : {revision, WorkSnapshotter::recordPrefix + revision, WorkSnapshotter::manifestName}) {
            SCOPED_TRACE(name.toStdString());
            EXPECT_EQ(orderFault(calls, bucket, name), QString()) << describe(calls, bucket).toStdString();
        }
    }

    // The document changes; restoring the revision keeps what it holds now as a revision of its
    // own, and writes the document back.
    ASSERT_TRUE(write(doc, "the second version, not in the store yet\n"));
    const Traced restore = runTraced(strace, {QStringLiteral(VELTRANMOOR_WORK_STORE_PROBE), QStringLiteral("restore"),
                                              bucket + QLatin1Char('/') + revision});
    ASSERT_EQ(restore.exitCode, 0) << restore.errorOutput.toStdString();
    EXPECT_EQ(read(doc), "the first version\n");
    const QString keptAt = QString::fromLocal8Bit(restore.output.trimmed());
    ASSERT_EQ(QFileInfo(keptAt).absolutePath(), bucket) << restore.output.toStdString();
    EXPECT_EQ(read(keptAt), "the second version, not in the store yet\n");
    const QString kept = QFileInfo(keptAt).fileName();
    const std::vector<Call> calls = parseTrace(restore.trace);
    EXPECT_EQ(orderFault(calls, docs, QStringLiteral("doc.txt")), QString()) << describe(calls, docs).toStdString();
    for (const QString& name : {kept, WorkSnapshotter::recordPrefix + kept}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(orderFault(calls, bucket, name), QString()) << describe(calls, bucket).toStdString();
    }
}

}  // namespace
