// stopped-processes.json: the processes a lost instance left stopped, as the next start reads
// them before it sends each one SIGCONT.
#include "FuzzSupport.h"

#include "optimisation/StoppedProcessRecord.h"

#include <QHash>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A path of the harness's own: the default one may be the user's state folder.
    const QString path = fuzz::privateHome() + QStringLiteral("/state/stopped-processes.json");
    fuzz::writeFile(path, fuzz::bytes(data, size));
    const QList<ProcessIdentity> loaded = StoppedProcessRecord(path).load();
    // A start signals each entry: 0, 1 or a negative pid would reach a process group, init or
    // every process the user has.
    for (const ProcessIdentity& p : loaded)
        if (p.pid <= 1) __builtin_trap();
    if (loaded.isEmpty()) return 0;

    // What a start accepts is what the record writes: written back, it reads the same, one
    // entry per pid with the start time it was given last.
    QHash<int32_t, uint64_t> last;
    for (const ProcessIdentity& p : loaded) last.insert(p.pid, p.startTime);
    StoppedProcessRecord again(path);
    for (const ProcessIdentity& p : loaded)
        if (!again.add(p)) return 0;  // a full disk, not the parser's fault
    const QList<ProcessIdentity> reread = again.load();
    if (reread.size() != last.size()) __builtin_trap();
    for (const ProcessIdentity& p : reread)
        if (!last.contains(p.pid) || last.value(p.pid) != p.startTime) __builtin_trap();
    return 0;
}
