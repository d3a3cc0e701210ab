#pragma once

#include <atomic>

// Set once, when the application has begun to leave (the application's quit sets it, and its
// termination-signal handler too, before the main loop has even seen the signal). Long work on
// any thread reads it at its safe points (between two items of a cleanup, between two blocks of
// a copy) and stops there, leaving its records consistent, so quitting never waits for the
// work to run to its end. Lock-free, so a signal handler may set it.
namespace QuitRequest {

inline std::atomic<bool>& flag()
{
    static std::atomic<bool> requested{false};
    return requested;
}

inline bool requested() { return flag().load(std::memory_order_relaxed); }
inline void request() { flag().store(true, std::memory_order_relaxed); }

}  // namespace QuitRequest
