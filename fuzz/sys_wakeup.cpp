// /sys/class/wakeup trees as the wake analysis reads them, and the whole input as a pci.ids
// database the device names are looked up in.
#include "FuzzSupport.h"

#include "platform/linux/SysfsWakeupSourceReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString root = fuzz::buildTree(data, size);
    const SysfsWakeupSourceReader reader(root + QStringLiteral("/wakeup"), root + QStringLiteral("/bus"),
                                         {root + QStringLiteral("/pci.ids")});
    for (const WakeupSource& source : reader.wakeupSources()) (void)reader.deviceName(source.name);
    const QByteArray text = fuzz::bytes(data, size);
    (void)SysfsWakeupSourceReader::lookUpPciIds(text, "8086", "a0ef");
    return 0;
}
