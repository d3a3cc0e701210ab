#include "ui/WindowFit.h"

#include "ui/WaylandFit.h"

#include <QAbstractNativeEventFilter>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QVariant>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

namespace {

bool isDecorated(const QWidget& window)
{
    const Qt::WindowFlags flags = window.windowFlags();
    return !flags.testFlag(Qt::FramelessWindowHint) && window.windowType() != Qt::Popup &&
           window.windowType() != Qt::ToolTip && window.windowType() != Qt::SplashScreen;
}

bool windowManagerPlaces()
{
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland"));
}

QSize cut(QSize size, QSize limit) { return size.boundedTo(limit).expandedTo(QSize(1, 1)); }

// Kept on each decorated window fit() has seen: the frame its window manager reported, and the
// room it was given (the area, or the part a shared panel left free).
constexpr char reportedFrameKey[] = "windowFitReportedFrame";
constexpr char roomKey[] = "windowFitRoom";

QPointer<QWidget>& sharedPanel()
{
    static QPointer<QWidget> panel;
    return panel;
}

// The frame extents the window manager last reported for any of our windows: a better first
// guess for the next window than assumedFrame.
std::optional<QMargins>& lastReportedFrame()
{
    static std::optional<QMargins> frame;
    return frame;
}

// Shrinks a decorated window (never moves it) so that with `margins` it fits `room`.
void cutToRoom(QWidget& window, const QRect& room, const QMargins& margins)
{
    const QSize limit = WindowFit::contentLimit(room, margins);
    if (window.minimumWidth() > limit.width() || window.minimumHeight() > limit.height())
        window.setMinimumSize(window.minimumSize().boundedTo(limit));
    const QSize size = window.size().boundedTo(limit);
    if (size != window.size()) window.resize(size);
}

// The frame of a decorated window comes from its window manager, which tells it in the window's
// _NET_FRAME_EXTENTS property (left, right, top, bottom) once it has framed the window, and again
// when the frame changes (another theme, a maximised window). Qt has no signal for it, and its own
// frame margins are only measured after the window is mapped; so the property's changes are
// watched here, on the application's X connection, and each fitted window is fitted again to the
// frame it really has. The window is only shrunk: its place stays the window manager's.
class FrameExtentsWatch final : public QAbstractNativeEventFilter {
public:
    static FrameExtentsWatch* instance()
    {
        static FrameExtentsWatch* watch = create();
        return watch;
    }

    void watch(QWidget& window)
    {
        m_windows.removeAll(nullptr);
        if (!m_windows.contains(&window)) m_windows << QPointer<QWidget>(&window);
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
        const auto* change = static_cast<const xcb_property_notify_event_t*>(message);
        if (change->atom != m_frameExtents || change->state != XCB_PROPERTY_NEW_VALUE) return false;
        for (const QPointer<QWidget>& window : std::as_const(m_windows)) {
            if (!window || !window->internalWinId() || xcb_window_t(window->internalWinId()) != change->window) continue;
            if (const std::optional<QMargins> frame = read(change->window, window->devicePixelRatioF())) {
                window->setProperty(reportedFrameKey, QVariant::fromValue(*frame));
                lastReportedFrame() = *frame;
                const QVariant room = window->property(roomKey);
                cutToRoom(*window, room.isValid() ? room.toRect() : WindowFit::availableArea(*window), *frame);
            }
        }
        return false;
    }

private:
    FrameExtentsWatch(xcb_connection_t* connection, xcb_atom_t atom) : m_connection(connection), m_frameExtents(atom) {}

    static FrameExtentsWatch* create()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
        auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
        if (!connection) return nullptr;
        static constexpr char name[] = "_NET_FRAME_EXTENTS";
        const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr),
            &std::free);
        if (!reply || !reply->atom) return nullptr;
        // Lives as long as the application's connection: the filter is never taken off.
        auto* watch = new FrameExtentsWatch(connection, reply->atom);
        qApp->installNativeEventFilter(watch);
        return watch;
    }

    std::optional<QMargins> read(xcb_window_t window, qreal ratio) const
    {
        const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
            xcb_get_property_reply(
                m_connection, xcb_get_property(m_connection, 0, window, m_frameExtents, XCB_ATOM_CARDINAL, 0, 4), nullptr),
            &std::free);
        if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 16) return std::nullopt;
        const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
        // A window manager's frame is a few dozen pixels; anything else is not a frame.
        constexpr uint32_t most = 512;
        if (v[0] > most || v[1] > most || v[2] > most || v[3] > most) return std::nullopt;
        // The property is in device pixels; the window in scaled units.
        const auto units = [ratio](uint32_t px) { return int(std::ceil(px / (ratio > 0 ? ratio : 1.0))); };
        return QMargins(units(v[0]), units(v[2]), units(v[1]), units(v[3]));
    }

    xcb_connection_t* m_connection;
    xcb_atom_t m_frameExtents;
    QList<QPointer<QWidget>> m_windows;
};

}  // namespace

QMargins WindowFit::frameOf(const QWidget& window)
{
    if (!isDecorated(window)) return {};
    const QVariant reported = window.property(reportedFrameKey);
    if (reported.isValid()) return reported.value<QMargins>();
    if (window.isVisible()) {
        const QRect frame = window.frameGeometry(), inner = window.geometry();
        const QMargins real(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                            frame.bottom() - inner.bottom());
        if (!real.isNull()) return real;
    }
    return lastReportedFrame().value_or(assumedFrame);
}

QRect WindowFit::availableArea(const QWidget& window)
{
    // The screen under the window's middle, else the one it was given, else the primary one.
    QScreen* screen = QGuiApplication::screenAt(window.frameGeometry().center());
    if (!screen) screen = window.screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

QSize WindowFit::contentLimit(const QRect& area, const QMargins& margins)
{
    return QSize(area.width() - margins.left() - margins.right(), area.height() - margins.top() - margins.bottom())
        .expandedTo(QSize(1, 1));
}

void WindowFit::fit(QWidget& window, QSize wanted, QSize minimum)
{
    if (WaylandFit::applies()) return WaylandFit::fit(window, wanted, minimum);
    const QRect area = availableArea(window);
    const QMargins margins = frameOf(window);
    const QSize outerWanted = wanted.expandedTo(minimum).grownBy(margins).boundedTo(area.size());
    QRect room = area;
    QWidget* panel = sharedPanel();
    if (panel && panel != &window && panel->isVisible()) {
        const QRect beside = roomBeside(area, panel->frameGeometry(), outerWanted);
        // A sliver beside the panel is worse than the panel over part of the window.
        if (beside.width() * 2 >= outerWanted.width() && beside.height() * 2 >= outerWanted.height()) room = beside;
    }
    const QSize limit = contentLimit(room, margins);
    window.setMinimumSize(cut(minimum, limit));
    const QSize size = cut(wanted.expandedTo(window.minimumSize()), limit);
    window.resize(size);
    window.setProperty(roomKey, room);
    // A window manager places decorated windows (a place chosen here with a guessed frame put
    // title bars under panels); without one (the offscreen platform) the window is centred. A
    // window that shares the screen is opened where the panel leaves room: the window manager
    // keeps a window that asks for a place inside the work area.
    if (room != area || !windowManagerPlaces()) {
        // The window's position is its frame's.
        const QSize outer = size.grownBy(margins);
        window.move(room.left() + (room.width() - outer.width()) / 2, room.top() + (room.height() - outer.height()) / 2);
    }
    if (FrameExtentsWatch* watch = FrameExtentsWatch::instance()) watch->watch(window);
}

void WindowFit::keepInside(QWidget& window, int scrollBarWidth)
{
    if (WaylandFit::applies()) return WaylandFit::keepInside(window, scrollBarWidth);
    const QRect area = availableArea(window);
    const QMargins margins = frameOf(window);
    const QSize limit = contentLimit(area, margins);
    if (window.minimumWidth() > limit.width() || window.minimumHeight() > limit.height())
        window.setMinimumSize(window.minimumSize().boundedTo(limit));
    QSize size = window.size();
    if (size.height() > limit.height()) size.rwidth() += scrollBarWidth;
    size = size.boundedTo(limit);
    if (size != window.size()) window.resize(size);
    // Where the frame would lie, pushed back inside the area.
    QRect frame(window.geometry().topLeft() - QPoint(margins.left(), margins.top()), size.grownBy(margins));
    frame.moveLeft(std::clamp(frame.left(), area.left(), std::max(area.left(), area.right() + 1 - frame.width())));
    frame.moveTop(std::clamp(frame.top(), area.top(), std::max(area.top(), area.bottom() + 1 - frame.height())));
    if (frame.topLeft() != window.pos()) window.move(frame.topLeft());
}

QRect WindowFit::popupPlacement(const QRect& anchor, const QRect& area, QSize wanted, int scrollBarWidth)
{
    // Below the anchor, or above it when there is more room there; as tall as the room allows,
    // scrolling the rest. The room is counted inside the area only: an anchor on a panel (the
    // pointer on a StatusNotifierItem tray) has the panel between it and the area, and the
    // popup starts at the area's edge instead of over the panel.
    constexpr int gap = 2;
    const int belowTop = std::max(anchor.bottom() + gap + 1, area.top());
    const int aboveBottom = std::min(anchor.top() - gap, area.bottom() + 1);  // one past the last row
    const int below = area.bottom() + 1 - belowTop;
    const int above = aboveBottom - area.top();
    const bool downwards = wanted.height() <= below || below >= above;
    const int room = std::max(1, downwards ? below : above);
    QSize size = wanted;
    if (size.height() > room) {
        size.setHeight(room);
        size.setWidth(size.width() + scrollBarWidth);
    }
    size.setWidth(std::min(size.width(), area.width()));
    int y = downwards ? belowTop : aboveBottom - size.height();
    y = std::clamp(y, area.top(), std::max(area.top(), area.bottom() + 1 - size.height()));
    int x = anchor.center().x() - size.width() / 2;
    x = std::clamp(x, area.left(), std::max(area.left(), area.right() + 1 - size.width()));
    return QRect(QPoint(x, y), size);
}

void WindowFit::placePopup(QWidget& popup, const QRect& anchor, QSize wanted, int scrollBarWidth)
{
    QScreen* screen = QGuiApplication::screenAt(anchor.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), QSize(1024, 768));
    const QRect placed = popupPlacement(anchor, area, wanted, scrollBarWidth);
    popup.resize(placed.size());
    popup.move(placed.topLeft());
}

void WindowFit::shareScreenWith(QWidget* panel) { sharedPanel() = panel; }

QRect WindowFit::roomBeside(const QRect& area, const QRect& taken, QSize wanted)
{
    const QRect t = taken & area;
    if (t.isEmpty()) return area;
    const QRect candidates[] = {
        QRect(QPoint(area.left(), area.top()), QPoint(t.left() - 1, area.bottom())),   // left of it
        QRect(QPoint(t.right() + 1, area.top()), QPoint(area.right(), area.bottom())),  // right of it
        QRect(QPoint(area.left(), area.top()), QPoint(area.right(), t.top() - 1)),      // above it
        QRect(QPoint(area.left(), t.bottom() + 1), QPoint(area.right(), area.bottom())), // below it
    };
    // The one showing most of the window: whole when any holds it whole.
    QRect best;
    qint64 bestShown = -1;
    for (const QRect& c : candidates) {
        if (c.isEmpty()) continue;
        const QSize shown = wanted.boundedTo(c.size());
        const qint64 value = qint64(shown.width()) * shown.height();
        if (value > bestShown) {
            bestShown = value;
            best = c;
        }
    }
    return best.isValid() ? best : area;
}
