#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QWidget>

// The plot of a history chart card: grid lines at 0, 25, 50, 75 and 100 % with their labels, and
// the smoothed line over its faded area, time running from the oldest point at the left edge to
// the newest at the right. The line and the area are kept in images of the plot. A sample that
// moves a full window on by one point scrolls those images and draws again only the columns at
// both ends whose curve changed, so the window repaints two narrow strips of the plot; anything
// else (a new size, colours, a window still filling, uneven sample times) draws the plot afresh.
class HistoryPlot : public QWidget {
    Q_OBJECT
public:
    explicit HistoryPlot(QWidget* parent = nullptr);

    // x: milliseconds, y: percent; oldest first.
    void setPoints(const QList<QPointF>& points);
    void setColors(const QColor& metric, const QColor& grid, const QColor& labels);
    // The font of the percentage labels beside the grid lines.
    static QFont labelFont();

    // Where the curve is drawn, in this widget's coordinates.
    QRectF plotRect() const;
    // How many times the plot was drawn whole, and how many times a strip of it (for tests).
    int wholeRenders() const { return m_wholeRenders; }
    int stripRenders() const { return m_stripRenders; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Curve {
        QList<QPointF> points;  // device pixels of the plot images
        double top = 0;         // the highest point of the curve, where the area's fade starts
    };
    Curve curveFor(const QList<QPointF>& points) const;
    QList<double> columnsFor(const QList<QPointF>& points) const;
    QSize imageSize() const;
    void renderWhole();
    void renderColumns(int from, int to);
    void scrollImages(int dx);
    // The kept line's pixels in `rect`, faded across the plot, written into `out` (of its size).
    void fadeLineInto(QImage& out, const QRect& rect) const;

    QList<QPointF> m_points;
    Curve m_curve;
    QImage m_area;
    QImage m_line;
    QImage m_fadedLine;  // what paintEvent draws of the line, refilled where it paints
    QColor m_metric;
    QColor m_grid;
    QColor m_labels;
    double m_drift = 0;  // how far the kept columns lie from where the current points put them
    int m_wholeRenders = 0;
    int m_stripRenders = 0;
};
