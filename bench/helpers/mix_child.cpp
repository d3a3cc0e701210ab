// One process of bench_sample's desktop-like crowd, kept as small as a process can be (libc
// and threads only; the C++ library is linked only as needed), so that ten thousand of them
// fit on a workstation:
//   mix_child idle THREADS   THREADS threads in all, each asleep until killed
//   mix_child wake MS        one thread that wakes every MS milliseconds and sleeps again
#include <pthread.h>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

static void* rest(void* unused)
{
    (void)unused;
    for (;;) pause();
    return nullptr;
}

int main(int argc, char** argv)
{
    if (argc != 3) return 2;
    const int n = atoi(argv[2]);
    if (strcmp(argv[1], "idle") == 0 && n >= 1) {
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, 64 * 1024);
        for (int i = 1; i < n; ++i) {
            pthread_t thread;
            if (pthread_create(&thread, &attr, rest, nullptr) != 0) return 3;
        }
        for (;;) pause();
    }
    if (strcmp(argv[1], "wake") == 0 && n >= 1) {
        const timespec step = {n / 1000, long(n % 1000) * 1000000L};
        for (;;) nanosleep(&step, nullptr);
    }
    return 2;
}
