// A safe write as the kernel sees it: a real writer runs under strace, and the system calls it
// made are checked for the one order that survives a power cut. The file's data is synced
// before its final name appears (a name over an unsynced file can come back empty), and the
// folder is synced after (the new name itself is only durable then). Nothing inside the
// process can see this order, which is why it is watched from outside.
#include "support/SyscallTrace.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <optional>
#include <vector>

using namespace syscall_trace;

// The order check itself on hand-made traces: each of the three faults it exists for is seen.
TEST(SafeWriteOrder, TheCheckNamesEachMisorderedStep)
{
    const QString folder = QStringLiteral("/tmp/w");
    const QString sound = QStringLiteral(
        "10 openat(3</tmp/w>, \".\", O_RDWR|O_CLOEXEC|O_TMPFILE, 0600) = 4</tmp/w/#7 (deleted)>\n"
        "10 write(4</tmp/w/#7 (deleted)>, \"x\", 1) = 1\n"
        "11 fsync(4</tmp/w/#7 (deleted)> <unfinished ...>\n"
        "10 write(1</dev/pts/0>, \"y\", 1) = 1\n"
        "11 <... fsync resumed>) = 0\n"
        "11 linkat(AT_FDCWD</>, \"/proc/self/fd/4\", 3</tmp/w>, \"f.json\", AT_SYMLINK_FOLLOW) = 0\n"
        "11 fsync(5</tmp/w>) = 0\n");
    EXPECT_EQ(orderFault(parseTrace(sound), folder, QStringLiteral("f.json")), QString());
    // A copy in the kernel writes the file as much as a write does: its destination is the third
    // argument, the first being the source.
    const QString copied = QStringLiteral(
        "10 copy_file_range(5</home/d/doc.txt>, NULL, 4</tmp/w/#7 (deleted)>, NULL, 9, 0) = 9\n"
        "10 fdatasync(4</tmp/w/#7 (deleted)>) = 0\n"
        "10 linkat(AT_FDCWD</>, \"/proc/self/fd/4\", 3</tmp/w>, \"f.json\", AT_SYMLINK_FOLLOW) = 0\n"
        "10 fsync(3</tmp/w>) = 0\n");
    EXPECT_EQ(orderFault(parseTrace(copied), folder, QStringLiteral("f.json")), QString());

    struct Row {
        const char* what;
        QString trace;
        const char* fault;
    } rows[] = {
        {"no data sync",
         QStringLiteral("10 write(4</tmp/w/.tmp-a>, \"x\", 1) = 1\n"
                        "10 renameat(3</tmp/w>, \".tmp-a\", 3</tmp/w>, \"f.json\") = 0\n"
                        "10 fsync(3</tmp/w>) = 0\n"),
         "was not synced"},
        {"data synced before its last write",
         QStringLiteral("10 write(4</tmp/w/.tmp-a>, \"x\", 1) = 1\n"
                        "10 fsync(4</tmp/w/.tmp-a>) = 0\n"
                        "10 write(4</tmp/w/.tmp-a>, \"y\", 1) = 1\n"
                        "10 renameat(3</tmp/w>, \".tmp-a\", 3</tmp/w>, \"f.json\") = 0\n"
                        "10 fsync(3</tmp/w>) = 0\n"),
         "was not synced"},
        {"data sync returns after the name appears",
         QStringLiteral("10 write(4</tmp/w/.tmp-a>, \"x\", 1) = 1\n"
                        "11 fsync(4</tmp/w/.tmp-a> <unfinished ...>\n"
                        "10 renameat(3</tmp/w>, \".tmp-a\", 3</tmp/w>, \"f.json\") = 0\n"
                        "11 <... fsync resumed>) = 0\n"
                        "10 fsync(3</tmp/w>) = 0\n"),
         "was not synced"},
        {"folder synced before the name",
         QStringLiteral("10 write(4</tmp/w/.tmp-a>, \"x\", 1) = 1\n"
                        "10 fdatasync(4</tmp/w/.tmp-a>) = 0\n"
                        "10 fsync(3</tmp/w>) = 0\n"
                        "10 renameat(3</tmp/w>, \".tmp-a\", 3</tmp/w>, \"f.json\") = 0\n"),
         "folder was not synced"},
        {"data copied in the kernel, never synced",
         QStringLiteral("10 openat(3</tmp/w>, \".\", O_RDWR|O_CLOEXEC|O_TMPFILE, 0600) = 4</tmp/w/#7 (deleted)>\n"
                        "10 copy_file_range(5</home/d/doc.txt>, NULL, 4</tmp/w/#7 (deleted)>, NULL, 9, 0) = 9\n"
                        "10 linkat(AT_FDCWD</>, \"/proc/self/fd/4\", 3</tmp/w>, \"f.json\", AT_SYMLINK_FOLLOW) = 0\n"
                        "10 fsync(3</tmp/w>) = 0\n"),
         "was not synced"},
        {"another file in the folder synced, the named one not",
         QStringLiteral("10 openat(3</tmp/w>, \".\", O_RDWR|O_CLOEXEC|O_TMPFILE, 0600) = 4</tmp/w/#7 (deleted)>\n"
                        "10 write(4</tmp/w/#7 (deleted)>, \"x\", 1) = 1\n"
                        "10 openat(3</tmp/w>, \".\", O_RDWR|O_CLOEXEC|O_TMPFILE, 0600) = 5</tmp/w/#8 (deleted)>\n"
                        "10 write(5</tmp/w/#8 (deleted)>, \"m\", 1) = 1\n"
                        "10 fsync(5</tmp/w/#8 (deleted)>) = 0\n"
                        "10 linkat(AT_FDCWD</>, \"/proc/self/fd/5\", 3</tmp/w>, \"manifest.txt\", AT_SYMLINK_FOLLOW) = 0\n"
                        "10 fsync(3</tmp/w>) = 0\n"
                        "10 linkat(AT_FDCWD</>, \"/proc/self/fd/4\", 3</tmp/w>, \"f.json\", AT_SYMLINK_FOLLOW) = 0\n"
                        "10 fsync(3</tmp/w>) = 0\n"),
         "was not synced"},
        {"the rename failed",
         QStringLiteral("10 write(4</tmp/w/.tmp-a>, \"x\", 1) = 1\n"
                        "10 fsync(4</tmp/w/.tmp-a>) = 0\n"
                        "10 renameat(3</tmp/w>, \".tmp-a\", 3</tmp/w>, \"f.json\") = -1 EXDEV (Invalid cross-device link)\n"
                        "10 fsync(3</tmp/w>) = 0\n"),
         "gave the file its name"},
    };
    for (const Row& row : rows) {
        EXPECT_TRUE(orderFault(parseTrace(row.trace), folder, QStringLiteral("f.json")).contains(QLatin1String(row.fault)))
            << row.what << ": " << orderFault(parseTrace(row.trace), folder, QStringLiteral("f.json")).toStdString();
    }
}

// The real writers: the toolkit's atomic write (a new name, a replaced file, a name that must
// not be replaced) and the settings writer, each run in a process of its own under strace.
TEST(SafeWriteOrder, RealWritersSyncTheDataBeforeTheNameAndTheFolderAfter)
{
    const auto [strace, why] = tracer();
    if (strace.isEmpty()) GTEST_SKIP() << why.toStdString();

    struct Row {
        const char* what;
        QStringList arguments;  // after the probe; FOLDER stands for the folder written in
        const char* name;
        bool existing;
    } rows[] = {
        {"atomic write, new name", {QStringLiteral("atomic"), QStringLiteral("FOLDER"), QStringLiteral("f.bin")}, "f.bin", false},
        {"atomic write over a file", {QStringLiteral("atomic"), QStringLiteral("FOLDER"), QStringLiteral("f.bin")}, "f.bin", true},
        {"atomic write, no replacing",
         {QStringLiteral("atomic"), QStringLiteral("FOLDER"), QStringLiteral("f.bin"), QStringLiteral("noreplace")},
         "f.bin",
         false},
        {"settings, first write", {QStringLiteral("settings"), QStringLiteral("FOLDER/settings.json")}, "settings.json", false},
        {"settings over a file", {QStringLiteral("settings"), QStringLiteral("FOLDER/settings.json")}, "settings.json", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString folder = QFileInfo(dir.path()).canonicalFilePath();
        const QString target = folder + QLatin1Char('/') + QLatin1String(row.name);
        if (row.existing) {
            QFile old(target);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write(row.name == QByteArray("settings.json") ? "{\"old\":true}" : "the old content\n");
        }
        QStringList writer{QStringLiteral(VELTRANMOOR_SAFE_WRITE_PROBE)};
        for (const QString& argument : row.arguments) writer.append(QString(argument).replace(QLatin1String("FOLDER"), folder));

        const Traced traced = runTraced(strace, writer);
        ASSERT_EQ(traced.exitCode, 0) << traced.errorOutput.toStdString();
        QFile written(target);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_TRUE(written.readAll().contains("the new content"));

        const std::vector<Call> calls = parseTrace(traced.trace);
        const QString fault = orderFault(calls, folder, QLatin1String(row.name));
        EXPECT_EQ(fault, QString()) << "in " << folder.toStdString() << ":\n" << describe(calls, folder).toStdString();
    }
}
