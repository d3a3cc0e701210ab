#pragma once

#include "ui/dashboard/DashboardCard.h"
#include "ui/dashboard/OverviewModel.h"

class HistoryPlot;
class SymbolView;
class TextView;

// A chart card of the Overview: symbol, title and current value over a smoothed line with a
// faded area of the newest history points, or "Collecting data..." while there are fewer than
// two. A sample that moves the window on scrolls the plot's images (see HistoryPlot).
class HistoryChartCard : public DashboardCard {
    Q_OBJECT
public:
    static constexpr int chartHeight = 150;

    explicit HistoryChartCard(ThemeManager& themes, QWidget* parent = nullptr);

    void setChart(const OverviewModel::Chart& model);

    // For the tests: what is on show.
    bool showsChart() const;
    qsizetype plottedPointCount() const { return m_plotted; }
    QList<QPointF> plottedPoints() const { return m_points; }
    QString title() const;
    QString valueText() const;
    HistoryPlot* plotView() const { return m_plot; }
    TextView* valueView() const { return m_value; }

private:
    SymbolView* m_symbol;
    TextView* m_title;
    TextView* m_value;
    TextView* m_collecting;
    HistoryPlot* m_plot;
    qsizetype m_plotted = 0;
    QList<QPointF> m_points;
    // The shape of the last reading (its digits as 0s), and the width of the widest shape shown so
    // far in the value's font.
    QString m_valueShape;
    qreal m_widestWidth = 0;
};
