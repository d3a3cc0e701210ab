#pragma once

#include <QList>
#include <QPointF>
#include <QString>

#include <cstdint>

// What a screen reader is given for the painted views, worked out from what they show.
namespace AccessibleText {

// "Health 70 of 100, Fair".
QString healthName(int64_t score);
// "CPU 12 percent": a usage.
QString percentName(const QString& label, double percent);
// "CPU score 97 of 100": a part of the health score, where more is better. Read as a percent it
// was taken for a usage ("CPU 1 percent" while the processor was flat out).
QString scoreName(const QString& label, int64_t score);
// What a chart of percentages shows now: "Latest 12 percent, lowest 5 percent, highest 40
// percent over the last 10 minutes"; "Collecting data" with fewer than two points.
// x: milliseconds, y: percent; oldest first.
QString chartDescription(const QList<QPointF>& points);
// The same without the time span, for a series whose times are not kept: "Latest 12 percent,
// lowest 5 percent, highest 40 percent".
QString chartSummary(const QList<QPointF>& points);

}  // namespace AccessibleText
