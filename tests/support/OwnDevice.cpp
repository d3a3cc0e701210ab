#include "support/OwnDevice.h"

#include <QFile>

#include <sys/stat.h>
#include <sys/sysmacros.h>

bool makeOwnZeroDevice(const QString& path)
{
    return ::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0600, makedev(1, 5)) == 0;
}

bool linkToOwnZeroDevice(const QString& device, const QString& link)
{
    return makeOwnZeroDevice(device) && QFile::link(device, link);
}
