// /etc/os-release and /proc/cpuinfo texts as the machine's description reads them.
#include "FuzzSupport.h"

#include "platform/linux/LinuxHostFacts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::privateHome();
    const QByteArray text = fuzz::bytes(data, size);
    (void)LinuxHostFacts::prettyName(text);
    (void)LinuxHostFacts::cpuModel(text);
    return 0;
}
