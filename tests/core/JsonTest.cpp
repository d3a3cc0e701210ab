#include "core/Checked.h"
#include "core/Dates.h"
#include "core/Json.h"
#include "core/Log.h"
#include "core/Uuid.h"
#include "support/FixtureTree.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <cmath>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>

TEST(Json, DecoderIsStrict)
{
    const QJsonObject o = QJsonDocument::fromJson(R"({"s":"x","n":1.5,"i":3,"b":true,"nul":null,
        "id":"8B1A8E63-6C2B-4A43-9F0B-2A7D8E9C1D10","when":0})").object();
    {
        Json::Decoder d(o);
        EXPECT_EQ(d.string("s"), QStringLiteral("x"));
        EXPECT_EQ(d.number("n"), 1.5);
        EXPECT_EQ(d.integer("i"), 3);
        EXPECT_TRUE(d.boolean("b"));
        EXPECT_EQ(Uuids::text(d.uuid("id")), QStringLiteral("8B1A8E63-6C2B-4A43-9F0B-2A7D8E9C1D10"));
        EXPECT_EQ(d.date("when"), Dates::referenceDate());
        EXPECT_FALSE(d.optString("nul").has_value());
        EXPECT_FALSE(d.optString("missing").has_value());
        EXPECT_TRUE(d.ok());
    }
    const char* failing[] = {"missing", "nul"};
    for (const char* key : failing) {
        Json::Decoder d(o);
        d.string(QString::fromUtf8(key));
        EXPECT_FALSE(d.ok()) << key;
    }
    Json::Decoder wrong(o);
    wrong.integer("n");
    EXPECT_FALSE(wrong.ok());
    Json::Decoder wrongOpt(o);
    wrongOpt.optBoolean("s");
    EXPECT_FALSE(wrongOpt.ok());
}

TEST(Json, DatesAreReferenceSeconds)
{
    const QDateTime t = QDateTime::fromString(QStringLiteral("2001-01-02T00:00:01.500Z"), Qt::ISODateWithMs);
    EXPECT_DOUBLE_EQ(Dates::toReferenceSeconds(t), 86401.5);
    EXPECT_EQ(Dates::fromReferenceSeconds(86401.5), t);
    EXPECT_FALSE(Dates::fromReferenceSeconds(std::nan("")).isValid());
}

TEST(Json, StoredDatesOutsideTwoThousandOneToTwentyTwoHundredAreMissing)
{
    const double end2200 = Dates::toReferenceSeconds(QDateTime(QDate(2201, 1, 1), QTime(0, 0), QTimeZone::utc()));
    const struct {
        double seconds;
        bool kept;
    } cases[] = {
        {0, true},
        {820'000'000.5, true},
        {end2200 - 1, true},
        {end2200, false},
        {-0.001, false},
        {9.3e15, false},  // seconds * 1000 no longer fits a 64-bit millisecond count
        {-9.3e15, false},
        {1e300, false},
        {std::numeric_limits<double>::infinity(), false},
        {std::nan(""), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(Dates::fromStoredSeconds(c.seconds).has_value(), c.kept);
        const QJsonObject o{{QStringLiteral("when"), c.seconds}};
        Json::Decoder optional(o);
        EXPECT_EQ(optional.optDate(QStringLiteral("when")).has_value(), c.kept);
        EXPECT_TRUE(optional.ok()) << "an optional date out of range is missing, not damage";
        Json::Decoder required(o);
        (void)required.date(QStringLiteral("when"));
        EXPECT_EQ(required.ok(), c.kept) << "a required date out of range is a missing field";
    }
    // Far too large for a QDateTime: invalid, not an overflow.
    EXPECT_FALSE(Dates::fromReferenceSeconds(9.3e15).isValid());
}

TEST(Checked, ArithmeticThatDoesNotFitGivesNothing)
{
    constexpr int64_t max = std::numeric_limits<int64_t>::max();
    constexpr int64_t min = std::numeric_limits<int64_t>::min();
    EXPECT_EQ(Checked::add<int64_t>(max - 1, 1), max);
    EXPECT_FALSE(Checked::add<int64_t>(max, 1));
    EXPECT_EQ(Checked::sub<int64_t>(min + 1, 1), min);
    EXPECT_FALSE(Checked::sub<int64_t>(min, 1));
    EXPECT_EQ(Checked::mul<int64_t>(213503982334, 86'400), 213503982334 * 86'400);
    EXPECT_FALSE(Checked::mul<int64_t>(213503982334, 86'400'000));
    EXPECT_FALSE(Checked::mul<int64_t>(min, -1));
    EXPECT_EQ(Checked::toInteger<int64_t>(-2.9), -2);
    EXPECT_EQ(Checked::toInteger<int64_t>(-9223372036854775808.0), min);
    EXPECT_FALSE(Checked::toInteger<int64_t>(9223372036854775808.0));
    EXPECT_FALSE(Checked::toInteger<int64_t>(std::nan("")));
    EXPECT_FALSE(Checked::toInteger<uint64_t>(-1.0));
    EXPECT_EQ(Checked::toInteger<uint64_t>(18446744073709549568.0), 18446744073709549568ull);
    EXPECT_FALSE(Checked::toInteger<uint64_t>(18446744073709551616.0));
}

namespace {

QByteArray native(const QString& path) { return QFile::encodeName(path); }

QByteArray contentOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList namesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

}  // namespace

// The application's own files, written by path: whole or not at all, the folder made when
// missing, the mode the user gave the file kept (a file that may hold a secret is the owner's
// alone), the settings file's link into a dotfiles folder written through and left a link, and
// nothing else left in the folder.
TEST(Json, FileWriteKeepsModeAndLinkAndLeavesNothingBeside)
{
    QTemporaryDir home;
    const mode_t mask = ::umask(0022);
    ::umask(mask);
    const QString folder = home.path() + QStringLiteral("/data/deeper");
    // Only root may replace a file its mode makes read-only; anyone else is refused and the
    // file stays as it was.
    const bool mayWriteReadOnly = ::geteuid() == 0;
    struct Case {
        const char* what;
        int existingMode;  // -1: no file before
        bool ownerOnly;
        unsigned expectedMode;
        bool written;
    };
    const Case cases[] = {
        {"a new file takes the usual mode", -1, false, 0666u & ~mask, true},
        {"an existing file keeps its mode", 0640, false, 0640u, true},
        {"a read-only file stays read-only", 0444, false, 0444u, mayWriteReadOnly},
        {"a new private file", -1, true, 0600u, true},
        {"a private file loosened by hand", 0644, true, 0600u, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = folder + QStringLiteral("/file") + QString::number(n++) + QStringLiteral(".json");
        if (c.existingMode >= 0) {
            writeFixtureFile(path, "old");
            ASSERT_EQ(::chmod(native(path).constData(), mode_t(c.existingMode)), 0);
        }
        EXPECT_EQ(Json::writeFile(path, "{\"new\":1}", {.ownerOnly = c.ownerOnly}).ok(), c.written);
        EXPECT_EQ(contentOf(path), c.written ? QByteArray("{\"new\":1}") : QByteArray("old"));
        struct stat st;
        ASSERT_EQ(::lstat(native(path).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.expectedMode);
    }
    EXPECT_EQ(namesIn(folder), (QStringList{QStringLiteral("file0.json"), QStringLiteral("file1.json"), QStringLiteral("file2.json"),
                                            QStringLiteral("file3.json"), QStringLiteral("file4.json")}));

    // A settings file kept with the user's dotfiles: the content lands where the link leads.
    const QString dotfiles = home.path() + QStringLiteral("/dotfiles");
    writeFixtureFile(dotfiles + QStringLiteral("/settings.json"), "old");
    ASSERT_EQ(::chmod(native(dotfiles + QStringLiteral("/settings.json")).constData(), 0644), 0);
    const QString config = home.path() + QStringLiteral("/config");
    const QString linked = config + QStringLiteral("/settings.json");
    ASSERT_TRUE(QDir().mkpath(config));
    ASSERT_EQ(::symlink("../dotfiles/settings.json", native(linked).constData()), 0);
    ASSERT_TRUE(Json::writeFile(linked, "new", {.ownerOnly = true, .mayWriteThroughOwnLink = true}).ok());
    EXPECT_TRUE(QFileInfo(linked).isSymLink());
    EXPECT_EQ(contentOf(dotfiles + QStringLiteral("/settings.json")), "new");
    struct stat st;
    ASSERT_EQ(::stat(native(linked).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(namesIn(dotfiles), QStringList{QStringLiteral("settings.json")});
    EXPECT_EQ(namesIn(config), QStringList{QStringLiteral("settings.json")});

    // What cannot be written says so and changes nothing: a folder that cannot be made, a folder
    // under the name, and a document whose writer fails halfway.
    EXPECT_FALSE(Json::writeFile(QStringLiteral("/proc/forbidden/x.json"), "x").ok());
    const QString blocked = config + QStringLiteral("/folder.json");
    ASSERT_TRUE(QDir().mkpath(blocked + QStringLiteral("/inside")));
    EXPECT_FALSE(Json::writeFile(blocked, "x").ok());
    EXPECT_TRUE(QFileInfo(blocked + QStringLiteral("/inside")).isDir());
    const Status torn = Json::writeFile(
        linked,
        [](QIODevice& out) {
            out.write(QByteArray(64 * 1024, 'x'));  // more than a buffer: part of it reaches the file
            return Status::failure(QStringLiteral("the source went away"));
        },
        {.mayWriteThroughOwnLink = true});
    EXPECT_FALSE(torn.ok());
    EXPECT_EQ(torn.error(), QStringLiteral("the source went away"));
    EXPECT_EQ(contentOf(linked), "new");
    EXPECT_EQ(namesIn(dotfiles), QStringList{QStringLiteral("settings.json")});
    EXPECT_EQ(namesIn(config),
              (QStringList{QStringLiteral("folder.json"), QStringLiteral("settings.json")}));
}

// A save never writes into what a link under the name leads to: the link itself is replaced by
// the saved file, and the console names the file once. The settings file alone may be written
// through its link, and only into a regular file of the user's own.
TEST(Json, ASaveReplacesALinkAndNeverWhatItLeadsTo)
{
    enum class Target { fifo, ownFile, othersFile, folder, dangling, loop };
    struct Case {
        const char* what;
        Target target;
        bool settingsException;
        bool writtenThrough;  // the link stays and the file it leads to holds the save
    };
    const Case cases[] = {
        {"a FIFO", Target::fifo, false, false},
        {"a file of ours outside our folder", Target::ownFile, false, false},
        {"another user's file", Target::othersFile, false, false},
        {"a folder", Target::folder, false, false},
        {"nothing", Target::dangling, false, false},
        {"itself", Target::loop, false, false},
        {"settings: a FIFO", Target::fifo, true, false},
        {"settings: another user's file", Target::othersFile, true, false},
        {"settings: a folder", Target::folder, true, false},
        {"settings: nothing", Target::dangling, true, false},
        {"settings: the user's own file in a dotfiles folder", Target::ownFile, true, true},
    };
    QStringList console;
    Log::setSink([&console](const QString& line) { console << line; });
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir root;
        const QString ours = root.path() + QStringLiteral("/ours");
        const QString elsewhere = root.path() + QStringLiteral("/elsewhere");
        ASSERT_TRUE(QDir().mkpath(ours) && QDir().mkpath(elsewhere));
        const QString name = ours + QStringLiteral("/file") + QString::number(n++) + QStringLiteral(".json");
        const QString target = elsewhere + QStringLiteral("/target");
        switch (c.target) {
        case Target::fifo: ASSERT_EQ(::mkfifo(native(target).constData(), 0600), 0); break;
        case Target::ownFile:
        case Target::othersFile:
            writeFixtureFile(target, "theirs\n");
            ASSERT_EQ(::chmod(native(target).constData(), 0640), 0);
            if (c.target == Target::othersFile) {
                // Only root can give a file away; as anyone else the row is the own file's.
                if (::geteuid() != 0) continue;
                ASSERT_EQ(::chown(native(target).constData(), 65534, 65534), 0);
            }
            break;
        case Target::folder: ASSERT_TRUE(QDir().mkpath(target + QStringLiteral("/inside"))); break;
        case Target::dangling: break;
        case Target::loop: break;
        }
        const QByteArray leadsTo = c.target == Target::loop ? QFileInfo(name).fileName().toUtf8() : native(target);
        ASSERT_EQ(::symlink(leadsTo.constData(), native(name).constData()), 0);
        struct stat before {};
        const bool targetExisted = ::lstat(native(target).constData(), &before) == 0;

        console.clear();
        const Status saved = Json::writeFile(name, "{\"new\":1}", {.ownerOnly = c.settingsException,
                                                                     .mayWriteThroughOwnLink = c.settingsException});
        EXPECT_TRUE(saved.ok()) << saved.error().toStdString();
        if (!saved.ok()) continue;

        struct stat after {};
        ASSERT_EQ(::lstat(native(name).constData(), &after), 0);
        if (c.writtenThrough) {
            EXPECT_TRUE(S_ISLNK(after.st_mode)) << "the dotfiles link was replaced";
            EXPECT_EQ(contentOf(target), "{\"new\":1}");
            EXPECT_TRUE(console.isEmpty()) << console.join(u'\n').toStdString();
            continue;
        }
        EXPECT_TRUE(S_ISREG(after.st_mode)) << "the save did not land as a regular file under the name";
        EXPECT_EQ(contentOf(name), "{\"new\":1}");
        // What the link led to is as it was, by type and byte for byte.
        struct stat now {};
        EXPECT_EQ(::lstat(native(target).constData(), &now) == 0, targetExisted);
        if (targetExisted) {
            EXPECT_EQ(now.st_mode, before.st_mode) << "the link's target changed type or mode";
            EXPECT_EQ(now.st_ino, before.st_ino) << "the link's target was replaced";
            EXPECT_EQ(now.st_uid, before.st_uid);
        }
        if (c.target == Target::ownFile || c.target == Target::othersFile) {
            EXPECT_EQ(contentOf(target), "theirs\n");
        }
        if (c.target == Target::folder) {
            EXPECT_TRUE(QFileInfo(target + QStringLiteral("/inside")).isDir());
        }
        EXPECT_EQ(namesIn(elsewhere), targetExisted ? QStringList{QStringLiteral("target")} : QStringList{});
        EXPECT_EQ(namesIn(ours), QStringList{QFileInfo(name).fileName()}) << "a temporary was left beside the file";
        EXPECT_EQ(console.size(), 1) << "the replaced link is not named once: " << console.join(u'\n').toStdString();
        if (!console.isEmpty()) {
            EXPECT_TRUE(console.first().contains(name)) << console.first().toStdString();
        }

        // The link is gone, so the next save is an ordinary one and says nothing.
        console.clear();
        EXPECT_TRUE(Json::writeFile(name, "{\"new\":2}", {.mayWriteThroughOwnLink = c.settingsException}).ok());
        EXPECT_EQ(contentOf(name), "{\"new\":2}");
        EXPECT_TRUE(console.isEmpty()) << console.join(u'\n').toStdString();
    }
    Log::setSink({});
}

// A save's temporary, and nothing else, is what start-up may remove.
TEST(Json, SaveTemporariesAreRecognisedExactly)
{
    const struct {
        QByteArray name;
        bool temporary;
    } cases[] = {
        {"settings.json.AbCdEf", true},      {"x.json.zzzzzz", true},          {"epitopes.json.tmp", true},
        {"settings.json.AbCdE", false},      {"settings.json.AbCdEfG", false}, {"settings.json.AbCd3f", false},
        {"settings.json_AbCdEf", false},     {"settings.jsonx.AbCdEf", false}, {".json.AbCdEf", false},
        {"settings.json", false},            {".json.tmp", false},             {"", false},
        {".settings.json.tmp-0a1b2c3d4e5f", false},
    };
    for (const auto& c : cases) EXPECT_EQ(Json::isSaveTemporary(c.name), c.temporary) << c.name.constData();
}

TEST(Json, StartUpRemovesOnlyWhatAStopMidSaveLeft)
{
    QTemporaryDir dir;
    auto make = [&](const QString& name) {
        QFile f(dir.path() + QLatin1Char('/') + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{\"apiKey\":\"sk-secret\"");
    };
    // A save writes to an unnamed file where the file system allows it, else to a named
    // temporary made from this pattern: that is what a stop can leave.
    QString saving;
    {
        QTemporaryFile save(dir.path() + QStringLiteral("/settings.json.XXXXXX"));
        save.setAutoRemove(false);
        ASSERT_TRUE(save.open());
        saving = QFileInfo(save.fileName()).fileName();
    }
    ASSERT_TRUE(saving.startsWith(QStringLiteral("settings.json.")));
    make(saving);
    // Another save's temporary, the older writer's, and names that only look like one.
    for (const char* name : {"autopilot_history.json.QwErTy", "epitopes.json.tmp", "regrow_patterns.json.tmp", "settings.json",
                             "settings.json.bad", "settings.json.abc123", "notes.tmp", "readme.txt", "history.jsonx.abcdef",
                             ".settings.json.tmp-0a1b2c3d4e5f"}) {
        make(QLatin1String(name));
    }
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.json.tmp")));
    ASSERT_EQ(symlink("settings.json", QFile::encodeName(dir.path() + QStringLiteral("/link.json.abcdef")).constData()), 0);

    EXPECT_EQ(Json::removeTemporarySiblings(dir.path()), 4);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name),
              (QStringList{".settings.json.tmp-0a1b2c3d4e5f", "folder.json.tmp", "history.jsonx.abcdef", "link.json.abcdef",
                           "notes.tmp", "readme.txt", "settings.json", "settings.json.abc123", "settings.json.bad"}));
    EXPECT_EQ(Json::removeTemporarySiblings(dir.path() + QStringLiteral("/missing")), 0);

    // A folder kept with the user's dotfiles and linked into place is tidied as the folder itself.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("dotfiles")));
    ASSERT_EQ(symlink("dotfiles", QFile::encodeName(dir.path() + QStringLiteral("/linked")).constData()), 0);
    make(QStringLiteral("dotfiles/settings.json.QwErTy"));
    make(QStringLiteral("dotfiles/settings.json"));
    EXPECT_EQ(Json::removeTemporarySiblings(dir.path() + QStringLiteral("/linked")), 1);
    EXPECT_EQ(QDir(dir.path() + QStringLiteral("/dotfiles")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("settings.json")});
}
