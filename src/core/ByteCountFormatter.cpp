#include "core/ByteCountFormatter.h"

#include "core/CFormat.h"

#include <cmath>

QString formatStorageSize(double bytes, bool binary, bool withUnit)
{
    // Through peta: a large array or a pooled volume reads "1.1 PB", not "1126 TB".
    static const char* decimalUnits[] = {"B", "KB", "MB", "GB", "TB", "PB"};
    static const char* binaryUnits[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB"};
    constexpr int lastUnit = 5;
    const double base = binary ? 1024.0 : 1000.0;
    const char** units = binary ? binaryUnits : decimalUnits;
    double v = bytes;
    if (!(v >= 0)) v = 0;
    int unit = 0;
    while (v >= base && unit < lastUnit) {
        v /= base;
        ++unit;
    }
    // 999,999 bytes would round up to "1000 KB": a figure that reaches the base once written
    // is the next unit's 1.0.
    if (unit < lastUnit && std::nearbyint(v) >= base) {
        v /= base;
        ++unit;
    }
    // Bytes are counted whole; a larger unit keeps one decimal while it is below 10.
    QString text = cformat("%.*f", unit > 0 && v < 10 ? 1 : 0, v);
    if (withUnit) text += QLatin1Char(' ') + QLatin1String(units[unit]);
    return text;
}
