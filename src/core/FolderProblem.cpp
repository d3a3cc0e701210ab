#include "core/FolderProblem.h"

#include "core/ByteCountFormatter.h"
#include "core/Paths.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

QString groupName(gid_t gid)
{
    std::vector<char> buffer(16384);
    struct group g {};
    struct group* found = nullptr;
    if (::getgrgid_r(gid, &g, buffer.data(), buffer.size(), &found) == 0 && found && found->gr_name)
        return QString::fromLocal8Bit(found->gr_name);
    return QString::number(gid);
}

QString giveBackAdvice(const QString& folder)
{
    return QStringLiteral("Give it back with: ") + FolderProblems::giveBackCommand(folder);
}

}  // namespace

QString FolderProblem::sentence() const
{
    QString out = folder + QLatin1Char(' ') + reason + QLatin1Char('.');
    if (!advice.isEmpty()) out += QLatin1Char(' ') + advice;
    return out;
}

namespace FolderProblems {

QString userName(uid_t uid)
{
    std::vector<char> buffer(16384);
    struct passwd p {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(uid, &p, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return QString::fromLocal8Bit(found->pw_name);
    return QStringLiteral("user ") + QString::number(uid);
}

QString shellQuoted(const QString& text)
{
    static const QString plain = QStringLiteral("@%+=:,./-_");
    bool safe = !text.isEmpty();
    for (const QChar c : text) {
        if (!(c.unicode() < 128 && (c.isLetterOrNumber() || plain.contains(c)))) {
            safe = false;
            break;
        }
    }
    if (safe) return text;
    QString out = text;
    out.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + out + QLatin1Char('\'');
}

QString giveBackCommand(const QString& folder)
{
    // To whom the folders are: the user this process runs as, unless that is root on a home of
    // another user's, where they go to the home's owner and that user's group, never to root.
    uid_t uid = ::geteuid();
    gid_t gid = ::getegid();
    struct stat home {};
    if (uid == 0 && ::stat(QFile::encodeName(Paths::home()).constData(), &home) == 0 && home.st_uid != 0) {
        uid = home.st_uid;
        gid = home.st_gid;
        std::vector<char> buffer(16384);
        struct passwd p {};
        struct passwd* found = nullptr;
        if (::getpwuid_r(uid, &p, buffer.data(), buffer.size(), &found) == 0 && found) gid = found->pw_gid;
    }
    // By number where the system has no name for the user or the group: chown takes both.
    const QString user = userName(uid);
    const QString owner = user.startsWith(QStringLiteral("user ")) ? QString::number(uid) : user;
    return QStringLiteral("sudo chown -R ") + shellQuoted(owner + QLatin1Char(':') + groupName(gid)) +
           QLatin1Char(' ') + shellQuoted(folder);
}

FolderProblem holdsOthers(const QString& folder, uid_t owner)
{
    FolderProblem p;
    p.folder = folder;
    p.owner = userName(owner);
    p.reason = QStringLiteral("holds folders that belong to ") + p.owner;
    p.command = giveBackCommand(folder);
    p.advice = giveBackAdvice(folder);
    return p;
}

FolderProblem diskFull(const QString& folder, quint64 need, quint64 total, quint64 available, bool binary)
{
    FolderProblem p;
    p.folder = folder;
    p.reason = QStringLiteral("is on a disk that is nearly full");
    // All the disk could ever give back is what it holds now.
    const quint64 held = total > available ? total - available : 0;
    if (need > held) {
        p.advice = QStringLiteral("That disk (") + formatStorageSize(double(total), binary) +
                   QStringLiteral(") is too small to keep snapshots on; keep your work on a larger disk.");
        return p;
    }
    p.advice = QStringLiteral("Free at least ") + formatStorageSize(double(std::max<quint64>(need, 1)), binary) +
               QStringLiteral(" on that disk (empty the Trash, remove large files); snapshots resume by themselves.");
    return p;
}

FolderProblem of(const FileSafety::OwnFolder& refused)
{
    using Refused = FileSafety::OwnFolder::Refused;
    FolderProblem p;
    p.folder = refused.path;
    switch (refused.why) {
    case Refused::otherUser:
        p.owner = userName(refused.owner);
        p.reason = QStringLiteral("belongs to ") + p.owner;
        p.command = giveBackCommand(refused.path);
        p.advice = giveBackAdvice(refused.path);
        return p;
    case Refused::notAFolder:
        p.reason = QStringLiteral("is no folder");
        p.advice = QStringLiteral("Move what stands there out of the way; the folder is made again.");
        return p;
    case Refused::badLink:
        p.reason = QStringLiteral("is a link that cannot be used (") + refused.refusal + QLatin1Char(')');
        p.advice = QStringLiteral("Remove the link, or point it at a folder of your own.");
        return p;
    case Refused::cannotOpen:
    case Refused::no:
        break;
    }
    const QByteArray native = QFile::encodeName(refused.path);
    struct stat st;
    if (::lstat(native.constData(), &st) != 0 && errno == ENOENT) {
        // Not there and not made: the folder it should be made in is at fault.
        const QString parent = refused.path.section(QLatin1Char('/'), 0, -2);
        struct stat above;
        if (!parent.isEmpty() && ::stat(QFile::encodeName(parent).constData(), &above) == 0 && above.st_uid != ::geteuid()) {
            p.folder = parent;
            p.owner = userName(above.st_uid);
            p.reason = QStringLiteral("belongs to ") + p.owner;
            p.command = giveBackCommand(parent);
            p.advice = giveBackAdvice(parent);
            return p;
        }
        p.reason = QStringLiteral("cannot be made (") + refused.refusal + QLatin1Char(')');
        return p;
    }
    if (refused.error == EACCES || refused.error == EPERM) {
        // The user's own folder with its permissions taken away.
        p.reason = QStringLiteral("cannot be opened (") + FileSafety::errorText(refused.error) + QLatin1Char(')');
        p.command = QStringLiteral("chmod u+rwx ") + shellQuoted(refused.path);
        p.advice = QStringLiteral("Allow yourself in with: ") + p.command;
        return p;
    }
    p.reason = QStringLiteral("cannot be used (") + refused.refusal + QLatin1Char(')');
    return p;
}

std::optional<FolderProblem> diagnose(const QString& folder)
{
    const FileSafety::OwnFolder found = FileSafety::existingOwnFolder(folder);
    if (found.ok() || found.missing) return std::nullopt;
    return of(found);
}

}  // namespace FolderProblems
