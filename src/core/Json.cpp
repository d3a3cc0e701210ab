#include "core/Json.h"

#include "core/Dates.h"
#include "core/FileSafety.h"
#include "core/Log.h"
#include "core/Uuid.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cmath>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Json {

bool isInteger(const QJsonValue& value)
{
    if (!value.isDouble()) return false;
    const double d = value.toDouble();
    return std::isfinite(d) && std::floor(d) == d && std::fabs(d) < 9.007199254740992e15;
}

std::optional<QJsonValue> Decoder::required(const QString& key)
{
    auto it = m_object.constFind(key);
    if (it == m_object.constEnd() || it->isNull() || it->isUndefined()) {
        m_ok = false;
        return std::nullopt;
    }
    return *it;
}

std::optional<QJsonValue> Decoder::optional(const QString& key)
{
    auto it = m_object.constFind(key);
    if (it == m_object.constEnd() || it->isNull() || it->isUndefined()) return std::nullopt;
    return *it;
}

QString Decoder::string(const QString& key)
{
    auto v = required(key);
    if (!v) return {};
    if (!v->isString()) { m_ok = false; return {}; }
    return v->toString();
}

double Decoder::number(const QString& key)
{
    auto v = required(key);
    if (!v) return 0;
    if (!v->isDouble()) { m_ok = false; return 0; }
    return v->toDouble();
}

qint64 Decoder::integer(const QString& key)
{
    auto v = required(key);
    if (!v) return 0;
    if (!isInteger(*v)) { m_ok = false; return 0; }
    return qint64(v->toDouble());
}

bool Decoder::boolean(const QString& key)
{
    auto v = required(key);
    if (!v) return false;
    if (!v->isBool()) { m_ok = false; return false; }
    return v->toBool();
}

QDateTime Decoder::date(const QString& key)
{
    const double s = number(key);
    if (!m_ok) return {};
    // A date no file of ours can hold is as good as missing, and this one is required.
    const std::optional<QDateTime> d = Dates::fromStoredSeconds(s);
    if (!d) m_ok = false;
    return d.value_or(QDateTime());
}

QUuid Decoder::uuid(const QString& key)
{
    const QString s = string(key);
    if (!m_ok) return {};
    QUuid id = Uuids::parse(s);
    if (id.isNull()) m_ok = false;
    return id;
}

QJsonArray Decoder::array(const QString& key)
{
    auto v = required(key);
    if (!v) return {};
    if (!v->isArray()) { m_ok = false; return {}; }
    return v->toArray();
}

QJsonObject Decoder::object(const QString& key)
{
    auto v = required(key);
    if (!v) return {};
    if (!v->isObject()) { m_ok = false; return {}; }
    return v->toObject();
}

std::optional<QString> Decoder::optString(const QString& key)
{
    auto v = optional(key);
    if (!v) return std::nullopt;
    if (!v->isString()) { m_ok = false; return std::nullopt; }
    return v->toString();
}

std::optional<double> Decoder::optNumber(const QString& key)
{
    auto v = optional(key);
    if (!v) return std::nullopt;
    if (!v->isDouble()) { m_ok = false; return std::nullopt; }
    return v->toDouble();
}

std::optional<qint64> Decoder::optInteger(const QString& key)
{
    auto v = optional(key);
    if (!v) return std::nullopt;
    if (!isInteger(*v)) { m_ok = false; return std::nullopt; }
    return qint64(v->toDouble());
}

std::optional<bool> Decoder::optBoolean(const QString& key)
{
    auto v = optional(key);
    if (!v) return std::nullopt;
    if (!v->isBool()) { m_ok = false; return std::nullopt; }
    return v->toBool();
}

std::optional<QDateTime> Decoder::optDate(const QString& key)
{
    auto n = optNumber(key);
    if (!n) return std::nullopt;
    // A date no file of ours can hold is treated as missing.
    return Dates::fromStoredSeconds(*n);
}

std::optional<QJsonDocument> readFile(const QString& path, qint64 maxBytes)
{
    using Refusal = FileSafety::StoredRead::Refusal;
    const FileSafety::StoredRead read = FileSafety::readStoredFile(path, maxBytes);
    if (read.refusal == Refusal::notRegularFile || read.refusal == Refusal::tooLarge)
        Log::line(QStringLiteral("[Veltranmoor] Ignoring ") + path + QStringLiteral(" (") + read.why() + QLatin1Char(')'));
    if (!read.ok()) return std::nullopt;
    QJsonParseError error{};
    QJsonDocument doc = QJsonDocument::fromJson(read.bytes, &error);
    if (error.error != QJsonParseError::NoError) return std::nullopt;
    return doc;
}

Status writeFile(const QString& path, const QByteArray& bytes, const WriteOptions& options)
{
    return writeFile(
        path,
        [&bytes](QIODevice& out) {
            return out.write(bytes) == bytes.size() ? Status::success() : Status::failure(out.errorString());
        },
        options);
}

namespace {

// The temporary a save's file holds while it has a name but not yet the final one: the name, a
// dot and six ASCII letters, the pattern isSaveTemporary knows, so start-up removes what a stop
// between the two steps leaves.
QByteArray saveTemporaryFor(const QByteArray& name)
{
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    QByteArray out = name + '.';
    for (int i = 0; i < 6; ++i) out += kLetters[QRandomGenerator::global()->bounded(52)];
    return out;
}

// What a link leads to, for the console line that says it is left alone.
QString leadsTo(const QString& path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return FileSafety::errorText(errno);
    if (S_ISFIFO(st.st_mode)) return QStringLiteral("a FIFO");
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return QStringLiteral("a device");
    if (S_ISDIR(st.st_mode)) return QStringLiteral("a folder");
    if (S_ISSOCK(st.st_mode)) return QStringLiteral("a socket");
    if (st.st_uid != ::geteuid()) return QStringLiteral("another user's file");
    return QStringLiteral("a file outside our folder");
}

// Where a save through the link at `path` may land: the regular file of the user's own at the
// link's end, in its folder. Nothing when the link leads anywhere else.
struct LinkTarget {
    FileSafety::Fd folder;
    QByteArray name;
};
std::optional<LinkTarget> ownRegularTarget(const QString& path)
{
    const QString target = QFileInfo(path).canonicalFilePath();
    if (target.isEmpty()) return std::nullopt;
    const QFileInfo info(target);
    LinkTarget out{FileSafety::Fd(::open(QFile::encodeName(info.absolutePath()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC)),
                   QFile::encodeName(info.fileName())};
    if (!out.folder.valid()) return std::nullopt;
    struct stat st;
    if (::fstatat(out.folder.get(), out.name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return std::nullopt;
    return out;
}

}  // namespace

Status writeFile(const QString& path, const std::function<Status(QIODevice& out)>& fill, const WriteOptions& options)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    FileSafety::Fd dir;
    if (options.folderChosenByUser) {
        if (!QDir().mkpath(folder)) return Status::failure(QStringLiteral("Cannot create folder ") + folder);
        dir = FileSafety::Fd(::open(QFile::encodeName(folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!dir.valid()) return Status::failure(FileSafety::errorText(errno));
    } else {
        // Checked before anything is written, and the write goes to the folder that was checked.
        FileSafety::OwnFolder own = FileSafety::ownFolder(folder);
        if (!own.ok()) return Status::failure(QStringLiteral("the folder %1 is not used: %2").arg(own.path, own.refusal));
        dir = std::move(own.fd);
    }
    QByteArray name = QFile::encodeName(info.fileName());

    // A link under the name is replaced by the file itself: whatever it leads to (a FIFO, a
    // device, a file of someone else's) is never opened, let alone written.
    struct stat existing;
    if (::fstatat(dir.get(), name.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(existing.st_mode)) {
        std::optional<LinkTarget> through = options.mayWriteThroughOwnLink ? ownRegularTarget(path) : std::nullopt;
        if (through) {
            dir = std::move(through->folder);
            name = std::move(through->name);
        } else {
            Log::line(QStringLiteral("[Veltranmoor] Saving %1 in place of the link it was; what the link led to (%2) is left as it is")
                          .arg(path, leadsTo(path)));
        }
    }

    FileSafety::AtomicWriteOptions atomic;
    // 0666 less the umask for a new file, as any program makes one; a regular file under the name
    // passes its own mode on. A file that may hold a secret is the owner's alone whatever it had.
    atomic.mode = options.ownerOnly ? mode_t(0600) : mode_t(0666);
    atomic.keepMode = !options.ownerOnly;
    atomic.deferFolderSync = options.deferFolderSync;
    atomic.temporaryName = [&name] { return saveTemporaryFor(name); };
    Status filled = Status::success();
    const FileSafety::AtomicWrite written = FileSafety::writeAtomically(
        dir.get(), name,
        [&](int fd) {
            if (options.ownerOnly && ::fchmod(fd, 0600) != 0) {
                filled = Status::failure(FileSafety::errorText(errno));
                return filled;
            }
            QFile out;
            if (!out.open(fd, QIODevice::WriteOnly, QFileDevice::DontCloseHandle)) {
                filled = Status::failure(out.errorString());
                return filled;
            }
            filled = fill(out);
            // What is still buffered is written here, so that a full disk is seen before the name.
            if (filled.ok() && !out.flush()) filled = Status::failure(out.errorString());
            if (filled.ok() && out.error() != QFileDevice::NoError) filled = Status::failure(out.errorString());
            return filled;
        },
        atomic);
    if (!filled.ok()) return filled;
    if (!written.ok()) return Status::failure(FileSafety::errorText(written.error));
    return Status::success();
}

bool isSaveTemporary(const QByteArray& name)
{
    if (name.size() > 9 && name.endsWith(".json.tmp")) return true;
    // A save's temporary is the file's name, a dot and six ASCII letters (QSaveFile's pattern, which
    // the saves before this writer left and this one keeps).
    constexpr qsizetype kTail = 6;
    if (name.size() < 6 + kTail + 1) return false;
    const qsizetype tail = name.size() - kTail;
    if (name.mid(tail - 6, 6) != ".json.") return false;
    for (qsizetype i = tail; i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    }
    return true;
}

int removeTemporarySiblings(const QString& folder)
{
    // Read where the saves write: a link there to a folder of the user's own is that folder.
    const FileSafety::OwnFolder own = FileSafety::existingOwnFolder(folder);
    if (!own.ok()) return 0;
    const FileSafety::Fd& fd = own.fd;
    int removed = 0;
    FileSafety::forEachEntry(fd.get(), [&](const char* name, unsigned char) {
        if (!isSaveTemporary(QByteArray(name))) return;
        struct stat st;
        if (fstatat(fd.get(), name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) && unlinkat(fd.get(), name, 0) == 0) {
            ++removed;
        }
    });
    return removed;
}

QJsonValue dateValue(const QDateTime& time) { return Dates::toReferenceSeconds(time); }

}  // namespace Json
