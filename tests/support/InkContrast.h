#pragma once

// How well text reads in a grabbed image, as the palette tests measure it.
#include "ui/theme/Contrast.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QRect>

#include <algorithm>
#include <optional>

// What a text region shows: its most common colour is what lies under the text, and the pixel
// that stands out most from it is the ink (the middle of a glyph's stroke, where antialiasing
// leaves the text's own colour). Text that vanished into its background measures about 1.
// Nothing when the region lies outside the image.
inline std::optional<double> inkContrast(const QImage& image, const QRect& region)
{
    const QRect r = region.intersected(image.rect());
    if (r.isEmpty()) return std::nullopt;
    QHash<QRgb, int> counts;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) ++counts[image.pixel(x, y) | 0xff000000u];
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) most = it.value(), background = it.key();
    double best = 1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        best = std::max(best, contrastRatio(QColor(it.key()), QColor(background)));
    return best;
}
