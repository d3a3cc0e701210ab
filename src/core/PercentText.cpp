#include "core/PercentText.h"

#include <algorithm>
#include <cmath>

int wholePercent(double percent)
{
    if (!std::isfinite(percent)) return 0;
    // nearbyint rounds in the default mode, ties to even, exactly as printf's "%.0f" rounds the
    // same double: the figure drawn as a number and the one written into a text stay the same.
    return int(std::nearbyint(std::clamp(percent, -1e9, 1e9)));
}

QString percentText(double percent) { return QString::number(wholePercent(percent)) + QLatin1Char('%'); }

int truncatedPercent(double percent)
{
    if (!std::isfinite(percent)) return 0;
    const double clamped = std::clamp(percent, -1e9, 1e9);
    // 0.29 * 100 is 28.999999999999996: the nearest whole number within a millionth is taken as
    // reached before the rest is dropped.
    const double nearest = std::nearbyint(clamped);
    return int(std::abs(clamped - nearest) < 1e-6 ? nearest : std::trunc(clamped));
}

QString truncatedPercentText(double percent) { return QString::number(truncatedPercent(percent)) + QLatin1Char('%'); }
