#include "ui/theme/ThemeManager.h"

#include "core/UserDefaults.h"

ThemeManager::ThemeManager(UserDefaults& defaults, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_current(PaletteTheme::ember())
{
    if (const PaletteTheme* saved = PaletteTheme::find(themeID())) m_current = *saved;
    // A palette chosen in the settings file while running shows as if chosen in the window. An
    // id the catalogue does not know keeps the palette in use and is not rewritten.
    connect(&m_defaults, &UserDefaults::changed, this, [this](const QString& key) {
        if (m_storing || key != themeKey) return;
        const PaletteTheme* chosen = PaletteTheme::find(themeID());
        if (chosen && chosen->id != m_current.id) setCurrent(*chosen);
    });
}

QString ThemeManager::themeID() const
{
    return m_defaults.getString(themeKey).value_or(QString());
}

void ThemeManager::setThemeID(const QString& id)
{
    m_storing = true;
    m_defaults.setString(themeKey, id);
    m_storing = false;
}

void ThemeManager::setCurrent(const PaletteTheme& palette)
{
    m_current = palette;
    Q_EMIT currentChanged();
}

void ThemeManager::applySavedTheme()
{
    const QString id = themeID();
    if (const PaletteTheme* saved = PaletteTheme::find(id)) {
        setCurrent(*saved);
        return;
    }
    const PaletteTheme& fallback = PaletteTheme::hud();
    if (!id.isEmpty()) setThemeID(fallback.id);
    setCurrent(fallback);
}

bool ThemeManager::choose(const QString& id)
{
    const PaletteTheme* palette = PaletteTheme::find(id);
    if (!palette) return false;
    setThemeID(palette->id);
    applySavedTheme();
    return true;
}

QColor statusColor(const HealthScore& score, const PaletteTheme& palette)
{
    switch (score.statusBand()) {
    case HealthScore::StatusBand::accent: return palette.accent;
    case HealthScore::StatusBand::warning: return palette.warning;
    case HealthScore::StatusBand::danger: return palette.danger;
    }
    return palette.danger;
}
