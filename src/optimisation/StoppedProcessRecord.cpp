#include "optimisation/StoppedProcessRecord.h"

#include "core/FileSafety.h"
#include "core/Json.h"
#include "core/Paths.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {
const QString pidKey = QStringLiteral("pid");
const QString startTimeKey = QStringLiteral("startTime");
}  // namespace

StoppedProcessRecord::StoppedProcessRecord(QString path) : m_path(std::move(path)) {}

QString StoppedProcessRecord::defaultPath()
{
    return Paths::stateHome() + QStringLiteral("/Veltranmoor/stopped-processes.json");
}

Status StoppedProcessRecord::add(ProcessIdentity process)
{
    const QList<ProcessIdentity> before = m_entries;
    m_entries.removeIf([&](const ProcessIdentity& p) { return p.pid == process.pid; });
    m_entries.append(process);
    const Status written = write();
    if (!written) m_entries = before;
    return written;
}

Status StoppedProcessRecord::remove(int32_t pid)
{
    if (m_entries.removeIf([&](const ProcessIdentity& p) { return p.pid == pid; }) == 0) return Status::success();
    if (m_entries.isEmpty()) {
        clear();
        return Status::success();
    }
    return write();
}

void StoppedProcessRecord::clear()
{
    m_entries.clear();
    ::unlink(QFile::encodeName(m_path).constData());
}

Status StoppedProcessRecord::write()
{
    QJsonArray entries;
    for (const ProcessIdentity& p : std::as_const(m_entries))
        entries.append(QJsonObject{{pidKey, double(p.pid)}, {startTimeKey, double(p.startTime)}});
    const QByteArray bytes = QJsonDocument(entries).toJson(QJsonDocument::Compact);

    const QFileInfo info(m_path);
    const FileSafety::OwnFolder dir = FileSafety::ownFolder(info.absolutePath());
    if (!dir.ok()) return Status::failure(QStringLiteral("the folder %1 is not used: %2").arg(dir.path, dir.refusal));
    // Not synced: the record has to outlive this process, not the machine (a power cut ends the
    // stopped processes too), and a sync per stop would hold the main thread on a slow disk.
    FileSafety::AtomicWriteOptions options;
    options.sync = false;
    const FileSafety::AtomicWrite made = FileSafety::writeAtomically(
        dir.fd.get(), QFile::encodeName(info.fileName()),
        [&bytes](int fd) {
            return FileSafety::writeAll(fd, bytes) ? Status::success() : Status::failure(FileSafety::errorText(errno));
        },
        options);
    if (!made.ok()) return Status::failure(FileSafety::errorText(made.error));
    return Status::success();
}

QList<ProcessIdentity> StoppedProcessRecord::load() const
{
    const std::optional<QJsonDocument> document = Json::readFile(m_path, maxFileBytes);
    if (!document || !document->isArray()) return {};
    QList<ProcessIdentity> entries;
    for (const QJsonValue& value : document->array()) {
        const QJsonValue pid = value.toObject().value(pidKey);
        const QJsonValue startTime = value.toObject().value(startTimeKey);
        // Strictly what write() makes; a pid that no process of ours can have is never signalled.
        if (!Json::isInteger(pid) || !Json::isInteger(startTime) || pid.toDouble() <= 1 ||
            pid.toDouble() > double(INT32_MAX) || startTime.toDouble() < 0)
            return {};
        entries.append(ProcessIdentity{int32_t(pid.toDouble()), uint64_t(startTime.toDouble())});
    }
    return entries;
}
