// The status menu's Work Guard rows and actions on the real engine: "Snapshot Now" sweeps,
// the rows show what it published, and the recovery browser is one window kept for the session.
#include "DashboardRig.h"

#include "core/Paths.h"
#include "guards/AIShieldStatus.h"
#include "guards/SnoozeGuardService.h"
#include "guards/SnoozeGuardStatus.h"
#include "guards/WorkGuard.h"
#include "support/StallWatch.h"
#include "ui/dashboard/Sidebar.h"
#include "ui/recovery/RecoveryView.h"
#include "ui/shell/DesktopHUDController.h"
#include "ui/shell/StatusItemController.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QTest>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

using namespace dashboard_rig;

namespace {

struct OtherGuards final : SnoozeGuardService, SnoozeGuardStatus, AIShieldStatus {
    void start() override {}
    void stopDrowsinessDetector() override {}
    void stopStuckKeyWatcher() override {}
    void setIsRunning(bool) override {}
    void dismissAlert() override {}
    bool isRunning() const override { return false; }
    bool cameraPermissionDenied() const override { return false; }
    bool accessibilityPermissionDenied() const override { return false; }
    bool cameraWatchRunning() const override { return false; }
    bool keyWatchRunning() const override { return false; }
    QString cameraFailure() const override { return {}; }
    void showAlert(const QString&, int) override {}
    QList<AIProcessInfo> processes() const override { return {}; }
    std::optional<QString> lastSuspiciousEvent() const override { return std::nullopt; }
    QString logPath() const override { return {}; }
};

TEST(WorkGuardMenu, RowsAndActionsDriveTheRealGuard)
{
    Rig rig;
    OtherGuards others;
    const QString notes = Paths::home() + QStringLiteral("/Documents/notes.md");
    QDir().mkpath(QFileInfo(notes).absolutePath());
    {
        QFile f(notes);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("meeting notes");
    }
    rig.clock.set(QDateTime::currentDateTimeUtc());
    WorkGuard guard({.clock = rig.clock, .scheduler = rig.scheduler});
    DesktopHUDController hud{DesktopHUDDeps{.defaults = rig.defaults}};
    QStringList opened;
    int viewsMade = 0;
    StatusItemController controller{StatusItemDeps{
        .perf = rig.monitor,
        .battery = rig.battery,
        .settings = rig.settings,
        .defaults = rig.defaults,
        .themes = rig.themes,
        .profiles = rig.profiles,
        .snoozeControl = others,
        .snooze = others,
        .aiShield = others,
        .workGuardState = guard,
        .workGuard = guard,
        .hud = hud,
        .clock = rig.clock,
        .makeReadout = [] { return new QLabel(QStringLiteral("readout")); },
        .openFolder = [&](const QString& p) { opened << p; },
        .makeRecoveryView =
            [&]() -> QWidget* {
                ++viewsMade;
                return new RecoveryView(
                    {.recovery = guard.recovery(), .clock = rig.clock, .themes = rig.themes, .settings = rig.settings, .revealFile = {}});
            },
    }};
    controller.install();
    const auto choose = [&](const QString& title) {
        Q_EMIT controller.menu()->aboutToShow();
        for (QAction* a : controller.menu()->actions()) {
            if (a->text() == title) {
                a->trigger();
                settle();
                return true;
            }
        }
        return false;
    };
    const auto rows = [&] {
        Q_EMIT controller.menu()->aboutToShow();
        QStringList out;
        for (QAction* a : controller.menu()->actions()) out << a->text();
        return out;
    };

    EXPECT_TRUE(rows().contains(QStringLiteral("Work Guard: 0 snapshots")));
    // "Snapshot Now" sweeps at once, labelled as the user's, and starts or restarts nothing.
    ASSERT_TRUE(choose(QStringLiteral("Snapshot Now")));
    (void)QTest::qWaitFor([&] { return guard.lastTrigger().has_value(); }, 30000);
    ASSERT_EQ(guard.lastTrigger(), WorkGuard::snapshotNowReason);
    EXPECT_FALSE(guard.isRunning());
    const QStringList after = rows();
    EXPECT_TRUE(after.contains(QStringLiteral("Work Guard: 1 snapshot")));
    EXPECT_TRUE(after.contains(QStringLiteral("  Last sweep: 0s ago (Snapshot Now)")));
    EXPECT_TRUE(after.contains(QStringLiteral("  \u2022 notes.md  [score %1]")
                                   .arg(QString::asprintf("%.2f", guard.lastRanked().first().score))));

    ASSERT_TRUE(choose(QStringLiteral("Show Snapshots in Files")));
    EXPECT_EQ(opened, QStringList{guard.snapshotsRoot()});

    ASSERT_TRUE(choose(QStringLiteral("Open Recovery Browser\u2026")));
    RecoveryView* view = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* v = qobject_cast<RecoveryView*>(w)) view = v;
    }
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->windowTitle(), QStringLiteral("Work Guard \u2014 Recovery"));
    (void)QTest::qWaitFor([&] { return !view->isBusy() && !view->entries().isEmpty(); }, 30000);
    ASSERT_EQ(view->entries().size(), 1);
    EXPECT_EQ(view->entries().first().originalPath, notes);
    view->close();
    ASSERT_TRUE(choose(QStringLiteral("Open Recovery Browser\u2026")));
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(viewsMade, 1);
    (void)QTest::qWaitFor([&] { return !view->isBusy(); }, 30000);
    guard.stop();
    delete view;
    stall_watch::expectNoStall("the Work Guard menu");
}

// A store left to another user (an earlier run under sudo): the status menu and the dashboard's
// sidebar, where its Recovery entry stands, say so with the folder, its owner and the command
// that gives it back, which the user copies from either (the sidebar's text can be selected too),
// until the folder is given back.
TEST(WorkGuardMenu, AStoreLeftToAnotherUserIsSaidWithItsRemedyUntilGivenBack)
{
    Rig rig;
    OtherGuards others;
    rig.clock.set(QDateTime::currentDateTimeUtc());
    WorkGuard guard({.clock = rig.clock, .scheduler = rig.scheduler});
    const QString store = guard.snapshotsRoot();
    if (::chown(QFile::encodeName(store).constData(), 65534, 65534) != 0)
        GTEST_SKIP() << "cannot give a folder to another user here (the test is not root)";
    DesktopHUDController hud{DesktopHUDDeps{.defaults = rig.defaults}};
    StatusItemController controller{StatusItemDeps{
        .perf = rig.monitor,
        .battery = rig.battery,
        .settings = rig.settings,
        .defaults = rig.defaults,
        .themes = rig.themes,
        .profiles = rig.profiles,
        .snoozeControl = others,
        .snooze = others,
        .aiShield = others,
        .workGuardState = guard,
        .workGuard = guard,
        .hud = hud,
        .clock = rig.clock,
        .makeReadout = [] { return new QLabel(QStringLiteral("readout")); },
    }};
    controller.install();
    DashboardEnvironment env = rig.env();
    env.statusMenuRows = [&] { return statusMenuLayout(controller.menuState()); };
    env.statusMenuAction = [&](StatusMenuRow::Action action) { controller.trigger(action); };
    env.workGuard = &guard;
    Sidebar sidebar(env);
    sidebar.show();
    ASSERT_TRUE(sidebar.workGuardNotice());
    EXPECT_FALSE(sidebar.workGuardNotice()->isVisible());
    EXPECT_FALSE(sidebar.copyRemedyButton()->isVisible());

    const auto sweepNow = [&] {
        guard.snapshotNow();
        guard.queue().sync([] {});
        settle();
        // Changes are told at most every quarter second: the last one too.
        rig.scheduler.advance(std::chrono::milliseconds(WorkGuard::announceEveryMs));
        settle();
    };
    const auto shownRows = [&] {
        Q_EMIT controller.menu()->aboutToShow();
        QStringList out;
        for (QAction* a : controller.menu()->actions())
            if (a->isVisible()) out << a->text();
        return out;
    };
    sweepNow();
    const struct group* g = ::getgrgid(::getegid());
    const QString command = QStringLiteral("sudo chown -R ") + QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name) +
                            QLatin1Char(':') + QString::fromLocal8Bit(g ? g->gr_name : "0") + QLatin1Char(' ') + store;
    const struct passwd* other = ::getpwuid(65534);
    const QString owner = other ? QString::fromLocal8Bit(other->pw_name) : QStringLiteral("user 65534");
    const QString said = QStringLiteral("Snapshots stopped: ") + store + QStringLiteral(" belongs to ") + owner +
                         QStringLiteral(". Give it back with: ") + command;

    const QStringList rows = shownRows();
    // The line is whole where the screen has room for it, else cut at its end with "…" (the
    // menu is never wider than the screen); the command stays whole in the entry that copies it.
    const QString whole = QStringLiteral("  \u26A0 ") + said;
    const QStringList warned = rows.filter(QStringLiteral("  \u26A0 Snapshots stopped: "));
    ASSERT_EQ(warned.size(), 1) << rows.join('\n').toStdString();
    if (warned.first() != whole) {
        EXPECT_TRUE(warned.first().endsWith(QChar(0x2026)) && whole.startsWith(warned.first().chopped(1)))
            << warned.first().toStdString();
    }
    // Its entry too is whole where it fits and cut where it does not (a long home folder); what
    // it copies is the whole command either way.
    const QString copyTitle = QStringLiteral("  Copy Command: ") + command;
    const QStringList copyRows = rows.filter(QStringLiteral("  Copy Command: "));
    ASSERT_EQ(copyRows.size(), 1) << rows.join('\n').toStdString();
    const QString copyShown = copyRows.first();
    EXPECT_TRUE(copyShown == copyTitle || (copyShown.endsWith(QChar(0x2026)) && copyTitle.startsWith(copyShown.chopped(1))))
        << copyShown.toStdString();
    QGuiApplication::clipboard()->clear();
    for (QAction* a : controller.menu()->actions())
        if (a->text() == copyShown) a->trigger();
    settle();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), command);

    // The sidebar says the same, as text that can be selected and copied, and its entry copies
    // the command; a screen reader reads the text as the label's name.
    QLabel* notice = sidebar.workGuardNotice();
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text(), QStringLiteral("\u26A0 Work Guard: ") + said);
    EXPECT_EQ(notice->accessibleName(), notice->text());
    EXPECT_TRUE(notice->textInteractionFlags().testFlag(Qt::TextSelectableByKeyboard));
    EXPECT_EQ(notice->focusPolicy(), Qt::StrongFocus);
    notice->setSelection(int(notice->text().indexOf(command)), int(command.size()));
    EXPECT_EQ(notice->selectedText(), command);
    QAbstractButton* copy = sidebar.copyRemedyButton();
    ASSERT_TRUE(copy->isVisible());
    QGuiApplication::clipboard()->clear();
    copy->setFocus();
    QTest::keyClick(copy, Qt::Key_Return);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), command);

    // Given back: the next sweep clears both places.
    ASSERT_EQ(::chown(QFile::encodeName(store).constData(), ::geteuid(), ::getegid()), 0);
    sweepNow();
    EXPECT_FALSE(shownRows().join('\n').contains(QStringLiteral("\u26A0")));
    EXPECT_FALSE(shownRows().join('\n').contains(QStringLiteral("Copy Command")));
    EXPECT_FALSE(notice->isVisible());
    EXPECT_FALSE(copy->isVisible());
}

}  // namespace
