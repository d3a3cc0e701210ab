// Keyboard focus is seen on every control that takes it, in every palette. Each control of the
// settings window (every section), the HUD, the popover and the recovery window is given the
// focus as the Tab key gives it, and the window is drawn around the control with and without
// it: the pixels the focus changed must stand out from what was there by 3:1, all the way round
// the control.
#include "ViewsRig.h"

#include "../ui/HUDRig.h"
#include "../ui/snooze/SnoozeRig.h"
#include "core/Paths.h"
#include "guards/WorkRecovery.h"
#include "guards/WorkSnapshotter.h"
#include "support/EveryPalette.h"
#include "support/MenuReadoutRig.h"
#include "support/RoomyDisk.h"
#include "ui/dashboard/DetailedView.h"
#include "ui/dashboard/Sidebar.h"
#include "ui/recovery/RecoveryView.h"
#include "ui/settings/SettingsView.h"
#include "ui/snooze/SnoozeBlackoutView.h"
#include "ui/shell/DesktopHUDController.h"
#include "ui/shell/HUDWidgetView.h"
#include "ui/theme/Contrast.h"
#include "ui/theme/FocusRing.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

using namespace settings_rig;

namespace {

// `region` of `top` as the window shows it, over `backdrop` where the window lets it through.
QImage drawn(QWidget* top, const QRect& region, const QColor& backdrop)
{
    QImage image(region.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(backdrop);
    QPainter p(&image);
    top->render(&p, QPoint(), QRegion(region), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    return image;
}

// How many pixels of `focused` stand out by 3:1 from the same pixel of `plain`.
int standingOut(const QImage& plain, const QImage& focused)
{
    int n = 0;
    for (int y = 0; y < plain.height(); ++y)
        for (int x = 0; x < plain.width(); ++x)
            if (contrastRatio(QColor(plain.pixel(x, y)), QColor(focused.pixel(x, y))) >= 3.0) ++n;
    return n;
}

QString nameOf(const QWidget* w)
{
    QString text;
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) text = b->text();
    if (text.isEmpty()) text = w->accessibleName();
    if (text.isEmpty()) text = w->objectName();
    return QString::fromLatin1(w->metaObject()->className()) + QStringLiteral(" \u201C") + text.left(40) + QStringLiteral("\u201D");
}

// What one walk measured: the controls it focused and those whose focus was not seen.
struct FocusWalk {
    int measured = 0;
    QStringList unseen;

    // Every control of `top` that the Tab key reaches (those `only` takes, when given), one at a
    // time, over each of `backdrops`.
    void walk(QWidget* top, const QString& where, const QList<QColor>& backdrops = {Qt::black},
              const std::function<bool(const QWidget*)>& only = {})
    {
        top->activateWindow();
        if (!QTest::qWaitForWindowActive(top)) {
            unseen << where + QStringLiteral(": the window never became active");
            return;
        }
        // What activation set going (a page that reads its state again as it shows) first.
        dashboard_rig::settle();
        QList<QPointer<QWidget>> controls;
        for (QWidget* w : top->findChildren<QWidget*>())
            if ((w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() && !w->isWindow() && w->isVisibleTo(top) && w->isEnabled() &&
                !qobject_cast<QFocusFrame*>(w) && (!only || only(w)))
                controls << w;
        for (const QPointer<QWidget>& w : controls) {
            if (!w) continue;  // rebuilt under the walk, as a page does when what it shows is read again
            for (QWidget* p = w->parentWidget(); p && p != top; p = p->parentWidget())
                if (auto* scroll = qobject_cast<QScrollArea*>(p)) scroll->ensureWidgetVisible(w, 8, 8);
            dashboard_rig::settle();
            if (!w) continue;  // the settling rebuilt it
            const QRect shown = w->visibleRegion().boundingRect();
            if (shown.width() < 4 || shown.height() < 4) continue;  // outside what the window shows
            if (QWidget* f = QApplication::focusWidget()) f->clearFocus();
            const int m = FocusRing::margin + 2;
            const QRect region = QRect(w->mapTo(top, shown.topLeft()), shown.size()).adjusted(-m, -m, m, m).intersected(top->rect());
            QList<QImage> plain;
            for (const QColor& b : backdrops) plain << drawn(top, region, b);
            w->setFocus(Qt::TabFocusReason);
            if (!w->hasFocus()) {
                unseen << where + QStringLiteral(" \u203A ") + nameOf(w) + QStringLiteral(" took no focus");
                continue;
            }
            ++measured;
            // A ring one pixel wide all the way round what shows of the control, at least.
            const int needed = 2 * (shown.width() + shown.height());
            for (qsizetype i = 0; i < backdrops.size(); ++i) {
                const int n = standingOut(plain[i], drawn(top, region, backdrops[i]));
                if (n < needed)
                    unseen << where + QStringLiteral(" \u203A ") + nameOf(w) +
                                  QStringLiteral(": %1 pixels stand out by 3:1, %2 needed").arg(n).arg(needed) +
                                  (backdrops.size() > 1 ? QStringLiteral(" (over %1)").arg(backdrops[i].name()) : QString());
            }
        }
    }
};

}  // namespace

class FocusSeen : public EveryPalette {};

TEST_P(FocusSeen, OnEveryControlOfTheSettingsWindow)
{
    Views v;
    FocusRingFollower ring(v.rig.base.themes);
    SettingsView window(v.settingsEnv);
    window.resize(900, 1000);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    v.rig.base.themes.setCurrent(palette());
    FocusWalk walk;
    QStringList silent;
    for (SettingsSection section : SettingsSections::all) {
        window.selectSection(section);
        const int before = walk.measured;
        walk.walk(&window, palette().id + QStringLiteral(" \u203A ") + SettingsSections::rawValue(section));
        if (walk.measured == before) silent << SettingsSections::rawValue(section);
    }
    EXPECT_TRUE(silent.isEmpty()) << "no control focused in: " << silent.join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(walk.unseen.isEmpty()) << walk.unseen.size() << " without a focus seen:\n" << walk.unseen.join(QLatin1Char('\n')).toStdString();
}

// The dashboard's sidebar is dark whatever the palette; its entries draw their ring themselves,
// inside their shape.
TEST_P(FocusSeen, OnEveryControlOfTheDashboardSidebar)
{
    Views v;
    FocusRingFollower ring(v.rig.base.themes);
    DetailedView dashboard(v.dashboardEnv);
    dashboard.resize(DetailedView::defaultWindowSize);
    dashboard.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dashboard));
    // Chosen while the window shows: it applies the stored palette as it opens.
    v.rig.base.themes.setCurrent(palette());
    FocusWalk walk;
    walk.walk(&dashboard, palette().id + QStringLiteral(" \u203A sidebar"), {Qt::black},
              [&](const QWidget* w) { return dashboard.sidebar()->isAncestorOf(w); });
    EXPECT_GT(walk.measured, int(DashboardTabs::all.size())) << "not every entry of the sidebar focused, or not its other controls";
    EXPECT_TRUE(walk.unseen.isEmpty()) << walk.unseen.size() << " without a focus seen:\n" << walk.unseen.join(QLatin1Char('\n')).toStdString();
}

TEST_P(FocusSeen, OnEveryControlOfTheHUDAndThePopover)
{
    HUDRig h;
    FocusRingFollower ring(h.rig.themes);
    DesktopHUDPanel panel;
    h.showInPanel(panel);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    h.rig.themes.setCurrent(palette());
    FocusWalk walk;
    // The HUD lets the desktop show through: a light one and a dark one.
    walk.walk(&panel, palette().id + QStringLiteral(" \u203A HUD"), {Qt::white, Qt::black});
    const int hud = walk.measured;
    EXPECT_GT(hud, 0) << "no control of the HUD focused";
    panel.hide();

    MenuReadoutRig popover{h.rig};
    popover.view.resize(MenuReadoutView::width, popover.view.sizeHint().height());
    popover.view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popover.view));
    walk.walk(&popover.view, palette().id + QStringLiteral(" \u203A popover"));
    EXPECT_GT(walk.measured, hud) << "no control of the popover focused";
    EXPECT_TRUE(walk.unseen.isEmpty()) << walk.unseen.size() << " without a focus seen:\n" << walk.unseen.join(QLatin1Char('\n')).toStdString();
}

// The blackout keeps its own black whatever the palette; its ways out (the reason field and
// "Ask the AI") are reached by Tab, and seen there.
TEST_P(FocusSeen, OnEveryControlOfTheBlackout)
{
    dashboard_rig::Rig rig;
    FocusRingFollower ring(rig.themes);
    rig.themes.setCurrent(palette());
    ScriptedCoach coach;
    AlertRig t(coach);
    t.window->show(QStringLiteral("Drowsiness detected \u2014 Eyes closed"), 5);
    auto* view = qobject_cast<SnoozeBlackoutView*>(t.window->content());
    ASSERT_NE(view, nullptr);
    QTest::keyClicks(view->editor(), QStringLiteral("a release tonight"));  // so "Ask the AI" is offered
    QWidget* surface = view->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(surface));
    FocusWalk walk;
    walk.walk(surface, palette().id + QStringLiteral(" \u203A blackout"));
    EXPECT_GE(walk.measured, 2) << "the reason field and \u201CAsk the AI\u201D not both focused";
    EXPECT_TRUE(walk.unseen.isEmpty()) << walk.unseen.size() << " without a focus seen:\n" << walk.unseen.join(QLatin1Char('\n')).toStdString();
}

TEST_P(FocusSeen, OnEveryControlOfTheRecoveryWindow)
{
    dashboard_rig::Rig rig;
    FocusRingFollower ring(rig.themes);
    rig.themes.setCurrent(palette());
    ManualClock clock{QDateTime::currentDateTimeUtc()};
    WorkSnapshotter store{clock, WorkSnapshotter::defaultRoot(), roomyDisk()};
    WorkRecovery recovery{store.snapshotsRoot(), clock};
    const QString file = Paths::home() + QStringLiteral("/Documents/notes.txt");
    for (int revision = 0; revision < 2; ++revision) {
        clock.advance(std::chrono::seconds(31));
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray("revision ") + QByteArray::number(revision));
        f.close();
        ASSERT_TRUE(store.snapshotFile(file, 3, 1 << 30, 30));
    }
    RecoveryView view(RecoveryView::Deps{.recovery = recovery, .clock = clock, .themes = rig.themes, .settings = rig.settings, .revealFile = {}});
    view.resize(900, 600);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.isBusy(); }, 10000));
    FocusWalk walk;
    walk.walk(&view, palette().id + QStringLiteral(" \u203A recovery"));
    EXPECT_GT(walk.measured, 0) << "no control of the recovery window focused";
    EXPECT_TRUE(walk.unseen.isEmpty()) << walk.unseen.size() << " without a focus seen:\n" << walk.unseen.join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_FOR_EVERY_PALETTE(FocusSeen);

// The ring follows the keyboard: it goes round the control the Tab key reaches, moves with the
// next one, and shows for no control a pointer click focused.
TEST(FocusRingFollower, GoesWithTheKeyboardAndNotWithThePointer)
{
    dashboard_rig::Rig rig;
    FocusRingFollower ring(rig.themes);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* first = new QPushButton(QStringLiteral("First"), &window);
    auto* second = new QPushButton(QStringLiteral("Second"), &window);
    layout->addWidget(first);
    layout->addWidget(second);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    first->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(ring.ringed(), first);
    QTest::keyClick(first, Qt::Key_Tab);
    ASSERT_TRUE(second->hasFocus());
    EXPECT_EQ(ring.ringed(), second);
    QTest::mousePress(first, Qt::LeftButton);
    EXPECT_TRUE(first->hasFocus());
    EXPECT_EQ(ring.ringed(), nullptr) << "a ring for a pointer's click";
    QTest::mouseRelease(first, Qt::LeftButton);
    QTest::keyClick(first, Qt::Key_Tab);
    EXPECT_EQ(ring.ringed(), second);
    second->hide();
    EXPECT_NE(ring.ringed(), second) << "a ring round a hidden control";
}
