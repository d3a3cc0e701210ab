#pragma once

// Reads what tests/helpers/launch_probe wrote: one file per run in the probe folder.
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTest>

#include <optional>

namespace launch_probe {

struct Probe {
    uint64_t limit = 0;
    QString name;             // the name it was started by
    QStringList environment;  // sorted "NAME=value"
};

// Reads one report and removes it.
inline std::optional<Probe> take(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QList<QByteArray> parts = file.readAll().split('\0');
    file.remove();
    if (parts.isEmpty() || !parts.first().startsWith("limit ")) return std::nullopt;
    Probe probe;
    probe.limit = parts.takeFirst().mid(6).toULongLong();
    if (parts.isEmpty() || !parts.first().startsWith("name ")) return std::nullopt;
    probe.name = QString::fromLocal8Bit(parts.takeFirst().mid(5));
    for (const QByteArray& entry : parts)
        if (!entry.isEmpty()) probe.environment << QString::fromLocal8Bit(entry);
    return probe;
}

// Every report in `dir`, removed once read.
inline QList<Probe> takeAll(const QString& dir)
{
    QList<Probe> all;
    for (const QString& name : QDir(dir).entryList({QStringLiteral("*.probe")}, QDir::Files))
        if (std::optional<Probe> probe = take(dir + QLatin1Char('/') + name)) all << *probe;
    return all;
}

// The report of the one probe that ran since the last call; nullopt when none ran within the
// time, or more than one did.
inline std::optional<Probe> awaitOne(const QString& dir, int timeoutMs = 10000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (QDir(dir).entryList({QStringLiteral("*.probe")}, QDir::Files).isEmpty() && !deadline.hasExpired())
        QTest::qWait(20);
    // A second run would have been started by now.
    QTest::qWait(100);
    const QList<Probe> all = takeAll(dir);
    if (all.size() != 1) return std::nullopt;
    return all.first();
}

}  // namespace launch_probe
