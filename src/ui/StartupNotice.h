#pragma once

#include <QByteArray>
#include <QString>

class QWidget;

// X11 startup notification: a launcher shows a busy cursor (or a task bar entry) for the program
// it started until that program says it is up. The toolkit says so for this process's own first
// window; a start that hands its request to the running application never shows one, so the
// notification it was given is completed here, by whoever ends up showing the window (or showing
// none).
namespace StartupNotice {

// Completes the startup notification `id`: `window`, when given, is marked as the window it
// started (its _NET_STARTUP_ID, which the window manager reads to let it take the focus), then
// the launcher is told it is done ("remove" on the root window). Does nothing for an empty id or
// off X11.
void complete(const QString& id, QWidget* window = nullptr);

// The message body that completes `id`: "remove: ID=" and the id, quoted where it holds a blank,
// a quote or a backslash.
QByteArray removeMessage(const QString& id);

}  // namespace StartupNotice
