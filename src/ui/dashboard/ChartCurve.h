#pragma once

#include <QList>
#include <QPointF>
#include <QSizeF>

// The smoothing of the history charts: a centripetal Catmull-Rom spline (alpha 0.5) through the
// points, sampled `steps` times per segment so a line series and an area series can both draw
// the same curve. The curve passes through every point; x stays increasing when it was.
namespace ChartCurve {

QList<QPointF> smooth(const QList<QPointF>& points, int steps = 8, double alpha = 0.5);

// The same curve cut as finely as the screen shows it: each segment into one piece per
// `pixelsPerStep` of its length on screen (at least one, at most `maxSteps`), where
// `pixelsPerUnit` turns data units into device pixels on each axis. A flat stretch of a
// 60-point history is then a few dozen points instead of hundreds, and a steep rise keeps
// all its steps.
// `frame`, when given, is what the knot spacing is measured against instead of the points' own
// extent: a curve drawn into a plot of that size then has each segment shaped by its four points
// alone, so a segment keeps its shape when points are added or dropped elsewhere.
QList<QPointF> smoothOnScreen(const QList<QPointF>& points, QPointF pixelsPerUnit, double pixelsPerStep = 4,
                              int maxSteps = 8, double alpha = 0.5, QSizeF frame = QSizeF());

}  // namespace ChartCurve
