#include "core/ByteCountFormatter.h"
#include "support/StorageSizes.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(ByteCountFormatter, EverySizeInBothStorageUnits)
{
    for (const auto& size : storage_sizes::table) {
        for (bool binary : {false, true}) {
            EXPECT_EQ(formatStorageSize(double(size.bytes), binary), storage_sizes::text(size, binary))
                << size.bytes << (binary ? " GiB" : " GB");
        }
    }
    // Bytes are counted whole, in either unit; what is not a size reads as nothing.
    const struct {
        double bytes;
        bool binary;
        const char* text;
    } edges[] = {
        {1, false, "1 B"},        {999, false, "999 B"},       {1023, true, "1023 B"},
        {9.96, false, "10 B"},    {-3, false, "0 B"},          {std::nan(""), true, "0 B"},
        {1000, false, "1.0 KB"},  {1000, true, "1000 B"},      {1024, true, "1.0 KiB"},
        {5e18, true, "4441 PiB"},
    };
    for (const auto& c : edges) EXPECT_EQ(formatStorageSize(c.bytes, c.binary), QString::fromUtf8(c.text)) << c.bytes;
    EXPECT_EQ(formatStorageSize(2.5e9, false, false), QStringLiteral("2.5"));
}
