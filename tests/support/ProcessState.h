#pragma once

#include <QString>

// The state of a process as /proc/PID/stat gives it: its letter ("R", "S", "T" when stopped, "Z"
// ...), or "gone" when there is no such process. Text, so that a failed comparison says what
// the process was doing.
QString processState(qint64 pid);
