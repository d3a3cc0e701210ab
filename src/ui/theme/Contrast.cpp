#include "ui/theme/Contrast.h"

#include <QVarLengthArray>

#include <algorithm>
#include <cmath>

namespace {

double linear(double channel)
{
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

}  // namespace

double relativeLuminance(const QColor& color)
{
    const QColor c = color.toRgb();
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableOn(const QColor& background, const QColor& first, const QColor& second)
{
    return contrastRatio(background, second) > contrastRatio(background, first) ? second : first;
}

QColor legibleOn(const QColor& color, const QColor& background, double minimum, const QColor& fallback)
{
    return contrastRatio(color, background) >= minimum ? color : fallback;
}

QColor inkOn(const QColor& status, const QList<QColor>& surfaces, double minimum)
{
    // The search below tries up to a hundred shades against every surface: each surface's
    // luminance is worked out once, not once per shade (a HUD's first paint asks for dozens of
    // inks over two dozen grounds).
    QVarLengthArray<double, 32> grounds;
    for (const QColor& s : surfaces) grounds.append(relativeLuminance(s));
    const auto worst = [&](const QColor& ink) {
        const double l = relativeLuminance(ink);
        double least = 21;
        for (const double g : grounds) least = std::min(least, (std::max(l, g) + 0.05) / (std::min(l, g) + 0.05));
        return least;
    };
    QColor opaque = status.toRgb();
    opaque.setAlpha(255);
    if (surfaces.size() == 0 || worst(opaque) >= minimum) return opaque;
    // Below about 0.18 relative luminance white stands out more than black: lighten there.
    double mean = 0;
    for (const double g : grounds) mean += g;
    const bool darken = mean / double(surfaces.size()) > 0.18;
    const QColor hsl = opaque.toHsl();
    const double hue = hsl.hslHueF(), saturation = hsl.hslSaturationF();
    for (double lightness = hsl.lightnessF();;) {
        lightness += darken ? -0.01 : 0.01;
        if (lightness <= 0 || lightness >= 1) break;
        const QColor shade = QColor::fromHslF(float(hue < 0 ? 0 : hue), float(saturation), float(lightness)).toRgb();
        if (worst(shade) >= minimum) return shade;
    }
    const QColor black(Qt::black), white(Qt::white);
    return worst(black) >= worst(white) ? black : white;
}

QColor over(const QColor& top, const QColor& bottom)
{
    const QColor t = top.toRgb(), b = bottom.toRgb();
    const float a = t.alphaF();
    const auto mix = [a](float x, float y) { return x * a + y * (1 - a); };
    return QColor::fromRgbF(mix(t.redF(), b.redF()), mix(t.greenF(), b.greenF()), mix(t.blueF(), b.blueF()));
}
