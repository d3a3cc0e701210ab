#include "platform/UserDirs.h"

#include "core/FileSafety.h"
#include "core/Paths.h"

#include <QDir>

namespace UserDirs {

namespace {

// The file is a few hundred bytes; the cap only keeps a huge one from being read.
constexpr qint64 kMaxBytes = 64 * 1024;

}  // namespace

std::optional<QString> parse(const QByteArray& text, const QString& key, const QString& home)
{
    const QByteArray prefix = key.toUtf8() + '=';
    std::optional<QString> found;
    for (const QByteArray& raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (!line.startsWith(prefix)) continue;
        QString value = QString::fromUtf8(line.mid(prefix.size())).trimmed();
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        if (value == QLatin1String("$HOME") || value.startsWith(QLatin1String("$HOME/")))
            value = home + value.mid(5);
        if (!QDir::isAbsolutePath(value)) {
            found.reset();
            continue;
        }
        found = QDir::cleanPath(value);
    }
    return found;
}

QByteArray readFile(const QString& path)
{
    FileSafety::StoredRead read = FileSafety::readStoredFileSayingRefusals(path, kMaxBytes);
    return read.ok() ? std::move(read.bytes) : QByteArray();
}

QString folder(const QString& key, const QString& defaultName, SwitchedOff switchedOff)
{
    const QString home = QDir::cleanPath(Paths::home());
    const QString fallback = home + QLatin1Char('/') + defaultName;
    const std::optional<QString> named = parse(readFile(Paths::configHome() + QStringLiteral("/user-dirs.dirs")), key, home);
    if (!named) return fallback;
    if (*named == home && switchedOff == SwitchedOff::defaultFolder) return fallback;
    return *named;
}

}  // namespace UserDirs
