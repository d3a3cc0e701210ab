// The sound server tool's volume output as the output volume reads it.
#include "FuzzSupport.h"

#include "platform/linux/PactlOutputVolume.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::privateHome();
    (void)PactlOutputVolume::parseLevels(QString::fromUtf8(fuzz::bytes(data, size)));
    return 0;
}
