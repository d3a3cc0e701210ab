// How the application's frames reach a real X server (Xvfb of the test's own): through shared
// memory, and only the parts of a window whose content changed.
#include "VirtualDisplay.h"
#include "support/AppLaunch.h"

#include "../ui/DashboardRig.h"
#include "../ui/HUDRig.h"
#include "support/PoolTasks.h"
#include "support/WaitDrawn.h"
#include "optimisation/AIInsight.h"
#include "ui/dashboard/DetailedView.h"
#include "ui/dashboard/HealthRing.h"
#include "ui/dashboard/HistoryChartCard.h"
#include "ui/dashboard/HistoryPlot.h"
#include "ui/dashboard/OverviewTab.h"
#include "ui/dashboard/ScoreBar.h"
#include "ui/dashboard/StatusCards.h"
#include "ui/dashboard/TextView.h"
#include "ui/theme/TavrilonHeroButton.h"
#include "ui/theme/LookCache.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <map>

using namespace dashboard_rig;

#define REQUIRE_DISPLAY()                                                  \
    if (!VirtualDisplay::current()) GTEST_SKIP() << "Xvfb could not start"

namespace {

// Every paint event of one window's widgets, with the region each covered in the window's
// coordinates.
struct PaintLog : QObject {
    QWidget* window;
    struct Paint {
        QWidget* widget;
        QRegion region;
    };
    QList<Paint> paints;
    explicit PaintLog(QWidget* w) : window(w) { qApp->installEventFilter(this); }
    ~PaintLog() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() != QEvent::Paint || !o->isWidgetType()) return false;
        auto* w = static_cast<QWidget*>(o);
        if (w->window() != window) return false;
        paints << Paint{w, static_cast<QPaintEvent*>(e)->region().translated(w->mapTo(window, QPoint(0, 0)))};
        return false;
    }
    QRegion all() const
    {
        QRegion r;
        for (const Paint& p : paints) r += p.region;
        return r;
    }
    // Whether anything painted over `w`'s area.
    bool touched(const QWidget* w) const
    {
        const QRect area(w->mapTo(window, QPoint(0, 0)), w->size());
        return all().intersects(area);
    }
    std::string describe() const
    {
        std::map<std::string, long> byWidget;
        for (const Paint& p : paints) {
            long a = 0;
            for (const QRect& r : p.region) a += long(r.width()) * r.height();
            byWidget[std::string(p.widget->metaObject()->className()) + " " + p.widget->objectName().toStdString()] += a;
        }
        std::string out;
        for (const auto& [name, area] : byWidget) out += name + ": " + std::to_string(area) + " px\n";
        return out;
    }
    void clear() { paints.clear(); }
};

long areaOf(const QRegion& region)
{
    long a = 0;
    for (const QRect& r : region) a += long(r.width()) * r.height();
    return a;
}

// Lets a sample's queued refresh, its repaints and any glide they start run out. The ring's
// one-second glide is the longest a sample starts (the score bars' start with it and take 600 ms):
// once it has ended and its last frame is drawn, so have the others.
void letFramesRunOut(const HealthRing& ring)
{
    settle();
    ASSERT_TRUE(waitDrawn([&] { return !ring.isAnimating(); }, 30000)) << "the ring's glide never ended";
}

}  // namespace

namespace {

// The bytes of this process's memory shared with another process for writing: the X server's
// image segments when frames are handed over in shared memory. Read-only shared mappings (the
// font caches) are not counted.
long long sharedWritableBytes(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly)) return -1;
    long long total = 0;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 2 || fields[1] != "rw-s") continue;
        const QList<QByteArray> range = fields[0].split('-');
        if (range.size() != 2) continue;
        total += range[1].toLongLong(nullptr, 16) - range[0].toLongLong(nullptr, 16);
    }
    return total;
}

}  // namespace

// The application as a user starts it, nothing set in its environment for it: the dashboard's
// frames reach the X server through shared image segments, not copied through the connection.
TEST(FramesX11, TheApplicationHandsItsFramesOverInSharedMemory)
{
    REQUIRE_DISPLAY();
    QTemporaryDir home;
    writeAppSettings(home.path(), R"({"telemetryConsentDecided": true})");

    QProcessEnvironment env = privateAppEnvironment(home.path(), AppScreen::x11);
    env.remove(QStringLiteral("QT_XCB_NO_MITSHM"));
    QProcess app;
    ASSERT_TRUE(startApp(app, env, {QStringLiteral("veltranmoor://dashboard")}, 10000));
    QByteArray output;
    // The dashboard is on the display once a window of that name is mapped.
    const bool shown = QTest::qWaitFor([&] {
        output += app.readAll();
        QProcess search;
        search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                 QStringLiteral("--name"), QStringLiteral("^Dashboard")});
        return search.waitForFinished(5000) && search.exitCode() == 0 && !search.readAllStandardOutput().trimmed().isEmpty();
    }, 60000);
    // A frame of the 1100 x 750 window, four bytes a pixel, lies in a segment the server shares.
    const long long frame = 1000LL * 700 * 4;
    long long shared = 0;
    const bool inSharedMemory = shown && QTest::qWaitFor([&] {
        output += app.readAll();
        shared = sharedWritableBytes(app.processId());
        return shared >= frame;
    }, 20000);
    app.terminate();
    app.waitForFinished(20000);
    output += app.readAll();
    ASSERT_TRUE(shown) << output.toStdString();
    EXPECT_TRUE(inSharedMemory) << shared << " bytes shared for writing\n" << output.toStdString();
}

// A sample on the Overview of a dashboard window on the X server: the figures it did not change
// are not drawn again, and what is drawn is a small part of the tab. A chart whose window moved
// on by one point draws the plot from its kept images, the rest of its card untouched.
TEST(FramesX11, ASampleRepaintsOnlyWhatItChangedOnTheDashboard)
{
    REQUIRE_DISPLAY();
    Rig rig;
    DetailedView view{rig.env()};
    view.resize(DetailedView::defaultWindowSize);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    OverviewTab* tab = view.findChild<OverviewTab*>();
    ASSERT_TRUE(tab);
    // A full window of history, one sample every 10 s.
    for (int i = 0; i < 64; ++i) rig.publishSample(20 + (i % 7), 30 + (i % 3), 80);
    rig.publishSample(25, 31, 80);
    letFramesRunOut(*tab->healthRing());
    const long tabArea = long(tab->width()) * tab->height();

    struct Step {
        const char* what;
        double cpu, pressure;
        int64_t score;
        bool cpuFigure, memoryFigure, ring;
    };
    const Step steps[] = {
        {"the same figures", 25, 31, 80, false, false, false},
        {"CPU alone", 60, 31, 80, true, false, false},
        {"memory pressure alone (the figure shows use)", 60, 45, 80, false, false, false},
        {"the score alone", 60, 45, 72, false, false, true},
    };
    PaintLog log(&view);
    HistoryPlot* plots[] = {tab->cpuChart()->plotView(), tab->memoryChart()->plotView()};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        log.clear();
        const int wholes[] = {plots[0]->wholeRenders(), plots[1]->wholeRenders()};
        const int strips[] = {plots[0]->stripRenders(), plots[1]->stripRenders()};
        rig.publishSample(step.cpu, step.pressure, step.score);
        letFramesRunOut(*tab->healthRing());
        const std::string painted = log.describe();
        EXPECT_EQ(log.touched(tab->cpuChart()->valueView()), step.cpuFigure) << painted;
        EXPECT_EQ(log.touched(tab->memoryChart()->valueView()), step.memoryFigure) << painted;
        EXPECT_EQ(log.touched(tab->healthRing()), step.ring) << painted;
        for (ScoreBar* bar : tab->scoreBars()) EXPECT_FALSE(log.touched(bar)) << painted;
        for (QWidget* card : {static_cast<QWidget*>(tab->diskCard()), static_cast<QWidget*>(tab->thermalCard()),
                              static_cast<QWidget*>(tab->topProcessCard()), static_cast<QWidget*>(tab->networkCard())})
            EXPECT_FALSE(log.touched(card)) << card->metaObject()->className() << "\n" << painted;
        // The two plots, a figure or two and the ring's glide: far from the whole tab.
        EXPECT_LT(areaOf(log.all() & QRect(tab->mapTo(&view, QPoint(0, 0)), tab->size())), tabArea / 5) << painted;
        // Each chart moved on by one point: a plot whose highest point stayed scrolled its
        // images and drew the columns at its ends; the others drew once, whole.
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(plots[i]->wholeRenders() + plots[i]->stripRenders(), wholes[i] + strips[i] + 1) << i;
            if (&step == &steps[0]) { EXPECT_EQ(plots[i]->stripRenders(), strips[i] + 1) << i; }
        }
    }
    // What the scrolled plots show, for a look: build/screenshots/dashboard_scrolled_charts.png.
    QDir().mkpath(QStringLiteral(VELTRANMOOR_SCREENSHOTS));
    EXPECT_TRUE(view.grab().save(QDir(QStringLiteral(VELTRANMOOR_SCREENSHOTS)).filePath(QStringLiteral("dashboard_scrolled_charts.png"))));
}

// The HUD grows and shrinks as a chat line, an optimizer outcome and an insight come and go:
// none of its drawing is handed to the raster engine's worker threads, and a height it had
// before is drawn from what it kept then.
TEST(FramesX11, TheHUDDrawsOnThisThreadAsItsHeightChanges)
{
    REQUIRE_DISPLAY();
    HUDRig r;
    HUDWidgetView& view = r.show();
    QTest::qWait(300);
    const long pool = pool_tasks::started();
    const int start = view.height();

    QTest::keyClicks(view.chatField(), QStringLiteral("hi"));
    QTest::keyClick(view.chatField(), Qt::Key_Return);
    ASSERT_FALSE(view.visibleChatLines().isEmpty());
    EXPECT_TRUE(waitDrawn([&] { return view.height() > start; }, 30000)) << "still " << view.height() << " px";
    const int withChat = view.height();

    QTest::mouseClick(view.optimizeButton(), Qt::LeftButton);
    r.rig.scheduler.advance(std::chrono::milliseconds(50));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.outcomeLine()->isVisible(); }, 30000));
    EXPECT_TRUE(waitDrawn([&] { return view.height() > withChat; }, 30000)) << "still " << view.height() << " px";
    const int withOutcome = view.height();
    const long drawn = LookCache::drawn();

    // Back and forth between heights already drawn.
    for (int i = 0; i < 2; ++i) {
        view.outcomeLine()->hide();
        EXPECT_TRUE(waitDrawn([&] { return view.height() == withChat; }, 30000)) << view.height() << " px";
        view.outcomeLine()->show();
        EXPECT_TRUE(waitDrawn([&] { return view.height() == withOutcome; }, 30000)) << view.height() << " px";
    }
    EXPECT_EQ(LookCache::drawn(), drawn) << "a height drawn before was drawn again";

    AIInsight insight;
    insight.title = QStringLiteral("Memory leak suspected");
    r.rig.ai.setInsights({insight});
    QTest::qWait(150);
    r.rig.ai.setInsights({});
    QTest::qWait(150);
    EXPECT_EQ(pool_tasks::started(), pool);
}
