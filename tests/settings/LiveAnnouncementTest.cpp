// What a screen reader is told while the windows show: every view whose figure or text changes
// sends one change event for a changed sample, with its name in it, none for the same sample and
// none while its window is hidden; and the ways out of the Snooze screens, the popover's switches
// and the Network tab's chart are in the tree with their names.
#include "AnnouncementRecorder.h"
#include "ViewsRig.h"

#include "../ui/HUDRig.h"
#include "../ui/snooze/SnoozeRig.h"
#include "support/AccessibleRig.h"
#include "actions/MaintenanceTools.h"
#include "core/Paths.h"
#include "guards/WorkRecovery.h"
#include "guards/WorkSnapshotter.h"
#include "platform/linux/LinuxProcessControl.h"
#include "platform/linux/LinuxProgramLauncher.h"
#include "platform/linux/ProcfsProcessTable.h"
#include "platform/linux/SysfsWakeupSourceReader.h"
#include "support/FakeMonitorState.h"
#include "support/RoomyDisk.h"
#include "ui/accessibility/Accessibility.h"
#include "ui/dashboard/DetailedView.h"
#include "ui/dashboard/HealthRing.h"
#include "ui/dashboard/HistoryChartCard.h"
#include "ui/dashboard/LinearGauge.h"
#include "ui/dashboard/NetworkTab.h"
#include "ui/dashboard/OverviewTab.h"
#include "ui/dashboard/ScoreBar.h"
#include "ui/dashboard/StatusCards.h"
#include "ui/dashboard/TextView.h"
#include "ui/recovery/RecoveryView.h"
#include "ui/settings/SettingsView.h"
#include "ui/shell/MenuReadoutView.h"
#include "ui/shell/StatusItemController.h"
#include "ui/snooze/SnoozeAlertView.h"
#include "ui/snooze/SnoozeBlackoutView.h"
#include "ui/theme/AnimatedWaveform.h"
#include "ui/theme/HexGauge.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListView>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QPlainTextEdit>
#include <QTest>
#include <QVBoxLayout>

#include <functional>

using namespace std::chrono_literals;

namespace {

// One sample of the machine: what each figure view shows.
struct Reading {
    double cpu;
    double usedGB;  // of 16
    int64_t score;
    int64_t cpuScore;
    double temperature;
    QString topProcess;
    uint64_t diskUsedGB = 300;  // of 512
};

void publish(dashboard_rig::Rig& rig, const Reading& r)
{
    Sample sample;
    sample.snapshot = rig.monitor.currentSnapshot();
    sample.snapshot.cpuUsage = r.cpu;
    sample.snapshot.memoryUsed = r.usedGB;
    sample.snapshot.memoryTotal = 16;
    sample.snapshot.memoryPressure = r.usedGB / 16 * 100;
    sample.snapshot.diskTotal = 512ULL << 30;
    sample.snapshot.diskUsed = r.diskUsedGB << 30;
    sample.snapshot.cpuTempC = r.temperature;
    ProcessInfoItem p;
    p.pid = 4242;
    p.name = r.topProcess;
    p.cpuUsage = r.cpu / 2;
    p.memoryMB = 2400;
    sample.snapshot.topProcesses = {p};
    sample.health = rig.monitor.currentHealth();
    sample.health.score = r.score;
    sample.health.cpuScore = r.cpuScore;
    sample.cpu = r.cpu;
    sample.memoryPressure = sample.snapshot.memoryPressure;
    rig.monitor.applySample(sample);
    rig.clock.advance(10s);
    dashboard_rig::settle();
}

// A view that shows a figure, the event that tells a reader it changed, and what the reader
// must then read from it (in its name, or in its description for a chart). A chart's span moves
// on with every sample, so the same figures again may be told once more; never twice.
struct Row {
    QString what;
    QPointer<QWidget> view;
    QAccessible::Event type;
    std::function<QString()> says;
    bool movesEverySample = false;
};

QString heardText(const AnnouncementRecorder::Event& e)
{
    return e.type == QAccessible::DescriptionChanged ? e.description : e.name;
}

// Publishes `before`, then `after` (each row's figure changes), `after` again, and one more
// sample while `window` is hidden: one event for the change, carrying what the view says now;
// none for the repeat; none while hidden.
void expectOneEventPerChange(AnnouncementRecorder& heard, QWidget* window, const QList<Row>& rows,
                             const std::function<void()>& before, const std::function<void()>& after,
                             const std::function<void()>& whileHidden)
{
    before();
    heard.clear();
    after();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what.toStdString());
        ASSERT_TRUE(row.view) << "no such view";
        const QList<AnnouncementRecorder::Event> events = heard.of(row.view, row.type);
        EXPECT_EQ(events.size(), 1) << "events for one changed sample";
        if (events.isEmpty()) continue;
        const QString want = row.says();
        EXPECT_FALSE(want.isEmpty());
        EXPECT_TRUE(heardText(events[0]).contains(want))
            << "heard \"" << heardText(events[0]).toStdString() << "\", want \"" << want.toStdString() << "\"";
    }
    heard.clear();
    after();
    for (const Row& row : rows)
        EXPECT_LE(heard.changesOf(row.view), row.movesEverySample ? 1 : 0)
            << row.what.toStdString() << ": announced the same sample again";
    window->hide();
    dashboard_rig::settle();
    heard.clear();
    whileHidden();
    for (const Row& row : rows)
        EXPECT_EQ(heard.changesOf(row.view), 0) << row.what.toStdString() << ": announced while its window was hidden";
}

class LiveAnnouncement : public AccessibleViewsTest {};

}  // namespace

// The Overview: the ring, a part score (read as a score), a chart's description, the status
// cards' gauge and temperature, the top process's name.
TEST_F(LiveAnnouncement, OverviewFigures)
{
    dashboard_rig::Rig rig;
    for (int i = 0; i < 6; ++i) publish(rig, {20.0 + i, 8, 80, 90, 60, QStringLiteral("firefox")});
    OverviewTab overview(rig.env());
    overview.resize(1000, 900);
    overview.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&overview));
    dashboard_rig::settle();
    AnnouncementRecorder heard;

    const Reading after{97, 12, 55, 3, 84, QStringLiteral("ffmpeg"), 400};
    const QList<Row> rows{
        {QStringLiteral("health ring"), overview.healthRing(), QAccessible::ValueChanged,
         [] { return QStringLiteral("Health 55 of 100"); }},
        {QStringLiteral("CPU part score"), overview.scoreBars().value(0), QAccessible::ValueChanged,
         [] { return QStringLiteral("CPU score 3 of 100"); }},
        {QStringLiteral("CPU chart"), overview.cpuChart(), QAccessible::DescriptionChanged,
         [] { return QStringLiteral("Latest 97 percent"); }, true},
        {QStringLiteral("disk gauge"), overview.diskCard()->gauge(), QAccessible::ValueChanged,
         [&] { return overview.diskCard()->gauge()->valueText(); }},
        {QStringLiteral("temperature"), overview.thermalCard()->temperature(), QAccessible::NameChanged,
         [&] { return overview.thermalCard()->temperature()->text(); }},
        {QStringLiteral("top process"), overview.topProcessCard()->name(), QAccessible::NameChanged,
         [] { return QStringLiteral("ffmpeg"); }},
    };
    expectOneEventPerChange(
        heard, &overview, rows, [&] { publish(rig, {30, 8, 80, 90, 60, QStringLiteral("firefox")}); },
        [&] { publish(rig, after); }, [&] { publish(rig, {10, 4, 95, 99, 40, QStringLiteral("bash"), 100}); });
}

// The HUD: its readout panes, a gauge (with its name) and the trace.
TEST_F(LiveAnnouncement, HUDFigures)
{
    HUDRig hud;
    for (int i = 0; i < 4; ++i) publish(hud.rig, {20.0 + i, 8, 80, 90, 60, QStringLiteral("firefox")});
    HUDWidgetView& panel = hud.show();
    dashboard_rig::settle();
    HexGauge* memory = nullptr;
    for (HexGauge* g : panel.findChildren<HexGauge*>())
        if (g->accessibleName() != QStringLiteral("CPU")) memory = g;
    AnnouncementRecorder heard;
    const QList<Row> rows{
        {QStringLiteral("readout"), panel.findChild<QWidget*>(QStringLiteral("hudTiles")), QAccessible::NameChanged,
         [] { return QStringLiteral("CPU 48%, memory 75%"); }},
        {QStringLiteral("memory gauge"), memory, QAccessible::ValueChanged, [] { return QStringLiteral("Memory 75 percent"); }},
        {QStringLiteral("trace"), panel.findChild<AnimatedWaveform*>(), QAccessible::DescriptionChanged,
         [] { return QStringLiteral("Latest 48 percent"); }, true},
    };
    expectOneEventPerChange(
        heard, &panel, rows, [&] { publish(hud.rig, {30, 8, 80, 90, 60, QStringLiteral("firefox")}); },
        [&] { publish(hud.rig, {48, 12, 64, 50, 70, QStringLiteral("firefox")}); },
        [&] { publish(hud.rig, {90, 15, 30, 10, 80, QStringLiteral("firefox")}); });
}

// The popover's readout, which a sample reaches through two signals: heard once.
TEST_F(LiveAnnouncement, PopoverReadout)
{
    dashboard_rig::Rig rig;
    publish(rig, {20, 8, 80, 90, 60, QStringLiteral("firefox")});
    MenuReadoutParts parts{rig};
    PopoverWindow popover{parts};
    MenuReadoutView* readout = popover.readout;
    popover.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popover.window));
    AnnouncementRecorder heard;
    const QList<Row> rows{{QStringLiteral("readout"), readout->findChild<QWidget*>(QStringLiteral("popoverReadout")),
                           QAccessible::NameChanged, [readout] { return readout->readoutText(); }}};
    expectOneEventPerChange(
        heard, &popover.window, rows, [&] { publish(rig, {30, 8, 80, 90, 60, QStringLiteral("firefox")}); },
        [&] { publish(rig, {35, 9, 40, 60, 60, QStringLiteral("firefox")}); },
        [&] { publish(rig, {60, 10, 50, 60, 60, QStringLiteral("firefox")}); });
}

// The Network tab's chart: named, and described by its newest rates.
TEST_F(LiveAnnouncement, BandwidthChart)
{
    dashboard_rig::Rig rig;
    NetworkTab tab(rig.network, rig.settings, rig.themes);
    tab.resize(780, 700);
    tab.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab));
    const auto measure = [&rig](double in, double out) {
        return [&rig, in, out] {
            rig.network.publish(NetworkMonitor::Measurement{
                .bytesIn = 5'000'000, .bytesOut = 1'000'000, .rateIn = in, .rateOut = out, .connections = 3, .timestamp = rig.clock.now()});
            rig.clock.advance(5s);
            dashboard_rig::settle();
        };
    };
    measure(1000, 2000)();
    AnnouncementRecorder heard;
    const QList<Row> rows{{QStringLiteral("bandwidth chart"), tab.chart(), QAccessible::DescriptionChanged, [&rig] {
                               return QStringLiteral("Latest download ") + rig.settings.formatDataRate(20000, true) +
                                      QStringLiteral(", upload ") + rig.settings.formatDataRate(40000, true);
                           }}};
    expectOneEventPerChange(heard, &tab, rows, measure(1500, 42000), measure(20000, 40000), measure(7000, 8000));
    QAccessibleInterface* chart = QAccessible::queryAccessibleInterface(tab.chart());
    EXPECT_EQ(chart->role(), QAccessible::Chart);
    EXPECT_EQ(chart->text(QAccessible::Name), QStringLiteral("Bandwidth"));
}

// The alert says how it is dismissed and how many alerts are left; the blackout's headline,
// body, prompt and override are named texts, and Tab leaves the reason for "Ask the AI".
TEST_F(LiveAnnouncement, TheWaysOutOfTheSnoozeScreensAreSpokenAndReached)
{
    ScriptedCoach coach;
    AlertRig alert(coach);
    alert.window->show(QStringLiteral("Drowsiness detected \u2014 Eyes closed"), 1);
    ASSERT_TRUE(alert.window->window() && alert.window->window()->isVisible());
    dashboard_rig::settle();
    auto* alertView = alert.window->window()->findChild<SnoozeAlertView*>();
    ASSERT_NE(alertView, nullptr);
    const QString said = QAccessible::queryAccessibleInterface(alertView)->text(QAccessible::Name);
    for (const QString& part : {QStringLiteral("Press Super Shift 9 to dismiss"), QStringLiteral("Alert 2 of 5")})
        EXPECT_TRUE(said.contains(part)) << said.toStdString() << "\nlacks: " << part.toStdString();

    alert.window->show(QStringLiteral("Drowsiness detected \u2014 Eyes closed"), 5);
    QWidget* window = alert.window->window();
    ASSERT_TRUE(window && window->isVisible());
    auto* blackout = window->findChild<SnoozeBlackoutView*>();
    ASSERT_NE(blackout, nullptr);
    dashboard_rig::settle();
    QStringList texts;
    for (QAccessibleInterface* i : showingInterfaces(window))
        if (i->role() == QAccessible::StaticText && !i->rect().isEmpty()) texts << i->text(QAccessible::Name);
    const QString all = texts.join(QLatin1Char('\n'));
    for (const QString& part : {blackout->headline(), QStringLiteral("You're going to make mistakes."),
                                QStringLiteral("type WHY below"), SnoozeBlackoutView::footnoteText().simplified()})
        EXPECT_TRUE(all.contains(part)) << "not a named text in the tree: " << part.toStdString() << "\nfound:\n"
                                        << all.toStdString();

    auto* ask = blackout->findChild<QAbstractButton*>(QStringLiteral("askButton"));
    ASSERT_NE(ask, nullptr);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    blackout->editor()->setFocus(Qt::OtherFocusReason);
    QTest::keyClicks(blackout->editor(), QStringLiteral("the server is down"));
    QTest::keyClick(blackout->editor(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), ask) << "Tab from the reason went to "
                                                << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
    EXPECT_EQ(blackout->editor()->toPlainText(), QStringLiteral("the server is down")) << "Tab was typed into the reason";
}

// The popover's switches are switches to a reader: named, checkable, showing their state.
TEST_F(LiveAnnouncement, ThePopoversSwitchesAreInTheTree)
{
    dashboard_rig::Rig rig;
    rig.settings.setAutoPilotEnabled(true);
    MenuReadoutParts parts{rig};
    PopoverWindow popover{parts};
    popover.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popover.window));
    dashboard_rig::settle();
    QList<QAccessibleInterface*> switches;
    for (QAccessibleInterface* i : showingInterfaces(&popover.window))
        if (i->state().checkable) switches << i;
    const struct {
        QString name;
        bool on;
    } want[] = {{QStringLiteral("AutoPilot"), true},
                {QStringLiteral("Auto mode switching"), rig.profiles.autoSwitchEnabled()},
                {QStringLiteral("Tavrilon Watcher"), rig.settings.tavrilonWatcherEnabled()}};
    for (const auto& w : want) {
        SCOPED_TRACE(w.name.toStdString());
        QAccessibleInterface* found = nullptr;
        for (QAccessibleInterface* i : switches)
            if (i->text(QAccessible::Name) == w.name) found = i;
        ASSERT_NE(found, nullptr) << "no switch of that name in the tree";
        EXPECT_EQ(found->role(), QAccessible::CheckBox);
        EXPECT_EQ(bool(found->state().checked), w.on);
    }
}

// Every dashboard tab, every page of the settings window, the tray's popover and the recovery
// window: no Tab stop without a name (a scroll area took two, invisible ones), and Maintenance's
// refresh button is named. Each list holds rows, as a user's does: an empty one is hidden.
TEST_F(LiveAnnouncement, NoTabStopWithoutAName)
{
    settings_rig::Views v;
    v.rig.base.monitor.logAction(ActionRecord{.action = ActionType::systemCheck, .target = QStringLiteral("x")});
    // Maintenance over stand-ins for its system tools, first on PATH, that do nothing: each row
    // offers its button, as on a machine that has the tools. Nothing is pressed.
    QTemporaryDir stubs;
    ASSERT_TRUE(stubs.isValid());
    for (const char* tool : {"pkexec", "systemctl", "killall", "update-desktop-database", "snapper", "journalctl"}) {
        QFile script(stubs.filePath(QString::fromLatin1(tool)));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nexit 0\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(stubs.path()) + ':' + path);
    const auto restorePath = qScopeGuard([&path] { qputenv("PATH", path); });
    MaintenanceTools::Tools tools;  // the tools by their bare names, found on PATH
    tools.snapperConfig = stubs.filePath(QStringLiteral("snapper-config"));
    tools.applicationsDir = stubs.filePath(QStringLiteral("applications"));
    tools.wakeupReadInterval = std::chrono::milliseconds(0);
    FakeMonitorState monitorState;
    LinuxProcessControl processControl;
    LinuxProgramLauncher launcher;
    ProcfsProcessTable programs{QStringLiteral("/nonexistent")};
    SysfsWakeupSourceReader wakeups{QStringLiteral("/nonexistent")};
    MaintenanceTools maintenance(monitorState, v.rig.base.clock, wakeups, processControl, launcher, programs, tools);
    v.dashboardEnv.maintenanceTools = &maintenance;
    QStringList nameless;
    const auto walk = [&nameless](QWidget* top, const QString& where) {
        for (QWidget* now : tabRound(top)) {
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(now);
            const QString name = iface ? iface->text(QAccessible::Name).trimmed() : QString();
            // A text field is named by what is in it or its placeholder.
            const bool field = iface && iface->role() == QAccessible::EditableText;
            if (name.isEmpty() && !field)
                nameless << where + QStringLiteral(" \u203A ") + QString::fromLatin1(now->metaObject()->className()) +
                                QLatin1Char(' ') + now->objectName();
        }
    };
    {
        DetailedView dashboard(v.withDiskTab());
        dashboard.resize(DetailedView::defaultWindowSize);
        dashboard.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dashboard));
        for (DashboardTab tab : DashboardTabs::all) {
            if (tab == DashboardTab::settings) continue;  // the settings window's pages below
            dashboard.selectTab(tab);
            dashboard_rig::settle();
            walk(&dashboard, DashboardTabs::rawValue(tab));
        }
    }
    {
        // Short enough that both of its panes scroll.
        SettingsView window(v.settingsEnv);
        window.resize(760, 480);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        for (SettingsSection section : SettingsSections::all) {
            window.selectSection(section);
            dashboard_rig::settle();
            walk(&window, QStringLiteral("Settings \u203A ") + SettingsSections::rawValue(section));
        }
    }
    {
        MenuReadoutParts parts{v.rig.base};
        const std::unique_ptr<QWidget> popover(StatusItemController::makePopover(new MenuReadoutView(parts.deps())));
        // An ordinary window here, so the test can give it the keyboard; its content is the popup's.
        popover->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        popover->resize(MenuReadoutView::width, 400);
        popover->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(popover.get()));
        dashboard_rig::settle();
        walk(popover.get(), QStringLiteral("popover"));
    }
    {
        // A file with two revisions, selected: both lists and the revision's buttons show.
        const QString file = Paths::home() + QStringLiteral("/Documents/q3 report.md");
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
        ManualClock& clock = v.rig.base.clock;
        WorkSnapshotter store{clock, WorkSnapshotter::defaultRoot(), roomyDisk()};
        WorkRecovery recovery{store.snapshotsRoot(), clock};
        recovery.setStoreLimits({.space = roomyDisk()});
        for (const QByteArray content : {QByteArray("first draft"), QByteArray("second draft")}) {
            clock.advance(std::chrono::seconds(31));
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size());
            f.close();
            ASSERT_TRUE(store.snapshotFile(file, 3, 1 << 30, 30));
        }
        RecoveryView window(RecoveryView::Deps{.recovery = recovery,
                                               .clock = clock,
                                               .themes = v.rig.base.themes,
                                               .settings = v.rig.base.settings,
                                               .revealFile = [](const QString&) {}});
        window.resize(900, 560);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window.isBusy() && window.fileList()->model()->rowCount() == 1; }, 30000));
        window.fileList()->setCurrentIndex(window.fileList()->model()->index(0, 0));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window.isBusy() && window.revisionList()->model()->rowCount() == 2; }, 30000));
        QCoreApplication::sendPostedEvents();
        ASSERT_TRUE(window.revisionList()->isVisible());
        walk(&window, QStringLiteral("recovery window"));
    }
    nameless.removeDuplicates();
    EXPECT_TRUE(nameless.isEmpty()) << "Tab stops without a name:\n" << nameless.join(QLatin1Char('\n')).toStdString();
}
