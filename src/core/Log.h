#pragma once

#include <QString>
#include <functional>

// Console lines, worded as the components tag them ("[Veltranmoor] ..."), go to stderr.
//
// No line ever waits for the console: a console nobody reads (a full pipe, a terminal paused
// with Ctrl+S) would otherwise hold whichever thread wrote to it, the window's among them.
// Lines are written through a non-blocking description of stderr of our own, so the one the
// shell and our children share keeps its flags; a line the console cannot take whole is
// dropped, and once it takes lines again the count is said first:
// "[Veltranmoor] N console lines were dropped".
namespace Log {

// Writes one console line. Foreign text inside it (process arguments, file names) cannot break
// it into two or reach the terminal: control characters are written escaped.
void line(const QString& text);

// For a thread that leaves the process right after: one non-blocking attempt at the line,
// taking no lock and waiting for nothing. What the console cannot take is lost.
void lastLine(const QString& text);

// A line break as \n, a carriage return as \r, any other control character as \xNN;
// everything else unchanged. The console and the AI Shield log escape alike.
QString escapeControls(const QString& text);

// The toolkit's own messages (Qt's warnings and its plugins') go the same way, so none of them
// waits for the console either; a message of several lines is written as several. Called once,
// by the application's main().
void takeToolkitMessages();

// Tests capture console lines; an empty function restores stderr.
void setSink(std::function<void(const QString&)> sink);

}  // namespace Log
