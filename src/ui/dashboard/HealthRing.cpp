#include "ui/dashboard/HealthRing.h"

#include "ui/accessibility/Accessibility.h"
#include "ui/theme/Blit.h"
#include "ui/theme/Contrast.h"

#include "core/Models.h"
#include "ui/dashboard/DashboardStyle.h"
#include "ui/dashboard/OverviewModel.h"
#include "ui/theme/ThemeManager.h"
#include "ui/theme/TintedMask.h"
#include "ui/theme/WindowExposure.h"

#include <QConicalGradient>
#include <QPainter>
#include <QStaticText>
#include <QtMath>

#include <algorithm>
#include <cmath>

HealthRing::HealthRing(ThemeManager& themes, QWidget* parent) : QWidget(parent), m_theme(this, themes)
{
    setFixedSize(side, side);
    connect(&m_animation, &SteppedAnimation::valueChanged, this, [this](double v) {
        m_shown = v;
        update();
    });
}

void HealthRing::setScore(int64_t score)
{
    if (m_hasScore && score == m_score) return;
    const bool first = !m_hasScore;
    m_hasScore = true;
    m_score = score;
    Accessibility::announce(this);
    const double target = std::clamp(OverviewModel::ringFraction(score), 0.0, 1.0);
    m_animation.stop();
    // The first score is drawn as it is; later ones glide, and only while someone can see them.
    if (first || !isOnScreen(this)) {
        m_shown = target;
        update();
        return;
    }
    // One pixel along the arc's middle line, in the window's own units: at twice the scale a
    // frame per device pixel would draw twice the frames for a motion of the same length.
    const double circumference = M_PI * (side - lineWidth);
    m_animation.follow(m_shown, target, 1.0 / circumference);
}

void HealthRing::showEvent(QShowEvent*)
{
    update();
}

void HealthRing::drawRing(const RingLook& look)
{
    // Every layer is an opaque shape given its colour afterwards, and the arc takes its colours
    // from a whole circle drawn once per colour: see TintedMask.h for why.
    const QRectF ring = QRectF(0, 0, side, side).adjusted(lineWidth / 2, lineWidth / 2, -lineWidth / 2, -lineWidth / 2);
    const QSize size(side, side);
    const qreal dpr = look.devicePixelRatio;
    const QColor status = QColor::fromRgba(look.status);
    const QColor pale = withOpacity(status, 0.4);
    const double radius = ring.width() / 2;
    auto capAt = [&](double degrees) {
        const double a = qDegreesToRadians(degrees);
        return ring.center() + QPointF(radius * std::cos(a), -radius * std::sin(a));
    };
    // Flat ends, then the round caps as dots in their own colours: a round cap would take the
    // gradient's colour where it lies, so a full ring's end would turn pale again.
    auto dot = [&](QPointF at) {
        return [at](QPainter& p) {
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::white);
            p.drawEllipse(at, lineWidth / 2, lineWidth / 2);
        };
    };
    auto stroke = [](QPainter& p) { p.setPen(QPen(Qt::white, lineWidth, Qt::SolidLine, Qt::FlatCap)); };

    if (look.status != m_partsLook.status || look.track != m_partsLook.track ||
        look.devicePixelRatio != m_partsLook.devicePixelRatio) {
        m_base = tintedMask(size, dpr, [&](QPainter& p) {
            stroke(p);
            p.drawEllipse(ring);
        }, QColor::fromRgba(look.track));
        {
            QPainter p(&m_base);
            Blit::draw(p, QPointF(0, 0), tintedMask(size, dpr, dot(capAt(90)), pale));
        }
        // The colour runs round clockwise from 12 o'clock, pale at the start of the arc; Qt's
        // conical gradient turns counter-clockwise, so its stops run from the full colour to pale.
        QConicalGradient clockwise(ring.center() * dpr, 90);
        clockwise.setColorAt(0.0, status);
        clockwise.setColorAt(1.0, pale);
        m_wheel = tintedMask(size, dpr, [&](QPainter& p) {
            stroke(p);
            p.drawEllipse(ring);
        }, clockwise);
        // Only a texture now, read pixel for pixel.
        m_wheel.setDevicePixelRatio(1);
        m_arc = QImage(m_base.size(), QImage::Format_ARGB32_Premultiplied);
        m_arc.setDevicePixelRatio(dpr);
        m_ring = QImage(m_base.size(), QImage::Format_ARGB32_Premultiplied);
        m_ring.setDevicePixelRatio(dpr);
        m_numberFont = DashboardStyle::mono(40, QFont::Bold);
        m_wordFont = DashboardStyle::font(11, QFont::DemiBold);
        m_numberHeight = QFontMetrics(m_numberFont).height();
        m_wordHeight = QFontMetrics(m_wordFont).height();
        m_texts.clear();
        m_partsLook = look;
    }

    // Every image is copied pixel for pixel (see Blit.h): at twice the scale a layer drawn at
    // its logical size is handed to the raster engine's worker threads.
    QPainter p(&m_ring);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    Blit::draw(p, QPointF(0, 0), m_base);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (look.shown > 0) {
        m_arc.fill(Qt::transparent);
        {
            // The arc is the whole circle cut to its sector: a flat end is a radius, so the
            // sector's two radial edges cut the circle's band where the arc's ends lie, and the
            // band's own edges come from the circle (m_wheel). A few-cornered fan reaching past the
            // ring is filled, where stroking the arc itself built and filled its curved outline
            // at every frame of a glide.
            QPainter a(&m_arc);
            a.setRenderHint(QPainter::Antialiasing);
            a.setPen(Qt::NoPen);
            a.setBrush(Qt::white);
            if (look.shown >= 1) {
                a.drawRect(QRectF(0, 0, side, side));
            } else {
                const double beyond = side;  // from the centre, past every corner of the ring
                const QPointF centre = ring.center();
                QPolygonF fan{centre};
                const int corners = std::max(2, int(std::ceil(look.shown * 16)) + 1);
                for (int i = 0; i < corners; ++i) {
                    // Clockwise from 12 o'clock; a fan this wide keeps its edge outside the ring.
                    const double t = qDegreesToRadians(90 - look.shown * 360 * i / (corners - 1));
                    fan << centre + QPointF(beyond * std::cos(t), -beyond * std::sin(t));
                }
                a.drawPolygon(fan);
            }
        }
        fillInBands(m_arc, QBrush(m_wheel), QPainter::CompositionMode_SourceIn);
        Blit::draw(p, QPointF(0, 0), m_arc);
        // The end cap in a small image of its own, placed on whole pixels with the dot inside it
        // where the arc ends.
        const QPointF end = capAt(90 - look.shown * 360);
        const QPointF corner(std::floor(end.x() - lineWidth / 2 - 1), std::floor(end.y() - lineWidth / 2 - 1));
        const int capSide = int(lineWidth) + 3;
        Blit::draw(p, corner, tintedMask(QSize(capSide, capSide), dpr, dot(end - corner), status));
    }

    const qreal total = m_numberHeight + 2 + m_wordHeight;
    const qreal top = (side - total) / 2;
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(m_numberFont);
    p.setPen(QColor::fromRgba(look.figure));
    drawCentred(p, QRectF(0, top, side, m_numberHeight), QString::number(look.score));
    p.setFont(m_wordFont);
    p.setPen(QColor::fromRgba(look.word));
    drawCentred(p, QRectF(0, top + m_numberHeight + 2, side, m_wordHeight), OverviewModel::healthStatusText(look.score));
}

void HealthRing::drawCentred(QPainter& p, const QRectF& box, const QString& text)
{
    // Laid out once per text: a gliding arc redraws the same number at every frame, and the
    // scores and words are few. A text has one font (the number's or the word's), and the kept
    // layouts go with the fonts when they are made anew.
    auto it = m_texts.find(text);
    if (it == m_texts.end()) {
        QStaticText laid(text);
        laid.setTextFormat(Qt::PlainText);
        // Laid out in the painter's font before it is measured: unprepared, a static text
        // measures itself in the application's default font and is laid out again in the
        // painter's only as it is drawn, so the first frame of a new score placed the number
        // by the size of a small one, its corner at the ring's centre.
        laid.prepare(QTransform(), p.font());
        if (m_texts.size() >= 256) m_texts.clear();
        it = m_texts.insert(text, laid);
    }
    const QSizeF size = it->size();
    p.drawStaticText(QPointF(box.left() + (box.width() - size.width()) / 2, box.top() + (box.height() - size.height()) / 2), *it);
}

void HealthRing::paintEvent(QPaintEvent*)
{
    const PaletteTheme& theme = m_theme.theme();
    HealthScore health;
    health.score = m_score;
    const QColor word = inkOn(namedColor(OverviewModel::healthWordColor(m_score)), {theme.background, theme.surface});
    const RingLook look{m_score,  m_shown, statusColor(health, theme).rgba(), theme.border.rgba(), theme.textBright.rgba(),
                        word.rgba(), devicePixelRatioF()};
    if (look != m_ringLook || m_ring.isNull()) {
        drawRing(look);
        m_ringLook = look;
    }
    QPainter p(this);
    Blit::draw(p, QPointF(0, 0), m_ring);
}
