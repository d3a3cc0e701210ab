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

}  // namespace WindowReturn
