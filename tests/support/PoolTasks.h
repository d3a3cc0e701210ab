#pragma once

// How many tasks were handed to Qt's shared thread pool (QThreadPool::globalInstance()) in
// this process so far: the raster engine hands parts of large fills, blends and scales to it.
// Counting what is handed over, rather than watching the pool's threads, is not disturbed by
// anything else the machine or those threads do.
namespace pool_tasks {

long started();

}  // namespace pool_tasks
