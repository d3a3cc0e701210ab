#pragma once

// A write as the kernel sees it: a real writer runs under strace, and the system calls it made
// are checked for the one order that survives a power cut. The file's data is synced before its
// final name appears (a name over an unsynced file can come back empty), and the folder is
// synced after (the new name itself is only durable then). Nothing inside the process can see
// this order, which is why it is watched from outside.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace syscall_trace {

// One system call from the trace, its start and end lines joined.
struct Call {
    QString name;
    QString arguments;  // as strace prints them, with -y's paths after each descriptor
    QString result;     // what follows "= ", empty while unfinished
    int startLine = 0;  // where it began
    int endLine = 0;    // where it returned
    QString text;       // the lines, for messages
};

// "1234 name(args) = 0", "1234 name(args <unfinished ...>", "1234 <... name resumed>rest) = 0".
inline std::vector<Call> parseTrace(const QString& trace)
{
    static const QRegularExpression whole(QStringLiteral(R"re(^(\d+)\s+(\w+)\((.*)\)\s+=\s+(.*)$)re"));
    static const QRegularExpression started(QStringLiteral(R"re(^(\d+)\s+(\w+)\((.*?)\s*<unfinished \.\.\.>$)re"));
    static const QRegularExpression resumed(QStringLiteral(R"re(^(\d+)\s+<\.\.\. (\w+) resumed>(.*)\)\s+=\s+(.*)$)re"));
    std::vector<Call> calls;
    QHash<QString, Call> open;  // by thread id
    const QStringList lines = trace.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (const auto m = whole.match(line); m.hasMatch()) {
            calls.push_back({m.captured(2), m.captured(3), m.captured(4), i, i, line});
        } else if (const auto m = started.match(line); m.hasMatch()) {
            open.insert(m.captured(1), {m.captured(2), m.captured(3), {}, i, i, line});
        } else if (const auto m = resumed.match(line); m.hasMatch() && open.contains(m.captured(1))) {
            Call call = open.take(m.captured(1));
            call.arguments += m.captured(3);
            call.result = m.captured(4);
            call.endLine = i;
            call.text += QLatin1Char('\n') + line;
            calls.push_back(call);
        }
    }
    std::sort(calls.begin(), calls.end(), [](const Call& a, const Call& b) { return a.startLine < b.startLine; });
    return calls;
}

inline bool succeeded(const Call& call) { return call.result.startsWith(QLatin1Char('0')); }

// The descriptor a call is made on and the path strace gave it: "5</tmp/x/#123 (deleted)>".
inline std::optional<std::pair<int, QString>> firstDescriptor(const Call& call)
{
    static const QRegularExpression fd(QStringLiteral(R"re(^(\d+)<([^>]*)>)re"));
    const auto m = fd.match(call.arguments);
    if (!m.hasMatch()) return std::nullopt;
    return std::make_pair(m.captured(1).toInt(), m.captured(2));
}

// The last quoted path of a link or rename: where the name goes.
inline QString destination(const Call& call)
{
    static const QRegularExpression quoted(QStringLiteral(R"re("((?:[^"\\]|\\.)*)")re"));
    QString last;
    for (auto it = quoted.globalMatch(call.arguments); it.hasNext();) last = it.next().captured(1);
    return last;
}

// The descriptor whose file a call puts data into, and its path: the first argument of a
// write, the third of copy_file_range (its first is the source), the first of a clone.
inline std::optional<std::pair<int, QString>> writtenDescriptor(const Call& call)
{
    static const QStringList writes{QStringLiteral("write"), QStringLiteral("pwrite64"), QStringLiteral("writev"),
                                    QStringLiteral("pwritev"), QStringLiteral("pwritev2"), QStringLiteral("sendfile")};
    if (writes.contains(call.name) ||
        (call.name == QLatin1String("ioctl") && call.arguments.contains(QLatin1String("FICLONE"))))
        return firstDescriptor(call);
    if (call.name != QLatin1String("copy_file_range")) return std::nullopt;
    static const QRegularExpression fd(QStringLiteral(R"re((\d+)<([^>]*)>)re"));
    auto it = fd.globalMatch(call.arguments);
    for (int i = 0; it.hasNext(); ++i) {
        const auto m = it.next();
        if (i == 1) return std::make_pair(m.captured(1).toInt(), m.captured(2));
    }
    return std::nullopt;
}

inline bool isDataSync(const Call& call) { return call.name == QLatin1String("fsync") || call.name == QLatin1String("fdatasync"); }

inline bool namesAFile(const Call& call)
{
    static const QStringList naming{QStringLiteral("linkat"), QStringLiteral("link"), QStringLiteral("renameat"),
                                    QStringLiteral("renameat2"), QStringLiteral("rename")};
    return naming.contains(call.name);
}

// The calls that touched the folder, for a failure's message.
inline QString describe(const std::vector<Call>& calls, const QString& folder)
{
    QString out;
    for (const Call& call : calls) {
        if (call.text.contains(folder)) out += call.text + QLatin1Char('\n');
    }
    return out;
}

// The file a naming call gives its name to, as the descriptor it was written through: its number
// and its path when the trace shows them (-1 or empty where it does not). A link names a
// descriptor ("/proc/self/fd/N", or N with AT_EMPTY_PATH), a rename a temporary name in the
// folder; the open that returned it, the last before the name, gives the other half.
struct Named {
    int fd = -1;
    QString path;
    int openedLine = -1;
};
inline std::optional<Named> namedFile(const std::vector<Call>& calls, std::vector<Call>::const_iterator named,
                                      const QString& folder)
{
    static const QRegularExpression procFd(QStringLiteral(R"re("/proc/self/fd/(\d+)")re"));
    static const QRegularExpression quoted(QStringLiteral(R"re("((?:[^"\\]|\\.)*)")re"));
    static const QRegularExpression returned(QStringLiteral(R"re(^(\d+)<([^>]*)>)re"));
    Named out;
    if (named->name.startsWith(QLatin1String("link"))) {
        if (const auto m = procFd.match(named->arguments); m.hasMatch()) {
            out.fd = m.captured(1).toInt();
        } else if (const auto first = firstDescriptor(*named); first && named->arguments.contains(QLatin1String("AT_EMPTY_PATH"))) {
            out.fd = first->first;
            out.path = first->second;
        }
    } else if (const auto m = quoted.match(named->arguments); m.hasMatch()) {
        const QString source = m.captured(1);
        out.path = source.startsWith(QLatin1Char('/')) ? source : folder + QLatin1Char('/') + source;
        // A temporary name given by a link before (a nameless file linked, then renamed over
        // the old one): the file is the one that link named.
        for (auto it = named; it != calls.begin();) {
            --it;
            if (!it->name.startsWith(QLatin1String("link")) || !succeeded(*it)) continue;
            const QString target = destination(*it);
            if (target == out.path || (folder + QLatin1Char('/') + target) == out.path) return namedFile(calls, it, folder);
        }
    }
    if (out.fd < 0 && out.path.isEmpty()) return std::nullopt;
    for (auto it = named; it != calls.begin();) {
        --it;
        const auto m = returned.match(it->result);
        if (!m.hasMatch()) continue;
        if ((out.fd >= 0 && m.captured(1).toInt() == out.fd) || (out.fd < 0 && m.captured(2) == out.path)) {
            out.fd = m.captured(1).toInt();
            out.path = m.captured(2);
            out.openedLine = it->endLine;
            break;
        }
    }
    return out;
}

// What is wrong with the order of `calls` for a write of `folder`/`name`; empty when nothing.
inline QString orderFault(const std::vector<Call>& calls, const QString& folder, const QString& name)
{
    const QString inFolder = folder + QLatin1Char('/');
    // The call that gave the file its final name.
    const auto named = std::find_if(calls.begin(), calls.end(), [&](const Call& c) {
        return namesAFile(c) && succeeded(c) && QFileInfo(destination(c)).fileName() == name;
    });
    if (named == calls.end()) return QStringLiteral("no link or rename gave the file its name");
    const std::optional<Named> file = namedFile(calls, named, folder);
    if (!file) return QStringLiteral("the trace does not show which file took the name");
    // The descriptor of the named file, as the calls before the name show it: other files
    // written in the same folder meanwhile are not it.
    const auto isTheFile = [&](const Call& c, const std::pair<int, QString>& fd) {
        if (c.startLine < file->openedLine) return false;
        if (file->fd >= 0 && fd.first != file->fd) return false;
        return file->path.isEmpty() ? fd.second.startsWith(inFolder) : fd.second == file->path;
    };

    // The file's data: its last write before the name.
    int lastWrite = -1;
    for (auto it = calls.begin(); it != named; ++it) {
        const auto fd = writtenDescriptor(*it);
        if (fd && isTheFile(*it, *fd)) lastWrite = it->endLine;
    }
    if (lastWrite < 0) return QStringLiteral("no write of the file's content before its name appeared");

    const bool dataSynced = std::any_of(calls.begin(), named, [&](const Call& c) {
        const auto fd = firstDescriptor(c);
        return isDataSync(c) && succeeded(c) && fd && isTheFile(c, *fd) && c.startLine > lastWrite &&
               c.endLine < named->startLine;
    });
    if (!dataSynced) {
        return QStringLiteral("the file's data (%1) was not synced between its last write and its name")
            .arg(file->path.isEmpty() ? QStringLiteral("descriptor %1").arg(file->fd) : file->path);
    }
    const bool folderSynced = std::any_of(named + 1, calls.end(), [&](const Call& c) {
        const auto fd = firstDescriptor(c);
        return isDataSync(c) && succeeded(c) && fd && fd->second == folder && c.startLine > named->endLine;
    });
    if (!folderSynced) return QStringLiteral("the folder was not synced after the name appeared");
    return {};
}

// What is wrong with how the folder `parent`/`name` was made; empty when nothing: it was made
// (mkdir) and `parent` synced after, so its name survives a power cut with what it holds.
inline QString madeFolderFault(const std::vector<Call>& calls, const QString& parent, const QString& name)
{
    const QString path = parent + QLatin1Char('/') + name;
    const auto made = std::find_if(calls.begin(), calls.end(), [&](const Call& c) {
        return (c.name == QLatin1String("mkdir") || c.name == QLatin1String("mkdirat")) && succeeded(c) &&
               (destination(c) == path || (destination(c) == name && c.arguments.contains(QLatin1Char('<') + parent + QLatin1Char('>'))));
    });
    if (made == calls.end()) return QStringLiteral("no mkdir made ") + path;
    const bool synced = std::any_of(made + 1, calls.end(), [&](const Call& c) {
        const auto fd = firstDescriptor(c);
        return isDataSync(c) && succeeded(c) && fd && fd->second == parent && c.startLine > made->endLine;
    });
    return synced ? QString() : QStringLiteral("the folder ") + parent + QStringLiteral(" was not synced after ") + name +
                                    QStringLiteral(" was made in it");
}

struct Traced {
    int exitCode = -1;
    QString trace;
    QString errorOutput;
    QByteArray output;  // the traced program's standard output
};

inline Traced runTraced(const QString& strace, const QStringList& writer)
{
    QTemporaryDir logDir;
    const QString log = logDir.filePath(QStringLiteral("trace"));
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The leak check stops the process's threads with ptrace, which a traced process refuses.
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    process.setProcessEnvironment(environment);
    process.start(strace, QStringList{QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-y"),
                                      QStringLiteral("-e"), QStringLiteral("signal=none"), QStringLiteral("-e"),
                                      QStringLiteral("trace=openat,write,pwrite64,writev,pwritev,pwritev2,sendfile,"
                                                     "copy_file_range,ioctl,fsync,fdatasync,link,linkat,rename,"
                                                     "renameat,renameat2,mkdir,mkdirat"),
                                      QStringLiteral("-o"), log} +
                              writer);
    Traced traced;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return traced;
    }
    traced.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    traced.errorOutput = QString::fromLocal8Bit(process.readAllStandardError());
    traced.output = process.readAllStandardOutput();
    QFile file(log);
    if (file.open(QIODevice::ReadOnly)) traced.trace = QString::fromLocal8Bit(file.readAll());
    return traced;
}

// strace itself, or why it cannot trace here (a container that forbids ptrace).
inline std::pair<QString, QString> tracer()
{
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty()) return {{}, QStringLiteral("strace is not installed (scripts/install-deps test)")};
    QProcess probe;
    probe.start(strace, {QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("true")});
    if (!probe.waitForFinished(30000) || probe.exitCode() != 0) {
        return {{}, QStringLiteral("strace cannot trace here: ") + QString::fromLocal8Bit(probe.readAllStandardError())};
    }
    return {strace, {}};
}

}  // namespace syscall_trace
