#include "ui/WindowReturn.h"

#include "ui/WaylandFit.h"
#include "ui/WindowFit.h"
#include "ui/accessibility/Accessibility.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Qt 6.4's Wayland shell integration takes an activation token through no public call: when a
// window asks for activation, it reads XDG_ACTIVATION_TOKEN (the variable a launcher sets for
// the process it starts), sends it with xdg_activation_v1.activate for that window's surface and
// clears the variable. So this is the one place the application sets that variable: on the main
// thread, around the one request, and cleared after it also where Qt did not take it (a
// compositor without xdg-activation), so a token is used once. Programs the application starts
// never get it: ProcessLauncher gives them the environment recorded at start, without the
// launch variables.
void activateWithToken(QWidget& window, const QByteArray& token)
{
    qputenv("XDG_ACTIVATION_TOKEN", token);
    window.activateWindow();
    qunsetenv("XDG_ACTIVATION_TOKEN");
}

// A compositor ignores a request to activate a surface it has not mapped, and it maps a surface
// with its first frame. A window shown on a new surface therefore asks once that frame is
// painted: the request then follows the frame's commit on the connection.
class ActivationAfterFirstFrame : public QObject {
public:
    static inline const QString name = QStringLiteral("WindowReturn.ActivationAfterFirstFrame");

    // Replaces a request of an earlier token still waiting for the same window.
    static void request(QWidget& window, QByteArray token)
    {
        if (auto* waiting = window.findChild<ActivationAfterFirstFrame*>(name, Qt::FindDirectChildrenOnly)) {
            waiting->m_token = std::move(token);
            return;
        }
        new ActivationAfterFirstFrame(window, std::move(token));
    }

private:
    ActivationAfterFirstFrame(QWidget& window, QByteArray token) : QObject(&window), m_token(std::move(token))
    {
        setObjectName(name);
        window.installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched == parent() && !m_asked) {
            m_asked = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    auto* window = static_cast<QWidget*>(parent());
                    window->removeEventFilter(this);
                    if (window->isVisible()) activateWithToken(*window, m_token);
                    deleteLater();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

    QByteArray m_token;
    bool m_asked = false;
};

bool usesToken(const QString& token) { return !token.isEmpty() && WaylandFit::applies(); }

// While a window holds the keyboard and the reader's attention (the Snooze Guard alert or
// blackout), any other comes up behind it without asking for the focus.
bool mayActivate(const QWidget& window)
{
    const QWidget* holder = Accessibility::attentionHolder();
    return !holder || holder == window.window();
}

void activate(QWidget& window)
{
    if (mayActivate(window)) window.activateWindow();
}

}  // namespace

WindowReturn::Native WindowReturn::nativeState(const QWidget& window)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !window.internalWinId()) return Native::held;
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c) return Native::held;
    const auto id = xcb_window_t(window.internalWinId());
    // Asked with the error checked here, so a window that is gone is an answer, not a line on
    // the console.
    xcb_generic_error_t* error = nullptr;
    const std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), &error), &std::free);
    if (error) {
        const bool gone = error->error_code == 3;  // BadWindow
        std::free(error);
        return gone ? Native::gone : Native::held;
    }
    if (!attributes || !window.isVisible() || attributes->map_state != XCB_MAP_STATE_UNMAPPED) return Native::held;
    // Unmapped while the application shows it: iconic (minimised, which its manager unmaps)
    // is the manager's own state and comes back with a restore; without WM_STATE, or with
    // WithdrawnState, nobody holds it on screen any more.
    constexpr char name[] = "WM_STATE";
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(std::strlen(name)), name), nullptr), &std::free);
    if (!atom || !atom->atom) return Native::withdrawn;
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> state(
        xcb_get_property_reply(c, xcb_get_property(c, 0, id, atom->atom, atom->atom, 0, 2), nullptr), &std::free);
    if (!state || state->format != 32 || xcb_get_property_value_length(state.get()) < 4) return Native::withdrawn;
    const uint32_t value = *static_cast<const uint32_t*>(xcb_get_property_value(state.get()));
    constexpr uint32_t iconicState = 3;
    return value == iconicState ? Native::held : Native::withdrawn;
}

void WindowReturn::bringBack(QWidget& window, const QString& activationToken)
{
    // Taken off the screen from outside while the application shows it: a show would be a
    // no-op, so it is hidden first and mapped anew.
    if (nativeState(window) == Native::withdrawn) window.hide();
    if (WaylandFit::applies()) {
        // Hiding destroys the surface; the next show makes a new one in the compositor.
        const bool fresh = !window.isVisible() || !window.isActiveWindow();
        if (window.isVisible() && fresh) window.hide();
        window.show();
        if (!mayActivate(window)) return;
        if (!usesToken(activationToken)) {
            window.activateWindow();
        } else if (fresh) {
            ActivationAfterFirstFrame::request(window, activationToken.toUtf8());
        } else {
            activateWithToken(window, activationToken.toUtf8());
        }
        return;
    }
    // A window about to open first learns its frame, so it is placed for the frame it has.
    QPointer<QWidget> target(&window);
    WindowFit::whenFrameKnown(window, [target] {
        if (!target) return;
        if (target->isMinimized()) target->showNormal();
        target->show();
        target->raise();
        activate(*target);
    });
}

void WindowReturn::showNew(QWidget& window, const QString& activationToken)
{
    if (WindowFit::framePending(window)) {
        // On X11 (where tokens are not used), once the window knows its frame.
        QPointer<QWidget> target(&window);
        WindowFit::whenFrameKnown(window, [target] {
            if (!target) return;
            target->show();
            target->raise();
            activate(*target);
        });
        return;
    }
    window.show();
    window.raise();
    if (!mayActivate(window)) return;
    if (usesToken(activationToken))
        ActivationAfterFirstFrame::request(window, activationToken.toUtf8());
    else
        window.activateWindow();
}
