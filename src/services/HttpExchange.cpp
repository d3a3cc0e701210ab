#include "services/HttpExchange.h"

#include "core/HttpTransfer.h"

QString HttpOutcome::failureText() const
{
    if (transportError) return *transportError;
    return QStringLiteral("HTTP ") + QString::number(status);
}

namespace HttpExchange {

void send(const Request& request, QObject* context, std::function<void(const HttpOutcome&)> done)
{
    HttpTransfer::Request transfer{
        .verb = request.verb,
        .url = request.url,
        .headers = request.headers,
        .body = request.body,
        .timeout = request.timeout,
        .maxReplyBytes = request.maxReplyBytes,
        .followSafeRedirects = request.followSafeRedirects,
    };
    HttpTransfer::send(transfer, context,
                       [cap = request.maxReplyBytes, done = std::move(done)](const HttpTransfer::Outcome& result) {
                           HttpOutcome outcome;
                           using Failure = HttpTransfer::Outcome::Failure;
                           switch (result.failure) {
                           case Failure::timedOut: outcome.transportError = result.transportText; break;
                           case Failure::tooLarge: outcome.transportError = HttpTransfer::tooLargeText(cap, result.url); break;
                           case Failure::transport: outcome.transportError = result.transportText; break;
                           case Failure::none:
                               outcome.status = result.status;
                               outcome.body = result.body;
                               break;
                           }
                           done(outcome);
                       });
}

}  // namespace HttpExchange
