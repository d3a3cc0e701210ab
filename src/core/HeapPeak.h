#pragma once

#include <cstddef>

// Memory that follows a count (processes, rows) grows to the largest count seen: a vector keeps
// its capacity and a hash its buckets, and what they free goes back to the allocator, not to
// the system. A HeapPeak watches one such count and tells when it has fallen far enough below
// its peak that the containers should be shrunk; giveBack() then hands the freed heap back.
class HeapPeak {
public:
    // Below this count nothing is worth shrinking.
    static constexpr size_t smallCount = 256;

    // Called with each round's count; true once it has fallen below half its peak since the
    // last shrink. The peak then starts again from `count`.
    bool fellFrom(size_t count)
    {
        if (count > m_peak) m_peak = count;
        if (m_peak < smallCount || count * 2 >= m_peak) return false;
        m_peak = count;
        return true;
    }

    // Hands free heap back to the system (every arena, so a worker's own arena too). It walks
    // the heap: called after a large shrink, not every round.
    static void giveBack();

    // Holds the allocator's mmap and trim thresholds where they start, for the whole process.
    // Left to itself, the allocator raises both whenever a block it had mapped on its own is
    // freed (the mmap threshold to that block's size, up to 32 MiB, the trim threshold to twice
    // that). Once a crowd's tables have grown by doubling, each later block below the largest
    // freed one (a reading's copy, a listing) is cut from a thread's arena among small
    // allocations that outlive it, and after the crowd the holes it leaves are written into
    // again one page at a time, resident however often the heap is given back. Held where they
    // start, a large block keeps a mapping of its own that goes when it is freed. Called once,
    // at start-up, before the threads start.
    static void holdThresholds();

private:
    size_t m_peak = 0;
};
