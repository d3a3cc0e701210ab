#pragma once

#include <QByteArray>
#include <sys/types.h>

// An X server of the caller's alone: Xvfb on a display number it picks itself (so the servers of
// tests running alongside never meet), no TCP, one screen of `screen` ("1280x800x24"). It runs
// for as long as the object lives.
class Xvfb {
public:
    Xvfb(const QByteArray& screen, int timeoutMs);
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    // Whether it accepts clients.
    bool isValid() const { return !m_display.isEmpty(); }
    // ":N"; empty when it did not start within the timeout.
    const QByteArray& display() const { return m_display; }
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    QByteArray m_display;
};
