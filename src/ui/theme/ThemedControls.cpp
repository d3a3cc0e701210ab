#include "ui/theme/ThemedControls.h"

#include "ui/theme/Contrast.h"
#include "ui/theme/ThemeManager.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>

namespace ThemedControls {

namespace {

QString css(const QColor& c)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

const char* const kFollowed = "veltranmoorThemedControl";

// Styles `control` with `sheet` of the palette in use, and again at each change of palette.
void keep(QWidget* control, ThemeManager& themes, QString (*sheet)(const PaletteTheme&))
{
    if (control->property(kFollowed).toBool()) return;
    control->setProperty(kFollowed, true);
    control->setStyleSheet(sheet(themes.current()));
    QPointer<QWidget> guard(control);
    QObject::connect(&themes, &ThemeManager::currentChanged, control, [guard, &themes, sheet] {
        if (guard) guard->setStyleSheet(sheet(themes.current()));
    });
}

}  // namespace

QColor scrollHandle(const PaletteTheme& theme) { return withOpacity(theme.textDim, 0.5); }

QString comboBoxSheet(const PaletteTheme& theme)
{
    const QColor selectedText = readableOn(theme.accent, theme.textBright, theme.background);
    return QStringLiteral(
               "QComboBox { background: %1; color: %2; border: 1px solid %3; border-radius: 6px; "
               "padding: 3px 8px; }"
               "QComboBox:disabled { color: %4; }"
               "QComboBox QAbstractItemView { background: %1; color: %2; border: 1px solid %3; outline: 0; "
               "selection-background-color: %5; selection-color: %6; }")
        .arg(css(theme.surfaceElevated), css(theme.text), css(theme.border), css(withOpacity(theme.textDim, 0.6)),
             css(theme.accent), css(selectedText));
}

QString scrollBarSheet(const PaletteTheme& theme)
{
    // As thick as the style's own bars: views that leave room for one (a list's column titles)
    // stay lined up.
    const int extent = QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    return QStringLiteral(
               "QScrollBar:vertical { background: transparent; width: %3px; margin: 0; }"
               "QScrollBar:horizontal { background: transparent; height: %3px; margin: 0; }"
               "QScrollBar::handle { background: %1; border-radius: 4px; margin: 2px; }"
               "QScrollBar::handle:vertical { min-height: 24px; }"
               "QScrollBar::handle:horizontal { min-width: 24px; }"
               "QScrollBar::handle:hover, QScrollBar::handle:pressed { background: %2; }"
               "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; background: none; }"
               "QScrollBar::add-page, QScrollBar::sub-page { background: none; }")
        .arg(css(scrollHandle(theme)), css(withOpacity(theme.textDim, 0.8)), QString::number(extent));
}

void follow(QWidget* root, ThemeManager& themes)
{
    if (!root) return;
    QList<QComboBox*> combos = root->findChildren<QComboBox*>();
    if (auto* self = qobject_cast<QComboBox*>(root)) combos.prepend(self);
    for (QComboBox* combo : combos) keep(combo, themes, &comboBoxSheet);

    QList<QAbstractScrollArea*> areas = root->findChildren<QAbstractScrollArea*>();
    if (auto* self = qobject_cast<QAbstractScrollArea*>(root)) areas.prepend(self);
    for (QAbstractScrollArea* area : areas) {
        // A view styled by its owner (the chat's) stays so.
        if (!area->styleSheet().isEmpty()) continue;
        keep(area->verticalScrollBar(), themes, &scrollBarSheet);
        keep(area->horizontalScrollBar(), themes, &scrollBarSheet);
    }
}

}  // namespace ThemedControls
