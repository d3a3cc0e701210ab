#include "core/Log.h"
#include "core/UserDefaults.h"
#include "support/OwnDevice.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <future>
#include <thread>
#include <unistd.h>

#include <sys/stat.h>

TEST(UserDefaults, PersistsTypedValuesPrivatelyAndAnnouncesChanges)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/sub/settings.json");
    {
        UserDefaults d(path);
        QSignalSpy spy(&d, &UserDefaults::changed);
        d.setBool(QStringLiteral("b"), true);
        d.setDouble(QStringLiteral("d"), 2.5);
        d.setInt(QStringLiteral("i"), 7);
        d.setString(QStringLiteral("s"), QStringLiteral("text"));
        d.setData(QStringLiteral("raw"), QByteArray("\x00\x01[]", 4));
        d.setBool(QStringLiteral("b"), true);  // unchanged: no write, no signal
        EXPECT_EQ(spy.count(), 5);
        EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("b"));
    }
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    UserDefaults d(path);
    EXPECT_EQ(d.getBool(QStringLiteral("b")), true);
    EXPECT_EQ(d.getDouble(QStringLiteral("d")), 2.5);
    EXPECT_EQ(d.getInt(QStringLiteral("i")), 7);
    EXPECT_EQ(d.getString(QStringLiteral("s")), QStringLiteral("text"));
    EXPECT_EQ(d.getData(QStringLiteral("raw")), QByteArray("\x00\x01[]", 4));

    // Each reader answers only for its own type.
    EXPECT_FALSE(d.getString(QStringLiteral("b")).has_value());
    EXPECT_FALSE(d.getBool(QStringLiteral("i")).has_value());
    EXPECT_FALSE(d.getInt(QStringLiteral("d")).has_value());
    EXPECT_TRUE(d.getDouble(QStringLiteral("i")).has_value());
    EXPECT_FALSE(d.getData(QStringLiteral("s")).has_value());
    EXPECT_FALSE(d.getString(QStringLiteral("raw")).has_value());
    EXPECT_FALSE(d.getBool(QStringLiteral("absent")).has_value());

    d.remove(QStringLiteral("b"));
    EXPECT_FALSE(UserDefaults(path).contains(QStringLiteral("b")));
}

TEST(UserDefaults, DamagedFileIsKeptAsideAndTheStoreStartsEmpty)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/settings.json");
    for (const QByteArray& damaged : {QByteArray("{\"cpuThreshold\": 9"), QByteArray("[1,2]"), QByteArray("\xff\xfe")}) {
        QFile::remove(path + QStringLiteral(".bad"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(damaged);
        f.close();

        UserDefaults d(path);
        EXPECT_FALSE(d.contains(QStringLiteral("cpuThreshold")));
        QFile aside(path + QStringLiteral(".bad"));
        ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
        EXPECT_EQ(aside.readAll(), damaged);

        d.setDouble(QStringLiteral("cpuThreshold"), 70);
        EXPECT_EQ(UserDefaults(path).getDouble(QStringLiteral("cpuThreshold")), 70.0);
    }
}

// Something other than a settings file under its name (a FIFO, a device, a huge file, a folder)
// neither blocks nor fills memory: the store starts empty, says why on the console, keeps the
// thing aside, and saves over the name afterwards. Read on a thread of its own, so a blocking
// open fails the case rather than hanging the test.
TEST(UserDefaults, SomethingElseUnderTheNameIsRefusedAndSaid)
{
    struct Case {
        const char* name;
        std::function<bool(const QString&)> make;
        const char* why;
    };
    const QList<Case> cases{
        {"fifo", [](const QString& p) { return ::mkfifo(QFile::encodeName(p).constData(), 0600) == 0; }, "not a regular file"},
        {"link to an endless device",
         [](const QString& p) { return linkToOwnZeroDevice(QFileInfo(p).absolutePath() + QStringLiteral("/zero-device"), p); },
         "not a regular file"},
        {"50 MiB", [](const QString& p) {
             QFile f(p);
             return f.open(QIODevice::WriteOnly) && f.resize(50 << 20);
         }, "larger than 4194304 bytes"},
        {"folder", [](const QString& p) { return QDir().mkpath(p); }, "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/settings.json");
        ASSERT_TRUE(c.make(path));
        QStringList logged;
        Log::setSink([&logged](const QString& line) { logged << line; });
        std::future<bool> loaded = std::async(std::launch::async, [&path] {
            UserDefaults d(path);
            return d.contains(QStringLiteral("cpuThreshold"));
        });
        if (loaded.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "loading blocked";
            const int unblock = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (unblock >= 0) ::close(unblock);
        }
        EXPECT_FALSE(loaded.get());
        Log::setSink({});
        EXPECT_EQ(logged, QStringList{QStringLiteral("[Veltranmoor] Settings file refused (") + QLatin1String(c.why) +
                                      QStringLiteral("); kept as ") + path + QStringLiteral(".bad, starting with defaults")});
        EXPECT_TRUE(QFileInfo(path + QStringLiteral(".bad")).isSymLink() || QFileInfo::exists(path + QStringLiteral(".bad")));

        UserDefaults d(path);
        d.setDouble(QStringLiteral("cpuThreshold"), 70);
        d.flush();
        EXPECT_EQ(UserDefaults(path).getDouble(QStringLiteral("cpuThreshold")), 70.0);
    }
}

// A FIFO renamed over the watched file is no edit to load: the reload neither blocks on it nor
// drops the values in use, and says why once.
TEST(UserDefaults, WatchedFileReplacedByAFifoIsIgnoredWithoutBlocking)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/settings.json");
    UserDefaults d(path);
    d.watchForExternalChanges();
    d.setDouble(QStringLiteral("cpuThreshold"), 70);
    d.flush();
    QStringList logged;
    Log::setSink([&logged](const QString& line) { logged << line; });

    const QString fifo = dir.path() + QStringLiteral("/fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Should the reload block in open(), a writer lets it go after a while and the case fails.
    std::atomic<bool> done{false};
    std::atomic<bool> rescued{false};
    std::thread rescue([&] {
        for (int i = 0; i < 1000 && !done; ++i) QThread::msleep(10);
        if (done) return;
        // Succeeds only while a reader has the FIFO open.
        const int unblock = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        rescued = unblock >= 0;
        if (unblock >= 0) ::close(unblock);
    });
    ASSERT_EQ(::rename(QFile::encodeName(fifo).constData(), QFile::encodeName(path).constData()), 0);
    const QString said = QStringLiteral("[Veltranmoor] Ignoring the edit of ") + path +
                         QStringLiteral(" (not a regular file); the settings in use stay");
    const bool saidInTime = QTest::qWaitFor([&] { return logged.contains(said); }, 5000);
    done = true;
    rescue.join();
    Log::setSink({});
    EXPECT_FALSE(rescued) << "the reload blocked in open() until a writer came";
    EXPECT_TRUE(saidInTime) << logged.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(d.getDouble(QStringLiteral("cpuThreshold")), 70.0);
}

TEST(UserDefaults, WatchedFileEditedOutsideIsLoadedAndAnnouncedKeyByKey)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/cfg/settings.json");
    UserDefaults d(path);
    d.watchForExternalChanges();
    d.setDouble(QStringLiteral("pollingIntervalSeconds"), 10);
    d.setString(QStringLiteral("keep"), QStringLiteral("same"));
    // Our own save is on disk before anything is written from outside: a save still on its way
    // lands over the outside edit, as it should, and a loaded machine can keep it on its way for
    // longer than any fixed wait.
    d.flush();
    QSignalSpy spy(&d, &UserDefaults::changed);
    // Our own save came back through the watcher (its notice and the reload's delay) and
    // announced nothing.
    QTest::qWait(UserDefaults::reloadDelayMs * 3);
    EXPECT_EQ(spy.count(), 0);

    auto writeOutside = [&](const QByteArray& bytes, bool byRename) {
        const QString target = byRename ? path + QStringLiteral(".tmp") : path;
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
        if (byRename) ASSERT_EQ(::rename(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()), 0);
    };

    // Replaced by rename, as editors save: one key changed, one added, one gone.
    writeOutside(R"({"pollingIntervalSeconds": 1, "keep": "same", "added": true})", true);
    ASSERT_TRUE(spy.wait(3000));
    QTest::qWait(100);
    QStringList keys;
    for (const auto& call : spy) keys.append(call.at(0).toString());
    EXPECT_EQ(keys, (QStringList{QStringLiteral("added"), QStringLiteral("pollingIntervalSeconds")}));
    EXPECT_EQ(d.getDouble(QStringLiteral("pollingIntervalSeconds")), 1.0);
    EXPECT_EQ(d.getBool(QStringLiteral("added")), true);

    // A half-written document changes nothing; the whole one, written in place into the new
    // file, is followed too.
    spy.clear();
    writeOutside(R"({"pollingIntervalSeconds": 2,)", false);
    QTest::qWait(300);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(d.getDouble(QStringLiteral("pollingIntervalSeconds")), 1.0);
    writeOutside(R"({"pollingIntervalSeconds": 2, "keep": "same"})", false);
    ASSERT_TRUE(spy.wait(3000));
    QTest::qWait(100);
    keys.clear();
    for (const auto& call : spy) keys.append(call.at(0).toString());
    EXPECT_EQ(keys, (QStringList{QStringLiteral("added"), QStringLiteral("pollingIntervalSeconds")}));
    EXPECT_FALSE(d.contains(QStringLiteral("added")));
    EXPECT_EQ(d.getDouble(QStringLiteral("pollingIntervalSeconds")), 2.0);
}

namespace {
QJsonObject onDisk(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}
}  // namespace

// The file is written off the setter's thread: a burst of changes folds into few writes and
// still ends with the newest values on disk, which the store's own watcher never takes for an
// outside edit; going away right after a change waits for its write.
TEST(UserDefaults, ABurstOfChangesEndsWithTheLastValueOnDiskAndQuittingKeepsIt)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/settings.json");
    {
        UserDefaults d(path);
        d.watchForExternalChanges();
        QSignalSpy spy(&d, &UserDefaults::changed);
        for (int i = 0; i <= 300; ++i) {
            d.setInt(QStringLiteral("slider"), i);
            if (i % 50 == 0) QCoreApplication::processEvents();  // let the watcher's notices in
        }
        d.setString(QStringLiteral("other"), QStringLiteral("kept"));
        d.flush();
        EXPECT_EQ(onDisk(path).value(QStringLiteral("slider")).toInt(), 300);
        QTest::qWait(200);
        EXPECT_EQ(d.getInt(QStringLiteral("slider")), 300) << "an older write of ours was read back as an edit";
        EXPECT_EQ(spy.count(), 302);

        d.setInt(QStringLiteral("slider"), 301);
        d.remove(QStringLiteral("other"));
    }
    const QJsonObject last = onDisk(path);
    EXPECT_EQ(last.value(QStringLiteral("slider")).toInt(), 301);
    EXPECT_FALSE(last.contains(QStringLiteral("other")));
}
