#include "ui/theme/TavrilonHeroButton.h"

#include "ui/theme/Contrast.h"
#include "ui/theme/FrameTicker.h"
#include "ui/theme/HUDPanel.h"
#include "ui/theme/LegibleInk.h"
#include "ui/theme/ReturnKey.h"
#include "ui/theme/Shadow.h"
#include "ui/theme/SymbolIcon.h"
#include "ui/theme/TintedMask.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPaintEvent>
#include <QPainterPath>
#include <cmath>
#include <numbers>

namespace {
// Room around the button for its shadow (radius up to 16, falling 4 below) and hover growth.
constexpr qreal kSide = 12;
constexpr qreal kTop = 8;
constexpr qreal kBottom = 16;
constexpr double kSheenPeriod = 2.4;

QFont titleFont() { return systemFont(13, QFont::ExtraBold); }
QFont subtitleFont() { return systemFont(9.5, QFont::Medium); }
QFont iconFont() { return systemFont(12, QFont::Bold); }
QFont chevronFont() { return systemFont(10, QFont::Bold); }
}  // namespace

TavrilonHeroButton::TavrilonHeroButton(ThemeManager& themes, QString title, std::optional<QString> subtitle, QString systemImage,
                                       QWidget* parent)
    : QAbstractButton(parent), m_theme(this, themes), m_title(std::move(title)), m_subtitle(std::move(subtitle)),
      m_systemImage(std::move(systemImage))
{
    setText(m_title);
    setAccessibleName(accessibleLabel(m_title, m_subtitle));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_sheenClock.start();
    // Frames run while the button moves or its sheen shows; a resting button costs nothing.
    m_ticker = new FrameTicker(this, FrameTicker::gridMs, [this](double dt) {
        const bool moving = m_scale.step(dt);
        update();
        return moving || sheenVisible();
    });
    connect(this, &QAbstractButton::pressed, this, [this] { restyle(0.18); });
    connect(this, &QAbstractButton::released, this, [this] { restyle(0.18); });
}

QString TavrilonHeroButton::accessibleLabel(const QString& title, const std::optional<QString>& subtitle)
{
    return subtitle ? title + QStringLiteral(". ") + *subtitle : title;
}

double TavrilonHeroButton::sheenAt(double seconds)
{
    const double phase = std::fmod(std::max(seconds, 0.0), kSheenPeriod) / kSheenPeriod;
    return -1.2 + 2.6 * phase;
}

double TavrilonHeroButton::scaleFor(bool pressed, bool hovering)
{
    if (pressed) return 0.975;
    return hovering ? 1.012 : 1.0;
}

double TavrilonHeroButton::sheen() const
{
    return sheenAt(double(m_sheenClock.elapsed()) / 1000.0);
}

bool TavrilonHeroButton::isAnimating() const
{
    return m_ticker->isRunning();
}

void TavrilonHeroButton::setTitle(const QString& title)
{
    m_title = title;
    setText(title);
    setAccessibleName(accessibleLabel(m_title, m_subtitle));
    updateGeometry();
    update();
}

void TavrilonHeroButton::setSubtitle(std::optional<QString> subtitle)
{
    m_subtitle = std::move(subtitle);
    setAccessibleName(accessibleLabel(m_title, m_subtitle));
    updateGeometry();
    update();
}

void TavrilonHeroButton::setSystemImage(const QString& name)
{
    m_systemImage = name;
    update();
}

void TavrilonHeroButton::setBusy(bool busy)
{
    m_busy = busy;
    setEnabled(!busy);
    if (busy) m_ticker->request();
    update();
}

void TavrilonHeroButton::restyle(double response)
{
    m_scale.setParameters(response, 0.7);
    m_scale.setTarget(scaleFor(isDown(), m_hovering));
    m_ticker->request();
    update();
}

void TavrilonHeroButton::enterEvent(QEnterEvent*)
{
    m_hovering = true;
    restyle(0.28);
}

void TavrilonHeroButton::leaveEvent(QEvent*)
{
    m_hovering = false;
    restyle(0.28);
}

void TavrilonHeroButton::showEvent(QShowEvent*)
{
    if (sheenVisible() || !m_scale.atRest()) m_ticker->request();
}

QSize TavrilonHeroButton::sizeHint() const
{
    const QFontMetricsF title(titleFont());
    qreal textHeight = title.height();
    qreal textWidth = title.horizontalAdvance(m_title);
    if (m_subtitle) {
        const QFontMetricsF sub(subtitleFont());
        textHeight += 1 + sub.height();
        textWidth = std::max(textWidth, sub.horizontalAdvance(*m_subtitle));
    }
    const qreal content = std::max<qreal>(26, textHeight) + 22;
    return {int(std::ceil(28 + 26 + 10 + textWidth + 4 + 10 + 10 + 2 * kSide)), int(std::ceil(content + kTop + kBottom))};
}

bool TavrilonHeroButton::hitButton(const QPoint& pos) const
{
    return shapeRect().contains(pos);
}

QRectF TavrilonHeroButton::shapeRect() const
{
    return QRectF(rect()).adjusted(kSide, kTop, -kSide, -kBottom);
}

double TavrilonHeroButton::iconAlpha() const
{
    if (!m_busy) return 1.0;
    const double seconds = double(m_sheenClock.elapsed()) / 1000.0;
    // In steps of one level of 255: a frame that looks the same is not drawn again.
    return std::round((0.6 + 0.4 * std::cos(2 * std::numbers::pi * seconds)) * 255.0) / 255.0;
}

struct TavrilonHeroButton::FaceLayout {
    QColor ink;
    QColor veil;  // clear when none is needed
    QRectF badge;
    QRectF iconBox;
    QRectF chevron;
    QRectF titleBox;
    QString title;  // elided to its box
    QRectF subtitleBox;
    std::optional<QString> subtitle;
};

void TavrilonHeroButton::paintEvent(QPaintEvent* event)
{
    // The gradients, the gloss and the sheen cover the whole button: drawn a band of rows at a
    // time so the raster engine keeps them on this thread, and only when the look changed (an
    // animation's frame, a hover, a new text or palette); a repaint from around copies them.
    const PaletteTheme& t = m_theme.theme();
    const qreal dpr = devicePixelRatioF();
    QString look = QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9")
                       .arg(t.id)
                       .arg(int(m_busy))
                       .arg(int(m_hovering))
                       .arg(m_scale.value(), 0, 'g', 6)
                       .arg(sheenVisible() ? sheen() : -1.0, 0, 'g', 6)
                       .arg(iconAlpha(), 0, 'g', 6)
                       .arg(m_title, m_subtitle.value_or(QStringLiteral("\u0001")), m_systemImage);
    for (const QColor& c : t.stops()) look += QLatin1Char('|') + QString::number(quint64(c.rgba64()));
    const QSize need = (QSizeF(size()) * dpr).toSize();
    if (m_face.size() != need || m_face.devicePixelRatio() != dpr || look != m_faceLook) {
        if (m_face.size() != need) m_face = QImage(need, QImage::Format_ARGB32_Premultiplied);
        m_face.setDevicePixelRatio(dpr);
        m_face.fill(Qt::transparent);
        const FaceLayout layout = faceLayout();
        paintInBands(m_face, [&](QPainter& p) { paintFace(p, layout); });
        m_faceLook = look;
    }
    QPainter p(this);
    HUDPanel::copyRegion(p, m_face, event->region());
}

TavrilonHeroButton::FaceLayout TavrilonHeroButton::faceLayout() const
{
    FaceLayout f;
    const PaletteTheme& t = m_theme.theme();
    const QRectF r = shapeRect();

    // The words are white, or the shade that must replace white where the gradient (and the
    // gloss on its upper half) would swallow it. A gradient no one ink reads on from end to end
    // (light at one end, dark at the other) is veiled in the ink's opposite, just enough.
    struct Look {
        QColor ink;
        QColor veil;
    };
    thread_local QHash<QString, Look> looks;  // worked out once per palette and text size
    const double needed = LegibleInk::minimumFor(subtitleFont());
    const QString lookKey = t.id + QLatin1Char('/') + QString::number(needed);
    auto look = looks.constFind(lookKey);
    if (look == looks.constEnd()) {
        QList<QColor> fills;
        for (const QColor& stop : t.stops()) fills << stop << over(withOpacity(Qt::white, 0.28), stop);
        Look made{inkOn(Qt::white, fills, needed), Qt::transparent};
        const auto worst = [&](const QList<QColor>& under) {
            double w = 21;
            for (const QColor& c : under) w = std::min(w, contrastRatio(made.ink, c));
            return w;
        };
        if (worst(fills) < needed) {
            const QColor opposite = relativeLuminance(made.ink) < 0.5 ? QColor(Qt::white) : QColor(Qt::black);
            for (int percent = 5; percent <= 50; percent += 5) {
                made.veil = withOpacity(opposite, percent / 100.0);
                QList<QColor> veiled;
                for (const QColor& c : fills) veiled << over(made.veil, c);
                if (worst(veiled) >= needed) break;
            }
        }
        look = looks.insert(lookKey, made);
    }
    f.ink = look->ink;
    f.veil = look->veil;

    // Contents, padded 11 above and below and 14 at the sides.
    const QRectF inner = r.adjusted(14, 11, -14, -11);
    f.badge = QRectF(inner.left(), inner.center().y() - 13, 26, 26);
    const qreal iconSize = QFontMetricsF(iconFont()).capHeight() * 1.4;
    f.iconBox = QRectF(f.badge.center() - QPointF(iconSize / 2, iconSize / 2), QSizeF(iconSize, iconSize));
    const qreal chevronSize = QFontMetricsF(chevronFont()).capHeight() * 1.3;
    f.chevron = QRectF(inner.right() - chevronSize + (m_hovering ? 2 : 0), inner.center().y() - chevronSize / 2, chevronSize,
                       chevronSize);

    const qreal textLeft = f.badge.right() + 10;
    const qreal textWidth = std::max<qreal>(0, f.chevron.left() - 4 - textLeft);
    const QFontMetricsF titleMetrics(titleFont());
    qreal blockHeight = titleMetrics.height();
    std::optional<QFontMetricsF> subMetrics;
    if (m_subtitle) {
        subMetrics.emplace(subtitleFont());
        blockHeight += 1 + subMetrics->height();
    }
    qreal y = inner.center().y() - blockHeight / 2;
    f.titleBox = QRectF(textLeft, y, textWidth, titleMetrics.height());
    f.title = titleMetrics.elidedText(m_title, Qt::ElideRight, textWidth);
    if (m_subtitle) {
        y += titleMetrics.height() + 1;
        f.subtitleBox = QRectF(textLeft, y, textWidth, subMetrics->height());
        f.subtitle = subMetrics->elidedText(*m_subtitle, Qt::ElideRight, textWidth);
    }
    return f;
}

void TavrilonHeroButton::paintFace(QPainter& p, const FaceLayout& f)
{
    const PaletteTheme& t = m_theme.theme();
    const QRectF r = shapeRect();
    if (r.width() <= 0 || r.height() <= 0) return;
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setOpacity(m_busy ? 0.85 : 1.0);
    p.translate(r.center());
    p.scale(m_scale.value(), m_scale.value());
    p.translate(-r.center());
    // The band being drawn: a symbol or a line of words outside it would be cut away whole, so
    // it is not shaped or drawn for it. Antialiasing reaches a pixel past a box; a line of words
    // is given its own height around it, for marks a fallback font sets above its ascent.
    const QRectF band = p.hasClipping() ? p.clipBoundingRect() : QRectF(rect());
    const auto inBand = [&](const QRectF& box, qreal reach = 2) {
        return band.intersects(box.adjusted(-reach, -reach, reach, reach));
    };

    QPainterPath shape;
    shape.addRoundedRect(r, 12, 12);
    // Hover frames repaint the button many times a second; the blur is made once per look.
    m_shadow.draw(p, r, withOpacity(t.firstStop(), m_hovering ? 0.55 : 0.35), m_hovering ? 16 : 10, {0, 4}, 12,
                  [&](QPainter& lp) { lp.fillPath(shape, Qt::black); });

    p.save();
    p.setClipPath(shape, Qt::IntersectClip);
    p.fillPath(shape, stopsBrush(t.stops(), r.topLeft(), r.bottomRight()));
    QLinearGradient gloss(r.topLeft(), QPointF(r.left(), r.center().y()));
    gloss.setColorAt(0, withOpacity(Qt::white, 0.28));
    gloss.setColorAt(1, Qt::transparent);
    p.fillPath(shape, gloss);
    if (f.veil.alpha() > 0) p.fillPath(shape, f.veil);

    if (sheenVisible()) {
        const qreal w = r.width();
        const QRectF light(r.left() + w * sheen(), r.top(), 0.45 * w, r.height());
        p.save();
        p.translate(light.center());
        p.rotate(18);
        p.translate(-light.center());
        QLinearGradient gradient(light.topLeft(), light.bottomRight());
        gradient.setColorAt(0, Qt::transparent);
        gradient.setColorAt(0.5, withOpacity(Qt::white, 0.34));
        gradient.setColorAt(1, Qt::transparent);
        p.fillRect(light, gradient);
        p.restore();
    }

    QPainterPath edge;
    edge.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 11.5, 11.5);
    p.strokePath(edge, QPen(stopsBrush(buttonSkinBorderColors(t.buttonSkin, t), r.topLeft(), r.bottomRight()), 1));

    if (inBand(f.badge)) {
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(Qt::white, 0.18));
        p.drawEllipse(f.badge);
    }
    if (inBand(f.iconBox)) {
        QColor iconColor(Qt::white);
        iconColor.setAlphaF(float(iconAlpha()));
        SymbolIcon::paint(p, f.iconBox, m_busy ? QStringLiteral("hourglass") : m_systemImage, QBrush(iconColor));
    }
    if (inBand(f.chevron))
        SymbolIcon::paint(p, f.chevron, QStringLiteral("chevron.right"), QBrush(withOpacity(Qt::white, 0.65)));

    if (inBand(f.titleBox, f.titleBox.height())) {
        p.setFont(titleFont());
        p.setPen(f.ink);
        p.drawText(f.titleBox, Qt::AlignLeft | Qt::AlignVCenter, f.title);
    }
    if (f.subtitle && inBand(f.subtitleBox, f.subtitleBox.height())) {
        p.setFont(subtitleFont());
        p.setPen(f.ink);
        p.drawText(f.subtitleBox, Qt::AlignLeft | Qt::AlignVCenter, *f.subtitle);
    }
    p.restore();
}

void TavrilonHeroButton::keyPressEvent(QKeyEvent* event)
{
    if (!ReturnKey::press(*this, event)) QAbstractButton::keyPressEvent(event);
}
