// The stored list of watched targets as it is decoded from the settings.
#include "FuzzSupport.h"

#include "core/TavrilonWatchTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::privateHome();
    (void)TavrilonWatchTarget::decodeList(QString::fromUtf8(fuzz::bytes(data, size)));
    return 0;
}
