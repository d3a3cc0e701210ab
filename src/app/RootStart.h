#pragma once

#include <QString>

// A start as root on a user's home (`sudo -E veltranmoor`) would leave the folders, files and
// locks it makes there as root's: every later start of the user's own would find its settings
// and Work Guard's store closed to it. Such a start is refused before it writes anything.
namespace RootStart {

// What the start is told when it runs as root (effective user id 0) and HOME belongs to another
// user, naming that user; empty for any other start.
QString refusal();

// Points HOME at root's own home and leaves the XDG base folders to follow it, so that whatever
// the toolkit keeps while it shows the refusal (font caches) is kept there, never in the user's
// home. The display's cookie is still read where it was.
void leaveTheHomeAlone();

// Names the window systems the refusal's window is tried on, in order, in QT_QPA_PLATFORM: the
// one the user named there first, then those this start has a display for, then none at all
// (offscreen). Under sudo the display is often there but closed to root (its cookie is the
// user's), and a display that cannot be opened must leave the start with its line and its exit
// status, never with an abort. Only for the refusal: the application proper chooses as the
// toolkit does.
void fallBackToNoWindow();

}  // namespace RootStart
