#pragma once

class QWidget;

// Brings one of the application's windows back in front of the user: shown, not minimised,
// raised and focused where the window system lets an application ask for that.
namespace WindowReturn {

// On X11 the window manager is asked to restore, raise and focus it. A Wayland client is never
// told that its window was minimised and cannot raise one itself: a window that is not the
// active one is given a fresh surface, which the compositor maps in front like a new window, and
// activation is requested for it.
void bringBack(QWidget& window);

}  // namespace WindowReturn
