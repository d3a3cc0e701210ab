// The learning engine's five history files (process baselines, disk and memory history,
// throttle statistics, hourly snapshots), each decoded as the engine loads it at start.
#include "FuzzSupport.h"

#include "optimisation/AIRecords.h"

#include <QJsonDocument>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::privateHome();
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(fuzz::bytes(data, size), &error);
    if (error.error != QJsonParseError::NoError) return 0;
    (void)AIRecordsJson::decodeBaselines(document);
    (void)AIRecordsJson::decodeDiskHistory(document);
    (void)AIRecordsJson::decodeMemoryHistory(document);
    (void)AIRecordsJson::decodeThrottleStats(document);
    (void)AIRecordsJson::decodeHourlySnapshots(document);
    return 0;
}
