// "Clear Collected Data" on the running application, whose owners hold what the data folder had
// when it started: incident counts, learned baselines and histories, learned action kinds, cache
// regrowth patterns, maintenance runs and the AI Shield's log, all from a day long past. After the
// clear, every owner saves once more (a new incident, a new outcome, a scan, a maintenance run),
// and the application quits, saving what it learned. The folder then holds only what came after
// the clear.
#include "actions/Epitope.h"
#include "actions/MaintenanceRun.h"
#include "core/Dates.h"
#include "optimisation/AIRecords.h"
#include "optimisation/RegrowPattern.h"
#include "support/AppLaunch.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>

#include <csignal>

namespace {

// The day everything seeded was collected: long before the test runs.
const QDateTime longAgo(QDate(2024, 3, 1), QTime(9, 30), QTimeZone::utc());
const QString oldName = QStringLiteral("preclear-editor");

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray json(const QJsonArray& array) { return QJsonDocument(array).toJson(QJsonDocument::Compact); }
QByteArray json(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

// What a user who has run the application for a while has in the data folder.
void seed(const QString& data)
{
    ASSERT_TRUE(writeFile(data + "/process_incidents.json", json(QJsonObject{{oldName, 7}})));

    ProcessBaseline baseline;
    baseline.processName = oldName;
    baseline.avgCPU = 40;
    baseline.avgMemoryMB = 900;
    baseline.maxCPU = 95;
    baseline.maxMemoryMB = 1200;
    baseline.sampleCount = 500;
    baseline.lastSeen = longAgo;
    ASSERT_TRUE(writeFile(data + "/AI/process_baselines.json", AIRecordsJson::encodeBaselines({{oldName, baseline}})));
    ASSERT_TRUE(writeFile(data + "/AI/memory_history.json",
                          AIRecordsJson::encodeMemoryHistory({{longAgo, 61.0}, {longAgo.addSecs(60), 62.0}})));
    ASSERT_TRUE(writeFile(data + "/AI/disk_history.json", AIRecordsJson::encodeDiskHistory({{longAgo, 1ull << 38}})));
    ASSERT_TRUE(writeFile(data + "/AI/throttle_stats.json", AIRecordsJson::encodeThrottleStats({{oldName, {4, 3}}})));
    ASSERT_TRUE(writeFile(data + "/AI/hourly_snapshots.json",
                          AIRecordsJson::encodeHourlySnapshots({{9, {SystemObservation{longAgo, 30, 61, 50}}}})));

    Epitope kind;
    kind.id = QStringLiteral("preclear-kind");
    kind.displayName = QStringLiteral("Learned before the clear");
    ASSERT_TRUE(writeFile(data + "/AI/epitopes.json", json(QJsonArray{kind.toJson()})));

    RegrowPattern pattern = RegrowPattern::fresh(QStringLiteral("pip Cache"));
    pattern.displayName = QStringLiteral("pip Cache");
    pattern.lastSizeBytes = 1 << 20;
    pattern.lastObservedAt = longAgo;
    ASSERT_TRUE(writeFile(data + "/AI/regrow_patterns.json", json(RegrowPattern::toJsonArray({pattern}))));

    MaintenanceRun run;
    run.startedAt = longAgo;
    run.finishedAt = longAgo.addSecs(30);
    run.finalHealthScore = 77;
    ASSERT_TRUE(writeFile(data + "/autopilot_history.json", json(MaintenanceRun::encodeHistory({run}))));

    ASSERT_TRUE(writeFile(data + "/ai-shield.log", "[2024-03-01T09:30:00Z] START pid=4242 name=preclear-agent cmd=claude\n"));
}

std::optional<QJsonDocument> readJson(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(f.readAll(), &error);
    if (error.error != QJsonParseError::NoError) return std::nullopt;
    return document;
}

}  // namespace

TEST(ClearCollectedData, NothingCollectedBeforeTheClearIsWrittenAgainByTheRunningApplication)
{
    QTemporaryDir home;
    const QString data = home.path() + "/.local/share/Veltranmoor";
    seed(data);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    QProcessEnvironment env = privateAppEnvironment(home.path(), AppScreen::offscreen);
    pinUsRegion(env);
    env.insert("VELTRANMOOR_TEST_STATE", "clear-data");
    QProcess app;
    ASSERT_TRUE(startApp(app, env));
    QByteArray output;
    ASSERT_TRUE(readAppUntil(app, output, "[Test] clear ended: ", 120000)) << output.toStdString();
    // The moment the clear was asked for, as the application read its clock (less a rounding of
    // the stored dates). While the clear waits for its slowest owner the others learn on: that
    // came after it.
    const QRegularExpressionMatch start = QRegularExpression("\\[Test\\] clear starts at (\\d+)").match(QString::fromUtf8(output));
    ASSERT_TRUE(start.hasMatch()) << output.toStdString();
    const QDateTime cleared = QDateTime::fromMSecsSinceEpoch(start.captured(1).toLongLong(), QTimeZone::utc()).addMSecs(-10);
    ASSERT_TRUE(readAppUntil(app, output, "[Test] saves after the clear done", 120000)) << output.toStdString();
    // No process is held paused, so the line says nothing of a kept record.
    EXPECT_TRUE(output.contains("[Test] clear ended: Moved ")) << output.toStdString();
    EXPECT_FALSE(output.contains("Kept the record")) << output.toStdString();

    ::kill(app.processId(), SIGTERM);
    ASSERT_TRUE(app.waitForFinished(30000));
    output += app.readAll();
    ASSERT_EQ(app.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(app.exitCode(), 0) << output.toStdString();

    // Each owner's file: what it was given after the clear, and nothing from before. (The
    // application watches the real machine meanwhile, so more may have come; not the old.)
    const auto incidents = readJson(data + "/process_incidents.json");
    ASSERT_TRUE(incidents) << "no incident file after the new incident";
    EXPECT_EQ(incidents->object().value("after-clear"), QJsonValue(1));
    EXPECT_FALSE(incidents->object().contains(oldName));

    const auto kinds = readJson(data + "/AI/epitopes.json");
    ASSERT_TRUE(kinds) << "no learned kinds after the new outcome";
    QStringList ids;
    for (const QJsonValue& v : kinds->array()) ids << v.toObject().value("id").toString();
    EXPECT_TRUE(ids.contains("after-clear")) << ids.join(' ').toStdString();
    EXPECT_FALSE(ids.contains("preclear-kind")) << ids.join(' ').toStdString();

    const auto patterns = readJson(data + "/AI/regrow_patterns.json");
    ASSERT_TRUE(patterns) << "no patterns after the scan";
    const auto decoded = RegrowPattern::fromJsonArray(patterns->array());
    ASSERT_TRUE(decoded);
    for (const RegrowPattern& p : *decoded) {
        ASSERT_TRUE(p.lastObservedAt);
        EXPECT_GE(*p.lastObservedAt, cleared) << p.category.toStdString() << " was observed before the clear";
    }

    const auto history = readJson(data + "/autopilot_history.json");
    ASSERT_TRUE(history) << "no maintenance history after the run";
    const auto runs = MaintenanceRun::decodeHistory(*history);
    ASSERT_TRUE(runs);
    ASSERT_EQ(runs->size(), 1);
    EXPECT_GE(runs->first().startedAt, cleared);

    // The learning engine's files, written at quit: what it learned since the clear, if anything.
    if (const auto baselines = readJson(data + "/AI/process_baselines.json")) {
        const auto map = AIRecordsJson::decodeBaselines(*baselines);
        ASSERT_TRUE(map);
        EXPECT_FALSE(map->contains(oldName));
        for (const ProcessBaseline& b : *map) EXPECT_GE(b.lastSeen, cleared) << b.processName.toStdString();
    }
    if (const auto memory = readJson(data + "/AI/memory_history.json")) {
        const auto entries = AIRecordsJson::decodeMemoryHistory(*memory);
        ASSERT_TRUE(entries);
        for (const MemoryPressureEntry& e : *entries) EXPECT_GE(e.timestamp, cleared);
    }
    if (const auto disk = readJson(data + "/AI/disk_history.json")) {
        const auto entries = AIRecordsJson::decodeDiskHistory(*disk);
        ASSERT_TRUE(entries);
        for (const DiskHistoryEntry& e : *entries) EXPECT_GE(e.timestamp, cleared);
    }
    if (const auto hourly = readJson(data + "/AI/hourly_snapshots.json")) {
        const auto observations = AIRecordsJson::decodeHourlySnapshots(*hourly);
        ASSERT_TRUE(observations);
        for (const QList<SystemObservation>& hour : *observations)
            for (const SystemObservation& o : hour) EXPECT_GE(o.timestamp, cleared);
    }
    if (const auto throttle = readJson(data + "/AI/throttle_stats.json")) {
        const auto stats = AIRecordsJson::decodeThrottleStats(*throttle);
        ASSERT_TRUE(stats);
        EXPECT_FALSE(stats->contains(oldName));
    }

    // And nowhere in the folder a word of what was seeded.
    QDirIterator it(data, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        const QByteArray content = f.readAll();
        EXPECT_FALSE(content.contains("preclear")) << path.toStdString() << " holds what was cleared:\n" << content.toStdString();
    }
}
