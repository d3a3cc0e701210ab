// A gauge following a new reading: frames on the glide pace while its arc visibly moves, each
// one moving it by a device pixel at least, and none once the rest of the motion would not.
// These tests also run at twice the scale (tests/CMakeLists.txt).
#include "core/UserDefaults.h"
#include "ui/theme/FrameTicker.h"
#include "ui/theme/HexGauge.h"
#include "ui/theme/SpringValue.h"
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

struct Frame {
    int atMs;
    bool drew;
    double shown;  // what the screen shows after the frame
};

// The glide from `from` to `to` as the gauge's ticker runs it: each frame on time, the next one
// when the frame asks for it.
std::vector<Frame> glide(double from, double to, double step)
{
    SpringValue spring(0.7, 0.72, from);
    spring.setTarget(to);
    double drawn = from;
    std::vector<Frame> frames;
    int at = HexGauge::frameMs, last = 0;
    for (int i = 0; i < 1000; ++i) {
        const HexGauge::GlideFrame f = HexGauge::glideFrame(spring, (at - last) / 1000.0, drawn, step, HexGauge::frameMs);
        if (f.draw) drawn = spring.value();
        frames.push_back({at, f.draw, drawn});
        if (!f.more) break;
        EXPECT_EQ(f.nextInMs % HexGauge::frameMs, 0) << "off the grid at " << at << " ms";
        last = at;
        at += f.nextInMs;
    }
    // The gauge reports the reading once its frames end.
    EXPECT_EQ(spring.value(), to);
    EXPECT_TRUE(spring.atRest());
    return frames;
}

TEST(GaugeGlide, FramesMoveTheArcByAPixelEachAndEndWhenNoneWouldShow)
{
    const struct {
        const char* what;
        double from, to, dpr;
        int leastFrames;  // that draw
    } rows[] = {
        {"a rise across the gauge", 0.05, 0.95, 1, 12},
        {"a fall across the gauge", 0.9, 0.1, 1, 12},
        {"a rise at twice the scale", 0.2, 0.7, 2, 12},
        {"two percent", 0.5, 0.52, 1, 2},
        {"less than a pixel", 0.5, 0.5 + 0.6 * pixelStep(1), 1, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const double step = pixelStep(r.dpr);
        const std::vector<Frame> frames = glide(r.from, r.to, step);
        ASSERT_FALSE(frames.empty());
        int drawn = 0, idle = 0;
        double before = r.from;
        for (const Frame& f : frames) {
            if (!f.drew) {
                ++idle;
                continue;
            }
            ++drawn;
            EXPECT_GE(std::abs(f.shown - before), step * (1 - 1e-9)) << "a frame at " << f.atMs << " ms moved nothing by a pixel";
            before = f.shown;
        }
        EXPECT_GE(drawn, r.leastFrames);
        // The loop is woken only for frames that show something, bar the one that finds the
        // glide over.
        EXPECT_LE(idle, 1) << "of " << frames.size() << " frames, the last at " << frames.back().atMs << " ms";
        // Where it stops, the screen is within a pixel of the reading.
        EXPECT_LT(std::abs(frames.back().shown - r.to), step);
        if (r.leastFrames >= 12) {
            // While it moves fast, a frame on every point of the grid: 25 a second, not a jump
            // every half second.
            for (int i = 0; i < 8; ++i) EXPECT_EQ(frames[size_t(i)].atMs, (i + 1) * FrameTicker::gridMs) << "frame " << i;
        }
    }
}

class GaugeOnScreen : public ::testing::Test {
protected:
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(u"settings.json"_qs)};
    ThemeManager themes{defaults};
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
    gauge.setValue(0.1);
    gauge.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&gauge));
    ASSERT_TRUE(waitDrawn([&] { return !gauge.isAnimating(); }, 20000));
    Paints paints;
    gauge.installEventFilter(&paints);

    gauge.setValue(0.9);
    ASSERT_TRUE(gauge.isAnimating());
    // waitDrawn delivers the paint the last frame asked for.
    ASSERT_TRUE(waitDrawn([&] { return !gauge.isAnimating(); }, 20000));
    EXPECT_EQ(gauge.settled(), 0.9);
    ASSERT_FALSE(paints.wakes.empty());
    // Eighty percent is some two hundred pixels of arc: a glide of many frames (at a frame every
    // half second it drew three or four).
    EXPECT_GE(paints.wakes.size(), 8u);
    // The frame that drew last ended the glide, or the one after it did.
    const quint64 stoppedAt = FrameTicker::wakeCount();
    EXPECT_LE(stoppedAt - paints.wakes.back(), 1u) << paints.wakes.size() << " paints";

    // Stopped: several grid points later nothing has woken and nothing was drawn.
    const size_t painted = paints.wakes.size();
    QTest::qWait(6 * FrameTicker::gridMs);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(FrameTicker::wakeCount(), stoppedAt);
    EXPECT_EQ(paints.wakes.size(), painted);
}

}  // namespace
