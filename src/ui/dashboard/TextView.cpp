#include "ui/dashboard/TextView.h"

#include "ui/accessibility/Accessibility.h"

#include "ui/theme/LegibleInk.h"

#include <QEvent>
#include <QFontInfo>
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
    // A line that may be cut is given the width its column has whatever its text: only its
    // height counts, and that is the font's.
    if (m_elides ? sizeHint().height() != before.height() : sizeHint() != before) updateGeometry();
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
    m_elidedWidth = -1;
    update();
}

void TextView::setFigureWidth(const QString& widest)
{
    const QSize before = sizeHint();
    m_widestFigure = widest;
    m_figureWidth = -1;
    if (sizeHint() != before) updateGeometry();
}

int TextView::widthOf(const QString& text) const
{
    for (qsizetype i = 0; i < m_widths.size(); ++i) {
        if (m_widths[i].first != text) continue;
        if (i > 0) m_widths.move(i, 0);
        return m_widths.first().second;
    }
    const std::optional<int> counted = fixedPitchWidth(text);
    const int width = counted ? *counted : measure(text);
    constexpr qsizetype kept = 6;
    m_widths.prepend({text, width});
    if (m_widths.size() > kept) m_widths.removeLast();
    return width;
}

int TextView::measure(const QString& text) const
{
    ++m_measurements;
    return QFontMetrics(font()).horizontalAdvance(text);
}

std::optional<int> TextView::fixedPitchWidth(const QString& text) const
{
    // In a fixed-pitch font every printable ASCII character takes one advance (a monospaced
    // font's ligatures keep their characters' cells, and it has no kerning): a figure that
    // changes at every sample is measured by its length rather than shaped again. Not where the
    // font spaces its letters or words apart (a tracked title) or changes their case.
    if (!m_pitch) {
        const QFont f = font();
        const bool plain = f.wordSpacing() == 0 && f.capitalization() == QFont::MixedCase &&
                           (f.letterSpacing() == 0 || (f.letterSpacingType() == QFont::PercentageSpacing && f.letterSpacing() == 100));
        m_pitch = plain && QFontInfo(f).fixedPitch() ? QFontMetricsF(f).horizontalAdvance(QLatin1Char('0')) : 0.0;
    }
    if (*m_pitch <= 0) return std::nullopt;
    for (QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e) return std::nullopt;
    return int(std::lround(text.size() * *m_pitch));
}

int TextView::textWidth() const
{
    if (m_textWidth < 0) m_textWidth = widthOf(m_text);
    return m_textWidth;
}

QSize TextView::sizeHint() const
{
    // Measured apart from the texts shown, so that the readings going by do not push it out.
    if (m_figureWidth < 0) m_figureWidth = m_widestFigure.isEmpty() ? 0 : QFontMetrics(font()).horizontalAdvance(m_widestFigure);
    return {std::max(textWidth(), m_figureWidth) + 1, QFontMetrics(font()).height()};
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
    if (textWidth() <= width()) {
        p.drawText(rect(), int(m_alignment), m_text);
        return;
    }
    if (m_elidedFor != m_text || m_elidedWidth != width()) {
        m_elided = QFontMetrics(font()).elidedText(m_text, m_elideMode, width());
        m_elidedFor = m_text;
        m_elidedWidth = width();
    }
    p.drawText(rect(), int(m_alignment), m_elided);
}

void TextView::changeEvent(QEvent* event)
{
    // The ink depends on the palette it is drawn on, the font (small text needs more contrast)
    // and the window it sits in; the width on the font.
    switch (event->type()) {
    case QEvent::FontChange:
        m_textWidth = -1;
        m_widths.clear();
        m_elidedWidth = -1;
        m_figureWidth = -1;
        m_pitch.reset();
        [[fallthrough]];
    case QEvent::PaletteChange:
    case QEvent::ParentChange: m_ink.reset(); break;
    default: break;
    }
    QWidget::changeEvent(event);
}
