#include "core/Log.h"
#include "core/Paths.h"
#include "core/Trash.h"
#include "support/ScratchMount.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <optional>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The tests that use the real Trash of /dev/shm's file system take turns: the suite runs tests
// in parallel processes, and one that tidies that Trash away would take the other's records.
struct ShmTrashTurn {
    int fd = ::open("/dev/shm/.veltranmoor-trash-tests.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ShmTrashTurn()
    {
        if (fd >= 0) ::flock(fd, LOCK_EX);
    }
    ~ShmTrashTurn()
    {
        if (fd >= 0) ::close(fd);
    }
};

QString home() { return Paths::home(); }
QString trashFiles() { return Paths::trashDir() + QStringLiteral("/files"); }
QString trashInfo() { return Paths::trashDir() + QStringLiteral("/info"); }

// Raw byte names: the names under test are not all valid UTF-8.
void makeFile(const QByteArray& path, const QByteArray& content = "x")
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path.constData();
    ASSERT_EQ(::write(fd, content.constData(), size_t(content.size())), content.size());
    ::close(fd);
}

void makeDirs(const QString& path) { ASSERT_TRUE(QDir().mkpath(path)) << path.toStdString(); }

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray readRaw(const QByteArray& path)
{
    QByteArray out;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) out.append(buffer, qsizetype(n));
    ::close(fd);
    return out;
}

QByteArray recordField(const QByteArray& record, const QByteArray& key)
{
    for (const QByteArray& line : record.split('\n')) {
        if (line.startsWith(key + '=')) return line.mid(key.size() + 1);
    }
    return {};
}

QByteArray native(const QString& path) { return QFile::encodeName(path); }

}  // namespace

TEST(Trash, MovesIntoTheUsersTrashEvenWhenItDoesNotExistYetWithoutReplacingAnything)
{
    QTemporaryDir root(home() + QStringLiteral("/work-XXXXXX"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root.path() + QStringLiteral("/data-not-yet")));
    const QString victim = root.path() + QStringLiteral("/cache.bin");
    makeFile(native(victim), "first");

    const auto moved = Trash::move(root.path(), victim);
    ASSERT_TRUE(moved.ok()) << moved.error().toStdString();
    EXPECT_FALSE(QFile::exists(victim));
    EXPECT_EQ(moved.value(), trashFiles() + QStringLiteral("/cache.bin"));
    EXPECT_EQ(QFileInfo(Paths::trashDir()).permissions() & 0x0077, 0);  // no group/other bits
    const QByteArray record = readAll(trashInfo() + QStringLiteral("/cache.bin.trashinfo"));
    EXPECT_TRUE(record.startsWith("[Trash Info]\n"));
    EXPECT_EQ(recordField(record, "Path"), Trash::encodePath(native(victim)));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d$"))
                    .match(QString::fromLatin1(recordField(record, "DeletionDate")))
                    .hasMatch());

    // A second item of that name gets a name of its own; the first stays as it was.
    makeFile(native(victim), "second");
    const auto again = Trash::move(root.path(), victim);
    ASSERT_TRUE(again.ok()) << again.error().toStdString();
    EXPECT_NE(again.value(), moved.value());
    EXPECT_EQ(readAll(moved.value()), "first");
    EXPECT_EQ(readAll(again.value()), "second");

    const auto missing = Trash::move(root.path(), root.path() + QStringLiteral("/nope"));
    EXPECT_FALSE(missing.ok());
    EXPECT_FALSE(missing.error().isEmpty());
    const QStringList infos = QDir(trashInfo()).entryList(QDir::Files);
    EXPECT_EQ(infos.size(), 2) << infos.join(QLatin1Char(' ')).toStdString();
}

TEST(Trash, PathsArePercentEncodedByteForByte)
{
    const struct {
        QByteArray path;
        QByteArray encoded;
    } cases[] = {
        {"/h/100%41", "/h/100%2541"},
        {"/h/a b\nc", "/h/a%20b%0Ac"},
        {"/h/caf\xc3\xa9", "/h/caf%C3%A9"},
        {"/h/\xff\xfe", "/h/%FF%FE"},
        {"/h/A-z_0.9~", "/h/A-z_0.9~"},
        {"/h/#?&=+;", "/h/%23%3F%26%3D%2B%3B"},
    };
    for (const auto& c : cases) EXPECT_EQ(Trash::encodePath(c.path), c.encoded) << c.path.constData();
}

TEST(Trash, NeverFollowsALinkBelowTheHomeFolderNorLeavesTheTrustedRoot)
{
    const QString docs = home() + QStringLiteral("/Documents");
    makeDirs(docs + QStringLiteral("/inner"));
    makeFile(native(docs + QStringLiteral("/inner/thesis.tex")));
    makeDirs(home() + QStringLiteral("/.cache"));
    ASSERT_EQ(symlink(native(docs).constData(), native(home() + QStringLiteral("/.cache/linked")).constData()), 0);
    makeDirs(home() + QStringLiteral("/.npm-real/_cacache"));
    makeFile(native(home() + QStringLiteral("/.npm-real/_cacache/blob")));
    ASSERT_EQ(symlink(".npm-real", native(home() + QStringLiteral("/.npm")).constData()), 0);

    const struct {
        QString root;
        QString path;
    } refused[] = {
        {home() + QStringLiteral("/.cache"), home() + QStringLiteral("/.cache/linked/inner/thesis.tex")},
        {home() + QStringLiteral("/.cache/linked"), home() + QStringLiteral("/.cache/linked/inner")},
        {home() + QStringLiteral("/.npm/_cacache"), home() + QStringLiteral("/.npm/_cacache/blob")},
        {home() + QStringLiteral("/.cache"), docs + QStringLiteral("/inner")},
        {home() + QStringLiteral("/.cache"), home() + QStringLiteral("/.cache/../Documents/inner")},
        {home() + QStringLiteral("/.cache"), home() + QStringLiteral("/.cache")},
    };
    for (const auto& c : refused) {
        const auto moved = Trash::move(c.root, c.path);
        EXPECT_FALSE(moved.ok()) << c.path.toStdString();
    }
    EXPECT_TRUE(QFile::exists(docs + QStringLiteral("/inner/thesis.tex")));
    EXPECT_TRUE(QFile::exists(home() + QStringLiteral("/.npm-real/_cacache/blob")));
    EXPECT_FALSE(Trash::openDirectory(home() + QStringLiteral("/.npm/_cacache"), true).valid());
    EXPECT_TRUE(Trash::openDirectory(home() + QStringLiteral("/.npm-real/_cacache"), true).valid());

    // The link itself, inside its root, is an entry like any other: it goes, its target stays.
    const auto link = Trash::move(home() + QStringLiteral("/.cache"), home() + QStringLiteral("/.cache/linked"));
    ASSERT_TRUE(link.ok()) << link.error().toStdString();
    EXPECT_TRUE(QFileInfo(link.value()).isSymLink());
    EXPECT_TRUE(QFile::exists(docs + QStringLiteral("/inner/thesis.tex")));
}

// trash-list must list exactly what we recorded. It prints a name's newline as it is and,
// decoding as UTF-8, shows an invalid byte as U+FFFD; the record itself is checked byte for byte.
TEST(Trash, TrashListReadsBackEveryNameExactly)
{
    const QString trashList = QStandardPaths::findExecutable(QStringLiteral("trash-list"));
    ASSERT_FALSE(trashList.isEmpty()) << "trash-list (package trash-cli) is needed: scripts/install-deps test";
    const QString dir = home() + QStringLiteral("/.cache/pip");
    makeDirs(dir);
    const QList<QByteArray> names = {"100%41",        "50%",         "with space",   "two  spaces ",
                                     "line\nbreak",   "tab\there",   "caf\xc3\xa9",  "bad\xff\xfe" "bytes",
                                     "%0A literally", "trailing%",   "back\\slash", "question?mark#hash"};
    for (const QByteArray& name : names) makeFile(native(dir) + '/' + name);

    QList<QByteArray> expected;  // one "<date> <path>\n" block per item, as trash-list prints it
    // Through the descriptor form: a QString cannot carry the invalid bytes.
    const Trash::Fd parent = Trash::openDirectory(dir, false);
    ASSERT_TRUE(parent.valid());
    for (const QByteArray& name : names) {
        const auto moved = Trash::moveAt(parent.get(), dir, name);
        ASSERT_TRUE(moved.ok()) << moved.error().toStdString();
        EXPECT_EQ(moved.value(), trashFiles() + QLatin1Char('/') + QFile::decodeName(name));
        const QByteArray record = readRaw(native(trashInfo()) + '/' + name + ".trashinfo");
        EXPECT_EQ(QByteArray::fromPercentEncoding(recordField(record, "Path")), native(dir) + '/' + name);
        const QByteArray date = recordField(record, "DeletionDate").replace('T', ' ');
        expected << date + ' ' + QString::fromUtf8(native(dir) + '/' + name).toUtf8() + '\n';
    }

    QProcess list;
    list.start(trashList, {});
    ASSERT_TRUE(list.waitForFinished(30000));
    EXPECT_EQ(list.exitCode(), 0) << list.readAllStandardError().constData();
    // Listed in directory order: take each expected block out of the output once.
    QByteArray remaining = list.readAllStandardOutput();
    for (const QByteArray& block : expected) {
        const qsizetype at = remaining.indexOf(block);
        EXPECT_GE(at, 0) << "not listed: " << block.constData();
        if (at >= 0) remaining.remove(at, block.size());
    }
    // Tests running beside this one may hold items in a Trash of another file system, which
    // trash-list also reads: only entries outside this test's home are theirs to keep.
    static const QRegularExpression entry(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d (.*)$"));
    QList<QByteArray> ours;
    for (const QByteArray& line : remaining.split('\n')) {
        const auto match = entry.match(QString::fromUtf8(line));
        if (match.hasMatch() && !match.captured(1).startsWith(home() + QLatin1Char('/'))) continue;
        if (!line.isEmpty()) ours << line;
    }
    EXPECT_TRUE(ours.isEmpty()) << "listed beyond what we trashed: " << ours.join('\n').constData();
}

// A file system the desktop counts as the system's own (a tmpfs: /dev/shm here, a tmpfs
// ~/.cache on a user's computer) gets no Trash of its own, since the desktop's Trash would
// neither list, restore nor empty it: a whole folder is copied into the user's Trash (synced,
// with its link kept a link, its holes kept holes) and only then removed.
TEST(Trash, ASystemFileSystemsItemsAreCopiedIntoTheUsersTrash)
{
    const ShmTrashTurn turn;
    const QString shm = QStringLiteral("/dev/shm");
    struct stat homeSt, shmSt;
    if (stat(native(home()).constData(), &homeSt) != 0 || stat(native(shm).constData(), &shmSt) != 0 ||
        homeSt.st_dev == shmSt.st_dev || access(native(shm).constData(), W_OK) != 0) {
        GTEST_SKIP() << "no second writable file system at /dev/shm";
    }
    QTemporaryDir area(shm + QStringLiteral("/veltranmoor-trash-test-XXXXXX"));
    ASSERT_TRUE(area.isValid());
    // The desktop's own Trash refuses it, which is why ours must not leave anything there.
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    if (!gio.isEmpty()) {
        makeFile(native(area.path() + QStringLiteral("/for-gio")), "x");
        QProcess trash;
        trash.start(gio, {QStringLiteral("trash"), area.path() + QStringLiteral("/for-gio")});
        ASSERT_TRUE(trash.waitForFinished(30000));
        EXPECT_NE(trash.exitCode(), 0) << "GLib trashed a file on /dev/shm: " << trash.readAllStandardError().constData();
    }

    makeFile(native(area.path() + QStringLiteral("/other-fs.bin")), "on tmpfs");
    const auto moved = Trash::move(area.path(), area.path() + QStringLiteral("/other-fs.bin"));
    ASSERT_TRUE(moved.ok()) << moved.error().toStdString();
    EXPECT_EQ(moved.value(), trashFiles() + QStringLiteral("/other-fs.bin"));
    EXPECT_EQ(readAll(moved.value()), "on tmpfs");
    EXPECT_EQ(QByteArray::fromPercentEncoding(recordField(readAll(trashInfo() + QStringLiteral("/other-fs.bin.trashinfo")), "Path")),
              native(area.path() + QStringLiteral("/other-fs.bin")));
    EXPECT_FALSE(QFile::exists(area.path() + QStringLiteral("/other-fs.bin")));
    EXPECT_FALSE(QFile::exists(QDir::currentPath() + QStringLiteral("/files/other-fs.bin")));

    const QString tree = area.path() + QStringLiteral("/tree");
    makeDirs(tree + QStringLiteral("/sub"));
    makeFile(native(tree + QStringLiteral("/sub/a.bin")), QByteArray(300000, 'a'));
    // The copy keeps the file's times to the nanosecond: a restore or a backup tool tells the
    // file by them.
    const struct timespec aged[2] = {{1000000000, 111111111}, {1200000000, 123456789}};
    ASSERT_EQ(utimensat(AT_FDCWD, native(tree + QStringLiteral("/sub/a.bin")).constData(), aged, 0), 0);
    makeFile(native(tree + QStringLiteral("/b.txt")), "b");
    // A link to a file of the test's own, outside the folder: kept a link, never followed.
    const QString linkTarget = home() + QStringLiteral("/link-target.txt");
    makeFile(native(linkTarget), "the link's target");
    ASSERT_EQ(symlink(native(linkTarget).constData(), native(tree + QStringLiteral("/link")).constData()), 0);
    // A sparse file (a disk image, a database) stays sparse: 64 MiB, one page of it written.
    constexpr off_t sparseSize = 64 << 20;
    {
        QFile sparse(tree + QStringLiteral("/sparse.img"));
        ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
        ASSERT_TRUE(sparse.resize(sparseSize));
        ASSERT_TRUE(sparse.seek(sparseSize / 2));
        ASSERT_EQ(sparse.write("the one page of data"), 20);
    }
    const auto copied = Trash::move(area.path(), tree);
    ASSERT_TRUE(copied.ok()) << copied.error().toStdString();
    EXPECT_EQ(copied.value(), trashFiles() + QStringLiteral("/tree"));
    struct stat copySt;
    ASSERT_EQ(stat(native(copied.value() + QStringLiteral("/sub/a.bin")).constData(), &copySt), 0);
    EXPECT_EQ(QString::asprintf("%lld.%09ld / %lld.%09ld", (long long)copySt.st_atim.tv_sec, copySt.st_atim.tv_nsec,
                                (long long)copySt.st_mtim.tv_sec, copySt.st_mtim.tv_nsec),
              QStringLiteral("1000000000.111111111 / 1200000000.123456789"))
        << "access / modification time of the copy";
    EXPECT_EQ(readAll(copied.value() + QStringLiteral("/sub/a.bin")), QByteArray(300000, 'a'));
    EXPECT_EQ(readAll(copied.value() + QStringLiteral("/b.txt")), "b");
    struct stat linkSt;
    ASSERT_EQ(lstat(native(copied.value() + QStringLiteral("/link")).constData(), &linkSt), 0);
    EXPECT_TRUE(S_ISLNK(linkSt.st_mode)) << "the link was followed and copied as a file";
    EXPECT_EQ(QFileInfo(copied.value() + QStringLiteral("/link")).symLinkTarget(), linkTarget);
    EXPECT_EQ(readAll(linkTarget), "the link's target");
    struct stat sparseSt;
    ASSERT_EQ(stat(native(copied.value() + QStringLiteral("/sparse.img")).constData(), &sparseSt), 0);
    EXPECT_EQ(sparseSt.st_size, sparseSize);
    EXPECT_LT(sparseSt.st_blocks * 512, 4 << 20) << "the copy wrote out the hole";
    const QByteArray sparseCopy = readAll(copied.value() + QStringLiteral("/sparse.img"));
    EXPECT_EQ(sparseCopy.mid(sparseSize / 2, 20), "the one page of data");
    EXPECT_EQ(sparseCopy.count('\0'), sparseSize - 20);
    EXPECT_FALSE(QFileInfo::exists(tree));
    EXPECT_EQ(QByteArray::fromPercentEncoding(recordField(readAll(trashInfo() + QStringLiteral("/tree.trashinfo")), "Path")),
              native(tree));
    EXPECT_EQ(QDir(trashFiles()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"other-fs.bin", "tree"}));
}

// A file system whose Trash the desktop shows (a disk's; a ramfs of the test's own stands in
// for one) keeps its items in the Trash at its top; when that Trash is a link, it is not used
// and the item is copied into the user's Trash.
TEST(Trash, AnotherFileSystemUsesItsOwnTrashUnlessThatIsALink)
{
    ScratchMount disk("ramfs");
    if (!disk.mounted()) GTEST_SKIP() << disk.why().toStdString();
    const QString ownTrash = disk.path() + QStringLiteral("/.Trash-") + QString::number(getuid());
    makeFile(native(disk.path() + QStringLiteral("/other-fs.bin")), "on a disk");
    const auto moved = Trash::move(disk.path(), disk.path() + QStringLiteral("/other-fs.bin"));
    ASSERT_TRUE(moved.ok()) << moved.error().toStdString();
    EXPECT_EQ(moved.value(), ownTrash + QStringLiteral("/files/other-fs.bin"));
    EXPECT_EQ(readAll(moved.value()), "on a disk");
    EXPECT_EQ(QByteArray::fromPercentEncoding(recordField(readAll(ownTrash + QStringLiteral("/info/other-fs.bin.trashinfo")), "Path")),
              native(disk.path() + QStringLiteral("/other-fs.bin")));
    EXPECT_FALSE(QFile::exists(disk.path() + QStringLiteral("/other-fs.bin")));
    EXPECT_FALSE(QFile::exists(trashFiles() + QStringLiteral("/other-fs.bin")));

    ASSERT_TRUE(QDir(ownTrash).removeRecursively());
    const QString elsewhere = disk.path() + QStringLiteral("/elsewhere");
    makeDirs(elsewhere);
    ASSERT_EQ(symlink(native(elsewhere).constData(), native(ownTrash).constData()), 0);
    makeDirs(disk.path() + QStringLiteral("/disk-tree/sub"));
    makeFile(native(disk.path() + QStringLiteral("/disk-tree/sub/a.bin")), "a");
    const auto copied = Trash::move(disk.path(), disk.path() + QStringLiteral("/disk-tree"));
    ASSERT_TRUE(copied.ok()) << copied.error().toStdString();
    EXPECT_EQ(copied.value(), trashFiles() + QStringLiteral("/disk-tree"));
    EXPECT_EQ(readAll(copied.value() + QStringLiteral("/sub/a.bin")), "a");
    EXPECT_FALSE(QFileInfo::exists(disk.path() + QStringLiteral("/disk-tree")));
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
}

TEST(Trash, StartUpRemovesOnlyWhatOurOwnStoppedMoverLeft)
{
    const QString dir = home() + QStringLiteral("/.cache/pip");
    makeDirs(dir);
    for (const char* name : {"kept", "lost", "renamed"}) makeFile(native(dir + QLatin1Char('/') + QLatin1String(name)));
    // A second file system has a Trash of its own (one the desktop shows: a ramfs of the test's
    // own stands in for a disk); a record there is ours to sweep as well.
    ScratchMount disk("ramfs");
    std::optional<QTemporaryDir> other;
    if (disk.mounted()) {
        other.emplace(disk.path() + QStringLiteral("/veltranmoor-sweep-test-XXXXXX"));
        makeFile(native(other->path() + QStringLiteral("/lost-elsewhere")));
    }
    const QString otherTrash = disk.path() + QStringLiteral("/.Trash-") + QString::number(getuid());

    // A cleaner that stops part-way, as a killed process does: its records are written, some
    // items never arrive (taken out again here), and nothing of its own is tidied on the way out.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Trash::Mover mover;
        bool ok = true;
        const Trash::Fd parent(::open(native(dir).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        for (const char* name : {"kept", "lost", "renamed"}) ok = ok && mover.moveAt(parent.get(), dir, name).ok();
        if (other) {
            const Trash::Fd shmParent(::open(native(other->path()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            const auto moved = mover.moveAt(shmParent.get(), other->path(), "lost-elsewhere");
            ok = ok && moved.ok() && ::unlink(native(moved.value()).constData()) == 0;
        }
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(QFile::remove(trashFiles() + QStringLiteral("/lost")));
    // Somebody else trashed another "renamed" after ours went: that record is theirs.
    ASSERT_TRUE(QFile::remove(trashFiles() + QStringLiteral("/renamed")));
    makeFile(native(trashInfo() + QStringLiteral("/theirs")), "[Trash Info]\nPath=/h/renamed\nDeletionDate=2026-01-01T00:00:00\n");
    ASSERT_EQ(::rename(native(trashInfo() + QStringLiteral("/theirs")).constData(),
                       native(trashInfo() + QStringLiteral("/renamed.trashinfo")).constData()),
              0);
    // Other programs' records without an item, or half written, are theirs too.
    makeFile(native(trashInfo() + QStringLiteral("/orphan.trashinfo")),
             "[Trash Info]\nPath=/h/orphan\nDeletionDate=2026-01-01T00:00:00\n");
    makeFile(native(trashInfo() + QStringLiteral("/empty.trashinfo")), QByteArray());
    // Half copies: the stopped mover's go, anybody else's stay.
    const QStringList journals = QDir(Paths::stateHome() + QStringLiteral("/Veltranmoor/trash-journal")).entryList(QDir::Files);
    ASSERT_EQ(journals.size(), 1);
    const QString token = journals[0].mid(QStringLiteral("trash-moves-").size());
    makeDirs(trashFiles() + QStringLiteral("/.veltranmoor-partial-") + token + QStringLiteral("-1/sub"));
    makeDirs(trashFiles() + QStringLiteral("/.veltranmoor-partial-77-abcdef-1"));
    // And so do its records still under their temporary names.
    makeFile(native(trashInfo() + QStringLiteral("/.veltranmoor-record-") + token + QStringLiteral("-9")), "[Trash Info]\n");
    makeFile(native(trashInfo() + QStringLiteral("/.veltranmoor-record-77-abcdef-1")), "[Trash Info]\n");
    // A mover at work in this process keeps its journal locked: nothing of it is touched.
    Trash::Mover working;
    makeFile(native(dir + QStringLiteral("/working")));
    const Trash::Fd parent(::open(native(dir).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(working.moveAt(parent.get(), dir, "working").ok());
    ASSERT_TRUE(QFile::remove(trashFiles() + QStringLiteral("/working")));

    EXPECT_EQ(Trash::removeIncompleteRecords(), other ? 4 : 3);
    EXPECT_EQ(QDir(trashInfo()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{".veltranmoor-record-77-abcdef-1", "empty.trashinfo", "kept.trashinfo", "orphan.trashinfo",
                           "renamed.trashinfo", "working.trashinfo"}));
    EXPECT_EQ(readAll(trashInfo() + QStringLiteral("/renamed.trashinfo")),
              "[Trash Info]\nPath=/h/renamed\nDeletionDate=2026-01-01T00:00:00\n");
    EXPECT_EQ(QDir(trashFiles()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{".veltranmoor-partial-77-abcdef-1", "kept"}));
    if (other) {
        EXPECT_TRUE(QFileInfo::exists(otherTrash + QStringLiteral("/info"))) << "the item went to that file system's Trash";
        EXPECT_FALSE(QFile::exists(otherTrash + QStringLiteral("/info/lost-elsewhere.trashinfo")));
    }
    // Each stopped journal is swept once.
    EXPECT_EQ(Trash::removeIncompleteRecords(), 0);
}

// The journal folder is read as untrusted input: a pipe put there, a journal naming a folder
// that is no Trash of ours, a name of another form. Start-up finishes, nothing outside a Trash
// goes, and each bad entry is said once.
TEST(Trash, JournalFolderHoldsOnlyUntrustedInput)
{
    const QString journalDir = Paths::stateHome() + QStringLiteral("/Veltranmoor/trash-journal");
    makeDirs(journalDir);
    // A folder of the user's shaped like a Trash, holding names of the form a mover writes.
    const QString docs = home() + QStringLiteral("/Documents");
    makeDirs(docs + QStringLiteral("/info"));
    makeDirs(docs + QStringLiteral("/files"));
    const QString token = QStringLiteral("4242-abc123");
    const QStringList precious = {QStringLiteral("/info/report.trashinfo"),
                                  QStringLiteral("/info/.veltranmoor-record-") + token + QStringLiteral("-1"),
                                  QStringLiteral("/files/.veltranmoor-partial-") + token + QStringLiteral("-2"),
                                  QStringLiteral("/info/.veltranmoor-record-1-7")};
    for (const QString& p : precious) makeFile(native(docs + p), "precious");
    struct stat record;
    ASSERT_EQ(::stat(native(docs + QStringLiteral("/info/report.trashinfo")).constData(), &record), 0);
    const QByteArray encodedDocs = Trash::encodePath(native(docs));
    makeFile(native(journalDir + QStringLiteral("/trash-moves-") + token),
             "T " + encodedDocs + "\nR " + QByteArray::number(quint64(record.st_ino)) + ' ' + encodedDocs +
                 " report.trashinfo\n");
    // A short token that is a prefix of another mover's names, in the user's own Trash.
    makeDirs(trashInfo());
    makeFile(native(trashInfo() + QStringLiteral("/.veltranmoor-record-1-7")), "another mover's");
    makeFile(native(journalDir + QStringLiteral("/trash-moves-1")),
             "T " + Trash::encodePath(native(Paths::trashDir())) + '\n');
    // Pipes under a journal's name and under a name of another form: opening either for reading
    // would wait for a writer for good.
    const QString fifo = journalDir + QStringLiteral("/trash-moves-77-fifo00");
    ASSERT_EQ(::mkfifo(native(fifo).constData(), 0600), 0);
    ASSERT_EQ(::mkfifo(native(journalDir + QStringLiteral("/trash-moves-pipe")).constData(), 0600), 0);
    // And a link to a journal-shaped file elsewhere.
    makeFile(native(docs + QStringLiteral("/elsewhere")), "T " + encodedDocs + '\n');
    ASSERT_EQ(::symlink(native(docs + QStringLiteral("/elsewhere")).constData(),
                        native(journalDir + QStringLiteral("/trash-moves-88-link00")).constData()),
              0);

    // Start-up runs in a child, so a sweep that hangs fails here instead of hanging the suite.
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(out[0]);
        QStringList lines;
        Log::setSink([&](const QString& l) { lines << l; });
        const int first = Trash::removeIncompleteRecords();
        const int second = Trash::removeIncompleteRecords();
        const QByteArray report = QByteArray::number(first) + ' ' + QByteArray::number(second) + '\n' +
                                  lines.join(QLatin1Char('\n')).toUtf8();
        (void)!::write(out[1], report.constData(), size_t(report.size()));
        ::_exit(0);
    }
    ::close(out[1]);
    int status = 0;
    pid_t done = 0;
    for (int waited = 0; waited < 200 && (done = ::waitpid(child, &status, WNOHANG)) == 0; ++waited) ::usleep(50'000);
    if (done == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        ::close(out[0]);
        FAIL() << "start-up's Trash sweep did not finish within 10 s";
    }
    QByteArray report;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) report.append(buffer, qsizetype(n));
    ::close(out[0]);
    ASSERT_TRUE(WIFEXITED(status));

    const QList<QByteArray> lines = report.split('\n');
    EXPECT_EQ(lines.value(0), "0 0");
    for (const QString& p : precious) EXPECT_EQ(readAll(docs + p), "precious") << p.toStdString();
    EXPECT_EQ(readAll(trashInfo() + QStringLiteral("/.veltranmoor-record-1-7")), "another mover's");
    // Left alone, each said once though the sweep ran twice.
    for (const char* name : {"trash-moves-4242-abc123", "trash-moves-1", "trash-moves-77-fifo00", "trash-moves-pipe",
                             "trash-moves-88-link00"}) {
        EXPECT_TRUE(QFileInfo(journalDir + QLatin1Char('/') + QLatin1String(name)).isSymLink() ||
                    QFileInfo::exists(journalDir + QLatin1Char('/') + QLatin1String(name)))
            << name;
        int said = 0;
        for (const QByteArray& line : lines) said += line.contains(QByteArray(name) + ' ') || line.endsWith(name);
        EXPECT_EQ(said, 1) << name << "\n" << report.constData();
    }
}

namespace {

// What `du -B1 -s` says a path takes: the oracle for the Trash's size cache.
QByteArray duBytes(const QString& path)
{
    QProcess du;
    du.start(QStringLiteral("du"), {QStringLiteral("-B1"), QStringLiteral("-s"), path});
    if (!du.waitForFinished(30000) || du.exitCode() != 0) return "du failed";
    return du.readAllStandardOutput().split('\t').value(0);
}

QByteArray directorySizesLine(const QString& name, const QByteArray& encoded)
{
    struct stat record;
    if (::stat(native(trashInfo() + QLatin1Char('/') + name + QStringLiteral(".trashinfo")).constData(), &record) != 0)
        return "no record for " + name.toUtf8();
    return duBytes(trashFiles() + QLatin1Char('/') + name) + ' ' + QByteArray::number(qint64(record.st_mtim.tv_sec)) + ' ' +
           encoded + '\n';
}

}  // namespace

// The Trash's cache of its folders' sizes, in the layout file managers read, so a file
// manager need not walk them: one line per trashed folder, "<bytes, as du -B1 counts them>
// <its record's time in seconds> <its name percent-encoded>"; none for a file. A folder taken
// out of the Trash since (emptied, restored) loses its line at the next write, and so does a
// line that names no folder in the Trash.
TEST(Trash, DirectorySizesCacheFollowsTheFoldersInTheTrash)
{
    const QString dir = home() + QStringLiteral("/.cache/pip");
    makeDirs(dir + QStringLiteral("/http/deeper"));
    makeFile(native(dir + QStringLiteral("/http/a.bin")), QByteArray(70000, 'a'));
    makeFile(native(dir + QStringLiteral("/http/deeper/b.bin")), QByteArray(5000, 'b'));
    // A second name of a file takes no more room, for du as for us.
    ASSERT_EQ(::link(native(dir + QStringLiteral("/http/a.bin")).constData(),
                     native(dir + QStringLiteral("/http/deeper/a-again.bin")).constData()),
              0);
    makeDirs(dir + QStringLiteral("/wheels 100%"));
    makeFile(native(dir + QStringLiteral("/wheels 100%/w.whl")), QByteArray(9000, 'w'));
    makeDirs(dir + QStringLiteral("/later"));
    makeFile(native(dir + QStringLiteral("/later/c.bin")), QByteArray(12000, 'c'));
    makeFile(native(dir + QStringLiteral("/loose.txt")), "x");
    const QString cache = Paths::trashDir() + QStringLiteral("/directorysizes");

    ASSERT_TRUE(Trash::move(dir, dir + QStringLiteral("/http")).ok());
    const QByteArray http = directorySizesLine(QStringLiteral("http"), "http");
    EXPECT_EQ(readAll(cache), http);
    ASSERT_TRUE(Trash::move(dir, dir + QStringLiteral("/wheels 100%")).ok());
    const QByteArray wheels = directorySizesLine(QStringLiteral("wheels 100%"), "wheels%20100%25");
    EXPECT_EQ(readAll(cache), http + wheels);
    ASSERT_TRUE(Trash::move(dir, dir + QStringLiteral("/loose.txt")).ok());
    EXPECT_EQ(readAll(cache), http + wheels) << "a file has no line";

    // "http" is emptied out of the Trash by the file manager; lines that name nothing in it.
    ASSERT_TRUE(QDir(trashFiles() + QStringLiteral("/http")).removeRecursively());
    ASSERT_TRUE(QFile::remove(trashInfo() + QStringLiteral("/http.trashinfo")));
    {
        QFile appended(cache);
        ASSERT_TRUE(appended.open(QIODevice::Append));
        appended.write("4096 1700000000 gone\n4096 1700000000 ..%2Ffiles\nnot a line\n4096 1700000000 loose.txt\n");
    }
    ASSERT_TRUE(Trash::move(dir, dir + QStringLiteral("/later")).ok());
    EXPECT_EQ(readAll(cache), wheels + directorySizesLine(QStringLiteral("later"), "later"));
    EXPECT_EQ(QFileInfo(cache).permissions() & 0x0077, 0) << "no group/other bits";
}
