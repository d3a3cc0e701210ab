#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QWidget>

// The plot of a history chart card: grid lines at 0, 25, 50, 75 and 100 % with their labels, and
// the smoothed line over its faded area, time running to the newest point at the right edge. A
// window of evenly spaced samples is laid out at the spacing of a full window (a window still
// filling grows from the right), each point at a fixed place on a time grid whose phase is a whole
// device pixel: a new sample then moves every kept point by whole columns. The line and the area
// are kept in images of the plot, in full colour; their fades (the line's across the plot, the
// area's from the curve's top down) are applied as they are copied to the screen. So a new sample
// scrolls the images and draws again only the columns at the ends whose curve changed, and a new
// highest point draws nothing again, nor does a changed poll interval; a new size, a new colour or
// a pause longer than the plot shows draw afresh. What a sample repaints on the screen is the rows
// the old or the new curve reaches; the empty rows above both stay as they are.
class HistoryPlot : public QWidget {
    Q_OBJECT
public:
    explicit HistoryPlot(QWidget* parent = nullptr);

    // x: milliseconds, y: percent; oldest first.
    void setPoints(const QList<QPointF>& points);
    // `ground`: the plain colour the plot stands on (its card's surface). An opaque ground is
    // painted by the plot itself, so that a new sample redraws only the plot and not the window,
    // the page and the card under it as well.
    void setColors(const QColor& metric, const QColor& grid, const QColor& labels, const QColor& ground = QColor());
    // How many points a full window holds: evenly spaced samples are laid out at its spacing.
    void setWindowPoints(int points);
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
    // Where the samples' times fall in the plot images: column = time * scale - offset.
    struct Layout {
        double scale = 0;
        double offset = 0;
        bool onGrid = false;  // evenly spaced: offset is whole, and scale the same for every sample
        bool operator==(const Layout&) const = default;
    };
    struct Curve {
        QList<QPointF> points;  // device pixels of the plot images
        double top = 0;         // the highest point of the curve, where the area's fade starts
    };
    Layout layoutFor(const QList<QPointF>& points) const;
    Curve curveFor(const QList<QPointF>& points, const Layout& layout) const;
    QSize imageSize() const;
    // The first row of the plot images that may hold ink of `curve`: the rows above its top,
    // less the pen's reach and its antialiasing, are empty in both images. With no curve, the
    // images' height.
    int inkedRow(const Curve& curve) const;
    void renderWhole();
    void renderColumns(int from, int to);
    // Moves the images' rows from `fromRow` down `dx` columns to the left (the rows above are empty).
    void scrollImages(int dx, int fromRow);
    // The kept area and line in `rect`, each with its fade, composed into m_shown.
    void composeInto(const QRect& rect);

    QList<QPointF> m_points;
    Layout m_layout;
    Curve m_curve;
    QImage m_area;   // the area's coverage in the metric colour at full strength
    QImage m_line;   // the line in the metric colour
    QImage m_shown;  // what paintEvent draws, composed where it paints
    QList<quint8> m_lineFade;  // the line's fade in each column of the plot images
    QColor m_metric;
    QColor m_grid;
    QColor m_labels;
    QColor m_ground;
    int m_windowPoints;
    int m_wholeRenders = 0;
    int m_stripRenders = 0;
};
