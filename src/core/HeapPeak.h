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

private:
    size_t m_peak = 0;
};
