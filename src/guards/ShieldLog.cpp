#include "guards/ShieldLog.h"

#include "core/Clock.h"
#include "core/Executor.h"
#include "core/FileSafety.h"
#include "core/Log.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Not an errno: what stands under the name opened but is not a regular file.
constexpr int kNotRegular = -1;

}  // namespace

ShieldLog::ShieldLog(QString path, const Clock& clock, Executor& queue)
    : m_path(std::move(path)), m_clock(clock), m_queue(queue), m_refusalSaid(std::make_shared<std::atomic<bool>>(false))
{
}

QByteArray ShieldLog::formatLine(const QDateTime& at, const QString& message)
{
    return (QLatin1Char('[') + at.toUTC().toString(Qt::ISODate) + QStringLiteral("] ") + Log::escapeControls(message) +
            QLatin1Char('\n'))
        .toUtf8();
}

void ShieldLog::append(const QString& message)
{
    QByteArray line = formatLine(m_clock.now(), message);
    m_queue.async([path = m_path, line = std::move(line), refusalSaid = m_refusalSaid] {
        const QFileInfo info(path);
        const FileSafety::OwnFolder folder = FileSafety::ownFolder(info.absolutePath());
        if (!folder.ok()) return;
        // Anyone may put a FIFO, a device or a link under the log's name: the open never waits
        // for a reader and never follows a link, and only a regular file is written.
        const FileSafety::Fd fd(::openat(folder.fd.get(), QFile::encodeName(info.fileName()).constData(),
                                         O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW, 0600));
        int refused = fd.valid() ? 0 : errno;
        struct stat st;
        if (fd.valid() && (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))) refused = kNotRegular;
        if (refused) {
            if (refused == kNotRegular || refused == ELOOP || refused == ENXIO) {
                if (!refusalSaid->exchange(true))
                    Log::line(QStringLiteral("[Veltranmoor] Not writing to ") + path + QStringLiteral(" (a link, or not a regular file)"));
            }
            return;
        }
        const char* p = line.constData();
        qsizetype left = line.size();
        while (left > 0) {
            const ssize_t n = ::write(fd.get(), p, size_t(left));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            p += n;
            left -= n;
        }
    });
}
