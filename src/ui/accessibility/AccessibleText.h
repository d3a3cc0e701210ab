#pragma once

#include <QList>
#include <QPointF>
#include <QString>

#include <cstdint>

// What a screen reader is given for the painted views, worked out from what they show.
namespace AccessibleText {

// "Health 70 of 100, Fair".
QString healthName(int64_t score);
// "CPU 12 percent".
QString percentName(const QString& label, double percent);
// What a chart of percentages shows now: "Latest 12 percent, lowest 5 percent, highest 40
// percent over the last 10 minutes"; "Collecting data" with fewer than two points.
// x: milliseconds, y: percent; oldest first.
QString chartDescription(const QList<QPointF>& points);
// The same without the time span, for a series whose times are not kept: "Latest 12 percent,
// lowest 5 percent, highest 40 percent".
QString chartSummary(const QList<QPointF>& points);

}  // namespace AccessibleText
