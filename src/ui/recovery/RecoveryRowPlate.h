#pragma once

#include "ui/theme/LegibleInk.h"
#include "ui/theme/PaletteTheme.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionViewItem>

// What both recovery lists draw first in a row: smooth edges and text, and under a selected or
// hovered row a rounded plate in the palette.
inline QColor recoveryRowPlateColor(const PaletteTheme& theme, bool selected)
{
    return selected ? withOpacity(theme.accent, 0.28) : withOpacity(theme.surfaceElevated, 0.8);
}

// A row's text in the palette's `color` and `font`: shaded until it reads on the list and on
// either plate (and on the grey of a badge).
inline QColor recoveryRowInk(const PaletteTheme& theme, const QColor& color, const QFont& font)
{
    return LegibleInk::onPalette(theme, color, font,
                                 {recoveryRowPlateColor(theme, true), recoveryRowPlateColor(theme, false),
                                  withOpacity(QColor(128, 128, 128), 0.15)});
}

inline void paintRecoveryRowPlate(QPainter& p, const QStyleOptionViewItem& option, const PaletteTheme& theme)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const bool selected = option.state & QStyle::State_Selected;
    if (!selected && !(option.state & QStyle::State_MouseOver)) return;
    QPainterPath plate;
    plate.addRoundedRect(QRectF(option.rect).adjusted(4, 2, -4, -2), 7, 7);
    p.fillPath(plate, recoveryRowPlateColor(theme, selected));
}
