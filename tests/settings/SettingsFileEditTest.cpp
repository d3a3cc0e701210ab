// The settings file edited by another program while the application runs: each key the settings
// window offers takes effect as if set there, and a file that does not parse changes nothing.
#include "SettingsRig.h"

#include "core/Log.h"
#include "core/UserDefaults.h"
#include "ui/shell/HotkeyManager.h"
#include "ui/theme/ThemeManager.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <cstdio>
#include <functional>

using namespace settings_rig;

namespace {

// Saves the file as editors do: the whole document into a new file, renamed over the old one.
void editorSaves(const Rig& rig, const QByteArray& bytes)
{
    const QString path = rig.base.defaults.filePath();
    QFile out(path + QStringLiteral(".edit"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    out.close();
    ASSERT_EQ(::rename(QFile::encodeName(out.fileName()).constData(), QFile::encodeName(path).constData()), 0);
}

void editorSets(const Rig& rig, const QString& key, const QJsonValue& value)
{
    QJsonObject values = rig.stored();
    values.insert(key, value);
    editorSaves(rig, QJsonDocument(values).toJson());
}

QByteArray onDisk(const Rig& rig)
{
    QFile in(rig.base.defaults.filePath());
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

struct EditCase {
    const char* key;
    QJsonValue value;                       // what the editor writes
    std::function<QVariant(Rig&)> effect;  // read where the window's setter takes effect
    QVariant expected;
};

}  // namespace

TEST(SettingsFileEdit, EveryKeyOfTheWindowTakesEffectAsIfSetThere)
{
    using R = Rig&;
    const QList<EditCase> cases{
        {"veltranmoor_auto_switch", true, [](R r) { return QVariant(r.base.profiles.autoSwitchEnabled()); }, true},
        {"launchAtLogin", true, [](R r) { return QVariant(r.base.settings.launchAtLogin()); }, true},
        {"notificationsEnabled", true, [](R r) { return QVariant(r.base.settings.notificationsEnabled()); }, true},
        {"hudHotkey", "ctrl-opt-h",
         [](R r) { return QVariant(r.base.defaults.getString(HotkeyManager::hotkeyKey).value_or(QString())); },
         QStringLiteral("ctrl-opt-h")},
        {"pollingIntervalSeconds", 30.0, [](R r) { return QVariant(r.base.settings.pollingIntervalSeconds()); }, 30.0},
        {"temperatureUnitFahrenheitV2", true, [](R r) { return QVariant(r.base.settings.temperatureUnitFahrenheit()); },
         true},
        {"dataRateUnit", "bits", [](R r) { return QVariant(r.base.settings.formatDataRate(1000, true)); },
         QStringLiteral("8.0 Kbps")},
        {"storageUnitBinary", true, [](R r) { return QVariant(r.base.settings.formatStorageSize(2048, true)); },
         QStringLiteral("2.0 KiB")},
        {"use24HourTime", false, [](R r) { return QVariant(r.base.settings.use24HourTime()); }, false},
        {"autoPilotEnabled", false, [](R r) { return QVariant(r.base.settings.autoPilotEnabled()); }, false},
        {"scheduledMaintenanceHour", 5, [](R r) { return QVariant(r.base.settings.scheduledMaintenanceHour()); },
         qint64(5)},
        {"logCleanupDays", 30, [](R r) { return QVariant(r.base.settings.logCleanupDays()); }, qint64(30)},
        {"downloadCleanupDays", 90, [](R r) { return QVariant(r.base.settings.downloadCleanupDays()); }, qint64(90)},
        {"aiWorkloadModePauseDurationMin", 60,
         [](R r) { return QVariant(r.base.settings.aiWorkloadModePauseDurationMin()); }, qint64(60)},
        {"gpuThermalThresholdC", 70.0, [](R r) { return QVariant(r.base.settings.gpuThermalThresholdC()); }, 70.0},
        {"historyRetentionHours", 48.0, [](R r) { return QVariant(r.base.settings.historyRetentionHours()); }, 48.0},
        {"preemptiveMemoryReliefEnabled", false,
         [](R r) { return QVariant(r.base.settings.preemptiveMemoryReliefEnabled()); }, false},
        {"snoozeGuardEnabled", true, [](R r) { return QVariant(r.base.settings.snoozeGuardEnabled()); }, true},
        {"aiChatEnabled", false, [](R r) { return QVariant(r.base.settings.aiChatEnabled()); }, false},
        {"ollamaEnabled", true, [](R r) { return QVariant(r.base.settings.ollamaEnabled()); }, true},
        {"ollamaEndpoint", "http://10.0.0.2:11434", [](R r) { return QVariant(r.base.settings.ollamaEndpoint()); },
         QStringLiteral("http://10.0.0.2:11434")},
        {"ollamaModel", "phi3", [](R r) { return QVariant(r.base.settings.ollamaModel()); }, QStringLiteral("phi3")},
        {"byoKeyProvider", "openai", [](R r) { return QVariant(r.base.settings.byoKeyProvider()); },
         QStringLiteral("openai")},
        {"byoKeyModel", "o3", [](R r) { return QVariant(r.base.settings.byoKeyModel()); }, QStringLiteral("o3")},
        {"byoKeyValue", "sk-other", [](R r) { return QVariant(r.base.settings.byoKeyValue()); },
         QStringLiteral("sk-other")},
        {"aiChatPreferOwnKey", true, [](R r) { return QVariant(r.base.settings.aiChatPreferOwnKey()); }, true},
        {"cpuThreshold", 55.0, [](R r) { return QVariant(r.base.settings.cpuThreshold()); }, 55.0},
        {"sustainedTimeBeforeAction", 60.0, [](R r) { return QVariant(r.base.settings.sustainedTimeBeforeAction()); },
         60.0},
        {"diskWarningThresholdGB", 50.0, [](R r) { return QVariant(r.base.settings.diskWarningThresholdGB()); }, 50.0},
        {"diskCriticalThresholdGB", 2.0, [](R r) { return QVariant(r.base.settings.diskCriticalThresholdGB()); }, 2.0},
        {"aiShieldQuietHoursEnabled", true, [](R r) { return QVariant(r.base.settings.aiShieldQuietHoursEnabled()); },
         true},
        {"aiShieldQuietHoursStartMin", 60, [](R r) { return QVariant(r.base.settings.aiShieldQuietHoursStartMin()); },
         qint64(60)},
        {"aiShieldQuietHoursEndMin", 0, [](R r) { return QVariant(r.base.settings.aiShieldQuietHoursEndMin()); },
         qint64(0)},
        {"vraxIntegrationEnabled", true, [](R r) { return QVariant(r.base.settings.vraxIntegrationEnabled()); }, true},
        {"vraxEndpointURL", "https://vrax.example/mcp", [](R r) { return QVariant(r.base.settings.vraxEndpointURL()); },
         QStringLiteral("https://vrax.example/mcp")},
        {"fleetCommsEnabled", true, [](R r) { return QVariant(r.base.settings.fleetCommsEnabled()); }, true},
        {"telemetryEnabled", false, [](R r) { return QVariant(r.base.settings.telemetryEnabled()); }, false},
        // The palette in use changes, not only the stored id.
        {"theme", "daylight", [](R r) { return QVariant(r.base.themes.current().id); }, QStringLiteral("daylight")},
    };

    Rig rig;
    ASSERT_NE(PaletteTheme::find(QStringLiteral("daylight")), nullptr);
    QSignalSpy announced(&rig.base.settings, &AppSettings::changed);
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.key);
        const QString key = QString::fromLatin1(c.key);
        ASSERT_NE(c.effect(rig), c.expected) << "the case must change something";
        announced.clear();
        editorSets(rig, key, c.value);
        EXPECT_TRUE(QTest::qWaitFor([&] { return c.effect(rig) == c.expected; }, 3000)) << c.effect(rig).toString().toStdString();
        // Announced once, under its own key alone, as the window's setter announces it.
        QTest::qWait(UserDefaults::reloadDelayMs + 100);
        QStringList keys;
        for (const auto& call : announced) keys << call.at(0).toString();
        EXPECT_EQ(keys, QStringList{key});
    }
}

// A file that does not parse is reported once, changes no value and is left as the user wrote
// it; the next value set in the window writes a whole file again, and a repaired file is read.
TEST(SettingsFileEdit, AFileThatDoesNotParseChangesNothingAndIsNotOverwritten)
{
    Rig rig;
    QStringList lines;
    Log::setSink([&lines](const QString& l) { lines << l; });
    rig.base.settings.setCpuThreshold(65);
    rig.base.themes.choose(QStringLiteral("daylight"));
    QTest::qWait(UserDefaults::reloadDelayMs + 100);
    QSignalSpy announced(&rig.base.settings, &AppSettings::changed);
    QSignalSpy repainted(&rig.base.themes, &ThemeManager::currentChanged);

    const QByteArray broken = R"({"cpuThreshold": 20, "theme": "hud",)";
    editorSaves(rig, broken);
    QTest::qWait(UserDefaults::reloadDelayMs + 400);
    editorSaves(rig, broken);  // saved again unchanged: said once only
    QTest::qWait(UserDefaults::reloadDelayMs + 400);

    EXPECT_EQ(announced.count(), 0);
    EXPECT_EQ(repainted.count(), 0);
    EXPECT_EQ(rig.base.settings.cpuThreshold(), 65.0);
    EXPECT_EQ(rig.base.themes.current().id, QStringLiteral("daylight"));
    EXPECT_EQ(onDisk(rig), broken) << "the user's file was written over";
    QStringList said;
    for (const QString& l : lines) {
        if (l.contains(rig.base.defaults.filePath())) said << l;
    }
    EXPECT_EQ(said.size(), 1) << said.join(QLatin1Char('\n')).toStdString();
    Log::setSink({});

    // A change in the window writes every value in use, the untouched ones included.
    rig.base.settings.setPollingIntervalSeconds(20);
    const QJsonObject rewritten = rig.stored();
    EXPECT_EQ(rewritten.value(QStringLiteral("cpuThreshold")).toDouble(), 65.0);
    EXPECT_EQ(rewritten.value(QStringLiteral("theme")).toString(), QStringLiteral("daylight"));
    EXPECT_EQ(rewritten.value(QStringLiteral("pollingIntervalSeconds")).toDouble(), 20.0);

    // Repaired by the user: followed again.
    editorSets(rig, QStringLiteral("cpuThreshold"), 20.0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return rig.base.settings.cpuThreshold() == 20.0; }, 3000));
}

// A palette id the catalogue does not know keeps the palette in use, and the user's id stays in
// the file; a known one edited in afterwards is shown.
TEST(SettingsFileEdit, AnUnknownPaletteInTheFileKeepsThePaletteInUse)
{
    Rig rig;
    rig.base.themes.choose(QStringLiteral("daylight"));
    QSignalSpy repainted(&rig.base.themes, &ThemeManager::currentChanged);
    editorSets(rig, ThemeManager::themeKey, QStringLiteral("no-such-palette"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return rig.base.themes.themeID() == QStringLiteral("no-such-palette"); }, 3000));
    QTest::qWait(UserDefaults::reloadDelayMs + 100);
    EXPECT_EQ(rig.base.themes.current().id, QStringLiteral("daylight"));
    EXPECT_EQ(repainted.count(), 0);
    EXPECT_EQ(rig.stored().value(ThemeManager::themeKey).toString(), QStringLiteral("no-such-palette"));

    editorSets(rig, ThemeManager::themeKey, QStringLiteral("hud"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return rig.base.themes.current().id == QStringLiteral("hud"); }, 3000));
    EXPECT_EQ(repainted.count(), 1);
}
