#pragma once

#include "platform/ProcessControl.h"

#include <QList>

// The processes the desktop session is made of (its display server, window manager or
// compositor, tray host, notification server, session bus, service manager, and the chain of
// processes that started this application), known by who they are rather than by what they are
// called: a desktop whose compositor has a name no list knows keeps it all the same, and a
// program that merely shares a compositor's name gains nothing by it. Each comes with its start
// time, so a pid handed to another process afterwards names nobody here.
class SessionProcesses {
public:
    virtual ~SessionProcesses() = default;
    // As last found; safe from any thread.
    virtual QList<ProcessIdentity> current() const = 0;
};
