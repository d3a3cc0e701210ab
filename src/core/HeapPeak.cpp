#include "core/HeapPeak.h"

#include <malloc.h>

void HeapPeak::giveBack()
{
    ::malloc_trim(0);
}

void HeapPeak::holdThresholds()
{
    // The allocator's own starting values: setting them is what stops it moving them.
    constexpr int threshold = 128 * 1024;
    ::mallopt(M_MMAP_THRESHOLD, threshold);
    ::mallopt(M_TRIM_THRESHOLD, threshold);
}
