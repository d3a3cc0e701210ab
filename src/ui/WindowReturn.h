#pragma once

#include <QString>

class QWidget;

// Brings one of the application's windows back in front of the user: shown, not minimised,
// raised and focused where the window system lets an application ask for that.
//
// `activationToken` is the xdg-activation token a launcher gave a later start of the
// application, handed over with its request: on Wayland it is given to the compositor with the
// window's request for focus, once, so a compositor that focuses only windows a launch or a
// click asked for focuses this one. Elsewhere, and when empty, it is not used.
namespace WindowReturn {

// On X11 the window manager is asked to restore, raise and focus it. A Wayland client is never
// told that its window was minimised and cannot raise one itself: a window that is not the
// active one is given a fresh surface, which the compositor maps in front like a new window, and
// activation is requested for it.
void bringBack(QWidget& window, const QString& activationToken = {});

// Shows a window just made and asks for focus.
void showNew(QWidget& window, const QString& activationToken = {});

// What the window system holds of a window the application still has.
enum class Native {
    held,       // as the application believes (or not made yet, or nothing to ask)
    withdrawn,  // still there, but taken off the screen behind the application's back (an
                // unmap from outside): shown again, it has to be mapped anew
    gone,       // destroyed from outside (xdotool windowclose, a tool that killed the window):
                // nothing shown on it can ever reach the screen; the window is to be built anew
};
// Asked of the X server on X11; elsewhere always held.
Native nativeState(const QWidget& window);

}  // namespace WindowReturn
