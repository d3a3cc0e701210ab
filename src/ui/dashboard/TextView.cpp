#include "ui/dashboard/TextView.h"

#include "ui/theme/LegibleInk.h"

#include <QPainter>

TextView::TextView(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
    : QWidget(parent), m_text(text), m_color(color)
{
    setFont(font);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

TextView::TextView(const QString& text, const QFont& font, QPalette::ColorRole role, QWidget* parent)
    : TextView(text, font, QColor(), parent)
{
    m_role = role;
}

void TextView::setText(const QString& text)
{
    if (text == m_text) return;
    const QSize before = sizeHint();
    m_text = text;
    // A new reading of the same width leaves the layout alone; only this view is drawn again.
    if (sizeHint() != before) updateGeometry();
    update();
}

void TextView::setColor(const QColor& color)
{
    if (color == m_color && !m_role) return;
    m_color = color;
    m_role.reset();
    update();
}

void TextView::setRole(QPalette::ColorRole role)
{
    if (m_role == role) return;
    m_role = role;
    update();
}

void TextView::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

void TextView::setElides(bool elides)
{
    m_elides = elides;
    setSizePolicy(elides ? QSizePolicy::Ignored : QSizePolicy::Preferred, QSizePolicy::Fixed);
    updateGeometry();
}

void TextView::setElideMode(Qt::TextElideMode mode)
{
    m_elideMode = mode;
    update();
}

QSize TextView::sizeHint() const
{
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(m_text) + 1, fm.height()};
}

QSize TextView::minimumSizeHint() const
{
    if (m_elides) return {0, QFontMetrics(font()).height()};
    return sizeHint();
}

void TextView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(font());
    p.setPen(m_role ? LegibleInk::ofRole(this, *m_role, font()) : LegibleInk::forText(this, m_color, LegibleInk::minimumFor(this)));
    const QFontMetrics fm(font());
    p.drawText(rect(), int(m_alignment), fm.elidedText(m_text, m_elideMode, width()));
}
