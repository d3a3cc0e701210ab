#include "ui/dashboard/HistoryPlot.h"

#include "ui/dashboard/ChartCurve.h"
#include "ui/dashboard/DashboardStyle.h"
#include "ui/dashboard/OverviewModel.h"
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
// What the samples' spacing is rounded to (milliseconds): poll intervals are whole seconds, and a
// sample's time may be late by a little more than the timer's slack.
constexpr double gridQuantumMs = 50;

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

HistoryPlot::HistoryPlot(QWidget* parent) : QWidget(parent), m_windowPoints(int(OverviewModel::chartPointLimit))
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

void HistoryPlot::setWindowPoints(int points)
{
    points = std::max(points, 2);
    if (points == m_windowPoints) return;
    m_windowPoints = points;
    m_layout = layoutFor(m_points);
    m_curve = curveFor(m_points, m_layout);
    renderWhole();
    update();
}

HistoryPlot::Layout HistoryPlot::layoutFor(const QList<QPointF>& points) const
{
    Layout l;
    const qsizetype n = points.size();
    if (n < 2) return l;
    const double w = std::max(1, imageSize().width()) - 1;
    const double first = points.first().x(), last = points.last().x();
    // The samples' spacing, rounded so that a timer running a few milliseconds late or early
    // keeps the same grid.
    QList<double> gaps;
    gaps.reserve(n - 1);
    for (qsizetype i = 1; i < n; ++i) gaps.append(points[i].x() - points[i - 1].x());
    const double widest = *std::max_element(gaps.begin(), gaps.end());
    std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
    const double step = std::round(gaps[gaps.size() / 2] / gridQuantumMs) * gridQuantumMs;
    const double full = step * double(m_windowPoints - 1);
    // A window longer than the plot keeps the grid too, its oldest points past the left edge:
    // after the poll interval changed, the window is a mix of two spacings for a minute or more,
    // and laid out afresh it was drawn whole at every sample. Only a pause longer than the plot
    // shows would leave nothing of before it on the grid.
    if (step > 0 && w > 0 && widest <= full + step / 4) {
        l.scale = w / full;
        // The newest point within a column of the right edge, every point at a whole number of
        // columns from where it was at the last sample.
        l.offset = std::ceil(last * l.scale) - w;
        l.onGrid = true;
        return l;
    }
    // A pause longer than the plot: the window stretched over it.
    const double span = last > first ? last - first : 1.0;
    l.scale = w / span;
    l.offset = first * l.scale;
    return l;
}

HistoryPlot::Curve HistoryPlot::curveFor(const QList<QPointF>& points, const Layout& layout) const
{
    Curve c;
    if (points.size() < 2) return c;
    const QSize size = imageSize();
    const double h = size.height();
    QList<QPointF> onScreen;
    onScreen.reserve(points.size());
    for (const QPointF& p : points)
        onScreen.append(QPointF(p.x() * layout.scale - layout.offset, h - std::clamp(p.y(), 0.0, 100.0) / 100.0 * h));
    // Cut as finely as the plot shows it; each segment shaped in the plot's own measure, so that
    // it keeps its shape as the window moves on.
    c.points = ChartCurve::smoothOnScreen(onScreen, QPointF(1, 1), 4, 8, 0.5, QSizeF(size));
    c.top = h;
    for (const QPointF& p : c.points) c.top = std::min(c.top, p.y());
    return c;
}

QFont HistoryPlot::labelFont() { return DashboardStyle::mono(8); }

void HistoryPlot::setColors(const QColor& metric, const QColor& grid, const QColor& labels, const QColor& ground)
{
    if (metric == m_metric && grid == m_grid && labels == m_labels && ground == m_ground) return;
    const bool curve = metric != m_metric;
    m_metric = metric;
    m_grid = grid;
    m_labels = labels;
    m_ground = ground;
    setAttribute(Qt::WA_OpaquePaintEvent, m_ground.isValid() && m_ground.alpha() == 255);
    if (curve) renderWhole();
    update();
}

void HistoryPlot::setPoints(const QList<QPointF>& points)
{
    if (points == m_points) return;
    const QList<QPointF> old = m_points;
    const Layout before = m_layout;
    const QSize sizeBefore = m_line.size();
    const int inkedBefore = inkedRow(m_curve);
    m_points = points;
    m_layout = layoutFor(points);
    m_curve = curveFor(points, m_layout);
    const QSize size = imageSize();
    const qsizetype n = points.size();
    // The curve moves across the whole plot: the plot is copied to the screen again, from the
    // images, while the card, its texts and its grid labels stay as they are. Only the rows from
    // the higher of the old and the new curve's tops down: above both, the plot shows its ground
    // and its grid alone, before and after. A curve of low readings (memory at a few percent, an
    // idle processor) changes a strip at the bottom, and the rest of the plot is neither drawn
    // nor handed to the window system again at every sample.
    const int changedFrom = sizeBefore == size ? std::min(inkedBefore, inkedRow(m_curve)) : 0;
    const QRectF plot = plotRect();
    const qreal top = std::min<qreal>(plot.height(), changedFrom / devicePixelRatioF());
    update(QRectF(plot.left(), plot.top() + top, plot.width(), plot.height() - top).toAlignedRect());

    // One new sample on the same grid: a full window lost its oldest point, a filling one kept it.
    const bool sameGrid = !m_line.isNull() && m_line.size() == size && before.onGrid && m_layout.onGrid &&
                          before.scale == m_layout.scale && n >= 4;
    const bool dropped = sameGrid && old.size() == n && std::equal(points.begin(), points.end() - 1, old.begin() + 1);
    const bool grown = sameGrid && old.size() + 1 == n && std::equal(old.begin(), old.end(), points.begin());
    const double shift = m_layout.offset - before.offset;
    if ((dropped || grown) && shift >= 0 && shift < size.width()) {
        const auto column = [&](qsizetype i) { return points[i].x() * m_layout.scale - m_layout.offset; };
        // The oldest segment lost the point before it and the newest two gained one after them:
        // their shapes changed, the rest only moved.
        const int freshLeft = dropped ? int(std::ceil(column(1) + reach)) : 0;
        const int freshRight = int(std::floor(column(n - 4) - reach));
        if (freshLeft < freshRight) {
            scrollImages(int(shift), inkedBefore);
            renderColumns(0, freshLeft);
            renderColumns(freshRight, size.width());
            ++m_stripRenders;
            return;
        }
    }
    renderWhole();
}

int HistoryPlot::inkedRow(const Curve& curve) const
{
    if (curve.points.size() < 2) return imageSize().height();
    return std::max(0, int(std::floor(curve.top - lineWidth * devicePixelRatioF() - 2)));
}

void HistoryPlot::scrollImages(int dx, int fromRow)
{
    if (dx <= 0) return;
    for (QImage* image : {&m_area, &m_line}) {
        const int w = image->width();
        const int shift = std::min(dx, w);
        for (int y = std::max(0, fromRow); y < image->height(); ++y) {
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
        // The area in full colour: its fade from the curve's top down is applied on the way to
        // the screen, so a new top draws nothing again.
        QPainter p(&m_area);
        p.setRenderHint(QPainter::Antialiasing);
        p.setClipRect(band);
        QPainterPath shape;
        shape.moveTo(c.first().x(), h);
        for (const QPointF& pt : c) shape.lineTo(pt);
        shape.lineTo(c.last().x(), h);
        shape.closeSubpath();
        p.fillPath(shape, m_metric);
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
    m_layout = layoutFor(m_points);
    m_curve = curveFor(m_points, m_layout);
    renderWhole();
}

void HistoryPlot::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    const QRectF plot = plotRect();
    const qreal dpr = devicePixelRatioF();
    if (testAttribute(Qt::WA_OpaquePaintEvent))
        for (const QRect& r : event->region()) p.fillRect(r, m_ground);

    // Grid lines and their labels, one device pixel high at any scale. Filled as one-pixel
    // rectangles: the raster engine hands a drawn line's spans to its worker threads, which
    // would wake a pool of threads for each line at every sample. The labels are laid out only
    // when their column is to be drawn: a new sample redraws the plot beside them.
    const QColor grid = m_grid.isValid() ? m_grid : QColor(Qt::gray);
    const bool labels = event->region().intersects(QRectF(0, 0, plot.left(), height()).toAlignedRect());
    p.setFont(labelFont());
    const QFontMetricsF fm(p.font());
    for (int mark : StatusCardsModel::percentMarks) {
        const qreal y = plot.top() + plot.height() * (1.0 - mark / 100.0);
        // In the pixels of what is painted on (the screen's, or an image rendered at its own scale).
        const qreal onto = std::max(1e-3, std::abs(p.deviceTransform().m22()));
        p.fillRect(QRectF(plot.left(), std::floor(y * onto) / onto, plot.width(), 1.0 / onto), grid);
        if (!labels) continue;
        p.setPen(m_labels.isValid() ? m_labels : palette().color(QPalette::WindowText));
        p.drawText(QRectF(0, y - fm.height() / 2, plot.left() - 4, fm.height()), Qt::AlignRight | Qt::AlignVCenter,
                   StatusCardsModel::chartAxisLabel(mark, QStringLiteral("%")));
    }
    if (m_line.isNull() || m_curve.points.size() < 2) return;

    // The curve, rectangle by rectangle of what is to be drawn: the area through its fade from
    // 20 % at the curve's top to 2 % at the bottom, the line over it through a fade from 60 % at
    // the plot's leading side to full at its trailing side. Both fades are applied by
    // composeInto, and the result drawn from a view into the kept image: at every sample this
    // runs for each chart, and neither a fresh image per rectangle (its pages faulted in anew
    // each time) nor a gradient fill (handed to the raster engine's worker threads once it spans
    // more than a few dozen rows) belongs in it.
    const QPointF origin = plot.topLeft();
    if (m_shown.size() != m_line.size()) m_shown = QImage(m_line.size(), QImage::Format_ARGB32_Premultiplied);
    // Rows above the curve's top, less the pen's reach and its antialiasing, hold nothing in
    // either image: they are neither composed nor drawn.
    const int inked = inkedRow(m_curve);
    for (const QRect& r : event->region()) {
        const QRect device = QRectF(QPointF(r.topLeft()) - origin, QSizeF(r.size())).intersected(QRectF(QPointF(0, 0), plot.size()))
                                 .toAlignedRect();
        const QRect source(QPoint(int(std::floor(device.left() * dpr)), int(std::floor(device.top() * dpr))),
                           QPoint(int(std::ceil((device.right() + 1) * dpr)) - 1, int(std::ceil((device.bottom() + 1) * dpr)) - 1));
        const QRect clipped = source.intersected(m_line.rect().adjusted(0, inked, 0, 0));
        if (clipped.isEmpty()) continue;
        composeInto(clipped);
        QImage part(m_shown.constBits() + clipped.top() * m_shown.bytesPerLine() + clipped.left() * 4, clipped.width(),
                    clipped.height(), m_shown.bytesPerLine(), QImage::Format_ARGB32_Premultiplied);
        part.setDevicePixelRatio(dpr);
        p.drawImage(origin + QPointF(clipped.topLeft()) / dpr, part);
    }
}

namespace {

// A premultiplied pixel's four channels multiplied by f / 255, rounded, two channels at a time.
inline QRgb scaledBy(QRgb px, uint f)
{
    quint32 rb = (px & 0x00ff00ffu) * f;
    rb = ((rb + ((rb >> 8) & 0x00ff00ffu) + 0x00800080u) >> 8) & 0x00ff00ffu;
    quint32 ag = ((px >> 8) & 0x00ff00ffu) * f;
    ag = (ag + ((ag >> 8) & 0x00ff00ffu) + 0x00800080u) & 0xff00ff00u;
    return ag | rb;
}

}  // namespace

void HistoryPlot::composeInto(const QRect& rect)
{
    // The fades as gradients from 60 % to full across the plot (the line) and from 20 % at the
    // curve's top to 2 % at the bottom (the area) would give them, sampled at each pixel's centre,
    // with the line drawn over the area. Written out here, once, because the raster engine hands
    // any gradient fill of this height to its worker threads.
    const int width = m_line.width();
    const double h = m_line.height();
    const double top = std::clamp(m_curve.top, 0.0, h);
    // The line's fade by column, worked out once per width: most of a row is area alone.
    if (m_lineFade.size() != width) {
        m_lineFade.resize(width);
        for (int x = 0; x < width; ++x) m_lineFade[x] = quint8(153 + (102 * (2 * x + 1) + width) / (2 * width));  // 153..255, rounded
    }
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        const double t = h > top ? std::clamp((y + 0.5 - top) / (h - top), 0.0, 1.0) : 0.0;
        const uint areaF = uint(std::lround((0.2 + (0.02 - 0.2) * t) * 255));
        const auto* area = reinterpret_cast<const QRgb*>(m_area.constScanLine(y));
        const auto* line = reinterpret_cast<const QRgb*>(m_line.constScanLine(y));
        auto* out = reinterpret_cast<QRgb*>(m_shown.scanLine(y));
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QRgb a = area[x], l = line[x];
            if (l == 0) {
                out[x] = a ? scaledBy(a, areaF) : 0;
                continue;
            }
            const QRgb faded = scaledBy(l, m_lineFade[x]);
            out[x] = faded + (a ? scaledBy(scaledBy(a, areaF), 255 - qAlpha(faded)) : 0);
        }
    }
}
