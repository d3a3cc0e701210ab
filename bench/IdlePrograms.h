#pragma once

// Resting programs for the benchmarks: bench_mix_child in its idle mode, each with `threads`
// sleeping threads. The including target defines BENCH_MIX_CHILD, the child's path.
#include <spawn.h>
#include <string>
#include <sys/types.h>
#include <unistd.h>  // environ

namespace bench {

// The started program's pid, or -1 when it could not be started.
inline pid_t startIdleProgram(int threads)
{
    char program[] = BENCH_MIX_CHILD;
    char mode[] = "idle";
    std::string count = std::to_string(threads);
    char* argv[] = {program, mode, count.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0) return -1;
    return pid;
}

}  // namespace bench
