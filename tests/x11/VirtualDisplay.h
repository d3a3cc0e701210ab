#pragma once

#include "support/Xvfb.h"

#include <QByteArray>
#include <QStringList>

// The X server of this test process (an Xvfb of its own), so key grabs and tray windows never
// meet those of tests running alongside; its screen is the desktop's the test runs on.
class VirtualDisplay {
public:
    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    bool isValid() const { return m_server.isValid(); }
    // ":N".
    const QByteArray& name() const { return m_server.display(); }

    static VirtualDisplay* current();

private:
    Xvfb m_server;
};

// Runs xdotool on the test's display; its exit status.
int xdotool(const QStringList& arguments);
