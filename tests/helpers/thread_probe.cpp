// A process of a few threads for the process table's and the priority tests:
// `thread_probe THREADS spin|rest [spawn]` starts THREADS - 1 threads beside the main one; with
// "spin" the last of them burns CPU, with "rest" every thread sleeps. With "spawn" the first
// started thread (not the main one) waits for signals and starts one more resting thread at
// each: at SIGUSR1 one that keeps the priority it inherits from that thread, at SIGUSR2 one that
// first sets its own nice back to the value the program started at (which needs the right to
// raise a priority: root, or RLIMIT_NICE). With "putback" the main thread puts every thread
// back at the value the program started at, every 2 s, as a program that sets its own
// priorities does (the same right needed). Runs until killed.
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <pthread.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) return 2;
    const int threads = std::atoi(argv[1]);
    const bool spin = std::strcmp(argv[2], "spin") == 0;
    const bool spawn = argc == 4 && std::strcmp(argv[3], "spawn") == 0;
    const bool putBack = argc == 4 && std::strcmp(argv[3], "putback") == 0;
    if (threads < 2 || (argc == 4 && !spawn && !putBack) || (spawn && spin && threads < 3)) return 2;
    const int startNice = ::getpriority(PRIO_PROCESS, 0);

    // Every thread inherits the mask, so the signals wait for the spawner's sigwait.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGUSR1);
    sigaddset(&signals, SIGUSR2);
    if (spawn) pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    std::atomic<unsigned long> burnt{0};
    std::vector<std::thread> started;
    for (int i = 1; i < threads; ++i) {
        const bool spinner = spin && i == threads - 1;
        const bool spawner = spawn && i == 1 && !spinner;
        started.emplace_back([spinner, spawner, &burnt, &signals, startNice] {
            for (;;) {
                if (spinner) {
                    burnt.fetch_add(1, std::memory_order_relaxed);
                } else if (spawner) {
                    int signal = 0;
                    if (sigwait(&signals, &signal) != 0) continue;
                    std::thread([signal, startNice] {
                        if (signal == SIGUSR2) ::setpriority(PRIO_PROCESS, id_t(::gettid()), startNice);
                        for (;;) ::pause();
                    }).detach();
                } else {
                    ::pause();
                }
            }
        });
    }
    while (putBack) {
        ::sleep(2);
        if (DIR* tasks = ::opendir("/proc/self/task")) {
            while (const dirent* entry = ::readdir(tasks)) {
                const int tid = std::atoi(entry->d_name);
                if (tid > 0) ::setpriority(PRIO_PROCESS, id_t(tid), startNice);
            }
            ::closedir(tasks);
        }
    }
    for (;;) ::pause();
}
