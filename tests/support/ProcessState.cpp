#include "support/ProcessState.h"

#include <QFile>

QString processState(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return QStringLiteral("gone");
    const QByteArray text = stat.readAll();
    // The state follows the name, which ends at the last ')'.
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0 || close + 2 >= text.size()) return QStringLiteral("gone");
    return QString(QLatin1Char(text[close + 2]));
}
