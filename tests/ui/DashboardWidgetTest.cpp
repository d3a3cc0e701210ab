// The dashboard's widgets over real managers whose published state the tests set: tab
// switching, what the sidebar and the Overview follow, the charts, palettes, and the window.
#include "DashboardRig.h"
#include "assistant/TavrilonChatController.h"
#include "ui/chat/MessageRow.h"
#include "ui/chat/TavrilonChatView.h"
#include "ui/dashboard/DashboardWindowController.h"
#include "ui/dashboard/DetailedView.h"
#include "ui/dashboard/HealthRing.h"
#include "ui/dashboard/HistoryChartCard.h"
#include "ui/dashboard/HistoryPlot.h"
#include "ui/dashboard/IconTextRow.h"
#include "ui/dashboard/LinearGauge.h"
#include "ui/dashboard/OverviewModel.h"
#include "ui/dashboard/OverviewTab.h"
#include "ui/dashboard/ProfileLabelView.h"
#include "ui/dashboard/ScoreBar.h"
#include "ui/dashboard/Sidebar.h"
#include "ui/dashboard/SidebarButton.h"
#include "ui/dashboard/StatusCards.h"
#include "ui/dashboard/TextView.h"
#include "ui/dashboard/VRAXConnectedBadge.h"
#include "ui/theme/ColorHex.h"
#include "ui/WindowFit.h"
#include "support/WaitDrawn.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPaintEvent>
#include <QVBoxLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QElapsedTimer>
#include <QtMath>
#include <QHash>
#include <QScreen>
#include <QTest>

using namespace dashboard_rig;

namespace {

class Dashboard : public ::testing::Test {
protected:
    Rig rig;
    DetailedView view{rig.env()};

    void SetUp() override
    {
        view.resize(DetailedView::defaultWindowSize);
        // On screen, as users see it: a window that cannot be seen does no drawing work.
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        settle();
        // Showing applies the stored palette; the tests start from a known one.
        rig.themes.setCurrent(PaletteTheme::ember());
        settle();
    }

    OverviewTab* overview() const { return view.findChild<OverviewTab*>(); }
    int tabViewCount() const
    {
        int n = 0;
        for (QWidget* w : view.findChildren<QWidget*>())
            if (w->property("dashboardTab").isValid()) ++n;
        return n;
    }
    QImage shot()
    {
        settle();
        return view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
};

bool near(QRgb a, const QColor& b, int tolerance)
{
    return std::abs(qRed(a) - b.red()) <= tolerance && std::abs(qGreen(a) - b.green()) <= tolerance &&
           std::abs(qBlue(a) - b.blue()) <= tolerance;
}

// Some pixel at least `minAlpha` opaque has this colour (drawn on a transparent canvas, a
// translucent stroke keeps its own colour).
bool uses(const QImage& img, const QColor& color, int tolerance, int minAlpha)
{
    const QImage a = img.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (qAlpha(a.pixel(x, y)) >= minAlpha && near(a.pixel(x, y), color, tolerance)) return true;
    return false;
}

}  // namespace

TEST_F(Dashboard, OpensOnOverviewAndAClickSwitchesTheOneTabView)
{
    EXPECT_EQ(view.selectedTab(), DashboardTab::overview);
    ASSERT_TRUE(overview());
    for (SidebarButton* b : view.sidebar()->buttons()) EXPECT_EQ(b->isSelected(), b->label() == "Overview");
    EXPECT_EQ(tabViewCount(), 1);

    for (DashboardTab tab : {DashboardTab::processes, DashboardTab::settings, DashboardTab::tavrilon,
                             DashboardTab::overview, DashboardTab::history}) {
        SCOPED_TRACE(DashboardTabs::rawValue(tab).toStdString());
        QPointer<QWidget> before = view.tabView();
        QTest::mouseClick(view.sidebar()->button(tab), Qt::LeftButton);
        EXPECT_EQ(view.selectedTab(), tab);
        EXPECT_TRUE(before.isNull()) << "the previous tab's view is gone";
        EXPECT_EQ(tabViewCount(), 1);
        EXPECT_EQ(view.tabView()->property("dashboardTab").toString(), DashboardTabs::rawValue(tab));
        for (SidebarButton* b : view.sidebar()->buttons()) EXPECT_EQ(b->isSelected(), b->label() == DashboardTabs::rawValue(tab));
    }

    // The selected tab's button again: the same view stays.
    QPointer<QWidget> current = view.tabView();
    QTest::mouseClick(view.sidebar()->button(DashboardTab::history), Qt::LeftButton);
    EXPECT_EQ(view.tabView(), current.data());
}

TEST_F(Dashboard, EachVisitToTavrilonShowsTheSameConversation)
{
    view.selectTab(DashboardTab::tavrilon);
    auto* chat = qobject_cast<TavrilonChatView*>(view.tabView());
    ASSERT_TRUE(chat);
    ASSERT_EQ(chat->rows().size(), 1);
    EXPECT_EQ(chat->rows().first()->bubble()->text(), TavrilonChatController::welcomeText());
    chat->input()->setText(QStringLiteral("hi"));
    chat->sendInput();
    const qsizetype rows = chat->rows().size();
    ASSERT_GT(rows, 1);
    view.selectTab(DashboardTab::overview);
    view.selectTab(DashboardTab::tavrilon);
    chat = qobject_cast<TavrilonChatView*>(view.tabView());
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->rows().size(), rows);
    EXPECT_EQ(chat->rows().at(1)->bubble()->text(), QStringLiteral("hi"));
    EXPECT_EQ(&chat->controller(), &rig.chat) << "the application's conversation, not one of the view's own";
}

TEST_F(Dashboard, SidebarFollowsWhatTheManagersPublish)
{
    Sidebar* bar = view.sidebar();
    for (SidebarButton* b : bar->buttons()) EXPECT_FALSE(b->showsBadge());
    rig.ai.setInsights(QList<AIInsight>(7));
    for (SidebarButton* b : bar->buttons()) EXPECT_EQ(b->badge(), b->label() == "AI Insights" ? 7 : 0);

    EXPECT_EQ(bar->monitoringRow()->text(), QStringLiteral("Paused"));
    EXPECT_EQ(bar->actionsRow()->text(), QStringLiteral("Actions: 0"));
    EXPECT_EQ(bar->personalityRow()->text(), QStringLiteral("AI: Learning..."));
    rig.monitor.logAction(ActionRecord{.action = ActionType::systemCheck, .target = QStringLiteral("x")});
    EXPECT_EQ(bar->actionsRow()->text(), QStringLiteral("Actions: 1"));
    rig.ai.setSystemPersonality(QString(200, QChar('W')));
    settle();
    EXPECT_LE(bar->personalityRow()->width(), 200) << "a long personality stays on one line within the sidebar";

    EXPECT_TRUE(bar->vraxBadge()->isHidden());
    rig.settings.setVraxIntegrationEnabled(true);
    EXPECT_FALSE(bar->vraxBadge()->isHidden());

    EXPECT_EQ(bar->profilePill()->style().name, QStringLiteral("Balanced"));
    EXPECT_EQ(bar->profilePill()->style().color, colorFromHex(u"#d4a843"));
    rig.profiles.switchProfile(PerformanceMode::gaming);
    EXPECT_EQ(bar->profilePill()->style().name, QStringLiteral("Gaming"));
    EXPECT_EQ(bar->profilePill()->style().symbol, QStringLiteral("gamecontroller.fill"));
    settle();
    EXPECT_EQ(overview()->profileLabel()->style().name, QStringLiteral("Gaming"));
}

TEST_F(Dashboard, KeyboardFocusLooksUnlikeTheSelectionAndEnterOpensTheEntry)
{
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    SidebarButton* history = view.sidebar()->button(DashboardTab::history);
    EXPECT_EQ(history->focusPolicy(), Qt::TabFocus);
    const QColor accent = PaletteTheme::ember().accent;
    const QImage plain = history->grab().toImage();
    EXPECT_FALSE(uses(plain, accent, 24, 200)) << "an unselected button without focus has no accent";

    history->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(history->hasFocus());
    const QImage focused = history->grab().toImage();
    // A ring, light and dashed, with neither the selection's accent nor its tint.
    EXPECT_NE(focused, plain);
    EXPECT_TRUE(uses(focused, QColor(Qt::white), 40, 150));
    EXPECT_FALSE(uses(focused, accent, 24, 90));
    const QPoint inside(6, focused.height() / 2);
    EXPECT_EQ(focused.pixel(inside), plain.pixel(inside)) << "no fill";

    // Return, and the keypad's Enter, open the focused entry.
    QTest::keyClick(history, Qt::Key_Return);
    EXPECT_EQ(view.selectedTab(), DashboardTab::history);
    SidebarButton* battery = view.sidebar()->button(DashboardTab::battery);
    battery->setFocus(Qt::TabFocusReason);
    QTest::keyClick(battery, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(view.selectedTab(), DashboardTab::battery);
    // Only the selected one reads as selected, whichever has the focus.
    for (SidebarButton* b : view.sidebar()->buttons()) EXPECT_EQ(b->isSelected(), b == battery);
}

TEST_F(Dashboard, RingArcTakesTheScoresBandColour)
{
    const PaletteTheme& abyss = *PaletteTheme::find(QStringLiteral("abyss"));
    rig.themes.setCurrent(abyss);
    HealthRing* ring = overview()->healthRing();
    const struct {
        int64_t score;
        QColor arc;
    } rows[] = {{100, abyss.accent}, {80, abyss.accent}, {79, abyss.warning}, {50, abyss.warning}, {49, abyss.danger},
                {24, abyss.danger}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.score);
        HealthScore h = rig.monitor.currentHealth();
        h.score = r.score;
        rig.monitor.setCurrentHealth(h);
        settle();
        EXPECT_EQ(ring->score(), r.score);
        ring->hide();  // hidden, a new score is drawn at once
        ring->setScore(r.score);
        QImage img(HealthRing::side, HealthRing::side, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        ring->render(&img, {}, {}, QWidget::RenderFlags());
        for (const QColor& band : {abyss.accent, abyss.warning, abyss.danger})
            EXPECT_EQ(uses(img, band, 30, 120), band == r.arc) << band.name().toStdString();
    }
    HealthScore zero = rig.monitor.currentHealth();
    zero.score = 0;
    rig.monitor.setCurrentHealth(zero);
    settle();
    EXPECT_EQ(ring->shownFraction(), 0);
}

TEST_F(Dashboard, AFullRingEndsInItsFullColourNotPale)
{
    const PaletteTheme& abyss = *PaletteTheme::find(QStringLiteral("abyss"));
    rig.themes.setCurrent(abyss);
    HealthRing* ring = overview()->healthRing();
    ring->hide();  // hidden, a new score is drawn at once
    ring->setScore(100);
    QImage img(HealthRing::side, HealthRing::side, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    ring->render(&img, {}, {}, QWidget::RenderFlags());
    const QImage a = img.convertToFormat(QImage::Format_ARGB32);
    // On the arc's middle line, `degrees` counter-clockwise from 3 o'clock.
    const auto alphaAt = [&](double degrees) {
        const double r = (HealthRing::side - HealthRing::lineWidth) / 2, c = HealthRing::side / 2.0;
        const double t = qDegreesToRadians(degrees);
        return qAlpha(a.pixel(int(c + r * std::cos(t)), int(c - r * std::sin(t))));
    };
    // The arc starts pale just right of 12 o'clock and runs clockwise round to just left of it,
    // where the last few percent stay in the full colour.
    EXPECT_LT(alphaAt(75), 160) << "the start is pale";
    for (double degrees : {100.0, 105.0, 110.0, 120.0})
        EXPECT_GT(alphaAt(degrees), 220) << degrees << " degrees: the end of a full ring";
}

// The arc runs clockwise from 12 o'clock over its share of the circle and stops there: along the
// band's middle line every point short of its end (the end cap aside) is the arc's colour and every
// point past it the track's; across the band nothing of the arc lies inside or outside the ring.
TEST_F(Dashboard, TheArcCoversItsShareOfTheRingAndNothingBeyond)
{
    const PaletteTheme& abyss = *PaletteTheme::find(QStringLiteral("abyss"));
    rig.themes.setCurrent(abyss);
    HealthRing* ring = overview()->healthRing();
    ring->hide();  // hidden, a new score is drawn at once
    const double r = (HealthRing::side - HealthRing::lineWidth) / 2, c = HealthRing::side / 2.0;
    // Degrees clockwise from 12 o'clock, `out` points off the middle line (outwards).
    const auto pixelAt = [&](const QImage& img, double degrees, double out = 0) {
        const double t = qDegreesToRadians(90 - degrees);
        return img.pixel(int(std::floor(c + (r + out) * std::cos(t))), int(std::floor(c - (r + out) * std::sin(t))));
    };
    // On every channel, alpha too: a palette's track may be its accent, faint.
    const auto apart = [](QRgb a, QColor b) {
        return std::max({std::abs(qRed(a) - b.red()), std::abs(qGreen(a) - b.green()), std::abs(qBlue(a) - b.blue()),
                         std::abs(qAlpha(a) - b.alpha())});
    };
    for (int score : {12, 37, 50, 63, 88}) {
        SCOPED_TRACE(score);
        ring->setScore(score);
        QImage img(HealthRing::side, HealthRing::side, QImage::Format_ARGB32);
        img.fill(Qt::transparent);
        ring->render(&img, {}, {}, QWidget::RenderFlags());
        const double end = OverviewModel::ringFraction(score) * 360;
        // The caps are dots of the band's width: some 6 degrees of arc either side of an end.
        for (double degrees = 8; degrees < 352; degrees += 4) {
            if (std::abs(degrees - end) < 8) continue;
            const QRgb px = pixelAt(img, degrees);
            if (degrees < end)
                EXPECT_GT(apart(px, abyss.border), 24) << degrees << " degrees: short of the arc's end, the track shows";
            else
                EXPECT_LE(apart(px, abyss.border), 2) << degrees << " degrees: past the arc's end, the arc shows";
            // Just inside and just outside the band: nothing drawn.
            for (double out : {-HealthRing::lineWidth / 2 - 2, HealthRing::lineWidth / 2 + 2})
                EXPECT_EQ(qAlpha(pixelAt(img, degrees, out)), 0) << degrees << " degrees, " << out << " off the middle";
        }
    }
}

TEST_F(Dashboard, ScoreBarsAndCardsShowTheSnapshot)
{
    HealthScore h = rig.monitor.currentHealth();
    h.cpuScore = 0;
    h.memoryScore = 50;
    h.diskScore = 100;
    rig.monitor.setCurrentHealth(h);
    settle();
    const auto& bars = overview()->scoreBars();
    EXPECT_EQ(bars[0]->score(), 0);
    EXPECT_EQ(bars[1]->score(), 50);
    EXPECT_EQ(bars[1]->color(), rig.themes.current().metricMemory);

    // Before the first sample: the monitor's placeholder.
    EXPECT_EQ(overview()->diskCard()->freeLine()->text(), QStringLiteral("500 GB free"));
    EXPECT_EQ(overview()->thermalCard()->temperature()->text(), QStringLiteral("—"));
    EXPECT_TRUE(overview()->thermalCard()->gauge()->isHidden());
    EXPECT_FALSE(overview()->topProcessCard()->noData()->isHidden());
    EXPECT_TRUE(overview()->topProcessCard()->name()->isHidden());
    EXPECT_EQ(overview()->networkCard()->connections()->text(), QStringLiteral("0"));

    PerformanceSnapshot s = rig.monitor.currentSnapshot();
    s.cpuTempC = 62;
    rig.monitor.setCurrentSnapshot(s);
    rig.network.publish(NetworkMonitor::Measurement{.rateIn = 1500, .connections = 3, .timestamp = rig.clock.now()});
    settle();
    EXPECT_FALSE(overview()->thermalCard()->gauge()->isHidden());
    EXPECT_EQ(overview()->networkCard()->inRate()->text(), QStringLiteral("1.5 KB/s"));
    rig.settings.setDataRateUnitRaw(QStringLiteral("bits"));
    settle();
    EXPECT_EQ(overview()->networkCard()->inRate()->text(), QStringLiteral("12.0 Kbps"));

    EXPECT_TRUE(overview()->memoryLeakBanner()->isHidden());
    EXPECT_TRUE(overview()->diskFullBanner()->isHidden());
    rig.ai.setDetectedLeaks(QList<MemoryLeak>(2));
    rig.ai.setPredictedDiskFullDate(rig.clock.now().addDays(30));
    settle();
    EXPECT_EQ(overview()->memoryLeakBanner()->text(), QStringLiteral("2 Memory Leaks"));
    EXPECT_FALSE(overview()->diskFullBanner()->isHidden());
}

TEST_F(Dashboard, ChartsAppearFromTwoPointsAndPlotTheNewestSixty)
{
    HistoryChartCard* cpu = overview()->cpuChart();
    EXPECT_FALSE(cpu->showsChart());
    rig.publishSample(10, 40);
    settle();
    EXPECT_FALSE(cpu->showsChart());
    rig.publishSample(20, 41);
    settle();
    EXPECT_TRUE(cpu->showsChart());
    EXPECT_TRUE(overview()->memoryChart()->showsChart());
    EXPECT_EQ(cpu->plottedPointCount(), 2);

    for (int i = 0; i < 68; ++i) rig.publishSample(i, 50);
    settle();
    ASSERT_EQ(rig.monitor.cpuHistory().size(), 70);
    EXPECT_EQ(cpu->plottedPointCount(), 60);
    EXPECT_EQ(cpu->plottedPoints().first().x(), double(rig.monitor.cpuHistory()[10].timestamp.toMSecsSinceEpoch()));
    EXPECT_EQ(cpu->plottedPoints().last().y(), 67);
    EXPECT_EQ(cpu->valueText(), QStringLiteral("67%"));
}

TEST_F(Dashboard, APaletteChangeRedrawsTheContentButNotTheSidebar)
{
    const QColor sidebar = colorFromHex(Sidebar::backgroundHex);
    const QImage before = shot();
    EXPECT_TRUE(near(before.pixel(3, 400), sidebar, 2));
    EXPECT_TRUE(near(before.pixel(210, 8), PaletteTheme::ember().background, 2));
    const QPoint selectedButton = view.sidebar()->button(DashboardTab::overview)->geometry().center() + QPoint(0, 0);
    const QRgb tintBefore = before.pixel(selectedButton.x() + 60, selectedButton.y());

    rig.themes.setCurrent(PaletteTheme::hud());
    const QImage after = shot();
    EXPECT_TRUE(near(after.pixel(3, 400), sidebar, 2));
    EXPECT_TRUE(near(after.pixel(210, 8), PaletteTheme::hud().background, 2));
    EXPECT_NE(after.pixel(selectedButton.x() + 60, selectedButton.y()), tintBefore) << "the selected tint follows the accent";
    for (SidebarButton* b : view.sidebar()->buttons()) EXPECT_EQ(b->accentColor(), PaletteTheme::hud().accent);
}

namespace {

// Paint events per widget, and the timers still armed under a widget.
struct PaintCounter : QObject {
    QHash<const QObject*, int> paints;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) ++paints[watched];
        return false;
    }
    int of(const QObject* o) const { return paints.value(o); }
};

}  // namespace

TEST_F(Dashboard, AScoreChangeDrawsOnlyTheFramesThatShowAndThenNothingRuns)
{
    rig.publishSample(10, 40, 80);
    rig.publishSample(11, 40, 80);
    settle();
    HealthRing* ring = overview()->healthRing();
    ASSERT_TRUE(waitDrawn([&] { return !ring->isAnimating(); }));
    ASSERT_DOUBLE_EQ(ring->shownFraction(), OverviewModel::ringFraction(80));
    PaintCounter counter;
    ring->installEventFilter(&counter);
    // A change glides after a pause: two glide lengths since the last one, and with the frames
    // of any glide before it (the first score's, where the window was shown before it came)
    // out of the 5 s whose frames the gauges share.
    QTest::qWait(5100);

    // One point more: the arc moves about 3.5 pixels along the glide's eased second, its last
    // frame where less than a pixel of the motion is left (some 0.8 s in).
    QElapsedTimer clock;
    clock.start();
    rig.publishSample(12, 40, 81);
    settle();
    ASSERT_TRUE(ring->isAnimating());
    ASSERT_TRUE(waitDrawn([&] { return !ring->isAnimating(); }));
    EXPECT_GE(clock.elapsed(), 700);
    EXPECT_DOUBLE_EQ(ring->shownFraction(), OverviewModel::ringFraction(81));
    EXPECT_GE(counter.of(ring), 2);
    EXPECT_LE(counter.of(ring), 8) << "a 60 Hz animation would draw about 60 frames";

    // Settled: nothing is drawn and no frame timer is left running.
    counter.paints.clear();
    QTest::qWait(300);
    EXPECT_EQ(counter.of(ring), 0);

    // Two samples that each move it, one straight after the other: readings that keep moving
    // are drawn as they come, in the sample's own paint, with no glide after the second.
    rig.publishSample(13, 40, 83);
    settle();
    rig.publishSample(14, 40, 86);
    settle();
    EXPECT_FALSE(ring->isAnimating());
    EXPECT_DOUBLE_EQ(ring->shownFraction(), OverviewModel::ringFraction(86));
    QCoreApplication::sendPostedEvents();
    counter.paints.clear();
    QTest::qWait(300);
    EXPECT_EQ(counter.of(ring), 0);
}

TEST_F(Dashboard, ChartsRedrawForANewSampleOnlyAndNotWhileTheWindowIsHidden)
{
    rig.publishSample(10, 40);
    rig.publishSample(20, 41);
    settle();
    HistoryChartCard* cpu = overview()->cpuChart();
    // Both points drawn, and that frame delivered before the counting starts.
    ASSERT_TRUE(waitDrawn([&] { return cpu->plottedPointCount() == 2; }));
    ASSERT_TRUE(cpu->showsChart());
    PaintCounter counter;
    QWidget* plot = cpu->plotView();
    plot->installEventFilter(&counter);

    // Values that are not samples (a network reading, the AI engine, a setting) leave the chart alone.
    rig.network.publish(NetworkMonitor::Measurement{.rateIn = 1500, .connections = 3, .timestamp = rig.clock.now()});
    rig.ai.setSystemPersonality(QStringLiteral("Calm"));
    rig.settings.setDataRateUnitRaw(QStringLiteral("bits"));
    settle();
    QTest::qWait(100);
    EXPECT_EQ(counter.of(plot), 0);

    rig.publishSample(30, 42);
    settle();
    EXPECT_TRUE(waitDrawn([&] { return counter.of(plot) > 0; }));
    EXPECT_EQ(counter.of(plot), 1);
    EXPECT_EQ(cpu->plottedPointCount(), 3);

    // Hidden: samples arrive, nothing is worked out or drawn; shown again, the tab catches up once.
    view.hide();
    counter.paints.clear();
    rig.publishSample(40, 43);
    rig.publishSample(50, 44);
    settle();
    EXPECT_EQ(cpu->plottedPointCount(), 3);
    EXPECT_EQ(counter.of(plot), 0);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    settle();
    EXPECT_TRUE(waitDrawn([&] { return cpu->plottedPointCount() == 5; }));
    EXPECT_EQ(cpu->plottedPointCount(), 5);
    EXPECT_EQ(cpu->valueText(), QStringLiteral("50%"));
}

TEST_F(Dashboard, AChartLineFadesInAcrossThePlotNotAcrossEachSegment)
{
    for (int i = 0; i < 60; ++i) rig.publishSample(50, 50);
    settle();
    HistoryChartCard* cpu = overview()->cpuChart();
    ASSERT_TRUE(cpu->showsChart());
    const QImage plot = cpu->plotView()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // The plot stands on the card's surface: how far a pixel is from it, as a share of how far
    // the metric's own colour is (255 for the line at full strength).
    const QColor ground = PaletteTheme::ember().surface, metric = PaletteTheme::ember().metricCPU;
    const auto distance = [&](QRgb px) {
        return std::abs(qRed(px) - ground.red()) + std::abs(qGreen(px) - ground.green()) + std::abs(qBlue(px) - ground.blue());
    };
    const double full = distance(metric.rgb());
    ASSERT_GT(full, 100);
    // The flat line's strongest pixel in each column, averaged over a stretch of columns.
    const auto strength = [&](double from, double to) {
        double sum = 0;
        int n = 0;
        for (int x = int(plot.width() * from); x < int(plot.width() * to); ++x, ++n) {
            int best = 0;
            for (int y = 0; y < plot.height(); ++y) best = std::max(best, distance(plot.pixel(x, y)));
            sum += 255 * best / full;
        }
        return n ? sum / n : 0.0;
    };
    const double leading = strength(0.10, 0.25), trailing = strength(0.85, 0.98);
    EXPECT_GT(trailing, 235);
    EXPECT_LT(leading, trailing - 30) << "60 % opacity at the leading side, full at the trailing side";
}

namespace {

// Where each widget was asked to paint, in the window's coordinates.
struct PaintRegions : QObject {
    QHash<const QObject*, QRegion> painted;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            const auto* w = static_cast<QWidget*>(watched);
            painted[watched] += static_cast<QPaintEvent*>(event)->region().translated(w->mapTo(w->window(), QPoint(0, 0)));
        }
        return false;
    }
};

}  // namespace

// A sample moves both curves across their whole plots. The plots paint the card's surface under
// themselves, so the window, the page and the cards are not drawn there first: three fills of
// both plots at every sample, for nothing anyone sees. What the plot shows is unchanged by it.
// (QRegion::contains(QRect) tells whether they overlap: a region covering a rectangle leaves
// nothing of it when subtracted.)
TEST_F(Dashboard, ASampleRedrawsThePlotsAloneNotWhatLiesUnderThem)
{
    for (int i = 0; i < 10; ++i) rig.publishSample(30 + i, 40 + i);
    settle();
    HistoryChartCard* cpu = overview()->cpuChart();
    HistoryChartCard* memory = overview()->memoryChart();
    ASSERT_TRUE(waitDrawn([&] { return cpu->plottedPointCount() == 10 && memory->plottedPointCount() == 10; }));
    QWidget* plots[] = {cpu->plotView(), memory->plotView()};
    PaintRegions regions;
    QWidget* under[] = {&view, overview(), cpu, memory};
    for (QWidget* w : under) w->installEventFilter(&regions);
    for (QWidget* w : plots) w->installEventFilter(&regions);

    rig.publishSample(70, 20);
    settle();
    ASSERT_TRUE(waitDrawn([&] { return !regions.painted.value(plots[0]).isEmpty() && !regions.painted.value(plots[1]).isEmpty(); }));
    const int highest[] = {70, 49};  // each curve's highest reading
    for (int i = 0; i < 2; ++i) {
        QWidget* plot = plots[i];
        const QRect curve = static_cast<HistoryPlot*>(plot)->plotRect().toAlignedRect().translated(plot->mapTo(&view, QPoint(0, 0)));
        // The curve moved across the whole plot, in the rows from its top down; above it the plot
        // holds its grid alone, and that is not drawn again.
        const int top = curve.top() + curve.height() * (100 - highest[i]) / 100 + 1;
        const QRect reached(curve.left(), top, curve.width(), curve.bottom() + 1 - top);
        EXPECT_TRUE(QRegion(reached).subtracted(regions.painted.value(plot)).isEmpty()) << "the curve moved across the plot";
        EXPECT_FALSE(regions.painted.value(plot).intersects(QRect(curve.left(), curve.top(), curve.width(), curve.height() / 5)))
            << "the empty rows above the curve drawn again";
        for (QWidget* w : under)
            EXPECT_FALSE(regions.painted.value(w).intersects(curve)) << w->metaObject()->className() << " drawn under a plot";
    }
    // Against the card beside the plot: the ground is the surface the card paints.
    const QImage shown = shot();
    const QPoint plotCorner = cpu->plotView()->mapTo(&view, cpu->plotView()->rect().bottomRight() - QPoint(1, 0));
    const QPoint cardBeside = cpu->mapTo(&view, QPoint(cpu->width() / 2, cpu->height() - 4));
    EXPECT_EQ(shown.pixel(plotCorner), shown.pixel(cardBeside));
    EXPECT_TRUE(near(shown.pixel(plotCorner), PaletteTheme::ember().surface, 1));
}

TEST(DashboardWindow, OpensByAddressClosesWithoutQuittingAndReopensOnOverview)
{
    Rig rig;
    DashboardWindowController windows(rig.env());
    EXPECT_FALSE(windows.window());
    EXPECT_FALSE(windows.handleRequest(QStringLiteral("veltranmoor://settings")));
    EXPECT_FALSE(windows.window());
    EXPECT_TRUE(windows.handleRequest(QStringLiteral("veltranmoor://dashboard")));
    QPointer<DetailedView> first = windows.window();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Dashboard — Veltranmoor AI"));
    EXPECT_EQ(first->objectName(), QStringLiteral("detailed-dashboard"));
    // Its usual size and minimum, each cut to what the screen leaves.
    const QSize room = WindowFit::contentLimit(first->screen()->availableGeometry(), WindowFit::frameOf(*first));
    EXPECT_EQ(first->size(), QSize(1100, 750).boundedTo(room));
    EXPECT_EQ(first->minimumSize(), QSize(1000, 700).boundedTo(room));

    first->selectTab(DashboardTab::network);
    EXPECT_TRUE(windows.handleRequest(QString()));  // a plain second start
    EXPECT_EQ(windows.window(), first.data());

    first->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    EXPECT_FALSE(windows.window());

    windows.open();
    ASSERT_TRUE(windows.window());
    EXPECT_EQ(windows.window()->selectedTab(), DashboardTab::overview);
}

TEST(DashboardWindow, OnlyTheDashboardAddressOpensIt)
{
    for (const char* yes : {"veltranmoor://dashboard", "VELTRANMOOR://Dashboard", "veltranmoor://dashboard/",
                            " veltranmoor://dashboard\n"})
        EXPECT_TRUE(DashboardWindowController::isDashboardURL(QString::fromUtf8(yes))) << yes;
    for (const char* no : {"", "veltranmoor://", "veltranmoor://settings", "veltranmoor://dashboard/x",
                           "veltranmoor://dashboard?x=1", "http://dashboard", "veltranmoor:dashboard",
                           "veltranmoor://user@dashboard", "veltranmoor://dashboard:80"})
        EXPECT_FALSE(DashboardWindowController::isDashboardURL(QString::fromUtf8(no))) << no;
}

namespace {

// A card alone in a window, shown, and the layout requests the window and everything in it get.
template <class Card>
struct CardInWindow {
    Rig rig;
    QWidget window;
    Card* card;
    explicit CardInWindow(QSize size)
    {
        auto* layout = new QVBoxLayout(&window);
        card = new Card(rig.themes, &window);
        layout->addWidget(card);
        window.resize(size);
        window.show();
    }
};

struct LayoutRequests : QObject {
    QStringList requested;
    void watch(QWidget& window)
    {
        window.installEventFilter(this);
        for (QWidget* w : window.findChildren<QWidget*>()) w->installEventFilter(this);
    }
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::LayoutRequest) requested << o->metaObject()->className();
        return false;
    }
};

}  // namespace

// A chart card's reading at each sample: its count of digits changes now and then ("9.8 / 31 GB",
// "10.2 / 31 GB"). The reading keeps the room of the widest it has shown, standing at its right
// edge, so only a reading wider than any before lays the card out again.
TEST(HistoryChartCard, AReadingLaysTheCardOutOnlyWhenItIsWiderThanAnyBefore)
{
    CardInWindow<HistoryChartCard> shown({420, 240});
    HistoryChartCard* card = shown.card;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown.window));
    OverviewModel::Chart chart;
    chart.title = QStringLiteral("MEMORY PRESSURE");
    chart.metricColor = shown.rig.themes.current().metricMemory;
    const auto show = [&](const char* value) {
        chart.valueText = QString::fromLatin1(value);
        card->setChart(chart);
        settle();
    };
    show("9.8 / 31 GB");
    LayoutRequests layouts;
    layouts.watch(shown.window);
    const struct {
        const char* value;
        bool wider;  // than every reading before it
    } samples[] = {{"9.7 / 31 GB", false}, {"10.2 / 31 GB", true}, {"9.9 / 31 GB", false},
                   {"10.0 / 31 GB", false}, {"8.1 / 31 GB", false}, {"100.0 / 128 GB", true}, {"7.5 / 31 GB", false}};
    for (const auto& sample : samples) {
        show(sample.value);
        EXPECT_EQ(card->valueText(), QString::fromLatin1(sample.value));
        EXPECT_EQ(!layouts.requested.isEmpty(), sample.wider) << sample.value << ": laid out again for "
                                                              << layouts.requested.join(QLatin1Char(' ')).toStdString();
        layouts.requested.clear();
        // The reading ends where the room for it ends.
        TextView* value = card->valueView();
        const int drawnWidth = QFontMetrics(value->font()).horizontalAdvance(value->text());
        QImage shot(value->size(), QImage::Format_ARGB32_Premultiplied);
        shot.fill(Qt::transparent);
        value->render(&shot, {}, {}, QWidget::RenderFlags());
        int left = shot.width(), right = -1;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (qAlpha(shot.pixel(x, y)) > 64) left = std::min(left, x), right = std::max(right, x);
        EXPECT_GE(right, shot.width() - 4) << sample.value << ": the reading stands away from its right edge";
        EXPECT_GE(left, shot.width() - drawnWidth - 4) << sample.value;
    }
}

// The top-process card at each sample: new figures, and a name that seldom changes or takes turns
// with a few others on a busy machine. Figures keep the room of the widest usual ones and a name
// is cut to its column whatever its length, so no sample lays the card out again; and a name is
// measured once, not again when it comes back.
TEST(TopProcessCard, ASampleLaysNothingOutAndMeasuresAReturningNameNoMore)
{
    CardInWindow<TopProcessCard> shown({320, 200});
    TopProcessCard* card = shown.card;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown.window));
    const auto show = [&](const char* name, const char* cpu, const char* memory) {
        card->display({QString::fromLatin1(name), QString::fromLatin1(cpu), QString::fromLatin1(memory)});
        settle();
    };
    show("firefox", "12.3% CPU", "812 MB");
    LayoutRequests layouts;
    layouts.watch(shown.window);
    const int measured = card->name()->measurements();
    const struct {
        const char* name;
        const char* cpu;
        const char* memory;
    } samples[] = {
        {"firefox", "7.9% CPU", "1812 MB"},
        {"firefox", "100.0% CPU", "9 MB"},
        {"Xorg", "31.0% CPU", "96 MB"},
        {"firefox", "12.3% CPU", "812 MB"},
        {"Xorg", "4.2% CPU", "95 MB"},
    };
    for (const auto& s : samples) {
        show(s.name, s.cpu, s.memory);
        EXPECT_EQ(card->name()->text(), QString::fromLatin1(s.name));
        EXPECT_EQ(card->cpu()->text(), QString::fromLatin1(s.cpu));
        EXPECT_EQ(card->memory()->text(), QString::fromLatin1(s.memory));
        EXPECT_TRUE(layouts.requested.isEmpty()) << s.name << " " << s.cpu << " " << s.memory << ": laid out again for "
                                                 << layouts.requested.join(QLatin1Char(' ')).toStdString();
        layouts.requested.clear();
    }
    // Only the name not seen before was measured.
    EXPECT_EQ(card->name()->measurements(), measured + 1);
}
