// Every text of every view reads in every palette: the widget tree of each view is walked and
// every visible label, button and drawn text is read back from the pixels of the shown window,
// its ink measured against what lies behind it (4.5:1 under 18 px, 3:1 from 18 px up, 3:1 for
// the text of a disabled control). A field's placeholder is its only label: it is text like any.
#include "ViewsRig.h"

#include "../ui/HUDRig.h"
#include "../ui/snooze/SnoozeRig.h"
#include "core/MainLoopWatchdog.h"
#include "core/Paths.h"
#include "guards/WorkRecovery.h"
#include "guards/WorkSnapshotter.h"
#include "actions/DiskCleaner.h"
#include "actions/MaintenanceTools.h"
#include "platform/linux/LinuxProcessControl.h"
#include "platform/linux/LinuxProgramLauncher.h"
#include "platform/linux/ProcfsProcessTable.h"
#include "platform/linux/SysfsWakeupSourceReader.h"
#include "support/FakeMonitorState.h"
#include "support/FixtureTree.h"
#include "ui/chat/ChatPresentation.h"
#include "ui/dashboard/AIInsightsModel.h"
#include "ui/dashboard/ActionHistoryModel.h"
#include "ui/dashboard/BatteryTabModel.h"
#include "ui/dashboard/DiskCleanerView.h"
#include "ui/dashboard/NetworkTab.h"
#include "ui/dashboard/SidebarModel.h"
#include "ui/dashboard/StatusCardsModel.h"
#include "ui/recovery/RecoveryView.h"
#include "ui/shell/DesktopHUDController.h"
#include "support/MenuReadoutRig.h"
#include "support/RoomyDisk.h"
#include "ui/shell/StatusMenu.h"
#include "ui/dashboard/DetailedView.h"
#include "ui/dashboard/TextView.h"
#include "ui/dashboard/maintenance/MaintenanceActionRow.h"
#include "ui/shell/HUDWidgetView.h"
#include "support/DrawnText.h"
#include "support/EveryPalette.h"
#include "support/InkContrast.h"
#include "ui/theme/Contrast.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QFontInfo>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QVBoxLayout>

using namespace settings_rig;

namespace {

// A text that shows now: its words, and how far its ink stands out.
struct Reading {
    QString where;
    double ratio;
    double needed;
    // The widget under the text, where the reader can tell (a label, a field, a stepper's button).
    const QWidget* at = nullptr;
};

// What `text` must reach where it stands: a disabled control's text is greyed on purpose and
// needs 3:1; any other, 4.5:1 under 18 px and 3:1 from there up.
double neededFor(const QWidget* at, int pixelSize)
{
    if (at && !at->isEnabled()) return 3.0;
    return pixelSize >= 18 ? 3.0 : 4.5;
}

// Every text drawn in `top` now (a view's own figures, a menu's entries and a list's rows as well
// as labels and buttons) with how far its ink stands out from what lies behind it. `backdrop`
// is what a window that lets the desktop show through is seen over.
QList<Reading> readDrawnTexts(QWidget* top, const QString& surface, const QColor& backdrop = Qt::transparent)
{
    // A field's caret is no text, yet it stands in its placeholder and would be taken for the
    // placeholder's ink (and blinks): the field is read without it.
    QPointer<QLineEdit> typing = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    if (typing && !top->isAncestorOf(typing)) typing = nullptr;
    if (typing) typing->clearFocus();
    const auto refocus = qScopeGuard([&typing] {
        if (typing) typing->setFocus();
    });
    dashboard_rig::settle();
    QImage shot(top->size(), QImage::Format_ARGB32_Premultiplied);
    shot.fill(backdrop);
    {
        QPainter p(&shot);
        top->render(&p, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    }
    QList<Reading> out;
    for (const DrawnText& t : DrawnTextRecorder::of(top)) {
        const QWidget* at = top->childAt(t.box.center());
        if (!at) at = top;
        const bool disabled = !at->isEnabled();
        out << Reading{surface + QStringLiteral(" \u203A ") + (disabled ? QStringLiteral("disabled ") : QString()) +
                           QStringLiteral("\u201C") + t.text.left(40) + QStringLiteral("\u201D"),
                       inkContrast(shot, t.box).value_or(21), neededFor(at, t.pixelSize), at};
    }
    return out;
}

// The failures among `readings`, one line each, for a palette.
QStringList unreadable(const QList<Reading>& readings)
{
    QStringList out;
    for (const Reading& r : readings)
        if (r.ratio < r.needed)
            out << r.where + QStringLiteral(" %1:1 < %2:1").arg(r.ratio, 0, 'f', 2).arg(r.needed, 0, 'f', 1);
    return out;
}

// What one walk measured in each of its sections (a window, a tab, a page).
struct Walk {
    QStringList failures;
    QMap<QString, int> measured;

    // Every reading is judged; only those inside `own` (the section's own page, when given)
    // count for the section, so words that show with every section prove nothing of it.
    void add(const QString& section, const QList<Reading>& readings, const QWidget* own = nullptr)
    {
        measured[section] += int(std::count_if(readings.begin(), readings.end(), [own](const Reading& r) {
            return !own || (r.at && (r.at == own || own->isAncestorOf(r.at)));
        }));
        failures << unreadable(readings);
    }
    // A section that measured nothing proves nothing: it fails the walk by its name.
    QStringList silent() const
    {
        QStringList out;
        for (auto it = measured.cbegin(); it != measured.cend(); ++it)
            if (it.value() == 0) out << it.key();
        return out;
    }
};

// The quiet texts that show in `page` and that no reading measured: a field's placeholder (the
// only label it has) and the text of a greyed control. A walk that passes over them has not
// read what the user has to.
QStringList quietUnread(const QList<Reading>& readings, const QWidget* page, const QString& section)
{
    const auto read = [&](const QWidget* w) {
        return std::any_of(readings.begin(), readings.end(), [w](const Reading& r) { return r.at == w; });
    };
    const auto shows = [](const QWidget* w) { return w->isVisible() && !w->visibleRegion().isEmpty(); };
    QStringList out;
    for (const QLineEdit* field : page->findChildren<QLineEdit*>())
        if (shows(field) && field->text().isEmpty() && !field->placeholderText().isEmpty() && !read(field))
            out << section + QStringLiteral(" \u203A placeholder \u201C") + field->placeholderText() + QStringLiteral("\u201D");
    for (const QAbstractButton* control : page->findChildren<QAbstractButton*>())
        if (shows(control) && !control->isEnabled() && !control->text().trimmed().isEmpty() && !read(control))
            out << section + QStringLiteral(" \u203A disabled \u201C") + control->text() + QStringLiteral("\u201D");
    return out;
}

}  // namespace

// One palette per test: every view in it.
class PaletteWalker : public EveryPalette {};

// Every settings section in the settings window and in the dashboard's Settings tab.
TEST_P(PaletteWalker, EverySettingsSectionReads)
{
    Views v;
    // A stepper at the end of its range: its greyed button is read with the rest.
    v.rig.base.settings.setAiWorkloadModePauseDurationMin(60);
    SettingsView window(v.settingsEnv);
    window.resize(900, 1400);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    DetailedView dashboard(v.dashboardEnv);
    dashboard.resize(DetailedView::defaultWindowSize.width(), 1400);
    dashboard.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dashboard));
    dashboard.selectTab(DashboardTab::settings);
    auto* tab = qobject_cast<SettingsView*>(dashboard.tabView());
    ASSERT_NE(tab, nullptr);
    // Chosen while both show, as a user does (the dashboard applies the stored palette as it
    // opens, so a palette chosen before it would not be the one measured).
    v.rig.base.themes.setCurrent(palette());

    Walk walk;
    QStringList unread;
    for (SettingsSection section : SettingsSections::all) {
        const QString name = palette().id + QStringLiteral(" \u203A ") + SettingsSections::rawValue(section);
        window.selectSection(section);
        tab->selectSection(section);
        for (const auto& [top, view, where] :
             {std::tuple<QWidget*, SettingsView*, QString>{&window, &window, name + QStringLiteral(" (window)")},
              std::tuple<QWidget*, SettingsView*, QString>{&dashboard, tab, name + QStringLiteral(" (tab)")}}) {
            // Drawn text, so a field's placeholder and a greyed stepper are read as well as labels.
            const QList<Reading> readings = readDrawnTexts(top, where);
            walk.add(where, readings, view->page());
            unread << quietUnread(readings, view->page(), where);
        }
    }
    EXPECT_TRUE(walk.silent().isEmpty()) << "measured nothing in:\n" << walk.silent().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(unread.isEmpty()) << "not read:\n" << unread.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(v.rig.base.themes.current().id, palette().id) << "measured in another palette";
    EXPECT_TRUE(walk.failures.isEmpty()) << walk.failures.size() << " unreadable:\n" << walk.failures.join(QLatin1Char('\n')).toStdString();
}

// Every dashboard tab, each holding what it shows on a machine in use: a history of actions,
// charts with points, insights, maintenance rows. Painted words (list rows, chart labels, the
// profile's name) are read as well as labels; a tab that measured nothing, or did not read a
// word its painted parts show, fails.
TEST_P(PaletteWalker, EveryDashboardTabReads)
{
    Views v;
    dashboard_rig::Rig& base = v.rig.base;
    Sample sample;
    sample.snapshot.memoryUsed = 11.2;
    sample.snapshot.memoryTotal = 16;
    sample.snapshot.diskTotal = 512ULL << 30;
    sample.snapshot.diskUsed = 300ULL << 30;
    sample.snapshot.cpuTempC = 71;
    ProcessInfoItem p;
    p.pid = 4242;
    p.name = QStringLiteral("firefox");
    p.cpuUsage = 55;
    p.memoryMB = 2400;
    sample.snapshot.topProcesses = {p};
    sample.health.score = 62;  // "Fair", the word once drawn in a fixed yellow
    for (int i = 0; i < 12; ++i) {  // a minute of readings: the charts draw a curve and their axis
        base.clock.advance(std::chrono::seconds(5));
        sample.snapshot.cpuUsage = sample.cpu = 20 + 5 * i;
        sample.snapshot.memoryPressure = sample.memoryPressure = 40 + 3 * i;
        base.monitor.applySample(sample);
    }
    const ActionRecord killed =
        ActionRecord::make(ActionRecord::ActionType::processKilled, QStringLiteral("firefox"), QStringLiteral("SIGTERM"), base.clock.now(), false);
    base.monitor.logAction(killed);
    base.monitor.logAction(ActionRecord::make(ActionRecord::ActionType::memoryFreed, QStringLiteral("Caches"),
                                              QStringLiteral("Freed 1.2 GB"), base.clock.now(), true));
    AIInsight insight;
    insight.title = QStringLiteral("Memory pressure rising");
    insight.detail = QStringLiteral("Memory use has grown for ten minutes; closing idle tabs frees it.");
    insight.severity = AIInsight::Severity::warning;
    insight.timestamp = base.clock.now();
    base.ai.setInsights({insight});
    // Maintenance rows over their system tools, stand-ins first on PATH that do nothing: each row
    // offers its button, as on a machine that has the tools. Nothing is pressed.
    QTemporaryDir stubs;
    ASSERT_TRUE(stubs.isValid());
    for (const char* name : {"pkexec", "systemctl", "killall", "update-desktop-database", "snapper", "journalctl", "localsearch"}) {
        QFile script(stubs.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\necho \"$(basename \"$0\")\" >> '" + QFile::encodeName(stubs.filePath(QStringLiteral("log"))) + "'\n");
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
    MaintenanceTools maintenance(monitorState, base.clock, wakeups, processControl, launcher, programs, tools);
    v.dashboardEnv.maintenanceTools = &maintenance;
    // Caches in the private home and a file in its Trash: the Disk tab lists what a scan finds.
    for (const QString& file : {QStringLiteral("/.npm/_cacache/index/a.bin"), QStringLiteral("/.cache/yarn/c.bin")})
        writeFixtureFile(Paths::home() + file, QByteArray(3 << 20, 'x'));
    writeFixtureFile(Paths::trashDir() + QStringLiteral("/files/old.bin"), QByteArray(2 << 20, 'x'));
    DiskCleaner cleaner;
    v.dashboardEnv.diskCleaner = &cleaner;

    DetailedView dashboard(v.dashboardEnv);
    dashboard.resize(DetailedView::defaultWindowSize.width(), 1200);
    dashboard.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dashboard));
    // Chosen while the window shows, as a user does.
    base.themes.setCurrent(palette());

    // Words only a painted part shows: a walk that does not read them skipped that part.
    // The sidebar shows with every tab: its rows are read with the Overview.
    const QMap<DashboardTab, QStringList> painted{
        {DashboardTab::overview,
         {QStringLiteral("Balanced"), StatusCardsModel::chartAxisLabel(100, QStringLiteral("%")), QStringLiteral("PROFILE"),
          QStringLiteral("Quit"), SidebarModel::statusFooter(true, QString(), 2).actionsText, QStringLiteral("History")}},
        {DashboardTab::history, {ActionHistoryModel::row(killed, QLocale::system(), base.settings.use24HourTime()).dateText, QStringLiteral("AUTO")}},
        {DashboardTab::aiInsights,
         {insight.detail, AIInsightsModel::decisionEngineStats(AIInsightsModel::counts(base.ai)).first().text}},
        {DashboardTab::processes, {QStringLiteral("4242"), QStringLiteral("PID")}},
        {DashboardTab::battery, {BatteryTabModel::noBatteryHint}},
        {DashboardTab::network, {NetworkTabModel::collecting, QStringLiteral("ESTABLISHED")}},
        {DashboardTab::tavrilon, {ChatPresentation::placeholder}},
        {DashboardTab::maintenance, {QStringLiteral("Reset"), QStringLiteral("Flush")}},
        {DashboardTab::disk,
         {DiskCleanerModel::scanNow, DiskCleanerModel::promptText, DiskCleanerModel::rescan, QStringLiteral("Select All"),
          DiskCleanerModel::trashNote, DiskCleanerModel::cleanButtonText(0, base.settings), QStringLiteral("Deselect All")}},
    };
    Walk walk;
    QStringList unread;
    for (DashboardTab tab : DashboardTabs::all) {
        dashboard.selectTab(tab);
        if (tab == DashboardTab::maintenance) {
            // Showing lists the snapshots: its buttons are read once that ran and they are
            // offered again.
            const auto ran = [&](const QByteArray& tool) {
                QFile log(stubs.filePath(QStringLiteral("log")));
                return log.open(QIODevice::ReadOnly) && log.readAll().split('\n').contains(tool);
            };
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    const QList<MaintenanceActionButton*> buttons = dashboard.tabView()->findChildren<MaintenanceActionButton*>();
                    return ran("snapper") && !maintenance.isWorking() && !buttons.isEmpty() &&
                           std::all_of(buttons.begin(), buttons.end(), [](const QWidget* b) { return b->isEnabled(); });
                },
                15000));
        }
        const QString section = palette().id + QStringLiteral(" \u203A ") + DashboardTabs::rawValue(tab);
        QList<Reading> readings = readDrawnTexts(&dashboard, section);
        if (tab == DashboardTab::disk) {
            // Past its prompt: the list a scan finds, with nothing chosen and then everything.
            auto* disk = qobject_cast<DiskCleanerView*>(dashboard.tabView());
            ASSERT_NE(disk, nullptr);
            disk->scanButton()->click();
            ASSERT_TRUE(QTest::qWaitFor([&] { return disk->content() == DiskCleanerModel::Content::results; }, 15000));
            readings << readDrawnTexts(&dashboard, section + QStringLiteral(" (listed)"));
            disk->selectionButton()->click();
            ASSERT_FALSE(disk->cleanButton()->text() == DiskCleanerModel::cleanButtonText(0, base.settings));
            readings << readDrawnTexts(&dashboard, section + QStringLiteral(" (chosen)"));
        }
        walk.add(section, readings);
        unread << quietUnread(readings, dashboard.tabView(), section);
        for (const QString& word : painted.value(tab)) {
            const bool read = std::any_of(readings.begin(), readings.end(), [&](const Reading& r) {
                return r.where.contains(QStringLiteral("\u201C") + word.left(40) + QStringLiteral("\u201D"));
            });
            if (!read) unread << section + QStringLiteral(": \u201C") + word + QStringLiteral("\u201D");
        }
    }
    EXPECT_TRUE(walk.silent().isEmpty()) << "measured nothing in:\n" << walk.silent().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(unread.isEmpty()) << "not read:\n" << unread.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(base.themes.current().id, palette().id) << "measured in another palette";
    EXPECT_TRUE(walk.failures.isEmpty()) << walk.failures.size() << " unreadable:\n" << walk.failures.join(QLatin1Char('\n')).toStdString();
}

namespace {

// A machine at work: figures in every band, a named process, a warm processor.
Sample busySample()
{
    Sample sample;
    sample.snapshot.cpuUsage = 67;
    sample.snapshot.memoryUsed = 11.2;
    sample.snapshot.memoryTotal = 16;
    sample.snapshot.memoryPressure = 88;
    sample.snapshot.diskTotal = 512ULL << 30;
    sample.snapshot.diskUsed = 430ULL << 30;
    sample.snapshot.cpuTempC = 71;
    sample.snapshot.thermalState = ThermalLevel::fair;
    for (int i = 0; i < 6; ++i) {
        ProcessInfoItem p;
        p.pid = 4242 + i;
        p.name = QStringLiteral("worker-%1").arg(i);
        p.cpuUsage = 90 - 15 * i;
        p.memoryMB = 2400 - 300 * i;
        sample.snapshot.topProcesses << p;
    }
    sample.health.score = 62;
    return sample;
}

// What a desktop may show behind a see-through window: a white page or a black one.
const QList<std::pair<QColor, QString>> desktops = {{Qt::white, QStringLiteral("over white")},
                                                    {Qt::black, QStringLiteral("over black")}};

#define EXPECT_ALL_READ(readings, failures)                                                              \
    do {                                                                                                 \
        EXPECT_FALSE((readings).isEmpty());                                                              \
        EXPECT_TRUE((failures).isEmpty()) << (failures).size() << " unreadable:\n"                       \
                                          << (failures).join(QLatin1Char('\n')).toStdString();           \
    } while (false)

}  // namespace

// The popover's readout and its controls, as the tray shows them.
TEST_P(PaletteWalker, ThePopoverReads)
{
    dashboard_rig::Rig rig;
    rig.monitor.applySample(busySample());
    MenuReadoutRig popover{rig};
    MenuReadoutView& readout = popover.view;
    readout.resize(MenuReadoutView::width, readout.sizeHint().height());
    readout.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&readout));
    rig.themes.setCurrent(palette());

    const QList<Reading> readings = readDrawnTexts(&readout, palette().id + QStringLiteral(" \u203A popover"));
    const QStringList failures = unreadable(readings);
    EXPECT_ALL_READ(readings, failures);
    EXPECT_EQ(rig.themes.current().id, palette().id) << "measured in another palette";
}

// The status menu with every kind of line it holds, as it opens.
TEST_P(PaletteWalker, TheStatusMenuReads)
{
    dashboard_rig::Rig rig;
    rig.themes.setCurrent(palette());
    StatusMenuState s;
    s.now = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    s.snoozeGuardEnabled = true;
    s.snoozeRunning = true;
    s.cameraRunning = true;
    s.accessibilityDenied = true;
    for (int i = 0; i < 6; ++i) s.aiProcesses << StatusMenuState::AIProcess{100 + i, QStringLiteral("model-%1").arg(i)};
    s.lastSuspiciousEvent = QStringLiteral("model-2 read ~/.ssh/id_ed25519");
    s.totalSnapshots = 12;
    s.lastSweepAt = s.now.addSecs(-300);
    s.lastTrigger = QStringLiteral("idle");
    s.lastRanked = {{QUrl::fromLocalFile(QStringLiteral("/home/u/report.md")), 0.91}};
    s.workGuardNotice = QStringLiteral("Snapshots paused: the disk is nearly full");
    QMenu menu;
    fillStatusMenu(menu, statusMenuLayout(s), [](StatusMenuRow::Action) {});
    menu.popup(QPoint(20, 20));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));

    const QList<Reading> readings = readDrawnTexts(&menu, palette().id + QStringLiteral(" \u203A status menu"));
    const QStringList failures = unreadable(readings);
    EXPECT_ALL_READ(readings, failures);
    EXPECT_EQ(rig.themes.current().id, palette().id) << "measured in another palette";
}

// The desktop HUD over a light and a dark desktop.
TEST_P(PaletteWalker, TheHUDReads)
{
    HUDRig h;
    h.rig.monitor.applySample(busySample());
    // In the see-through panel that shows it on the desktop.
    DesktopHUDPanel panel;
    h.showInPanel(panel);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    h.rig.themes.setCurrent(palette());
    // Past the half second in which the empty outcome card rises in.
    QTest::qWait(700);

    QList<Reading> readings;
    for (const auto& [backdrop, name] : desktops)
        readings << readDrawnTexts(&panel, palette().id + QStringLiteral(" \u203A HUD ") + name, backdrop);
    const QStringList failures = unreadable(readings);
    EXPECT_ALL_READ(readings, failures);
    EXPECT_EQ(h.rig.themes.current().id, palette().id) << "measured in another palette";
}

// The recovery window empty, then listing files and a selected file's revisions.
TEST_P(PaletteWalker, TheRecoveryWindowReads)
{
    dashboard_rig::Rig rig;
    rig.themes.setCurrent(palette());
    ManualClock clock{QDateTime::currentDateTimeUtc()};
    WorkSnapshotter store{clock, WorkSnapshotter::defaultRoot(), roomyDisk()};
    WorkRecovery recovery{store.snapshotsRoot(), clock};
    RecoveryView view(RecoveryView::Deps{.recovery = recovery, .clock = clock, .themes = rig.themes, .settings = rig.settings, .revealFile = {}});
    view.resize(900, 600);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const auto settleView = [&] {
        for (int i = 0; i < 2000 && view.isBusy(); ++i) QTest::qWait(5);
        ASSERT_FALSE(view.isBusy());
    };
    settleView();
    QList<Reading> readings = readDrawnTexts(&view, palette().id + QStringLiteral(" \u203A recovery (empty)"));

    const QString docs = Paths::home() + QStringLiteral("/Documents/walker-") + palette().id;
    for (const QString& name : {QStringLiteral("notes.txt"), QStringLiteral("plan.md")}) {
        const QString file = docs + QLatin1Char('/') + name;
        for (int revision = 0; revision < 2; ++revision) {
            clock.advance(std::chrono::seconds(31));
            QDir().mkpath(docs);
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(QByteArray("revision ") + QByteArray::number(revision));
            f.close();
            ASSERT_TRUE(store.snapshotFile(file, 3, 1 << 30, 30));
        }
    }
    view.reload();
    settleView();
    ASSERT_FALSE(view.revisions().isEmpty());
    readings << readDrawnTexts(&view, palette().id + QStringLiteral(" \u203A recovery (listing)"));
    const QStringList failures = unreadable(readings);
    EXPECT_ALL_READ(readings, failures);
    EXPECT_EQ(rig.themes.current().id, palette().id) << "measured in another palette";
}

INSTANTIATE_FOR_EVERY_PALETTE(PaletteWalker);

// The walker itself: a label turned white on a light palette is found.
TEST(PaletteWalkerCheck, AWhiteLabelOnALightPaletteIsFound)
{
    Views v;
    v.rig.base.themes.setCurrent(PaletteTheme::daylight());
    SettingsView window(v.settingsEnv);
    window.resize(900, 1400);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.selectSection(SettingsSection::permissions);
    ASSERT_TRUE(unreadable(readDrawnTexts(&window, QStringLiteral("before"))).isEmpty());
    QLabel* title = nullptr;
    for (QLabel* l : window.page()->findChildren<QLabel*>())
        if (l->text() == QStringLiteral("Permissions") && l->isVisible()) title = l;
    ASSERT_NE(title, nullptr);
    QPalette pal = title->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    title->setPalette(pal);
    const QStringList found = unreadable(readDrawnTexts(&window, QStringLiteral("after")));
    ASSERT_EQ(found.size(), 1) << found.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(found[0].contains(QStringLiteral("\u201CPermissions\u201D"))) << found[0].toStdString();
}

// The walker's reading of painted text: a word painted white on a light ground is found, one in
// black is not, and a word the painter's clip cuts away is not measured at all.
TEST(PaletteWalkerCheck, AWhitePaintedWordIsFound)
{
    struct Painted : QWidget {
        void paintEvent(QPaintEvent*) override
        {
            QPainter p(this);
            p.fillRect(rect(), QColor(0xf4, 0xf4, 0xf0));
            p.setFont(QFont(font().family(), 11));
            p.setPen(Qt::black);
            p.drawText(QPointF(10, 20), QStringLiteral("readable"));
            p.setPen(Qt::white);
            p.drawText(QPointF(10, 45), QStringLiteral("vanished"));
            p.setClipRect(QRect(0, 60, width(), 20));
            p.drawText(QPointF(10, 110), QStringLiteral("clipped"));
        }
    } w;
    w.resize(160, 130);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const QList<Reading> readings = readDrawnTexts(&w, QStringLiteral("painted"));
    QStringList words;
    for (const Reading& r : readings) words << r.where;
    ASSERT_EQ(readings.size(), 2) << words.join(QLatin1Char('\n')).toStdString();
    const QStringList found = unreadable(readings);
    ASSERT_EQ(found.size(), 1) << found.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(found[0].contains(QStringLiteral("\u201Cvanished\u201D"))) << found[0].toStdString();
}

// The Snooze Guard alert at each level and the blackout, over a light and a dark desktop. It
// keeps its own colours whatever the palette.
TEST(PaletteWalkerAlert, EveryLevelReads)
{
    const int bound = MainLoopWatchdog::instance().boundMs();
    MainLoopWatchdog::instance().setBoundMs(std::max(bound, 2000));
    const auto restore = qScopeGuard([bound] { MainLoopWatchdog::instance().setBoundMs(bound); });
    ScriptedCoach coach;
    AlertRig t(coach);
    QList<Reading> readings;
    for (int level = 0; level <= 5; ++level) {
        t.window->show(QStringLiteral("Drowsiness detected \u2014 Eyes closed"), level);
        QWidget* surface = t.window->window();
        ASSERT_TRUE(surface && surface->isVisible());
        for (const auto& [backdrop, name] : desktops)
            readings << readDrawnTexts(surface, QStringLiteral("alert level %1 ").arg(level) + name, backdrop);
    }
    const QStringList failures = unreadable(readings);
    EXPECT_ALL_READ(readings, failures);
}
