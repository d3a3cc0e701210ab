#include "ui/dashboard/TextView.h"

#include "ui/accessibility/Accessibility.h"

#include "ui/theme/LegibleInk.h"

#include <QEvent>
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
    m_textWidth = -1;
    // A new reading of the same width leaves the layout alone; only this view is drawn again.
    if (sizeHint() != before) updateGeometry();
    update();
    Accessibility::announce(this);
}

void TextView::setColor(const QColor& color)
{
    if (color == m_color && !m_role) return;
    m_color = color;
    m_role.reset();
    m_ink.reset();
    update();
}

void TextView::setRole(QPalette::ColorRole role)
{
    if (m_role == role) return;
    m_role = role;
    m_ink.reset();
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

int TextView::textWidth() const
{
    if (m_textWidth < 0) m_textWidth = QFontMetrics(font()).horizontalAdvance(m_text);
    return m_textWidth;
}

QSize TextView::sizeHint() const
{
    return {textWidth() + 1, QFontMetrics(font()).height()};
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
    if (!m_ink)
        m_ink = m_role ? LegibleInk::ofRole(this, *m_role, font()) : LegibleInk::forText(this, m_color, LegibleInk::minimumFor(this));
    p.setPen(*m_ink);
    // A line that fits is drawn as it is; only one too long is shaped again to be cut.
    const QString shown = textWidth() <= width() ? m_text : QFontMetrics(font()).elidedText(m_text, m_elideMode, width());
    p.drawText(rect(), int(m_alignment), shown);
}

void TextView::changeEvent(QEvent* event)
{
    // The ink depends on the palette it is drawn on, the font (small text needs more contrast)
    // and the window it sits in; the width on the font.
    switch (event->type()) {
    case QEvent::FontChange: m_textWidth = -1; [[fallthrough]];
    case QEvent::PaletteChange:
    case QEvent::ParentChange: m_ink.reset(); break;
    default: break;
    }
    QWidget::changeEvent(event);
}
