#pragma once

// The font database is read from disk (fontconfig's configuration and caches) on the first text
// a process measures, and each family's list of fallbacks is sorted by fontconfig the first time
// a text needs one: tens of milliseconds in the first paint of whatever window shows text
// first. Both are kept process-wide behind the database's own lock, so they are filled once, on
// the global thread pool, as soon as the theme exists: long before the first window at login,
// and beside whatever the main thread does meanwhile (it waits for the lock, rather than doing
// the work, if it needs the database sooner). The font engines themselves are kept per thread
// by Qt and are still made where they are used.
namespace FontWarmup {

// Starts the work once per process; later calls do nothing. Needs the GUI application.
void start();

}  // namespace FontWarmup
