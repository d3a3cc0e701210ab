#pragma once

#include <QString>

// The one rounding rule for a percentage a view shows: to the nearest whole number as "%.0f"
// rounds it (99.4 reads 99, 99.5 and 99.95 read 100), so the Overview, the popover and the HUD
// never disagree on the same figure. A value that is not a number reads 0.
int wholePercent(double percent);
// wholePercent followed by "%".
QString percentText(double percent);

// A rate's whole percentage with what is short of the next whole percent dropped, as a record
// of results is read (0.857 reads 85, never the 86 it has not reached). A figure that only
// misses a whole number by the last bits of its arithmetic (0.29 * 100) counts as that number.
// A value that is not a number reads 0.
int truncatedPercent(double percent);
// truncatedPercent followed by "%".
QString truncatedPercentText(double percent);
