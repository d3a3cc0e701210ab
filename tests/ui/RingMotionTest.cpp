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
    EXPECT_GE(count.paints, 5);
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

}  // namespace
