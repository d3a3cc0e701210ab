#pragma once

#include <QString>

// A character device node of the test's own at `path` (made with mknod: the tests run as root)
// that reads as endless zero bytes, being the kernel's memory device 1:5. A test links at it
// where it needs an endless device under a name: whatever a regression does through the link
// (replace it, chmod it, write it), it does to this node, never to the machine's /dev/zero.
// False, with errno set, when it could not be made.
bool makeOwnZeroDevice(const QString& path);

// makeOwnZeroDevice at `device`, then a symbolic link at `link` that points at it.
bool linkToOwnZeroDevice(const QString& device, const QString& link);
