// A gauge following a new reading: a short glide of frames on the grid, each one moving its arc
// by a device pixel at least, the last one on the reading, and then nothing.
// These tests also run at twice the scale (tests/CMakeLists.txt).
#include "core/UserDefaults.h"
#include "ui/theme/FrameTicker.h"
#include "ui/theme/HexGauge.h"
#include "ui/theme/SpringValue.h"
#include "ui/theme/SteppedAnimation.h"
#include "ui/theme/ThemeManager.h"
#include "support/WaitDrawn.h"

#include <gtest/gtest.h>

#include <QPaintEvent>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

// One device pixel along an 80-point gauge's ring, at `dpr`.
double pixelStep(double dpr) { return 1.0 / (2 * std::numbers::pi * 40 * dpr); }

TEST(GaugeGlide, EachFrameMovesTheArcAPixelOnTheGridAndTheLastLandsOnTheReading)
{
    const struct {
        const char* what;
        double from, to, dpr;
        int frames;  // the frames it draws; every point of the glide for a change of many pixels
    } rows[] = {
        {"a rise across the gauge", 0.05, 0.95, 1, FrameTicker::glideFrames},
        {"a fall across the gauge", 0.9, 0.1, 1, FrameTicker::glideFrames},
        {"a rise at twice the scale", 0.2, 0.7, 2, FrameTicker::glideFrames},
        {"a fall at twice the scale", 0.52, 0.5, 2, -1},
        {"two percent", 0.5, 0.52, 1, -1},
        {"two percent down", 0.52, 0.5, 1, -1},
        {"a pixel and a bit", 0.3, 0.3 + 1.2 * pixelStep(1), 1, 1},
        {"less than a pixel", 0.5, 0.5 + 0.6 * pixelStep(1), 1, 0},
        {"less than a pixel at twice the scale", 0.5, 0.5 - 0.9 * pixelStep(2), 2, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const double step = pixelStep(r.dpr);
        const std::vector<SteppedAnimation::GlideFrame> plan = HexGauge::glidePlan(r.from, r.to, step);
        if (r.frames >= 0) {
            EXPECT_EQ(int(plan.size()), r.frames);
        }
        if (plan.empty()) continue;
        // The first frame on the first point after the start: the figure and the arc move
        // together, and nothing wakes before it to show nothing.
        EXPECT_EQ(plan.front().point, 1);
        double shown = r.from;
        int point = 0;
        for (const SteppedAnimation::GlideFrame& f : plan) {
            EXPECT_GT(f.point, point) << "two frames on one point, or out of order";
            EXPECT_LE(f.point, FrameTicker::glideFrames) << "past the glide's length";
            EXPECT_GE(std::abs(f.value - shown), step * (1 - 1e-9)) << "the frame on point " << f.point << " moves nothing by a pixel";
            EXPECT_GT((f.value - shown) * (r.to - r.from), 0) << "the frame on point " << f.point << " turns back";
            shown = f.value;
            point = f.point;
        }
        EXPECT_EQ(plan.back().value, r.to) << "the last frame is not the reading";
    }
}

// The glide is the gauge's spring (response 0.7 s, damping fraction 0.72) up to where it first
// reaches the reading: each frame where the spring, run on its own, is at that point of the
// glide's time, and the glide's points cover that time and no more than a point beyond it.
TEST(GaugeGlide, FramesFollowTheGaugesSpringUpToTheReading)
{
    const double from = 0.05, to = 0.95;
    const std::vector<SteppedAnimation::GlideFrame> plan = HexGauge::glidePlan(from, to, pixelStep(1));
    ASSERT_EQ(int(plan.size()), FrameTicker::glideFrames);
    const double reach = HexGauge::springRiseSeconds();
    const double glideSeconds = FrameTicker::glideFrames * FrameTicker::gridMs / 1000.0;
    EXPECT_GE(glideSeconds, reach);
    EXPECT_LT(glideSeconds - FrameTicker::gridMs / 1000.0, reach);
    SpringValue spring(0.7, 0.72, from);
    spring.setTarget(to);
    double t = 0;
    const double dt = 1e-5;
    for (const SteppedAnimation::GlideFrame& f : plan) {
        const double at = reach * f.point / FrameTicker::glideFrames;
        while (t < at - dt / 2) {
            spring.step(dt);
            t += dt;
        }
        EXPECT_NEAR(f.value, spring.value(), 0.002 * (to - from)) << "point " << f.point;
    }
    // Where the glide ends, the spring is at the reading, still moving.
    EXPECT_NEAR(spring.value(), to, 0.002 * (to - from));
}

class GaugeOnScreen : public ::testing::Test {
protected:
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(u"settings.json"_qs)};
    ThemeManager themes{defaults};

    // The gauge on the screen at `value`, its first glide run out and drawn.
    void showSettled(HexGauge& gauge, double value)
    {
        gauge.setValue(value);
        gauge.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&gauge));
        ASSERT_TRUE(waitDrawn([&] { return !gauge.isAnimating(); }, 20000));
    }
};

// Paints of the gauge, with the frame-clock wake-up each came in.
struct Paints : QObject {
    std::vector<quint64> wakes;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) wakes.push_back(FrameTicker::wakeCount());
        return false;
    }
};

TEST_F(GaugeOnScreen, AGlideEndsWithItsLastVisibleFrameAndThenNothingWakes)
{
    HexGauge gauge(themes);
    ASSERT_NO_FATAL_FAILURE(showSettled(gauge, 0.1));
    Paints paints;
    gauge.installEventFilter(&paints);

    gauge.setValue(0.9);
    ASSERT_TRUE(gauge.isAnimating());
    // waitDrawn delivers the paint the last frame asked for.
    ASSERT_TRUE(waitDrawn([&] { return !gauge.isAnimating(); }, 20000));
    EXPECT_EQ(gauge.settled(), 0.9);
    ASSERT_FALSE(paints.wakes.empty());
    // Eighty percent is some two hundred pixels of arc: a glide, not a jump, and a frame a
    // wake-up at most (a late wake-up on a busy machine skips the frames it missed).
    EXPECT_GE(paints.wakes.size(), 2u);
    EXPECT_LE(paints.wakes.size(), size_t(FrameTicker::glideFrames));
    for (size_t i = 1; i < paints.wakes.size(); ++i) EXPECT_GT(paints.wakes[i], paints.wakes[i - 1]) << "paint " << i;
    // The frame that drew last ended the glide.
    const quint64 stoppedAt = FrameTicker::wakeCount();
    EXPECT_EQ(stoppedAt, paints.wakes.back()) << paints.wakes.size() << " paints";

    // Stopped: several grid points later nothing has woken and nothing was drawn.
    const size_t painted = paints.wakes.size();
    QTest::qWait(6 * FrameTicker::gridMs);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(FrameTicker::wakeCount(), stoppedAt);
    EXPECT_EQ(paints.wakes.size(), painted);
}

// A reading less than a device pixel from the frame shown, while a glide to another is under
// way, ends the glide where it is: the gauge takes the reading, the next frame of the glide moves
// nothing (it once read past the end of a plan with no frame in it), and nothing wakes after.
TEST_F(GaugeOnScreen, AReadingWithinAPixelOfTheFrameShownEndsAGlideUnderWay)
{
    HexGauge gauge(themes);
    ASSERT_NO_FATAL_FAILURE(showSettled(gauge, 0.1));
    gauge.setValue(0.9);
    ASSERT_TRUE(gauge.isAnimating());
    ASSERT_TRUE(waitDrawn([&] { return gauge.settled() > 0.1; }, 20000));
    ASSERT_TRUE(gauge.isAnimating()) << "the glide ended at its first frame";
    const double near = gauge.settled() + 0.4 * pixelStep(gauge.devicePixelRatioF());
    gauge.setValue(near);
    EXPECT_EQ(gauge.settled(), near);
    ASSERT_TRUE(waitDrawn([&] { return !gauge.isAnimating(); }, 20000));
    EXPECT_EQ(gauge.settled(), near);
    const quint64 stoppedAt = FrameTicker::wakeCount();
    QTest::qWait(4 * FrameTicker::gridMs);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(FrameTicker::wakeCount(), stoppedAt);
}

// While the session is idle (the screen saver up, the screen locked) nobody sees the gauge: a
// reading is drawn as it is, in the one paint it asks for, and no frame follows; once the
// session is in use again a reading glides.
TEST_F(GaugeOnScreen, ReadingsAreDrawnAtOnceWhileTheSessionIsIdle)
{
    struct Resume {
        ~Resume() { FrameTicker::setSessionIdle(false); }
    } resume;
    HexGauge gauge(themes);
    ASSERT_NO_FATAL_FAILURE(showSettled(gauge, 0.1));
    Paints paints;
    gauge.installEventFilter(&paints);

    FrameTicker::setSessionIdle(true);
    const quint64 before = FrameTicker::wakeCount();
    gauge.setValue(0.9);
    EXPECT_FALSE(gauge.isAnimating());
    EXPECT_EQ(gauge.settled(), 0.9);
    // What was posted for it is delivered, and several grid points pass.
    QTest::qWait(6 * FrameTicker::gridMs);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(paints.wakes.size(), 1u) << "one paint for the reading";
    EXPECT_EQ(FrameTicker::wakeCount(), before) << "frames woke the loop while nobody could see them";

    FrameTicker::setSessionIdle(false);
    gauge.setValue(0.2);
    EXPECT_TRUE(gauge.isAnimating()) << "a reading once the session is back in use glides";
    ASSERT_TRUE(waitDrawn([&] { return !gauge.isAnimating(); }, 20000));
    EXPECT_EQ(gauge.settled(), 0.2);
}

}  // namespace
