#pragma once

#include "core/Models.h"
#include "core/Trash.h"

#include <optional>

// What a low-disk cleanup did for the disk it ran for (the home folder's file system).
struct EmergencyOutcome {
    // That disk's free bytes (statvfs, as the user may write them) before and after the run.
    uint64_t freeBefore = 0;
    uint64_t freeAfter = 0;
    // The targets whose entries left that disk, with the bytes moved.
    QList<CleanupTarget> moved;
    // What only deleting would free on that disk: caches that stay in place because the Trash
    // is on the same disk, and the cleanups' earlier moves still in the Trash there.
    uint64_t cachesInPlaceBytes = 0;
    // Caches that would have been copied to the Trash on another disk, which lacks room for
    // them (needed is their size).
    std::optional<Trash::NoRoom> trashDiskFull;
    uint64_t trashedCachesBytes = 0;
    int trashedCacheItems = 0;

    uint64_t gained() const { return freeAfter > freeBefore ? freeAfter - freeBefore : 0; }
};

// What a clean of the safe caches did: the targets it cleaned, with the bytes actually moved to
// the Trash, and what stayed because the Trash was on another disk with no room for a copy
// (needed is its size), so that whoever reports the clean can say why it moved less.
struct SafeCleanOutcome {
    QList<CleanupTarget> cleaned;
    std::optional<Trash::NoRoom> trashDiskFull;
};

// The disk cleaner's automatic cleanups, as the sampling engine calls them (off the main
// thread). emergencyCleanup frees the home folder's disk only where a move takes bytes off it.
class CacheCleaner {
public:
    virtual ~CacheCleaner() = default;
    virtual SafeCleanOutcome cleanSafeTargets() = 0;
    virtual EmergencyOutcome emergencyCleanup() = 0;
};
