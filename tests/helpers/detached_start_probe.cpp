// Many detached starts that fail, at once from several threads, through the launcher; a
// process of its own, small, so that each fork is quick. Prints one line for every start that
// did not fail with its own cause, and exits 0 when there was none.
//   detached_start_probe FOLDER THREADS STARTS_EACH
#include "platform/linux/ProcessLauncher.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s FOLDER THREADS STARTS_EACH\n", argv[0]);
        return 2;
    }
    const QString folder = QFile::decodeName(argv[1]);
    const int threads = std::atoi(argv[2]);
    const int startsEach = std::atoi(argv[3]);
    // A file that is not executable, a program that is not there, a folder that is not there.
    const QString notExecutable = folder + QStringLiteral("/not-executable");
    QFile script(notExecutable);
    if (!script.open(QIODevice::WriteOnly) || script.write("#!/bin/sh\nexit 0\n") < 0) return 3;
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    const QString absent = folder + QStringLiteral("/absent");
    struct Case {
        QString program;
        QString workingDirectory;
        QString cause;
    };
    const std::vector<Case> cases{
        {notExecutable, {}, notExecutable + QStringLiteral(": Permission denied")},
        {absent, {}, absent + QStringLiteral(": No such file or directory")},
        {QStringLiteral("/bin/true"), folder + QStringLiteral("/no-folder"), QStringLiteral("/bin/true: No such file or directory")},
    };
    ProcessLauncher::recordStartState();
    std::mutex mutex;
    int wrong = 0;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < startsEach; ++i) {
                const Case& c = cases[size_t(t + i) % cases.size()];
                QString error;
                qint64 pid = -7;
                const bool started = ProcessLauncher::startDetached(c.program, {}, c.workingDirectory, &pid, &error);
                if (started || error != c.cause || pid != -7) {
                    std::lock_guard lock(mutex);
                    ++wrong;
                    std::printf("expected \"%s\": started %d, pid %lld, \"%s\"\n", qPrintable(c.cause), int(started),
                                static_cast<long long>(pid), qPrintable(error));
                }
            }
        });
    }
    for (std::thread& worker : workers) worker.join();
    std::fflush(stdout);
    return wrong == 0 ? 0 : 1;
}
