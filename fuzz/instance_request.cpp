// The line another start sends over the single-instance socket, from any process of the user's.
// A line that is read must read back the same once written again.
#include "FuzzSupport.h"

#include "app/InstanceRequest.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray line = fuzz::bytes(data, size);
    const std::optional<InstanceRequest> request = InstanceRequest::fromLine(line);
    if (!request) return 0;
    const QByteArray again = request->toLine();
    if (again.size() > InstanceRequest::maxLineBytes || InstanceRequest::fromLine(QByteArrayView(again).chopped(1)) != request)
        std::abort();
    return 0;
}
