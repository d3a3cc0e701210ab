// The health ring gliding to a new score, as the dashboard shows it. These tests also run at
// twice the scale (tests/CMakeLists.txt), where a ring repaint is 240 x 240 device pixels.
#include "core/UserDefaults.h"
#include "ui/dashboard/HealthRing.h"
#include "ui/dashboard/OverviewModel.h"
#include "ui/theme/ThemeManager.h"
#include "support/PoolTasks.h"
#include "support/WaitDrawn.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>

#include <string>

namespace {

struct PaintCount : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

class RingMotion : public ::testing::Test {
protected:
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(u"settings.json"_qs)};
    ThemeManager themes{defaults};
    HealthRing ring{themes};

    void SetUp() override
    {
        ring.setScore(80);
        ring.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&ring));
        // The first look is drawn (and its layers made) before anything is counted.
        ring.repaint();
        QCoreApplication::sendPostedEvents();
    }
    std::string scale() const { return "at " + std::to_string(ring.devicePixelRatioF()) + "x"; }
};

// Every frame of a glide, whatever the scale, is drawn on this thread: at twice the scale a layer
// copied at its logical size (the track under the arc, laid in without blending) is a scaled
// drawing the raster engine splits across its worker threads, four hand-offs a frame.
TEST_F(RingMotion, AGlideIsDrawnWithoutTheRasterWorkers)
{
    SCOPED_TRACE(scale());
    PaintCount count;
    ring.installEventFilter(&count);
    const long before = pool_tasks::started();
    ring.setScore(35);
    ASSERT_TRUE(ring.isAnimating());
    ASSERT_TRUE(waitDrawn([&] { return !ring.isAnimating(); }));
    EXPECT_EQ(ring.shownFraction(), OverviewModel::ringFraction(35));
    // A machine busy with other work drops frames of the glide; every frame drawn, the last one
    // too, is a scaled drawing that would hand off to the workers, so two frames are enough.
    EXPECT_GE(count.paints, 2);
    EXPECT_EQ(pool_tasks::started(), before) << count.paints << " repaints";
}

// A one-point change moves the arc about three and a half points along its middle line: the
// glide draws a frame per point it moves, as many at twice the scale as at one.
TEST_F(RingMotion, AGlideStepsPerPointOfArcAtAnyScale)
{
    SCOPED_TRACE(scale());
    PaintCount count;
    ring.installEventFilter(&count);
    ring.setScore(79);
    ASSERT_TRUE(ring.isAnimating());
    ASSERT_TRUE(waitDrawn([&] { return !ring.isAnimating(); }));
    EXPECT_EQ(ring.shownFraction(), OverviewModel::ringFraction(79));
    EXPECT_GE(count.paints, 2);
    EXPECT_LE(count.paints, 4) << "a frame per device pixel draws seven at twice the scale";
}

// The figure in the ring is centred from the first frame that shows a new score: a score drawn
// for the first time is laid out in the figure's own font before it is placed, as it is at every
// frame after. (Laid out in the widget's default font, the first frame put the number's corner
// at the ring's centre, over the status word, until the ring was next repainted: at the default
// poll, for ten seconds when the score was drawn at once.) At twice the scale too.
TEST_F(RingMotion, ANewScoreIsCentredFromItsFirstFrame)
{
    SCOPED_TRACE(scale());
    ring.hide();  // drawn at once, one frame per score
    for (int64_t score : {81, 7, 100, 42}) {
        SCOPED_TRACE(score);
        ring.setScore(score);
        const QImage first = ring.grab().toImage();
        // The same score drawn again after another, its text laid out before.
        ring.setScore(score == 42 ? 43 : 42);
        ring.grab();
        ring.setScore(score);
        const QImage again = ring.grab().toImage();
        ASSERT_FALSE(first.isNull());
        EXPECT_TRUE(first == again) << "the first frame of a new score differs from a later frame of it";
    }
}

}  // namespace
