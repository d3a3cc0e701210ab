#pragma once

#include <QString>

// The one rounding rule for a percentage a view shows: to the nearest whole number as "%.0f"
// rounds it (99.4 reads 99, 99.5 and 99.95 read 100), so the Overview, the popover and the HUD
// never disagree on the same figure. A value that is not a number reads 0.
int wholePercent(double percent);
// wholePercent followed by "%".
QString percentText(double percent);
