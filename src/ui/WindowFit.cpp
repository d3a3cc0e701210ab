#include "ui/WindowFit.h"

#include "ui/WaylandFit.h"

#include <QAbstractNativeEventFilter>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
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
#include <utility>
#include <vector>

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
constexpr char workAreaPlacesKey[] = "windowFitWorkAreaPlaces";
constexpr char workAreaMovingKey[] = "windowFitWorkAreaMoving";
constexpr char scrollBarKey[] = "windowFitScrollBar";
constexpr char shownAtKey[] = "windowFitShownAt";

QPointer<QWidget>& sharedPanel()
{
    static QPointer<QWidget> panel;
    return panel;
}

// The frame extents the window manager last reported for any of our windows: the frame the next
// window will have until its own is reported (the same manager frames them alike).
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

// Where the frame of a window of content `size` and frame `margins` goes in the middle of `room`.
QPoint middleOf(const QRect& room, QSize size, const QMargins& margins)
{
    const QSize outer = size.grownBy(margins);
    return {room.left() + (room.width() - outer.width()) / 2, room.top() + (room.height() - outer.height()) / 2};
}

// `frame` pushed inside `room` (its top-left corner first, when it is larger).
QPoint insideOf(const QRect& room, const QRect& frame)
{
    return {std::clamp(frame.left(), room.left(), std::max(room.left(), room.right() + 1 - frame.width())),
            std::clamp(frame.top(), room.top(), std::max(room.top(), room.bottom() + 1 - frame.height()))};
}

// A frameless window fitted again by this file, not by its user: the places it is moved to on
// the way are remembered as ours (see WindowFit::movedForWorkArea).
void refitFrameless(QWidget& window)
{
    if (!window.isVisible()) return;
    const QPoint from = window.pos();
    window.setProperty(workAreaMovingKey, true);
    WindowFit::keepInside(window, window.property(scrollBarKey).toInt());
    window.setProperty(workAreaMovingKey, QVariant());
    if (window.pos() != from) window.setProperty(workAreaPlacesKey, QVariantList{window.pos()});
}

// The frame of a decorated window comes from its window manager, which tells it in the window's
// _NET_FRAME_EXTENTS property (left, right, top, bottom), and again when the frame changes
// (another theme, a maximised window). Qt has no signal for it, and its own frame margins are
// only measured after the window is mapped; so the property's changes are watched here, on the
// application's X connection.
//
// No place is chosen with a frame nobody reported. A window that is about to open asks its
// window manager for its frame before it is mapped (_NET_REQUEST_FRAME_EXTENTS), and is shown
// once the answer came (or a short while passed without one): it is then sized for that frame
// and, when it must share the screen, placed by its client's corner (Qt gives a window placed
// after it exists StaticGravity, which every manager honours the same way; NorthWestGravity,
// the frame's corner, some take as the client's). A manager that does not answer such requests
// gets the window placed with the frame last reported for another of ours, or none. Some
// managers place a window partly under a panel themselves, or lose a resize asked for while
// they map the window: so once a window is mapped and its frame reported, a frame or title bar
// not wholly inside the room it may use is moved back inside. A window its manager placed
// well stays where it is.
class FrameExtentsWatch final : public QObject, public QAbstractNativeEventFilter {
public:
    static FrameExtentsWatch* instance()
    {
        static FrameExtentsWatch* watch = create();
        return watch;
    }

    void watch(QWidget& window)
    {
        pruneGone();
        if (!find(&window)) m_windows.push_back(Watched{QPointer<QWidget>(&window)});
    }

    // A frameless window that places itself (keepInside): a manager that does not honour its
    // request for no frame (fvwm as installed) frames it all the same, and reports that frame
    // like any other; the window is then fitted again with it.
    void watchFrameless(QWidget& window)
    {
        pruneGone();
        if (find(&window)) return;
        Watched w{QPointer<QWidget>(&window)};
        w.frameless = true;
        m_windows.push_back(std::move(w));
    }

    // Asks the window manager for the frame of `window`, not mapped yet; its show waits for the
    // answer (see whenFrameKnown). Nothing is asked of a manager that does not answer.
    void requestFrame(QWidget& window)
    {
        Watched* w = find(&window);
        if (!w || !m_answersRequests || window.property(reportedFrameKey).isValid() || window.isVisible()) return;
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = xcb_window_t(window.winId());
        message.type = m_requestFrameExtents;
        xcb_send_event(m_connection, 0, m_root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&message));
        xcb_flush(m_connection);
        w->framePending = true;
        // A manager that never answers holds no window back for long.
        QPointer<QWidget> target(&window);
        QTimer::singleShot(WindowFit::frameAnswerWait, this, [this, target] {
            if (Watched* waiting = target ? find(target) : nullptr) frameArrived(*waiting);
        });
    }

    void whenFrameKnown(QWidget& window, std::function<void()> then)
    {
        Watched* w = find(&window);
        if (w && w->framePending) w->waiting.push_back(std::move(then));
        else then();
    }

    bool framePending(const QWidget& window)
    {
        const Watched* w = find(&window);
        return w && w->framePending;
    }

    // The work area changed: a shown window is checked again and moved back inside (and cut to
    // fit) where it no longer fits, unless its user has moved it since its place was settled.
    // A manager may move a window itself for a panel that comes (xfwm4 does, and publishes the
    // new work area only after): a move seen shortly before the change, with no pointer button
    // held, is taken as the manager's, and the window is fitted all the same.
    void workAreaChanged(QWidget& window)
    {
        m_lastAreaChange = m_clock.elapsed();
        Watched* w = find(&window);
        if (!w || !m_managed || !window.isVisible() || !window.property(reportedFrameKey).isValid()) return;
        if (!w->settling) {
            const std::optional<QPoint> corner = clientCorner(window);
            if (!corner) return;
            const bool managersMove = w->unheldMoveAt && m_clock.elapsed() - *w->unheldMoveAt <= managerMoveSpan;
            if (w->restingAt && *corner != *w->restingAt && !managersMove) return;
            w->settling = true;
            w->corrections = 0;
        }
        scheduleCheck(*w);
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        switch (event->response_type & 0x7f) {
        case XCB_PROPERTY_NOTIFY: {
            const auto* change = static_cast<const xcb_property_notify_event_t*>(message);
            // A window manager that starts (or is replaced) after the application: what it
            // supports is read again, and the shown windows are checked once it has framed them.
            if (change->window == m_root && (change->atom == m_supportingCheck || change->atom == m_supported)) {
                managerChanged();
                return false;
            }
            if (change->atom != m_frameExtents || change->state != XCB_PROPERTY_NEW_VALUE) return false;
            Watched* w = find(change->window);
            if (!w) return false;
            if (const std::optional<QMargins> frame = read(change->window, w->window->devicePixelRatioF())) {
                const QVariant before = w->window->property(reportedFrameKey);
                w->window->setProperty(reportedFrameKey, QVariant::fromValue(*frame));
                if (w->frameless) {
                    // Fitted once Qt has taken the same report (it reads it after this filter):
                    // its idea of where the frame lies then matches this one.
                    if (before.isValid() ? before.value<QMargins>() != *frame : !frame->isNull())
                        QMetaObject::invokeMethod(this, [target = w->window] { if (target) refitFrameless(*target); },
                                                  Qt::QueuedConnection);
                    return false;
                }
                lastReportedFrame() = *frame;
                const QVariant room = w->window->property(roomKey);
                cutToRoom(*w->window, room.isValid() ? room.toRect() : WindowFit::availableArea(*w->window), *frame);
                if (w->framePending) frameArrived(*w);
                scheduleCheck(*w);
            }
            return false;
        }
        case XCB_MAP_NOTIFY: {
            // A window shown (again) is checked once its manager has put it somewhere.
            Watched* w = find(static_cast<const xcb_map_notify_event_t*>(message)->window);
            if (w && w->frameless) {
                w->corrections = 0;
                QMetaObject::invokeMethod(this, [this, target = w->window] {
                    if (Watched* watched = target ? find(target) : nullptr) checkFrameless(*watched);
                }, Qt::QueuedConnection);
            } else if (w) {
                w->settling = true;
                w->corrections = 0;
                scheduleCheck(*w);
            }
            return false;
        }
        case XCB_CONFIGURE_NOTIFY: {
            if (Watched* w = find(static_cast<const xcb_configure_notify_event_t*>(message)->window); w && !w->frameless) {
                noteMove(*w);
                scheduleCheck(*w);
            }
            return false;
        }
        default: return false;
        }
    }

private:
    struct Watched {
        QPointer<QWidget> window;
        bool frameless = false;                  // placed by keepInside, not by its manager
        bool framePending = false;               // its frame asked for, not told yet
        std::vector<std::function<void()>> waiting;  // what waits for the frame (its show)
        bool settling = false;                   // mapped, its place not checked yet
        bool checkQueued = false;
        int corrections = 0;
        // Where its client's corner was when its place was last settled (by its manager or by a
        // correction here): a window found elsewhere later was moved by its user, unless the
        // move came with a change of the work area (see workAreaChanged).
        std::optional<QPoint> restingAt;
        // When it was last seen moved off that place with no pointer button held (ms of m_clock).
        std::optional<qint64> unheldMoveAt;
    };

    // How close to a change of the work area a move the user made without dragging cannot be
    // told from one its manager made for the change.
    static constexpr qint64 managerMoveSpan = 1500;

    // A settled window found elsewhere: a drag (a pointer button held) is its user's; a move just
    // after the work area changed is its manager's answer to it, and becomes its resting place;
    // any other is remembered, in case the work area change it answers is told only after it.
    void noteMove(Watched& w)
    {
        if (w.settling || !w.restingAt || !m_managed || !w.window || !w.window->internalWinId()) return;
        const std::optional<QPoint> corner = clientCorner(*w.window);
        if (!corner || *corner == *w.restingAt) return;
        const qint64 now = m_clock.elapsed();
        if (m_lastAreaChange && now - *m_lastAreaChange <= managerMoveSpan) {
            w.restingAt = corner;
            w.unheldMoveAt.reset();
            return;
        }
        const std::unique_ptr<xcb_query_pointer_reply_t, decltype(&std::free)> pointer(
            xcb_query_pointer_reply(m_connection, xcb_query_pointer(m_connection, m_root), nullptr), &std::free);
        constexpr uint16_t buttons = XCB_KEY_BUT_MASK_BUTTON_1 | XCB_KEY_BUT_MASK_BUTTON_2 | XCB_KEY_BUT_MASK_BUTTON_3;
        if (pointer && (pointer->mask & buttons)) w.unheldMoveAt.reset();
        else w.unheldMoveAt = now;
    }

    // Reads again whether a manager runs and what it answers; one that has just come frames the
    // shown windows, which are then checked as freshly mapped ones.
    void managerChanged()
    {
        const bool was = m_managed;
        detectManager();
        if (was || !m_managed) return;
        pruneGone();
        for (Watched& w : m_windows) {
            if (!w.window || !w.window->isVisible() || w.frameless) continue;
            w.settling = true;
            w.corrections = 0;
            w.restingAt.reset();
            scheduleCheck(w);
        }
    }

    void detectManager()
    {
        // Whether the running manager answers frame requests: it lists the request among what it
        // supports.
        m_answersRequests = false;
        const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
            xcb_get_property_reply(m_connection, xcb_get_property(m_connection, 0, m_root, m_supported, XCB_ATOM_ATOM, 0, 4096),
                                   nullptr),
            &std::free);
        if (reply && reply->format == 32) {
            const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
            const int count = xcb_get_property_value_length(reply.get()) / 4;
            m_answersRequests = m_requestFrameExtents && std::find(atoms, atoms + count, m_requestFrameExtents) != atoms + count;
        }
        // Without a window manager nothing frames or places a window: a frame reported then is
        // nobody's, and no window is moved for it.
        const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> check(
            xcb_get_property_reply(m_connection,
                                   xcb_get_property(m_connection, 0, m_root, m_supportingCheck, XCB_ATOM_WINDOW, 0, 1),
                                   nullptr),
            &std::free);
        m_managed = check && check->format == 32 && xcb_get_property_value_length(check.get()) >= 4;
    }

    FrameExtentsWatch(xcb_connection_t* connection, xcb_window_t root) : m_connection(connection), m_root(root)
    {
        m_frameExtents = atom("_NET_FRAME_EXTENTS");
        m_requestFrameExtents = atom("_NET_REQUEST_FRAME_EXTENTS");
        m_supported = atom("_NET_SUPPORTED");
        m_supportingCheck = atom("_NET_SUPPORTING_WM_CHECK");
        m_clock.start();
        detectManager();
    }

    static FrameExtentsWatch* create()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
        auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
        if (!connection) return nullptr;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        if (!screen) return nullptr;
        // Lives as long as the application's connection: the filter is never taken off.
        auto* watch = new FrameExtentsWatch(connection, screen->root);
        if (!watch->m_frameExtents) {
            delete watch;
            return nullptr;
        }
        qApp->installNativeEventFilter(watch);
        return watch;
    }

    xcb_atom_t atom(const char* name) const
    {
        const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name), nullptr),
            &std::free);
        return reply ? reply->atom : 0;
    }

    void pruneGone()
    {
        std::erase_if(m_windows, [](const Watched& w) { return !w.window; });
    }

    Watched* find(const QWidget* window)
    {
        for (Watched& w : m_windows)
            if (w.window == window) return &w;
        return nullptr;
    }

    Watched* find(xcb_window_t id)
    {
        for (Watched& w : m_windows)
            if (w.window && w.window->internalWinId() && xcb_window_t(w.window->internalWinId()) == id) return &w;
        return nullptr;
    }

    // The frame is known (or the wait is over): the window is sized and, when it shares the
    // screen, placed for it, then what waited for it runs.
    void frameArrived(Watched& w)
    {
        if (!w.framePending) return;
        w.framePending = false;
        QWidget& window = *w.window;
        const QVariant room = window.property(roomKey);
        const QRect area = WindowFit::availableArea(window);
        const QMargins margins = WindowFit::frameOf(window);
        if (room.isValid() && room.toRect() != area) {
            cutToRoom(window, room.toRect(), margins);
            // The client's corner, as the window exists: Qt asks for StaticGravity.
            const QPoint frame = middleOf(room.toRect(), window.size(), margins);
            window.setGeometry(QRect(frame + QPoint(margins.left(), margins.top()), window.size()));
        }
        for (auto& then : std::exchange(w.waiting, {})) then();
    }

    void scheduleCheck(Watched& w)
    {
        if (!w.settling || w.checkQueued) return;
        w.checkQueued = true;
        // After the events already queued: a manager's own move arrives with its map.
        QPointer<QWidget> target(w.window);
        QMetaObject::invokeMethod(this, [this, target] {
            if (Watched* watched = target ? find(target) : nullptr) check(*watched);
        }, Qt::QueuedConnection);
    }

    // A frameless window its manager frames, shown (again): its frame is where it was shown at.
    // fvwm may map a window shown again a few pixels off the place it was given while hidden;
    // it is asked once more, on the server, as that place's gravity has it.
    void checkFrameless(Watched& w)
    {
        QWidget& window = *w.window;
        const QVariant reported = window.property(reportedFrameKey), shownAt = window.property(shownAtKey);
        if (!m_managed || !reported.isValid() || !shownAt.isValid() || !window.isVisible() || !window.internalWinId()) return;
        const QMargins margins = reported.value<QMargins>();
        if (margins.isNull()) return;
        const std::optional<QPoint> client = clientCorner(window);
        if (!client) return;
        const QPoint want = shownAt.toPoint();
        if (*client - QPoint(margins.left(), margins.top()) == want || w.corrections >= 2) return;
        ++w.corrections;
        const xcb_window_t id = xcb_window_t(window.internalWinId());
        // The place a configure request gives is the client's under StaticGravity, the frame's
        // corner under NorthWestGravity (which Qt gives a window placed before it exists).
        bool staticGravity = false;
        const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> hints(
            xcb_get_property_reply(m_connection,
                                   xcb_get_property(m_connection, 0, id, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 0, 18),
                                   nullptr),
            &std::free);
        if (hints && hints->format == 32 && xcb_get_property_value_length(hints.get()) >= 18 * 4) {
            const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(hints.get()));
            constexpr uint32_t winGravityGiven = 1u << 9;
            staticGravity = (v[0] & winGravityGiven) && v[17] == XCB_GRAVITY_STATIC;
        }
        const QPoint to = staticGravity ? want + QPoint(margins.left(), margins.top()) : want;
        const qreal ratio = window.devicePixelRatioF() > 0 ? window.devicePixelRatioF() : 1.0;
        const uint32_t values[] = {uint32_t(std::lround(to.x() * ratio)), uint32_t(std::lround(to.y() * ratio))};
        xcb_configure_window(m_connection, id, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
        xcb_flush(m_connection);
        // A request the manager dropped brings no event: looked at again a little later.
        QTimer::singleShot(250, this, [this, target = w.window] {
            if (Watched* watched = target ? find(target) : nullptr) checkFrameless(*watched);
        });
    }

    // Where the client's corner of `window` is on the X server, in the window's units.
    std::optional<QPoint> clientCorner(const QWidget& window) const
    {
        const std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> corner(
            xcb_translate_coordinates_reply(
                m_connection, xcb_translate_coordinates(m_connection, xcb_window_t(window.internalWinId()), m_root, 0, 0),
                nullptr),
            &std::free);
        if (!corner) return std::nullopt;
        const qreal ratio = window.devicePixelRatioF() > 0 ? window.devicePixelRatioF() : 1.0;
        return QPoint(int(std::lround(corner->dst_x / ratio)), int(std::lround(corner->dst_y / ratio)));
    }

    // Where the window really is, from the X server: its client's corner and its frame.
    void check(Watched& w)
    {
        w.checkQueued = false;
        QWidget& window = *w.window;
        const QVariant reported = window.property(reportedFrameKey);
        if (!m_managed || !w.settling || !reported.isValid() || !window.isVisible() || !window.internalWinId()) return;
        const xcb_window_t id = xcb_window_t(window.internalWinId());
        const std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
            xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, id), nullptr), &std::free);
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) return;
        const std::optional<QPoint> client = clientCorner(window);
        const std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, id), nullptr), &std::free);
        if (!client || !geometry) return;
        const qreal ratio = window.devicePixelRatioF() > 0 ? window.devicePixelRatioF() : 1.0;
        const auto units = [ratio](int px) { return int(std::lround(px / ratio)); };
        // The size the server has: a resize asked for while the manager was still mapping the
        // window can be lost (fvwm), and Qt then believes in a size the window does not have.
        const QSize held(units(geometry->width), units(geometry->height));
        const QMargins margins = reported.value<QMargins>();
        const QRect frame = QRect(*client, held).marginsAdded(margins);
        const QRect area = WindowFit::availableArea(window);
        const QVariant givenRoom = window.property(roomKey);
        QRect room = givenRoom.isValid() ? givenRoom.toRect() & area : area;
        if (room.width() < frame.width() || room.height() < frame.height()) room = area;
        if (room.contains(frame)) {
            w.settling = false;
            w.restingAt = client;
            return;
        }
        // A few corrections a showing (a manager that is still mapping the window may drop one
        // without a word); no tug of war with a manager that insists.
        if (w.corrections >= 4) {
            w.settling = false;
            w.restingAt = client;
            return;
        }
        ++w.corrections;
        // A minimum the room no longer holds (the work area shrank under a shown window) would
        // have its manager refuse the smaller size.
        const QSize limit = WindowFit::contentLimit(room, margins);
        if (window.minimumWidth() > limit.width() || window.minimumHeight() > limit.height())
            window.setMinimumSize(window.minimumSize().boundedTo(limit));
        const QSize size = window.size().boundedTo(limit);
        const QPoint to = insideOf(room, QRect(frame.topLeft(), size.grownBy(margins))) +
                          QPoint(margins.left(), margins.top());
        // Asked of the server directly: Qt sends nothing for a geometry it believes the window
        // has already, and after a lost request its belief is wrong. The window has
        // StaticGravity (see fit()), so the place is the client's, for every manager.
        const auto px = [ratio](int v) { return uint32_t(std::lround(v * ratio)); };
        const uint32_t values[] = {px(to.x()), px(to.y()), px(size.width()), px(size.height())};
        xcb_configure_window(m_connection, id,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                             values);
        xcb_flush(m_connection);
        // A request the manager dropped brings no event: the place is looked at again a little
        // later either way.
        QPointer<QWidget> target(&window);
        QTimer::singleShot(250, this, [this, target] {
            if (Watched* watched = target ? find(target) : nullptr) scheduleCheck(*watched);
        });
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
    xcb_window_t m_root;
    xcb_atom_t m_frameExtents = 0;
    xcb_atom_t m_requestFrameExtents = 0;
    xcb_atom_t m_supported = 0;
    xcb_atom_t m_supportingCheck = 0;
    bool m_answersRequests = false;
    bool m_managed = false;
    QElapsedTimer m_clock;
    std::optional<qint64> m_lastAreaChange;  // ms of m_clock
    std::vector<Watched> m_windows;
};

// The work area changes under shown windows: a panel that starts after the application (as
// autostart at login has it), a window manager that publishes its work area late, a panel
// moved or resized. Qt tracks it (on X11 from _NET_WORKAREA, read again when the root window's
// property changes) and tells each screen's availableGeometryChanged; this one watch follows it
// for every window fitted here, so no window listens on its own. A shown window that no longer
// fits is fitted again, once a change, unless its user has moved it since: decorated windows
// through the frame watch above (their place is their manager's, read from the server), a
// frameless panel here, kept at its distance from its corner of the area, and an open popup
// placed again beside its anchor. A window hidden while the area changed is fitted when it is
// next shown (a decorated one by the frame watch once its manager has mapped it again; a
// frameless one here, before it is mapped, so it never shows under the panel).
class WorkAreaWatch final : public QObject {
public:
    static WorkAreaWatch* instance()
    {
        static QPointer<WorkAreaWatch> watch;
        if (!watch && qApp) watch = new WorkAreaWatch;
        return watch;
    }

    // A window fitted (again) by this file: its place now is ours, not its user's.
    void follow(QWidget& window, int scrollBarWidth)
    {
        std::erase_if(m_windows, [](const Followed& f) { return !f.window; });
        Followed* f = find(&window);
        if (!f) {
            m_windows.push_back(Followed{QPointer<QWidget>(&window)});
            f = &m_windows.back();
            if (!isDecorated(window)) window.installEventFilter(this);
        }
        f->scrollBarWidth = scrollBarWidth;
        f->area = WindowFit::availableArea(window);
        f->placedAt = window.pos();
        f->popup.reset();
    }

    // A popup placed beside `anchor`: placed there again, within the new area, when it changes.
    void followPopup(QWidget& popup, const QRect& anchor, QSize wanted, int scrollBarWidth, WindowFit::PopupSide side)
    {
        follow(popup, scrollBarWidth);
        find(&popup)->popup = PopupAnchor{anchor, wanted, side};
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show) return QObject::eventFilter(watched, event);
        Followed* f = find(watched);
        if (!f) return QObject::eventFilter(watched, event);
        // Shown, a panel stands where its owner put it: that place is ours too.
        f->placedAt = f->window->pos();
        // The area changed while it was hidden: fitted now, before it is mapped.
        if (!isDecorated(*f->window) && f->area != WindowFit::availableArea(*f->window)) refit(*f->window);
        // Where its frame is to show (see FrameExtentsWatch::checkFrameless).
        f->window->setProperty(shownAtKey, f->window->pos());
        return QObject::eventFilter(watched, event);
    }

private:
    struct PopupAnchor {
        QRect anchor;
        QSize wanted;
        WindowFit::PopupSide side;
    };

    struct Followed {
        QPointer<QWidget> window;
        std::optional<PopupAnchor> popup;  // a popup's anchor and wanted size
        QRect area;            // the area it was last fitted to (a panel keeps to its corner of it)
        QPoint placedAt;       // a frameless panel's place as last put by us or its owner
        int scrollBarWidth = 0;
    };

    WorkAreaWatch() : QObject(qApp)
    {
        for (QScreen* screen : QGuiApplication::screens()) watchScreen(screen);
        connect(qApp, &QGuiApplication::screenAdded, this, &WorkAreaWatch::watchScreen);
    }

    void watchScreen(QScreen* screen)
    {
        connect(screen, &QScreen::availableGeometryChanged, this, &WorkAreaWatch::changed);
    }

    Followed* find(const QObject* window)
    {
        for (Followed& f : m_windows)
            if (f.window == window) return &f;
        return nullptr;
    }

    void changed()
    {
        // A copy: fitting a window may fit others.
        const std::vector<QPointer<QWidget>> windows = [this] {
            std::vector<QPointer<QWidget>> all;
            for (const Followed& f : m_windows) all.push_back(f.window);
            return all;
        }();
        for (const QPointer<QWidget>& window : windows)
            if (window && window->isVisible()) refit(*window);
    }

    void refit(QWidget& window)
    {
        Followed* f = find(&window);
        if (!f) return;
        if (f->popup) {
            // Its owner placed it beside its anchor: the same, within what the area is now.
            const PopupAnchor popup = *f->popup;
            WindowFit::placePopup(window, popup.anchor, popup.wanted, f->scrollBarWidth, popup.side);
            return;
        }
        if (WaylandFit::applies()) {
            // No place is known there: the size alone is cut again to what the output leaves.
            WaylandFit::keepInside(window, f->scrollBarWidth);
            return;
        }
        if (isDecorated(window)) {
            if (FrameExtentsWatch* frames = FrameExtentsWatch::instance()) frames->workAreaChanged(window);
            return;
        }
        const QRect area = WindowFit::availableArea(window);
        const QRect old = std::exchange(f->area, area);
        // With the frame its manager put around it, if any.
        const QRect panel(window.pos(), window.size().grownBy(WindowFit::frameOf(window)));
        if (area.contains(panel) || window.pos() != f->placedAt) return;
        // The places this change moves it to (where its new size first puts it, its corner, then
        // where keepInside may push it): the moves they bring are ours, whether the platform
        // reports them at once or later. While they are made, any place it reports is one of them.
        window.setProperty(workAreaMovingKey, true);
        // Cut to the new area first: a panel cut in height grows by its scroll bar, and its
        // corner is kept with the size it has then.
        WindowFit::keepInside(window, f->scrollBarWidth);
        const QPoint cutAt = window.pos();
        const QSize outer = window.size().grownBy(WindowFit::frameOf(window));
        // The same distance from the same corner (the nearer edge on each axis) of the new area.
        QPoint to = panel.topLeft();
        if (old.isValid()) {
            const bool right = old.right() - panel.right() < panel.left() - old.left();
            const bool bottom = old.bottom() - panel.bottom() < panel.top() - old.top();
            to.setX(right ? area.right() - (old.right() - panel.right()) - outer.width() + 1
                          : area.left() + (panel.left() - old.left()));
            to.setY(bottom ? area.bottom() - (old.bottom() - panel.bottom()) - outer.height() + 1
                           : area.top() + (panel.top() - old.top()));
        }
        window.move(to);
        WindowFit::keepInside(window, f->scrollBarWidth);
        window.setProperty(workAreaMovingKey, QVariant());
        window.setProperty(workAreaPlacesKey, QVariantList{cutAt, to, window.pos()});
    }

    std::vector<Followed> m_windows;
};

}  // namespace

QMargins WindowFit::frameOf(const QWidget& window)
{
    // Reported for a frameless window too when its manager framed it all the same.
    const QVariant reported = window.property(reportedFrameKey);
    if (reported.isValid()) return reported.value<QMargins>();
    if (!isDecorated(window)) return {};
    if (window.isVisible()) {
        const QRect frame = window.frameGeometry(), inner = window.geometry();
        const QMargins real(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                            frame.bottom() - inner.bottom());
        if (!real.isNull()) return real;
    }
    // Where no window manager draws one, the platform's own frame (offscreen has a thin one).
    if (!windowManagerPlaces() && window.windowHandle() && window.windowHandle()->handle()) {
        const QMargins platform = window.windowHandle()->frameMargins();
        if (!platform.isNull()) return platform;
    }
    return lastReportedFrame().value_or(QMargins());
}

bool WindowFit::movedForWorkArea(const QWidget& window, QPoint origin)
{
    if (window.property(workAreaMovingKey).toBool()) return true;
    const QVariantList places = window.property(workAreaPlacesKey).toList();
    return std::any_of(places.begin(), places.end(), [&](const QVariant& p) { return p.toPoint() == origin; });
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
    if (WaylandFit::applies()) {
        WaylandFit::fit(window, wanted, minimum);
        if (WorkAreaWatch* areas = WorkAreaWatch::instance()) areas->follow(window, 0);
        return;
    }
    // Without a window manager the platform tells its frame once the window exists.
    if (!windowManagerPlaces()) window.winId();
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
    if (WorkAreaWatch* areas = WorkAreaWatch::instance()) areas->follow(window, 0);
    FrameExtentsWatch* watch = FrameExtentsWatch::instance();
    if (!windowManagerPlaces()) {
        // No window manager (the offscreen platform): the window is centred.
        window.move(middleOf(room, size, margins));
        return;
    }
    // A window manager places decorated windows. One that shares the screen is opened where the
    // panel leaves room, by its client's corner: the window is made first, so Qt gives it
    // StaticGravity (a place given before that would be its frame's, NorthWestGravity, which
    // some managers take as the client's). See FrameExtentsWatch for the frame it is placed with.
    if (room != area && !window.isVisible()) {
        window.winId();
        window.setGeometry(QRect(middleOf(room, size, margins) + QPoint(margins.left(), margins.top()), size));
    }
    if (watch) {
        watch->watch(window);
        watch->requestFrame(window);
    }
}

void WindowFit::whenFrameKnown(QWidget& window, std::function<void()> then)
{
    if (FrameExtentsWatch* watch = FrameExtentsWatch::instance()) return watch->whenFrameKnown(window, std::move(then));
    then();
}

bool WindowFit::framePending(const QWidget& window)
{
    FrameExtentsWatch* watch = FrameExtentsWatch::instance();
    return watch && watch->framePending(window);
}

void WindowFit::keepInside(QWidget& window, int scrollBarWidth)
{
    if (WaylandFit::applies()) {
        WaylandFit::keepInside(window, scrollBarWidth);
        if (WorkAreaWatch* areas = WorkAreaWatch::instance()) areas->follow(window, scrollBarWidth);
        return;
    }
    window.setProperty(scrollBarKey, scrollBarWidth);
    if (FrameExtentsWatch* watch = FrameExtentsWatch::instance(); watch && !isDecorated(window) &&
                                                                   window.windowType() != Qt::Popup &&
                                                                   window.windowType() != Qt::ToolTip)
        watch->watchFrameless(window);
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
    // The place this fit gave it is where its frame is to show.
    window.setProperty(shownAtKey, window.pos());
    if (WorkAreaWatch* areas = WorkAreaWatch::instance()) areas->follow(window, scrollBarWidth);
}

QRect WindowFit::popupPlacement(const QRect& anchor, const QRect& area, QSize wanted, int scrollBarWidth,
                                PopupSide preferred)
{
    // On the preferred side, or the other when there is more room there; as tall as the room allows,
    // scrolling the rest. The room is counted inside the area only: an anchor on a panel (the
    // pointer on a StatusNotifierItem tray) has the panel between it and the area, and the
    // popup starts at the area's edge instead of over the panel.
    constexpr int gap = 2;
    const int belowTop = std::max(anchor.bottom() + gap + 1, area.top());
    const int aboveBottom = std::min(anchor.top() - gap, area.bottom() + 1);  // one past the last row
    const int below = area.bottom() + 1 - belowTop;
    const int above = aboveBottom - area.top();
    const bool downwards = preferred == PopupSide::below ? wanted.height() <= below || below >= above
                                                         : wanted.height() > above && below > above;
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

void WindowFit::placePopup(QWidget& popup, const QRect& anchor, QSize wanted, int scrollBarWidth, PopupSide preferred)
{
    QScreen* screen = QGuiApplication::screenAt(anchor.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), QSize(1024, 768));
    const QRect placed = popupPlacement(anchor, area, wanted, scrollBarWidth, preferred);
    popup.resize(placed.size());
    popup.move(placed.topLeft());
    if (WorkAreaWatch* areas = WorkAreaWatch::instance()) areas->followPopup(popup, anchor, wanted, scrollBarWidth, preferred);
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

QRect WindowFit::panelBeside(const QRect& area, const QRect& window, int titleBar, const QRect& panel)
{
    if (!panel.intersects(window)) return panel;
    const QRect w = window & area;
    const QRect sides[] = {
        QRect(QPoint(area.left(), area.top()), QPoint(w.left() - 1, area.bottom())),    // left of it
        QRect(QPoint(w.right() + 1, area.top()), QPoint(area.right(), area.bottom())),  // right of it
        QRect(QPoint(area.left(), area.top()), QPoint(area.right(), w.top() - 1)),      // above it
        QRect(QPoint(area.left(), w.bottom() + 1), QPoint(area.right(), area.bottom())), // below it
    };
    std::optional<QRect> best;
    qint64 bestDistance = 0;
    for (const QRect& side : sides) {
        if (side.width() < panel.width() || side.height() < panel.height()) continue;
        const QRect moved(insideOf(side, panel), panel.size());
        const QPoint step = moved.topLeft() - panel.topLeft();
        const qint64 distance = qint64(step.x()) * step.x() + qint64(step.y()) * step.y();
        if (!best || distance < bestDistance) {
            best = moved;
            bestDistance = distance;
        }
    }
    if (best) return *best;
    // Over the window's right edge, below its title bar, and inside the area.
    const QRect edge(QPoint(window.right() + 1 - panel.width(), window.top() + titleBar), panel.size());
    return QRect(insideOf(area.adjusted(0, std::max(0, window.top() + titleBar - area.top()), 0, 0), edge), panel.size());
}
