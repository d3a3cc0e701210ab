#include "core/CopyWithTimes.h"

#include "core/FileClone.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

Status copyWithTimes(int srcFd, int dstFd)
{
    struct stat st;
    if (::fstat(srcFd, &st) != 0) return Status::failure(QString::fromLocal8Bit(std::strerror(errno)));
    Status copied = cloneFileContents(srcFd, dstFd);
    if (!copied.ok()) return copied;
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(dstFd, times) != 0) {
        const int error = errno;
        copied = Status::failure(QStringLiteral("the copy's modification time could not be set (") +
                                 QString::fromLocal8Bit(std::strerror(error)) + QLatin1Char(')'));
        // Callers that fall back on errno (a failed fill) see the real cause.
        errno = error;
    }
    return copied;
}
