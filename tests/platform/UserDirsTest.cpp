#include "platform/UserDirs.h"

#include "core/Log.h"
#include "support/OwnDevice.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

// One parser for the desktop's user-dirs.dirs serves Work Guard's roots, AutoPilot's downloads
// and the permission probes: what the desktop writes, and what a hand-edited file may hold.
TEST(UserDirs, ParsesWhatTheDesktopAndAHandEditWrite)
{
    const QString home = QStringLiteral("/home/ana");
    const struct {
        const char* what;
        QByteArray text;
        std::optional<QString> documents;
    } cases[] = {
        {"the desktop's own line", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", QStringLiteral("/home/ana/Dokumente")},
        {"an absolute folder", "XDG_DOCUMENTS_DIR=\"/srv/papers/\"\n", QStringLiteral("/srv/papers")},
        {"unquoted, indented, among other keys",
         "# written by hand\nXDG_DESKTOP_DIR=\"$HOME/Desk\"\n  XDG_DOCUMENTS_DIR=$HOME/Docs  \n", QStringLiteral("/home/ana/Docs")},
        {"the last line counts, as in a shell", "XDG_DOCUMENTS_DIR=\"$HOME/Old\"\nXDG_DOCUMENTS_DIR=\"$HOME/New\"\n",
         QStringLiteral("/home/ana/New")},
        {"switched off: the home itself, for the caller to judge", "XDG_DOCUMENTS_DIR=\"$HOME/\"\n", QStringLiteral("/home/ana")},
        {"a later line that is not a folder undoes an earlier one",
         "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\nXDG_DOCUMENTS_DIR=\"Docs\"\n", std::nullopt},
        {"a relative folder", "XDG_DOCUMENTS_DIR=\"Documents\"\n", std::nullopt},
        {"another variable than $HOME", "XDG_DOCUMENTS_DIR=\"$HOMEDIR/Docs\"\n", std::nullopt},
        {"a key that only begins like it", "XDG_DOCUMENTS_DIRS=\"$HOME/Docs\"\n", std::nullopt},
        {"absent", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", std::nullopt},
        {"a name in UTF-8", "XDG_DOCUMENTS_DIR=\"$HOME/Documents \xc3\xa0 moi\"\n", QStringLiteral("/home/ana/Documents \u00e0 moi")},
        {"no text at all", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(UserDirs::parse(c.text, QStringLiteral("XDG_DOCUMENTS_DIR"), home), c.documents);
    }
}

// The file lies in the user's config folder, where anything may stand under its name: only a
// regular file is read, the read never waits, and the console names a refused file once.
TEST(UserDirs, AFileThatIsNotRegularReadsAsNoneAndIsNamedOnce)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("fifo-user-dirs.dirs"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // A link to an endless device of the test's own: only a reader that does not look at what it
    // opened would read it for good.
    const QString zero = dir.filePath(QStringLiteral("zero-user-dirs.dirs"));
    ASSERT_TRUE(linkToOwnZeroDevice(dir.filePath(QStringLiteral("zero-device")), zero)) << std::strerror(errno);
    const QString plain = dir.filePath(QStringLiteral("user-dirs.dirs"));
    {
        QFile f(plain);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n");
    }

    QStringList console;
    Log::setSink([&console](const QString& line) { console << line; });
    for (const QString& hostile : {fifo, zero}) {
        SCOPED_TRACE(hostile.toStdString());
        console.clear();
        EXPECT_EQ(UserDirs::readFile(hostile), QByteArray());
        EXPECT_EQ(UserDirs::readFile(hostile), QByteArray());
        ASSERT_EQ(console.size(), 1) << console.join(u'\n').toStdString();
        EXPECT_TRUE(console.first().contains(hostile)) << console.first().toStdString();
        EXPECT_TRUE(console.first().contains(QStringLiteral("not a regular file"))) << console.first().toStdString();
    }
    console.clear();
    EXPECT_EQ(UserDirs::parse(UserDirs::readFile(plain), QStringLiteral("XDG_DOWNLOAD_DIR"), QStringLiteral("/h")),
              QStringLiteral("/h/Fetched"));
    EXPECT_EQ(UserDirs::readFile(dir.filePath(QStringLiteral("missing"))), QByteArray());
    EXPECT_TRUE(console.isEmpty()) << "a plain or missing file is nothing to say: " << console.join(u'\n').toStdString();
    Log::setSink({});
}
