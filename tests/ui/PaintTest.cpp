// Each decorative piece rendered offscreen: it draws something, and with the palette's colours.
#include "core/UserDefaults.h"
#include "ui/theme/AnimatedWaveform.h"
#include "ui/theme/Blit.h"
#include "ui/theme/CircuitTexture.h"
#include "ui/theme/CornerBracketFrame.h"
#include "ui/theme/HUDPanel.h"
#include "ui/theme/HexGauge.h"
#include "ui/theme/NeonGlowEffect.h"
#include "ui/theme/ScanLineOverlay.h"
#include "ui/theme/Shadow.h"
#include "ui/theme/SymbolIcon.h"
#include "ui/theme/TavrilonHeroButton.h"
#include "ui/theme/TavrilonModePicker.h"
#include "ui/theme/TavrilonToggle.h"
#include "ui/theme/ThemeManager.h"
#include "ui/theme/TintedMask.h"
#include "ui/dashboard/DashboardTab.h"
#include "ui/dashboard/HistoryPlot.h"
#include "ui/dashboard/StatusCardsModel.h"
#include "ui/dashboard/ImageView.h"
#include "ui/dashboard/DashboardStyle.h"
#include "ui/dashboard/TextView.h"
#include "ui/theme/LegibleInk.h"
#include "ui/theme/PaletteTheme.h"
#include "support/PoolTasks.h"
#include "support/WaitDrawn.h"

#include <gtest/gtest.h>

#include <thread>

#include <QFontInfo>
#include <QLabel>
#include <QSet>
#include <QPainterPath>
#include <QTemporaryDir>
#include <QConicalGradient>
#include <QDir>
#include <QFile>
#include <QVBoxLayout>
#include <QTest>

#include <map>
#include <unistd.h>

namespace {

QImage canvas(int w, int h, QColor fill = Qt::transparent)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(fill);
    return img;
}

bool isBlank(const QImage& img)
{
    const QImage a = img.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (qAlpha(a.pixel(x, y)) != 0) return false;
    return true;
}

// Some fairly opaque pixel lies within `tolerance` of `color` in each channel.
bool uses(const QImage& img, const QColor& color, int tolerance = 24)
{
    const QImage a = img.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            if (qAlpha(p) < 200) continue;
            if (std::abs(qRed(p) - color.red()) <= tolerance && std::abs(qGreen(p) - color.green()) <= tolerance &&
                std::abs(qBlue(p) - color.blue()) <= tolerance)
                return true;
        }
    }
    return false;
}

QImage render(QWidget& w, QSize size)
{
    w.resize(size);
    QImage img = canvas(size.width(), size.height());
    w.render(&img, {}, {}, QWidget::DrawChildren);
    return img;
}

// What the paint tests below count: work the raster engine hands to the shared pool, as it
// does for a large image's smooth scale or conversion, shows in the count.
TEST(RasterPool, WorkHandedToTheSharedPoolIsCounted)
{
    QImage big(1600, 1200, QImage::Format_ARGB32_Premultiplied);
    big.fill(QColor(30, 60, 90));
    const long before = pool_tasks::started();
    const QImage scaled = big.scaled(1200, 900, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage converted = big.convertToFormat(QImage::Format_RGB888);
    EXPECT_GT(pool_tasks::started(), before);
    EXPECT_EQ(scaled.pixelColor(600, 450), QColor(30, 60, 90));
    EXPECT_EQ(converted.pixelColor(10, 10), QColor(30, 60, 90));
}

class ThemedPaint : public ::testing::Test {
protected:
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(u"settings.json"_qs)};
    ThemeManager themes{defaults};
};

TEST(DecorationPaint, ScanLinesBrightenEveryFourthRowOnly)
{
    QImage img = canvas(20, 12, Qt::black);
    {
        QPainter p(&img);
        ScanLineOverlay::paint(p, QRectF(0, 0, 20, 12), true, Qt::white);
    }
    for (int y = 0; y < 12; ++y) EXPECT_EQ(qRed(img.pixel(5, y)) > 0, y % 4 == 0) << y;

    QImage off = canvas(20, 12, Qt::black);
    {
        QPainter p(&off);
        ScanLineOverlay::paint(p, QRectF(0, 0, 20, 12), false, Qt::white);
    }
    EXPECT_EQ(off, canvas(20, 12, Qt::black));
}

TEST(DecorationPaint, CircuitDrawsTracesInItsColour)
{
    QImage img = canvas(50, 30);
    {
        QPainter p(&img);
        CircuitTexture::paint(p, QRectF(0, 0, 50, 30), {.color = Qt::red, .opacity = 1, .spacing = 22});
    }
    EXPECT_GT(qAlpha(img.pixel(22, 10)), 0);
    EXPECT_GT(qRed(img.pixel(22, 10)), 0);
    EXPECT_EQ(qGreen(img.pixel(22, 10)), 0);
    EXPECT_EQ(qAlpha(img.pixel(10, 10)), 0);
}

TEST(DecorationPaint, BracketsHairlineAndGlowAppearOnlyWhenAsked)
{
    CornerBracketFrame::Style style{.color = Qt::green, .lineWidth = 2, .inset = 4};
    const QImage plain = CornerBracketFrame::render({100, 60}, style, 1);
    EXPECT_TRUE(uses(plain, Qt::green));
    EXPECT_EQ(qAlpha(plain.pixel(50, 4)), 0);  // between the brackets nothing without a hairline
    EXPECT_EQ(qAlpha(plain.pixel(9, 9)), 0);   // and no glow

    style.hairline = QColor(Qt::blue);
    const QImage framed = CornerBracketFrame::render({100, 60}, style, 1);
    EXPECT_GT(qBlue(framed.pixel(50, 4)), 0);

    style.hairline.reset();
    style.enableGlow = true;
    style.glow = QColor(Qt::red);
    const QImage glowing = CornerBracketFrame::render({100, 60}, style, 1);
    EXPECT_GT(qAlpha(glowing.pixel(9, 9)), 0);
    EXPECT_GT(qRed(glowing.pixel(9, 9)), qGreen(glowing.pixel(9, 9)));
}

TEST(DecorationPaint, GlowEffectSurroundsAWidgetOnlyWhenEnabled)
{
    QWidget host;
    host.resize(60, 60);
    auto* label = new QLabel(&host);
    label->setGeometry(20, 20, 20, 20);
    label->setStyleSheet(u"background: white"_qs);
    auto* effect = new NeonGlowEffect({Qt::red, 4, true});
    label->setGraphicsEffect(effect);
    QImage img = canvas(60, 60);
    host.render(&img, {}, {}, QWidget::DrawChildren);
    EXPECT_GT(qRed(img.pixel(17, 30)), 0);
    EXPECT_EQ(qGreen(img.pixel(17, 30)), 0);
    effect->setGlow({Qt::red, 4, false});
    QImage off = canvas(60, 60);
    host.render(&off, {}, {}, QWidget::DrawChildren);
    EXPECT_EQ(qAlpha(off.pixel(17, 30)), 0);
}

TEST_F(ThemedPaint, PanelFillsWithTheSurfaceAndDrawsItsCircuitOnRequest)
{
    themes.setCurrent(PaletteTheme::hud());
    HUDPanel panel(themes);
    auto* layout = new QVBoxLayout(&panel);
    layout->addWidget(new QWidget);
    const QImage withCircuit = render(panel, {200, 120});
    EXPECT_FALSE(isBlank(withCircuit));
    EXPECT_GT(qAlpha(withCircuit.pixel(100, 60)), 150);
    // The brackets stay on top of the content, in the accent.
    const QRgb corner = withCircuit.pixel(2, 8);
    EXPECT_GT(qRed(corner), qGreen(corner));

    panel.setShowCircuit(false);
    EXPECT_NE(render(panel, {200, 120}), withCircuit);
}

TEST_F(ThemedPaint, WaveformDrawsInTheAccentAndNothingForOneSample)
{
    themes.setCurrent(PaletteTheme::ember());
    AnimatedWaveform wave(themes);
    wave.setSamples({0.2, 0.8, 0.5, 0.9});
    const QImage img = render(wave, {160, 40});
    EXPECT_TRUE(uses(img, PaletteTheme::ember().accent, 30));

    wave.setSamples({0.5});
    EXPECT_TRUE(isBlank(render(wave, {160, 40})));
}

TEST_F(ThemedPaint, GaugeFaceFollowsThePaletteStyle)
{
    auto face = [](const PaletteTheme& t, double settled) {
        QImage img = canvas(80, 80);
        QPainter p(&img);
        if (t.gaugeStyle == GaugeStyle::hex)
            HexGauge::paintHex(p, QRectF(0, 0, 80, 80), settled, u"72"_qs, 40, 270, std::nullopt, t);
        else
            HexGauge::paintClassic(p, QRectF(0, 0, 80, 80), settled, u"72"_qs, std::nullopt, t);
        p.end();
        return img;
    };
    const QImage classic = face(PaletteTheme::pro(), 0.7);
    EXPECT_FALSE(isBlank(classic));
    EXPECT_EQ(qAlpha(classic.pixel(40, 12)), 0);  // a ring only, nothing inside it
    const QImage hex = face(PaletteTheme::qlx(), 0.7);
    EXPECT_TRUE(uses(hex, PaletteTheme::qlx().accent, 40));
    EXPECT_GT(qAlpha(hex.pixel(40, 25)), 0);  // the core
    EXPECT_NE(face(PaletteTheme::qlx(), 0.0), hex);
}

// A gauge's frames as the widget draws them, at one and two device pixels per point: the
// instrument face blurs its glows, its label's shadow and backdrop once and composes every frame
// from those layers; neither face hands work to the raster engine's worker threads; and the
// composed face looks like the one drawn from scratch.
TEST_F(ThemedPaint, GaugeFramesBlurNothingAndStayOnThisThread)
{
    for (const qreal dpr : {1.0, 2.0}) {
        for (const PaletteTheme& t : {PaletteTheme::qlx(), PaletteTheme::hud(), PaletteTheme::ember()}) {
            SCOPED_TRACE(t.id.toStdString() + " at " + std::to_string(dpr));
            const QImage arcFill = HexGauge::classicArcFill(QRectF(0, 0, 80, 80), dpr, HexGauge::arcColors(std::nullopt, t));
            const auto frame = [&](double settled, const QString& label, HexGauge::FaceCache* cache) {
                QImage img = canvas(int(80 * dpr), int(80 * dpr), QColor(12, 14, 20));
                img.setDevicePixelRatio(dpr);
                QPainter p(&img);
                if (t.gaugeStyle == GaugeStyle::classic) {
                    // As the widget draws it: the ring made once, the value over it.
                    HexGauge::paintClassicValue(p, QRectF(0, 0, 80, 80), settled, label, std::nullopt, t, &arcFill);
                } else if (cache) {
                    HexGauge::paintHex(p, QRectF(0, 0, 80, 80), settled, label, 40, 270, std::nullopt, t, *cache);
                } else {
                    HexGauge::paintHex(p, QRectF(0, 0, 80, 80), settled, label, 40, 270, std::nullopt, t);
                }
                p.end();
                return img;
            };
            auto cache = std::make_unique<HexGauge::FaceCache>();
            frame(0.05, u"5"_qs, cache.get());
            const int blurs = Shadow::blursMade();
            const long pool = pool_tasks::started();
            QImage last;
            for (int i = 1; i <= 12; ++i) last = frame(0.05 + 0.07 * i, u"5"_qs, cache.get());
            EXPECT_EQ(pool_tasks::started(), pool);
            EXPECT_EQ(Shadow::blursMade(), blurs);
            if (t.gaugeStyle == GaugeStyle::classic) continue;
            // A new label: its shadow and its backdrop are blurred again, once each.
            frame(0.5, u"50"_qs, cache.get());
            EXPECT_LE(Shadow::blursMade(), blurs + 2);

            const QImage fresh = frame(0.89, u"5"_qs, nullptr);
            double total = 0;
            int far = 0;
            for (int y = 0; y < fresh.height(); ++y) {
                for (int x = 0; x < fresh.width(); ++x) {
                    const QRgb a = fresh.pixel(x, y), b = last.pixel(x, y);
                    const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                            std::abs(qBlue(a) - qBlue(b))});
                    total += d;
                    far += d > 40;
                }
            }
            if (t.id == u"hud"_qs && dpr == 2.0) {
                QDir().mkpath(QStringLiteral(VELTRANMOOR_SCREENSHOTS));
                const QDir shots(QStringLiteral(VELTRANMOOR_SCREENSHOTS));
                EXPECT_TRUE(last.save(shots.filePath(QStringLiteral("gauge_hex_composed.png"))));
                EXPECT_TRUE(fresh.save(shots.filePath(QStringLiteral("gauge_hex_drawn_afresh.png"))));
            }
            const double pixels = double(fresh.width() * fresh.height());
            EXPECT_LT(total / pixels, 3.0);
            EXPECT_LT(far / pixels, 0.01);
        }
    }
}

// The HUD's trend line is redrawn after every sample: none of its strokes or fills is handed to
// the raster engine's worker threads, in any palette, at one or two device pixels per point.
TEST_F(ThemedPaint, WaveformStaysOnThisThread)
{
    QList<double> samples;
    for (int i = 0; i < 60; ++i) samples << 0.3 + 0.25 * std::sin(i * 0.4);
    for (const qreal dpr : {1.0, 2.0}) {
        for (const PaletteTheme& t : {PaletteTheme::qlx(), PaletteTheme::hud(), PaletteTheme::ember()}) {
            SCOPED_TRACE(t.id.toStdString() + " at " + std::to_string(dpr));
            QImage img = canvas(int(308 * dpr), int(40 * dpr), QColor(12, 14, 20));
            img.setDevicePixelRatio(dpr);
            const long pool = pool_tasks::started();
            for (int i = 0; i < 5; ++i) {
                QPainter p(&img);
                AnimatedWaveform::paint(p, QRectF(0, 0, 308, 40), samples, t);
            }
            EXPECT_EQ(pool_tasks::started(), pool);
            // The line is there: the accent shows along it.
            EXPECT_TRUE(uses(img, t.accent, 60));
        }
    }
}

// The label sits on a disc of the page's background at 72 % over a black shadow of the disc
// at 80 %: over what the gauge drew there, each channel is bg·0.72 + (1 − 0.72)·(1 − 0.8·0.72)·under.
TEST_F(ThemedPaint, GaugeLabelDiscCoversTheFaceAtSeventyTwoPercent)
{
    PaletteTheme t = PaletteTheme::qlx();
    t.background = QColor(255, 0, 0);  // a disc colour the face underneath does not have
    auto face = [&](const QString& label) {
        QImage img = canvas(80, 80, QColor(90, 140, 200));
        QPainter p(&img);
        HexGauge::paintHex(p, QRectF(0, 0, 80, 80), 0.7, label, 40, 270, std::nullopt, t);
        p.end();
        return img;
    };
    const QRgb under = face(QString()).pixel(40, 40);
    const QRgb disc = face(u" "_qs).pixel(40, 40);  // a disc with no ink on it
    const double a = 0.72;
    const double keep = (1 - a) * (1 - 0.8 * a);
    EXPECT_NEAR(qRed(disc), 255 * a + keep * qRed(under), 3);
    EXPECT_NEAR(qGreen(disc), keep * qGreen(under), 3);
    EXPECT_NEAR(qBlue(disc), keep * qBlue(under), 3);
}

TEST(ShadowCache, BlursOncePerLookAndDrawsWhatAFreshBlurDraws)
{
    const auto shape = [](const QRectF& r) {
        return [r](QPainter& lp) {
            QPainterPath path;
            path.addRoundedRect(r, 6, 6);
            lp.fillPath(path, Qt::black);
        };
    };
    Shadow::Cache cache;
    const auto paint = [&](const QRectF& r, const QColor& color, qreal radius, bool cached) {
        QImage img = canvas(120, 80);
        QPainter p(&img);
        if (cached) cache.draw(p, r, color, radius, {0, 3}, 6, shape(r));
        else Shadow::drawShadow(p, r, color, radius, {0, 3}, shape(r));
        p.end();
        return img;
    };
    const QRectF r(20, 15, 60, 30);
    const QColor blue(20, 60, 200, 140);
    EXPECT_EQ(paint(r, blue, 10, true), paint(r, blue, 10, false));
    EXPECT_EQ(paint(r, blue, 10, true), paint(r, blue, 10, false));
    EXPECT_EQ(cache.blurs(), 1);
    // Moved, also by a fraction of a pixel: the same blur, drawn where the shape now is.
    const QRectF moved = r.translated(7.5, 4.25);
    EXPECT_EQ(paint(moved, blue, 10, true), paint(moved, blue, 10, false));
    EXPECT_EQ(cache.blurs(), 1);

    // A new size, colour or radius is a new blur; the hovered and resting looks are both kept.
    const struct {
        QRectF area;
        QColor color;
        qreal radius;
    } looks[] = {{r.adjusted(0, 0, 10, 0), blue, 10}, {r, QColor(200, 20, 20, 140), 10}, {r, blue, 16}};
    for (const auto& look : looks) {
        const int before = cache.blurs();
        EXPECT_EQ(paint(look.area, look.color, look.radius, true), paint(look.area, look.color, look.radius, false));
        EXPECT_EQ(cache.blurs(), before + 1);
    }
    paint(r, blue, 16, true);
    paint(r, blue, 10, true);
    EXPECT_EQ(cache.blurs(), 4);
    cache.invalidate();
    paint(r, blue, 10, true);
    EXPECT_EQ(cache.blurs(), 5);
}

TEST_F(ThemedPaint, ControlsFillWithThePaletteStops)
{
    themes.setCurrent(PaletteTheme::ember());
    const QColor first = PaletteTheme::ember().accent;

    TavrilonToggle toggle(themes);
    const QImage off = render(toggle, toggle.sizeHint());
    EXPECT_TRUE(uses(off, Qt::white, 10));  // the knob
    EXPECT_FALSE(uses(off, first, 30));
    toggle.setOn(true);
    EXPECT_TRUE(uses(render(toggle, toggle.sizeHint()), first, 30));

    TavrilonHeroButton hero(themes, u"Optimize Now"_qs, std::nullopt, u"flame.fill"_qs);
    EXPECT_TRUE(uses(render(hero, {260, 80}), first, 40));

    TavrilonModePicker picker(themes, {PerformanceMode::balanced, PerformanceMode::gaming}, PerformanceMode::gaming);
    EXPECT_TRUE(uses(render(picker, {120, 40}), PaletteTheme::ember().accentSecondary, 40));
    picker.setSelection(PerformanceMode::developer);
    const QImage none = render(picker, {120, 40});
    EXPECT_FALSE(uses(none, PaletteTheme::ember().accentSecondary, 40));
    EXPECT_FALSE(uses(none, first, 40));
}

TEST(Symbols, EveryNameTheControlsUseHasAnIconThatDraws)
{
    QStringList names{u"hourglass"_qs, u"chevron.right"_qs};
    for (PerformanceMode m : PerformanceModes::all) names << TavrilonModePicker::iconName(m);
    // The dashboard's: tab buttons, the VRAX badge, the Overview's charts and warnings, the
    // status cards (thermometers by state) and the status dot.
    for (DashboardTab t : DashboardTabs::all) names << DashboardTabs::icon(t);
    names << u"antenna.radiowaves.left.and.right"_qs << u"cpu"_qs << u"memorychip"_qs << u"drop.triangle.fill"_qs
          << u"chart.line.uptrend.xyaxis"_qs << u"internaldrive"_qs << u"list.bullet.rectangle"_qs << u"network"_qs
          << u"thermometer.low"_qs << u"thermometer.medium"_qs << u"thermometer.high"_qs << u"thermometer.sun.fill"_qs
          << u"circle.fill"_qs;
    // The History tab's kinds of action and its empty state; the Processes tab's row symbols.
    names << u"xmark.octagon.fill"_qs << u"tortoise.fill"_qs << u"trash.fill"_qs << u"externaldrive.badge.minus"_qs
          << u"exclamationmark.triangle.fill"_qs << u"bell.badge.fill"_qs << u"checkmark.shield.fill"_qs
          << u"clock.arrow.circlepath"_qs << u"lock.shield.fill"_qs << u"lock.fill"_qs << u"xmark.circle.fill"_qs;
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(SymbolIcon::exists(name));
        QImage img = canvas(24, 24);
        QPainter p(&img);
        SymbolIcon::paint(p, QRectF(0, 0, 24, 24), name, QBrush(Qt::red));
        p.end();
        EXPECT_TRUE(uses(img, Qt::red, 0));
    }
    EXPECT_FALSE(SymbolIcon::exists(u"no.such.symbol"_qs));
    // The sidebar's two pictures.
    EXPECT_TRUE(ImageView(u"VeltranmoorMark"_qs, {140, 140}).isValid());
    EXPECT_TRUE(ImageView(u"MakerLogo"_qs, {26, 26}).isValid());
}

}  // namespace

namespace {

// Context switches of every thread but the main one, threads born since included.
long otherThreadSwitches()
{
    long total = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (tid.toLong() == long(getpid())) continue;
        QFile status(tasks.filePath(tid) + QStringLiteral("/status"));
        if (!status.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
                total += line.mid(line.indexOf(':') + 1).trimmed().toLong();
        }
    }
    return total;
}

}  // namespace

TEST(TintedMask, DrawsWhatATranslucentPenDrawsWithoutWakingPaintWorkers)
{
    const QSize size(160, 160);
    const QRectF ring(10, 10, 140, 140);
    QConicalGradient gradient(QPointF(80, 80) * 2, 90);
    gradient.setColorAt(0, QColor(255, 80, 40, 230));
    gradient.setColorAt(1, QColor(255, 80, 40, 90));
    auto arc = [&](QPainter& p, const QBrush& brush) {
        p.setPen(QPen(brush, 12, Qt::SolidLine, Qt::FlatCap));
        // From 3 o'clock round to 10, clear of the gradient's seam at 12.
        p.drawArc(ring, 0, -210 * 16);
    };

    const long before = otherThreadSwitches();
    QImage tinted;
    for (int i = 0; i < 20; ++i) tinted = tintedMask(size, 2.0, [&](QPainter& p) { arc(p, Qt::white); }, gradient);
    const long tintedSwitches = otherThreadSwitches() - before;

    // The same arc drawn straight with its gradient pen: the raster engine splits it across
    // its workers.
    QImage direct(size * 2, QImage::Format_ARGB32_Premultiplied);
    direct.setDevicePixelRatio(2.0);
    const long beforeDirect = otherThreadSwitches();
    for (int i = 0; i < 20; ++i) {
        direct.fill(Qt::transparent);
        QPainter p(&direct);
        p.setRenderHint(QPainter::Antialiasing);
        QConicalGradient logical(QPointF(80, 80), 90);
        logical.setStops(gradient.stops());
        arc(p, logical);
    }
    const long directSwitches = otherThreadSwitches() - beforeDirect;

    ASSERT_EQ(tinted.size(), direct.size());
    EXPECT_EQ(tinted.devicePixelRatio(), 2.0);
    int worst = 0;
    for (int y = 0; y < tinted.height(); ++y) {
        for (int x = 0; x < tinted.width(); ++x) {
            const QRgb a = tinted.pixel(x, y), b = direct.pixel(x, y);
            worst = std::max({worst, std::abs(qAlpha(a) - qAlpha(b)), std::abs(qRed(a) - qRed(b)),
                              std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
        }
    }
    EXPECT_LE(worst, 3) << "the same coverage in the same colours";
    if (directSwitches < 20) GTEST_SKIP() << "this Qt paints a translucent gradient on one thread";
    EXPECT_LE(tintedSwitches, 2) << "against " << directSwitches << " drawn directly";
}

// An image made at the screen's ratio is drawn pixel for pixel, and without a copy of it: a
// copy given a new ratio copies every pixel, which at twice the scale was a whole image at
// every draw (the health ring's layers, several times a frame).
TEST(Blit, AnImageAtItsRatioIsDrawnPixelForPixelFromItsOwnPixels)
{
    for (const qreal dpr : {1.0, 2.0}) {
        SCOPED_TRACE(dpr);
        QImage image(int(30 * dpr), int(20 * dpr), QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgba(x * 4, y * 6, (x + y) % 256, 255));
        image.setDevicePixelRatio(dpr);

        const QImage plain = Blit::devicePixels(image);
        EXPECT_EQ(plain.devicePixelRatio(), 1.0);
        EXPECT_EQ(image.devicePixelRatio(), dpr) << "the image keeps its own ratio";
        EXPECT_EQ(plain.size(), image.size());
        if (dpr != 1.0) EXPECT_EQ(plain.constBits(), image.constBits()) << "the same pixels, not a copy";

        QImage target(int(50 * dpr), int(40 * dpr), QImage::Format_ARGB32_Premultiplied);
        target.setDevicePixelRatio(dpr);
        target.fill(Qt::black);
        {
            QPainter p(&target);
            Blit::draw(p, QPointF(7, 5), image);
        }
        int differing = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                differing += target.pixel(int(7 * dpr) + x, int(5 * dpr) + y) != image.pixel(x, y);
        EXPECT_EQ(differing, 0);
        EXPECT_EQ(target.pixel(int(7 * dpr) - 1, int(5 * dpr)), qRgb(0, 0, 0)) << "nothing left of it";
    }
}

namespace {

// The plot drawn into a black frame at `dpr`: a first picture (which makes what the plot keeps),
// then five more, none of which may hand work to the raster engine's worker threads.
QImage drawnOnThisThread(HistoryPlot& plot, qreal dpr)
{
    QImage frame(plot.size() * dpr, QImage::Format_RGB32);
    frame.setDevicePixelRatio(dpr);
    frame.fill(Qt::black);
    plot.render(&frame);
    const long before = pool_tasks::started();
    for (int i = 0; i < 5; ++i) {
        frame.fill(Qt::black);
        plot.render(&frame);
    }
    EXPECT_EQ(pool_tasks::started(), before) << "at " << dpr << "x";
    return frame;
}

}  // namespace

// A history chart is repainted at every sample, its grid with it. The grid is drawn on this
// thread: a grid line drawn as a line has its spans handed to the raster engine's worker
// threads, which woke a pool of threads for each line several times a second at a 1 s poll.
// Each line is still there, one device pixel high, at its mark.
TEST(HistoryPlotPaint, TheGridIsDrawnOnThisThreadOneDevicePixelHigh)
{
    for (const qreal dpr : {1.0, 2.0}) {
        HistoryPlot plot;
        plot.resize(1000, 200);
        // A palette's border colour, translucent as most are, over the card's black.
        const QColor border(255, 255, 255, 51);
        const QColor grid(51, 51, 51);
        plot.setColors(QColor(240, 80, 40), border, QColor(200, 200, 200));
        const QImage frame = drawnOnThisThread(plot, dpr);

        const QRectF area = plot.plotRect();
        for (int mark : StatusCardsModel::percentMarks) {
            const qreal y = area.top() + area.height() * (1.0 - mark / 100.0);
            int rows = 0;
            for (int row = int(std::floor(y * dpr)) - 3; row <= int(std::floor(y * dpr)) + 3; ++row) {
                if (row < 0 || row >= frame.height()) continue;
                const QColor left = frame.pixelColor(int((area.left() + 2) * dpr), row);
                const QColor right = frame.pixelColor(int((area.right() - 2) * dpr), row);
                if (left == grid && right == grid) ++rows;
            }
            EXPECT_EQ(rows, 1) << "the " << mark << " % line at " << dpr << "x";
        }
    }
}

// A chart given a new sample scrolls its kept pictures and draws again only the columns at the
// ends: what it shows is what a chart given the same points afresh shows. Whatever the plot's
// width (a sample's step a fraction of a column), a timer a few milliseconds late or early, a
// window still filling or a new highest point (where the area's fade starts).
TEST(HistoryPlotPaint, AScrolledChartShowsWhatOneDrawnAfreshShows)
{
    struct Case {
        const char* name;
        int plotWidth;    // device-independent pixels of the plot's rectangle
        int firstPoints;  // the window before the new samples (60 is full)
        int jitterMs;     // how far a sample's time strays from its second
        bool newTop;      // the new samples rise above every kept one
    };
    const Case cases[] = {
        {"a full window moving whole columns", 591, 60, 0, false},
        {"a full window moving 8.6 columns", 509, 60, 0, false},
        {"a timer late or early", 509, 60, 20, false},
        {"a window still filling", 509, 20, 20, false},
        {"a new top", 591, 60, 0, true},
    };
    for (const Case& c : cases) {
        for (const qreal dpr : {1.0, 2.0}) {
            const std::string where = std::string(c.name) + " at " + std::to_string(dpr) + "x";
            const auto sized = [&](HistoryPlot& plot) {
                plot.resize(700, 200);
                plot.resize(700 + int(std::lround(c.plotWidth - plot.plotRect().width())), 200);
                plot.setColors(QColor(240, 80, 40), QColor(255, 255, 255, 51), QColor(200, 200, 200));
            };
            // Samples `from` to `to` (exclusive) a second apart, the last `risen` of them at 97 %.
            const auto window = [&](int from, int to, int risen) {
                QList<QPointF> points;
                for (int i = from; i < to; ++i) {
                    const double t = i * 1000.0 + (c.jitterMs ? (i * 37 % 41 - 20) * c.jitterMs / 20.0 : 0);
                    points << QPointF(t, i >= to - risen ? 97 : 40 + 30 * std::sin(i * 0.7) + (i % 3) * 5);
                }
                return points;
            };
            const auto picture = [dpr](HistoryPlot& plot) {
                QImage frame(plot.size() * dpr, QImage::Format_RGB32);
                frame.setDevicePixelRatio(dpr);
                frame.fill(Qt::black);
                plot.render(&frame);
                return frame;
            };
            HistoryPlot scrolled, fresh;
            sized(scrolled);
            sized(fresh);
            ASSERT_DOUBLE_EQ(scrolled.plotRect().width(), c.plotWidth) << where;
            // A first picture delivers the pending resize, which makes the kept pictures.
            picture(scrolled);
            scrolled.setPoints(window(0, c.firstPoints, 0));
            const int wholes = scrolled.wholeRenders();
            QList<QPointF> last;
            for (int step = 1; step <= 3; ++step) {
                const int strips = scrolled.stripRenders();
                const int end = c.firstPoints + step;
                last = window(c.firstPoints < 60 ? 0 : end - 60, end, c.newTop ? step : 0);
                scrolled.setPoints(last);
                EXPECT_EQ(scrolled.stripRenders(), strips + 1) << where << ", step " << step;
            }
            EXPECT_EQ(scrolled.wholeRenders(), wholes) << where;
            fresh.setPoints(last);
            const QImage a = picture(scrolled), b = picture(fresh);
            ASSERT_EQ(a.size(), b.size());
            int worst = 0, worstX = -1;
            for (int y = 0; y < a.height(); ++y) {
                for (int x = 0; x < a.width(); ++x) {
                    const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                    const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
                    if (d > worst) worst = d, worstX = x;
                }
            }
            // A kept column and one drawn afresh may differ by the last few levels of
            // antialiasing; a piece of line or area missing where a strip meets the kept columns,
            // or a curve a fraction of a column off, differs by far more.
            EXPECT_LE(worst, 8) << where << ": at column " << worstX << " of " << a.width();
        }
    }
}

// Only the rows the curve reaches are composed and drawn: the top of a plateau is there, the
// upper half of the pen on it too, and nothing above it. At 1x and 2x, a plateau at 60 % over a
// floor at 10 %.
TEST(HistoryPlotPaint, ThePeakOfTheCurveIsDrawnToItsTop)
{
    for (const qreal dpr : {1.0, 2.0}) {
        SCOPED_TRACE(dpr);
        HistoryPlot plot;
        plot.resize(700, 200);
        plot.setColors(QColor(240, 80, 40), QColor(255, 255, 255, 51), QColor(200, 200, 200));
        QList<QPointF> points;
        for (int i = 0; i < 60; ++i) points << QPointF(i * 1000.0, i >= 37 && i <= 43 ? 60 : 10);
        QImage frame(plot.size() * dpr, QImage::Format_RGB32);
        frame.setDevicePixelRatio(dpr);
        frame.fill(Qt::black);
        plot.render(&frame);  // delivers the pending resize
        plot.setPoints(points);
        frame.fill(Qt::black);
        plot.render(&frame);
        const QRectF area = plot.plotRect();
        // The plateau's middle column, and the rows of the 60 % level and of the 75 % grid line above it.
        const int x = int(std::lround((area.left() + area.width() * 40 / 59.0) * dpr));
        const int peak = int(std::floor((area.top() + area.height() * 0.4) * dpr));
        const int grid = int(std::floor((area.top() + area.height() * 0.25) * dpr));
        int top = -1;
        for (int y = grid + 2; y < peak + 4 && top < 0; ++y)
            for (int dx = -3; dx <= 3; ++dx)
                if (qRed(frame.pixel(x + dx, y)) > 24) top = y;
        ASSERT_GE(top, 0) << "no curve near its top";
        // The pen is two points wide: its upper half lies above the level.
        EXPECT_LE(top, peak - int(dpr)) << "the top of the pen is cut";
        EXPECT_GE(top, peak - int(3 * dpr)) << "ink above the curve";
    }
}

// After the poll interval changes, the window holds samples at two spacings until the new one
// fills it (a minute or more): the plot keeps scrolling its kept columns through it, drawn whole
// once at most (when the spacing the window is laid out at turns over), and shows what a plot
// drawn afresh with the same samples shows.
TEST(HistoryPlotPaint, AChangedPollIntervalKeepsScrollingTheKeptColumns)
{
    const struct {
        int beforeMs, afterMs;
    } rows[] = {{1000, 2000}, {2000, 1000}, {1000, 5000}, {5000, 1000}};
    for (const auto& row : rows) {
        const std::string where = std::to_string(row.beforeMs) + " ms to " + std::to_string(row.afterMs) + " ms";
        const auto sized = [](HistoryPlot& plot) {
            plot.resize(700, 200);
            plot.setColors(QColor(240, 80, 40), QColor(255, 255, 255, 51), QColor(200, 200, 200));
        };
        const auto picture = [](HistoryPlot& plot) {
            QImage frame(plot.size(), QImage::Format_RGB32);
            frame.fill(Qt::black);
            plot.render(&frame);
            return frame;
        };
        // Samples at the old spacing, then at the new one from the 60th on.
        QList<QPointF> all;
        double t = 0;
        for (int i = 0; i < 130; ++i) {
            all << QPointF(t, 40 + 30 * std::sin(i * 0.7) + (i % 3) * 5);
            t += i < 59 ? row.beforeMs : row.afterMs;
        }
        HistoryPlot scrolled, fresh;
        sized(scrolled);
        sized(fresh);
        picture(scrolled);
        scrolled.setPoints(all.mid(0, 60));
        const int wholes = scrolled.wholeRenders();
        for (int end = 61; end <= int(all.size()); ++end) scrolled.setPoints(all.mid(end - 60, 60));
        EXPECT_LE(scrolled.wholeRenders(), wholes + 1) << where << ": drawn whole over 70 samples";
        fresh.setPoints(all.mid(all.size() - 60, 60));
        const QImage a = picture(scrolled), b = picture(fresh);
        int worst = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
            }
        EXPECT_LE(worst, 8) << where;
    }
}

namespace {

// Where a widget was asked to paint, in its own coordinates.
struct PaintedRegion : QObject {
    QRegion painted;
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            painted += static_cast<QPaintEvent*>(event)->region();
            ++paints;
        }
        return false;
    }
};

}  // namespace

// A sample redraws the rows from the higher of the old and the new curve's tops down: above
// both, the plot shows its ground and its grid alone. What the window shows, painted sample by
// sample, is what a plot drawn afresh with the same samples shows while a peak comes into the
// window and scrolls out of it again; and a curve of low readings is redrawn in a strip at the
// bottom of the plot, not the whole plot at every sample.
TEST(HistoryPlotPaint, ASampleRedrawsTheRowsTheCurveReachesAndTheWindowShowsItWhole)
{
    const QColor ground(20, 24, 30);
    const auto made = [&](HistoryPlot& plot) {
        plot.resize(500, 200);
        plot.setColors(QColor(240, 80, 40), QColor(255, 255, 255, 51), QColor(200, 200, 200), ground);
        plot.setWindowPoints(20);
    };
    // Low readings, with a peak at 95 % in the 26th second and one at 80 % in the 48th, which
    // comes in after the first has gone out: what the first left in the plot's upper rows shows
    // when the curve reaches them again.
    QList<QPointF> all;
    for (int i = 0; i < 52; ++i) all << QPointF(i * 1000.0, i == 25 ? 95 : i == 47 ? 80 : 6 + (i % 3) * 2);

    HistoryPlot shown;
    made(shown);
    shown.setPoints(all.mid(0, 20));
    shown.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown));
    // What the window shows, in the screen's device pixels (the test runs on a screen at twice
    // the scale too): drawn whole once, then only where the plot was asked to paint.
    const qreal dpr = shown.devicePixelRatioF();
    QImage onScreen(shown.size() * dpr, QImage::Format_RGB32);
    onScreen.setDevicePixelRatio(dpr);
    onScreen.fill(ground);
    shown.render(&onScreen);
    PaintedRegion regions;
    shown.installEventFilter(&regions);
    for (int end = 21; end <= int(all.size()); ++end) {
        const std::string where = "at sample " + std::to_string(end);
        const QList<QPointF> window = all.mid(end - 20, 20);
        regions.painted = QRegion();
        const int paints = regions.paints;
        shown.setPoints(window);
        ASSERT_TRUE(waitDrawn([&] { return regions.paints > paints; })) << where;
        shown.removeEventFilter(&regions);
        shown.render(&onScreen, regions.painted.boundingRect().topLeft(), regions.painted);
        shown.installEventFilter(&regions);
        const QRectF plot = shown.plotRect();
        if (end <= 25 || end == 47) {
            // Every reading under 11 %: the strip from a little above that line down.
            EXPECT_GT(regions.painted.boundingRect().top(), plot.top() + plot.height() * 0.8) << where;
            // (QRegion::contains(QRect) tells only whether they overlap.)
            const QRect bottom = QRectF(plot.left(), plot.bottom() - plot.height() * 0.1, plot.width(), plot.height() * 0.1).toAlignedRect();
            EXPECT_TRUE(QRegion(bottom).subtracted(regions.painted).isEmpty()) << where;
        }
        HistoryPlot fresh;
        made(fresh);
        QImage expected(fresh.size() * dpr, QImage::Format_RGB32);
        expected.setDevicePixelRatio(dpr);
        expected.fill(ground);
        fresh.render(&expected);  // delivers the pending resize
        fresh.setPoints(window);
        fresh.render(&expected);
        ASSERT_EQ(onScreen.size(), expected.size()) << where;
        int worst = 0, worstY = -1;
        for (int y = 0; y < expected.height(); ++y)
            for (int x = int(plot.left() * dpr); x < expected.width(); ++x) {
                const QRgb p = onScreen.pixel(x, y), q = expected.pixel(x, y);
                const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
                if (d > worst) worst = d, worstY = y;
            }
        // Kept columns and fresh ones differ by the last levels of antialiasing at most; a peak
        // left on the screen above the rows redrawn differs by the curve's whole colour.
        EXPECT_LE(worst, 8) << where << ": at row " << worstY;
    }
}

// The curve is repainted at every sample too: its line fades from 60 % at the plot's leading
// side to full at its trailing side, applied on this thread (a gradient fill of the plot's
// height was handed to the raster engine's worker threads at every repaint).
TEST(HistoryPlotPaint, TheCurveFadesAcrossThePlotOnThisThread)
{
    for (const qreal dpr : {1.0, 2.0}) {
        HistoryPlot plot;
        plot.resize(1000, 200);
        const QColor metric(240, 80, 40);
        plot.setColors(metric, QColor(255, 255, 255, 51), QColor(200, 200, 200));
        // A level line at 40 % (clear of the grid lines): a full window of points a second apart.
        QList<QPointF> points;
        for (int i = 0; i < 60; ++i) points << QPointF(i * 1000.0, 40);
        plot.setPoints(points);
        const QImage frame = drawnOnThisThread(plot, dpr);

        // The brightest red of a column: the line's middle, over the area's faint fill.
        const QRectF area = plot.plotRect();
        const auto brightest = [&](qreal x) {
            int most = 0;
            for (int row = 0; row < frame.height(); ++row) most = std::max(most, qRed(frame.pixel(int(x * dpr), row)));
            return most;
        };
        const int leading = brightest(area.left() + 6), middle = brightest(area.center().x()),
                  trailing = brightest(area.right() - 6);
        // Full at the trailing side; at the leading side 60 % of the line over the area's 20 %.
        EXPECT_GE(trailing, metric.red() - 8) << "at " << dpr << "x";
        const double expectedLeading = 0.6 * metric.red() + 0.4 * 0.2 * metric.red();
        EXPECT_NEAR(leading, expectedLeading, 12) << "at " << dpr << "x";
        EXPECT_GT(middle, leading + 10) << "at " << dpr << "x";
        EXPECT_LT(middle, trailing - 10) << "at " << dpr << "x";
    }
}

namespace {

// The colour of the text's fully covered pixels (drawn onto a transparent image, they are the
// pen's colour), the most frequent one; invalid when none is.
QColor inkOf(TextView& view)
{
    QImage image(view.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    view.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    std::map<QRgb, int> opaque;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) == 255) ++opaque[image.pixel(x, y)];
    QRgb most = 0;
    int count = 0;
    for (const auto& [rgb, n] : opaque)
        if (n > count) most = rgb, count = n;
    return count ? QColor::fromRgba(most) : QColor();
}

}  // namespace

// A text view keeps the width of its text and the ink its colour takes between paints: each is
// worked out again when what it depends on changes (the palette, the font, the text), so a
// palette switch or a larger font shows at once.
TEST(TextViewPaint, KeptInkAndWidthFollowThePaletteTheFontAndTheText)
{
    QWidget host;
    LegibleInk::markHost(&host);
    QPalette dark = host.palette();
    dark.setColor(QPalette::Window, QColor(10, 10, 12));
    host.setPalette(dark);
    const QColor grey(96, 96, 96);
    auto* view = new TextView(QStringLiteral("CPU 42%"), DashboardStyle::mono(14, QFont::Bold), grey, &host);
    view->resize(view->sizeHint());
    const auto expected = [&] { return LegibleInk::forText(view, grey, LegibleInk::minimumFor(view)).name(QColor::HexArgb).toStdString(); };
    const auto drawn = [&] { return inkOf(*view).name(QColor::HexArgb).toStdString(); };

    const std::string onDark = expected();
    ASSERT_NE(onDark, grey.name(QColor::HexArgb).toStdString()) << "grey reads on the dark palette as it is: the fixture shows nothing";
    EXPECT_EQ(drawn(), onDark);

    QPalette light = dark;
    light.setColor(QPalette::Window, QColor(250, 250, 250));
    host.setPalette(light);
    const std::string onLight = expected();
    ASSERT_NE(onLight, onDark);
    EXPECT_EQ(drawn(), onLight) << "the ink of the earlier palette";

    const int before = view->sizeHint().width();
    view->setFont(DashboardStyle::mono(28, QFont::Bold));
    EXPECT_EQ(view->sizeHint().width(), QFontMetrics(view->font()).horizontalAdvance(view->text()) + 1) << "the width in the earlier font";
    EXPECT_GT(view->sizeHint().width(), before);
    view->setText(QStringLiteral("CPU 100%"));
    EXPECT_EQ(view->sizeHint().width(), QFontMetrics(view->font()).horizontalAdvance(view->text()) + 1) << "the width of the earlier text";
}

// A figure in a fixed-pitch font is measured by its count of characters, not shaped at every
// sample; its width is the one shaping gives. Text a fixed pitch does not make exact (a
// proportional font, characters beyond ASCII, letters or words spaced apart, small capitals) is
// still shaped.
TEST(TextViewPaint, AFixedPitchFigureIsCountedAndEverythingElseShaped)
{
    const QFont mono = DashboardStyle::mono(14, QFont::Bold);
    const QFont proportional = DashboardStyle::font(14);
    // A card's title: fixed-pitch, its letters spaced apart.
    const QFont tracked = DashboardStyle::tracked(DashboardStyle::mono(10, QFont::Bold), 1);
    QFont wide = mono;
    wide.setWordSpacing(3);
    QFont upper = mono;
    upper.setCapitalization(QFont::SmallCaps);
    ASSERT_TRUE(QFontInfo(mono).fixedPitch()) << "no fixed-pitch font on this machine";
    ASSERT_FALSE(QFontInfo(proportional).fixedPitch());
    const struct {
        const QFont* font;
        const char* text;  // UTF-8
        bool shaped;
    } rows[] = {
        {&mono, "12.3% CPU", false},  {&mono, "100.0 / 128 GB", false}, {&mono, "iiii", false},
        {&mono, "WWWW", false},       {&mono, "9.8 \xE2\x86\x93", true},  {&mono, "caf\xC3\xA9", true},
        {&proportional, "iiii", true}, {&proportional, "WWWW", true},     {&proportional, "12.3% CPU", true},
        {&tracked, "CPU USAGE", true},  {&wide, "12.3% CPU", true},        {&upper, "Top process", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        TextView view(QString(), *row.font, Qt::white);
        view.sizeHint();  // the empty text's width, kept
        const int before = view.measurements();
        view.setText(QString::fromUtf8(row.text));
        EXPECT_EQ(view.sizeHint().width(), QFontMetrics(*row.font).horizontalAdvance(view.text()) + 1);
        EXPECT_EQ(view.measurements() - before, row.shaped ? 1 : 0);
    }
}

// The inks a palette's views take are kept, each under all it depends on: the palette, the
// colour, the contrast the font needs, and what lies under it. Asked for in turn, with the same
// colour under a small and a large font, over nothing and over plates, each is the ink the same
// question gets from an empty cache (the cache is the thread's own: each is asked on a new thread).
TEST(LegibleInkOnPalette, EachKeptInkIsTheOneItsColourFontAndPlatesGive)
{
    const PaletteTheme& t = *PaletteTheme::find(QStringLiteral("ember"));
    const QFont small = DashboardStyle::font(8), large = DashboardStyle::font(24, QFont::Bold);
    ASSERT_NE(LegibleInk::minimumFor(small), LegibleInk::minimumFor(large));
    const QList<QList<QColor>> plates = {{}, {QColor(120, 120, 130)}, {QColor(120, 120, 130), QColor(200, 60, 40, 160)}};
    const QColor colors[] = {QColor(110, 110, 110), QColor(90, 60, 200), t.text};
    const auto fresh = [&](const QColor& color, const QFont& font, const QList<QColor>& under) {
        QColor ink;
        std::thread([&] { ink = LegibleInk::onPalette(t, color, font, under); }).join();
        return ink;
    };
    QSet<QRgb> distinct;
    for (int pass = 0; pass < 2; ++pass)
        for (const QColor& color : colors)
            for (const QFont* font : {&small, &large})
                for (const QList<QColor>& under : plates) {
                    const QColor ink = LegibleInk::onPalette(t, color, *font, under);
                    EXPECT_EQ(ink.rgba(), fresh(color, *font, under).rgba())
                        << color.name().toStdString() << ", " << font->pointSizeF() << " pt, " << under.size() << " plates, pass "
                        << pass;
                    distinct << ink.rgba();
                }
    // The fixture tells its keys apart: inks differ with the font and with the plates.
    EXPECT_GE(distinct.size(), 6);
}
