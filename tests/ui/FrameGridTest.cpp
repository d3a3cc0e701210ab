// Every animation ticker of the process steps on one grid, woken by one timer: tickers running
// together wake the main loop once per frame between them, so a gauge settling beside the
// breathing card costs no wake-ups of its own where their frames meet.
#include "ui/theme/FrameTicker.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <set>
#include <vector>

namespace {

struct Ticks {
    std::vector<quint64> wakes;  // the shared timer's wake count at each frame
    std::vector<qint64> at;      // the shared clock at each frame
};

FrameTicker* tickerOn(QWidget& w, int intervalMs, Ticks& into, int frames = 1 << 20)
{
    return new FrameTicker(&w, intervalMs, [&into, frames](double) {
        into.wakes.push_back(FrameTicker::wakeCount());
        into.at.push_back(FrameTicker::nowMs());
        return int(into.wakes.size()) < frames;
    });
}

}  // namespace

TEST(FrameGrid, IntervalsAreWholeGridSteps)
{
    QWidget w;
    const struct {
        int asked, given;
    } rows[] = {{1, 40}, {16, 40}, {33, 40}, {40, 40}, {61, 80}, {333, 320}, {1000, 1000}};
    for (const auto& r : rows) {
        FrameTicker t(&w, r.asked, [](double) { return false; });
        EXPECT_EQ(t.intervalMs(), r.given) << "asked for " << r.asked << " ms";
        EXPECT_EQ(t.intervalMs() % FrameTicker::gridMs, 0) << "asked for " << r.asked << " ms";
    }
}

TEST(FrameGrid, TickersRunningTogetherWakeTheLoopTogether)
{
    QWidget window;
    window.resize(200, 100);
    auto* gauge = new QWidget(&window);
    auto* card = new QWidget(&window);
    Ticks fast, slow, third;
    FrameTicker* gaugeFrames = tickerOn(*gauge, FrameTicker::gridMs, fast);
    FrameTicker* breathing = tickerOn(*card, 8 * FrameTicker::gridMs, slow);
    // Asked for at a moment of its own: it still joins the shared frames.
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const qint64 from = FrameTicker::nowMs();
    breathing->request();
    QTest::qWait(7);
    gaugeFrames->request();
    QTest::qWait(13);
    FrameTicker* other = tickerOn(*gauge, 2 * FrameTicker::gridMs, third);
    other->request();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return FrameTicker::nowMs() - from >= 1600 && slow.wakes.size() >= 2 && third.wakes.size() >= 2; }, 20000));
    const size_t slowFrames = slow.wakes.size(), thirdFrames = third.wakes.size();
    const qint64 span = FrameTicker::nowMs() - from;

    const std::set<quint64> fastWakes(fast.wakes.begin(), fast.wakes.end());
    for (quint64 w : slow.wakes) EXPECT_TRUE(fastWakes.count(w)) << "the card woke the loop apart from the gauge (wake " << w << ")";
    for (quint64 w : third.wakes) EXPECT_TRUE(fastWakes.count(w)) << "the third ticker woke the loop apart (wake " << w << ")";
    // Each frame is due on a grid point; a late timer runs everything due by then in one pass.
    std::set<quint64> all(fastWakes);
    all.insert(slow.wakes.begin(), slow.wakes.end());
    all.insert(third.wakes.begin(), third.wakes.end());
    EXPECT_EQ(all.size(), fastWakes.size());
    // Each keeps its own pace: no more frames than its interval fits in the time (a frame taken
    // along a little early is not drawn again at its own point; a busy machine only drops frames).
    EXPECT_LE(slowFrames, size_t(span / (8 * FrameTicker::gridMs) + 2)) << "in " << span << " ms";
    EXPECT_LE(thirdFrames, size_t(span / (2 * FrameTicker::gridMs) + 2)) << "in " << span << " ms";
}

TEST(FrameGrid, AStoppedTickerLeavesTheOthersRunningAndTheTimerIdleWhenAllStop)
{
    QWidget window;
    window.resize(100, 100);
    Ticks a, b;
    FrameTicker* shortOne = tickerOn(window, FrameTicker::gridMs, a, 3);
    FrameTicker* longOne = tickerOn(window, FrameTicker::gridMs, b, 12);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    shortOne->request();
    longOne->request();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !longOne->isRunning(); }, 20000));
    EXPECT_EQ(a.wakes.size(), 3u);
    EXPECT_EQ(b.wakes.size(), 12u);
    EXPECT_FALSE(shortOne->isRunning());
    // Nothing due: the shared timer does not wake the loop any more.
    const quint64 idle = FrameTicker::wakeCount();
    QTest::qWait(5 * FrameTicker::gridMs);
    EXPECT_EQ(FrameTicker::wakeCount(), idle);
}

TEST(FrameGrid, ATickerPutOffOrAskedAgainStaysOnThePointsOfItsPace)
{
    // Two tickers of the unattended pace: one steady, one that puts its next frame off by a
    // little (as a gauge does while its motion is too small to show) and is asked for again
    // between frames (a new reading). Both must step on the same points, or each costs the
    // window frames of its own.
    QWidget window;
    window.resize(100, 100);
    auto* card = new QWidget(&window);
    auto* gauge = new QWidget(&window);
    Ticks steady, putOff;
    FrameTicker* breathing = tickerOn(*card, FrameTicker::ambientMs, steady);
    FrameTicker* gliding = nullptr;
    gliding = new FrameTicker(gauge, FrameTicker::ambientMs, [&](double) {
        putOff.wakes.push_back(FrameTicker::wakeCount());
        putOff.at.push_back(FrameTicker::nowMs());
        gliding->delayNext(putOff.wakes.size() % 2 ? 50 : FrameTicker::ambientMs + 70);
        return true;
    });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    breathing->request();
    QTest::qWait(17);
    gliding->request();
    ASSERT_TRUE(QTest::qWaitFor([&] { return putOff.wakes.size() >= 2; }, 20000));
    QTest::qWait(23);
    gliding->request();
    ASSERT_TRUE(QTest::qWaitFor([&] { return putOff.wakes.size() >= 5; }, 20000));

    EXPECT_EQ(breathing->intervalMs(), FrameTicker::ambientMs);
    const std::set<quint64> steadyWakes(steady.wakes.begin(), steady.wakes.end());
    for (size_t i = 0; i < putOff.wakes.size(); ++i)
        EXPECT_TRUE(steadyWakes.count(putOff.wakes[i]))
            << "frame " << i << " at " << putOff.at[i] << " ms woke the loop apart from the steady ticker";
}

TEST(FrameGrid, AFrameRunLateAndPutOffByOneIntervalStillTakesTheNextPoint)
{
    // A gauge gliding fast asks, at each frame, for the next point one interval on. When its
    // frame runs a few milliseconds late (the loop was busy as the point came), that is still
    // the next point: counted from the late moment it was the point after, and a glide alone on
    // a busy loop ran at half its pace.
    QWidget window;
    window.resize(100, 100);
    constexpr size_t frames = 16;
    struct Frame {
        qint64 ranAt;
        qint64 dueAt;
    };
    std::vector<Frame> ran;
    FrameTicker* gliding = nullptr;
    gliding = new FrameTicker(&window, FrameTicker::gridMs, [&](double) {
        ran.push_back({FrameTicker::nowMs(), gliding->frameDueAt()});
        gliding->delayNext(FrameTicker::gridMs);
        return ran.size() < frames;
    });
    // Just before each point the loop is kept busy until a few milliseconds past it.
    QTimer busy;
    busy.setSingleShot(true);
    busy.setTimerType(Qt::PreciseTimer);
    const auto arm = [&] {
        const qint64 point = FrameTicker::gridAtOrAfter(FrameTicker::nowMs() + 10);
        busy.start(int(std::max<qint64>(0, point - 6 - FrameTicker::nowMs())));
    };
    QObject::connect(&busy, &QTimer::timeout, &window, [&] {
        const qint64 until = FrameTicker::gridAtOrAfter(FrameTicker::nowMs()) + 4;
        while (FrameTicker::nowMs() < until) {
        }
        arm();
    });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    arm();
    gliding->request();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran.size() >= frames; }, 20000));
    busy.stop();
    // Each frame that ran less than an interval after its point is followed by one due on the
    // next point. A machine busy with other work may hold a frame back past the next point too:
    // the point after it is then the next one it can take, so those frames are not judged. What
    // is judged is where the ticker put the next frame, not when the machine let it run.
    int lateButWithin = 0;
    for (size_t i = 0; i + 1 < ran.size(); ++i) {
        const qint64 late = ran[i].ranAt - ran[i].dueAt;
        if (late >= FrameTicker::gridMs) continue;
        if (late > 0) ++lateButWithin;
        EXPECT_EQ(ran[i + 1].dueAt, ran[i].dueAt + FrameTicker::gridMs)
            << "frame " << i << " was due at " << ran[i].dueAt << " and ran at " << ran[i].ranAt;
    }
    EXPECT_GT(lateButWithin, 0) << "no frame ran late: the busy loop did not hold any";
}
