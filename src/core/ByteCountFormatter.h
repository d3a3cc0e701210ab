#pragma once

#include <QString>

// The one way a size of storage is written, wherever the application says or stores it: in the
// unit the Storage setting names, GB = 10^9 bytes (`binary` false) or GiB = 2^30 bytes, from B
// through PB/PiB. Bytes are whole; a larger unit has one decimal below 10 and none from 10; a
// figure that would round up to the base is the next unit's 1.0 ("1.0 MB", never "1000 KB").
// A negative or non-number size reads 0.
QString formatStorageSize(double bytes, bool binary, bool withUnit = true);
