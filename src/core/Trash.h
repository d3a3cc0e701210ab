#pragma once

#include "core/FileSafety.h"
#include "core/Result.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <sys/types.h>

// The one way to the freedesktop Trash. Users let us empty folders inside their home, so an
// item is reached only through directory descriptors opened from a trusted root without
// following a link, its record is written before it moves, and the move itself can neither
// replace an item already in the Trash nor land anywhere but in a Trash folder.
namespace Trash {

using Fd = FileSafety::Fd;

// Opens the folder at the absolute path `dir`. Below the user's home every component is
// opened from the home folder without following a link and must be a folder; elsewhere only
// the last component is held to that. `listable` asks for a descriptor that can be read
// (getdents); otherwise an O_PATH one. Invalid, with errno set, when refused.
Fd openDirectory(const QString& dir, bool listable);

// Moves `path` into the Trash. `trustedRoot` is the folder the caller was given (a row of the
// cleaner's table, the Downloads folder); `path` must be that folder or lie below it, and
// every folder from the root down to the item's parent is opened as openDirectory does.
// Returns where the item is now.
Result<QString> move(const QString& trustedRoot, const QString& path);

// Moves the entry `name` of the folder open at `parentFd` into the Trash; `parentPath` is the
// absolute path that folder was opened under, recorded as the item's origin.
Result<QString> moveAt(int parentFd, const QString& parentPath, const QByteArray& name);

// Why a copy into the Trash cannot start: the Trash's file system (at `trashPath`) has
// `available` bytes free of `total`, must keep `floor` free after a copy, and the copy needs
// `needed`.
struct NoRoom {
    QString trashPath;
    uint64_t needed = 0;
    uint64_t available = 0;
    uint64_t total = 0;
    uint64_t floor = 0;
    // How much more must be free on that disk for the copy to start.
    uint64_t shortBy() const { return needed + floor > available ? needed + floor - available : 0; }
    // Even emptied, that disk could not take it and keep its floor.
    bool diskTooSmall() const { return needed + floor > total; }
};

// Why such a copy cannot start, in words that follow "because" or a colon, sizes in the unit
// the Storage setting names (`binary`): "the Trash is on another disk, which lacks room for
// 315 MB (1.3 GB more must be free there)".
QString noRoomText(const NoRoom& room, bool binary);

// moveAt for many entries in a row: the user's Trash is opened once, not per item.
class Mover {
public:
    Mover();
    ~Mover();
    Mover(const Mover&) = delete;
    Mover& operator=(const Mover&) = delete;
    Result<QString> moveAt(int parentFd, const QString& parentPath, const QByteArray& name);
    // Set when the last moveAt was refused because the copy had no room; cleared by the next.
    const std::optional<NoRoom>& noRoom() const;

private:
    struct State;
    std::unique_ptr<State> d;
};

// The file system an entry of the folder `parentPath` lands on when moved to the Trash: its
// own where a Trash on it takes the entry, else that of the user's Trash (by a copy). Nothing
// is made to find out. Nothing when either cannot be read.
std::optional<dev_t> destinationDevice(const QString& parentPath);

// Whether `bytes` of entries of the folder `parentPath` could land in the Trash: nothing where
// they would be moved within their own file system; where they would be copied into the
// user's Trash on another one, what stands in the way when that disk lacks room for them.
std::optional<NoRoom> roomFor(const QString& parentPath, uint64_t bytes);

// The free space a copy into the Trash must leave on the Trash's file system of `total`
// bytes: max(1 GiB, 5 %), the floor Work Guard keeps for its own copies. A copy that would cut
// into it is refused before it starts.
uint64_t copyFloor(uint64_t total);

// The absolute path as a Trash record stores it: every byte outside the unreserved set and
// "/" as %XX.
QByteArray encodePath(const QByteArray& path);

// Start-up: undoes what a mover of ours stopped part-way left in any Trash folder it wrote
// to (the user's or a file system's own): records it wrote whose item never arrived, and its
// half-done cross-device copies. Records and items of other programs are never touched.
// Returns how many were removed.
int removeIncompleteRecords();

}  // namespace Trash
