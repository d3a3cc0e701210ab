#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QWidget>

#include <optional>
#include <utility>
#include <QList>

// One line of text in a font and a colour; a line longer than the space it gets is cut with an
// ellipsis rather than widening its column. Readings change every second: the text's width is
// measured once per text and font (and kept for the last few texts, so that readings taking
// turns, the busiest process's name, are not measured at every turn), and the ink its colour
// takes on the palette once per colour and palette, not at every paint.
class TextView : public QWidget {
    Q_OBJECT
public:
    TextView(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr);
    // Text in one of its palette's roles (PlaceholderText for secondary text: counts, captions,
    // hints), read each time it is drawn so it follows a change of palette.
    TextView(const QString& text, const QFont& font, QPalette::ColorRole role, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    // The colour asked for: the given one, or the role's in the palette now.
    QColor color() const { return m_role ? palette().color(*m_role) : m_color; }
    void setColor(const QColor& color);
    void setRole(QPalette::ColorRole role);
    void setAlignment(Qt::Alignment alignment);
    // Whether the widget may be narrower than its text (then the text is elided).
    void setElides(bool elides);
    // Where a cut line loses its characters (the end, unless set).
    void setElideMode(Qt::TextElideMode mode);
    // A figure that changes at every reading keeps the width of `widest` (a text as wide as the
    // widest it usually reads, in a monospaced font), so that a new reading lays nothing out again.
    void setFigureWidth(const QString& widest);
    // How many times a text was shaped to be measured (for tests).
    int measurements() const { return m_measurements; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* event) override;

private:
    int textWidth() const;

    QString m_text;
    QColor m_color;
    std::optional<QPalette::ColorRole> m_role;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
    bool m_elides = false;
    Qt::TextElideMode m_elideMode = Qt::ElideRight;
    int widthOf(const QString& text) const;
    int measure(const QString& text) const;
    // The width of `text` in a fixed-pitch font without shaping it, where that is exact.
    std::optional<int> fixedPitchWidth(const QString& text) const;

    mutable int m_textWidth = -1;  // of m_text in font(); -1 until measured
    // The last few texts measured in font(), the newest first.
    mutable QList<std::pair<QString, int>> m_widths;
    mutable int m_measurements = 0;
    mutable std::optional<qreal> m_pitch;  // the font's advance if fixed-pitch, else 0; unset until matched
    QString m_widestFigure;
    mutable int m_figureWidth = -1;  // of m_widestFigure in font(); -1 until measured
    // The cut line drawn last, for the text and width it was cut for.
    QString m_elidedFor;
    int m_elidedWidth = -1;
    QString m_elided;
    std::optional<QColor> m_ink;   // what m_color is drawn as on this palette, once worked out
};
