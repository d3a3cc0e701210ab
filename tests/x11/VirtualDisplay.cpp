#include "VirtualDisplay.h"

#include "support/WindowManager.h"

#include <QProcess>

namespace {

VirtualDisplay* g_current = nullptr;

// A test may ask for another screen through VELTRANMOOR_X11_SCREEN ("1366x768") or the desktop
// it runs on (see WindowManager.h).
QByteArray screen()
{
    QByteArray size = qgetenv("VELTRANMOOR_X11_SCREEN");
    if (size.isEmpty()) size = desktopField(1, QStringLiteral("1280x800")).toLatin1();
    return size + "x24";
}

}  // namespace

VirtualDisplay::VirtualDisplay() : m_server(screen(), 10000) { g_current = this; }

VirtualDisplay::~VirtualDisplay()
{
    if (g_current == this) g_current = nullptr;
}

VirtualDisplay* VirtualDisplay::current() { return g_current; }

int xdotool(const QStringList& arguments)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), arguments);
    if (!p.waitForFinished(10000)) return -1;
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}
