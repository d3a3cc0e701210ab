#pragma once

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QPalette>
#include <QString>

class QFont;
class QWidget;
struct PaletteTheme;

// Text in a status colour (a green "Granted", an orange warning, a grey caption) that reads on
// whatever palette the widget is shown in: its text colour is the wanted colour moved just far
// enough in lightness to stand out on the palette's surfaces (Window, Base, AlternateBase), and
// is worked out again whenever the widget's palette changes.
namespace LegibleInk {

// The widget's WindowText follows `intent`. Calling it again changes the intent.
void keep(QWidget* widget, const QColor& intent);
// The widget's WindowText follows one of its palette's own roles (PlaceholderText for the dim
// caption colour), made legible the same way.
void keepRole(QWidget* widget, QPalette::ColorRole role);
// Whether the widget's text colour is kept by one of the above.
bool kept(const QWidget* widget);

// Views that draw their own text (a figure, a card title) in a colour they were given ask here
// for the colour to draw with: inside a window marked with markHost() that colour, over the
// widget's palette background, shaded until it reads on the palette's surfaces (`minimum`:
// 4.5 for text, 3 for large text); elsewhere (the HUD over its own panel) the colour as given.
QColor forText(const QWidget* widget, const QColor& color, double minimum);
// The colour to paint text of `widget` in one of its palette's roles (PlaceholderText for
// secondary text: captions, axis labels), shaded as forText does for `font`.
QColor ofRole(const QWidget* widget, QPalette::ColorRole role, const QFont& font);
// The key an ink is kept under: the palette's name, then the raw bits of each of `values`
// (formatting the numbers as text for a key cost more than the lookup it served).
template <typename... Values>
QByteArray inkKey(const QString& palette, const Values&... values)
{
    QByteArray key = palette.toUtf8();
    key.append('\0');
    (key.append(reinterpret_cast<const char*>(&values), sizeof values), ...);
    return key;
}
// The pixel size `font` is drawn at on this screen, kept for each font: views ask at every
// paint with the same few fonts, and QFontInfo matches the font anew each time.
int pixelSizeOf(const QFont& font);
// The contrast to shade `widget`'s text to: what large text (18 px and up) or body text needs,
// with a margin that grows as the font gets smaller.
double minimumFor(const QWidget* widget);
double minimumFor(const QFont& font);
// The contrast to shade a disabled control's text to: greyed, yet read (3:1), with the same
// margin for thin strokes as minimumFor.
double disabledMinimumFor(const QFont& font);
// A window's palette whose surfaces (Window, Base, AlternateBase, Button) are set: its
// PlaceholderText (the only label an empty field has, and the dim caption colour views shade
// further) shaded to read as body text in `font`, and the Disabled group's texts (a greyed
// stepper, a field that cannot be edited now) to read as a disabled control's.
void shadeQuietRoles(QPalette& pal, const QFont& font);
// Text a view paints itself in `color` (a status colour, a role such as textDim) with `font`,
// straight on the palette `t` (its background, cards and raised cards) or on any of `under`
// the view lays beneath it: shaded until it reads on each.
QColor onPalette(const PaletteTheme& t, const QColor& color, const QFont& font, const QList<QColor>& under = {});
// A label on a filled plate (a button in the accent): the palette's darkest or brightest text,
// whichever reads on `plate`, shaded until it does.
QColor onPlate(const PaletteTheme& t, const QColor& plate, const QFont& font);
// Marks a window whose palette is a palette theme's: views inside it shade their text.
void markHost(QWidget* window);

}  // namespace LegibleInk
