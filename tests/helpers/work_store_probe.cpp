// A real Work Guard for the tests that watch the store's writes from outside (under strace). It
// works in the home it is given (HOME, XDG_*) and exits:
//   work_store_probe sweep                 one sweep of the watched folders: their files' revisions
//   work_store_probe restore REVISION      restores REVISION over its file; prints where the
//                                          content it replaced is kept
// Exit status 0 once the work is done.
#include "core/Clock.h"
#include "core/Scheduler.h"
#include "guards/WorkGuard.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    SystemClock clock;
    QtScheduler scheduler;
    // The store's free-space floor is not what these runs are about.
    WorkGuard guard(WorkGuard::Collaborators{
        .clock = clock, .scheduler = scheduler,
        .space = [] { return std::optional(WorkSnapshotter::Space{uint64_t(1) << 42, uint64_t(1) << 41}); }});
    if (argc == 2 && std::strcmp(argv[1], "sweep") == 0) {
        guard.queue().sync([&] { guard.runSweep(QStringLiteral("probe")); });
        return guard.snapshotter().countSnapshots() > 0 ? 0 : 1;
    }
    if (argc == 3 && std::strcmp(argv[1], "restore") == 0) {
        const WorkGuard::RestoreResult r = guard.restoreSnapshot(QFile::decodeName(argv[2]), std::nullopt, true);
        if (r.kind != WorkGuard::RestoreResult::Kind::success) {
            std::fprintf(stderr, "restore failed: %s\n", qPrintable(r.message));
            return 1;
        }
        std::printf("%s\n", QFile::encodeName(r.keptAt).constData());
        return 0;
    }
    std::fprintf(stderr, "usage: %s sweep | restore REVISION\n", argv[0]);
    return 2;
}
