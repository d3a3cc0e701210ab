#include "support/Xvfb.h"

#include "support/LineSpawn.h"

Xvfb::Xvfb(const QByteArray& screen, int timeoutMs)
{
    char arg0[] = "/usr/bin/Xvfb";
    char arg1[] = "-displayfd";
    char arg2[] = "3";
    char arg3[] = "-nolisten";
    char arg4[] = "tcp";
    char arg5[] = "-screen";
    char arg6[] = "0";
    QByteArray geometry = screen;
    char* argv[] = {arg0, arg1, arg2, arg3, arg4, arg5, arg6, geometry.data(), nullptr};
    // Xvfb writes the display number it took to descriptor 3 once it accepts clients: no
    // number is guessed, none is taken from another test.
    const LineSpawn server = LineSpawn::start(argv, 3, true, timeoutMs);
    m_pid = server.pid;
    if (!server.line.isEmpty()) m_display = ":" + server.line;
}

Xvfb::~Xvfb() { LineSpawn::stop(m_pid); }
