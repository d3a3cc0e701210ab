// A safe write as the kernel sees it: a real writer runs under strace, and the system calls it
// made are checked for the one order that survives a power cut. The file's data is synced
// before its final name appears (a name over an unsynced file can come back empty), and the
// folder is synced after (the new name itself is only durable then). Nothing inside the
// process can see this order, which is why it is watched from outside.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <optional>
#include <vector>

namespace {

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
std::vector<Call> parseTrace(const QString& trace)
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

bool succeeded(const Call& call) { return call.result.startsWith(QLatin1Char('0')); }

// The descriptor a call is made on and the path strace gave it: "5</tmp/x/#123 (deleted)>".
std::optional<std::pair<int, QString>> firstDescriptor(const Call& call)
{
    static const QRegularExpression fd(QStringLiteral(R"re(^(\d+)<([^>]*)>)re"));
    const auto m = fd.match(call.arguments);
    if (!m.hasMatch()) return std::nullopt;
    return std::make_pair(m.captured(1).toInt(), m.captured(2));
}

// The last quoted path of a link or rename: where the name goes.
QString destination(const Call& call)
{
    static const QRegularExpression quoted(QStringLiteral(R"re("((?:[^"\\]|\\.)*)")re"));
    QString last;
    for (auto it = quoted.globalMatch(call.arguments); it.hasNext();) last = it.next().captured(1);
    return last;
}

bool isDataSync(const Call& call) { return call.name == QLatin1String("fsync") || call.name == QLatin1String("fdatasync"); }

bool namesAFile(const Call& call)
{
    static const QStringList naming{QStringLiteral("linkat"), QStringLiteral("link"), QStringLiteral("renameat"),
                                    QStringLiteral("renameat2"), QStringLiteral("rename")};
    return naming.contains(call.name);
}

// The calls that touched the folder, for a failure's message.
QString describe(const std::vector<Call>& calls, const QString& folder)
{
    QString out;
    for (const Call& call : calls) {
        if (call.text.contains(folder)) out += call.text + QLatin1Char('\n');
    }
    return out;
}

// What is wrong with the order of `calls` for a write of `folder`/`name`; empty when nothing.
QString orderFault(const std::vector<Call>& calls, const QString& folder, const QString& name)
{
    const QString inFolder = folder + QLatin1Char('/');
    // The call that gave the file its final name.
    const auto named = std::find_if(calls.begin(), calls.end(), [&](const Call& c) {
        return namesAFile(c) && succeeded(c) && QFileInfo(destination(c)).fileName() == name;
    });
    if (named == calls.end()) return QStringLiteral("no link or rename gave the file its name");

    // The file's data: the last write to a descriptor of a file in the folder, before the name.
    std::optional<int> dataFd;
    int lastWrite = -1;
    for (auto it = calls.begin(); it != named; ++it) {
        const auto fd = firstDescriptor(*it);
        if (!fd || !fd->second.startsWith(inFolder)) continue;
        if (it->name == QLatin1String("write") || it->name == QLatin1String("pwrite64") ||
            it->name == QLatin1String("writev")) {
            dataFd = fd->first;
            lastWrite = it->endLine;
        }
    }
    if (!dataFd) return QStringLiteral("no write of the file's content before its name appeared");

    const bool dataSynced = std::any_of(calls.begin(), named, [&](const Call& c) {
        const auto fd = firstDescriptor(c);
        return isDataSync(c) && succeeded(c) && fd && fd->first == *dataFd && c.startLine > lastWrite &&
               c.endLine < named->startLine;
    });
    if (!dataSynced) {
        return QStringLiteral("the file's data (descriptor %1) was not synced between its last write and its name").arg(*dataFd);
    }
    const bool folderSynced = std::any_of(named + 1, calls.end(), [&](const Call& c) {
        const auto fd = firstDescriptor(c);
        return isDataSync(c) && succeeded(c) && fd && fd->second == folder && c.startLine > named->endLine;
    });
    if (!folderSynced) return QStringLiteral("the folder was not synced after the name appeared");
    return {};
}

struct Traced {
    int exitCode = -1;
    QString trace;
    QString errorOutput;
};

Traced runTraced(const QString& strace, const QStringList& writer)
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
                                      QStringLiteral("trace=openat,write,pwrite64,writev,fsync,fdatasync,link,linkat,rename,"
                                                     "renameat,renameat2"),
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
    QFile file(log);
    if (file.open(QIODevice::ReadOnly)) traced.trace = QString::fromLocal8Bit(file.readAll());
    return traced;
}

// strace itself, or why it cannot trace here (a container that forbids ptrace).
std::pair<QString, QString> tracer()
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

}  // namespace

// The order check itself on hand-made traces: each of the three faults it exists for is seen.
TEST(SafeWriteOrder, TheCheckNamesEachMisorderedStep)
{
    const QString folder = QStringLiteral("/tmp/w");
    const QString sound = QStringLiteral(
        "10 openat(3</tmp/w>, \".\", O_RDWR|O_CLOEXEC|O_TMPFILE, 0600) = 4</tmp/w/#7 (deleted)>\n"
        "10 write(4</tmp/w/#7 (deleted)>, \"x\", 1) = 1\n"
        "11 fsync(4</tmp/w/#7 (deleted)> <unfinished ...>\n"
        "10 write(1</dev/pts/0>, \"y\", 1) = 1\n"
        "11 <... fsync resumed>) = 0\n"
        "11 linkat(AT_FDCWD</>, \"/proc/self/fd/4\", 3</tmp/w>, \"f.json\", AT_SYMLINK_FOLLOW) = 0\n"
        "11 fsync(5</tmp/w>) = 0\n");
    EXPECT_EQ(orderFault(parseTrace(sound), folder, QStringLiteral("f.json")), QString());

    struct Row {
        const char* what;
        QString trace;
        const char* fault;
    } rows[] = {
        {"no data sync",
         QStringLiteral("10 write(4</tmp/w/.tmp-a>, \"x\", 1) = 1\n"
                        "10 renameat(3</tmp/w>, \".tmp-a\", 3</tmp/w>, \"f.json\") = 0\n"
                        "10 fsync(3</tmp/w>) = 0\n"),
         "was not synced"},
        {"data synced before its last write",
         QStringLiteral("10 write(4</tmp/w/.tmp-a>, \"x\", 1) = 1\n"
                        "10 fsync(4</tmp/w/.tmp-a>) = 0\n"
                        "10 write(4</tmp/w/.tmp-a>, \"y\", 1) = 1\n"
                        "10 renameat(3</tmp/w>, \".tmp-a\", 3</tmp/w>, \"f.json\") = 0\n"
                        "10 fsync(3</tmp/w>) = 0\n"),
         "was not synced"},
        {"data sync returns after the name appears",
         QStringLiteral("10 write(4</tmp/w/.tmp-a>, \"x\", 1) = 1\n"
                        "11 fsync(4</tmp/w/.tmp-a> <unfinished ...>\n"
                        "10 renameat(3</tmp/w>, \".tmp-a\", 3</tmp/w>, \"f.json\") = 0\n"
                        "11 <... fsync resumed>) = 0\n"
                        "10 fsync(3</tmp/w>) = 0\n"),
         "was not synced"},
        {"folder synced before the name",
         QStringLiteral("10 write(4</tmp/w/.tmp-a>, \"x\", 1) = 1\n"
                        "10 fdatasync(4</tmp/w/.tmp-a>) = 0\n"
                        "10 fsync(3</tmp/w>) = 0\n"
                        "10 renameat(3</tmp/w>, \".tmp-a\", 3</tmp/w>, \"f.json\") = 0\n"),
         "folder was not synced"},
        {"the rename failed",
         QStringLiteral("10 write(4</tmp/w/.tmp-a>, \"x\", 1) = 1\n"
                        "10 fsync(4</tmp/w/.tmp-a>) = 0\n"
                        "10 renameat(3</tmp/w>, \".tmp-a\", 3</tmp/w>, \"f.json\") = -1 EXDEV (Invalid cross-device link)\n"
                        "10 fsync(3</tmp/w>) = 0\n"),
         "gave the file its name"},
    };
    for (const Row& row : rows) {
        EXPECT_TRUE(orderFault(parseTrace(row.trace), folder, QStringLiteral("f.json")).contains(QLatin1String(row.fault)))
            << row.what << ": " << orderFault(parseTrace(row.trace), folder, QStringLiteral("f.json")).toStdString();
    }
}

// The real writers: the toolkit's atomic write (a new name, a replaced file, a name that must
// not be replaced) and the settings writer, each run in a process of its own under strace.
TEST(SafeWriteOrder, RealWritersSyncTheDataBeforeTheNameAndTheFolderAfter)
{
    const auto [strace, why] = tracer();
    if (strace.isEmpty()) GTEST_SKIP() << why.toStdString();

    struct Row {
        const char* what;
        QStringList arguments;  // after the probe; FOLDER stands for the folder written in
        const char* name;
        bool existing;
    } rows[] = {
        {"atomic write, new name", {QStringLiteral("atomic"), QStringLiteral("FOLDER"), QStringLiteral("f.bin")}, "f.bin", false},
        {"atomic write over a file", {QStringLiteral("atomic"), QStringLiteral("FOLDER"), QStringLiteral("f.bin")}, "f.bin", true},
        {"atomic write, no replacing",
         {QStringLiteral("atomic"), QStringLiteral("FOLDER"), QStringLiteral("f.bin"), QStringLiteral("noreplace")},
         "f.bin",
         false},
        {"settings, first write", {QStringLiteral("settings"), QStringLiteral("FOLDER/settings.json")}, "settings.json", false},
        {"settings over a file", {QStringLiteral("settings"), QStringLiteral("FOLDER/settings.json")}, "settings.json", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString folder = QFileInfo(dir.path()).canonicalFilePath();
        const QString target = folder + QLatin1Char('/') + QLatin1String(row.name);
        if (row.existing) {
            QFile old(target);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write(row.name == QByteArray("settings.json") ? "{\"old\":true}" : "the old content\n");
        }
        QStringList writer{QStringLiteral(VELTRANMOOR_SAFE_WRITE_PROBE)};
        for (const QString& argument : row.arguments) writer.append(QString(argument).replace(QLatin1String("FOLDER"), folder));

        const Traced traced = runTraced(strace, writer);
        ASSERT_EQ(traced.exitCode, 0) << traced.errorOutput.toStdString();
        QFile written(target);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_TRUE(written.readAll().contains("the new content"));

        const std::vector<Call> calls = parseTrace(traced.trace);
        const QString fault = orderFault(calls, folder, QLatin1String(row.name));
        EXPECT_EQ(fault, QString()) << "in " << folder.toStdString() << ":\n" << describe(calls, folder).toStdString();
    }
}
