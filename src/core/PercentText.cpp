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
