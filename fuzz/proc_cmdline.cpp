// /proc/PID/cmdline as the process inventory splits it into arguments.
#include "FuzzSupport.h"

#include "platform/linux/ProcProcessInventory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::privateHome();
    (void)ProcProcessInventory::splitCommandLine(fuzz::bytes(data, size));
    return 0;
}
