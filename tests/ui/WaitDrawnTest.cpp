// waitDrawn, which the window tests use before they check that nothing more is drawn: when it
// returns, the repaint asked for by the step that made its condition hold has been delivered,
// even when that step came at the very end of a round of the event loop (as it does on a busy
// machine, where a round overruns).
#include "support/WaitDrawn.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace {

struct Paints : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) ++count;
        return false;
    }
};

}  // namespace

TEST(WaitDrawn, TheFrameOfTheLastStepIsDrawnBeforeItReturns)
{
    QWidget window;
    window.resize(120, 80);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(waitDrawn([] { return true; }));
    Paints paints;
    window.installEventFilter(&paints);

    bool done = false;
    // The last step of an animation that overran its round: it asks for its frame when the
    // round's time is already up.
    QTimer::singleShot(0, &window, [&] {
        QElapsedTimer busy;
        busy.start();
        while (busy.elapsed() < 30) {
        }
        done = true;
        window.update();
    });
    ASSERT_TRUE(waitDrawn([&] { return done; }));
    EXPECT_EQ(paints.count, 1) << "the last step's frame was still pending when waitDrawn returned";
}
