#include "ui/theme/TavrilonSecondaryButton.h"

#include "ui/theme/HUDPanel.h"
#include "ui/theme/ReturnKey.h"
#include "ui/theme/TintedMask.h"

#include "ui/theme/SymbolIcon.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainterPath>

namespace {
QFont titleFont() { return systemFont(11.5, QFont::DemiBold); }
QFont iconFont() { return systemFont(11, QFont::DemiBold); }
}  // namespace

TavrilonSecondaryButton::TavrilonSecondaryButton(ThemeManager& themes, const QString& title, QString systemImage, QWidget* parent)
    : QAbstractButton(parent), m_theme(this, themes), m_systemImage(std::move(systemImage))
{
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TavrilonSecondaryButton::setSystemImage(const QString& name)
{
    if (name == m_systemImage) return;
    m_systemImage = name;
    update();
}

QSize TavrilonSecondaryButton::sizeHint() const
{
    const QFontMetricsF fm(titleFont());
    const qreal icon = QFontMetricsF(iconFont()).capHeight() * 1.4;
    return {int(std::ceil(icon + 6 + fm.horizontalAdvance(text()) + 24)), int(std::ceil(fm.height() + 16))};
}

void TavrilonSecondaryButton::enterEvent(QEnterEvent*)
{
    m_hovering = true;
    update();
}

void TavrilonSecondaryButton::leaveEvent(QEvent*)
{
    m_hovering = false;
    update();
}

void TavrilonSecondaryButton::paintEvent(QPaintEvent* event)
{
    // The translucent face and its outline are drawn once per look, a band of rows at a time
    // (kept on this thread), and copied whenever the panel around the button is drawn again.
    const PaletteTheme& t = m_theme.theme();
    QString look = QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8")
                       .arg(int(m_hovering))
                       .arg(int(isEnabled()))
                       .arg(quint64(t.surfaceElevated.rgba64()))
                       .arg(quint64(t.border.rgba64()))
                       .arg(quint64(t.text.rgba64()))
                       .arg(quint64(t.textBright.rgba64()))
                       .arg(text(), m_systemImage);
    for (const QColor& c : t.stops()) look += QLatin1Char('|') + QString::number(quint64(c.rgba64()));
    const QImage& face = m_faces.image(look, size(), devicePixelRatioF(), [this](QImage& image) {
        paintInBands(image, [this](QPainter& p) { paintFace(p); });
    });
    QPainter p(this);
    HUDPanel::copyRegion(p, face, event->region());
}

void TavrilonSecondaryButton::paintFace(QPainter& p)
{
    const PaletteTheme& t = m_theme.theme();
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) p.setOpacity(0.4);
    const QRectF r = rect();
    QPainterPath shape;
    shape.addRoundedRect(r, 9, 9);
    p.fillPath(shape, withOpacity(t.surfaceElevated, m_hovering ? 1.0 : 0.7));

    QPainterPath edge;
    edge.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 8.5, 8.5);
    QList<QColor> lit;
    for (const QColor& c : t.stops()) lit << withOpacity(c, 0.9);
    p.strokePath(edge, QPen(m_hovering ? stopsBrush(lit, r.topLeft(), r.topRight()) : QBrush(t.border), 1));

    const QColor fg = m_hovering ? t.textBright : t.text;
    const QFontMetricsF fm(titleFont());
    const qreal icon = QFontMetricsF(iconFont()).capHeight() * 1.4;
    const qreal textWidth = std::min<qreal>(fm.horizontalAdvance(text()), std::max<qreal>(0, r.width() - icon - 6 - 16));
    const qreal total = icon + 6 + textWidth;
    const qreal left = r.center().x() - total / 2;
    SymbolIcon::paint(p, QRectF(left, r.center().y() - icon / 2, icon, icon), m_systemImage, QBrush(fg));
    p.setFont(titleFont());
    p.setPen(fg);
    p.drawText(QRectF(left + icon + 6, r.top(), textWidth + 1, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
               fm.elidedText(text(), Qt::ElideRight, textWidth + 1));
}

void TavrilonSecondaryButton::keyPressEvent(QKeyEvent* event)
{
    if (!ReturnKey::press(*this, event)) QAbstractButton::keyPressEvent(event);
}
