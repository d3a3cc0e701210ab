#pragma once

#include "core/Result.h"

#include <QByteArray>
#include <QString>

#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

// The file work that must stay safe where other programs (and other users' links) can change a
// folder under us: the Trash, Work Guard's store and restores, the watchers. Everything here
// works relative to an open folder descriptor and never follows a link below it, so a folder
// swapped for a link between two steps leads nowhere. This is the only copy of these steps in
// the application; the callers keep none of their own.
namespace FileSafety {

// A descriptor that closes itself.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(Fd&& other) noexcept : m_fd(other.release()) {}
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release();
    void reset();

private:
    int m_fd = -1;
};

// Flags for a folder opened one step at a time: never through a link.
inline constexpr int kFolderStep = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
inline constexpr int kFolderListable = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// One step down from the folder open at `parentFd` to its entry `name`, without following a
// link; the entry must be a folder. `listable` asks for a descriptor that can be read,
// otherwise an O_PATH one. Invalid, with errno set, when refused ("." and ".." and names with a
// "/" are refused with EINVAL, a link with ELOOP or ENOTDIR).
Fd openFolderAt(int parentFd, const QByteArray& name, bool listable = true);

// Walks from the folder open at `rootFd` down the "/"-separated `relative` path one folder at a
// time, as openFolderAt does. With `create`, missing folders are made (0777 less the umask, as
// any program makes them). An empty `relative` is the root itself.
Fd walkDown(int rootFd, const QByteArray& relative, bool create = false, bool listable = true);

struct ListingOptions {
    // Kept by a caller that lists many folders (a walk); a buffer of its own otherwise. Its size
    // is how much one system call reads: large folders list in fewer calls with a larger one.
    std::vector<char>* buffer = nullptr;
    // Reads `dirFd` itself, to its end, rather than a descriptor of its own: one open fewer for
    // a caller that opened the folder only to list it once. `dirFd` must then be readable.
    bool readCallersDescriptor = false;
};

// Calls `each` with the name and dirent type of every entry of the folder open at `dirFd`
// except "." and "..", in listing order. False when the folder could not be read to its end.
bool forEachEntry(int dirFd, const std::function<void(const char* name, unsigned char type)>& each,
                  const ListingOptions& options = {});
// The names forEachEntry gives; nothing when the folder could not be read to its end.
std::optional<std::vector<QByteArray>> listNames(int dirFd);

// Removes the entry `name` of the folder open at `dirFd` and, for a folder, everything below it
// down to `maxDepth` levels; a link is removed, never followed. With `mayRemove`, only entries
// it allows (told their lstat) go; a folder holding one it refuses stays with it. True when the
// entry is gone.
bool removeTree(int dirFd, const QByteArray& name, int maxDepth = 32,
                const std::function<bool(const struct stat&)>& mayRemove = {});

// fsync of the folder open at `dirFd` (an O_PATH descriptor is reopened for it).
int syncFolder(int dirFd);

// A folder of the application's own (its data, settings, state and cache folders and every
// folder in them, the snapshot store, the Trash, the autostart folder it writes its entry in):
// made where it is missing, with the folders above it, and opened without following a link at
// its own name. With `mode`, a folder standing there is given that mode through its own
// descriptor, never through a path. A link standing there is used only where it leads to a
// folder of this user's, which is left as the user made it; a link to anything else, and a
// folder of another user's, are refused, and the reason is said on the console once for each
// path. Where `path` lies inside one of the application's own folders (Paths::configDir,
// appSupportDir, cacheDir, stateDir), every folder from that one down is held to the same
// rule, so that a link in place of the data folder cannot lead the folders made in it
// elsewhere; the folders above that one (~/.local/share) are the user's and are taken as they
// stand. This is the one place where the application makes or fixes a folder of its own.
struct OwnFolder {
    // Why a folder is refused, for what the user can do about it.
    enum class Refused {
        no,
        otherUser,   // a folder of another user's stands there (`owner` is that user)
        notAFolder,  // something else stands there
        badLink,     // a link that leads nowhere, to no folder, or to another user's folder
        cannotOpen,  // a folder of the user's own that cannot be opened or made (`error`)
    };
    Fd fd;            // readable; invalid when refused
    QString path;     // where the folder is: the path given, or the folder a link there leads to;
                      // when refused, the folder that was refused (the path given or one above it)
    QString refusal;  // why it is not used
    Refused why = Refused::no;
    uid_t owner = 0;  // otherUser: who owns the folder
    int error = 0;    // cannotOpen: the errno
    bool missing = false;  // existingOwnFolder only: nothing stands there
    bool ok() const { return fd.valid(); }
};
OwnFolder ownFolder(const QString& path, std::optional<mode_t> mode = std::nullopt);
// ownFolder for a folder that is only read where it is (a start-up sweep of what a stop left):
// nothing is made or changed, and a folder that is missing is neither refused nor said.
OwnFolder existingOwnFolder(const QString& path);

bool writeAll(int fd, const QByteArray& bytes);
QString errorText(int error);

struct AtomicWriteOptions {
    // The new file's permission bits, less the umask as for any file a program makes.
    mode_t mode = 0600;
    // A regular file standing under the name passes its permission bits on to the new one;
    // `mode` is then only for a name that is new.
    bool keepMode = false;
    // Fail with EEXIST rather than replace what stands under the name.
    bool noReplace = false;
    // Sync the file before it takes its name, and the folder after.
    bool sync = true;
    // With `sync`: the folder is left to the caller, who writes several files in it and then
    // syncs it once (syncFolder).
    bool deferFolderSync = false;
    // Hold an exclusive flock on the file before it has any name.
    bool lockFirst = false;
    // A fresh hidden temporary name, used where the file system cannot make a nameless file or
    // where the file replaces another. Default: ".tmp-" and random letters.
    std::function<QByteArray()> temporaryName;
    // Told each temporary name before it appears in the folder; returning false stops the write.
    std::function<bool(const QByteArray& temporary)> announce;
    // Called with the complete, synced file just before it takes its name; returning false
    // stops the write (error ECANCELED) and nothing stays behind.
    std::function<bool(int fd)> beforeNamed;
};

struct AtomicWrite {
    Fd fd;          // the written file, still open (for a journal that goes on growing)
    int error = 0;  // errno of the step that failed; 0 on success
    bool ok() const { return error == 0; }
};

// Writes a file named `name` in the folder open at `dirFd` so that no reader ever meets it
// torn: `fill` writes the content into a file that has no name yet (O_TMPFILE; a hidden
// temporary name where the file system has none), the file is synced, then it takes its name
// in one step (linkat, or rename over the old file) and the folder is synced. On any failure
// nothing of it stays in the folder.
AtomicWrite writeAtomically(int dirFd, const QByteArray& name, const std::function<Status(int fd)>& fill,
                            const AtomicWriteOptions& options = {});

// fsync of the folder at `folder`, after writes whose folder sync was deferred.
void syncFolder(const QString& folder);

// What readStoredFile gives: the whole content, or why there is none.
struct StoredRead {
    enum class Refusal { none, missing, notRegularFile, tooLarge, unreadable };
    QByteArray bytes;
    Refusal refusal = Refusal::none;
    int error = 0;         // errno, for missing and unreadable
    qint64 maxBytes = 0;   // the cap it was read with
    bool ok() const { return refusal == Refusal::none; }
    // For a console line: "not a regular file", "larger than 4194304 bytes", the errno text.
    QString why() const;
};

// Reads a file the application keeps in one of its own folders as the untrusted input it is:
// anyone may have put a FIFO, a device or a huge file under its name. The open never blocks or
// takes a terminal; only a regular file is read (a link to one is followed); a file larger than
// `maxBytes` is refused whole, never cut, also when it grows while being read.
StoredRead readStoredFile(const QString& path, qint64 maxBytes);

// readStoredFile for a file read again and again (the desktop's files, read by several parts):
// a refusal other than a missing file is said on the console once for each path and reason,
// "[Veltranmoor] Ignoring <path> (<why>)".
StoredRead readStoredFileSayingRefusals(const QString& path, qint64 maxBytes);

}  // namespace FileSafety
