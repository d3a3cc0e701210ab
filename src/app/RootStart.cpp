#include "app/RootStart.h"

#include "core/FolderProblem.h"
#include "core/Paths.h"

#include <QByteArrayList>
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

void fallBackToNoWindow()
{
    // An entry may carry arguments ("xcb:name=value"): one try for each platform.
    const auto nameOf = [](const QByteArray& entry) {
        const qsizetype colon = entry.indexOf(':');
        return (colon < 0 ? entry : entry.first(colon)).trimmed().toLower();
    };
    QByteArrayList platforms;
    const auto add = [&](const QByteArray& entry) {
        const QByteArray name = nameOf(entry);
        if (name.isEmpty()) return;
        for (const QByteArray& known : std::as_const(platforms))
            if (nameOf(known) == name) return;
        platforms << entry.trimmed();
    };
    for (const QByteArray& entry : qgetenv("QT_QPA_PLATFORM").split(';')) add(entry);
    const bool x11 = !qEnvironmentVariableIsEmpty("DISPLAY");
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    // The session's own kind first, as the toolkit would choose.
    if (wayland && qgetenv("XDG_SESSION_TYPE") == "wayland") add("wayland");
    if (x11) add("xcb");
    if (wayland) add("wayland");
    add("offscreen");
    qputenv("QT_QPA_PLATFORM", platforms.join(';'));
}

}  // namespace RootStart
