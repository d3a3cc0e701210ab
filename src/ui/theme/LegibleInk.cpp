#include "ui/theme/LegibleInk.h"

#include "ui/theme/Contrast.h"
#include "ui/theme/PaletteTheme.h"

#include <QEvent>
#include <QFontInfo>
#include <QGuiApplication>
#include <QHash>
#include <QList>
#include <QObject>
#include <QScreen>
#include <QWidget>

#include <optional>
#include <utility>

namespace LegibleInk {

namespace {

constexpr const char* keeperName = "legibleInkKeeper";

// What text may stand on: the background and the surfaces of cards and fields (a list that
// leaves its base clear shows the background through it).
QList<QColor> surfacesOf(const QPalette& pal)
{
    QList<QColor> surfaces;
    for (auto role : {QPalette::Window, QPalette::Base, QPalette::AlternateBase})
        if (pal.color(role).alpha() == 255) surfaces << pal.color(role);
    // A tinted background (a badge's wash of its colour) lies over the surfaces.
    const QColor window = pal.color(QPalette::Window);
    if (window.alpha() != 255)
        for (const QColor& s : QList<QColor>(surfaces)) surfaces << over(window, s);
    return surfaces;
}

}  // namespace

double minimumFor(const QWidget* widget);

namespace {

class Keeper : public QObject {
public:
    explicit Keeper(QWidget* widget) : QObject(widget), m_widget(widget)
    {
        setObjectName(QLatin1String(keeperName));
        widget->installEventFilter(this);
    }

    void follow(std::optional<QColor> intent, QPalette::ColorRole role)
    {
        m_intent = intent;
        m_role = role;
        apply();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_widget && event->type() == QEvent::PaletteChange) apply();
        return false;
    }

private:
    void apply()
    {
        const QPalette current = m_widget->palette();
        // A role is read from the palette the widget would have without its own text colour.
        const QColor wanted = m_intent ? *m_intent : current.color(m_role);
        const QColor ink = inkOn(over(wanted, current.color(QPalette::Window)), surfacesOf(current), minimumFor(m_widget));
        for (auto group : {QPalette::Active, QPalette::Inactive})
            if (current.color(group, QPalette::WindowText) != ink || !m_widget->testAttribute(Qt::WA_SetPalette)) {
                QPalette pal = current;
                pal.setColor(QPalette::Active, QPalette::WindowText, ink);
                pal.setColor(QPalette::Inactive, QPalette::WindowText, ink);
                m_widget->setPalette(pal);
                return;
            }
    }

    QWidget* m_widget;
    std::optional<QColor> m_intent;
    QPalette::ColorRole m_role = QPalette::WindowText;
};

Keeper* keeperOf(QWidget* widget)
{
    // The keeper has no meta-object of its own: it is found by its name and only ever made here.
    QObject* found = widget->findChild<QObject*>(QLatin1String(keeperName), Qt::FindDirectChildrenOnly);
    return found ? static_cast<Keeper*>(found) : new Keeper(widget);
}

}  // namespace

void keep(QWidget* widget, const QColor& intent) { keeperOf(widget)->follow(intent, QPalette::WindowText); }

void keepRole(QWidget* widget, QPalette::ColorRole role)
{
    Q_ASSERT(role != QPalette::WindowText);
    keeperOf(widget)->follow(std::nullopt, role);
}

bool kept(const QWidget* widget)
{
    return widget->findChild<QObject*>(QLatin1String(keeperName), Qt::FindDirectChildrenOnly) != nullptr;
}

namespace {
constexpr const char* hostProperty = "legibleInkHost";
}

void markHost(QWidget* window) { window->setProperty(hostProperty, true); }

double minimumFor(const QWidget* widget) { return minimumFor(widget->font()); }

// The answer depends on the font and the screen's resolution only, so it is kept for each pair.
int pixelSizeOf(const QFont& font)
{
    struct Known {
        QFont font;
        qreal dpi;
        int pixels;
    };
    thread_local QList<Known> known;
    const QScreen* screen = QGuiApplication::primaryScreen();
    const qreal dpi = screen ? screen->logicalDotsPerInchY() : 0;
    for (const Known& k : std::as_const(known))
        if (k.dpi == dpi && k.font == font && k.font.resolveMask() == font.resolveMask()) return k.pixels;
    const int pixels = QFontInfo(font).pixelSize();
    if (known.size() >= 32) known.removeFirst();
    known.append({font, dpi, pixels});
    return pixels;
}

double minimumFor(const QFont& font)
{
    // Above the 3:1 large text and 4.5:1 body text need: antialiasing never lets the thin
    // strokes of small text reach the full colour, so the smaller the text, the more margin.
    const int pixels = pixelSizeOf(font);
    return pixels >= 18 ? 3.5 : pixels >= 13 ? 5.0 : 7.0;
}

double disabledMinimumFor(const QFont& font)
{
    const int pixels = pixelSizeOf(font);
    return pixels >= 13 ? 3.5 : 4.5;
}

void shadeQuietRoles(QPalette& pal, const QFont& font)
{
    const QList<QColor> surfaces = surfacesOf(pal);
    const QColor ground = pal.color(QPalette::Window);
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        const QColor wanted = over(pal.color(group, QPalette::PlaceholderText), ground);
        pal.setColor(group, QPalette::PlaceholderText, inkOn(wanted, surfaces, minimumFor(font)));
    }
    // A greyed control stands on its own face as well as on the window's surfaces.
    QList<QColor> faces = surfaces;
    faces << over(pal.color(QPalette::Disabled, QPalette::Button), ground);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::PlaceholderText}) {
        const QColor wanted = over(pal.color(QPalette::Disabled, role), ground);
        pal.setColor(QPalette::Disabled, role, inkOn(wanted, faces, disabledMinimumFor(font)));
    }
}

QColor onPalette(const PaletteTheme& t, const QColor& color, const QFont& font, const QList<QColor>& under)
{
    // Views repaint often with a handful of inks: each is worked out once per palette.
    thread_local QHash<QByteArray, QColor> known;
    const double minimum = minimumFor(font);
    QByteArray key = inkKey(t.id, color.rgba(), minimum);
    for (const QColor& c : under) key += inkKey(QString(), c.rgba());
    if (auto it = known.constFind(key); it != known.constEnd()) return *it;
    QList<QColor> surfaces{t.background, over(t.surface, t.background), over(t.surfaceElevated, t.background)};
    for (const QColor& c : under) surfaces << over(c, t.background);
    const QColor ink = inkOn(over(color, t.background), surfaces, minimum);
    known.insert(key, ink);
    return ink;
}

QColor onPlate(const PaletteTheme& t, const QColor& plate, const QFont& font)
{
    const QColor ground = over(plate, t.background);
    return inkOn(readableOn(ground, t.background, t.textBright), {ground}, minimumFor(font));
}

QColor ofRole(const QWidget* widget, QPalette::ColorRole role, const QFont& font)
{
    return forText(widget, widget->palette().color(role), minimumFor(font));
}

QColor forText(const QWidget* widget, const QColor& color, double minimum)
{
    bool hosted = false;
    for (const QWidget* w = widget; w && !hosted; w = w->parentWidget()) hosted = w->property(hostProperty).toBool();
    if (!hosted) return color;
    const QPalette pal = widget->palette();
    const QColor ground = pal.color(QPalette::Window);
    return inkOn(over(color, ground), surfacesOf(pal), minimum);
}

}  // namespace LegibleInk
