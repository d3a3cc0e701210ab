#include "core/Json.h"

#include "core/Dates.h"
#include "core/FileSafety.h"
#include "core/Log.h"
#include "core/Uuid.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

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

Status writeFile(const QString& path, const std::function<Status(QIODevice& out)>& fill, const WriteOptions& options)
{
    struct stat existing;
    const bool exists = ::stat(QFile::encodeName(path).constData(), &existing) == 0;
    // QSaveFile follows a chain of links to the file, but takes a loop of links for a name of
    // its own and would put the file in the link's place.
    if (!exists && errno == ELOOP) return Status::failure(FileSafety::errorText(ELOOP));
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) return Status::failure(QStringLiteral("Cannot create folder ") + folder);

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return Status::failure(file.errorString());
    auto fail = [&file](const QString& error) {
        file.cancelWriting();
        return Status::failure(error);
    };
    // QSaveFile gives the new file the old one's mode with the owner's write bit added; the file
    // keeps exactly the mode it had, and one that may hold a secret is the owner's alone before
    // anything is written into it.
    if (options.ownerOnly || (exists && S_ISREG(existing.st_mode))) {
        const mode_t mode = options.ownerOnly ? mode_t(0600) : mode_t(existing.st_mode & 07777);
        if (::fchmod(file.handle(), mode) != 0) return fail(FileSafety::errorText(errno));
    }
    if (const Status filled = fill(file); !filled) return fail(filled.error());
    // What is still buffered is written here, so that a full disk is seen before the commit.
    if (!file.flush()) return fail(file.errorString());
    if (!file.commit()) return Status::failure(file.errorString());  // the commit syncs the file first

    // A rename is durable only once the folder holding it is on disk: the folder where the
    // file now is, at the end of any links.
    if (!options.deferFolderSync) {
        const QString written = QFileInfo(path).canonicalFilePath();
        FileSafety::syncFolder(written.isEmpty() ? folder : QFileInfo(written).absolutePath());
    }
    return Status::success();
}

bool isSaveTemporary(const QByteArray& name)
{
    if (name.size() > 9 && name.endsWith(".json.tmp")) return true;
    // QSaveFile's temporary is the file's name, a dot and six ASCII letters.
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
    const FileSafety::Fd fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) return 0;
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
