#include "core/HttpTransferChild.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QEventLoop>
#include <QFile>

#include <cstdio>

namespace HttpTransferChild {
namespace {

// Both ends are the same program, so the format only has to refuse what is not this version's.
constexpr quint32 orderMagic = 0x56484f31;    // "VHO1"
constexpr quint32 outcomeMagic = 0x56485231;  // "VHR1"
constexpr QDataStream::Version streamVersion = QDataStream::Qt_6_4;

}  // namespace

QByteArray encode(const Order& order)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(streamVersion);
    const HttpTransfer::Request& r = order.request;
    out << orderMagic << r.verb << r.url << qint32(r.headers.size());
    for (const auto& [name, value] : r.headers) out << name << value;
    // QDataStream keeps a null body apart from an empty one: a GET without a body stays one.
    out << r.body << qint64(r.timeout.count()) << qint64(r.maxReplyBytes) << r.followSafeRedirects << order.applicationVersion;
    return bytes;
}

std::optional<Order> decodeOrder(const QByteArray& bytes)
{
    QDataStream in(bytes);
    in.setVersion(streamVersion);
    quint32 magic = 0;
    qint32 headerCount = 0;
    Order order;
    HttpTransfer::Request& r = order.request;
    in >> magic >> r.verb >> r.url >> headerCount;
    if (in.status() != QDataStream::Ok || magic != orderMagic || headerCount < 0 || headerCount > 4096) return std::nullopt;
    for (qint32 i = 0; i < headerCount; ++i) {
        QByteArray name, value;
        in >> name >> value;
        r.headers.append({name, value});
    }
    qint64 timeout = 0;
    qint64 cap = 0;
    in >> r.body >> timeout >> cap >> r.followSafeRedirects >> order.applicationVersion;
    if (in.status() != QDataStream::Ok || !in.atEnd() || timeout < 0 || cap < 0) return std::nullopt;
    r.timeout = std::chrono::milliseconds(timeout);
    r.maxReplyBytes = cap;
    return order;
}

QByteArray encode(const HttpTransfer::Outcome& outcome)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(streamVersion);
    out << outcomeMagic << qint32(outcome.failure) << outcome.transportText << qint32(outcome.status) << outcome.body
        << outcome.location << outcome.url;
    return bytes;
}

std::optional<HttpTransfer::Outcome> decodeOutcome(const QByteArray& bytes)
{
    QDataStream in(bytes);
    in.setVersion(streamVersion);
    quint32 magic = 0;
    qint32 failure = 0;
    qint32 status = 0;
    HttpTransfer::Outcome outcome;
    in >> magic >> failure >> outcome.transportText >> status >> outcome.body >> outcome.location >> outcome.url;
    using Failure = HttpTransfer::Outcome::Failure;
    if (in.status() != QDataStream::Ok || !in.atEnd() || magic != outcomeMagic || failure < int(Failure::none) ||
        failure > int(Failure::transport))
        return std::nullopt;
    outcome.failure = Failure(failure);
    outcome.status = status;
    return outcome;
}

int serve()
{
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly)) return 2;
    const std::optional<Order> order = decodeOrder(input.readAll());
    if (!order) return 2;
    if (!order->applicationVersion.isEmpty()) QCoreApplication::setApplicationVersion(order->applicationVersion);

    QObject context;
    QEventLoop loop;
    std::optional<HttpTransfer::Outcome> outcome;
    HttpTransfer::send(order->request, &context, [&](const HttpTransfer::Outcome& o) {
        outcome = o;
        loop.quit();
    });
    if (!outcome) loop.exec();

    const QByteArray reply = encode(*outcome);
    QFile output;
    if (!output.open(stdout, QIODevice::WriteOnly) || output.write(reply) != reply.size() || !output.flush()) return 3;
    return 0;
}

}  // namespace HttpTransferChild
