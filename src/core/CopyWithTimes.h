#pragma once

#include "core/Result.h"

// Copies the whole content of the open regular file `srcFd` into the empty file `dstFd`
// (cloneFileContents: a clone, else the data ranges in the kernel) and gives the copy the access
// and modification times the source had when the copy began. A time that cannot be set fails the
// copy with the reason: a copy carrying another time would pass for another revision of the file.
// On failure `dstFd` may hold a partial copy; the caller removes it.
Status copyWithTimes(int srcFd, int dstFd);
