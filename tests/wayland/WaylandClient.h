#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <string>
#include <utility>

// What the application is given when a test compositor's desktop starts it: a home of its own,
// the compositor's socket (a name in `runtimeDir`, or a path), Qt on its Wayland platform, and
// nothing of the X server below nor of the launch that started the test.
QProcessEnvironment waylandClientEnvironment(const QTemporaryDir& home, const QString& runtimeDir, const QString& display);

// Starts the application with `env` and waits for it to end: its exit code (-1 when it did not
// end within `timeoutMs` and was stopped) and what it said.
std::pair<int, std::string> runApplicationToEnd(const QProcessEnvironment& env, int timeoutMs);
