#include "ui/HUDRig.h"
#include "assistant/ScriptedServer.h"
#include "support/HostileText.h"
#include "support/WaitDrawn.h"
#include "ui/dashboard/AIInsightsTab.h"
#include "ui/dashboard/DetailedView.h"
#include "ui/shell/HUDReadout.h"
#include "ui/shell/HeroDeltaView.h"
#include "ui/theme/FrameTicker.h"
#include "ui/theme/HUDPanel.h"
#include "ui/theme/HexGauge.h"
#include "ui/theme/TavrilonHeroButton.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <vector>
#include <gtest/gtest.h>
#include <QPaintEvent>

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QEnterEvent>
#include <QFontDatabase>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>

#include <cmath>

namespace {

constexpr uint64_t kGiB = 1ULL << 30;

QString shotPath(const QString& name)
{
    QDir().mkpath(QStringLiteral(VELTRANMOOR_SCREENSHOTS));
    return QDir(QStringLiteral(VELTRANMOOR_SCREENSHOTS)).filePath(name + QStringLiteral(".png"));
}

QList<CPUDataPoint> history(int points)
{
    QList<CPUDataPoint> h;
    for (int i = 0; i < points; ++i) h << CPUDataPoint{QUuid::createUuid(), QDateTime(), double(i)};
    return h;
}

// The panel once its content has stopped moving: the hero card's transition and the gauges'
// glide over and their last frames drawn. Only the card's own breathing goes on.
bool stillDrawn(HUDWidgetView& view, int ms = 30000)
{
    HeroDeltaView* card = view.hero();
    const auto gauges = view.findChildren<HexGauge*>();
    return waitDrawn([&] {
        if (card->inTransition()) return false;
        for (const HexGauge* g : gauges)
            if (g->isAnimating()) return false;
        return true;
    }, ms);
}

void hover(QWidget* w)
{
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)));
    QCoreApplication::sendEvent(w, &enter);
}

}  // namespace

TEST(HUDReadout, TheTextsOverTheViewModel)
{
    dashboard_rig::Rig rig;
    PerformanceSnapshot base;
    base.cpuUsage = 37.9;
    base.memoryUsed = 6;
    base.memoryTotal = 16;
    base.diskTotal = 500 * kGiB;
    base.diskUsed = 400 * kGiB;
    HealthScore health;
    health.score = 83;

    struct Case {
        const char* name;
        std::function<void(PerformanceSnapshot&, HUDReadout::LearnedInput&)> edit;
        int historyPoints;
        bool monitoring;
        std::function<void(const HUDReadout::Values&)> check;
    };
    const Case cases[] = {
        {"figures round as the Overview rounds them", [](auto&, auto&) {}, 5, true,
         [](const HUDReadout::Values& v) {
             EXPECT_EQ(v.cpuPercent, 38);
             EXPECT_EQ(v.memoryPercent, 38);  // 6 of 16 is 37.5
             EXPECT_EQ(v.health, 83);
             EXPECT_EQ(v.monitoring, QStringLiteral("LIVE"));
             EXPECT_EQ(v.freeDisk, QStringLiteral("107 GB"));  // 100 GiB free is 107.4 * 10^9 bytes
             EXPECT_FALSE(v.awaitingTelemetry);
         }},
        {"no memory total", [](PerformanceSnapshot& s, auto&) { s.memoryTotal = 0; }, 5, true,
         [](const HUDReadout::Values& v) { EXPECT_EQ(v.memoryPercent, 0); }},
        {"no temperature: the thermal level's name",
         [](PerformanceSnapshot& s, auto&) { s.thermalState = ThermalLevel::serious; }, 5, true,
         [](const HUDReadout::Values& v) {
             EXPECT_EQ(v.temperature, QStringLiteral("Serious"));
             EXPECT_EQ(v.thermalCaps, QStringLiteral("SERIOUS"));
             EXPECT_EQ(v.thermalSymbol, QStringLiteral("thermometer.high"));
         }},
        {"a temperature reading",
         [](PerformanceSnapshot& s, auto&) { s.cpuTempC = 61.4; s.thermalState = ThermalLevel::critical; }, 5, false,
         [](const HUDReadout::Values& v) {
             EXPECT_EQ(v.temperature, QStringLiteral("61°C"));
             EXPECT_EQ(v.thermalCaps, QStringLiteral("CRITICAL"));
             EXPECT_EQ(v.thermalSymbol, QStringLiteral("thermometer.sun.fill"));
             EXPECT_EQ(v.monitoring, QStringLiteral("IDLE"));
         }},
        {"one CPU point awaits telemetry", [](auto&, auto&) {}, 1, true,
         [](const HUDReadout::Values& v) { EXPECT_TRUE(v.awaitingTelemetry); }},
        {"the trace keeps the last 40 points", [](auto&, auto&) {}, 55, true,
         [](const HUDReadout::Values& v) {
             ASSERT_EQ(v.trace.size(), 40);
             EXPECT_DOUBLE_EQ(v.trace.first(), 0.15);
             EXPECT_DOUBLE_EQ(v.trace.last(), 0.54);
         }},
        {"learned state", [](auto&, HUDReadout::LearnedInput& l) {
             l.learningLevel = 0.379;
             l.personality = QStringLiteral("A steady machine");
             l.baselines = 12;
             l.leaks = 1;
             l.anomalies = 3;
         }, 5, true,
         [](const HUDReadout::Values& v) {
             EXPECT_EQ(v.learningPercent, 38);
             EXPECT_EQ(v.personality, QStringLiteral("A steady machine"));
             EXPECT_EQ(v.baselines, 12);
             EXPECT_FALSE(v.topInsight.has_value());
         }},
        {"only the newest insight", [](auto&, HUDReadout::LearnedInput& l) {
             AIInsight newest;
             newest.title = QStringLiteral("Memory leak suspected");
             newest.severity = AIInsight::Severity::critical;
             AIInsight older;
             older.title = QStringLiteral("Older");
             l.insights = {newest, older};
         }, 5, true,
         [](const HUDReadout::Values& v) {
             EXPECT_EQ(v.topInsight, QStringLiteral("\u25B8 Memory leak suspected"));
             EXPECT_EQ(v.topSeverity, AIInsight::Severity::critical);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PerformanceSnapshot s = base;
        HUDReadout::LearnedInput learned;
        c.edit(s, learned);
        c.check(HUDReadout::compute(s, health, history(c.historyPoints), c.monitoring, learned, rig.settings));
    }

    const PaletteTheme& t = PaletteTheme::ember();
    for (const auto& [score, color] : {std::pair{100, t.success}, std::pair{80, t.success}, std::pair{79, t.warning},
                                       std::pair{50, t.warning}, std::pair{49, t.danger}})
        EXPECT_EQ(HUDReadout::healthColor(score, t), color) << score;
    EXPECT_EQ(HUDReadout::learningFillWidth(200, 0), 4);
    EXPECT_EQ(HUDReadout::learningFillWidth(200, 0.5), 100);
    EXPECT_EQ(HUDReadout::optimizeOutcome({QStringLiteral("Freed 1 GB"), QString()}), QStringLiteral("Freed 1 GB"));
    EXPECT_EQ(HUDReadout::optimizeOutcome({QStringLiteral("A"), QStringLiteral("B")}), QStringLiteral("A \u00B7 B"));
}

TEST(HeroDeltaView, StatesFollowTheMetricThresholds)
{
    const auto outcome = [](OutcomeMetric m, double delta) {
        MeasuredOutcome o;
        o.metric = m;
        o.delta = delta;
        return std::optional<MeasuredOutcome>(o);
    };
    using S = HeroDeltaView::State;
    const struct {
        std::optional<MeasuredOutcome> hero;
        S state;
        QString identity;
    } cases[] = {
        {std::nullopt, S::dormant, QStringLiteral("dormant")},
        {outcome(OutcomeMetric::memFreedMB, 150), S::gold, QStringLiteral("gold-+150 MB")},
        {outcome(OutcomeMetric::memFreedMB, 149.9), S::greyFloor, QStringLiteral("grey-floor")},
        {outcome(OutcomeMetric::memPressureDrop, 8), S::gold, QStringLiteral("gold-+8 pts")},
        {outcome(OutcomeMetric::tempDropC, 1.49), S::greyFloor, QStringLiteral("grey-floor")},
        {outcome(OutcomeMetric::diskFreedGB, 0.25), S::gold, QStringLiteral("gold-+0.2 GB")},
        {outcome(OutcomeMetric::cpuDrop, 5), S::gold, QStringLiteral("gold-+5 %")},
        {outcome(OutcomeMetric::cpuDrop, std::nan("")), S::greyFloor, QStringLiteral("grey-floor")},
    };
    for (const auto& c : cases) {
        const std::string trace = c.identity.toStdString();
        EXPECT_EQ(HeroDeltaView::state(c.hero), c.state) << trace;
        EXPECT_EQ(HUDReadout::heroIsSignificant(c.hero), c.state == S::gold) << trace;
        EXPECT_EQ(HeroDeltaView::identity(c.hero), c.identity) << trace;
    }
    EXPECT_EQ(HeroDeltaView::floorTitle(S::dormant), QStringLiteral("AWAITING FIRST"));
    EXPECT_EQ(HeroDeltaView::floorCaption(S::dormant), QStringLiteral("MEASURED OUTCOME"));
    EXPECT_EQ(HeroDeltaView::floorTitle(S::greyFloor), QStringLiteral("\u2014"));
    EXPECT_EQ(HeroDeltaView::floorCaption(S::greyFloor), QStringLiteral("NO MEASURED IMPROVEMENT"));
}

TEST(HeroDeltaView, TrackRecordStatusWordsAndColours)
{
    const PaletteTheme& t = PaletteTheme::ember();
    const auto epitope = [](QString name, EpitopeState state, int outcomes, double rate) {
        Epitope e;
        e.displayName = std::move(name);
        e.state = state;
        for (int i = 0; i < outcomes; ++i) e.outcomes << true;
        e.successRate = rate;
        return e;
    };
    const QList<HeroDeltaView::TrackRow> rows = HeroDeltaView::trackRows(
        {epitope(QStringLiteral("Retired kind"), EpitopeState::retired, 10, 0.9),
         epitope(QStringLiteral("New kind"), EpitopeState::learning, 2, 1.0),
         epitope(QStringLiteral("Reliable"), EpitopeState::reinforced, 6, 1.0),
         epitope(QStringLiteral("Fading"), EpitopeState::decaying, 7, 0.857),
         epitope(QStringLiteral("Nearly all"), EpitopeState::reinforced, 20, 0.999),
         epitope(QStringLiteral("Whole"), EpitopeState::decaying, 4, 0.29)},
        t);
    ASSERT_EQ(rows.size(), 6);
    EXPECT_EQ(rows[0].status, QStringLiteral("retired"));
    EXPECT_EQ(rows[0].color, HeroDeltaView::nullGrey());
    EXPECT_EQ(rows[1].status, QStringLiteral("learning\u2026"));
    EXPECT_EQ(rows[1].color, t.mono);
    EXPECT_EQ(rows[2].status, QStringLiteral("100%"));
    EXPECT_EQ(rows[2].color, t.success);
    // A rate is read as far as it has reached: 85.7 reads 85, 99.9 never 100; 0.29 of a hundred
    // is 29 however its arithmetic falls.
    EXPECT_EQ(rows[3].status, QStringLiteral("85%"));
    EXPECT_EQ(rows[3].color, t.warning);
    EXPECT_EQ(rows[4].status, QStringLiteral("99%"));
    EXPECT_EQ(rows[5].status, QStringLiteral("29%"));
}

TEST(HeroDeltaView, RevertShowsOnHoverWithinTheWindowAndRunsOnce)
{
    HUDRig r;
    HUDWidgetView& view = r.show();
    HeroDeltaView* card = view.hero();
    EXPECT_EQ(card->currentState(), HeroDeltaView::State::dormant);

    r.recordOutcome(OutcomeMetric::memPressureDrop, 12);
    int undos = 0;
    r.shell.armPendingRevert([&undos] { ++undos; });
    EXPECT_EQ(card->currentState(), HeroDeltaView::State::gold);
    EXPECT_FALSE(card->revertButton()->isVisible()) << "only while hovered";
    hover(card);
    ASSERT_TRUE(card->revertButton()->isVisible());

    QTest::mouseClick(card->revertButton(), Qt::LeftButton);
    EXPECT_EQ(undos, 1);
    EXPECT_FALSE(r.library.heroDelta().has_value());
    EXPECT_EQ(card->currentState(), HeroDeltaView::State::dormant);
    EXPECT_FALSE(card->revertButton()->isVisible());
    card->revert();
    EXPECT_EQ(undos, 1);

    // After the 5 s window the button no longer appears.
    r.recordOutcome(OutcomeMetric::memPressureDrop, 12);
    r.shell.armPendingRevert([&undos] { ++undos; });
    r.rig.scheduler.advance(std::chrono::seconds(5));
    hover(card);
    EXPECT_FALSE(card->revertButton()->isVisible());
    EXPECT_EQ(card->currentState(), HeroDeltaView::State::gold);
}

TEST(HeroDeltaView, ThePullTabOpensTheTrackRecord)
{
    HUDRig r;
    HUDWidgetView& view = r.show();
    HeroDeltaView* card = view.hero();
    QTest::mouseClick(card->pullTab(), Qt::LeftButton);
    ASSERT_NE(card->trackRecord(), nullptr);
    EXPECT_TRUE(card->trackRecord()->isVisible());
    EXPECT_TRUE(card->trackRecord()->grab().toImage().save(shotPath(QStringLiteral("hud_track_record_empty"))));
    card->toggleTrackRecord();
    ASSERT_TRUE(QTest::qWaitFor([&] { return card->trackRecord() == nullptr; }, 30000));
}

static std::string rectText(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

// The track record opens above the card, inside the screen's area; with the HUD at the top of the
// screen, where there is no room above the card, below it. Never over the card.
TEST(HeroDeltaView, TheTrackRecordOpensInsideTheScreenAboveTheCardOrBelowWhereThereIsNoRoom)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    for (const bool atTop : {false, true}) {
        SCOPED_TRACE(atTop ? "HUD at the top of the screen" : "HUD at the bottom of the screen");
        HUDRig r;
        HUDWidgetView& view = r.show();
        view.move(area.left(), atTop ? area.top() - view.hero()->mapTo(&view, QPoint(0, 0)).y() + 4
                                     : area.bottom() + 1 - view.height());
        HeroDeltaView* card = view.hero();
        card->toggleTrackRecord();
        QWidget* popup = card->trackRecord();
        ASSERT_NE(popup, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
        const QRect cardRect(card->mapToGlobal(QPoint(0, 0)), card->size());
        const QRect placed = popup->frameGeometry();
        EXPECT_TRUE(area.contains(placed)) << rectText(placed) << " outside " << rectText(area);
        EXPECT_FALSE(placed.intersects(cardRect)) << rectText(placed) << " over the card " << rectText(cardRect);
        if (atTop) EXPECT_GT(placed.top(), cardRect.bottom()) << "not below the card";
        else EXPECT_LT(placed.bottom(), cardRect.top()) << "not above the card";
        card->toggleTrackRecord();
    }
}

TEST(HeroDeltaView, ScreenshotsOfTheThreeStates)
{
    HUDRig r;
    HUDWidgetView& view = r.show();
    HeroDeltaView* card = view.hero();
    MeasuredOutcome gold;
    gold.metric = OutcomeMetric::memFreedMB;
    gold.delta = 412;
    gold.before = 9.6;
    gold.after = 9.2;
    MeasuredOutcome grey = gold;
    grey.delta = 40;
    const struct {
        const char* name;
        std::optional<MeasuredOutcome> hero;
    } states[] = {{"hud_hero_dormant", std::nullopt}, {"hud_hero_grey", grey}, {"hud_hero_gold", gold}};
    for (const auto& s : states) {
        card->pinOutcome(s.hero);
        ASSERT_TRUE(stillDrawn(view)) << s.name;
        const QImage shot = view.grab(card->geometry()).toImage();
        EXPECT_TRUE(shot.save(shotPath(QString::fromLatin1(s.name)))) << s.name;
        // Something was drawn beyond the background.
        bool varied = false;
        for (int y = 0; y < shot.height() && !varied; y += 2)
            for (int x = 0; x < shot.width() && !varied; x += 2) varied = shot.pixel(x, y) != shot.pixel(0, 0);
        EXPECT_TRUE(varied) << s.name;
    }
}

TEST(HUDWidgetView, TheReadoutDimsWhileTheHeroShowsARealImprovement)
{
    HUDRig r;
    HUDWidgetView& view = r.show();
    EXPECT_NEAR(view.readoutOpacity(), 0.88, 1e-9);
    r.recordOutcome(OutcomeMetric::memPressureDrop, 12);
    EXPECT_TRUE(view.heroIsLive());
    EXPECT_NEAR(view.readoutOpacity(), 0.88, 0.05) << "animated, not at once";
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::abs(view.readoutOpacity() - 0.45) < 1e-9; }, 30000));
    r.library.clearHeroDelta();
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::abs(view.readoutOpacity() - 0.88) < 1e-9; }, 30000));
}

namespace {

// Counts the paint events of a widget and its descendants, with the area each covered in the
// top widget's coordinates.
struct PaintWatch : QObject {
    QWidget* top;
    QList<QRect> areas;
    explicit PaintWatch(QWidget* t) : top(t)
    {
        top->installEventFilter(this);
        for (QWidget* w : top->findChildren<QWidget*>()) w->installEventFilter(this);
    }
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) {
            auto* w = static_cast<QWidget*>(o);
            const QRect r = static_cast<QPaintEvent*>(e)->rect();
            areas << QRect(w->mapTo(top, r.topLeft()), r.size());
        }
        return false;
    }
};

}  // namespace

TEST(HUDWidgetView, ASampleRedrawsOnlyWhatChangedAndAHiddenPanelCatchesUpWhenShown)
{
    HUDRig r;
    HUDWidgetView& view = r.show();
    PerformanceSnapshot snap = r.rig.monitor.currentSnapshot();
    snap.cpuUsage = 40;
    r.rig.monitor.setCurrentSnapshot(snap);
    const auto gauges = view.findChildren<HexGauge*>();
    ASSERT_EQ(gauges.size(), 2);
    ASSERT_TRUE(stillDrawn(view));

    // The same figures again: nothing outside the breathing hero card is drawn.
    PaintWatch watch(&view);
    r.rig.monitor.setCurrentSnapshot(snap);
    QTest::qWait(300);  // room for a glide the repeat must not start
    QCoreApplication::sendPostedEvents();
    const QRect hero = view.hero()->geometry();
    for (const QRect& area : watch.areas) EXPECT_TRUE(hero.contains(area)) << area.x() << "," << area.y() << " " << area.width() << "x" << area.height();

    // Published while hidden, shown when it is shown.
    view.hide();
    snap.cpuUsage = 77;
    r.rig.monitor.setCurrentSnapshot(snap);
    view.show();
    EXPECT_EQ(gauges[0]->label(), QStringLiteral("77%"));
    EXPECT_TRUE(view.readoutText().contains(QStringLiteral("CPU 77%")));
}

// While the session is idle (the screen saver up) or the panel is hidden nobody sees the card's
// swells: they rest, nothing is drawn for a sample that changes nothing, no frame wakes the loop,
// and the swells take up again after.
TEST(HUDWidgetView, WhileTheSessionIsIdleOrThePanelHiddenTheCardRestsAndARepeatedSampleDrawsNothing)
{
    const struct {
        const char* name;
        std::function<void(HUDWidgetView&, bool)> outOfSight;
    } rows[] = {
        {"idle session", [](HUDWidgetView&, bool out) { FrameTicker::setSessionIdle(out); }},
        {"hidden panel", [](HUDWidgetView& view, bool out) { view.setVisible(!out); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        HUDRig r;
        HUDWidgetView& view = r.show();
        HeroDeltaView* card = view.hero();
        const auto gauges = view.findChildren<HexGauge*>();
        ASSERT_TRUE(waitDrawn([&] {
            return !card->inTransition() && !gauges[0]->isAnimating() && !gauges[1]->isAnimating();
        }, 10000));
        ASSERT_TRUE(card->isBreathing());
        struct Resume {
            ~Resume() { FrameTicker::setSessionIdle(false); }
        } resume;

        row.outOfSight(view, true);
        EXPECT_FALSE(card->isBreathing());
        // What was asked for before is delivered; from here on nothing is to be drawn.
        QCoreApplication::sendPostedEvents();
        PaintWatch watch(&view);
        const quint64 wakes = FrameTicker::wakeCount();
        r.rig.monitor.setCurrentSnapshot(r.rig.monitor.currentSnapshot());
        // Longer than the floor's swell one way: a breathing frame would have come by then.
        QTest::qWait(3000);
        QCoreApplication::sendPostedEvents();
        for (const QRect& area : watch.areas) {
            const QWidget* at = view.childAt(area.center());
            ADD_FAILURE() << "drawn out of sight: " << area.x() << "," << area.y() << " " << area.width() << "x"
                          << area.height() << " (" << (at ? at->metaObject()->className() : "the panel") << ")";
        }
        EXPECT_EQ(FrameTicker::wakeCount(), wakes) << "frames woke the loop out of sight";

        row.outOfSight(view, false);
        EXPECT_TRUE(card->isBreathing());
        watch.areas.clear();
        const QRect hero = view.hero()->geometry();
        EXPECT_TRUE(waitDrawn([&] { return !watch.areas.isEmpty(); }, 60000)) << "no breathing once back in sight";
        // Back from idle, only the card's swells are drawn; a panel shown again is drawn whole once.
        if (std::string(row.name) == "idle session") {
            for (const QRect& area : watch.areas)
                EXPECT_TRUE(hero.contains(area)) << area.x() << "," << area.y() << " " << area.width() << "x" << area.height();
        }
    }
}

TEST(HeroDeltaView, TheFloorBreathesOnlyWhereItsTextsMoveByAStep)
{
    HUDRig r;
    HUDWidgetView& view = r.show();
    HeroDeltaView* card = view.hero();
    ASSERT_TRUE(stillDrawn(view));  // risen in; breathing from here on
    ASSERT_TRUE(card->isBreathing());
    struct Count : QObject {
        QList<QRect> rects;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint) rects << static_cast<QPaintEvent*>(e)->rect();
            return false;
        }
    } count, under;
    card->installEventFilter(&count);
    view.installEventFilter(&under);
    // The swells start at their slow turn and are long: a few frames take seconds.
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(waitDrawn([&] { return count.rects.size() >= 4; }, 60000)) << "still breathing";
    // A frame only where a swell carried its ink on: each swell covers its levels once per
    // length, and two frames in a row carry more than a step together (else the first was not
    // needed), so no more than two frames a step over the time; each over the texts, not the card.
    const std::array<double, 3> levels = HeroDeltaView::breathLevels(r.rig.themes.current());
    const double stepsPerSecond = 2 * (levels[1] / 2.4 + levels[2] / 1.8) / card->breathStep();
    EXPECT_LE(count.rects.size(), 2 + clock.elapsed() * stepsPerSecond / 1000) << "in " << clock.elapsed() << " ms";
    for (const QRect& rect : count.rects) {
        EXPECT_LT(rect.height(), card->height()) << "the whole card was redrawn";
        EXPECT_TRUE(card->rect().contains(rect));
    }
    // The card draws the panel under itself: the panel is not redrawn for its frames, and what
    // the card put there continues the panel around it (the rows just above the card, in the
    // same phase of the scan lines, differ by the panel's faint gradient and texture alone).
    EXPECT_TRUE(under.rects.isEmpty()) << under.rects.size() << " panel redraws";
    const QImage shot = view.grab().toImage();
    const QRect at = card->geometry();
    for (int x = at.left() + 2; x < at.right() - 20; x += 7) {
        const QRgb inside = shot.pixel(x, at.top() + 1), outside = shot.pixel(x, at.top() - 3);
        EXPECT_LE(std::abs(qRed(inside) - qRed(outside)) + std::abs(qGreen(inside) - qGreen(outside)) +
                      std::abs(qBlue(inside) - qBlue(outside)),
                  12)
            << "at x " << x;
    }
}

// The card breathes on its own all day, and every frame wakes the process and its X server: the
// swells keep their designed length and depth (a swell stretched until no one sees it move is no
// breathing), drawn in equal steps as small as the frames allowed in any 5 s permit. Each frame
// changes the panel by at most its step, every frame changes something, no 5 s holds more frames
// than allowed, and where that allowance is what limits the step, the busiest 5 s use it. The
// frames run through whole swells on Ember's dormant floor (near-white ink on near-black, where the
// allowance binds) and on a glowing palette's gold number, and on each after the other state
// breathed first: a swell started there keeps no frame and no step of the one shown.
TEST(HeroDeltaView, BreathingSwellsAtItsDesignedPaceInEqualStepsWithinItsFramesAllowed)
{
    const struct {
        const char* palette;
        bool gold;
        // The other state was shown, risen in and breathing before this one.
        bool otherFirst;
        // Seconds after which every swell shown is back where it started, at their designed
        // lengths: the floor's (2.4 s one way) with the caption's pulse (1.8 s); the glow's (3.2 s).
        double cycle;
        // The least swing of the deepest pixel, in levels: Ember's floor texts are near-white ink
        // on a near-black floor that swings from 0.72 to full, and the caption pulses from 0.8 on
        // top (from 58 % to full, some 100 levels, less the edges' antialiasing); the gold
        // number's glow swings from 0.42 to 0.84 of the accent, blurred.
        int depth;
        // How many frames fewer than allowed the busiest 5 s may take where the allowance sets the
        // step: near a turn a swell comes back before a step is reached, and no frame is drawn.
        int slack;
    } rows[] = {{"ember", false, false, 14.4, 80, 2},
                {"hud", true, false, 6.4, 55, 2},
                {"hud", true, true, 6.4, 55, 2},
                {"hud", false, true, 14.4, 80, 2}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.palette) + (row.gold ? " gold" : " floor") + (row.otherFirst ? " after the other" : ""));
        HUDRig r;
        r.rig.themes.setCurrent(*PaletteTheme::find(QString::fromLatin1(row.palette)));
        HUDWidgetView& view = r.show();
        HeroDeltaView* card = view.hero();
        const double frame = HeroDeltaView::breathFrameMs / 1000.0;
        if (row.otherFirst) {
            if (!row.gold) r.recordOutcome(OutcomeMetric::memFreedMB, 412);
            ASSERT_TRUE(waitDrawn([&] { return !card->inTransition(); }));
            // A few frames of the other state's swells, which start their clocks.
            for (int i = 0; i < 10; ++i) card->breathe(frame);
            if (!row.gold) r.library.clearHeroDelta();
        }
        if (row.gold) r.recordOutcome(OutcomeMetric::memFreedMB, 412);
        ASSERT_EQ(card->currentState(), row.gold ? HeroDeltaView::State::gold : HeroDeltaView::State::dormant);
        // Risen in, or faded in: from here on only the breathing changes the card.
        ASSERT_TRUE(waitDrawn([&] { return !card->inTransition(); }));
        // The frames the card asks for, drawn as the loop would draw them.
        QCoreApplication::sendPostedEvents();
        struct Paints : QObject {
            int count = 0;
            bool eventFilter(QObject*, QEvent* e) override
            {
                count += e->type() == QEvent::Paint;
                return false;
            }
        } paints;
        card->installEventFilter(&paints);
        QImage last = card->grab().toImage();
        const qsizetype pixels = qsizetype(last.width()) * last.height();
        // Per pixel, the faintest and the brightest it was over one swell there and back.
        std::vector<int> low(pixels, 255), high(pixels, 0);
        int worst = 0, changed = 0, unchanged = 0;
        int grabbed = 0;
        std::vector<double> drawnAt;
        QDir().mkpath(QStringLiteral(VELTRANMOOR_SCREENSHOTS));
        const QImage first = last;
        const int frames = int(std::lround(row.cycle / frame));
        for (int i = 0; i < frames; ++i) {
            const double t = (i + 1) * frame;
            const int painted = paints.count;
            card->breathe(frame);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
            // Frame grabs at the turns and halfway along, to look at what a user sees.
            const bool look = t >= grabbed * row.cycle / 8 && grabbed < 8;
            const bool drew = paints.count != painted;
            if (!drew && !look && i + 1 < frames) continue;
            const QImage now = card->grab().toImage();
            if (look) {
                now.save(QDir(QStringLiteral(VELTRANMOOR_SCREENSHOTS))
                             .filePath(QStringLiteral("hud-breathing-%1-%2.png").arg(QString::fromLatin1(row.palette)).arg(grabbed)));
                ++grabbed;
            }
            int step = 0;
            for (int y = 0; y < now.height(); ++y) {
                const auto* a = reinterpret_cast<const QRgb*>(last.constScanLine(y));
                const auto* b = reinterpret_cast<const QRgb*>(now.constScanLine(y));
                for (int x = 0; x < now.width(); ++x) {
                    step = std::max({step, std::abs(qRed(a[x]) - qRed(b[x])), std::abs(qGreen(a[x]) - qGreen(b[x])),
                                     std::abs(qBlue(a[x]) - qBlue(b[x]))});
                    const int level = std::max({qRed(b[x]), qGreen(b[x]), qBlue(b[x])});
                    const qsizetype i = qsizetype(y) * now.width() + x;
                    low[i] = std::min(low[i], level);
                    high[i] = std::max(high[i], level);
                }
            }
            worst = std::max(worst, step);
            changed += step > 0;
            if (drew) {
                drawnAt.push_back(t);
                unchanged += step == 0;
            }
            last = now;
        }
        // There and back at their designed lengths, the swells are where they started.
        int back = 0;
        for (int y = 0; y < last.height(); ++y)
            for (int x = 0; x < last.width(); ++x) {
                const QRgb a = first.pixel(x, y), b = last.pixel(x, y);
                back = std::max({back, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
            }
        const double allowed = card->breathStep();
        ASSERT_GT(allowed, 0);
        EXPECT_LE(back, int(allowed) + 1) << "levels off where the swells started, " << row.cycle << " s on";
        int depth = 0;
        for (qsizetype i = 0; i < pixels; ++i) depth = std::max(depth, high[i] - low[i]);
        // A swell a user sees, as deep as designed.
        EXPECT_GE(depth, row.depth) << "the deepest swing of a pixel over a swell there and back";
        EXPECT_GT(changed, 5) << "frames that changed the card";
        // The step, and a level of rounding on top.
        EXPECT_LE(worst, int(allowed) + 1) << "levels a frame changed a pixel by (step " << allowed << ")";
        EXPECT_EQ(unchanged, 0) << "frames that changed no pixel";
        int busiest = 0;
        for (size_t i = 0; i < drawnAt.size(); ++i)
            busiest = std::max(busiest, int(std::upper_bound(drawnAt.begin(), drawnAt.end(), drawnAt[i] + 5 - 1e-9) - drawnAt.begin() - i));
        EXPECT_LE(busiest, FrameTicker::ambientFramesPer5s) << "frames in the busiest 5 s (step " << allowed << ")";
        if (allowed > FrameTicker::ambientStepLevels) {
            EXPECT_GE(busiest, FrameTicker::ambientFramesPer5s - row.slack)
                << "frames in the busiest 5 s: the step " << allowed << " is coarser than the frames allowed need";
        }
        std::printf("[ %s%s%s ] step %.1f levels, largest %d, %d frames in the busiest 5 s, %zu frames in %.1f s\n",
                    row.palette, row.gold ? " gold" : " floor", row.otherFirst ? " after the other" : "", allowed, worst,
                    busiest, drawnAt.size(), row.cycle);
    }
}

TEST(HUDWidgetView, OptimizeNowRunsBothActionsThroughTheGateUnmeasured)
{
    HUDRig r;
    HUDWidgetView& view = r.show();
    QTest::mouseClick(view.optimizeButton(), Qt::LeftButton);
    EXPECT_TRUE(view.optimizeButton()->isBusy());
    EXPECT_EQ(view.optimizeButton()->title(), QStringLiteral("Optimizing\u2026"));
    r.rig.scheduler.advance(std::chrono::milliseconds(50));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.optimizeButton()->isBusy(); }, 30000));
    EXPECT_EQ(r.calls, (QStringList{QStringLiteral("clean"), QStringLiteral("relieve")}));
    EXPECT_EQ(view.outcomeLine()->text(), QStringLiteral("Freed 1.2 GB \u00B7 Relieved"));
    EXPECT_TRUE(view.outcomeLine()->isVisible());
    ASSERT_EQ(r.rig.gate.ledger().size(), 2);
    for (const GateLedgerEntry& e : r.rig.gate.ledger()) EXPECT_FALSE(e.metricLabel.has_value()) << e.title.toStdString();
    EXPECT_FALSE(r.library.epitope(QStringLiteral("clean-caches")).has_value());
    // Both are in History, as the user's own actions.
    const QList<ActionRecord>& history = r.rig.monitor.actionHistory();
    ASSERT_EQ(history.size(), 2);
    EXPECT_EQ(history[0].action, ActionType::memoryFreed);
    EXPECT_EQ(history[1].action, ActionType::cacheCleared);
    EXPECT_EQ(history[1].target, QStringLiteral("Clean caches & junk"));
    EXPECT_EQ(history[1].detail, QStringLiteral("Freed 1.2 GB"));
    EXPECT_FALSE(history[0].wasAutomatic || history[1].wasAutomatic);
}

TEST(HUDWidgetView, TheHUDAndTheAIInsightsCardShowOneLeakCount)
{
    // Both built, not painted: what is compared is what each reads and the words it shows.
    HUDRig r;
    HUDWidgetView hud(r.deps());
    DetailedView dashboard(r.rig.env());
    dashboard.selectTab(DashboardTab::aiInsights);
    auto* tab = dashboard.findChild<AIInsightsTab*>();
    ASSERT_TRUE(tab);
    const MemoryLeak xvfb{.processName = QStringLiteral("Xvfb"), .pid = 41, .currentMemoryMB = 900,
                          .growthRateMBPerHour = 80, .confidence = 0.9};
    const struct {
        qsizetype leaks;
        QString text;
    } cases[] = {{1, QStringLiteral("1 leak")}, {2, QStringLiteral("2 leaks")}, {0, QStringLiteral("0 leaks")}};
    for (const auto& c : cases) {
        r.rig.ai.setDetectedLeaks(QList<MemoryLeak>(c.leaks, xvfb));
        dashboard_rig::settle();
        EXPECT_EQ(tab->statTexts().value(2), c.text);
        EXPECT_TRUE(hud.readoutText().contains(c.text + QLatin1Char(' '))) << hud.readoutText().toStdString();
    }
}

TEST(HUDWidgetView, AnInsightComingAndGoingResizesNothing)
{
    HUDRig r;
    HUDWidgetView& view = r.show();
    auto sizes = [&] {
        QList<QSize> all{view.size()};
        for (const HUDPanel* panel : view.findChildren<HUDPanel*>()) all << panel->size();
        return all;
    };
    const QList<QSize> without = sizes();
    ASSERT_GT(without.size(), 1);
    AIInsight insight;
    insight.title = QStringLiteral("Memory leak suspected");
    r.rig.ai.setInsights({insight});
    dashboard_rig::settle();
    ASSERT_TRUE(view.readoutText().contains(QStringLiteral("Memory leak suspected"))) << view.readoutText().toStdString();
    EXPECT_EQ(sizes(), without);
    r.rig.ai.setInsights({});
    dashboard_rig::settle();
    EXPECT_EQ(sizes(), without);
}

TEST(HUDWidgetView, TheMiniChatShowsTheLastThreeLinesAndKeepsABlankDraft)
{
    HUDRig r;
    HUDWidgetView& view = r.show();
    // The prompt reads as the chat panel's does.
    EXPECT_EQ(view.chatField()->placeholderText(), QStringLiteral("Ask the Tavrilon\u2026"));
    QTest::keyClicks(view.chatField(), QStringLiteral("   "));
    EXPECT_FALSE(view.sendButton()->isEnabled());
    QTest::keyClick(view.chatField(), Qt::Key_Return);
    EXPECT_EQ(view.chatField()->text(), QStringLiteral("   "));
    EXPECT_TRUE(view.chat().transcript().isEmpty());

    view.chatField()->clear();
    QTest::keyClicks(view.chatField(), QStringLiteral("hi"));
    EXPECT_TRUE(view.sendButton()->isEnabled());
    QTest::mouseClick(view.sendButton(), Qt::LeftButton);
    EXPECT_TRUE(view.chatField()->text().isEmpty());
    QTest::keyClicks(view.chatField(), QStringLiteral("stop chrome"));
    QTest::keyClick(view.chatField(), Qt::Key_Return);
    const QStringList lines = view.visibleChatLines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Tavrilon here.")));
    EXPECT_EQ(lines[1], QStringLiteral("\u203A stop chrome"));
    EXPECT_TRUE(view.chat().transcript().last().isGateNotice);
    EXPECT_EQ(view.chat().transcript().size(), 4);
}

// What reaches the HUD from outside (a model's reply, an insight title naming a process) is shown
// as text: nothing in it reverses, hides or breaks the line it is drawn in.
TEST(HUDWidgetView, ForeignTextShowsAsText)
{
    HUDRig r;
    HUDWidgetView& view = r.show();
    for (const hostile_text::Name& n : hostile_text::names) {
        SCOPED_TRACE(n.what);
        AIInsight insight;
        insight.title = QStringLiteral("Memory leak in ") + n.raw;
        r.rig.ai.setInsights({insight});
        dashboard_rig::settle();
        EXPECT_TRUE(view.readoutText().contains(QStringLiteral("\u25B8 ") + hostile_text::shownWithin(n, QStringLiteral("Memory leak in "))))
            << view.readoutText().toStdString();
    }

    const struct {
        const char* what;
        QString reply;
        QString shown;
    } replies[] = {
        {"an override reversing the reply", QStringLiteral("\u202ESIHT DAER NAC UOY FI"), QStringLiteral("<U+202E>SIHT DAER NAC UOY FI")},
        {"an escape", QStringLiteral("done\x1b[2J"), QStringLiteral("done<U+001B>[2J")},
        {"an isolate left open", QStringLiteral("a\u2067b"), QStringLiteral("a<U+2067>b")},
        {"lines", QStringLiteral("one\r\ntwo"), QStringLiteral("one\ntwo")},
    };
    ScriptedServer ollama;
    r.rig.settings.setOllamaEnabled(true);
    r.rig.settings.setOllamaEndpoint(ollama.base());
    for (const auto& c : replies) {
        SCOPED_TRACE(c.what);
        const QJsonObject message{{QStringLiteral("content"), c.reply}};
        ollama.script({ScriptedServer::Reply{200, QJsonDocument(QJsonObject{{QStringLiteral("message"), message}}).toJson().toStdString()}});
        QTest::keyClicks(view.chatField(), QStringLiteral("write me a poem about rain"));
        QTest::keyClick(view.chatField(), Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.visibleChatLines().last() != QStringLiteral("\u2026"); }, 10000));
        EXPECT_EQ(view.visibleChatLines().last(), c.shown);
    }
}

// A reply longer than the two lines the HUD gives it can be read whole: a click on the
// transcript shows every line of it (a long word broken, not cut), a second click two again.
TEST(HUDWidgetView, ALongReplyCanBeReadWhole)
{
    HUDRig r;
    HUDWidgetView& view = r.show();
    ScriptedServer ollama;
    r.rig.settings.setOllamaEnabled(true);
    r.rig.settings.setOllamaEndpoint(ollama.base());
    const QString reply = QStringLiteral("Rain falls on the roof. ").repeated(12) + QString(120, QLatin1Char('x'));
    const QJsonObject message{{QStringLiteral("content"), reply}};
    ollama.script({ScriptedServer::Reply{200, QJsonDocument(QJsonObject{{QStringLiteral("message"), message}}).toJson().toStdString()}});
    QTest::keyClicks(view.chatField(), QStringLiteral("write me a poem about rain"));
    QTest::keyClick(view.chatField(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.visibleChatLines().last() == reply; }, 10000));
    dashboard_rig::settle();

    QWidget* transcript = view.transcriptView();
    QFont font = transcript->font();
    font.setFamilies({QFontDatabase::systemFont(QFontDatabase::FixedFont).family()});
    font.setPointSizeF(systemFont(9).pointSizeF());
    const QFontMetricsF fm(font);
    const double whole = fm.boundingRect(QRectF(0, 0, transcript->width(), 1e6), Qt::TextWordWrap | Qt::TextWrapAnywhere, reply).height();
    ASSERT_GT(whole, 4 * fm.lineSpacing());
    const int collapsed = transcript->height();
    EXPECT_FALSE(transcript->toolTip().isEmpty()) << "a cut line says it can be read whole";

    QTest::mouseClick(transcript, Qt::LeftButton, {}, QPoint(10, 5));
    dashboard_rig::settle();
    EXPECT_GE(transcript->height(), collapsed + whole - 2 * fm.lineSpacing() - 1);
    EXPECT_LE(transcript->geometry().bottom(), view.height());

    QTest::mouseClick(transcript, Qt::LeftButton, {}, QPoint(10, 5));
    dashboard_rig::settle();
    EXPECT_EQ(transcript->height(), collapsed);
}

TEST(HUDWidgetView, HeaderButtonsAndTheDashboardFallback)
{
    HUDRig r;
    HUDWidgetView& view = r.show();
    QTest::mouseClick(view.closeButton(), Qt::LeftButton);
    QTest::mouseClick(view.settingsButton(), Qt::LeftButton);
    // No dashboard window exists: the HUD opens one.
    QTest::mouseClick(view.dashboardButton(), Qt::LeftButton);
    EXPECT_EQ(r.calls, (QStringList{QStringLiteral("close"), QStringLiteral("openSettings"), QStringLiteral("openDashboard")}));

    // An open dashboard window is matched by its title and fronted instead.
    QWidget dashboard;
    dashboard.setWindowTitle(QStringLiteral("Veltranmoor AI \u2014 Dashboard"));
    dashboard.show();
    r.calls.clear();
    QTest::mouseClick(view.dashboardButton(), Qt::LeftButton);
    EXPECT_TRUE(r.calls.isEmpty());
    EXPECT_TRUE(HUDWidgetView::frontDashboardWindow());
}

TEST(HUDWidgetView, ScreenshotOfThePanelWithLiveFigures)
{
    HUDRig r;
    for (int i = 0; i < 12; ++i) r.rig.publishSample(20 + (i * 7) % 40, 55, 86);
    AIInsight insight;
    insight.title = QStringLiteral("Disk will be full in 12 days");
    insight.severity = AIInsight::Severity::warning;
    r.rig.ai.setInsights({insight});
    r.rig.ai.setSystemPersonality(QStringLiteral("Busy developer workstation"));
    HUDWidgetView& view = r.show();
    view.chat().submit(QStringLiteral("hi"));
    dashboard_rig::settle();
    ASSERT_TRUE(stillDrawn(view));  // the gauges' spring
    EXPECT_EQ(view.sizeHint().width(), HUDWidgetView::width);
    const QString text = view.readoutText();
    EXPECT_TRUE(text.contains(QStringLiteral("\u25B8 Disk will be full in 12 days")));
    EXPECT_TRUE(view.grab().toImage().save(shotPath(QStringLiteral("hud_panel"))));
}
