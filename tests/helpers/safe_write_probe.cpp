// A small real writer for the tests that watch a safe write from outside (under strace): it
// writes one file the way the application does and exits.
//   safe_write_probe atomic FOLDER NAME [noreplace]   FileSafety::writeAtomically
//   safe_write_probe settings FILE                    the settings writer (UserDefaults)
//   safe_write_probe own FOLDER                       FileSafety::ownFolder, and what the user is told
//                                                     of a refusal (one "key=value" line each)
// Exit status 0 once the write has landed.
#include "core/FileSafety.h"
#include "core/FolderProblem.h"
#include "core/UserDefaults.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc >= 4 && std::strcmp(argv[1], "atomic") == 0) {
        const FileSafety::Fd dir(::open(argv[2], O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!dir.valid()) return 3;
        FileSafety::AtomicWriteOptions options;
        options.noReplace = argc >= 5 && std::strcmp(argv[4], "noreplace") == 0;
        const FileSafety::AtomicWrite written = FileSafety::writeAtomically(
            dir.get(), argv[3],
            [](int fd) {
                return FileSafety::writeAll(fd, QByteArrayLiteral("the new content\n")) ? Status::success()
                                                                                         : Status::failure(QStringLiteral("write"));
            },
            options);
        if (!written.ok()) std::fprintf(stderr, "write failed: %s\n", std::strerror(written.error));
        return written.ok() ? 0 : 1;
    }
    if (argc >= 3 && std::strcmp(argv[1], "settings") == 0) {
        UserDefaults defaults(QFile::decodeName(argv[2]));
        defaults.setString(QStringLiteral("probe"), QStringLiteral("the new content"));
        defaults.flush();
        return 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "own") == 0) {
        const FileSafety::OwnFolder own = FileSafety::ownFolder(QFile::decodeName(argv[2]));
        std::printf("ok=%d\nwhy=%d\nowner=%u\nerror=%d\nrefusal=%s\n", int(own.ok()), int(own.why), unsigned(own.owner),
                    own.error, own.refusal.toUtf8().constData());
        if (!own.ok()) {
            const FolderProblem problem = FolderProblems::of(own);
            std::printf("folder=%s\nreason=%s\ncommand=%s\n", problem.folder.toUtf8().constData(),
                        problem.reason.toUtf8().constData(), problem.command.toUtf8().constData());
        }
        return 0;
    }
    std::fprintf(stderr, "usage: %s atomic FOLDER NAME [noreplace] | settings FILE | own FOLDER\n", argv[0]);
    return 2;
}
