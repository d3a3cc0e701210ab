// The sound server tool's JSON answers as the output volume reads them: the server's
// information (the default output's name) and the list of outputs with their volumes.
#include "FuzzSupport.h"

#include "platform/linux/PactlOutputVolume.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::privateHome();
    const QByteArray input = fuzz::bytes(data, size);
    const std::optional<QString> sink = PactlOutputVolume::parseDefaultSink(input);
    (void)PactlOutputVolume::parseLevels(input, sink.value_or(QStringLiteral("null")));
    return 0;
}
