#include "app/RootStart.h"

#include "core/FolderProblem.h"
#include "core/Paths.h"

#include <QFile>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace RootStart {

QString refusal()
{
    if (::geteuid() != 0) return {};
    struct stat home {};
    if (::stat(QFile::encodeName(Paths::home()).constData(), &home) != 0 || home.st_uid == 0) return {};
    return QStringLiteral("Veltranmoor runs as the user whose home it is; start it as %1, not with sudo")
        .arg(FolderProblems::userName(home.st_uid));
}

void leaveTheHomeAlone()
{
    const QByteArray userHome = QFile::encodeName(Paths::home());
    if (qEnvironmentVariableIsEmpty("XAUTHORITY")) qputenv("XAUTHORITY", userHome + "/.Xauthority");
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    const bool known = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
                       found->pw_dir && found->pw_dir[0] == '/';
    qputenv("HOME", known ? QByteArray(found->pw_dir) : QByteArray("/root"));
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) qunsetenv(name);
}

}  // namespace RootStart
