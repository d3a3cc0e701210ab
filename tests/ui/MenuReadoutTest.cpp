// The popover readout: its figures, and its controls acting on the shared managers.
#include "DashboardRig.h"
#include "HUDRig.h"

#include "actions/OutcomeHarness.h"
#include "support/FixtureTree.h"
#include "support/DrawnText.h"
#include "support/MenuReadoutRig.h"
#include "actions/DiskCleaner.h"
#include "ui/dashboard/DetailedView.h"
#include "ui/dashboard/DiskCleanerModel.h"
#include "ui/dashboard/DiskCleanerView.h"
#include "ui/dashboard/OverviewTab.h"
#include "ui/dashboard/StatusCards.h"
#include "ui/dashboard/TextView.h"
#include "ui/dashboard/OverviewModel.h"
#include "ui/dashboard/StatusCardsModel.h"
#include "ui/shell/HUDReadout.h"
#include "ui/settings/SettingsSection.h"
#include "ui/shell/MenuReadout.h"
#include "ui/theme/TavrilonHeroButton.h"
#include "ui/theme/TavrilonModePicker.h"
#include "ui/theme/TavrilonSwitchRow.h"
#include "ui/theme/TavrilonToggle.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>

using namespace dashboard_rig;
using namespace MenuReadout;
using namespace std::chrono_literals;

TEST(MenuReadout, Figures)
{
    const PaletteTheme& t = PaletteTheme::ember();
    for (auto [value, color] : std::initializer_list<std::pair<double, QColor>>{
             {0, t.success}, {59.9, t.success}, {60, t.warning}, {84.9, t.warning}, {85, t.danger}, {200, t.danger},
             {std::nan(""), t.danger}})
        EXPECT_EQ(loadColor(value, t), color) << value;

    EXPECT_EQ(cpuListCount(QStringLiteral("0-11\n")), 12);
    EXPECT_EQ(cpuListCount(QStringLiteral("0-3,8,10-11")), 7);
    EXPECT_EQ(cpuListCount(QStringLiteral("3-1")), 0);
    EXPECT_EQ(cpuListCount(QStringLiteral("x")), 0);
    EXPECT_EQ(coreText({8, 4, 20}), QStringLiteral("8P + 4E"));
    EXPECT_EQ(coreText({8, 0, 16}), QStringLiteral("16 cores"));
    EXPECT_EQ(coreText({0, 0, 1}), QStringLiteral("1 cores"));

    PerformanceSnapshot s;
    s.diskTotal = 100ULL << 30;
    s.diskUsed = 75ULL << 30;
    EXPECT_DOUBLE_EQ(diskFigures(s).freeGiB, 25);
    EXPECT_DOUBLE_EQ(diskFigures(s).usedPercent, 75);
    s.diskTotal = 0;
    s.diskUsed = 0;
    EXPECT_EQ(diskFigures(s).usedPercent, 0);
    s.diskTotal = 1;
    s.diskUsed = 5;  // never produced; must not wrap around
    EXPECT_EQ(diskFigures(s).freeGiB, 0);
    EXPECT_EQ(diskColor(19.9, t), t.danger);
    EXPECT_EQ(diskColor(20, t), t.warning);
    EXPECT_EQ(diskColor(50, t), t.success);
    EXPECT_EQ(barFraction(1.5), 1);
    EXPECT_EQ(barFraction(0), 0.01);
    EXPECT_EQ(barFraction(0.4), 0.4);

    EXPECT_EQ(connectionLine(0), QStringLiteral("0 active connections"));
    EXPECT_EQ(connectionLine(1), QStringLiteral("1 active connection"));
    EXPECT_EQ(connectionLine(2), QStringLiteral("2 active connections"));

    QList<ProcessInfoItem> seven;
    for (int i = 0; i < 7; ++i) {
        ProcessInfoItem p;
        p.pid = i;
        p.cpuUsage = (i * 37) % 11;
        seven << p;
    }
    const QList<ProcessInfoItem> top = topRows(seven);
    ASSERT_EQ(top.size(), 5);
    for (int i = 1; i < 5; ++i) EXPECT_GE(top[i - 1].cpuUsage, top[i].cpuUsage);
    EXPECT_EQ(top[0].cpuUsage, 9);
}

TEST(MenuReadout, HybridCoreCountsFromSysfs)
{
    QTemporaryDir root;
    QDir(root.path()).mkpath(QStringLiteral("devices/cpu_core"));
    QDir(root.path()).mkpath(QStringLiteral("devices/cpu_atom"));
    auto write = [&](const char* path, const char* text) {
        QFile f(root.filePath(QString::fromLatin1(path)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    write("devices/cpu_core/cpus", "0-11\n");
    write("devices/cpu_atom/cpus", "12-19\n");
    const CoreCounts hybrid = readCoreCounts(root.path());
    EXPECT_EQ(coreText(hybrid), QStringLiteral("12P + 8E"));
    const CoreCounts plain = readCoreCounts(root.filePath(QStringLiteral("none")));
    EXPECT_EQ(plain.performance, 0);
    EXPECT_GE(plain.logical, 1);
    EXPECT_EQ(coreText(plain), QString::number(plain.logical) + QStringLiteral(" cores"));
}

namespace {

struct ReadoutRig {
    Rig rig;
    MenuReadoutRig readout{rig};
    MenuReadoutView& view = readout.view;
    QStringList& calls = readout.parts.calls;
};

}  // namespace

// The header's second line tells the machine's state (health word and performance mode) and
// follows it; it is not the palette's name, which says nothing about the machine.
TEST(MenuReadoutView, TheHeaderTellsTheMachinesStateNotThePalette)
{
    ReadoutRig r;
    const struct {
        int64_t score;
        PerformanceMode mode;
        const char* palette;
        const char* line;
    } cases[] = {
        {91, PerformanceMode::balanced, "ember", "Veltranmoor Excellent \u00B7 Balanced profile"},
        {60, PerformanceMode::developer, "daylight", "Veltranmoor Fair \u00B7 Developer profile"},
        {12, PerformanceMode::batterySaver, "hud", "Veltranmoor Critical \u00B7 Battery Saver profile"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        r.rig.themes.choose(QString::fromLatin1(c.palette));
        r.rig.profiles.switchProfile(c.mode);
        r.rig.publishSample(10, 20, c.score);
        settle();
        const QString header = r.view.readoutText().split(QLatin1Char('\n')).first();
        EXPECT_EQ(header, QString::fromUtf8(c.line));
        EXPECT_FALSE(header.contains(r.rig.themes.current().name));
    }
}

TEST(MenuReadoutView, ProcessesAndIdleLine)
{
    ReadoutRig r;
    EXPECT_TRUE(r.view.readoutText().contains(QStringLiteral("Idle \u2014 nothing notable.")));
    const int idleHeight = r.view.sizeHint().height();
    PerformanceSnapshot s;
    for (int i = 0; i < 7; ++i) {
        ProcessInfoItem p;
        p.pid = i;
        p.name = QStringLiteral("proc%1").arg(i);
        p.cpuUsage = i;
        s.topProcesses << p;
    }
    r.rig.monitor.setCurrentSnapshot(s);
    settle();
    const QStringList lines = r.view.readoutText().split(QLatin1Char('\n'));
    EXPECT_FALSE(lines.contains(QStringLiteral("Idle \u2014 nothing notable.")));
    EXPECT_EQ(lines.filter(QStringLiteral("proc")), (QStringList{"proc6", "proc5", "proc4", "proc3", "proc2"}));
    EXPECT_GT(r.view.sizeHint().height(), idleHeight) << "five rows take more room than the idle line";
}

TEST(MenuReadoutView, ControlsActThroughTheManagers)
{
    ReadoutRig r;
    r.view.show();
    settle();

    // The mode picker asks the profile manager; the heading follows what it publishes.
    QSignalSpy switched(&r.rig.profiles, &PerformanceProfileManager::activeProfileChanged);
    Q_EMIT r.view.modePicker()->selectionChanged(PerformanceMode::gaming);
    EXPECT_EQ(switched.count(), 1);
    EXPECT_EQ(r.rig.profiles.activeProfile(), PerformanceMode::gaming);
    EXPECT_EQ(r.view.modePicker()->selection(), PerformanceMode::gaming);

    // The three switches write their settings.
    ASSERT_EQ(r.view.switchRows().size(), 3);
    const bool autoPilot = r.rig.settings.autoPilotEnabled();
    r.view.switchRows()[0]->toggle()->click();
    EXPECT_EQ(r.rig.settings.autoPilotEnabled(), !autoPilot);
    r.view.switchRows()[1]->toggle()->click();
    EXPECT_TRUE(r.rig.profiles.autoSwitchEnabled());
    const bool watcher = r.rig.settings.tavrilonWatcherEnabled();
    r.view.switchRows()[2]->toggle()->click();
    EXPECT_EQ(r.rig.settings.tavrilonWatcherEnabled(), !watcher);
    r.rig.settings.setTavrilonWatcherEnabled(watcher);
    settle();
    EXPECT_EQ(r.view.switchRows()[2]->isOn(), watcher) << "a change elsewhere shows";
    // The third switch is the watchers' switch, and says so: Work Guard, which it does not stop,
    // is not its name, nor snapshots its work.
    EXPECT_EQ(r.view.switchRows()[2]->title(), SettingsSections::rawValue(SettingsSection::tavrilonWatcher));
    const QString said = r.view.switchRows()[2]->title() + QLatin1Char(' ') + r.view.switchRows()[2]->detail().value_or(QString());
    EXPECT_FALSE(said.contains(QStringLiteral("Work Guard")) || said.contains(QStringLiteral("napshot"))) << said.toStdString();

    QTest::mouseClick(static_cast<QWidget*>(r.view.dashboardButton()), Qt::LeftButton);
    QTest::mouseClick(static_cast<QWidget*>(r.view.settingsButton()), Qt::LeftButton);
    EXPECT_EQ(r.calls, (QStringList{"dashboard", "settings"}));
}

// Every button of the popover is pressed by the keyboard alone: Space, Return and the keypad's
// Enter each press it once; a held key does not press it again, and Ctrl+Return is no press.
TEST(MenuReadoutView, EveryButtonIsPressedByReturnEnterAndSpace)
{
    ReadoutRig r;
    const struct {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool autoRepeat;
        bool presses;
    } keys[] = {
        {"Space", Qt::Key_Space, Qt::NoModifier, false, true},
        {"Return", Qt::Key_Return, Qt::NoModifier, false, true},
        {"the keypad's Enter", Qt::Key_Enter, Qt::KeypadModifier, false, true},
        {"Return held down", Qt::Key_Return, Qt::NoModifier, true, false},
        {"Ctrl+Return", Qt::Key_Return, Qt::ControlModifier, false, false},
    };
    const bool watcher = r.rig.settings.tavrilonWatcherEnabled();
    for (const auto& k : keys) {
        SCOPED_TRACE(k.what);
        const auto press = [&](QWidget* button) {
            QKeyEvent down(QEvent::KeyPress, k.key, k.modifiers, QString(), k.autoRepeat);
            QApplication::sendEvent(button, &down);
            QKeyEvent up(QEvent::KeyRelease, k.key, k.modifiers, QString(), k.autoRepeat);
            QApplication::sendEvent(button, &up);
            settle();
        };
        r.calls.clear();
        press(static_cast<QWidget*>(r.view.dashboardButton()));
        press(static_cast<QWidget*>(r.view.settingsButton()));
        EXPECT_EQ(r.calls, (k.presses ? QStringList{"dashboard", "settings"} : QStringList{}));
        r.rig.settings.setTavrilonWatcherEnabled(watcher);
        settle();
        press(r.view.switchRows()[2]->toggle());
        EXPECT_EQ(r.rig.settings.tavrilonWatcherEnabled(), k.presses ? !watcher : watcher);
    }
    r.rig.settings.setTavrilonWatcherEnabled(watcher);
    // The optimize button, by Return: it starts the work as a click does.
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(r.view.optimizeButton(), &down);
    EXPECT_TRUE(r.view.optimizeButton()->isBusy());
    r.rig.scheduler.advance(50ms);
    settle();
}

TEST(MenuReadoutView, OptimizeNowShowsBusyThenTheJoinedOutcome)
{
    ReadoutRig r;
    EXPECT_EQ(r.view.resultLine()->text(), QStringLiteral("Reversible \u2014 never deletes your files."));
    r.view.optimizeButton()->click();
    EXPECT_EQ(r.view.optimizeButton()->title(), QStringLiteral("Optimizing\u2026"));
    EXPECT_EQ(r.view.optimizeButton()->subtitle(), QStringLiteral("Working"));
    EXPECT_TRUE(r.view.optimizeButton()->isBusy());
    EXPECT_EQ(r.view.resultLine()->text(), QStringLiteral("Reversible \u2014 never deletes your files."));
    // Unmeasured: done 0.05 s after the press, with no settle delay.
    r.rig.scheduler.advance(50ms);
    settle();
    EXPECT_EQ(r.calls, (QStringList{"clean", "relief"}));
    EXPECT_FALSE(r.view.optimizeButton()->isBusy());
    EXPECT_EQ(r.view.optimizeButton()->title(), QStringLiteral("Optimize Now"));
    EXPECT_EQ(r.view.resultLine()->text(),
              QStringLiteral("Nothing safe to clean right now. \u00B7 Requested memory relief \u2014 inactive pages compressed."));
    ASSERT_EQ(r.rig.gate.ledger().size(), 2);
    for (const GateLedgerEntry& e : r.rig.gate.ledger()) EXPECT_FALSE(e.metricLabel) << e.title.toStdString();
    // What it did is in History beside the automatic actions; the cleanup found nothing, so
    // only the relief is there.
    ASSERT_EQ(r.rig.monitor.actionHistory().size(), 1);
    EXPECT_EQ(r.rig.monitor.actionHistory().first().action, ActionType::memoryFreed);
    EXPECT_FALSE(r.rig.monitor.actionHistory().first().wasAutomatic);
}

namespace {

// The four windows that show the free space, over one set of managers, each read where it shows
// the figure: the Overview's disk card, the Disk tab's line, the HUD's DISK tile as drawn, and
// the popover's Disk card. The Disk tab reads the home folder's file system, here a disk of the
// test's choosing.
struct FreeSpaceWindows {
    HUDRig hud;
    DetailedView dashboard{hud.rig.env()};
    DiskCleaner cleaner;
    DiskCleanerView diskTab{cleaner, hud.rig.monitor, nullptr, hud.rig.themes, hud.rig.settings};
    MenuReadoutRig popover{hud.rig};
    uint64_t homeFree = 0;

    FreeSpaceWindows()
    {
        cleaner.setFreeSpaceSource([this] { return homeFree; });
        dashboard.resize(DetailedView::defaultWindowSize);
        dashboard.show();
        diskTab.resize(800, 600);
        diskTab.show();
        hud.show();
        (void)QTest::qWaitForWindowExposed(&dashboard);
        (void)QTest::qWaitForWindowExposed(&diskTab);
    }

    struct Texts {
        QString overview, diskTab, hud, popover;
    };

    // Both disks `freeBytes` free, and what each window then shows.
    Texts show(uint64_t freeBytes)
    {
        homeFree = freeBytes;
        PerformanceSnapshot s = hud.rig.monitor.currentSnapshot();
        s.diskUsed = uint64_t(1) << 40;
        s.diskTotal = s.diskUsed + freeBytes;
        hud.rig.monitor.setCurrentSnapshot(s);
        settle();
        Texts t;
        OverviewTab* overview = dashboard.findChild<OverviewTab*>();
        if (overview) t.overview = overview->diskCard()->freeLine()->text();
        t.diskTab = diskTab.freeText()->text();
        // The tile's figure is drawn just before its label.
        const QList<DrawnText> drawn = DrawnTextRecorder::of(hud.view.get());
        for (qsizetype i = 1; i < drawn.size(); ++i)
            if (drawn[i].text == QStringLiteral("DISK")) t.hud = drawn[i - 1].text;
        for (const QString& line : popover.view.readoutText().split(QLatin1Char('\n')))
            if (line.startsWith(QStringLiteral("Disk "))) t.popover = line;
        return t;
    }
};

}  // namespace

// Every window that shows the free space writes it from the byte count in the unit the Storage
// setting names: GB of 10^9 bytes (as df -H counts), GiB of 2^30 (as df -h), each with its own
// label, through peta.
TEST(FreeDiskSpace, EveryViewShowsTheSameFigureInTheChosenUnit)
{
    FreeSpaceWindows w;
    const uint64_t GiB = uint64_t(1) << 30;
    const struct {
        uint64_t free;
        bool binary;
        const char* size;
    } cases[] = {
        {0, false, "0 B"},
        {0, true, "0 B"},
        {999'999, false, "1.0 MB"},
        {999'999, true, "977 KiB"},
        {1'000'000'000, false, "1.0 GB"},
        {1'000'000'000, true, "954 MiB"},
        {GiB, false, "1.1 GB"},
        {GiB, true, "1.0 GiB"},
        {uint64_t(73.28 * double(GiB)), false, "79 GB"},  // what df -H calls 79G
        {uint64_t(73.28 * double(GiB)), true, "73 GiB"},  // what df -h calls 74G (it rounds up)
        {uint64_t(1) << 50, false, "1.1 PB"},
        {uint64_t(1) << 50, true, "1.0 PiB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.size) + (c.binary ? ", Storage GiB" : ", Storage GB"));
        w.hud.rig.settings.setStorageUnitBinary(c.binary);
        const FreeSpaceWindows::Texts t = w.show(c.free);
        const QString size = QString::fromUtf8(c.size);
        EXPECT_EQ(t.overview, size + QStringLiteral(" free")) << "the Overview";
        EXPECT_EQ(t.diskTab, size + QStringLiteral(" free on disk")) << "the Disk tab";
        EXPECT_EQ(t.hud, size) << "the HUD";
        EXPECT_TRUE(t.popover.startsWith(QStringLiteral("Disk ") + size + QStringLiteral(" free "))) << "the popover: " << t.popover.toStdString();
    }
}

// One rounding rule for a percentage wherever it shows: the Overview's, to the nearest whole
// number (an exact half to the even one), never truncated.
TEST(FreeDiskSpace, PercentagesRoundTheSameInEveryView)
{
    ReadoutRig r;
    const struct {
        double percent;
        const char* text;
    } cases[] = {{99.4, "99%"}, {99.5, "100%"}, {99.95, "100%"}, {0.4, "0%"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.percent);
        PerformanceSnapshot s = r.rig.monitor.currentSnapshot();
        s.cpuUsage = c.percent;
        s.memoryTotal = 100;
        s.memoryUsed = c.percent;
        s.memoryPressure = c.percent;
        s.diskTotal = 1'000'000'000'000;
        s.diskUsed = uint64_t(double(s.diskTotal) * c.percent / 100);
        r.rig.monitor.setCurrentSnapshot(s);
        settle();
        const QString text = QString::fromUtf8(c.text);
        // The Overview: its CPU chart's figure and its disk card.
        EXPECT_EQ(OverviewModel::cpuChart({}, s, r.rig.themes.current()).valueText, text);
        EXPECT_EQ(StatusCardsModel::disk(s, r.rig.settings).percentText, text);
        // The HUD: CPU and memory as drawn.
        const HUDReadout::Values hud = HUDReadout::compute(s, r.rig.monitor.currentHealth(), {}, true, {}, r.rig.settings);
        EXPECT_EQ(QString::number(hud.cpuPercent) + QLatin1Char('%'), text);
        EXPECT_EQ(QString::number(hud.memoryPercent) + QLatin1Char('%'), text);
        // The popover: the CPU, memory and disk cards.
        const QStringList lines = r.view.readoutText().split(QLatin1Char('\n'));
        for (const char* card : {"CPU ", "Memory ", "Disk "}) {
            const auto line = std::find_if(lines.begin(), lines.end(), [card](const QString& l) { return l.startsWith(QLatin1String(card)); });
            ASSERT_NE(line, lines.end()) << card;
            EXPECT_TRUE(line->endsWith(QLatin1Char(' ') + text)) << line->toStdString();
        }
    }
}
