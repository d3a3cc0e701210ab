// What the user is told of a folder of ours that cannot be used: the true reason, whose it is,
// and the command that gives it back. Folders of another user's are made by chown, which the
// suite can do as root; what a user (not root) meets is seen through the probe run as one.
#include "core/FolderProblem.h"
#include "core/Paths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uid_t kOtherUser = 65534;

QByteArray native(const QString& path) { return QFile::encodeName(path); }

QString nameOf(uid_t uid)
{
    const struct passwd* p = ::getpwuid(uid);
    return p ? QString::fromLocal8Bit(p->pw_name) : QStringLiteral("user ") + QString::number(uid);
}

// The command that gives `folder` back to `uid` and `gid` (by default, whom the test runs as).
QString giveBack(const QString& folder, uid_t uid = ::geteuid(), gid_t gid = ::getegid())
{
    const struct group* g = ::getgrgid(gid);
    return QStringLiteral("sudo chown -R ") + nameOf(uid) + QLatin1Char(':') +
           (g ? QString::fromLocal8Bit(g->gr_name) : QString::number(gid)) + QLatin1Char(' ') + folder;
}

// FileSafety::ownFolder as `uid` sees `folder`, run in the probe: its "key=value" lines.
std::optional<QHash<QString, QString>> ownFolderAs(uid_t uid, const QString& folder, QString& why)
{
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty()) {
        why = QStringLiteral("setpriv is not installed");
        return std::nullopt;
    }
    QProcess probe;
    probe.start(setpriv, {QStringLiteral("--reuid=%1").arg(uid), QStringLiteral("--regid=%1").arg(uid),
                          QStringLiteral("--clear-groups"), QStringLiteral(VELTRANMOOR_SAFE_WRITE_PROBE),
                          QStringLiteral("own"), folder});
    if (!probe.waitForFinished(60000) || probe.exitCode() != 0) {
        why = QStringLiteral("the probe could not run as uid %1: %2").arg(uid).arg(QString::fromLocal8Bit(probe.readAllStandardError()));
        return std::nullopt;
    }
    QHash<QString, QString> out;
    for (const QByteArray& line : probe.readAllStandardOutput().split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq > 0) out.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
    }
    return out;
}

}  // namespace

// A folder that cannot even be opened is told by why: another user's (root keeps its folders to
// itself), or the user's own with its permissions taken away. Neither is "no folder".
TEST(FolderProblem, AFolderThatCannotBeOpenedIsRefusedForItsTrueReason)
{
    if (::geteuid() != 0) GTEST_SKIP() << "the folders of two users are made by chown, which needs root";
    QTemporaryDir base(QDir::tempPath() + QStringLiteral("/veltranmoor-owners-XXXXXX"));
    ASSERT_TRUE(base.isValid());
    ASSERT_EQ(::chmod(native(base.path()).constData(), 0755), 0);

    // Left by a run as root: private to root, as a folder made under sudo with a umask of 077 is.
    const QString roots = base.path() + QStringLiteral("/Veltranmoor");
    ASSERT_EQ(::mkdir(native(roots).constData(), 0700), 0);
    // The user's own, its permissions taken away.
    const QString locked = base.path() + QStringLiteral("/locked folder");
    ASSERT_EQ(::mkdir(native(locked).constData(), 0), 0);
    ASSERT_EQ(::chown(native(locked).constData(), kOtherUser, kOtherUser), 0);
    // A file where the folder should be.
    const QString file = base.path() + QStringLiteral("/plain");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }

    struct Case {
        const char* what;
        QString folder;
        FileSafety::OwnFolder::Refused why;
        QString refusal;
        QString reason;
        QString command;
    };
    const Case cases[] = {
        {"another user's private folder", roots, FileSafety::OwnFolder::Refused::otherUser,
         QStringLiteral("the folder belongs to another user"), QStringLiteral("belongs to ") + nameOf(0),
         giveBack(roots, kOtherUser, kOtherUser)},
        {"the user's own folder, closed to them", locked, FileSafety::OwnFolder::Refused::cannotOpen,
         QStringLiteral("the folder cannot be opened (Permission denied)"), QStringLiteral("cannot be opened (Permission denied)"),
         QStringLiteral("chmod u+rwx '") + locked + QLatin1Char('\'')},
        {"a file in the folder's place", file, FileSafety::OwnFolder::Refused::notAFolder, QStringLiteral("it is no folder"),
         QStringLiteral("is no folder"), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString why;
        const auto seen = ownFolderAs(kOtherUser, c.folder, why);
        if (!seen) GTEST_SKIP() << why.toStdString();
        EXPECT_EQ(seen->value(QStringLiteral("ok")), QStringLiteral("0"));
        EXPECT_EQ(seen->value(QStringLiteral("refusal")), c.refusal);
        EXPECT_EQ(seen->value(QStringLiteral("why")), QString::number(int(c.why)));
        EXPECT_EQ(seen->value(QStringLiteral("folder")), c.folder);
        EXPECT_EQ(seen->value(QStringLiteral("reason")), c.reason);
        EXPECT_EQ(seen->value(QStringLiteral("command")), c.command);
    }
    QString why;
    const auto seen = ownFolderAs(kOtherUser, roots, why);
    ASSERT_TRUE(seen) << why.toStdString();
    EXPECT_EQ(seen->value(QStringLiteral("owner")), QStringLiteral("0")) << "the owner is told";
}

// Checked from the application's folder down, as every save checks it: a data folder left to
// another user is named, not the folder below it that the save was for, and the command is
// the one that gives the whole data folder back.
TEST(FolderProblem, DiagnosisNamesTheTopFolderAtFaultAndItsOwner)
{
    const QString data = Paths::appSupportDir();
    const QString ai = data + QStringLiteral("/AI");
    ASSERT_TRUE(QDir().mkpath(ai));
    EXPECT_EQ(FolderProblems::diagnose(ai), std::nullopt) << "a folder of the user's own is fine";
    EXPECT_EQ(FolderProblems::diagnose(data + QStringLiteral("/Missing/Below")), std::nullopt)
        << "a folder a save would make is no problem";

    if (::chown(native(data).constData(), kOtherUser, kOtherUser) != 0 ||
        ::chown(native(ai).constData(), kOtherUser, kOtherUser) != 0)
        GTEST_SKIP() << "cannot give a folder to another user here (the test is not root)";
    const std::optional<FolderProblem> problem = FolderProblems::diagnose(ai);
    ASSERT_TRUE(problem.has_value());
    EXPECT_EQ(problem->folder, data);
    EXPECT_EQ(problem->owner, nameOf(kOtherUser));
    EXPECT_EQ(problem->reason, QStringLiteral("belongs to ") + nameOf(kOtherUser));
    EXPECT_EQ(problem->command, giveBack(data));
    EXPECT_EQ(problem->sentence(), data + QStringLiteral(" belongs to ") + nameOf(kOtherUser) +
                                       QStringLiteral(". Give it back with: ") + giveBack(data));

    // Only the store below it left behind: the store is named.
    ASSERT_EQ(::chown(native(data).constData(), ::geteuid(), ::getegid()), 0);
    EXPECT_EQ(FolderProblems::diagnose(ai)->folder, ai);
}

// The command is pasted into a shell as it is shown: a folder with blanks or quotes in its name
// stays one word.
TEST(FolderProblem, CommandsQuoteWhatTheShellWouldSplit)
{
    const struct {
        QString text;
        QString quoted;
    } cases[] = {
        {QStringLiteral("/home/ada/.local/share/Veltranmoor"), QStringLiteral("/home/ada/.local/share/Veltranmoor")},
        {QStringLiteral("ada:staff"), QStringLiteral("ada:staff")},
        {QStringLiteral("/home/ada/My Data"), QStringLiteral("'/home/ada/My Data'")},
        {QStringLiteral("/home/o'brien/x"), QStringLiteral("'/home/o'\\''brien/x'")},
        {QStringLiteral("/home/a/$(rm -rf ~)"), QStringLiteral("'/home/a/$(rm -rf ~)'")},
        {QStringLiteral("/home/a/*"), QStringLiteral("'/home/a/*'")},
        {QStringLiteral("/home/z\u00fcrich"), QStringLiteral("'/home/z\u00fcrich'")},
        {QString(), QStringLiteral("''")},
    };
    for (const auto& c : cases) EXPECT_EQ(FolderProblems::shellQuoted(c.text), c.quoted) << c.text.toStdString();
    EXPECT_TRUE(FolderProblems::giveBackCommand(QStringLiteral("/home/ada/My Data")).endsWith(QStringLiteral(" '/home/ada/My Data'")));
}

// Work Guard's advice on a disk short of space: how much to free, in the unit the Storage
// setting names, and never more than the disk could give back: a disk smaller than what must
// stay free on it is said to be too small.
TEST(FolderProblem, ALowDiskAsksOnlyForWhatTheDiskCanGive)
{
    constexpr quint64 MiB = quint64(1) << 20, GiB = quint64(1) << 30;
    const QString tail = QStringLiteral(" on that disk (empty the Trash, remove large files); snapshots resume by themselves.");
    const struct {
        quint64 need, total, available;
        bool binary;
        QString advice;
    } cases[] = {
        {GiB / 2 + 20, 8 * GiB, GiB / 2, false, QStringLiteral("Free at least 537 MB") + tail},
        {GiB / 2 + 20, 8 * GiB, GiB / 2, true, QStringLiteral("Free at least 512 MiB") + tail},
        {3072, 8 * GiB, GiB + 1024, false, QStringLiteral("Free at least 3.1 KB") + tail},
        // All it holds, freed, is just enough.
        {GiB + GiB / 2, 2 * GiB, GiB / 2, true, QStringLiteral("Free at least 1.5 GiB") + tail},
        // 512 MiB with 400 MiB free: the 1 GiB that must stay free is more than the whole disk.
        {4096 + GiB - 400 * MiB, 512 * MiB, 400 * MiB, false,
         QStringLiteral("That disk (537 MB) is too small to keep snapshots on; keep your work on a larger disk.")},
        {4096 + GiB - 400 * MiB, 512 * MiB, 400 * MiB, true,
         QStringLiteral("That disk (512 MiB) is too small to keep snapshots on; keep your work on a larger disk.")},
    };
    for (const auto& c : cases) {
        const FolderProblem p = FolderProblems::diskFull(QStringLiteral("/home/u/.local/share/Veltranmoor/Snapshots"),
                                                         c.need, c.total, c.available, c.binary);
        EXPECT_EQ(p.reason, QStringLiteral("is on a disk that is nearly full"));
        EXPECT_EQ(p.advice, c.advice) << c.need << " of " << c.total;
    }
}
