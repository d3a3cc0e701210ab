// /etc/machine-id as the machine identity derives the application's id from it.
#include "FuzzSupport.h"

#include "services/MachineIdentity.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::privateHome();
    (void)MachineIdentity::derive(fuzz::bytes(data, size));
    return 0;
}
