#include "core/Log.h"

#include "core/DisplayText.h"

#include <QByteArray>
#include <QStringList>
#include <QtGlobal>

#include <cerrno>
#include <climits>
#include <functional>
#include <mutex>
#include <optional>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How a line reaches what stderr is now.
enum class Route {
    none,      // nothing takes lines (stderr closed, or a pipe with no reader left)
    own,       // a non-blocking description of our own of the same pipe or terminal
    socket,    // send() with MSG_DONTWAIT on stderr itself
    direct,    // a regular file: a write there does not wait for a reader
    polled,    // no description of our own could be had: a write only when poll() says there is room
};

// What stderr is, to notice when someone puts something else there (dup2).
struct Identity {
    dev_t dev = 0;
    ino_t ino = 0;
    dev_t rdev = 0;
    mode_t type = 0;
    friend bool operator==(const Identity&, const Identity&) = default;
};

struct Target {
    Route route = Route::none;
    int fd = -1;  // ours to close when route is `own`
};

std::optional<Identity> identityOf(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::nullopt;
    return Identity{st.st_dev, st.st_ino, st.st_rdev, mode_t(st.st_mode & S_IFMT)};
}

// A pipe, FIFO or terminal is opened anew through /proc: a description of our own whose
// O_NONBLOCK touches neither the shell that shares stderr with us nor the programs we start
// (O_NONBLOCK set on the shared one would reach them all). Never blocks: a FIFO opened for
// writing with O_NONBLOCK fails at once when no one reads it, a terminal does not wait for
// its carrier.
Target openTarget(const Identity& stderrIs)
{
    switch (stderrIs.type) {
    case S_IFSOCK:
        return {Route::socket, -1};
    case S_IFIFO:
    case S_IFCHR: {
        const int fd = ::open("/proc/self/fd/2", O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) return {errno == ENXIO ? Route::none : Route::polled, -1};
        if (identityOf(fd) != stderrIs) {
            ::close(fd);
            return {Route::polled, -1};
        }
        return {Route::own, fd};
    }
    default:
        return {Route::direct, -1};
    }
}

// Writes what the target takes now, without waiting: the bytes taken, 0 when none.
ssize_t writeNow(const Target& target, const char* data, size_t size)
{
    ssize_t n = -1;
    switch (target.route) {
    case Route::none:
        return 0;
    case Route::own:
        do {
            n = ::write(target.fd, data, size);
        } while (n < 0 && errno == EINTR);
        break;
    case Route::socket:
        do {
            n = ::send(STDERR_FILENO, data, size, MSG_DONTWAIT);
        } while (n < 0 && errno == EINTR);
        break;
    case Route::direct: {
        size_t done = 0;
        while (done < size) {
            const ssize_t w = ::write(STDERR_FILENO, data + done, size - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) break;
            done += size_t(w);
        }
        return ssize_t(done);
    }
    case Route::polled: {
        // Room for a write of up to PIPE_BUF bytes; only another writer filling it in between
        // could make this one wait.
        pollfd p{STDERR_FILENO, POLLOUT, 0};
        if (size > PIPE_BUF || ::poll(&p, 1, 0) != 1 || (p.revents & POLLOUT) == 0) return 0;
        do {
            n = ::write(STDERR_FILENO, data, size);
        } while (n < 0 && errno == EINTR);
        break;
    }
    }
    return n > 0 ? n : 0;
}

// Never destroyed: a thread may still write a line while exit() runs the static destructors.
struct Console {
    std::mutex mutex;
    std::function<void(const QString&)> sink;
    std::optional<Identity> identity;
    Target target;
    // The rest of a line the console took only part of: it goes before anything else, so no
    // two lines of ours are ever mixed.
    QByteArray tail;
    quint64 dropped = 0;

    // The target for what stderr is now (mutex held).
    const Target& current()
    {
        const std::optional<Identity> now = identityOf(STDERR_FILENO);
        if (now != identity || target.route == Route::none) {
            if (target.fd >= 0) ::close(target.fd);
            target = now ? openTarget(*now) : Target{};
            identity = now;
            tail.clear();
        }
        return target;
    }

    // Whether the tail went out whole.
    bool flushTail(const Target& to)
    {
        if (tail.isEmpty()) return true;
        const ssize_t n = writeNow(to, tail.constData(), size_t(tail.size()));
        tail.remove(0, n);
        return tail.isEmpty();
    }

    // Whether the console took `bytes` (or their start, the rest becoming the tail).
    bool put(const Target& to, const QByteArray& bytes)
    {
        const ssize_t n = writeNow(to, bytes.constData(), size_t(bytes.size()));
        if (n <= 0) return false;
        if (n < bytes.size()) tail = bytes.mid(n);
        return true;
    }

    void write(const QByteArray& bytes)
    {
        const Target& to = current();
        if (!flushTail(to)) {
            ++dropped;
            return;
        }
        if (dropped > 0) {
            const QByteArray note = dropped == 1 ? QByteArrayLiteral("[Veltranmoor] 1 console line was dropped\n")
                                                 : "[Veltranmoor] " + QByteArray::number(dropped) +
                                                       " console lines were dropped\n";
            if (!put(to, note)) {
                ++dropped;
                return;
            }
            dropped = 0;
            if (!tail.isEmpty()) {
                dropped = 1;
                return;
            }
        }
        if (!put(to, bytes)) ++dropped;
    }
};

Console& console()
{
    static Console* const c = new Console;
    return *c;
}

}  // namespace

namespace Log {

QString escapeControls(const QString& text) { return DisplayText::escaped(text); }

void line(const QString& text)
{
    const QString safe = escapeControls(text);
    Console& c = console();
    std::lock_guard lock(c.mutex);
    if (c.sink) {
        c.sink(safe);
        return;
    }
    c.write(safe.toUtf8() + '\n');
}

void lastLine(const QString& text)
{
    const QString safe = escapeControls(text);
    Console& c = console();
    QByteArray bytes = safe.toUtf8() + '\n';
    // Whoever holds the lock holds it only for a write that does not wait; still, this thread
    // takes it only if it is free.
    std::unique_lock lock(c.mutex, std::try_to_lock);
    if (lock.owns_lock()) {
        if (c.sink) {
            c.sink(safe);
            return;
        }
        // Ends the line the console took only part of.
        if (!c.tail.isEmpty()) bytes.prepend('\n');
    }
    const std::optional<Identity> stderrIs = identityOf(STDERR_FILENO);
    if (!stderrIs) return;
    const Target target = openTarget(*stderrIs);
    writeNow(target, bytes.constData(), size_t(bytes.size()));
    if (target.fd >= 0) ::close(target.fd);
}

void takeToolkitMessages()
{
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
        const QStringList parts = qFormatLogMessage(type, context, message).split(QLatin1Char('\n'));
        for (const QString& part : parts) {
            if (!part.isEmpty()) line(part);
        }
    });
}

void setSink(std::function<void(const QString&)> sink)
{
    Console& c = console();
    std::lock_guard lock(c.mutex);
    c.sink = std::move(sink);
}

}  // namespace Log
