// The status item on the offscreen platform (no tray there): install, redraws, clicks, the
// menu rebuilt at opening from the guards' state, and the menu's actions.
#include "DashboardRig.h"
#include "guards/ShieldRig.h"

#include "core/Log.h"
#include "guards/AIShieldStatus.h"
#include "guards/SnoozeGuardService.h"
#include "guards/SnoozeGuardStatus.h"
#include "guards/WorkGuardStatus.h"
#include "ui/accessibility/Accessibility.h"
#include "ui/QuitShortcut.h"
#include "ui/dashboard/DashboardWindowController.h"
#include "ui/dashboard/DetailedView.h"
#include "ui/dashboard/Sidebar.h"
#include "ui/shell/DesktopHUDController.h"
#include "ui/shell/StatusItemController.h"
#include "actions/OutcomeHarness.h"
#include "ui/shell/MenuReadoutView.h"
#include "ui/shell/QuickOptimizer.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QTest>

using namespace dashboard_rig;

namespace {

struct Guards final : SnoozeGuardService, SnoozeGuardStatus, AIShieldStatus, WorkGuardStatus, Lifecycle {
    QStringList journal;
    bool running = false;
    bool cameraDenied = false;
    bool noCamera = false;  // the camera watch found no camera to open
    QList<AIProcessInfo> ai;
    int64_t snapshots = 0;

    void start() override { journal << QStringLiteral("start"); }
    void stop() override { journal << QStringLiteral("stop"); }
    void stopDrowsinessDetector() override { journal << QStringLiteral("drowsiness.stop"); }
    void stopStuckKeyWatcher() override { journal << QStringLiteral("stuckKey.stop"); }
    void setIsRunning(bool r) override
    {
        running = r;
        journal << QStringLiteral("isRunning=%1").arg(r);
    }
    void dismissAlert() override { journal << QStringLiteral("dismiss"); }
    bool isRunning() const override { return running; }
    bool cameraPermissionDenied() const override { return cameraDenied; }
    bool accessibilityPermissionDenied() const override { return false; }
    bool cameraWatchRunning() const override { return running && !cameraDenied && !noCamera; }
    bool keyWatchRunning() const override { return running; }
    QString cameraFailure() const override { return noCamera ? QStringLiteral("No camera") : QString(); }
    void showAlert(const QString& reason, int level) override { journal << QStringLiteral("alert %1 %2").arg(level).arg(reason); }
    QList<AIProcessInfo> processes() const override { return ai; }
    std::optional<QString> lastSuspiciousEvent() const override { return std::nullopt; }
    QString logPath() const override { return QStringLiteral("/data/ai-shield.log"); }
    int64_t totalSnapshots() const override { return snapshots; }
    std::optional<QDateTime> lastSweepAt() const override { return std::nullopt; }
    std::optional<QString> lastTrigger() const override { return std::nullopt; }
    QList<RankedFile> lastRanked() const override { return {}; }
    QString snapshotsRoot() const override { return QStringLiteral("/data/Snapshots"); }
    void snapshotNow() override { journal << QStringLiteral("workGuard.snapshotNow"); }
};

// The snooze service and the work guard share one journal, so each is a view on it.
struct WorkGuardLifecycle final : Lifecycle {
    QStringList& journal;
    explicit WorkGuardLifecycle(QStringList& j) : journal(j) {}
    void start() override { journal << QStringLiteral("workGuard.start"); }
    void stop() override { journal << QStringLiteral("workGuard.stop"); }
};

struct ControllerRig {
    Rig rig;
    Guards guards;
    WorkGuardLifecycle workGuard{guards.journal};
    DesktopHUDController hud{DesktopHUDDeps{.defaults = rig.defaults}};
    QStringList calls;
    QStringList logged;
    AIShieldStatus* shieldOverride = nullptr;  // the guards' own answers unless a test brings a real watch
    StatusItemController controller{StatusItemDeps{
        .perf = rig.monitor,
        .battery = rig.battery,
        .settings = rig.settings,
        .defaults = rig.defaults,
        .themes = rig.themes,
        .profiles = rig.profiles,
        .snoozeControl = guards,
        .snooze = guards,
        .aiShield = shieldOverride ? *shieldOverride : static_cast<AIShieldStatus&>(guards),
        .workGuardState = guards,
        .workGuard = workGuard,
        .hud = hud,
        .clock = rig.clock,
        .makeReadout = [] { return new QLabel(QStringLiteral("readout")); },
        .openDashboard = [this] { calls << QStringLiteral("dashboard"); },
        .openSettings = [this] { calls << QStringLiteral("settings"); },
        .revealFile = [this](const QString& p) { calls << QStringLiteral("reveal ") + p; },
        .openFolder = [this](const QString& p) { calls << QStringLiteral("open ") + p; },
        .quit = [this] { calls << QStringLiteral("quit"); },
    }};

    explicit ControllerRig(AIShieldStatus* aiShield = nullptr) : shieldOverride(aiShield)
    {
        Log::setSink([this](const QString& l) { logged << l; });
        controller.install();
    }
    ~ControllerRig() { Log::setSink({}); }

    QAction* entry(const QString& title) const
    {
        for (QAction* a : controller.menu()->actions())
            if (a->text() == title) return a;
        return nullptr;
    }
    void choose(const QString& title)
    {
        Q_EMIT controller.menu()->aboutToShow();
        QAction* a = entry(title);
        ASSERT_NE(a, nullptr) << title.toStdString();
        a->trigger();
        settle();
    }
};

}  // namespace

TEST(StatusItemController, WithoutATrayItSaysSoOnceAndStillDraws)
{
    ControllerRig r;
    EXPECT_FALSE(r.controller.trayAvailable());
    EXPECT_EQ(r.logged.filter(QStringLiteral("No system tray")).size(), 1);
    r.controller.install();
    EXPECT_EQ(r.logged.filter(QStringLiteral("No system tray")).size(), 1);

    r.rig.publishSample(10, 20, 91);
    settle();
    EXPECT_EQ(r.controller.trayIcon()->toolTip(), QStringLiteral("Veltranmoor AI \u2014 91 \u25CB"));
    EXPECT_FALSE(r.controller.trayIcon()->icon().isNull());

    r.rig.settings.setSnoozeGuardEnabled(true);
    r.guards.running = true;
    r.rig.publishSample(10, 20, 42);
    settle();
    EXPECT_EQ(r.controller.trayIcon()->toolTip(), QStringLiteral("Veltranmoor AI \u2014 42 \u25CF"));
}

namespace {

// The box around every pixel the icon drew (alpha above zero), in device pixels.
QRect inkBox(const QImage& drawn)
{
    const QImage image = drawn.convertToFormat(QImage::Format_ARGB32);
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0) box |= QRect(x, y, 1, 1);
    return box;
}

}  // namespace

// A tray slot that is not square (44 x 26) and a screen at twice the scale: the mark is drawn
// square at the slot's height in the screen's pixels, centred, neither stretched nor shrunk into
// a box; a pixmap asked of the icon has the size asked for.
TEST(StatusItemController, TheTrayIconStaysSquareAtAnySlotShapeAndScale)
{
    ControllerRig r;
    r.controller.install();
    r.rig.publishSample(10, 20, 91);
    settle();
    const QIcon icon = r.controller.trayIcon()->icon();
    ASSERT_FALSE(icon.isNull());

    const struct {
        QSize slot;
        qreal scale;
    } cases[] = {{QSize(26, 26), 1.0}, {QSize(44, 26), 1.0}, {QSize(44, 26), 2.0}, {QSize(22, 30), 2.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.slot.width() << "x" << c.slot.height() << " @" << c.scale);
        const int side = int(std::min(c.slot.width(), c.slot.height()) * c.scale);
        // The same mark drawn alone in a square of the slot's height, as the reference.
        const QRect reference = inkBox(r.controller.trayIcon()->icon().pixmap(QSize(side, side)).toImage());
        ASSERT_FALSE(reference.isEmpty());

        QImage slot((QSizeF(c.slot) * c.scale).toSize(), QImage::Format_ARGB32_Premultiplied);
        slot.setDevicePixelRatio(c.scale);
        slot.fill(Qt::transparent);
        {
            QPainter p(&slot);
            icon.paint(&p, QRect(QPoint(0, 0), c.slot));
        }
        const QRect painted = inkBox(slot);
        EXPECT_EQ(painted.size(), reference.size()) << "stretched or boxed";
        const QPoint offset((slot.width() - side) / 2, (slot.height() - side) / 2);
        EXPECT_EQ(painted.topLeft(), reference.topLeft() + offset) << "not centred";

        const QPixmap asked = icon.pixmap(c.slot, c.scale);
        EXPECT_EQ(asked.deviceIndependentSize().toSize(), c.slot);
        EXPECT_EQ(inkBox(asked.toImage()).size(), reference.size());
    }
}

TEST(StatusItemController, ClicksTogglePopoverOrOpenTheMenu)
{
    ControllerRig r;
    ASSERT_NE(r.controller.popover(), nullptr);
    r.controller.handleClick(QSystemTrayIcon::Trigger, false);
    EXPECT_TRUE(r.controller.isPopoverShown());
    r.controller.handleClick(QSystemTrayIcon::Trigger, false);
    EXPECT_FALSE(r.controller.isPopoverShown());

    r.controller.handleClick(QSystemTrayIcon::Trigger, true);
    EXPECT_FALSE(r.controller.isPopoverShown());
    EXPECT_TRUE(r.controller.menu()->isVisible());
    r.controller.menu()->hide();
    EXPECT_EQ(r.logged.filter(QStringLiteral("[StatusItem] click eventType=trigger isRight=true")).size(), 1);
    EXPECT_EQ(r.logged.filter(QStringLiteral("[StatusItem] click eventType=trigger isRight=false")).size(), 2);
}

// Qt leaves popups out of the application's accessible children: a screen reader finds the
// popover among them while it is open, and not once it is closed.
TEST(StatusItemController, TheOpenPopoverIsInTheAccessibleTree)
{
    Accessibility::install();
    ControllerRig r;
    QAccessibleInterface* app = QAccessible::queryAccessibleInterface(qApp);
    ASSERT_NE(app, nullptr);
    QAccessibleInterface* popover = QAccessible::queryAccessibleInterface(r.controller.popover());
    const auto listed = [&] {
        for (int i = 0; i < app->childCount(); ++i)
            if (app->child(i) == popover) return app->indexOfChild(popover) == i;
        return false;
    };
    EXPECT_FALSE(listed());
    r.controller.openPopover();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(r.controller.popover()));
    EXPECT_TRUE(listed()) << "the open popover is not in the accessible tree";
    r.controller.popover()->hide();
    EXPECT_FALSE(listed());
}

TEST(StatusItemController, MenuIsRebuiltFromLiveStateAtEveryOpening)
{
    ControllerRig r;
    Q_EMIT r.controller.menu()->aboutToShow();
    EXPECT_NE(r.entry(QStringLiteral("AI Shield: 0 AI processes")), nullptr);
    r.guards.ai = {{42, QStringLiteral("agent")}};
    r.guards.snapshots = 1;
    EXPECT_EQ(r.entry(QStringLiteral("AI Shield: 1 AI process")), nullptr) << "not before it opens";
    Q_EMIT r.controller.menu()->aboutToShow();
    EXPECT_NE(r.entry(QStringLiteral("AI Shield: 1 AI process")), nullptr);
    EXPECT_NE(r.entry(QStringLiteral("  \u2022 agent (pid 42)")), nullptr);
    EXPECT_NE(r.entry(QStringLiteral("Work Guard: 1 snapshot")), nullptr);
}

// Samples arrive every second; the menu's rows are filled when it is about to show, not at
// each of them, and without a tray (no panel reads them) not before its first opening.
TEST(StatusItemController, TheMenuIsFilledOnlyWhenAboutToShow)
{
    ControllerRig r;
    ASSERT_FALSE(r.controller.trayAvailable());
    EXPECT_EQ(r.controller.menuBuilds(), 0) << "filled at install without a tray";
    EXPECT_TRUE(r.controller.menu()->actions().isEmpty());
    for (int score : {91, 42, 77}) {
        r.rig.publishSample(10, 20, score);
        settle();
    }
    EXPECT_EQ(r.controller.menuBuilds(), 0) << "filled by a sample";
    r.guards.snapshots = 3;
    Q_EMIT r.controller.menu()->aboutToShow();
    EXPECT_EQ(r.controller.menuBuilds(), 1);
    EXPECT_NE(r.entry(QStringLiteral("Work Guard: 3 snapshots")), nullptr);
    r.rig.publishSample(10, 20, 55);
    settle();
    EXPECT_EQ(r.controller.menuBuilds(), 1) << "filled by a sample";
}

TEST(StatusItemController, WithoutACameraNeitherTheMenuNorTheIconSaysArmed)
{
    ControllerRig r;
    r.controller.install();
    r.rig.settings.setSnoozeGuardEnabled(true);
    r.guards.running = true;
    r.guards.noCamera = true;
    r.rig.publishSample(10, 20, 42);
    settle();
    EXPECT_EQ(r.controller.trayIcon()->toolTip(), QStringLiteral("Veltranmoor AI \u2014 42 \u25D0"));
    Q_EMIT r.controller.menu()->aboutToShow();
    EXPECT_NE(r.entry(QStringLiteral("Snooze Guard: Partial \u25D0")), nullptr);
    EXPECT_NE(r.entry(QStringLiteral("  Camera: none")), nullptr);
    EXPECT_NE(r.entry(QStringLiteral("  Accessibility: OK")), nullptr);
}

TEST(StatusItemController, MenuActions)
{
    ControllerRig r;
    // The HUD: created and shown, the flag stored; then hidden, the flag cleared.
    ASSERT_EQ(r.hud.panel(), nullptr);
    r.choose(QStringLiteral("Show Desktop HUD"));
    ASSERT_NE(r.hud.panel(), nullptr);
    EXPECT_TRUE(r.hud.isPanelVisible());
    EXPECT_EQ(r.rig.defaults.getBool(StatusItemController::hudShowOnLaunchKey), true);
    r.choose(QStringLiteral("Hide Desktop HUD"));
    EXPECT_FALSE(r.hud.isPanelVisible());
    EXPECT_EQ(r.rig.defaults.getBool(StatusItemController::hudShowOnLaunchKey), false);

    r.guards.running = true;
    r.choose(QStringLiteral("Recheck Permissions / Restart Watch"));
    r.choose(QStringLiteral("Snapshot Now"));
    r.choose(QStringLiteral("Test Alert"));
    EXPECT_EQ(r.guards.journal,
              (QStringList{"drowsiness.stop", "stuckKey.stop", "dismiss", "isRunning=0", "start",
                           "workGuard.snapshotNow", "alert 0 TEST \u2014 Snooze Guard is alive"}));

    r.choose(QStringLiteral("Show AI Shield Log in Files"));
    r.choose(QStringLiteral("Show Snapshots in Files"));
    r.choose(QStringLiteral("Open Dashboard"));
    r.choose(QStringLiteral("Quit Veltranmoor"));
    EXPECT_EQ(r.calls, (QStringList{"reveal /data/ai-shield.log", "open /data/Snapshots", "dashboard", "quit"}));

    r.choose(QStringLiteral("Open Recovery Browser\u2026"));
    QWidget* recovery = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowTitle() == QStringLiteral("Work Guard \u2014 Recovery") && w->isVisible()) recovery = w;
    ASSERT_NE(recovery, nullptr);
    // Its usual 900 x 560, cut to the screen where that is smaller.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(recovery->size(), QSize(900, 560).boundedTo(recovery->size()));
    EXPECT_TRUE(recovery->width() == 900 || recovery->frameGeometry().width() <= area.width());
    EXPECT_TRUE(area.contains(recovery->frameGeometry()));
    recovery->close();
    r.choose(QStringLiteral("Open Recovery Browser\u2026"));
    int windows = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowTitle() == QStringLiteral("Work Guard \u2014 Recovery")) ++windows;
    EXPECT_EQ(windows, 1) << "a closed recovery window is reused";
}

// The menu's AI Shield rows read the real process watch.
TEST(StatusItemController, AIShieldRowsShowTheRealProcessWatch)
{
    ShieldRig shield;
    ControllerRig r(&shield.shield);
    shield.inventory.add(77, QStringLiteral("claude"), QStringList{"claude", "sudo", "make"});
    shield.inventory.add(78, QStringLiteral("bash"), QStringList{"bash"});
    shield.poll();

    Q_EMIT r.controller.menu()->aboutToShow();
    QStringList texts;
    for (QAction* a : r.controller.menu()->actions()) texts << a->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("AI Shield: 1 AI process")));
    EXPECT_TRUE(texts.contains(QStringLiteral("  \u2022 claude (pid 77)")));
    EXPECT_EQ(texts.filter(QStringLiteral("  \u26A0 Suspicious sudo invocation by AI process \u2014 pid=77 name=claude")).size(), 1)
        << texts.join(QLatin1Char('\n')).toStdString();
    for (QAction* a : r.controller.menu()->actions()) {
        if (a->text() == QStringLiteral("Show AI Shield Log in Files")) a->trigger();
    }
    settle();
    EXPECT_EQ(r.calls, QStringList{QStringLiteral("reveal ") + shield.logPath});
}

TEST(StatusItemController, PopoverGivesWayToTheWindowItsButtonsOpen)
{
    ControllerRig r;
    QuickOptimizer optimizer{{.gate = r.rig.gate,
                              .history = r.rig.monitor,
                              .scheduler = r.rig.scheduler,
                              .worker = r.rig.executor,
                              .cleanCaches = [] { return QString(); },
                              .relieveMemory = [] { return QString(); }}};
    QStringList opened;
    StatusItemController controller{StatusItemDeps{
        .perf = r.rig.monitor,
        .battery = r.rig.battery,
        .settings = r.rig.settings,
        .defaults = r.rig.defaults,
        .themes = r.rig.themes,
        .profiles = r.rig.profiles,
        .snoozeControl = r.guards,
        .snooze = r.guards,
        .aiShield = r.guards,
        .workGuardState = r.guards,
        .workGuard = r.workGuard,
        .hud = r.hud,
        .clock = r.rig.clock,
        .makeReadout =
            [&]() -> QWidget* {
                return new MenuReadoutView(MenuReadoutDeps{
                    .perf = r.rig.monitor,
                    .net = r.rig.network,
                    .gpu = nullptr,
                    .themes = r.rig.themes,
                    .profiles = r.rig.profiles,
                    .settings = r.rig.settings,
                    .optimizer = optimizer,
                    // The popover is already out of the way when the window comes up.
                    .openDashboard = [&] { opened << QStringLiteral("dashboard, popover shown: %1").arg(controller.isPopoverShown()); },
                    .openSettings = [&] { opened << QStringLiteral("settings, popover shown: %1").arg(controller.isPopoverShown()); },
                });
            },
    }};
    controller.install();
    auto* readout = controller.popover()->findChild<MenuReadoutView*>();
    ASSERT_NE(readout, nullptr);
    for (QWidget* button : {readout->dashboardButton(), readout->settingsButton()}) {
        controller.openPopover();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.popover()));
        // The popover's content scrolls inside the screen.
        EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(controller.popover()->geometry()));
        button->ensurePolished();
        QMetaObject::invokeMethod(button, "click");
        settle();
        EXPECT_FALSE(controller.isPopoverShown());
    }
    EXPECT_EQ(opened, (QStringList{"dashboard, popover shown: 0", "settings, popover shown: 0"}));
}

namespace {

QWidget* recoveryWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowTitle() == QStringLiteral("Work Guard \u2014 Recovery") && w->isVisible()) return w;
    return nullptr;
}

}  // namespace

// Every key the menu shows beside an entry does what choosing the entry does, from each of the
// application's windows (the dashboard, the popover, the HUD and the recovery window the keys
// themselves open), through the one keyboard owner; under the Snooze Guard lockout none acts.
TEST(StatusItemController, EveryKeyTheMenuShowsActsFromEveryWindow)
{
    ControllerRig r;
    bool locked = false;
    QuitShortcut keys([&] { r.calls << QStringLiteral("quit"); }, [&] { return locked; });
    r.controller.bindMenuKeys(keys);

    // What each key the menu shows is seen to do. The table is checked against the menu, so a
    // key added there without a row here fails as well.
    const struct {
        QKeySequence keys;
        std::function<bool()> done;
    } effects[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_T), [&] { return r.guards.journal.contains(QStringLiteral("alert 0 TEST \u2014 Snooze Guard is alive")); }},
        {QKeySequence(Qt::CTRL | Qt::Key_R), [&] { return r.guards.journal.contains(QStringLiteral("stuckKey.stop")); }},
        {QKeySequence(Qt::CTRL | Qt::Key_S), [&] { return r.guards.journal.contains(QStringLiteral("workGuard.snapshotNow")); }},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R), [&] { return recoveryWindow() != nullptr; }},
        {QKeySequence(Qt::CTRL | Qt::Key_H), [&] { return r.hud.panel() && r.hud.isPanelVisible(); }},
        {QuitShortcut::settingsSequence, [&] { return r.calls.contains(QStringLiteral("settings")); }},
        {QuitShortcut::sequence, [&] { return r.calls.contains(QStringLiteral("quit")); }},
    };
    QStringList shown;
    for (const StatusMenuShortcut& k : statusMenuShortcuts()) shown << k.keys.toString();
    QStringList covered;
    for (const auto& e : effects) covered << e.keys.toString();
    shown.sort();
    covered.sort();
    ASSERT_EQ(shown, covered) << "the menu's keys";

    Rig dashboardRig;
    DashboardWindowController dashboard(dashboardRig.env());
    dashboard.open();
    ASSERT_NE(dashboard.window(), nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dashboard.window()));
    r.controller.openPopover();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(r.controller.popover()));
    r.hud.toggle();
    ASSERT_NE(r.hud.panel(), nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(r.hud.panel()));

    const auto press = [](QWidget* window, const QKeySequence& k) {
        QWidget* target = window->focusWidget() ? window->focusWidget() : window;
        QTest::keyClick(target, k[0].key(), k[0].keyboardModifiers());
        settle();
    };
    const auto reset = [&] {
        r.guards.journal.clear();
        r.calls.clear();
        if (QWidget* w = recoveryWindow()) w->hide();
        if (r.hud.isPanelVisible()) r.hud.toggle();
        settle();
    };

    // The recovery window is opened from the keyboard first, in the dashboard; then every key
    // is pressed in every window, the recovery window among them.
    reset();
    press(dashboard.window(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R));
    QWidget* recovery = recoveryWindow();
    ASSERT_NE(recovery, nullptr) << "Ctrl+Shift+R in the dashboard opened no recovery window";
    const QList<std::pair<QString, QWidget*>> windows{{QStringLiteral("dashboard"), dashboard.window()},
                                                      {QStringLiteral("popover"), r.controller.popover()},
                                                      {QStringLiteral("HUD"), r.hud.panel()},
                                                      {QStringLiteral("recovery"), recovery}};
    for (const auto& [name, window] : windows) {
        for (const auto& e : effects) {
            reset();
            // The window the key is pressed in shows, as a user's would.
            window->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
            if (window == r.hud.panel()) {
                // Ctrl+H from the HUD itself hides it: the key acted when it is gone.
                press(window, e.keys);
                if (e.keys == QKeySequence(Qt::CTRL | Qt::Key_H)) {
                    EXPECT_FALSE(r.hud.isPanelVisible()) << "Ctrl+H from the HUD did not hide it";
                    continue;
                }
            } else {
                press(window, e.keys);
            }
            EXPECT_TRUE(e.done()) << e.keys.toString().toStdString() << " did nothing from the " << name.toStdString();
        }
    }

    // Under the lockout no key acts, from any window.
    locked = true;
    for (const auto& e : effects) {
        reset();
        press(dashboard.window(), e.keys);
        EXPECT_FALSE(e.done()) << e.keys.toString().toStdString() << " acted under the lockout";
    }
}

// No tray on this platform: the dashboard is the way in. By keys alone its sidebar opens the
// recovery browser, and its "Guards" offers every entry of the tray menu that acts (all but the
// dashboard itself and Quit, which stands beside it), each doing what the menu's entry does.
TEST(StatusItemController, EveryEntryOfTheMenuIsReachedByKeysFromTheDashboard)
{
    ControllerRig r;
    ASSERT_FALSE(r.controller.trayAvailable()) << "a tray is there: the test shows nothing";
    DashboardEnvironment env = r.rig.env();
    env.statusMenuRows = [&r] { return statusMenuLayout(r.controller.menuState()); };
    env.statusMenuAction = [&r](StatusMenuRow::Action action) { r.controller.trigger(action); };
    DetailedView dashboard(env);
    dashboard.resize(DetailedView::defaultWindowSize);
    dashboard.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dashboard));
    dashboard.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dashboard));
    const auto tabTo = [&](QWidget* target) {
        for (int i = 0; i < 400 && QApplication::focusWidget() != target; ++i)
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &dashboard, Qt::Key_Tab);
        return QApplication::focusWidget() == target;
    };

    QAbstractButton* recovery = dashboard.sidebar()->recoveryButton();
    ASSERT_NE(recovery, nullptr);
    ASSERT_TRUE(tabTo(recovery)) << "Tab never reaches the recovery browser's entry";
    EXPECT_FALSE(recovery->accessibleName().isEmpty());
    QTest::keyClick(recovery, Qt::Key_Return);
    settle();
    QWidget* window = r.controller.recoveryWindow();
    ASSERT_NE(window, nullptr) << "Enter opened nothing";
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Work Guard \u2014 Recovery"));
    window->hide();

    QAbstractButton* guards = dashboard.sidebar()->guardsButton();
    ASSERT_NE(guards, nullptr);
    dashboard.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dashboard));
    ASSERT_TRUE(tabTo(guards)) << "Tab never reaches the guards' entry";
    QTest::keyClick(guards, Qt::Key_Space);
    settle();
    QMenu* menu = dashboard.sidebar()->guardsMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }));
    Q_EMIT r.controller.menu()->aboutToShow();
    const auto acting = [](const QMenu* m) {
        QStringList titles;
        for (const QAction* a : m->actions())
            if (a->isVisible() && a->isEnabled() && !a->isSeparator()) titles << a->text();
        return titles;
    };
    QStringList wanted = acting(r.controller.menu());
    wanted.removeAll(QStringLiteral("Open Dashboard"));
    wanted.removeAll(QStringLiteral("Quit Veltranmoor"));
    ASSERT_GE(wanted.size(), 7);
    EXPECT_EQ(acting(menu), wanted);
    // The arrows and Enter choose one, as in any menu: it acts as the tray's entry does.
    for (int i = 0; i < 40 && (!menu->activeAction() || menu->activeAction()->text() != QStringLiteral("Snapshot Now")); ++i)
        QTest::keyClick(menu, Qt::Key_Down);
    ASSERT_TRUE(menu->activeAction());
    ASSERT_EQ(menu->activeAction()->text(), QStringLiteral("Snapshot Now"));
    QTest::keyClick(menu, Qt::Key_Return);
    settle();
    EXPECT_TRUE(r.guards.journal.contains(QStringLiteral("workGuard.snapshotNow"))) << r.guards.journal.join(u',').toStdString();
}

// The recovery browser's address is read as strictly as the dashboard's.
TEST(StatusItemController, OnlyTheRecoveryAddressIsTheRecoveryAddress)
{
    for (const char* yes : {"veltranmoor://recovery", "VELTRANMOOR://Recovery", "veltranmoor://recovery/", " veltranmoor://recovery\n"})
        EXPECT_TRUE(StatusItemController::isRecoveryURL(QString::fromUtf8(yes))) << yes;
    for (const char* no : {"", "veltranmoor://", "veltranmoor://dashboard", "veltranmoor://recovery/x", "veltranmoor://recovery?x=1",
                           "http://recovery", "veltranmoor:recovery", "veltranmoor://user@recovery", "veltranmoor://recovery:80"})
        EXPECT_FALSE(StatusItemController::isRecoveryURL(QString::fromUtf8(no))) << no;
}
