#include "VirtualDisplay.h"

#include "WindowManager.h"

#include "support/LineSpawn.h"

#include <QProcess>

namespace {
VirtualDisplay* g_current = nullptr;
}

VirtualDisplay::VirtualDisplay()
{
    char arg0[] = "/usr/bin/Xvfb";
    char arg1[] = "-displayfd";
    char arg2[] = "3";
    char arg3[] = "-nolisten";
    char arg4[] = "tcp";
    char arg5[] = "-screen";
    char arg6[] = "0";
    // A test may ask for another screen through VELTRANMOOR_X11_SCREEN ("1366x768") or the
    // desktop it runs on (see WindowManager.h).
    QByteArray size = qgetenv("VELTRANMOOR_X11_SCREEN");
    if (size.isEmpty()) size = desktopField(1, QStringLiteral("1280x800")).toLatin1();
    QByteArray geometry = size + "x24";
    char* arg7 = geometry.data();
    char* argv[] = {arg0, arg1, arg2, arg3, arg4, arg5, arg6, arg7, nullptr};
    // Xvfb writes the display number it took to descriptor 3 once it accepts clients.
    const LineSpawn server = LineSpawn::start(argv, 3, true, 10000);
    m_pid = server.pid;
    if (!server.line.isEmpty()) m_name = ":" + server.line;
    g_current = this;
}

VirtualDisplay::~VirtualDisplay()
{
    if (g_current == this) g_current = nullptr;
    LineSpawn::stop(m_pid);
}

VirtualDisplay* VirtualDisplay::current() { return g_current; }

int xdotool(const QStringList& arguments)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), arguments);
    if (!p.waitForFinished(10000)) return -1;
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}
