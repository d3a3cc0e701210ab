#include "ui/dashboard/HistoryPlot.h"

#include "ui/dashboard/ChartCurve.h"
#include "ui/dashboard/DashboardStyle.h"
#include "ui/dashboard/StatusCardsModel.h"
#include "ui/theme/PaletteTheme.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr qreal topMargin = 8;     // room above the top grid line for its label
constexpr qreal bottomMargin = 6;  // and below the bottom one
constexpr qreal lineWidth = 2;
// The columns a point's segments reach beyond it: the pen's half width and the spline's bulge.
constexpr double reach = 3;

qreal labelWidth()
{
    // Measured once: the labels and their font never change, and the plot's rectangle is asked
    // for many times at every sample (shaping the five labels each time cost more than drawing
    // them).
    static const qreal width = [] {
        const QFontMetricsF fm(HistoryPlot::labelFont());
        qreal w = 0;
        for (int mark : StatusCardsModel::percentMarks)
            w = std::max(w, fm.horizontalAdvance(StatusCardsModel::chartAxisLabel(mark, QStringLiteral("%"))));
        return std::ceil(w) + 6;
    }();
    return width;
}

}  // namespace

HistoryPlot::HistoryPlot(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
}

QRectF HistoryPlot::plotRect() const
{
    const qreal left = labelWidth();
    return QRectF(left, topMargin, std::max<qreal>(0, width() - left), std::max<qreal>(0, height() - topMargin - bottomMargin));
}

QSize HistoryPlot::imageSize() const
{
    return (plotRect().size() * devicePixelRatioF()).toSize();
}

QList<double> HistoryPlot::columnsFor(const QList<QPointF>& points) const
{
    // Time from 0 at the oldest point to the image's last column at the newest.
    QList<double> xs;
    if (points.isEmpty()) return xs;
    const double first = points.first().x();
    const double span = points.last().x() > first ? points.last().x() - first : 1.0;
    const double w = std::max(1, imageSize().width()) - 1;
    for (const QPointF& p : points) xs.append((p.x() - first) / span * w);
    return xs;
}

HistoryPlot::Curve HistoryPlot::curveFor(const QList<QPointF>& points) const
{
    Curve c;
    if (points.size() < 2) return c;
    const QSize size = imageSize();
    const QList<double> xs = columnsFor(points);
    const double h = size.height();
    QList<QPointF> onScreen;
    onScreen.reserve(points.size());
    for (qsizetype i = 0; i < points.size(); ++i) onScreen.append(QPointF(xs[i], h - std::clamp(points[i].y(), 0.0, 100.0) / 100.0 * h));
    // Cut as finely as the plot shows it.
    c.points = ChartCurve::smoothOnScreen(onScreen, QPointF(1, 1));
    c.top = h;
    for (const QPointF& p : c.points) c.top = std::min(c.top, p.y());
    return c;
}

QFont HistoryPlot::labelFont() { return DashboardStyle::mono(8); }

void HistoryPlot::setColors(const QColor& metric, const QColor& grid, const QColor& labels)
{
    if (metric == m_metric && grid == m_grid && labels == m_labels) return;
    const bool curve = metric != m_metric;
    m_metric = metric;
    m_grid = grid;
    m_labels = labels;
    if (curve) renderWhole();
    update();
}

void HistoryPlot::setPoints(const QList<QPointF>& points)
{
    if (points == m_points) return;
    const QList<QPointF> old = m_points;
    m_points = points;
    const Curve curve = curveFor(points);
    const QSize size = imageSize();
    const qsizetype n = points.size();

    // The window moved on by one point: every kept point one step further left.
    bool scrolls = !m_line.isNull() && m_line.size() == size && old.size() == n && n >= 6 && curve.top == m_curve.top &&
                   std::equal(points.begin(), points.end() - 1, old.begin() + 1);
    int dx = 0;
    double drift = m_drift;
    int freshLeft = 0, freshRight = 0;
    if (scrolls) {
        const QList<double> before = columnsFor(old), now = columnsFor(points);
        dx = int(std::lround(before[1] - now[0]));
        double worst = 0, sum = 0;
        for (qsizetype i = 0; i + 1 < n; ++i) {
            const double off = before[i + 1] - dx - now[i];
            worst = std::max(worst, std::abs(off));
            sum += off;
        }
        drift += sum / double(n - 1);
        scrolls = dx > 0 && worst < 0.25 && std::abs(drift) < 0.4;
        // The oldest segment lost the point before it and the newest two gained one after
        // them: their shapes changed, the rest only moved.
        freshLeft = int(std::ceil(now[1] + reach));
        freshRight = int(std::floor(now[n - 4] - reach));
        scrolls = scrolls && freshLeft < freshRight;
    }
    m_curve = curve;
    const QRectF plot = plotRect();
    if (!scrolls) {
        m_drift = 0;
        renderWhole();
        update(plot.toAlignedRect());
        return;
    }
    m_drift = drift;
    scrollImages(dx);
    renderColumns(0, freshLeft);
    renderColumns(freshRight, size.width());
    ++m_stripRenders;
    // The curve moved across the whole plot: the plot is copied to the screen again, from the
    // images, while the card, its texts and its grid labels stay as they are.
    update(plot.toAlignedRect());
}

void HistoryPlot::scrollImages(int dx)
{
    for (QImage* image : {&m_area, &m_line}) {
        const int w = image->width();
        const int shift = std::min(dx, w);
        for (int y = 0; y < image->height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(image->scanLine(y));
            std::memmove(row, row + shift, sizeof(QRgb) * size_t(w - shift));
            std::fill(row + (w - shift), row + w, QRgb(0));
        }
    }
}

void HistoryPlot::renderWhole()
{
    const QSize size = imageSize();
    for (QImage* image : {&m_area, &m_line}) {
        if (image->size() != size) *image = QImage(size, QImage::Format_ARGB32_Premultiplied);
    }
    ++m_wholeRenders;
    renderColumns(0, size.width());
}

void HistoryPlot::renderColumns(int from, int to)
{
    from = std::max(0, from);
    to = std::min(m_line.width(), to);
    if (m_line.isNull() || from >= to) return;
    const QRect band(from, 0, to - from, m_line.height());
    for (QImage* image : {&m_area, &m_line}) {
        QPainter p(image);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(band, Qt::transparent);
    }
    const QList<QPointF>& all = m_curve.points;
    if (all.size() < 2 || !m_metric.isValid()) return;
    const double dpr = devicePixelRatioF();
    const double h = m_line.height();
    // Only the part of the curve that reaches the band is drawn: the curve has about a point per
    // column, and a strip is a few columns wide. It runs from the last point more than the pen's
    // width left of the band to the first one as far right of it, so that the ends of the part,
    // their caps and the area's edges down to the bottom all lie outside the band.
    const double margin = lineWidth * dpr + 2;
    qsizetype first = 0, last = all.size() - 1;
    for (qsizetype i = 0; i < all.size(); ++i)
        if (all[i].x() < from - margin) first = i;
    for (qsizetype i = all.size() - 1; i >= 0; --i)
        if (all[i].x() > to + margin) last = i;
    if (first >= last) first = 0, last = all.size() - 1;
    const QList<QPointF> c = all.mid(first, last - first + 1);
    {
        // The area fades from the curve's highest point down to the bottom of the plot.
        QPainter p(&m_area);
        p.setRenderHint(QPainter::Antialiasing);
        p.setClipRect(band);
        QPainterPath shape;
        shape.moveTo(c.first().x(), h);
        for (const QPointF& pt : c) shape.lineTo(pt);
        shape.lineTo(c.last().x(), h);
        shape.closeSubpath();
        QLinearGradient fade(0, m_curve.top, 0, h);
        fade.setColorAt(0, withOpacity(m_metric, 0.2));
        fade.setColorAt(1, withOpacity(m_metric, 0.02));
        p.fillPath(shape, fade);
    }
    {
        // The line in its full colour; it fades in across the plot as it is copied to the screen.
        QPainter p(&m_line);
        p.setRenderHint(QPainter::Antialiasing);
        p.setClipRect(band);
        // Bevel joins: on a line two pixels wide a bevel and a round join differ by a fraction of
        // a pixel, and the round one costs the stroker an arc at each of the curve's short pieces.
        p.setPen(QPen(m_metric, lineWidth * dpr, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin));
        p.drawPolyline(c.data(), int(c.size()));
    }
}

void HistoryPlot::resizeEvent(QResizeEvent*)
{
    m_curve = curveFor(m_points);
    m_drift = 0;
    renderWhole();
}

void HistoryPlot::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    const QRectF plot = plotRect();
    const qreal dpr = devicePixelRatioF();

    // Grid lines and their labels, one device pixel high at any scale. Filled as one-pixel
    // rectangles: the raster engine hands a drawn line's spans to its worker threads, which
    // would wake a pool of threads for each line at every sample.
    const QColor grid = m_grid.isValid() ? m_grid : QColor(Qt::gray);
    p.setFont(labelFont());
    const QFontMetricsF fm(p.font());
    for (int mark : StatusCardsModel::percentMarks) {
        const qreal y = plot.top() + plot.height() * (1.0 - mark / 100.0);
        // In the pixels of what is painted on (the screen's, or an image rendered at its own scale).
        const qreal onto = std::max(1e-3, std::abs(p.deviceTransform().m22()));
        p.fillRect(QRectF(plot.left(), std::floor(y * onto) / onto, plot.width(), 1.0 / onto), grid);
        p.setPen(m_labels.isValid() ? m_labels : palette().color(QPalette::WindowText));
        p.drawText(QRectF(0, y - fm.height() / 2, plot.left() - 4, fm.height()), Qt::AlignRight | Qt::AlignVCenter,
                   StatusCardsModel::chartAxisLabel(mark, QStringLiteral("%")));
    }
    if (m_line.isNull() || m_curve.points.size() < 2) return;

    // The curve, rectangle by rectangle of what is to be drawn: the area as it is kept, the line
    // through a fade from 60 % at the plot's leading side to full at its trailing side. Both are
    // drawn from views into the kept images, the fade applied by fadeLineInto: at every sample
    // this runs for each chart, and neither a fresh image per rectangle (its pages faulted in
    // anew each time) nor a gradient fill (handed to the raster engine's worker threads once it
    // spans more than a few dozen rows) belongs in it.
    const QPointF origin = plot.topLeft();
    if (m_fadedLine.size() != m_line.size()) m_fadedLine = QImage(m_line.size(), QImage::Format_ARGB32_Premultiplied);
    const auto view = [dpr](const QImage& image, const QRect& r) {
        QImage part(image.constBits() + r.top() * image.bytesPerLine() + r.left() * 4, r.width(), r.height(),
                    image.bytesPerLine(), QImage::Format_ARGB32_Premultiplied);
        part.setDevicePixelRatio(dpr);
        return part;
    };
    for (const QRect& r : event->region()) {
        const QRect device = QRectF(QPointF(r.topLeft()) - origin, QSizeF(r.size())).intersected(QRectF(QPointF(0, 0), plot.size()))
                                 .toAlignedRect();
        const QRect source(QPoint(int(std::floor(device.left() * dpr)), int(std::floor(device.top() * dpr))),
                           QPoint(int(std::ceil((device.right() + 1) * dpr)) - 1, int(std::ceil((device.bottom() + 1) * dpr)) - 1));
        const QRect clipped = source.intersected(m_line.rect());
        if (clipped.isEmpty()) continue;
        const QPointF at = origin + QPointF(clipped.topLeft()) / dpr;
        p.drawImage(at, view(m_area, clipped));
        fadeLineInto(m_fadedLine, clipped);
        p.drawImage(at, view(m_fadedLine, clipped));
    }
}

void HistoryPlot::fadeLineInto(QImage& out, const QRect& rect) const
{
    // Premultiplied pixels scaled by the fade of their column: 153/255 at the left edge of the
    // plot to 255/255 at its right, as a horizontal gradient from 60 % to full opacity would
    // mask them, sampled at each column's centre. Written out here, once, because the raster
    // engine hands any gradient fill of this height to its worker threads.
    const int width = m_line.width();
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        const auto* from = reinterpret_cast<const QRgb*>(m_line.constScanLine(y));
        auto* to = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QRgb px = from[x];
            if (px == 0) {
                to[x] = 0;
                continue;
            }
            const uint f = uint(153 + (102 * (2 * x + 1) + width) / (2 * width));  // 153..255, rounded
            // Two channels at a time, each multiplied by f / 255 with rounding.
            quint32 rb = (px & 0x00ff00ffu) * f;
            rb = ((rb + ((rb >> 8) & 0x00ff00ffu) + 0x00800080u) >> 8) & 0x00ff00ffu;
            quint32 ag = ((px >> 8) & 0x00ff00ffu) * f;
            ag = (ag + ((ag >> 8) & 0x00ff00ffu) + 0x00800080u) & 0xff00ff00u;
            to[x] = ag | rb;
        }
    }
}
