#pragma once

#include "ui/theme/PaletteTheme.h"

#include <QString>

class QWidget;
class ThemeManager;

// The stock controls a themed window holds (combo boxes, scroll bars), drawn from the palette
// in use. The platform's style paints them in its own greys, whatever palette their window
// sets; a style sheet built from the palette, set on each such control alone (never on a
// whole window, so no other widget changes style), replaces that and follows the palette.
namespace ThemedControls {

QString comboBoxSheet(const PaletteTheme& theme);
QString scrollBarSheet(const PaletteTheme& theme);
// The scroll bars' handle, as the sheet paints it.
QColor scrollHandle(const PaletteTheme& theme);

// Every combo box and every scroll area's scroll bars in `root` (root included), now and at
// each change of palette. A scroll area that carries a style sheet of its own keeps it. Safe to
// call again on the same tree: each control is followed once.
void follow(QWidget* root, ThemeManager& themes);

}  // namespace ThemedControls
