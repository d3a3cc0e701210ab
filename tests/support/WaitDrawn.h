#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>

// Runs the event loop until `done` holds, at most `ms`, in rounds of QTest::qWait. Unlike
// QTest::qWaitFor, a round also delivers what the round itself posted, such as the repaint an
// animation's last step asks for: when `done` is seen, the frames that led to it are drawn.
template <typename Done>
bool waitDrawn(Done done, int ms = 5000)
{
    const QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QTest::qWait(10);
    }
    // The step that made `done` hold may have asked for its frame at the very end of the last
    // round (on a busy machine it often does): that repaint is delivered now, so a check that
    // nothing more is drawn starts from an empty queue.
    QCoreApplication::sendPostedEvents();
    return true;
}
