#pragma once

#include "core/HttpTransfer.h"

#include <QByteArray>

#include <optional>

// One transfer in a process of its own: what goes to the child on its stdin and comes back on
// its stdout, and the child's side of it. The parent that starts the child is the caller's
// (HttpExchange, through the program launcher); the child is this application's own program
// started with childArgument.
//
// Why a child at all: libcurl with its TLS, SSH, LDAP, Kerberos and IDN libraries stays about
// 6 MiB resident once mapped, whether or not the library is closed again (its libraries'
// initialisers allocate and keep). A service that sends a request every few minutes would keep
// that for the rest of the session; a child gives all of it back when it exits.
namespace HttpTransferChild {

// The argument that makes the application's program serve one transfer and leave.
inline constexpr const char* childArgument = "--http-transfer";

// What the child needs besides the request: the application's version names it to servers.
struct Order {
    HttpTransfer::Request request;
    QString applicationVersion;
};

QByteArray encode(const Order& order);
std::optional<Order> decodeOrder(const QByteArray& bytes);
QByteArray encode(const HttpTransfer::Outcome& outcome);
std::optional<HttpTransfer::Outcome> decodeOutcome(const QByteArray& bytes);

// The child's whole work: reads one order from stdin (to its end), sends it, writes the
// outcome to stdout. Needs a QCoreApplication; returns the exit status (0 once an outcome was
// written, 2 for an order it could not read).
int serve();

}  // namespace HttpTransferChild
