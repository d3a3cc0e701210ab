#pragma once

#include <QString>
#include <cstdint>

// Sizes of storage as a user reads them, in both Storage settings: from nothing to a petabyte
// pool, with the figures where GB and GiB part (999,999 bytes, 10^9, 2^30). Written out as the
// texts they must read, so a test compares whole sentences, not one formatter with itself.
namespace storage_sizes {

struct Size {
    uint64_t bytes;
    const char* gb;   // Storage setting GB: 10^9 bytes
    const char* gib;  // Storage setting GiB: 2^30 bytes
};

inline constexpr Size table[] = {
    {0, "0 B", "0 B"},
    {999'999, "1.0 MB", "977 KiB"},
    {1'000'000'000, "1.0 GB", "954 MiB"},
    {1'073'741'824, "1.1 GB", "1.0 GiB"},
    {78'683'306'312, "79 GB", "73 GiB"},  // 73.28 GiB
    {1'125'899'906'842'624, "1.1 PB", "1.0 PiB"},
};

inline QString text(const Size& size, bool binary) { return QString::fromUtf8(binary ? size.gib : size.gb); }

}  // namespace storage_sizes
