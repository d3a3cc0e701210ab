#include "ui/theme/HUDPanel.h"

#include "ui/accessibility/Accessibility.h"
#include "ui/theme/Blit.h"
#include "ui/theme/CircuitTexture.h"
#include "ui/theme/Contrast.h"
#include "ui/theme/CornerBracketFrame.h"
#include "ui/theme/LegibleInk.h"
#include "ui/theme/ThemeManager.h"
#include "ui/theme/TintedMask.h"

#include <QChildEvent>
#include <QHash>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>


// The border and brackets lie over the panel's contents, so they live in a child kept on top.
class HUDPanel::Frame : public QWidget {
public:
    explicit Frame(HUDPanel* panel) : QWidget(panel), m_panel(panel)
    {
        Accessibility::markDecoration(this);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        const PaletteTheme& t = m_panel->theme();
        const qreal r = m_panel->cornerRadius();
        QPainter p(this);
        const CornerBracketFrame::Style style{
            .color = HUDPanel::bracketColor(m_panel->accent(), t),
            .cornerRadius = r,
            .bracketLength = 12,
            .lineWidth = 1.4,
            .inset = 2,
            .hairline = withOpacity(t.mono, 0.18),
            .glow = t.accentGlow,
            .enableGlow = t.enableNeonGlow,
        };
        // Contents that animate repaint this overlay too: the border and the brackets (with
        // their glow) are drawn once per look and size, and a frame copies them.
        const QString look = QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
                                 .arg(quint64(style.color.rgba64()))
                                 .arg(r)
                                 .arg(quint64(t.mono.rgba64()))
                                 .arg(quint64(t.accentGlow.rgba64()))
                                 .arg(int(style.enableGlow))
                                 .arg(quint64(t.border.rgba64()))
                                 .arg(quint64(style.hairline->rgba64()));
        const QImage& frame = m_cache.image(look, size(), devicePixelRatioF(), [&](QImage& image) {
            const QRectF area(QPointF(0, 0), QSizeF(size()));
            // The outlines run the panel's whole height: drawn a band at a time.
            paintInBands(image, [&](QPainter& cp) {
                cp.setRenderHint(QPainter::Antialiasing);
                cp.setPen(QPen(withOpacity(t.border, 0.5), 1));
                cp.setBrush(Qt::NoBrush);
                cp.drawRoundedRect(area.adjusted(0.5, 0.5, -0.5, -0.5), r, r);
                CornerBracketFrame::paintHairline(cp, area, style);
            });
            QPainter cp(&image);
            CornerBracketFrame::paintBrackets(cp, area, style);
        });
        HUDPanel::copyRegion(p, frame, event->region());
    }

private:
    HUDPanel* m_panel;
    LookCache m_cache;
};

HUDPanel::HUDPanel(ThemeManager& themes, QWidget* parent) : QWidget(parent), m_theme(this, themes)
{
    m_frame = new Frame(this);
    connect(&themes, &ThemeManager::currentChanged, m_frame, [this] { m_frame->update(); });
}

void HUDPanel::setCornerRadius(qreal radius)
{
    if (radius == m_cornerRadius) return;
    m_cornerRadius = radius;
    update();
    m_frame->update();
}

void HUDPanel::setAccent(std::optional<QColor> accent)
{
    if (accent == m_accent) return;
    m_accent = accent;
    m_frame->update();
}

void HUDPanel::setShowCircuit(bool show)
{
    if (show == m_showCircuit) return;
    m_showCircuit = show;
    update();
}

void HUDPanel::copyRegion(QPainter& p, const QImage& image, const QRegion& region)
{
    const qreal dpr = image.devicePixelRatio();
    for (const QRect& r : region) {
        p.save();
        p.setClipRect(r, Qt::IntersectClip);
        Blit::draw(p, QPointF(r.topLeft()), image, QRectF(QPointF(r.topLeft()) * dpr, QSizeF(r.size()) * dpr).toAlignedRect());
        p.restore();
    }
}

namespace {

QColor shadeForHUD(const PaletteTheme& t, const QColor& color, int pixels, double opacity)
{
    // The HUD's frame lays the background and the surface, nearly opaque, over the desktop; a
    // panel lays the surface over that; the chat field a raised surface.
    QList<QColor> grounds;
    for (const QColor& desktop : {QColor(Qt::white), QColor(Qt::black)}) {
        for (const QColor& frame : {over(withOpacity(t.background, 0.9), desktop), over(withOpacity(t.surface, 0.92), desktop),
                                    over(withOpacity(t.background, 0.96), desktop)}) {
            grounds << frame << over(withOpacity(t.surface, 0.72), frame) << over(withOpacity(t.surfaceElevated, 0.85), frame)
                    << over(withOpacity(t.surfaceElevated, 0.4), frame);
        }
    }
    // The HUD's smallest captions (under 10 px) have strokes thinner still than small text's.
    QFont sized;
    sized.setPixelSize(std::max(1, pixels));
    const double needed = std::max(LegibleInk::minimumFor(sized), pixels < 10 ? 9.0 : 0.0);
    const QColor intent = over(color, grounds.first());
    if (opacity >= 1) return inkOn(intent, grounds, needed);
    // Faded, a shade must stand out further: the first that still reads at its faintest.
    const auto readsFaded = [&](const QColor& ink) {
        for (const QColor& g : grounds)
            if (contrastRatio(over(withOpacity(ink, opacity), g), g) < needed) return false;
        return true;
    };
    for (double asked = needed; asked < 21; asked += 0.5)
        if (const QColor ink = inkOn(intent, grounds, asked); readsFaded(ink)) return ink;
    return inkOn(intent, grounds, 21);
}

}  // namespace

QColor HUDPanel::textInk(const PaletteTheme& t, const QColor& color, const QFont& font, double opacity)
{
    // The HUD repaints its panes many times a second with a handful of inks: each is worked out
    // once per palette.
    thread_local QHash<QByteArray, QColor> known;
    const int pixels = LegibleInk::pixelSizeOf(font);
    const QByteArray key = LegibleInk::inkKey(t.id, color.rgba(), pixels, opacity);
    if (auto it = known.constFind(key); it != known.constEnd()) return *it;
    const QColor ink = shadeForHUD(t, color, pixels, opacity);
    known.insert(key, ink);
    return ink;
}

QColor HUDPanel::bracketColor(const std::optional<QColor>& accent, const PaletteTheme& theme)
{
    return withOpacity(accent.value_or(theme.accent), 0.55);
}

void HUDPanel::paintBackground(QPainter& p, const QRectF& area, qreal r, bool showCircuit, const PaletteTheme& t)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(area, r, r);
    p.fillPath(shape, withOpacity(t.surface, 0.72));

    QLinearGradient sheen(area.topLeft(), area.bottomLeft());
    sheen.setColorAt(0, withOpacity(t.surfaceElevated, 0.55));
    sheen.setColorAt(1, withOpacity(t.surface, 0.15));
    p.fillPath(shape, sheen);

    if (showCircuit) {
        p.save();
        p.setClipPath(shape, Qt::IntersectClip);
        CircuitTexture::paint(p, area, {.color = t.accentSecondary, .opacity = 0.045, .spacing = 22});
        p.restore();
    }

    QLinearGradient highlight(area.topLeft(), QPointF(area.left(), area.center().y()));
    highlight.setColorAt(0, withOpacity(Qt::white, 0.05));
    highlight.setColorAt(1, Qt::transparent);
    p.fillPath(shape, highlight);
    p.restore();
}

void HUDPanel::renderBackground(QImage& image, qreal cornerRadius, bool showCircuit, const PaletteTheme& theme)
{
    const QRectF area(QPointF(0, 0), image.deviceIndependentSize());
    paintInBands(image, [&](QPainter& p) { paintBackground(p, area, cornerRadius, showCircuit, theme); });
}

void HUDPanel::paintEvent(QPaintEvent* event)
{
    // The background stays as it is until the size, the palette, the corners or the texture
    // change; a repaint under a child's animation copies it, and a panel that returns to a
    // height it had before copies what it drew then.
    const PaletteTheme& t = theme();
    const QString key = QStringLiteral("%1|%2|%3|%4|%5")
                            .arg(quint64(t.surface.rgba64()))
                            .arg(quint64(t.surfaceElevated.rgba64()))
                            .arg(quint64(t.accentSecondary.rgba64()))
                            .arg(m_cornerRadius)
                            .arg(int(m_showCircuit));
    const QImage& background = m_backgrounds.image(key, size(), devicePixelRatioF(), [&](QImage& image) {
        renderBackground(image, m_cornerRadius, m_showCircuit, t);
    });
    QPainter p(this);
    copyRegion(p, background, event->region());
}

bool HUDPanel::event(QEvent* e)
{
    switch (e->type()) {
    case QEvent::Resize: m_frame->setGeometry(rect()); break;
    case QEvent::ChildAdded:
    case QEvent::ChildPolished:
        if (m_frame && static_cast<QChildEvent*>(e)->child() != m_frame) m_frame->raise();
        break;
    default: break;
    }
    return QWidget::event(e);
}
