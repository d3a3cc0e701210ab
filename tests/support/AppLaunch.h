#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Where the application binary draws its windows.
enum class AppScreen {
    inherited,  // as the test process does
    none,       // no display and no platform named: it finds out for itself that there is none
    offscreen,  // no display, Qt's offscreen platform
    x11,        // the test's X server (DISPLAY as the test has it), through xcb
};

// The application binary's environment in a home of its own below `home`: HOME, the XDG config,
// data, cache and state folders and a runtime folder (made, the owner's alone), so it neither
// reads nor writes the user's files, sockets or locks. Its session bus stays the test's, which is
// private to the test run.
QProcessEnvironment privateAppEnvironment(const QString& home, AppScreen screen = AppScreen::inherited);

// US English formats decide the region; none of the runner's locale categories does.
void pinUsRegion(QProcessEnvironment& env);

// The application's settings file in `home`, as a user who already has one; a failure fails the
// test.
void writeAppSettings(const QString& home, const QByteArray& json);

// Starts the binary with `arguments`, its output and errors merged into one channel; whether it
// started within `ms`.
bool startApp(QProcess& app, const QProcessEnvironment& env, const QStringList& arguments = {}, int ms = 60000);

// Adds what the application writes to `output` until `output` holds `text`; false when `ms` passed
// or the application ended first.
bool readAppUntil(QProcess& app, QByteArray& output, const QByteArray& text, int ms);
