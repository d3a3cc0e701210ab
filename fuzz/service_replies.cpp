// Reply bodies of the services other than the model backends: the snooze blackout verdict
// (a model's answer, possibly fenced or wrapped in prose) and the fleet's directives.
#include "FuzzSupport.h"

#include "services/SnoozeBlackoutAI.h"
#include "services/TavrilonFleetClient.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::privateHome();
    const QByteArray body = fuzz::bytes(data, size);
    (void)SnoozeBlackoutAI::parseReply(body);
    (void)SnoozeBlackoutAI::extractJSONObject(QString::fromUtf8(body));
    (void)TavrilonFleetClient::directiveNames(body);
    return 0;
}
