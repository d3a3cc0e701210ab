// The settings file edited by another program while the application runs: each key the settings
// window offers takes effect as if set there, and a file that does not parse changes nothing.
#include "SettingsRig.h"

#include "core/Log.h"
#include "core/UserDefaults.h"
#include "platform/GlobalShortcut.h"
#include "platform/HostFacts.h"
#include "platform/linux/AutostartLoginItem.h"
#include "services/MachineIdentity.h"
#include "services/TelemetryCollector.h"
#include "ui/settings/SettingsPages.h"
#include "ui/shell/HotkeyChoice.h"
#include "ui/shell/HotkeyManager.h"
#include "ui/shell/LoginItemController.h"
#include "ui/theme/ThemeManager.h"

#include <gtest/gtest.h>

#include <QLabel>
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

// The window's collaborators that act on a setting beyond reading it when needed: the login
// entry, the global hotkey, the uploads, the AutoPilot page's hour.
struct RecordingShortcut final : GlobalShortcut {
    QString grabbed;
    bool isAvailable() const override { return true; }
    int grab(uint32_t keysym, uint32_t modifiers) override
    {
        grabbed = QStringLiteral("%1+%2").arg(QChar(char16_t(keysym))).arg(modifiers);
        return 0;
    }
    void release() override { grabbed.clear(); }
};

struct NamedHost final : HostFactsSource {
    HostFacts read() const override { return {QStringLiteral("host"), QStringLiteral("os"), QStringLiteral("cpu"), 1}; }
};

struct Live {
    Rig rig;
    AutostartLoginItem autostart{QStringLiteral("/opt/veltranmoor/veltranmoor")};
    LoginItemController login{rig.base.settings, autostart};
    RecordingShortcut shortcut;
    HotkeyManager hotkeys{rig.base.defaults, shortcut, [] {}};
    NamedHost host;
    MachineIdentity identity{{}};
    TelemetryCollector telemetry{TelemetryCollector::Collaborators{
        .settings = rig.base.settings,
        .clock = rig.base.clock,
        .scheduler = rig.base.scheduler,
        .identity = identity,
        .host = host,
        .ask = [](const TelemetryCollector::ConsentQuestion&) { return std::optional<bool>(); },
        .region = [] { return std::optional<QString>(QStringLiteral("US")); },
    }};
    Window window{rig};
    int samples = 0;

    Live()
    {
        QObject::connect(&rig.base.monitor, &PerformanceMonitor::sampleApplied, [this] { ++samples; });
        // Nothing listens there: an upload the test's clock makes due goes nowhere.
        rig.base.settings.setTelemetryEndpoint(QStringLiteral("http://127.0.0.1:9/telemetry"));
        rig.base.settings.setTelemetryConsentDecided(true);
        login.start();
        hotkeys.start();
        telemetry.start();
        rig.base.monitor.startMonitoring();
        window.open(SettingsSection::autopilot);
    }
    // Waits until samples on their way have landed: none for 300 ms.
    void samplesSettle()
    {
        for (int seen = -1; seen != samples;) {
            seen = samples;
            QTest::qWait(300);
        }
    }
    QString hourShown() const { return window.find<QLabel>(QStringLiteral("hourLabel"))->text(); }
};

struct EditCase {
    const char* key;
    QJsonValue value;                        // what the editor writes
    std::function<QVariant(Live&)> effect;  // where the change shows
    QVariant expected;
};

}  // namespace

// Each key the settings window writes, written by an editor instead: the manager that acts on
// it acts as it does for the window's control, and the key is announced once.
TEST(SettingsFileEdit, EveryKeyOfTheWindowTakesEffectAsIfSetThere)
{
    using L = Live&;
    const QList<EditCase> cases{
        {"veltranmoor_auto_switch", true, [](L l) { return QVariant(l.rig.base.profiles.autoSwitchEnabled()); }, true},
        // A profile named in the file is switched to, its values applied, as its card does.
        {"veltranmoor_active_profile", "Developer",
         [](L l) {
             return QVariant(PerformanceModes::rawValue(l.rig.base.profiles.activeProfile()) + QLatin1Char(' ') +
                             QString::number(l.rig.base.settings.cpuThreshold()));
         },
         QStringLiteral("Developer 75")},
        {"launchAtLogin", true, [](L) { return QVariant(QFile::exists(AutostartLoginItem::entryPath())); }, true},
        {"notificationsEnabled", true, [](L l) { return QVariant(l.rig.base.settings.notificationsEnabled()); }, true},
        {"hudHotkey", "ctrl-opt-h", [](L l) { return QVariant(l.shortcut.grabbed); },
         QStringLiteral("%1+%2").arg(QChar(char16_t(HotkeyChoice::find(QStringLiteral("ctrl-opt-h")).keysym)))
             .arg(HotkeyChoice::find(QStringLiteral("ctrl-opt-h")).modifiers)},
        // The sampling timer runs at the new interval: 29 s pass without a sample, the 30th brings one.
        {"pollingIntervalSeconds", 30.0,
         [](L l) {
             l.samplesSettle();
             const int before = l.samples;
             l.rig.base.scheduler.advance(std::chrono::seconds(29));
             l.samplesSettle();
             const bool quietAt29 = l.samples == before;
             l.rig.base.scheduler.advance(std::chrono::seconds(1));
             const bool sampledAt30 = QTest::qWaitFor([&] { return l.samples > before; }, 3000);
             return QVariant(quietAt29 && sampledAt30);
         },
         true},
        {"temperatureUnitFahrenheitV2", true,
         [](L l) { return QVariant(l.rig.base.settings.formatTemperature(20.0, true)); }, QStringLiteral("68\u00B0F")},
        {"dataRateUnit", "bits", [](L l) { return QVariant(l.rig.base.settings.formatDataRate(1000, true)); },
         QStringLiteral("8.0 Kbps")},
        {"storageUnitBinary", true, [](L l) { return QVariant(l.rig.base.settings.formatStorageSize(2048, true)); },
         QStringLiteral("2.0 KiB")},
        {"use24HourTime", false, [](L l) { return QVariant(l.rig.base.settings.use24HourTime()); }, false},
        {"autoPilotEnabled", false, [](L l) { return QVariant(l.rig.base.settings.autoPilotEnabled()); }, false},
        {"scheduledMaintenanceHour", 5, [](L l) { return QVariant(l.hourShown()); }, QStringLiteral("5:00 AM")},
        {"logCleanupDays", 30, [](L l) { return QVariant(l.rig.base.settings.logCleanupDays()); }, qint64(30)},
        {"downloadCleanupDays", 90, [](L l) { return QVariant(l.rig.base.settings.downloadCleanupDays()); }, qint64(90)},
        {"aiWorkloadModePauseDurationMin", 60,
         [](L l) { return QVariant(l.rig.base.settings.aiWorkloadModePauseDurationMin()); }, qint64(60)},
        {"gpuThermalThresholdC", 70.0, [](L l) { return QVariant(l.rig.base.settings.gpuThermalThresholdC()); }, 70.0},
        {"historyRetentionHours", 48.0, [](L l) { return QVariant(l.rig.base.settings.historyRetentionHours()); }, 48.0},
        {"preemptiveMemoryReliefEnabled", false,
         [](L l) { return QVariant(l.rig.base.settings.preemptiveMemoryReliefEnabled()); }, false},
        {"snoozeGuardEnabled", true, [](L l) { return QVariant(l.rig.base.settings.snoozeGuardEnabled()); }, true},
        {"aiChatEnabled", false, [](L l) { return QVariant(l.rig.base.settings.aiChatEnabled()); }, false},
        {"ollamaEnabled", true, [](L l) { return QVariant(l.rig.base.settings.ollamaEnabled()); }, true},
        {"ollamaEndpoint", "http://10.0.0.2:11434", [](L l) { return QVariant(l.rig.base.settings.ollamaEndpoint()); },
         QStringLiteral("http://10.0.0.2:11434")},
        {"ollamaModel", "phi3", [](L l) { return QVariant(l.rig.base.settings.ollamaModel()); }, QStringLiteral("phi3")},
        // The model field still on the former provider's default follows the provider.
        {"byoKeyProvider", "openai",
         [](L l) { return QVariant(l.rig.base.settings.byoKeyProvider() + QLatin1Char(' ') + l.rig.base.settings.byoKeyModel()); },
         QStringLiteral("openai gpt-4o")},
        {"byoKeyModel", "o3", [](L l) { return QVariant(l.rig.base.settings.byoKeyModel()); }, QStringLiteral("o3")},
        {"byoKeyValue", "sk-other", [](L l) { return QVariant(l.rig.base.settings.byoKeyValue()); },
         QStringLiteral("sk-other")},
        {"aiChatPreferOwnKey", true, [](L l) { return QVariant(l.rig.base.settings.aiChatPreferOwnKey()); }, true},
        {"cpuThreshold", 55.0, [](L l) { return QVariant(l.rig.base.settings.cpuThreshold()); }, 55.0},
        {"sustainedTimeBeforeAction", 60.0,
         [](L l) { return QVariant(l.rig.base.settings.sustainedTimeBeforeAction()); }, 60.0},
        {"diskWarningThresholdGB", 50.0, [](L l) { return QVariant(l.rig.base.settings.diskWarningThresholdGB()); }, 50.0},
        {"diskCriticalThresholdGB", 2.0, [](L l) { return QVariant(l.rig.base.settings.diskCriticalThresholdGB()); }, 2.0},
        {"aiShieldQuietHoursEnabled", true,
         [](L l) { return QVariant(l.rig.base.settings.aiShieldQuietHoursEnabled()); }, true},
        {"aiShieldQuietHoursStartMin", 60,
         [](L l) { return QVariant(l.rig.base.settings.aiShieldQuietHoursStartMin()); }, qint64(60)},
        {"aiShieldQuietHoursEndMin", 0, [](L l) { return QVariant(l.rig.base.settings.aiShieldQuietHoursEndMin()); },
         qint64(0)},
        {"vraxIntegrationEnabled", true, [](L l) { return QVariant(l.rig.base.settings.vraxIntegrationEnabled()); }, true},
        {"vraxEndpointURL", "https://vrax.example/mcp",
         [](L l) { return QVariant(l.rig.base.settings.vraxEndpointURL()); }, QStringLiteral("https://vrax.example/mcp")},
        {"fleetCommsEnabled", true, [](L l) { return QVariant(l.rig.base.settings.fleetCommsEnabled()); }, true},
        // The uploads stop at once, as the window's switch stops them.
        {"telemetryEnabled", false, [](L l) { return QVariant(l.telemetry.timerRunning()); }, false},
        // The palette in use changes, not only the stored id.
        {"theme", "daylight", [](L l) { return QVariant(l.rig.base.themes.current().id); }, QStringLiteral("daylight")},
    };

    Live live;
    Rig& rig = live.rig;
    ASSERT_NE(PaletteTheme::find(QStringLiteral("daylight")), nullptr);
    QTest::qWait(UserDefaults::reloadDelayMs + 100);
    QSignalSpy announced(&rig.base.settings, &AppSettings::changed);
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.key);
        const QString key = QString::fromLatin1(c.key);
        ASSERT_NE(c.effect(live), c.expected) << "the case must change something";
        announced.clear();
        editorSets(rig, key, c.value);
        EXPECT_TRUE(QTest::qWaitFor([&] { return c.effect(live) == c.expected; }, 3000))
            << c.effect(live).toString().toStdString();
        // Announced once under its own key, as the window's setter announces it; what the
        // key's owner writes in answer (a profile's values) is announced under their keys.
        QTest::qWait(UserDefaults::reloadDelayMs + 100);
        int own = 0;
        for (const auto& call : announced) own += call.at(0).toString() == key;
        EXPECT_EQ(own, 1);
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
