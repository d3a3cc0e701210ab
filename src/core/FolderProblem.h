#pragma once

#include "core/FileSafety.h"

#include <QString>

#include <optional>
#include <sys/types.h>

// Why a folder of the application's own cannot be written, and what the user can do about it,
// in words a person acts on: the folder at fault, whose it is where that is the reason, and the
// way back. A folder left by a run as another user (an earlier `sudo -E veltranmoor`) is the
// common case: its remedy is the one command that gives it back, for the user to copy.
struct FolderProblem {
    QString folder;   // the folder at fault
    QString owner;    // the other user it belongs to, where that is the reason
    QString reason;   // what is wrong, said after the folder: "belongs to root", "is no folder"
    QString command;  // a shell command that puts it right, ready to copy; empty where words must do
    QString advice;   // what to do, in words; holds the command when there is one

    // "<folder> <reason>. <advice>"
    QString sentence() const;
    bool operator==(const FolderProblem&) const = default;
};

namespace FolderProblems {

// The problem behind a refusal of FileSafety::ownFolder (or existingOwnFolder).
FolderProblem of(const FileSafety::OwnFolder& refused);

// What stands in the way of writing in `folder`, one of the application's own, checked from
// the application's folder down as every save checks it; nothing is made or changed. Nothing
// when the folders are fine, or the one at fault is missing (a save makes it).
std::optional<FolderProblem> diagnose(const QString& folder);

// A folder of the user's own on a disk too full to write in: `need` bytes more must be freed
// on that disk of `total` bytes, of which `available` are free now. Sizes in the unit the
// Storage setting names (`binary`). Where freeing `need` is more than the disk could ever
// give (more than all it holds), the advice says the disk is too small instead.
FolderProblem diskFull(const QString& folder, quint64 need, quint64 total, quint64 available, bool binary);

// A folder of the user's own holding folders of another user's: give the whole folder back.
FolderProblem holdsOthers(const QString& folder, uid_t owner);

// "sudo chown -R USER:GROUP PATH" for the user and primary group this process runs as; run as
// root on another user's home, for the home's owner and that user's primary group.
QString giveBackCommand(const QString& folder);

// The login name of `uid`, or "user 1234" where it has none.
QString userName(uid_t uid);

// `text` as one word of a POSIX shell: as it is where that is safe, else in single quotes.
QString shellQuoted(const QString& text);

}  // namespace FolderProblems
