#pragma once

#include <functional>

// Whether the desktop session is idle: its screen saver is up or its screen locked, so nobody
// looks at what the windows show.
class SessionIdleWatch {
public:
    virtual ~SessionIdleWatch() = default;
    // `changed` hears the state once it is known and each change after; until the desktop has
    // said anything the session counts as in use.
    virtual void start(std::function<void(bool idle)> changed) = 0;
};
