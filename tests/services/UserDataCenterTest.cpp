#include "ServicesTestSupport.h"

#include "core/Dates.h"
#include "core/Paths.h"
#include "optimisation/StoppedProcessRecord.h"
#include "services/UserDataCenter.h"
#include "support/InlineExecutor.h"
#include "platform/linux/LinuxProgramLauncher.h"
#include "support/FixtureTree.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// What the Trash holds of this test's home, as trash-list (another implementation of the Trash) reads it.
QStringList trashListed()
{
    const QString trashList = QStandardPaths::findExecutable(QStringLiteral("trash-list"));
    EXPECT_FALSE(trashList.isEmpty()) << "trash-list (package trash-cli) is needed: scripts/install-deps test";
    QProcess list;
    list.start(trashList, {});
    EXPECT_TRUE(list.waitForFinished(30000));
    QStringList paths;
    for (const QString& line : QString::fromUtf8(list.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // "<date> <time> <path>". It lists the Trash of every mounted file system too, where
        // other programs (and other tests) leave their own items: only this home's count.
        const QString path = line.section(QLatin1Char(' '), 2);
        if (path.startsWith(QDir::homePath() + QLatin1Char('/'))) paths.append(path);
    }
    paths.sort();
    return paths;
}

struct DataCenter {
    SettingsStore store;
    InlineExecutor worker;
    QStringList revealed;
    int quits = 0;
    UserDataCenter center;

    explicit DataCenter(QString executable = QDir::homePath() + QStringLiteral("/src/veltranmoor/build/src/veltranmoor"),
                        QList<UserDataCenter::Forget> owners = {}, std::function<qsizetype()> stopped = {},
                        QStringList heldForRun = {})
        : center(UserDataCenter::Collaborators{
              .defaults = *store.defaults,
              .worker = worker,
              .clock = store.clock,
              .executablePath = std::move(executable),
              .revealFile = [this](const QString& path) { revealed.append(path); },
              .quit = [this] { ++quits; },
              .owners = std::move(owners),
              .stoppedProcesses = std::move(stopped),
              .heldForRun = std::move(heldForRun),
          })
    {
    }

    bool waitForAction()
    {
        return QTest::qWaitFor([&] { return !center.busy(); }, 10000);
    }
};

// A data folder as the application leaves it.
void makeFixtureDataFolder()
{
    const QString data = Paths::appSupportDir();
    writeFixtureFile(data + QStringLiteral("/autopilot_history.json"),
              R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","startedAt":800000000.5,"trigger":"scheduled","steps":[],"bytesFreed":1024}])");
    writeFixtureFile(data + QStringLiteral("/process_incidents.json"), R"({"incidents":[]})");
    writeFixtureFile(data + QStringLiteral("/AI/baselines.json"), R"({"firefox":{"mean":12.5}})");
    writeFixtureFile(data + QStringLiteral("/ai-shield.log"), "[2026-03-02T12:00:00Z] started\n");
    writeFixtureFile(data + QStringLiteral("/Snapshots/3f/thesis.tex.rev1"), QByteArray("\x00\x01\xfe\xff binary", 11));
    writeFixtureFile(data + QStringLiteral("/.hidden"), "h");
}

}  // namespace

TEST(UserDataCenter, ExportIsOneJsonDocumentWithEveryStoredFile)
{
    DataCenter t;
    makeFixtureDataFolder();
    t.store.settings->setByoKeyValue(QStringLiteral("sk-secret"));
    t.store.settings->setAutoPilotEnabled(false);
    t.store.settings->setProtectedProcessesData(QByteArray("[\"Xorg\"]"));
    const QDateTime lastRun(QDate(2026, 3, 1), QTime(3, 0), QTimeZone::utc());
    t.store.defaults->setDouble(QStringLiteral("autopilot_last_run"), Dates::toReferenceSeconds(lastRun));

    const QString target = QDir::homePath() + QStringLiteral("/exports/") + UserDataCenter::exportFileName;
    writeFixtureFile(target, "an older export that is replaced");
    t.center.exportMyData(target);
    ASSERT_TRUE(t.waitForAction());
    EXPECT_EQ(t.center.lastAction(), QStringLiteral("Exported to Veltranmoor-my-data.json."));
    EXPECT_EQ(t.revealed, QStringList{target});

    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QJsonParseError error{};
    const QJsonObject doc = QJsonDocument::fromJson(text, &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << text.left(200).constData();
    EXPECT_TRUE(text.contains("\n    \"settings\": {\n        \"")) << "pretty printed, nested objects indented";
    EXPECT_LT(text.indexOf("\"appVersion\""), text.indexOf("\"exportedAt\""));
    EXPECT_LT(text.indexOf("\"exportedAt\""), text.indexOf("\"settings\""));

    EXPECT_EQ(doc.value(QLatin1String("exportedAt")).toString(), QStringLiteral("2026-03-02T12:00:00Z"));
    const QJsonObject settings = doc.value(QLatin1String("settings")).toObject();
    EXPECT_EQ(settings.value(QLatin1String("byoKeyValue")).toString(), QStringLiteral("<redacted>"));
    EXPECT_EQ(settings.value(QLatin1String("autoPilotEnabled")), QJsonValue(false));
    EXPECT_EQ(QByteArray::fromBase64(settings.value(QLatin1String("protectedProcessesData")).toString().toLatin1()),
              QByteArray("[\"Xorg\"]"));
    EXPECT_EQ(settings.value(QLatin1String("autopilot_last_run")).toString(), QStringLiteral("2026-03-01T03:00:00Z"));

    const QJsonArray history = doc.value(QLatin1String("maintenanceHistory")).toArray();
    ASSERT_EQ(history.size(), 1);
    EXPECT_EQ(history[0].toObject().value(QLatin1String("trigger")).toString(), QStringLiteral("scheduled"));

    const QJsonObject files = doc.value(QLatin1String("storedFiles")).toObject();
    EXPECT_EQ(files.keys(), (QStringList{".hidden", "AI/baselines.json", "Snapshots/3f/thesis.tex.rev1", "ai-shield.log",
                                         "autopilot_history.json", "process_incidents.json"}));
    EXPECT_EQ(files.value(QLatin1String("AI/baselines.json")).toObject().value(QLatin1String("json")).toObject()
                  .value(QLatin1String("firefox")).toObject().value(QLatin1String("mean")).toDouble(), 12.5);
    EXPECT_EQ(QByteArray::fromBase64(files.value(QLatin1String("ai-shield.log")).toObject().value(QLatin1String("base64")).toString().toLatin1()),
              QByteArray("[2026-03-02T12:00:00Z] started\n"));
    // A Work Guard revision is a copy of the user's document: listed with its size, not copied.
    const QJsonObject revision = files.value(QLatin1String("Snapshots/3f/thesis.tex.rev1")).toObject();
    EXPECT_EQ(revision.keys(), (QStringList{"bytes", "modifiedAt"}));
    EXPECT_EQ(revision.value(QLatin1String("bytes")).toDouble(), 11);
}

namespace {

qint64 statusKiB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field)) return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

}  // namespace

// A store of about 300 MB, nearly all of it Work Guard's revisions: the export lists them
// without reading them, is valid JSON, and the application grows by far less than 50 MiB.
TEST(UserDataCenter, ExportOfALargeStoreStaysSmallInMemory)
{
    DataCenter t;
    makeFixtureDataFolder();
    const QString data = Paths::appSupportDir();
    constexpr int revisions = 300;
    constexpr qint64 revisionBytes = 1024 * 1024;
    for (int i = 0; i < revisions; ++i) {
        const QString path = data + QStringLiteral("/Snapshots/%1/report-%2.odt").arg(i % 30, 2, 16, QLatin1Char('0')).arg(i);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(revisionBytes));  // sparse: made at once, read back as zeros
    }
    QByteArray history = "[";
    for (int i = 0; i < 4000; ++i) history += (i ? "," : "") + QByteArray(R"({"cpu":12.5,"t":800000000})");
    writeFixtureFile(data + QStringLiteral("/AI/cpu_history.json"), history + "]");

    const QString target = QDir::homePath() + QStringLiteral("/") + UserDataCenter::exportFileName;
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    ASSERT_TRUE(clear.open(QIODevice::WriteOnly) && clear.write("5") == 1) << "resets the peak resident size";
    clear.close();
    const qint64 before = statusKiB("VmRSS:");
    t.center.exportMyData(target);
    ASSERT_TRUE(t.waitForAction());
    const qint64 peak = statusKiB("VmHWM:");
    ASSERT_GT(before, 0);
    EXPECT_LT(peak - before, 50 * 1024) << "peak " << peak << " KiB, before " << before << " KiB";
    EXPECT_EQ(t.center.lastAction(), QStringLiteral("Exported to Veltranmoor-my-data.json."));

    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_LT(file.size(), 2 * 1024 * 1024);
    QJsonParseError error{};
    const QJsonObject doc = QJsonDocument::fromJson(file.readAll(), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    const QJsonObject files = doc.value(QLatin1String("storedFiles")).toObject();
    int listed = 0;
    for (auto it = files.begin(); it != files.end(); ++it) {
        if (!it.key().startsWith(QLatin1String("Snapshots/"))) continue;
        ++listed;
        EXPECT_EQ(it.value().toObject().keys(), (QStringList{"bytes", "modifiedAt"})) << it.key().toStdString();
    }
    EXPECT_EQ(listed, revisions + 1);
    EXPECT_EQ(files.value(QLatin1String("Snapshots/00/report-0.odt")).toObject().value(QLatin1String("bytes")).toDouble(),
              double(revisionBytes));
    EXPECT_EQ(files.value(QLatin1String("AI/cpu_history.json")).toObject().value(QLatin1String("json")).toArray().size(), 4000);
}

TEST(UserDataCenter, ExportWithoutHistoryOrToAnUnwritablePlace)
{
    DataCenter t;
    const QString target = QDir::homePath() + QStringLiteral("/out.json");
    t.center.exportMyData(target);
    ASSERT_TRUE(t.waitForAction());
    const QJsonObject doc = QJsonDocument::fromJson([&] {
                                QFile f(target);
                                f.open(QIODevice::ReadOnly);
                                return f.readAll();
                            }()).object();
    EXPECT_FALSE(doc.contains(QLatin1String("maintenanceHistory")));
    EXPECT_EQ(doc.value(QLatin1String("settings")).toObject().keys(), t.store.defaults->entries().keys());

    const QString blocked = QDir::homePath() + QStringLiteral("/file-not-folder");
    writeFixtureFile(blocked, "x");
    t.center.exportMyData(blocked + QStringLiteral("/out.json"));
    ASSERT_TRUE(t.waitForAction());
    EXPECT_TRUE(t.center.lastAction().startsWith(QStringLiteral("Export failed \u2014 "))) << t.center.lastAction().toStdString();
    EXPECT_GT(t.center.lastAction().size(), QStringLiteral("Export failed \u2014 ").size());
    EXPECT_EQ(t.revealed.size(), 1);

    // An export the disk cannot hold (here the file size limit, met halfway through the
    // document) says so and leaves the previous export whole, with nothing beside it.
    QByteArray big = "[";
    for (int i = 0; i < 5000; ++i) big += (i ? "," : "") + QByteArray::number(i);
    writeFixtureFile(Paths::appSupportDir() + QStringLiteral("/AI/big_history.json"), big + "]");
    const QString previous = QDir::homePath() + QStringLiteral("/exports/previous.json");
    writeFixtureFile(previous, "{\"an older export\":true}");
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    const rlimit capped{rlim_t(20 * 1024), before.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &capped), 0);
    t.center.exportMyData(previous);
    const bool finished = t.waitForAction();
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previousHandler);
    ASSERT_TRUE(finished);
    EXPECT_TRUE(t.center.lastAction().startsWith(QStringLiteral("Export failed \u2014 "))) << t.center.lastAction().toStdString();
    QFile kept(previous);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "{\"an older export\":true}");
    EXPECT_EQ(QDir(QDir::homePath() + QStringLiteral("/exports")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("previous.json")});
}

TEST(UserDataCenter, StoredSizeCountsAllocatedBytesInsideTheFolderOnly)
{
    EXPECT_EQ(UserDataCenter::storedDataSize(), 0u) << "no folder yet";
    makeFixtureDataFolder();
    const quint64 small = UserDataCenter::storedDataSize();
    EXPECT_GT(small, 0u);
    writeFixtureFile(Paths::appSupportDir() + QStringLiteral("/AI/big.json"), QByteArray(200 * 1024, 'x'));
    // A link to something large outside is not followed.
    writeFixtureFile(QDir::homePath() + QStringLiteral("/outside.bin"), QByteArray(1024 * 1024, 'y'));
    QFile::link(QDir::homePath() + QStringLiteral("/outside.bin"), Paths::appSupportDir() + QStringLiteral("/link"));
    QFile::link(QDir::homePath(), Paths::appSupportDir() + QStringLiteral("/homelink"));
    const quint64 grown = UserDataCenter::storedDataSize();
    EXPECT_GE(grown - small, 200u * 1024u);
    EXPECT_LT(grown - small, 260u * 1024u);

    DataCenter t;
    t.center.refreshStoredBytes();
    EXPECT_TRUE(QTest::qWaitFor([&] { return t.center.storedBytes() == grown; }, 5000));
}

TEST(UserDataCenter, RestoreDefaultsKeepsOnlyTheDisclosureAndAsksForConsentAgain)
{
    DataCenter t;
    t.store.defaults->removeAllExcept({});
    t.center.resetSettings();
    EXPECT_TRUE(t.center.lastAction().isEmpty()) << "nothing stored: nothing happens";

    AppSettings& s = *t.store.settings;
    s.setTelemetryEnabled(false);
    s.setTelemetryConsentDecided(true);
    s.setByoKeyValue(QStringLiteral("sk-secret"));
    s.setCpuThreshold(55);
    s.setAiChatDisclosureAccepted(true);
    t.store.defaults->setBool(QStringLiteral("tavrilon.hud.showOnLaunch"), true);
    QStringList announced;
    QObject::connect(t.store.defaults.get(), &UserDefaults::changed, [&](const QString& key) { announced.append(key); });

    t.center.resetSettings();
    EXPECT_EQ(t.center.lastAction(),
              QStringLiteral("Settings restored to defaults. Quit and reopen Veltranmoor for every screen to pick this up."));
    EXPECT_EQ(t.store.defaults->entries().keys(), QStringList{QStringLiteral("aiChatDisclosureAccepted")});
    EXPECT_TRUE(s.telemetryEnabled());
    EXPECT_FALSE(s.telemetryConsentDecided());
    EXPECT_EQ(s.byoKeyValue(), QString());
    EXPECT_EQ(s.cpuThreshold(), 80.0);
    EXPECT_TRUE(s.aiChatDisclosureAccepted());
    EXPECT_TRUE(announced.contains(QStringLiteral("telemetryConsentDecided")));
    EXPECT_TRUE(announced.contains(QStringLiteral("tavrilon.hud.showOnLaunch")));
    // The file holds the same.
    UserDefaults reread(t.store.defaults->filePath());
    EXPECT_EQ(reread.entries().keys(), QStringList{QStringLiteral("aiChatDisclosureAccepted")});
}

TEST(UserDataCenter, ClearMovesExactlyTheDataFolderContentsToTheTrash)
{
    const struct {
        QStringList items;
        QString text;
    } cases[] = {
        {{}, QStringLiteral("Nothing stored to clear.")},
        {{QStringLiteral("autopilot_history.json")}, QStringLiteral("Moved 1 stored item to the Trash.")},
        {{QStringLiteral("AI/x.json"), QStringLiteral(".hidden")}, QStringLiteral("Moved 2 stored items to the Trash.")},
    };
    for (const auto& c : cases) {
        QDir(Paths::appSupportDir()).removeRecursively();
        QDir(Paths::trashDir()).removeRecursively();
        for (const QString& item : c.items) writeFixtureFile(Paths::appSupportDir() + QLatin1Char('/') + item, "{}");
        // Not ours: stays where it is.
        writeFixtureFile(Paths::dataHome() + QStringLiteral("/other-app/state.json"), "{}");
        DataCenter t;
        t.store.defaults->setDouble(QStringLiteral("autopilot_last_run"), 1000.0);
        t.store.settings->setCpuThreshold(42);

        t.center.clearStoredData();
        ASSERT_TRUE(t.waitForAction());
        EXPECT_EQ(t.center.lastAction(), c.text);
        QStringList expected;
        for (const QString& item : c.items) expected.append(Paths::appSupportDir() + QLatin1Char('/') + item.section(QLatin1Char('/'), 0, 0));
        expected.sort();
        EXPECT_EQ(trashListed(), expected);
        EXPECT_TRUE(QFileInfo::exists(Paths::dataHome() + QStringLiteral("/other-app/state.json")));
        if (!c.items.isEmpty()) {
            EXPECT_TRUE(QFileInfo(Paths::appSupportDir()).isDir()) << "the folder itself stays";
            EXPECT_TRUE(QDir(Paths::appSupportDir()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
        }
        EXPECT_FALSE(t.store.defaults->contains(QStringLiteral("autopilot_last_run")));
        EXPECT_EQ(t.store.settings->cpuThreshold(), 42.0);
    }
}

// A file held for the whole run (the running instance's lock in the data folder) is no collected
// data: the export does not carry it, and the clear leaves it where it is, as it is, and counts it
// neither among what it moved nor in the stored size, which reads zero once the rest is gone.
TEST(UserDataCenter, ExportAndClearLeaveTheFilesHeldForTheRunOutOfWhatTheyCarryMoveAndCount)
{
    QDir(Paths::appSupportDir()).removeRecursively();
    QDir(Paths::trashDir()).removeRecursively();
    const QString lock = Paths::appSupportDir() + QStringLiteral("/instance.lock");
    writeFixtureFile(lock, "4242\nveltranmoor\nthis-computer\n");
    writeFixtureFile(Paths::appSupportDir() + QStringLiteral("/process_incidents.json"), R"({"renderer":3})");
    writeFixtureFile(Paths::appSupportDir() + QStringLiteral("/AI/memory_history.json"), "[]");
    const auto inodeOf = [](const QString& path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    const ino_t inode = inodeOf(lock);
    ASSERT_GT(UserDataCenter::storedDataSize(Paths::appSupportDir(), {lock}), 0u);
    EXPECT_LT(UserDataCenter::storedDataSize(Paths::appSupportDir(), {lock}), UserDataCenter::storedDataSize())
        << "the held file is not counted";

    DataCenter t(QDir::homePath() + QStringLiteral("/src/veltranmoor/build/src/veltranmoor"), {}, {}, {lock});
    const QString target = QDir::homePath() + QStringLiteral("/exports/held.json");
    t.center.exportMyData(target);
    ASSERT_TRUE(t.waitForAction());
    ASSERT_EQ(t.center.lastAction(), QStringLiteral("Exported to held.json."));
    QFile exported(target);
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    const QJsonObject stored = QJsonDocument::fromJson(exported.readAll()).object().value(QLatin1String("storedFiles")).toObject();
    EXPECT_EQ(stored.keys(), (QStringList{QStringLiteral("AI/memory_history.json"), QStringLiteral("process_incidents.json")}));
    EXPECT_EQ(stored.value(QLatin1String("process_incidents.json")).toObject().value(QLatin1String("json")).toObject(),
              (QJsonObject{{QStringLiteral("renderer"), 3}}));

    t.center.clearStoredData();
    ASSERT_TRUE(t.waitForAction());
    EXPECT_EQ(t.center.lastAction(), QStringLiteral("Moved 2 stored items to the Trash."));
    EXPECT_EQ(trashListed(), (QStringList{Paths::appSupportDir() + QStringLiteral("/AI"),
                                          Paths::appSupportDir() + QStringLiteral("/process_incidents.json")}));
    QFile kept(lock);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly)) << "the held file went";
    EXPECT_EQ(kept.readAll(), "4242\nveltranmoor\nthis-computer\n");
    EXPECT_EQ(inodeOf(lock), inode);

    bool measured = false;
    QObject::connect(&t.center, &UserDataCenter::storedBytesChanged, [&] { measured = true; });
    t.center.refreshStoredBytes();
    ASSERT_TRUE(QTest::qWaitFor([&] { return measured; }, 10000));
    EXPECT_EQ(t.center.storedBytes(), 0u);
}

// The files move only once every owner of them has dropped what it holds and said so, however
// late that is; the record of the processes the application holds stopped is no collected data:
// it stays, and the result line says so.
TEST(UserDataCenter, ClearMovesOnlyOnceEveryOwnerSettledAndKeepsTheRecordOfStoppedProcesses)
{
    const struct {
        QList<ProcessIdentity> stopped;
        QString text;
    } cases[] = {
        {{}, QStringLiteral("Moved 2 stored items to the Trash.")},
        {{{4242, 100}},
         QStringLiteral("Moved 2 stored items to the Trash. Kept the record of 1 process Veltranmoor holds paused: it is "
                        "continued when the pause ends.")},
        {{{4242, 100}, {4243, 101}},
         QStringLiteral("Moved 2 stored items to the Trash. Kept the record of 2 processes Veltranmoor holds paused: they "
                        "are continued when the pause ends.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stopped.size());
        QDir(Paths::appSupportDir()).removeRecursively();
        QDir(Paths::trashDir()).removeRecursively();
        QFile::remove(StoppedProcessRecord::defaultPath());
        writeFixtureFile(Paths::appSupportDir() + QStringLiteral("/process_incidents.json"), R"({"renderer":3})");
        writeFixtureFile(Paths::appSupportDir() + QStringLiteral("/AI/memory_history.json"), "[]");
        StoppedProcessRecord record(StoppedProcessRecord::defaultPath());
        for (const ProcessIdentity& p : c.stopped) ASSERT_TRUE(record.add(p).ok());
        QByteArray recorded;
        if (!c.stopped.isEmpty()) {
            QFile f(record.path());
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            recorded = f.readAll();
        }

        std::function<void()> lateOwner;
        int promptOwners = 0;
        DataCenter t(QDir::homePath() + QStringLiteral("/src/veltranmoor/build/src/veltranmoor"),
                     {[&](std::function<void()> settled) { lateOwner = std::move(settled); },
                      [&](std::function<void()> settled) {
                          ++promptOwners;
                          settled();
                      }},
                     [&record] { return record.size(); });

        t.center.clearStoredData();
        ASSERT_TRUE(lateOwner) << "an owner was never asked";
        EXPECT_EQ(promptOwners, 1);
        // Let anything queued run: the one owner still writing holds the move back.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        EXPECT_TRUE(t.center.busy());
        EXPECT_TRUE(QFileInfo::exists(Paths::appSupportDir() + QStringLiteral("/process_incidents.json")))
            << "the files moved while an owner could still write";
        EXPECT_EQ(trashListed(), QStringList{});

        lateOwner();
        ASSERT_TRUE(t.waitForAction());
        EXPECT_EQ(t.center.lastAction(), c.text);
        EXPECT_EQ(trashListed(), (QStringList{Paths::appSupportDir() + QStringLiteral("/AI"),
                                              Paths::appSupportDir() + QStringLiteral("/process_incidents.json")}));
        if (c.stopped.isEmpty()) continue;
        QFile kept(record.path());
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly)) << "the record of stopped processes went";
        EXPECT_EQ(kept.readAll(), recorded);
        EXPECT_EQ(StoppedProcessRecord(record.path()).load(), c.stopped);
    }
}

TEST(UserDataCenter, UninstallFromABuildFolderMovesTheUserDataAndAutostartEntryAfterQuitting)
{
    LinuxProgramLauncher launcher;
    makeFixtureDataFolder();
    writeFixtureFile(Paths::configDir() + QStringLiteral("/settings.json"), "{}");
    writeFixtureFile(Paths::configHome() + QStringLiteral("/autostart/veltranmoor.desktop"), "[Desktop Entry]\n");
    writeFixtureFile(Paths::configHome() + QStringLiteral("/autostart/other.desktop"), "[Desktop Entry]\n");
    const QString build = QDir::homePath() + QStringLiteral("/src/veltranmoor/build/src/veltranmoor");
    writeFixtureFile(build, "ELF");

    DataCenter t(build);
    EXPECT_EQ(UserDataCenter::installKind(build), UserDataCenter::InstallKind::buildTree);
    const QStringList items = {Paths::appSupportDir(), Paths::configDir(),
                               Paths::configHome() + QStringLiteral("/autostart/veltranmoor.desktop")};
    EXPECT_EQ(t.center.storedItemURLs(), items) << "no cache folder yet, and never the build";

    t.center.uninstallApp();
    EXPECT_EQ(t.quits, 1);
    EXPECT_TRUE(QFileInfo::exists(Paths::appSupportDir())) << "nothing moves while the managers still run";
    UserDataCenter::finishPendingUninstall(launcher);
    QStringList sorted = items;
    sorted.sort();
    EXPECT_EQ(trashListed(), sorted);
    EXPECT_TRUE(QFileInfo::exists(build));
    EXPECT_TRUE(QFileInfo::exists(Paths::configHome() + QStringLiteral("/autostart/other.desktop")));
    UserDataCenter::finishPendingUninstall(launcher);  // once only
    EXPECT_EQ(trashListed(), sorted);
}

TEST(UserDataCenter, UninstallOfAnInstalledCopy)
{
    LinuxProgramLauncher launcher;
    // make install under the user's own prefix: its files go last.
    const QString prefix = QDir::homePath() + QStringLiteral("/.local");
    const QStringList installed = {
        prefix + QStringLiteral("/bin/veltranmoor"),
        prefix + QStringLiteral("/share/applications/veltranmoor.desktop"),
        prefix + QStringLiteral("/share/icons/hicolor/32x32/apps/veltranmoor.png"),
        prefix + QStringLiteral("/share/icons/hicolor/scalable/apps/veltranmoor.svg"),
    };
    for (const QString& file : installed) writeFixtureFile(file, "x");
    writeFixtureFile(prefix + QStringLiteral("/share/applications/other.desktop"), "x");
    const QString mimeCache = prefix + QStringLiteral("/share/applications/mimeinfo.cache");
    writeFixtureFile(mimeCache, "[MIME Cache]\nx-scheme-handler/veltranmoor=veltranmoor.desktop;\n");
    writeFixtureFile(Paths::cacheDir() + QStringLiteral("/c"), "x");
    const auto plan = UserDataCenter::uninstallPlan(installed[0]);
    EXPECT_TRUE(plan.refusal.isEmpty());
    QStringList paths;
    for (const auto& item : plan.items) paths.append(item.path);
    EXPECT_EQ(paths, QStringList{Paths::cacheDir()} + installed);
    EXPECT_EQ(UserDataCenter::carryOut(plan, launcher), 5);
    for (const QString& file : installed) EXPECT_FALSE(QFileInfo::exists(file)) << file.toStdString();
    EXPECT_TRUE(QFileInfo::exists(prefix + QStringLiteral("/share/applications/other.desktop")));
    QFile cache(mimeCache);
    EXPECT_TRUE(!cache.open(QIODevice::ReadOnly) || !cache.readAll().contains("veltranmoor.desktop"))
        << "veltranmoor:// no longer names the moved entry";

    // The package manager's copy is not touched, and says how to remove it.
    writeFixtureFile(Paths::appSupportDir() + QStringLiteral("/x.json"), "{}");
    DataCenter packaged(QStringLiteral("/usr/bin/veltranmoor"));
    packaged.center.uninstallApp();
    EXPECT_EQ(packaged.quits, 0);
    EXPECT_TRUE(packaged.center.lastAction().contains(QStringLiteral("sudo apt remove veltranmoor")))
        << packaged.center.lastAction().toStdString();
    UserDataCenter::finishPendingUninstall(launcher);
    EXPECT_TRUE(QFileInfo::exists(Paths::appSupportDir() + QStringLiteral("/x.json")));
}
