#pragma once

// qps, the process viewer the benches set ours beside: its home and its process.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include "Desktop.h"
#include "ProcessTree.h"

namespace bench {

// qps's settings as it writes them itself, with the update period at 1 s (in milliseconds).
inline bool readyQpsHome(const bench::RunAs& who, const QString& home)
{
    QDir(home).mkpath(QStringLiteral(".config/qps"));
    QDir(home).mkpath(QStringLiteral("run"));
    QFile::setPermissions(home + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile conf(home + QStringLiteral("/.config/qps/qps.conf"));
    if (!conf.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    conf.write("[General]\ninterval=1000\n");
    conf.close();
    giveTo(who, home);
    return true;
}

// The qps process below `root` (qps runs inside its own session bus, dbus-run-session, as it
// needs one; the bus daemon is not counted as qps's), or -1.
inline pid_t qpsBelow(pid_t root)
{
    for (long pid : treeOf(root)) {
        if (slurp("/proc/" + QByteArray::number(qlonglong(pid)) + "/comm").trimmed() == "qps") return pid_t(pid);
    }
    return -1;
}

}  // namespace bench
