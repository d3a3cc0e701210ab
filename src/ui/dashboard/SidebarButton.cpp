#include "ui/dashboard/SidebarButton.h"

#include "ui/theme/Contrast.h"
#include "ui/theme/FocusRing.h"
#include "ui/theme/LegibleInk.h"

#include "ui/dashboard/DashboardStyle.h"
#include "ui/dashboard/NamedColor.h"
#include "ui/theme/PaletteTheme.h"
#include "ui/theme/SymbolIcon.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr qreal radius = 8;
constexpr int padV = 8;
constexpr int padH = 12;
constexpr int iconFrame = 20;
constexpr int gap = 10;
}  // namespace

SidebarButton::SidebarButton(const QString& icon, const QString& label, QWidget* parent)
    : QAbstractButton(parent), m_icon(icon), m_label(label)
{
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Its ring lies inside its shape: the entries touch, so one outside would cover the next.
    FocusRing::drawnByControl(this);
}

void SidebarButton::setSelected(bool selected)
{
    if (selected == m_selected) return;
    m_selected = selected;
    update();
}

void SidebarButton::setAccentColor(const QColor& color)
{
    if (color == m_accent) return;
    m_accent = color;
    update();
}

void SidebarButton::setBadge(qsizetype badge)
{
    if (badge == m_badge) return;
    m_badge = badge;
    update();
}

void SidebarButton::keyPressEvent(QKeyEvent* event)
{
    // Space is the button's own; Return and Enter (either key) open the entry as well.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && plain && !event->isAutoRepeat()) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

QSize SidebarButton::sizeHint() const
{
    const QFontMetrics fm(DashboardStyle::font(13, QFont::DemiBold));
    return {padH + iconFrame + gap + fm.horizontalAdvance(m_label) + padH, padV + fm.height() + padV};
}

void SidebarButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, radius, radius);
    if (m_selected) {
        p.fillPath(shape, withOpacity(m_accent, 0.2));
        p.setPen(QPen(withOpacity(m_accent, 0.4), 1));
        p.drawPath(shape);
    }

    // Keyboard focus is the application's ring, inside the button's shape (the entries touch)
    // and inside the selection's outline: light, never the accent nor a fill, which are the
    // selection's, so focus and selection are told apart on the sidebar's dark ground, the tint
    // and the outline alike.
    if (hasFocus()) FocusRing::paint(p, QRectF(rect()).adjusted(1, 1, -1, -1), radius - 1, withOpacity(Qt::white, 0.9));

    // The sidebar's own roles: bright when selected, dim otherwise.
    const QFont labelFont = DashboardStyle::font(13, m_selected ? QFont::DemiBold : QFont::Normal);
    const QColor fg = LegibleInk::ofRole(this, m_selected ? QPalette::BrightText : QPalette::PlaceholderText, labelFont);
    const qreal iconSide = 15;
    const QRectF iconBox(padH + (iconFrame - iconSide) / 2, (height() - iconSide) / 2, iconSide, iconSide);
    SymbolIcon::paint(p, iconBox, m_icon, fg);

    qreal right = width() - padH;
    if (m_badge >= 1) {
        const QFont badgeFont = DashboardStyle::mono(9, QFont::Bold);
        const QFontMetrics bm(badgeFont);
        const QString text = QString::number(qint64(m_badge));
        const qreal w = bm.horizontalAdvance(text) + 10, h = bm.height() + 2;
        const QRectF pill(right - w, (height() - h) / 2, w, h);
        QPainterPath pillPath;
        pillPath.addRoundedRect(pill, 8, 8);
        const QColor pillColor = withOpacity(m_accent, 0.6);
        p.fillPath(pillPath, pillColor);
        p.setFont(badgeFont);
        // The palette's bright text or its ground, whichever reads on the pill, shaded until it does.
        const QColor window = palette().color(QPalette::Window);
        const QColor pillGround = over(pillColor, m_selected ? over(withOpacity(m_accent, 0.2), window) : window);
        p.setPen(inkOn(readableOn(pillGround, palette().color(QPalette::BrightText), palette().color(QPalette::Window)), {pillGround},
                       LegibleInk::minimumFor(badgeFont)));
        p.drawText(pill, Qt::AlignCenter, text);
        right = pill.left() - 4;
    }

    p.setFont(labelFont);
    p.setPen(fg);
    const qreal left = padH + iconFrame + gap;
    const QRectF textBox(left, 0, std::max<qreal>(0, right - left), height());
    p.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(labelFont).elidedText(m_label, Qt::ElideRight, int(textBox.width())));
}
