// The open-files tool's field output (-F) as the AI shield reads a process's files and
// connections from it.
#include "FuzzSupport.h"

#include "guards/AIShieldV1.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::privateHome();
    const QString output = QString::fromUtf8(fuzz::bytes(data, size));
    (void)AIShieldV1::parseLsofFiles(output, 4242);
    (void)AIShieldV1::parseLsofEndpoints(output, 4242, QStringLiteral("agent"));
    return 0;
}
