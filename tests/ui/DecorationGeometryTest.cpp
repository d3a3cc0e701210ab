#include "ui/theme/AnimatedWaveform.h"
#include "ui/theme/CircuitTexture.h"
#include "ui/theme/CornerBracketFrame.h"
#include "ui/theme/HUDPanel.h"
#include "ui/theme/HexGauge.h"
#include "ui/theme/NeonGlowModifier.h"
#include "ui/theme/PaletteTheme.h"
#include "ui/theme/ScanLineOverlay.h"
#include "ui/theme/Shadow.h"
#include "ui/theme/SpringValue.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

namespace {

TEST(NeonGlow, ThreeWideningShadowsOrNoneWhenOff)
{
    const NeonGlowModifier on{Qt::red, 10, true};
    EXPECT_EQ(on.shadows(), (QList<NeonGlowModifier::GlowShadow>{{0.9, 4}, {0.5, 10}, {0.25, 20}}));
    const NeonGlowModifier off{Qt::red, 10, false};
    EXPECT_TRUE(off.shadows().isEmpty());
    EXPECT_EQ(off.margin(), 0);
}

// The glow's three shadows are laid in one image: it shows what drawing each shadow in turn
// (widest first) showed, to a level of rounding, for an opaque and a translucent glow colour. A
// blur made after a larger one on the same thread (its working rows kept) is the blur made on a
// fresh thread.
TEST(NeonGlow, ItsShadowsInOneImageShowWhatEachDrawnInTurnShows)
{
    const auto shape = [](QSize size, int seed) {
        QImage layer(size, QImage::Format_ARGB32_Premultiplied);
        layer.fill(Qt::transparent);
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(255, 255, 255, 200), 3));
        QPolygonF wave;
        for (int x = 0; x <= size.width(); x += 6) wave << QPointF(x, size.height() / 2.0 + 18 * std::sin((x + seed) / 17.0));
        p.drawPolyline(wave);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(40, 200, 90));
        p.drawEllipse(QPointF(size.width() * 0.7, size.height() * 0.4), 9, 9);
        return layer;
    };
    const auto apart = [](const QImage& a, const QImage& b) {
        int most = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q)),
                                 std::abs(qAlpha(p) - qAlpha(q))});
            }
        return most;
    };
    const QImage layer = shape({192, 72}, 0);
    for (const QColor& color : {QColor(0, 229, 255), QColor(255, 60, 200, 140)}) {
        const NeonGlowModifier glow{color, 5, true};
        QImage inTurn(layer.size(), QImage::Format_ARGB32_Premultiplied), once(inTurn);
        inTurn.fill(Qt::transparent);
        once.fill(Qt::transparent);
        {
            QPainter p(&inTurn);
            const QList<NeonGlowModifier::GlowShadow> all = glow.shadows();
            for (auto it = all.rbegin(); it != all.rend(); ++it)
                p.drawImage(0, 0, Shadow::tintedBlur(layer, withOpacity(color, it->opacity), it->radius));
        }
        {
            QPainter p(&once);
            glow.paintGlow(p, layer, QPointF(0, 0));
        }
        EXPECT_LE(apart(inTurn, once), 2) << color.name(QColor::HexArgb).toStdString();
        EXPECT_GT(qAlpha(once.pixel(96, int(std::lround(36 + 18 * std::sin(96 / 17.0))))), 60) << "the glow lies along the wave";
    }

    const QImage small = shape({60, 40}, 5);
    const QList<std::pair<qreal, qreal>> three{{0.9, 2}, {0.5, 5}, {0.25, 10}};
    QImage fresh, freshThree;
    std::thread([&] {
        fresh = Shadow::tintedBlur(small, Qt::white, 6);
        freshThree = Shadow::tintedBlurs(small, Qt::white, three);
    }).join();
    // Larger, yet small enough that its working rows are kept for the next blur.
    const QImage larger = shape({240, 200}, 9);
    (void)Shadow::tintedBlurs(larger, Qt::white, three);
    EXPECT_EQ(apart(Shadow::tintedBlur(small, Qt::white, 6), fresh), 0);
    (void)Shadow::tintedBlurs(larger, Qt::white, three);
    EXPECT_EQ(apart(Shadow::tintedBlurs(small, Qt::white, three), freshThree), 0);
}

TEST(ScanLines, BandEveryFourPointsFromTheTop)
{
    const QList<QRectF> bands = ScanLineOverlay::bands({30, 10});
    ASSERT_EQ(bands.size(), 3);
    EXPECT_EQ(bands[0], QRectF(0, 0, 30, 1));
    EXPECT_EQ(bands[1], QRectF(0, 4, 30, 1));
    EXPECT_EQ(bands[2], QRectF(0, 8, 30, 1));
    EXPECT_TRUE(ScanLineOverlay::bands({30, 0}).isEmpty());
    EXPECT_TRUE(ScanLineOverlay::bands({30, -5}).isEmpty());
}

TEST(CircuitTextureGeometry, TracesInsideTheEdgesNodesOnEverySecondColumn)
{
    const CircuitTexture::Geometry g = CircuitTexture::geometry({50, 30}, 22);
    EXPECT_EQ(g.verticals, (QList<qreal>{22, 44}));
    EXPECT_EQ(g.rows, QList<qreal>{22});
    EXPECT_EQ(g.nodes, QList<QPointF>{QPointF(22, 22)});

    const CircuitTexture::Geometry wide = CircuitTexture::geometry({100, 50}, 20);
    EXPECT_EQ(wide.nodes, (QList<QPointF>{{20, 20}, {60, 20}, {20, 40}, {60, 40}}));

    for (qreal s : {50.0, 80.0, 0.0, -3.0, std::numeric_limits<double>::quiet_NaN()}) {
        const CircuitTexture::Geometry none = CircuitTexture::geometry({50, 30}, s);
        EXPECT_TRUE(none.verticals.isEmpty() && none.rows.isEmpty() && none.nodes.isEmpty()) << s;
    }
}

TEST(CornerBrackets, FourOpenCornersAtTheInset)
{
    const QList<QPolygonF> b = CornerBracketFrame::brackets({100, 60}, 2, 12);
    ASSERT_EQ(b.size(), 4);
    EXPECT_EQ(b[0], (QPolygonF{{2, 14}, {2, 2}, {14, 2}}));
    EXPECT_EQ(b[1], (QPolygonF{{86, 2}, {98, 2}, {98, 14}}));
    EXPECT_EQ(b[2], (QPolygonF{{98, 46}, {98, 58}, {86, 58}}));
    EXPECT_EQ(b[3], (QPolygonF{{14, 58}, {2, 58}, {2, 46}}));

    CornerBracketFrame::Style style;
    style.color = Qt::green;
    EXPECT_EQ(CornerBracketFrame::glowColor(style), QColor(Qt::green));
    style.glow = Qt::magenta;
    EXPECT_EQ(CornerBracketFrame::glowColor(style), QColor(Qt::magenta));
}

TEST(HUDPanelColours, BracketsTakeThePanelAccentOrThePalettes)
{
    const PaletteTheme& t = PaletteTheme::hud();
    EXPECT_EQ(HUDPanel::bracketColor(std::nullopt, t), withOpacity(t.accent, 0.55));
    EXPECT_EQ(HUDPanel::bracketColor(QColor(Qt::green), t), withOpacity(Qt::green, 0.55));
}

TEST(WaveformGeometry, EdgeToEdgeClampedAndNothingBelowTwoSamples)
{
    EXPECT_TRUE(AnimatedWaveform::points({}, {100, 40}).isEmpty());
    EXPECT_TRUE(AnimatedWaveform::points({0.5}, {100, 40}).isEmpty());
    const QPolygonF two = AnimatedWaveform::points({1.3, -0.2}, {100, 40});
    EXPECT_EQ(two, (QPolygonF{{0, 0}, {100, 40}}));
    const QPolygonF three = AnimatedWaveform::points({0.5, 0.25, std::numeric_limits<double>::quiet_NaN()}, {100, 40});
    EXPECT_EQ(three, (QPolygonF{{0, 20}, {50, 30}, {100, 40}}));
}

TEST(GaugeValue, SettlesClampedAndNumbersOnly)
{
    EXPECT_EQ(HexGauge::settleTarget(1.4), 1.0);
    EXPECT_EQ(HexGauge::settleTarget(-0.3), 0.0);
    EXPECT_EQ(HexGauge::settleTarget(std::numeric_limits<double>::quiet_NaN()), 0.0);
    EXPECT_EQ(HexGauge::settleTarget(0.42), 0.42);

    const PaletteTheme& t = PaletteTheme::hud();
    const QList<QColor> palette{t.accentSecondary, t.accent, t.accentGlow};
    EXPECT_EQ(HexGauge::arcColors(std::nullopt, t), palette);
    EXPECT_EQ(HexGauge::arcColors(QList<QColor>{Qt::red}, t), palette);
    EXPECT_EQ(HexGauge::arcColors(QList<QColor>{Qt::red, Qt::blue}, t), (QList<QColor>{Qt::red, Qt::blue}));
}

TEST(GaugeGeometry, TicksScaleAndCore)
{
    const HexGauge::Geometry ten = HexGauge::geometry({80, 80}, 0.5, 10, 270);
    EXPECT_EQ(ten.radius, 36);
    EXPECT_EQ(ten.centre, QPointF(40, 40));
    ASSERT_EQ(ten.ticks.size(), 11);
    QList<int> wide, lit;
    for (int i = 0; i < ten.ticks.size(); ++i) {
        if (ten.ticks[i].wide) wide << i;
        if (ten.ticks[i].lit) lit << i;
    }
    EXPECT_EQ(wide, (QList<int>{0, 5, 10}));
    EXPECT_EQ(lit, (QList<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_DOUBLE_EQ(ten.ticks.first().angle, 135);
    EXPECT_DOUBLE_EQ(ten.ticks.last().angle, 405);
    // Angles grow clockwise on screen: 135 degrees is lower left, from radius 33 to 28.
    EXPECT_NEAR(ten.ticks.first().outer.x(), 40 - 33 * std::sqrt(0.5), 1e-9);
    EXPECT_NEAR(ten.ticks.first().outer.y(), 40 + 33 * std::sqrt(0.5), 1e-9);
    EXPECT_NEAR(ten.ticks.first().inner.x(), 40 - 28 * std::sqrt(0.5), 1e-9);
    EXPECT_DOUBLE_EQ(ten.arcEnd, 135 + 135);

    const HexGauge::Geometry deflt = HexGauge::geometry({80, 80}, 1, 40, 270);
    EXPECT_EQ(deflt.ticks.size(), 41);
    EXPECT_EQ(std::count_if(deflt.ticks.begin(), deflt.ticks.end(), [](const HexGauge::Tick& t) { return t.wide; }), 9);

    const HexGauge::Geometry empty = HexGauge::geometry({80, 80}, 0.001, 40, 270);
    EXPECT_FALSE(empty.showArc);
    EXPECT_DOUBLE_EQ(empty.coreFillRadius, 22 * 0.12);
    EXPECT_EQ(std::count_if(empty.ticks.begin(), empty.ticks.end(), [](const HexGauge::Tick& t) { return t.lit; }), 1);
    EXPECT_TRUE(HexGauge::geometry({80, 80}, 0.002, 40, 270).showArc);

    EXPECT_DOUBLE_EQ(HexGauge::geometry({80, 80}, 0, 40, 180).startAngle, 180);

    // A scale without intervals draws no ticks rather than dividing by zero.
    EXPECT_TRUE(HexGauge::geometry({80, 80}, 0.5, 0, 270).ticks.isEmpty());
    EXPECT_TRUE(HexGauge::geometry({80, 80}, 0.5, -3, 270).ticks.isEmpty());
}

TEST(Spring, ReachesItsTargetAndOvershootsWhenUnderdamped)
{
    SpringValue gauge(0.7, 0.72, 0);
    gauge.setTarget(1);
    double peak = 0;
    int frames = 0;
    while (gauge.step(1.0 / 30) && frames < 300) {
        peak = std::max(peak, gauge.value());
        ++frames;
    }
    EXPECT_TRUE(gauge.atRest());
    EXPECT_EQ(gauge.value(), 1.0);
    EXPECT_GT(peak, 1.0);      // a damping fraction below 1 swings past
    EXPECT_LT(frames, 90);     // and settles within three seconds

    // Stepped at the unattended pace (a frame every half second), the glide takes the same
    // time as at thirty frames a second: each frame moves the value as far as its time does.
    const auto secondsToRest = [](double frameSeconds) {
        SpringValue s(0.7, 0.72, 0);
        s.setTarget(1);
        double t = 0;
        while (s.step(frameSeconds) && t < 30) t += frameSeconds;
        return t;
    };
    const double fast = secondsToRest(1.0 / 30), paced = secondsToRest(0.48);
    EXPECT_LT(fast, 3.0);
    EXPECT_LE(paced, fast + 0.48);

    // A long gap (a hidden window) does not fling the value.
    SpringValue toggle(0.26, 0.65, -7.5);
    toggle.setTarget(7.5);
    toggle.step(10);
    EXPECT_LE(std::abs(toggle.value()), 7.5 * 1.5);
}

}  // namespace
