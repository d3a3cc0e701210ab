#include "ui/theme/SteppedAnimation.h"

#include "ui/theme/FrameTicker.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <vector>

TEST(SteppedAnimation, WakesOnlyForVisibleStepsAndLandsOnTheTargetAtTheEnd)
{
    struct Case {
        double from, to, step;
        int maxFrames;
        // When the rest of the motion falls under a step (ms after the start): the last frame
        // comes no earlier, at the first grid point from there or at the end of the duration.
        int tailFromMs;
    };
    // A small move costs a handful of frames; a sweep across hundreds of pixels is held to the
    // shared 25 Hz grid (a 1 s glide has at most 26 frames); no move at all costs none. The
    // sweep's tail: what is left of an ease-in-out motion at p is 2(1 - p)^2, under a thousandth
    // from p = 0.9777 on; where the grid falls there, that point takes the glide to its end.
    for (const Case& c : {Case{0.80, 0.81, 1.0 / 345, 6, 0}, Case{0, 1, 1.0 / 1000, 26, 977},
                          Case{50, 50, 1, 0, 0}}) {
        SCOPED_TRACE(c.to);
        SteppedAnimation animation(1000, QEasingCurve::InOutQuad);
        QSignalSpy spy(&animation, &SteppedAnimation::valueChanged);
        QElapsedTimer clock;
        clock.start();
        animation.start(c.from, c.to, c.step);
        const int planned = animation.plannedFrames();
        EXPECT_LE(planned, c.maxFrames);
        if (c.from == c.to) {
            EXPECT_FALSE(animation.isRunning());
            continue;
        }
        EXPECT_GE(planned, 2);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !animation.isRunning(); }, 30000));
        EXPECT_GE(clock.elapsed(), c.tailFromMs);
        ASSERT_FALSE(spy.isEmpty());
        EXPECT_LE(spy.count(), planned);
        EXPECT_EQ(spy.last().at(0).toDouble(), c.to);
        EXPECT_EQ(animation.value(), c.to);
        // The values shown only ever move towards the target.
        double last = c.from;
        for (const auto& call : spy) {
            EXPECT_GE(call.at(0).toDouble(), last);
            last = call.at(0).toDouble();
        }
    }
}

// Every frame of a glide moves what is drawn by a device pixel at least, the last one too: the
// tail of an easing curve, less than a pixel, is taken by the last frame that shows a change
// instead of by a frame of its own at the end of the duration (which would change no pixel and
// still wake the loop and the window system, about one wake-up in four of a short glide).
TEST(SteppedAnimation, EveryFrameMovesAVisibleStepTheLastOneToo)
{
    struct Case {
        const char* what;
        int durationMs;
        double from, to, step;
    };
    const double arc = 1.0 / 345;  // the ring's arc: a point of score is 3.45 pixels
    const Case cases[] = {
        {"the ring, a point of score up", 1000, 0.80, 0.81, arc},
        {"the ring, two points down", 1000, 0.50, 0.48, arc},
        {"the ring at twice the scale, a point up", 1000, 0.80, 0.81, arc / 2},
        {"a bar of 400 pixels, a point up", 600, 50, 51, 0.25},
        {"a bar of 400 pixels, three points down", 600, 50, 47, 0.25},
        {"a bar of 200 pixels, one point and a half up", 600, 50, 51.5, 0.5},
        {"a sweep of a thousand pixels", 1000, 0, 1, 1.0 / 1000},
    };
    // All at once: the glides run side by side, as a sample's do.
    std::vector<std::unique_ptr<SteppedAnimation>> animations;
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (const Case& c : cases) {
        animations.push_back(std::make_unique<SteppedAnimation>(c.durationMs, QEasingCurve::InOutQuad));
        spies.push_back(std::make_unique<QSignalSpy>(animations.back().get(), &SteppedAnimation::valueChanged));
        animations.back()->start(c.from, c.to, c.step);
        ASSERT_TRUE(animations.back()->isRunning()) << c.what;
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return std::none_of(animations.begin(), animations.end(), [](const auto& a) { return a->isRunning(); }); },
        30000));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const QSignalSpy& shown = *spies[i];
        ASSERT_FALSE(shown.isEmpty());
        EXPECT_EQ(shown.last().at(0).toDouble(), c.to);
        double last = c.from;
        for (const auto& call : shown) {
            const double v = call.at(0).toDouble();
            EXPECT_GE(std::abs(v - last), c.step * (1 - 1e-9)) << "a frame from " << last << " to " << v;
            last = v;
        }
        EXPECT_LE(shown.count(), int(std::abs(c.to - c.from) / c.step + 1e-9));
    }
}

TEST(SteppedAnimation, StopLeavesTheValueWhereItWasAndWakesNoMore)
{
    // Long enough that a process held still by a busy machine still stops it half-way.
    SteppedAnimation animation(6000, QEasingCurve::InOutQuad);
    QSignalSpy spy(&animation, &SteppedAnimation::valueChanged);
    animation.start(0, 100, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return animation.value() > 0; }, 5000)) << "no frame shown";
    animation.stop();
    const int seen = int(spy.count());
    const double shown = animation.value();
    EXPECT_GT(shown, 0);
    EXPECT_LT(shown, 100);
    QTest::qWait(600);
    EXPECT_EQ(spy.count(), seen);
    EXPECT_EQ(animation.value(), shown);
    EXPECT_FALSE(animation.isRunning());
}

TEST(SteppedAnimation, AnimationsStartedApartWakeOnTheSameGrid)
{
    SteppedAnimation ring(1000, QEasingCurve::InOutQuad), bar(600, QEasingCurve::InOutQuad);
    ring.start(0, 1, 1.0 / 1000);
    QTest::qWait(13);
    bar.start(0, 100, 0.1);
    const std::vector<qint64> a = ring.plannedFrameTimes(), b = bar.plannedFrameTimes();
    ASSERT_GE(b.size(), 10u);
    for (const std::vector<qint64>* times : {&a, &b})
        for (qint64 at : *times) EXPECT_EQ(at % SteppedAnimation::frameIntervalMs, 0) << at;
    // While both run, every frame of the shorter one is a frame of the longer one too: one
    // wake-up serves both.
    for (qint64 at : b) {
        if (at <= a.back()) {
            EXPECT_NE(std::find(a.begin(), a.end(), at), a.end()) << at;
        }
    }
}

TEST(SteppedAnimation, AWakeUpTakesAlongTheFramesDueOnTheNextGridPoint)
{
    // A sample moves the ring by 3.5 pixels and a bar by 3: their few frames fall on different
    // grid points, often one apart.
    SteppedAnimation ring(1000, QEasingCurve::InOutQuad), bar(600, QEasingCurve::InOutQuad);
    const qint64 step = SteppedAnimation::frameIntervalMs;
    std::vector<qint64> a, b;
    auto adjacent = [&] {
        // A frame of one, not its last, one grid point after a frame of the other.
        for (const auto& [first, second] : {std::pair{&a, &b}, std::pair{&b, &a}})
            for (size_t i = 0; i + 1 < second->size(); ++i)
                if (std::find(first->begin(), first->end(), (*second)[i] - step) != first->end()) return true;
        return false;
    };
    for (int attempt = 0; attempt < 20; ++attempt) {
        ring.start(0.80, 0.81, 1.0 / 345);
        bar.start(50, 53, 1.0);
        a = ring.plannedFrameTimes();
        b = bar.plannedFrameTimes();
        if (adjacent()) break;
        ring.stop();
        bar.stop();
        QTest::qWait(7);
    }
    ASSERT_TRUE(adjacent()) << "no start put two frames one grid point apart";
    std::vector<qint64> all(a);
    all.insert(all.end(), b.begin(), b.end());
    std::sort(all.begin(), all.end());
    const auto planned = std::unique(all.begin(), all.end()) - all.begin();

    // Frames shown in one turn of the event loop are one wake-up.
    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> shownAt;
    for (SteppedAnimation* animation : {&ring, &bar})
        QObject::connect(animation, &SteppedAnimation::valueChanged, [&] { shownAt.push_back(clock.elapsed()); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ring.isRunning() && !bar.isRunning(); }, 30000));
    int wakes = 0;
    for (size_t i = 0; i < shownAt.size(); ++i)
        if (i == 0 || shownAt[i] - shownAt[i - 1] > step / 2) ++wakes;
    EXPECT_LT(wakes, planned);
    EXPECT_EQ(ring.value(), 0.81);
    EXPECT_EQ(bar.value(), 53);
}

// A reading that moves what is drawn by less than a device pixel starts no glide (not even the
// one frame landing on it once the duration is over); one that moves it by a pixel or more does.
TEST(SteppedAnimation, AMoveOfLessThanADevicePixelStartsNoGlide)
{
    struct Case {
        const char* name;
        double from, to, step;
        bool glides;
    };
    const double pixel = 1.0 / 345;  // a ring's arc of 345 device pixels
    const Case cases[] = {
        {"a third of a pixel up", 0.5, 0.5 + pixel / 3, pixel, false},
        {"just under a pixel down", 0.5, 0.5 - pixel * 0.99, pixel, false},
        {"a score point on a bar of 400 pixels", 40, 40.2, 100.0 / 400 * 1.5, false},
        {"a pixel and a half up", 0.5, 0.5 + pixel * 1.5, pixel, true},
        {"two score points down", 40, 38, 100.0 / 400, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SteppedAnimation animation(200, QEasingCurve::InOutQuad);
        QSignalSpy spy(&animation, &SteppedAnimation::valueChanged);
        animation.start(c.from, c.to, c.step);
        EXPECT_EQ(animation.isRunning(), c.glides) << "planned frames: " << animation.plannedFrames();
        if (c.glides) {
            EXPECT_GE(animation.plannedFrames(), 1);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !animation.isRunning(); }, 30000));
            ASSERT_FALSE(spy.isEmpty());
            EXPECT_EQ(animation.value(), c.to);
        } else {
            EXPECT_EQ(animation.plannedFrames(), 0);
            // Whatever was posted for it (nothing should be) is delivered past its duration.
            QTest::qWait(300);
            EXPECT_TRUE(spy.isEmpty()) << "a frame was shown for a move no one can see";
            EXPECT_EQ(animation.value(), c.from);
        }
    }
}

// A reading's change glides when the reading had stood still for two glide lengths and someone
// may be watching; one that follows the last within that time, or comes while the session is
// idle, is drawn at once (set, and said, before follow returns) and plans no frame.
TEST(SteppedAnimation, AReadingGlidesAfterAPauseAndIsDrawnAtOnceWhileReadingsKeepMoving)
{
    struct Resume {
        ~Resume() { FrameTicker::setSessionIdle(false); }
    } resume;
    struct Step {
        const char* what;
        int restMs;  // waited before the change; two glide lengths (1.2 s) or more is a pause
        bool idle;
        double to;
        bool glides;
    };
    const Step steps[] = {
        // Moves of a few steps: the three glides take fewer frames between them than all
        // gauges may plan in 5 s.
        {"the first change", 0, false, 3, true},
        {"a change straight after it", 0, false, 1, false},
        {"another within two glide lengths of it", 100, false, 4, false},
        {"a change after a pause", 1250, false, 1, true},
        {"a change after a pause while the session is idle", 1250, true, 4, false},
        {"a change after a pause once the session is back in use", 1250, false, 1, true},
    };
    SteppedAnimation animation(600, QEasingCurve::InOutQuad);
    QSignalSpy spy(&animation, &SteppedAnimation::valueChanged);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.restMs > 0) {
            // Whatever glide the last step started ends within the rest.
            QTest::qWait(s.restMs);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !animation.isRunning(); }, 30000));
        }
        FrameTicker::setSessionIdle(s.idle);
        spy.clear();
        const double from = animation.value();
        animation.follow(from, s.to, 1);
        EXPECT_EQ(animation.isRunning(), s.glides) << "planned frames: " << animation.plannedFrames();
        if (s.glides) {
            EXPECT_GE(animation.plannedFrames(), 2);
            EXPECT_TRUE(spy.isEmpty()) << "a glide's first frame is on the grid, not within the call";
        } else {
            EXPECT_EQ(animation.plannedFrames(), 0);
            ASSERT_EQ(spy.count(), 1);
            EXPECT_EQ(spy.first().at(0).toDouble(), s.to);
            EXPECT_EQ(animation.value(), s.to);
        }
    }
}

// The glides that follow readings share one allowance of frames, every gauge's together: after a
// pause it holds followFramesAtOnce, and a sweep that would take a frame per step is drawn in that
// many larger, equal steps; a gauge whose reading changes once they are spent draws it at once;
// the allowance comes back at followFramesPer5s frames in 5 s, so readings that keep coming glide
// in no more frames than that, not in a whole allowance every 5 s.
TEST(SteppedAnimation, GlidesThatFollowReadingsShareTheirFramesPerFiveSeconds)
{
    const int budget = SteppedAnimation::followFramesAtOnce;
    const int per5s = SteppedAnimation::followFramesPer5s;
    ASSERT_LT(per5s, budget);
    SteppedAnimation ring(1000, QEasingCurve::InOutQuad), later(1000, QEasingCurve::InOutQuad);
    QSignalSpy ringShown(&ring, &SteppedAnimation::valueChanged);

    // A sweep across the whole ring: 25 grid points, a frame at each with steps of 1.
    QElapsedTimer sincePlanned;
    sincePlanned.start();
    ring.follow(0, 100, 1);
    ASSERT_TRUE(ring.isRunning());
    EXPECT_GE(ring.plannedFrames(), budget / 2);
    EXPECT_LE(ring.plannedFrames(), budget);
    int planned = ring.plannedFrames();
    // The bars' changes come with the same sample: they share what is left, and those that
    // find nothing left draw their reading at once.
    std::vector<std::unique_ptr<SteppedAnimation>> bars;
    int atOnce = 0;
    for (int i = 0; i < 4; ++i) {
        bars.push_back(std::make_unique<SteppedAnimation>(600, QEasingCurve::InOutQuad));
        SteppedAnimation& bar = *bars.back();
        QSignalSpy shown(&bar, &SteppedAnimation::valueChanged);
        bar.follow(10, 90, 1);
        planned += bar.plannedFrames();
        if (!bar.isRunning()) {
            ++atOnce;
            ASSERT_EQ(shown.count(), 1);
            EXPECT_EQ(shown.first().at(0).toDouble(), 90);
        }
    }
    EXPECT_LE(planned, budget);
    EXPECT_GE(atOnce, 3);

    ASSERT_TRUE(QTest::qWaitFor([&] { return !ring.isRunning(); }, 30000));
    EXPECT_EQ(ring.value(), 100);
    // Equal steps of the whole sweep, as far as the curve's grid allows: none but the last,
    // which lands on the reading, shorter than the sweep over the frames allowed.
    double last = 0;
    for (qsizetype i = 0; i + 1 < ringShown.count(); ++i) {
        const double v = ringShown.at(i).at(0).toDouble();
        EXPECT_GE(v - last, 100.0 / budget) << v;
        last = v;
    }

    // 5 s after the ring's glide was planned, the allowance has come back by followFramesPer5s
    // frames: a small change glides with its steps of 1 again, and one that comes after it with
    // the same sample finds too little left and is drawn at once.
    QTest::qWait(int(std::max<qint64>(0, 5100 - sincePlanned.elapsed())));
    later.follow(0, 4, 1);
    EXPECT_TRUE(later.isRunning());
    // (What the sample before left unplanned, less than two frames, comes on top.)
    EXPECT_GE(later.plannedFrames(), 3);
    EXPECT_LE(later.plannedFrames(), per5s + (budget - planned));
    SteppedAnimation after(600, QEasingCurve::InOutQuad);
    QSignalSpy afterShown(&after, &SteppedAnimation::valueChanged);
    after.follow(0, 40, 1);
    EXPECT_FALSE(after.isRunning()) << after.plannedFrames() << " frames planned beyond what 5 s gave back";
    ASSERT_EQ(afterShown.count(), 1);
    EXPECT_EQ(afterShown.first().at(0).toDouble(), 40);
}
