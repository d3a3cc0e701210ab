#include "ui/theme/NeonGlowModifier.h"

#include "ui/theme/PaletteTheme.h"
#include "ui/theme/Shadow.h"

#include <algorithm>

QList<NeonGlowModifier::GlowShadow> NeonGlowModifier::shadows() const
{
    if (!enabled) return {};
    return {{0.9, 0.4 * radius}, {0.5, radius}, {0.25, 2 * radius}};
}

qreal NeonGlowModifier::margin() const
{
    return enabled ? Shadow::reach(2 * radius) : 0;
}

void NeonGlowModifier::paintGlow(QPainter& p, const QImage& layer, QPointF topLeft) const
{
    // The three shadows share a colour: laid over one another in one image, drawn once.
    QList<std::pair<qreal, qreal>> blurs;
    for (const GlowShadow& s : shadows()) blurs.append({s.opacity, s.radius * layer.devicePixelRatio()});
    if (!blurs.isEmpty()) p.drawImage(topLeft, Shadow::tintedBlurs(layer, color, blurs));
}

void NeonGlowModifier::paint(QPainter& p, const QRectF& area, const std::function<void(QPainter&)>& content) const
{
    if (!enabled) {
        content(p);
        return;
    }
    const qreal m = margin();
    const QImage drawing = Shadow::layer(p, area, m, content);
    const QPointF topLeft = area.topLeft() - QPointF(m, m);
    paintGlow(p, drawing, topLeft);
    p.drawImage(topLeft, drawing);
}
