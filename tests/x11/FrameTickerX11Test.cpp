// Animation frames under a real X server: a shown window that is taken off the screen (as a
// window manager does when it minimises it or leaves its desktop) or wholly covered gets no
// frames until it is back, and a small frame reaches the server in shared memory, waking the X event thread once or
// twice at most (the server's word that the segment is free again).
#include "VirtualDisplay.h"

#include "ui/theme/FrameTicker.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace {

// Context switches of Qt's X event thread so far (it reads everything the server sends).
long xEventThreadSwitches()
{
    long total = -1;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid) + QStringLiteral("/comm"));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "QXcbEventQueue") continue;
        QFile status(tasks.filePath(tid) + QStringLiteral("/status"));
        if (!status.open(QIODevice::ReadOnly)) continue;
        total = 0;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
                total += line.mid(line.indexOf(':') + 1).trimmed().toLong();
        }
    }
    return total;
}

}  // namespace

TEST(FrameTickerX11, AWindowOffTheScreenTakesNoFramesUntilItIsBack)
{
    if (!VirtualDisplay::current()) GTEST_SKIP() << "no X server";
    QWidget animated;
    animated.setGeometry(100, 100, 120, 80);
    int frames = 0;
    auto* ticker = new FrameTicker(&animated, 16, [&](double) {
        ++frames;
        return true;
    });
    ticker->request();
    animated.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&animated));
    ASSERT_TRUE(QTest::qWaitFor([&] { return frames >= 3; }));

    // Unmapped from outside: still shown as far as the application knows, but not on screen.
    ASSERT_EQ(xdotool({QStringLiteral("windowunmap"), QStringLiteral("--sync"), QString::number(animated.winId())}), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !animated.windowHandle()->isExposed(); }));
    EXPECT_TRUE(animated.isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !ticker->isRunning(); })) << "frames go on for a window off the screen";
    const int stopped = frames;
    QTest::qWait(200);
    EXPECT_EQ(frames, stopped);

    ASSERT_EQ(xdotool({QStringLiteral("windowmap"), QStringLiteral("--sync"), QString::number(animated.winId())}), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticker->isRunning() && frames > stopped + 2; }));
}

// A window wholly covered by another one: the X server says it is obscured, and what animates
// in it for nobody's eyes (the HUD card's breathing) rests until it is uncovered.
TEST(FrameTickerX11, AWindowWhollyCoveredTakesNoAmbientFramesUntilUncovered)
{
    if (!VirtualDisplay::current()) GTEST_SKIP() << "no X server";
    QWidget animated;
    animated.setGeometry(100, 100, 120, 80);
    int frames = 0;
    auto* ticker = new FrameTicker(&animated, FrameTicker::gridMs, [&](double) {
        ++frames;
        return true;
    });
    ticker->setAmbient(true);
    ticker->request();
    animated.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&animated));
    ASSERT_TRUE(QTest::qWaitFor([&] { return frames >= 3; }));

    QWidget cover;
    cover.setGeometry(60, 60, 260, 200);
    cover.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&cover));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !ticker->isRunning(); })) << "frames go on for a covered window";
    EXPECT_TRUE(animated.isVisible());
    const int stopped = frames;
    QTest::qWait(200);
    EXPECT_EQ(frames, stopped);

    cover.hide();
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticker->isRunning() && frames > stopped + 2; })) << "no frames once uncovered";
}

// This process's bytes written so far (to files, pipes and sockets alike).
static long long bytesWritten()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("wchar:")) return line.mid(6).trimmed().toLongLong();
    return -1;
}

// The HUD card's breathing: a small part of a shown window redrawn a few times a second. Each
// frame's pixels go to the server in a shared image segment, not through the connection (a
// 300 x 60 frame would be 70 KiB on the socket), and a frame wakes the X event thread no more
// than once or twice (it reads the server's notice that the segment is free again).
TEST(FrameTickerX11, ASmallFrameGoesThroughSharedMemory)
{
    if (!VirtualDisplay::current()) GTEST_SKIP() << "no X server";
    struct Card : QWidget {
        int frames = 0;
        void paintEvent(QPaintEvent*) override
        {
            QPainter p(this);
            p.fillRect(rect(), QColor::fromHsv((frames++ * 37) % 360, 180, 200));
        }
    } card;
    card.setGeometry(100, 100, 340, 160);
    card.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
    QTest::qWait(300);
    const long before = xEventThreadSwitches();
    ASSERT_GE(before, 0) << "no X event thread";
    const long long written = bytesWritten();
    ASSERT_GE(written, 0);
    const int framesBefore = card.frames;
    constexpr int frames = 20;
    for (int i = 0; i < frames; ++i) {
        card.repaint(QRect(20, 20, 300, 60));
        QTest::qWait(30);
    }
    EXPECT_GE(card.frames - framesBefore, frames);
    EXPECT_LT(bytesWritten() - written, frames * 4096LL) << "the frames' pixels went through the connection";
    // A few of slack for whatever else the server may send meanwhile.
    EXPECT_LE(xEventThreadSwitches() - before, 2 * frames + 3) << "more than a wake of the X event thread per frame";
}
