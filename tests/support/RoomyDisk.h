#pragma once

#include "guards/WorkSnapshotter.h"

#include <optional>

// The snapshot store's file system as the tests see it: 4 TiB, half of it free, however full the
// disk the tests run on is. Where the free space the store leaves the user is what a test is
// about, it gives its own figures.
inline WorkSnapshotter::SpaceSource roomyDisk()
{
    return [] { return std::optional(WorkSnapshotter::Space{uint64_t(1) << 42, uint64_t(1) << 41}); };
}
