#include "ui/accessibility/AccessibleText.h"

#include "ui/dashboard/OverviewModel.h"

#include <algorithm>
#include <cmath>

namespace AccessibleText {

namespace {

QString percent(double value) { return QString::number(std::lround(value)) + QStringLiteral(" percent"); }

QString span(double ms)
{
    const long seconds = std::lround(ms / 1000);
    if (seconds < 90) return seconds == 1 ? QStringLiteral("1 second") : QStringLiteral("%1 seconds").arg(seconds);
    const long minutes = std::lround(ms / 60000);
    return minutes == 1 ? QStringLiteral("1 minute") : QStringLiteral("%1 minutes").arg(minutes);
}

}  // namespace

QString healthName(int64_t score)
{
    return QStringLiteral("Health %1 of 100, %2").arg(score).arg(OverviewModel::healthStatusText(score));
}

QString percentName(const QString& label, double value) { return label + QLatin1Char(' ') + percent(value); }

QString scoreName(const QString& label, int64_t score) { return QStringLiteral("%1 score %2 of 100").arg(label).arg(score); }

QString chartSummary(const QList<QPointF>& points)
{
    if (points.size() < 2) return QStringLiteral("Collecting data");
    const auto [low, high] = std::minmax_element(points.begin(), points.end(),
                                                 [](const QPointF& a, const QPointF& b) { return a.y() < b.y(); });
    return QStringLiteral("Latest %1, lowest %2, highest %3")
        .arg(percent(points.last().y()), percent(low->y()), percent(high->y()));
}

QString chartDescription(const QList<QPointF>& points)
{
    if (points.size() < 2) return chartSummary(points);
    return chartSummary(points) + QStringLiteral(" over the last ") + span(points.last().x() - points.first().x());
}

}  // namespace AccessibleText
