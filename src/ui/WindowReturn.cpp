#include "ui/WindowReturn.h"

#include "ui/WaylandFit.h"

#include <QWidget>

void WindowReturn::bringBack(QWidget& window)
{
    if (WaylandFit::applies()) {
        // Hiding destroys the surface; the next show makes a new one in the compositor.
        if (window.isVisible() && !window.isActiveWindow()) window.hide();
        window.show();
        window.activateWindow();
        return;
    }
    if (window.isMinimized()) window.showNormal();
    window.show();
    window.raise();
    window.activateWindow();
}
