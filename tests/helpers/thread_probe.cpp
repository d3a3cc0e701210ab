// A process of a few threads for the process table's tests: `thread_probe THREADS spin|rest`
// starts THREADS - 1 threads beside the main one; with "spin" the last of them burns CPU, with
// "rest" every thread sleeps. Runs until killed.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 3) return 2;
    const int threads = std::atoi(argv[1]);
    const bool spin = std::strcmp(argv[2], "spin") == 0;
    if (threads < 2) return 2;
    std::atomic<unsigned long> burnt{0};
    std::vector<std::thread> started;
    for (int i = 1; i < threads; ++i) {
        const bool spinner = spin && i == threads - 1;
        started.emplace_back([spinner, &burnt] {
            for (;;) {
                if (spinner) burnt.fetch_add(1, std::memory_order_relaxed);
                else ::pause();
            }
        });
    }
    for (;;) ::pause();
}
