// A library that takes as long to open as a test wants: its constructor waits until the file
// named by $VELTRANMOOR_TEST_OPEN_GATE exists (at most 10 s). It has none of the HTTP library's
// functions, so a transfer through it fails once it is open.
#include <cstdlib>
#include <unistd.h>

__attribute__((constructor)) static void waitForTheGate()
{
    const char* gate = std::getenv("VELTRANMOOR_TEST_OPEN_GATE");
    if (!gate) return;
    for (int waited = 0; waited < 10000 && ::access(gate, F_OK) != 0; ++waited) ::usleep(1000);
}
